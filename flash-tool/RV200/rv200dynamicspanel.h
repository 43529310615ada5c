#pragma once

#include <QList>
#include <QRect>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace KavroFirmwareUpdata {

// The frame the limiter and compressor panels share: the window-covering background, the panel
// picture that holds every control, the title, the text style and the reset and confirm row.

// the background over the whole panel, then the 950 x 630 panel picture, which is returned
QLabel *dynamicsPanelFrame(QWidget *panel);
// the 30-pixel title at (60, 34), width pixels wide, without a text
QLabel *dynamicsPanelTitle(QLabel *frame, int width);
// white 15-pixel text on a transparent background
QLabel *panelTextLabel(QWidget *parent, const QString &text, const QRect &geometry);
// reset and confirm, without texts and connections
QList<QPushButton *> dynamicsPanelButtons(QLabel *frame);

} // namespace KavroFirmwareUpdata
