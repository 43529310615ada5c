/*
 * Makes the plug-in entry types known to Qt's run-time type system.
 */
#include "vstinfo.h"

void registerVstInfoMetaTypes()
{
    qRegisterMetaType<VstInfo>("VstInfo");
    qRegisterMetaType<QList<VstInfo>>("QList<VstInfo>");
}
