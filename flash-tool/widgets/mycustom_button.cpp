/*
 * Passes the parent on to QWidget and adds nothing else.
 */
#include "mycustom_button.h"

namespace KavroFirmwareUpdata {

mycustom_button::mycustom_button(QWidget *parent)
    : QWidget(parent)
{
}

} // namespace KavroFirmwareUpdata
