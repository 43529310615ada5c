#pragma once

#include <QtGlobal>

// The three parameter calls of a loaded plug-in instance. The host reaches the VstHost library
// through library(); tests hand in a fake plug-in.
class VstParameterAccess
{
public:
    virtual ~VstParameterAccess() = default;

    virtual int getParameterSize(qint64 handle) = 0;
    virtual float getParameter(qint64 handle, int index) = 0;
    virtual void setParameter(qint64 handle, int index, float value) = 0;

    // The VstHost library's functions; lives as long as the process.
    static VstParameterAccess *library();
};
