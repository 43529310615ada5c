/*
 * Forwards the parameter calls of the interface to the VstHost library's global functions through
 * one shared object that holds no state.
 */
#include "vstparameteraccess.h"

#include "vsthost.h"

namespace {

class LibraryParameterAccess final : public VstParameterAccess
{
public:
    // The leading :: reaches the library's function; without it the method would call itself.
    int getParameterSize(qint64 handle) override { return ::getParameterSize(handle); }
    float getParameter(qint64 handle, int index) override { return ::getParameter(handle, index); }
    void setParameter(qint64 handle, int index, float value) override { ::setParameter(handle, index, value); }
};

} // namespace

VstParameterAccess *VstParameterAccess::library()
{
    static LibraryParameterAccess access;
    return &access;
}
