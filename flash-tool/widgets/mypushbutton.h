#pragma once

#include <QPushButton>
#include <QSvgRenderer>

namespace KavroFirmwareUpdata {

// A button painted from an SVG picture, with a circle outline of radius 50 about (200, 50).
class mypushbutton : public QPushButton
{
    Q_OBJECT
public:
    static constexpr int kCircleRadius = 50;

    explicit mypushbutton(QWidget *parent); // loads the picture
    mypushbutton();                          // leaves the renderer empty

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSvgRenderer m_renderer;
};

} // namespace KavroFirmwareUpdata
