#pragma once

#include <QString>

// A library loaded by path at run time, as LoadLibrary/GetProcAddress/FreeLibrary do.
// Symbols stay local to the library (they never interpose on the caller's).
class DynamicLibrary
{
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();

    DynamicLibrary(const DynamicLibrary &) = delete;
    DynamicLibrary &operator=(const DynamicLibrary &) = delete;

    bool load(const QString &path);
    bool isLoaded() const { return m_handle != nullptr; }
    // Null when not loaded or when the library has no such symbol.
    void *resolve(const char *name) const;
    void unload();
    QString errorString() const { return m_error; }

    // Path of the library (or program) file that holds the code or data at this address, as
    // the module-file-name call gives it for a module handle; empty when unknown.
    static QString modulePathOf(const void *address);

private:
    void *m_handle = nullptr;
    QString m_error;
};
