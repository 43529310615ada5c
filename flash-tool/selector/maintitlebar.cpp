/*
 * Gives the shared title bar its fixed look (colour, button size, pictures, logo place) and ties
 * the roll timer to the base class's onRollTitle.
 */
#include "maintitlebar.h"

namespace KavroFirmwareUpdata {

mainTitleBar::mainTitleBar(QWidget *parent)
    : MyTitleBar(parent, Look{QColor(0, 0, 0), kButtonSize, QStringLiteral(":/image/images/Mainwindows/Main_min.png"),
                              QStringLiteral(":/image/images/Mainwindows/Main_close.png"), kLogoGeometry,
                              QStringLiteral(":/image/images/Mainwindows/Main_titlelogo.png")})
{
    connect(&m_rollTimer, &QTimer::timeout, this, &MyTitleBar::onRollTitle);
}

} // namespace KavroFirmwareUpdata
