#pragma once

#include <QString>
#include <QtGlobal>

// What the worker asks about the plug-in editors, from its own thread.
class VstEditorQueries
{
public:
    virtual ~VstEditorQueries() = default;
    // The editor now open shows this plug-in.
    virtual bool isVstWindowOpen(const QString &path) const = 0;
    // The handle the editors know for the plug-in, 0 if none.
    virtual qint64 getVstHandle(const QString &path) const = 0;
};
