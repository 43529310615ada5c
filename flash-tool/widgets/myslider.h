#pragma once

#include <QSlider>

class QTimer;

namespace KavroFirmwareUpdata {

// A slider that jumps to the pressed position (left button only) and follows the pointer; wheel
// steps and key releases clear the pages' busy flags (the wheel 80 ms after its last step).
class MySlider : public QSlider
{
    Q_OBJECT
public:
    static constexpr int kLeaveTimeoutMs = 80;

    explicit MySlider(QWidget *parent = nullptr);

signals:
    void sliderReleasedAt(int value);
    void sliderCustomChangeValue(int value);

public slots:
    void OnMouseLeave();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    int valueAt(double x) const;

    QTimer *m_leaveTimer = nullptr;
    int m_lastValue = 0;
    bool m_pressed = false;
};

} // namespace KavroFirmwareUpdata
