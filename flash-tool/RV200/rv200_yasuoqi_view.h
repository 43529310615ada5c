#pragma once

#include <QList>
#include <QWidget>

namespace KavroFirmwareUpdata {

class MySlider;

// Stand-in of the RV200 window's compressor panel until the panel itself lands: what the window
// calls of it; its own behaviour does nothing yet.
class rv200_yasuoqi_view : public QWidget
{
    Q_OBJECT
public:
    explicit rv200_yasuoqi_view(QWidget *parent = nullptr);

    void initUI();
    void set_values(int threshold, int release, int attack, int ratio, int gain);

    QList<MySlider *> sliders; // the threshold first

signals:
    void close_yasuoqi_view();
};

} // namespace KavroFirmwareUpdata
