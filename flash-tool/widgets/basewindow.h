#pragma once

#include <QMainWindow>

namespace KavroFirmwareUpdata {

class MyTitleBar;

// The base of the tool's model windows: frameless, translucent with a rounded black fill,
// deleted on close, with the tool's title bar at the top. The close button does nothing here:
// subclasses connect the title bar's close signal to their own slots.
class basewindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr double kCornerRadius = 3.0;

    explicit basewindow(QWidget *parent = nullptr);
    ~basewindow() override;

    // fills the window with the rounded black body (the window has a translucent background)
    static void paintBody(QWidget &window);

protected:
    void paintEvent(QPaintEvent *event) override;

    MyTitleBar *m_titleBar = nullptr;

public slots:
    void onButtonMinClicked();
    void onButtonRestoreClicked();
    void onButtonMaxClicked();
    void onButtonCloseClicked();
};

} // namespace KavroFirmwareUpdata
