#pragma once

#include <QSlider>

namespace KavroFirmwareUpdata {

// A vertical slider that jumps to the pressed y position (top is the maximum) and signals after
// the release.
class QVerSlider : public QSlider
{
    Q_OBJECT
public:
    explicit QVerSlider(QWidget *parent = nullptr);

signals:
    void ValueChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace KavroFirmwareUpdata
