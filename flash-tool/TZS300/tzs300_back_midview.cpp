/*
 * Creates one centred label, hidden from the start, keeps it as a child of the page and exposes it
 * through switch_panel as a plain QWidget.
 */
#include "tzs300_back_midview.h"

#include <QLabel>

namespace KavroFirmwareUpdata {

tzs300_back_midview::tzs300_back_midview(QWidget *parent)
    : QWidget(parent)
{
    auto *panel = new QLabel(QStringLiteral("Mixer"), this);
    panel->setGeometry(10, 10, 326, 573);
    panel->setAlignment(Qt::AlignCenter);
    panel->setStyleSheet(QStringLiteral("background-color:rgb(40,40,40);color:white;border-radius:4px;"));
    panel->hide();
    switch_panel = panel;
}

} // namespace KavroFirmwareUpdata
