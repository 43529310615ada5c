#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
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
    // What tells the model selector's own title bar from this one: the bar's colour, the
    // buttons' size and three-state sprites (one state per button width), the logo.
    struct Look
    {
        QColor background;
        int buttonSize;
        QString minimisePicture;
        QString closePicture;
        QRect logoGeometry;
        QString logoPicture;
    };
    MyTitleBar(QWidget *parent, const Look &look);

    QLabel *logo() const { return m_logo; }

    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class MyTitleBarTestAccess;

    void build_controls(const Look &look);

    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_buttonMin = nullptr;
    QPushButton *m_buttonRestore = nullptr; // kept out of the layout, without parent
    QPushButton *m_buttonMax = nullptr;
    QPushButton *m_buttonClose = nullptr;
    QLabel *m_logo = nullptr;
    int m_red = 0;
    int m_green = 0;
    int m_blue = 0;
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
