/*
 * A mouse click on this self-painted switch flips m_checked and emits toggled, then m_timer drives
 * onTimeout, which steps m_x until the thumb reaches its other end; painting and resizing work
 * from the same fields.
 */
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace KavroFirmwareUpdata {

// An on/off switch whose thumb slides one pixel per 1 ms tick after a click.
class SwitchControl : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTickMs = 1;

    explicit SwitchControl(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void toggled(bool checked);

public slots:
    void onTimeout();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class SwitchControlTestAccess;

    bool m_checked = false;
    QColor m_background{255, 171, 33, 255};
    QColor m_disabled{190, 190, 190, 255};
    QColor m_thumb{Qt::white};
    double m_radius = 13.0;
    // In pixels; a resize puts it back at the left end, 13 for a 58 by 32 widget, whatever
    // m_checked says.
    double m_x = 0;
    double m_y = 0;
    qint16 m_height = 26; // the track's
    qint16 m_margin = 3;
    QTimer m_timer;
};

} // namespace KavroFirmwareUpdata
