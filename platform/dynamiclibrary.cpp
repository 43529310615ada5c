/*
 * Owns at most one dlopen handle, taken by load and given back by unload or the destructor, so
 * pointers from resolve must not be used after that.
 */
#include "dynamiclibrary.h"

#include <QFileInfo>

#include <dlfcn.h>

DynamicLibrary::~DynamicLibrary()
{
    unload();
}

bool DynamicLibrary::load(const QString &path)
{
    unload();
    m_error.clear();
    if (path.isEmpty()) {
        m_error = QStringLiteral("empty library path");
        return false;
    }
    // RTLD_NOW binds the functions the library needs at once, so a missing one fails this load and
    // not a later call.
    m_handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char *error = ::dlerror();
        m_error = error ? QString::fromLocal8Bit(error) : QStringLiteral("cannot load %1").arg(path);
        return false;
    }
    return true;
}

void *DynamicLibrary::resolve(const char *name) const
{
    if (!m_handle || !name)
        return nullptr;
    return ::dlsym(m_handle, name);
}

void DynamicLibrary::unload()
{
    if (m_handle)
        ::dlclose(m_handle);
    // Cleared so that the destructor closes nothing twice after an explicit unload.
    m_handle = nullptr;
}

QString DynamicLibrary::modulePathOf(const void *address)
{
    Dl_info info{};
    if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath();
}
