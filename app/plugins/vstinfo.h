#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One plug-in entry as the main application keeps it: in the configuration store's plug-in
// list and as a row of a channel's plug-in chain. Plain value, copied freely.
struct VstInfo
{
    qint64 vstId = 0;
    QString vstName;
    QString vstFilePath; // the key of an entry
    int vstIndex = -1;   // position in the chain
    int vstState = 0;    // 1 active, 0 inactive, -1 failed
    bool vstView = false; // its editor has been asked to be open
};

Q_DECLARE_METATYPE(VstInfo)

// Registers "VstInfo" and "QList<VstInfo>", the names signals carry them under. Idempotent.
void registerVstInfoMetaTypes();
