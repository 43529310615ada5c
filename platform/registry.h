#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Read-only registry. Values live in one JSON file, named by VELMORIX_REGISTRY (default:
// "velmorix/registry.json" in the user's configuration folder), read when a root key is opened:
//
//   {
//     "HKEY_CLASSES_ROOT\\CLSID\\{...}\\InprocServer32": {
//       "":               { "type": "REG_SZ",        "data": "/path/to/library.so" }
//     },
//     "HKEY_CURRENT_USER\\Software\\KavroVelmorix2x2": {
//       "KAVRO:Language": { "type": "REG_DWORD",     "data": 2052 },
//       "Folder":         { "type": "REG_EXPAND_SZ", "data": "%HOME%\\x" }
//     }
//   }
//
// Key paths are full Windows paths (HKCR, HKCU and HKLM are accepted as short root names);
// the default value has the empty name. Keys and value names compare without regard to case,
// and every key above a listed key exists too. A value's data is what the Windows call returns:
// strings as UTF-16LE with their terminator (never expanded), a DWORD as 4 little-endian bytes.
class RegistryKey
{
public:
    enum Root { ClassesRoot, CurrentUser, LocalMachine };

    // Status codes of the Windows calls.
    static constexpr long kSuccess = 0;
    static constexpr long kFileNotFound = 2;
    static constexpr long kMoreData = 234;
    static constexpr long kNoMoreItems = 259;

    // Value types, numbered as on Windows.
    static constexpr quint32 kTypeNone = 0;
    static constexpr quint32 kTypeString = 1;       // REG_SZ
    static constexpr quint32 kTypeExpandString = 2; // REG_EXPAND_SZ
    static constexpr quint32 kTypeDword = 4;        // REG_DWORD

    static QString registryFilePath();
    // A larger registry file (or one that is not a regular file) reads as an empty registry.
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

    // Opens a subkey (path with backslashes, may be empty) of a root key or of an open key.
    long open(Root root, const QString &subKey);
    long open(const RegistryKey &parent, const QString &subKey);
    bool isOpen() const { return m_open; }
    void close();

    // As the Windows query: type and data may be null; size is in bytes. A buffer too small
    // gives kMoreData with the needed size and no data.
    long queryValue(const QString &name, quint32 *type, void *data, quint32 *sizeBytes) const;

    // As the Windows enumeration: the name of the index-th subkey, subkeys in sorted order
    // (names come back upper-cased, as the file's key paths are held); kNoMoreItems past the
    // last one.
    long enumKey(quint32 index, QString *name) const;

    // The raw data and type of a value; false when the value does not exist.
    bool value(const QString &name, quint32 *type, QByteArray *data) const;

private:
    long openPath(const QJsonObject &keys, const QString &path);

    QJsonObject m_file;
    QString m_path; // upper-case, no trailing backslash
    bool m_open = false;
};
