#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>

class QCheckBox;
class QLabel;
class QPushButton;

namespace KavroFirmwareUpdata {

class MySlider;

// Stand-in of the RV200 window's advanced page until the page itself lands: the controls the
// window and the basic page reach (registered at index 1, the three dynamics sliders), its mask,
// value labels, switch boxes, detail buttons and EQ mode key. Its own behaviour does nothing yet.
class rv200_rightview : public QWidget
{
    Q_OBJECT
public:
    explicit rv200_rightview(QWidget *parent = nullptr);

    void initUI();
    void refresh_page(int mute, int mixValue, int eqMode, int micGain, int limiterThresholdValue,
                      int compressorThresholdValue, int limiterOn, int compressorOn, int headphone);
    void receive_param(uint8_t idLow, int value);
    void load_xianfuqi_data();
    void load_yasuoqi_data();

    QCheckBox *mute_box = nullptr;
    MySlider *headphone_slider = nullptr;
    MySlider *mix_slider = nullptr;
    QLabel *mask_label = nullptr;
    QList<QLabel *> value_labels;        // mic gain, limiter threshold, compressor threshold
    QList<MySlider *> dyn_sliders;       // same order
    QList<QCheckBox *> switch_boxes;     // limiter, compressor
    QList<QPushButton *> detail_buttons; // limiter, compressor
    QString eq_mode_key = QStringLiteral("200");

signals:
    void show_limitOrcomp_view(int kind);
    void WH70_timer_out();
};

} // namespace KavroFirmwareUpdata
