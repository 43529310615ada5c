/*
 * Answers questions about programs and their surroundings: image paths, icons, shortcuts,
 * packages, system folders, version and registry values. Much of it comes from a JSON settings
 * file that is read again at each call, with built-in values for absent keys; the rest comes from
 * /proc, from folders and from RegistryKey. The interface speaks std::wstring, so text is
 * converted to QString on the way in and back on the way out, and to the file system's encoding
 * for the system calls. Results go to output parameters only once the value is known to be good,
 * apart from the package list, which is cleared first.
 */
#include "processidentity.h"

#include "boundedfile.h"
#include "registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ProcessIdentity {
namespace {

QString fromWide(const std::wstring &text)
{
    return QString::fromStdWString(text);
}

std::wstring toWide(const QString &text)
{
    return text.toStdWString();
}

// The system calls below need the bytes as the file system stores them, not UTF-16 or wide text.
QByteArray nativePath(const std::wstring &path)
{
    return QFile::encodeName(fromWide(path));
}

// The settings, read at every call: a test or the user may change them at any time, and the
// file is small.
QJsonObject settings()
{
    const BoundedFile::Result file =
        BoundedFile::read(QFile::decodeName(QByteArray::fromStdString(settingsFilePath())), kMaxSettingsBytes);
    // Text that is not valid JSON, or whose top level is not an object, gives an empty object, and
    // callers then use their built-in values.
    return QJsonDocument::fromJson(file.bytes).object();
}

QString textSetting(const QJsonObject &object, const char *key, const QString &fallback)
{
    // A value of another type counts as absent, but an empty string is kept; knownFolderPath
    // relies on that.
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : fallback;
}

QString home()
{
    return QDir::homePath();
}

QStringList iconFolders()
{
    // A configured list replaces the built-in one entirely, so an empty array means that no icon
    // is ever found. The order is the order of search.
    const QJsonValue value = settings().value(QLatin1String("iconFolders"));
    if (value.isArray()) {
        QStringList folders;
        for (const QJsonValue &folder : value.toArray())
            folders.append(folder.toString());
        return folders;
    }
    return {home() + QStringLiteral("/.local/share/icons/hicolor/32x32/apps"),
            QStringLiteral("/usr/share/icons/hicolor/32x32/apps"),
            QStringLiteral("/usr/share/icons/hicolor/scalable/apps"),
            QStringLiteral("/usr/share/pixmaps")};
}

// An image drawn centred into a transparent square of kIconSize, keeping its proportions.
QImage squareIcon(const QString &file)
{
    // A null image stands for every failure here, and executableIcon takes it as a sign to try the
    // next file.
    const BoundedFile::Result bytes = BoundedFile::read(file, kMaxIconFileBytes);
    if (!bytes.ok())
        return {};
    // One 32-bit value per pixel with the colour not multiplied by alpha; executableIcon copies
    // the rows as they are and depends on this format.
    QImage icon(kIconSize, kIconSize, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    if (file.endsWith(QLatin1String(".svg"))) {
        QSvgRenderer renderer(bytes.bytes);
        if (!renderer.isValid())
            return {};
        // A drawing without a size of its own fills the whole square.
        QSizeF size = renderer.defaultSize();
        if (size.isEmpty())
            size = QSizeF(kIconSize, kIconSize);
        // A drawing of 100 by 50 becomes kIconSize wide and half as high, which leaves a quarter
        // of kIconSize empty above and below.
        size.scale(kIconSize, kIconSize, Qt::KeepAspectRatio);
        QPainter painter(&icon);
        renderer.render(&painter, QRectF(QPointF((kIconSize - size.width()) / 2,
                                                  (kIconSize - size.height()) / 2), size));
        return icon;
    }
    QImage image = QImage::fromData(bytes.bytes);
    if (image.isNull())
        return {};
    // Smaller images are enlarged as well. After scaling at least one side equals kIconSize, and
    // the offsets below centre the other.
    if (image.width() != kIconSize || image.height() != kIconSize)
        image = image.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&icon);
    painter.drawImage((kIconSize - image.width()) / 2, (kIconSize - image.height()) / 2, image);
    return icon;
}

} // namespace

std::string settingsFilePath()
{
    const QString fromEnvironment = qEnvironmentVariable("VELMORIX_IDENTITY");
    if (!fromEnvironment.isEmpty())
        return QFile::encodeName(fromEnvironment).toStdString();
    return QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                             + QStringLiteral("/velmorix/identity.json"))
        .toStdString();
}

