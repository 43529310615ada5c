/*
 * Only hands the parent to QObject, which then deletes this object with it.
 */
#include "lq350sendreceiveclass.h"

namespace KavroFirmwareUpdata {

lq350SendReceiveClass::lq350SendReceiveClass(QObject *parent)
    : QObject(parent)
{
}

} // namespace KavroFirmwareUpdata
