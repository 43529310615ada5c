#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>

class QLabel;
class QPushButton;

namespace KavroFirmwareUpdata {

// The title bar of the tool's frameless windows: a logo at the left, the minimise and close
// buttons at the right; pressing and dragging it moves the parent window.
class MyTitleBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 64;
    static constexpr int kButtonSize = 31;

    explicit MyTitleBar(QWidget *parent = nullptr);
    ~MyTitleBar() override;

    void save_restore_geometry(const QPoint &position, const QSize &size);
    void get_restore_geometry(QPoint &position, QSize &size) const;

signals:
    void signalButtonMinClicked();
    void signalButtonRestoreClicked();
    void signalButtonMaxClicked();
    void signalButtonCloseClicked();

public slots:
    void onButtonMinClicked();
    void onButtonRestoreClicked();
    void onButtonMaxClicked();
    void onButtonCloseClicked();
    void onRollTitle();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class MyTitleBarTestAccess;

    void build_controls();

    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_buttonMin = nullptr;
    QPushButton *m_buttonRestore = nullptr; // kept out of the layout, without parent
    QPushButton *m_buttonMax = nullptr;
    QPushButton *m_buttonClose = nullptr;
    int m_red = 255;
    int m_green = 171;
    int m_blue = 33;
    QPoint m_restorePosition{0, 0};
    QSize m_restoreSize; // invalid until a maximise records one
    bool m_pressed = false;
    QPoint m_dragStart{0, 0}; // global
    QString m_titleText;
    int m_arrangement = 1; // 1: no drag while maximised
    int m_borderWidth = 0;
    bool m_transparent = false;

    static inline int s_rollPosition = 0; // shared by every title bar
};

} // namespace KavroFirmwareUpdata