bool imagePath(int64_t processId, std::wstring *path)
{
    if (processId <= 0 || processId > INT32_MAX)
        return false;
    const std::string link = "/proc/" + std::to_string(processId) + "/exe";
    // readlink neither ends the text with a null nor tells that it was cut. Only a result shorter
    // than the buffer is surely complete, so one of exactly 256 bytes is read again with 512.
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
        // Also the way out when the process is gone or its link may not be read.
        if (length <= 0)
            return false;
        if (size_t(length) < buffer.size()) {
            buffer.resize(size_t(length));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    *path = toWide(QFile::decodeName(QByteArray::fromStdString(buffer)));
    return true;
}

bool knownFolderPath(KnownFolder folder, std::wstring *path)
{
    const QJsonObject object = settings();
    QString value;
    switch (folder) {
    case KnownFolder::Desktop:
        value = textSetting(object, "desktop", home() + QStringLiteral("/Desktop"));
        break;
    case KnownFolder::PublicDesktop:
        value = textSetting(object, "publicDesktop",
                            home() + QStringLiteral("/.local/share/velmorix/PublicDesktop"));
        break;
    case KnownFolder::CommonPrograms:
        value = textSetting(object, "commonPrograms",
                            home() + QStringLiteral("/.local/share/velmorix/Programs"));
        break;
    }
    // An empty string in the settings is how a folder is declared not to exist; an absent key
    // gives the built-in path instead.
    if (value.isEmpty())
        return false;
    *path = toWide(value);
    return true;
}

std::vector<std::wstring> shortcutFiles(const std::wstring &folder)
{
    // A folder that cannot be opened gives the same empty list as one without shortcuts.
    std::vector<std::wstring> files;
    const QByteArray native = nativePath(folder);
    DIR *dir = ::opendir(native.constData());
    if (!dir)
        return files;
    QStringList names;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!name.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive))
            continue;
        struct stat info {};
        const QByteArray full = native + '/' + entry->d_name;
        // lstat looks at the entry itself, so a link is listed even when it leads to a folder or
        // to nothing; shortcutTarget resolves it later. Real folders are left out.
        if (::lstat(full.constData(), &info) != 0 || S_ISDIR(info.st_mode))
            continue;
        names.append(name);
    }
    ::closedir(dir);
    // readdir gives names in no particular order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    const QString base = fromWide(folder);
    for (const QString &name : names)
        files.push_back(toWide(base + QLatin1Char('/') + name));
    return files;
}

