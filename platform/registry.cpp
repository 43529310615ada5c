/*
 * Answers registry queries from a JSON file held as a flat table of full key paths. Opening a root
 * key reads and normalises the file; the key keeps that table and its own path, and a key opened
 * beneath it takes the parent's copy, so later edits to the file show only after a root is opened
 * again. Both open overloads end in openPath, while the lookups find keys by path prefix rather
 * than by walking a tree.
 */
#include "registry.h"

#include "boundedfile.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QStringList>
#include <QtEndian>

#include <cstring>

namespace {

const char *rootName(RegistryKey::Root root)
{
    switch (root) {
    case RegistryKey::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case RegistryKey::CurrentUser: return "HKEY_CURRENT_USER";
    case RegistryKey::LocalMachine: return "HKEY_LOCAL_MACHINE";
    }
    return "";
}

// Upper-casing comes first because the short root names are matched in capitals: "\hkcu\Software\"
// becomes "HKEY_CURRENT_USER\SOFTWARE". File keys and requested paths both pass through here, so
// plain string comparison suffices afterwards.
QString normalisedPath(QString path)
{
    path = path.toUpper();
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    while (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    static const std::pair<const char *, const char *> shortRoots[] = {
        {"HKCR", "HKEY_CLASSES_ROOT"}, {"HKCU", "HKEY_CURRENT_USER"}, {"HKLM", "HKEY_LOCAL_MACHINE"}};
    for (const auto &[shortName, longName] : shortRoots) {
        const QString s = QLatin1String(shortName);
        // The backslash test keeps a name such as "HKCUX" from being expanded.
        if (path == s || path.startsWith(s + QLatin1Char('\\')))
            path.replace(0, s.size(), QLatin1String(longName));
    }
    return path;
}

// A missing file gives an empty table without a warning, and malformed JSON does the same. When
// two file keys normalise to one path, the later one replaces the earlier one's values whole; they
// are not merged.
QJsonObject readRegistryFile()
{
    const QString path = RegistryKey::registryFilePath();
    const BoundedFile::Result file = BoundedFile::read(path, RegistryKey::kMaxFileBytes);
    if (file.status != BoundedFile::Status::Ok && file.status != BoundedFile::Status::Missing)
        qWarning() << "[Registry] registry file not read:" << path << file.error;
    const QJsonObject raw = QJsonDocument::fromJson(file.bytes).object();
    QJsonObject keys;
    for (auto it = raw.begin(); it != raw.end(); ++it)
        keys.insert(normalisedPath(it.key()), it.value());
    return keys;
}

bool keyExists(const QJsonObject &keys, const QString &path)
{
    if (!path.contains(QLatin1Char('\\')))
        return true; // a root key
    // With the separator appended, "A\B" is implied by "A\B\C" but not by "A\BC".
    const QString below = path + QLatin1Char('\\');
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (it.key() == path || it.key().startsWith(below))
            return true;
    }
    return false;
}

// Writes the low byte first whatever the host's byte order: "A" gives 41 00 00 00, and an empty
// string still gives two bytes.
QByteArray wideWithTerminator(const QString &text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    bytes.append(2, '\0');
    return bytes;
}

} // namespace

QString RegistryKey::registryFilePath()
{
    const QString fromEnvironment = qEnvironmentVariable("VELMORIX_REGISTRY");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/velmorix/registry.json");
}

long RegistryKey::open(Root root, const QString &subKey)
{
    QString path = QLatin1String(rootName(root));
    if (!subKey.isEmpty())
        path += QLatin1Char('\\') + subKey;
    return openPath(readRegistryFile(), normalisedPath(path));
}

long RegistryKey::open(const RegistryKey &parent, const QString &subKey)
{
    if (!parent.m_open) {
        close();
        return kFileNotFound;
    }
    // parent may be this key
    const QJsonObject keys = parent.m_file;
    // An empty subKey leaves a trailing backslash that normalisedPath strips, so the parent's own
    // path is opened.
    return openPath(keys, normalisedPath(parent.m_path + QLatin1Char('\\') + subKey));
}

long RegistryKey::openPath(const QJsonObject &keys, const QString &path)
{
    // Closing first means a failed open leaves the key closed, not on its former path.
    close();
    if (!keyExists(keys, path))
        return kFileNotFound;
    m_file = keys;
    m_path = path;
    m_open = true;
    return kSuccess;
}

void RegistryKey::close()
{
    m_file = {};
    m_path.clear();
    m_open = false;
}

long RegistryKey::enumKey(quint32 index, QString *name) const
{
    if (!m_open)
        return kFileNotFound;
    // A child appears as the head of every key below it; "A\\B C" sorts between "A\\B" and
    // "A\\B\\C", so collect first.
    const QString below = m_path + QLatin1Char('\\');
    QStringList children;
    for (auto it = m_file.begin(); it != m_file.end(); ++it) {
        // Below "A", the path "A\B\C" yields "B".
        if (it.key().startsWith(below))
            children.append(it.key().mid(below.size()).section(QLatin1Char('\\'), 0, 0));
    }
    // Doubled backslashes in a file key would otherwise give a child with no name.
    children.removeAll(QString());
    children.sort();
    children.removeDuplicates();
    if (index < quint32(children.size())) {
        *name = children.at(index);
        return kSuccess;
    }
    return kNoMoreItems;
}

bool RegistryKey::value(const QString &name, quint32 *type, QByteArray *data) const
{
    if (!m_open)
        return false;
    // A key that exists only through keys below it has no entry here, so it yields no values.
    const QJsonObject values = m_file.value(m_path).toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const QJsonObject entry = it.value().toObject();
        // A type name not matched below, or none at all, makes the data read as hex digits with
        // kTypeNone.
        const QString typeName = entry.value(QLatin1String("type")).toString().toUpper();
        const QJsonValue raw = entry.value(QLatin1String("data"));
        if (typeName == QLatin1String("REG_DWORD")) {
            // 2052 is stored as 04 08 00 00; data that is not a number gives 0.
            const quint32 word = qToLittleEndian(quint32(raw.toInteger()));
            *type = kTypeDword;
            *data = QByteArray(reinterpret_cast<const char *>(&word), 4);
        } else if (typeName == QLatin1String("REG_EXPAND_SZ")) {
            *type = kTypeExpandString;
            *data = wideWithTerminator(raw.toString());
        } else if (typeName == QLatin1String("REG_SZ")) {
            *type = kTypeString;
            *data = wideWithTerminator(raw.toString());
        } else {
            *type = kTypeNone;
            *data = QByteArray::fromHex(raw.toString().toLatin1());
        }
        return true;
    }
    return false;
}

long RegistryKey::queryValue(const QString &name, quint32 *type, void *data, quint32 *sizeBytes) const
{
    quint32 valueType = kTypeNone;
    QByteArray bytes;
    if (!value(name, &valueType, &bytes))
        return kFileNotFound;
    if (type)
        *type = valueType;
    // Without a size the buffer's capacity is unknown, so nothing is copied; with data null too,
    // the call just tests existence and type.
    if (!sizeBytes)
        return data ? kMoreData : kSuccess;
    // The capacity must be saved before the needed size overwrites it. For "en" with 4 bytes
    // offered, the caller gets kMoreData and a size of 6.
    const quint32 available = *sizeBytes;
    *sizeBytes = quint32(bytes.size());
    if (!data)
        return kSuccess;
    if (available < quint32(bytes.size()))
        return kMoreData;
    std::memcpy(data, bytes.constData(), size_t(bytes.size()));
    return kSuccess;
}
