#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>

namespace KavroFirmwareUpdata {

// A rotary knob of the TZS300 mixer: the pointer sets its angle (310 at the minimum, lower left,
// clockwise over the top to 230, lower right); painting draws the knob and its arc and queues a
// volume or EQ frame when the value it shows has changed.
class MySpinButton : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kPi = 3.1415927;
    static constexpr double kMinimumAngle = 310.0;
    static constexpr double kMaximumAngle = 230.0;
    static constexpr int kStopDegrees = 51;
    static constexpr int kArcStart = 2864; // sixteenths of a degree
    static constexpr int kArcInset = 5;
    static constexpr uint16_t kVolumeCode = 0x00FC;
    static constexpr uint16_t kEqCode = 0x00FB;

    explicit MySpinButton(QWidget *parent = nullptr);

    // shared by every knob: the three EQ bands' bytes
    static inline uint8_t eq_band_bytes[3] = {0, 0, 0};

signals:
    void updateDegree();
    void volume_click();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class MySpinButtonTestAccess;

    void computeAngle(const QPoint &position);

    QWidget *m_companion = nullptr;
    int m_boxWidth = 0;
    int m_boxHeight = 0;
    int m_pixmapSize = 0;
    int m_maximumStop = 0; // 1 free, 2 the pointer has passed the stop
    int m_minimumStop = 0;
    QString m_pixmapPath;
    int m_kind = 0; // 0 none, 1 volume, 2..4 the EQ bands
    int m_lastVolume = 0;
    int m_lastEq[3] = {0, 0, 0};
    double m_angle = kMinimumAngle;
};

} // namespace KavroFirmwareUpdata
