#pragma once

#include <QList>
#include <QWidget>

namespace KavroFirmwareUpdata {

class MySlider;

// Stand-in of the RV200 window's limiter panel until the panel itself lands: what the window
// calls of it; its own behaviour does nothing yet.
class rv200_xianzhiqi_view : public QWidget
{
    Q_OBJECT
public:
    explicit rv200_xianzhiqi_view(QWidget *parent = nullptr);

    void initUI();
    void retranslate_ui();
    void set_values(int threshold, int attack, int release);

    QList<MySlider *> sliders; // the threshold first

signals:
    void close_xianfuqi_view();
};

} // namespace KavroFirmwareUpdata
