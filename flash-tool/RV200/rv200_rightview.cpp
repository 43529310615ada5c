#include "rv200_rightview.h"

#include "myslider.h"
#include "rv200state.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace KavroFirmwareUpdata {

rv200_rightview::rv200_rightview(QWidget *parent)
    : QWidget(parent)
{
}

void rv200_rightview::initUI()
{
    mute_box = new QCheckBox(this);
    mute_box->setGeometry(36, 53, 40, 40);
    mute_boxes.append(mute_box);
    headphone_slider = new MySlider(this);
    headphone_slider->setOrientation(Qt::Horizontal);
    headphone_slider->setGeometry(72, 150, 300, 12);
    headphone_slider->setRange(0, 100);
    headphone_slider->setEnabled(false);
    headphone_sliders.append(headphone_slider);
    mix_slider = new MySlider(this);
    mix_slider->setOrientation(Qt::Horizontal);
    mix_slider->setGeometry(72, 240, 300, 12);
    mix_slider->setRange(0, 200);
    mix_slider->setEnabled(false);
    paired_sliders.append(mix_slider);
    const int maxima[] = {100, 40, 80};
    for (int i = 0; i < 3; ++i) {
        auto *label = new QLabel(this);
        label->setGeometry(395, 375 + 80 * i, 36, 24);
        value_labels.append(label);
        auto *slider = new MySlider(this);
        slider->setOrientation(Qt::Horizontal);
        slider->setGeometry(35, 383 + 80 * i, 350, 12);
        slider->setRange(0, maxima[i]);
        slider->setObjectName(QString::number(1000 + i));
        slider->setEnabled(false);
        dyn_sliders.append(slider);
        dynamics_sliders.append(slider);
        if (i == 0)
            continue;
        auto *box = new QCheckBox(this);
        box->setGeometry(36, 340 + 80 * i, 100, 40);
        box->setChecked(true);
        box->setObjectName(QString::number(100 + i));
        switch_boxes.append(box);
        auto *detail = new QPushButton(this);
        detail->setGeometry(395, 340 + 80 * i, 21, 40);
        detail->setObjectName(QString::number(100 + i));
        detail_buttons.append(detail);
    }
    mask_label = new QLabel(this);
    mask_label->setGeometry(0, 0, width(), height());
    mask_label->setPixmap(QPixmap(QStringLiteral(":/image/images/rv200_mengban.png")));
    mask_label->setScaledContents(true);
}

void rv200_rightview::refresh_page(int, int, int, int, int, int, int, int, int)
{
}

void rv200_rightview::receive_param(uint8_t, int)
{
}

void rv200_rightview::load_xianfuqi_data()
{
}

void rv200_rightview::load_yasuoqi_data()
{
}

} // namespace KavroFirmwareUpdata
