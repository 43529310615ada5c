/*
 * Creates the widgets that the limiter and compressor panels have in common, with fixed positions
 * and style sheets, and leaves texts and connections to the caller. The frame comes first, because
 * the title and the buttons are placed relative to the picture it returns.
 */
#include "rv200dynamicspanel.h"

#include "rv200look.h"

#include <QLabel>
#include <QPushButton>

namespace KavroFirmwareUpdata {

using namespace rv200look;

QLabel *dynamicsPanelFrame(QWidget *panel)
{
    // The size is read once, so the panel needs its final geometry before this call. Created
    // first, the background lies below the panel picture.
    pictureLabel(panel, "rv200_setting_bgimg.png", panel->rect());
    return pictureLabel(panel, "rv200_xianzhiqi_bgimg.png", {33, 44, 950, 630});
}

QLabel *dynamicsPanelTitle(QLabel *frame, int width)
{
    auto *title = new QLabel(frame);
    title->setGeometry(60, 34, width, 40);
    title->setStyleSheet(QStringLiteral(
        "color:white;background-color:transparent;font-size:30px;font-family:'Source Han Sans CN Medium'"));
    return title;
}

QLabel *panelTextLabel(QWidget *parent, const QString &text, const QRect &geometry)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(geometry);
    label->setStyleSheet(QStringLiteral(
        "color:white;background-color:transparent;font-size:15px;font-family:'Source Han Sans CN Medium'"));
    return label;
}

// The order is part of the contract: callers set texts and connect by index, with 0 for reset at x
// 338 and 1 for confirm at x 494.
QList<QPushButton *> dynamicsPanelButtons(QLabel *frame)
{
    QList<QPushButton *> buttons;
    const QList<QPair<int, const char *>> row{{338, "rv200_xianfu_reset.png"}, {494, "rv200_xianfu_confirm.png"}};
    for (const auto &[x, image] : row) {
        auto *button = new QPushButton(frame);
        button->setGeometry(x, 555, 76, 26);
        button->setStyleSheet(QStringLiteral("QPushButton{border-image:url(%1);color:white;font-size:15px;"
                                             "font-family:'Source Han Sans CN Medium';}"
                                             "QPushButton:hover{color:rgb(54,54,54);}")
                                  .arg(picture(image)));
        buttons.append(button);
    }
    return buttons;
}

} // namespace KavroFirmwareUpdata
