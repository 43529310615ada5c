#pragma once

#include <QMainWindow>

namespace KavroFirmwareUpdata {

class mainTitleBar;

// The model selector's frameless base window with its own title bar at the top. Its close
// button ends the tool: the title bar is deleted and the event loop ends with exit code 0.
class mainBasewindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit mainBasewindow(QWidget *parent = nullptr);

    // null once the close button has deleted it
    mainTitleBar *titleBar() const { return m_titleBar; }

protected:
    void paintEvent(QPaintEvent *event) override;

    mainTitleBar *m_titleBar = nullptr;

public slots:
    void onButtonMinClicked();
    void onButtonRestoreClicked();
    void onButtonMaxClicked();
    void onButtonCloseClicked();
};

} // namespace KavroFirmwareUpdata