bool shortcutTarget(const std::wstring &shortcutPath, std::wstring *target)
{
    const QByteArray native = nativePath(shortcutPath);
    struct stat info {};
    // A shortcut is a symbolic link here; a regular file with the .lnk ending has no target.
    if (::lstat(native.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
        return false;
    // One byte more than the reported length: a target of 20 bytes gets 21, and a result that
    // fills all 21 means the link changed in between and may be cut. Some file systems report 0,
    // hence the 256.
    std::string buffer(size_t(info.st_size > 0 ? info.st_size : 256) + 1, '\0');
    const ssize_t length = ::readlink(native.constData(), buffer.data(), buffer.size());
    if (length <= 0 || size_t(length) >= buffer.size())
        return false;
    buffer.resize(size_t(length));
    QString text = QFile::decodeName(QByteArray::fromStdString(buffer));
    // A relative target counts from the link's own folder, not from the working directory:
    // "/d/a.lnk" holding "../x/app" gives "/x/app". cleanPath works on the text alone, so the
    // target need not exist.
    if (!text.startsWith(QLatin1Char('/')))
        text = QFileInfo(fromWide(shortcutPath)).absolutePath() + QLatin1Char('/') + text;
    *target = toWide(QDir::cleanPath(text));
    return true;
}

bool appPackages(std::vector<AppPackage> *packages)
{
    const QJsonObject object = settings();
    const QJsonValue list = object.value(QLatin1String("packages"));
    packages->clear();
    // No list at all is a valid answer, an empty set of packages; a value of the wrong type is a
    // failure.
    if (list.isUndefined())
        return true;
    if (!list.isArray())
        return false;
    for (const QJsonValue &entry : list.toArray()) {
        // An entry that is not an object still yields a package, with both flags false, so the
        // count matches the list.
        const QJsonObject record = entry.toObject();
        AppPackage package;
        // The flags keep a missing value apart from an empty one, since both give empty text.
        const QJsonValue location = record.value(QLatin1String("installedLocation"));
        const QJsonValue name = record.value(QLatin1String("displayName"));
        package.hasInstalledLocation = location.isString();
        package.installedLocation = toWide(location.toString());
        package.hasDisplayName = name.isString();
        package.displayName = toWide(name.toString());
        packages->push_back(package);
    }
    return true;
}

int countExecutables(const std::wstring &folder, int stopAt)
{
    QByteArray native = nativePath(folder);
    DIR *dir = ::opendir(native.constData());
    if (!dir)
        return 0;
    if (!native.endsWith('/'))
        native += '/';
    int count = 0;
    // Stops reading as soon as the limit is reached, so a large folder costs no more than needed.
    // A limit of 0 or less gives 0.
    while (count < stopAt) {
        const dirent *entry = ::readdir(dir);
        if (!entry)
            break;
        struct stat info {};
        const QByteArray full = native + entry->d_name;
        // stat follows links, so a link to a program counts. Folders usually carry execute bits
        // too, and only the test for a regular file keeps them out.
        if (::stat(full.constData(), &info) == 0 && S_ISREG(info.st_mode)
            && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
            ++count;
    }
    ::closedir(dir);
    return count;
}

IconHandle executableIcon(const std::wstring &executablePath)
{
    const QString path = fromWide(executablePath);
    // Without a slash lastIndexOf gives -1, and the whole text is the name; a path that ends in a
    // slash has none.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty())
        return nullptr;
    // The folder outranks the format: an .svg in the first folder wins over a .png in the second.
    // Within a folder .png comes first.
    for (const QString &folder : iconFolders()) {
        for (const char *extension : {".png", ".svg"}) {
            const QString file = folder + QLatin1Char('/') + name + QLatin1String(extension);
            if (::access(QFile::encodeName(file).constData(), R_OK) != 0)
                continue;
            const QImage image = squareIcon(file);
            // A damaged or oversized file does not end the search.
            if (image.isNull())
                continue;
            auto icon = std::make_unique<Icon>();
            icon->width = image.width();
            icon->height = image.height();
            icon->argb.resize(size_t(image.width()) * size_t(image.height()));
            // Copied row by row, because the image decides where each of its rows starts, while
            // argb is packed: row y begins at y times the width.
            for (int y = 0; y < image.height(); ++y) {
                const auto *line = reinterpret_cast<const uint32_t *>(image.constScanLine(y));
                std::copy(line, line + image.width(), icon->argb.begin() + ptrdiff_t(y) * image.width());
            }
            return icon;
        }
    }
    return nullptr;
}

SystemFolders systemFolders()
{
    // Read once, so that the three folders come from the same state of the file.
    const QJsonObject object = settings();
    return {toWide(textSetting(object, "windowsFolder", QStringLiteral("/usr/lib/systemd/"))),
            toWide(textSetting(object, "system32", QStringLiteral("/usr/sbin/"))),
            toWide(textSetting(object, "sysWow64", QStringLiteral("/usr/libexec/")))};
}

OsVersion osVersion()
{
    // "10.0.19045" gives 10, 0 and 19045. With more or fewer than three parts the version keeps
    // its initial values, and a part that is not a number becomes 0.
    const QStringList parts = textSetting(settings(), "windowsVersion", QStringLiteral("10.0.19045"))
                                  .split(QLatin1Char('.'));
    OsVersion version;
    if (parts.size() == 3) {
        version.major = parts[0].toUInt();
        version.minor = parts[1].toUInt();
        version.build = parts[2].toUInt();
    }
    return version;
}

bool equalIgnoringCase(const std::wstring &a, const std::wstring &b)
{
    // Compares the text only: links, doubled slashes and relative parts are not resolved.
    return fromWide(a).compare(fromWide(b), Qt::CaseInsensitive) == 0;
}

RegistryReader::RegistryReader() : m_key(std::make_unique<RegistryKey>()) {}

// Defined here because the unique_ptr needs the complete RegistryKey, from registry.h, to delete
// it.
RegistryReader::~RegistryReader() = default;

long RegistryReader::open(RegistryRoot root, const std::wstring &path)
{
    return m_key->open(root == RegistryRoot::LocalMachine ? RegistryKey::LocalMachine
                                                          : RegistryKey::CurrentUser,
                       fromWide(path));
}

// The parent's own key is only passed on as the starting point; the result is held in this reader.
long RegistryReader::open(const RegistryReader &parent, const std::wstring &subKey)
{
    return m_key->open(*parent.m_key, fromWide(subKey));
}

long RegistryReader::enumSubKey(uint32_t index, std::wstring *name) const
{
    QString text;
    const long result = m_key->enumKey(index, &text);
    // The name is left as it was on any other result, such as an index past the last subkey.
    if (result == RegistryKey::kSuccess)
        *name = toWide(text);
    return result;
}

long RegistryReader::queryString(const std::wstring &name, uint32_t bufferBytes, std::wstring *text) const
{
    quint32 type = 0;
    // Goes in as the room in the buffer and is used below as the number of bytes to decode.
    quint32 size = bufferBytes;
    QByteArray buffer(int(bufferBytes), '\0');
    const long result = m_key->queryValue(fromWide(name), &type, buffer.data(), &size);
    if (result != RegistryKey::kSuccess)
        return result;
    // A value of another type is reported as if it did not exist.
    if (type != RegistryKey::kTypeString && type != RegistryKey::kTypeExpandString)
        return RegistryKey::kFileNotFound;
    // UTF-16LE up to the terminator
    QString value;
    // Takes whole units only: of 5 bytes those at 0 to 3 are used and the odd last one is dropped.
    // The end of the data also ends the text when there is no terminator.
    for (quint32 i = 0; i + 1 < size; i += 2) {
        // Low byte first, so 41 00 is "A". Without the uchar casts a byte of 80 or more could turn
        // negative and spoil the high half.
        const char16_t unit = char16_t(uchar(buffer[int(i)]) | (uchar(buffer[int(i) + 1]) << 8));
        if (unit == 0)
            break;
        value.append(QChar(unit));
    }
    *text = toWide(value);
    return RegistryKey::kSuccess;
}

} // namespace ProcessIdentity
