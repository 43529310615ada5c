#pragma once

#include <QSlider>

namespace KavroFirmwareUpdata {

// A slider that jumps to the pressed x position (truncated) and signals after the release.
class QHorSlider : public QSlider
{
    Q_OBJECT
public:
    explicit QHorSlider(QWidget *parent = nullptr);

signals:
    void ValueChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace KavroFirmwareUpdata
