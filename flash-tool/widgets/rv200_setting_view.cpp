/*
 * Builds an overlay with an information panel near the right edge and turns clicks and presses
 * into signals. initUI() has to run once, after the view has its size: positions are computed from
 * that size, and the labels are placed by row index in a list that a second run would only
 * lengthen. The update check itself is left to whoever connects to check_version().
 */
#include "rv200_setting_view.h"

#include "devicestate.h"
#include "textclearance.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

namespace KavroFirmwareUpdata {

namespace {

QString rowStyle(int fontPixels)
{
    return QStringLiteral("color:white;font-size:%1px;font-family:'Source Han Sans CN Medium'").arg(fontPixels);
}

QString buttonStyle(int fontPixels)
{
    return QStringLiteral("QPushButton {background-color:rgb(20,20,20);color:white;text-align:left;font-size:%1px;"
                          "font-family:'Source Han Sans CN Medium'}"
                          "QPushButton:hover{background-color:rgb(20,20,20);color:rgb(54,54,54);text-align:left;"
                          "font-size:%1px;font-family:'Source Han Sans CN Medium'}")
        .arg(fontPixels);
}

} // namespace

rv200_setting_view::rv200_setting_view(QWidget *parent)
    : QWidget(parent)
{
}

void rv200_setting_view::initUI()
{
    auto *background = new QLabel(this);
    background->setGeometry(0, 0, width(), height());
    background->setPixmap(QPixmap(QStringLiteral(":/image/images/rv200_setting_bgimg.png")));
    // the picture is smaller than the window it dims: stretched over all of it
    background->setScaledContents(true);

    auto *panel = new QLabel(this);
    // Leaves 45 pixels free at the right edge: 255 - 210.
    panel->setGeometry(width() - 255, 72, 210, 400);
    panel->setPixmap(QPixmap(QStringLiteral(":/image/images/rv200_setting_logo.png")));

    // Every language number from 1 up gets the smaller font and the wider offset for the button.
    const bool english = current_language.load() >= 1;
    const int fontPixels = english ? 11 : 15;
    for (int i = 0; i < 4; ++i) {
        auto *row = new QLabel(panel);
        row->setGeometry(20, 60 + 22 * i, width() - 40, 22);
        row->setStyleSheet(rowStyle(fontPixels));
        rows.append(row);
    }
    // The value labels are children of the rows and so take on the rows' colour and font.
    model_label = new QLabel(rows[0]);
    model_label->setGeometry(0, 0, rows[0]->width(), rows[0]->height());
    model_label->setText(tr("产品型号: ") + QStringLiteral("LQ350"));
    firmware_label = new QLabel(rows[1]);
    firmware_label->setGeometry(0, 0, rows[1]->width(), rows[1]->height());
    firmware_label->setText(tr("固件版本: ") + QStringLiteral("V1.0"));
    dsp_label = new QLabel(rows[2]);
    dsp_label->setGeometry(0, 0, rows[2]->width(), rows[2]->height());
    dsp_label->setText(tr("DSP版本: ") + QStringLiteral("V1.0"));
    rows[3]->setText(tr("版本更新:"));

    check_button = new QPushButton(panel);
    check_button->resize(180, 22);
    check_button->setText(tr(" 检查更新"));
    check_button->setStyleSheet(buttonStyle(fontPixels));
    // 126 is the top of the fourth row, 60 + 22 * 3, which puts the button level with its caption.
    check_button->move(clearOfText(rows[3], english ? 103 : 80), 126);
    connect(check_button, &QPushButton::clicked, this, &rv200_setting_view::check_click);
}

void rv200_setting_view::check_click()
{
    emit check_version();
}

// every press on the view is the view's own
void rv200_setting_view::mousePressEvent(QMouseEvent *event)
{
    // Labels pass presses on, so those on the backdrop or the panel arrive here too; accepting
    // them keeps them from the parent widget.
    event->accept();
    emit setting_mouse_press();
}

} // namespace KavroFirmwareUpdata
