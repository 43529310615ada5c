/*
 * Reads and writes one checksummed hexadecimal value in a text file of sections and keys. Both
 * directions load the file as a list of lines and let findKey locate the section and key by index.
 * Reading then checks the value's length, digits and checksum before it touches the caller's
 * memory. Writing edits the list at those indexes and replaces the whole file in one step.
 */
#include "privateprofile.h"

#include "boundedfile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <cctype>
#include <cstring>

namespace {

struct KeyLine
{
    qsizetype sectionLine = -1; // line of the "[Section]" header, -1 when absent
    qsizetype keyLine = -1;     // line of "Key=...", -1 when absent
    qsizetype sectionEnd = -1;  // first line after the section
};

// An empty result means either "[]" or no header at all, which is why findKey asks isSectionHeader
// first.
QString sectionName(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']')))
        return trimmed.mid(1, trimmed.size() - 2).trimmed();
    return {};
}

bool isSectionHeader(const QString &line)
{
    const QString trimmed = line.trimmed();
    return trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'));
}

// Only the first section of that name is searched, and in it the first matching key wins. The scan
// goes on after the key is found, because sectionEnd is known only at the next header or at the
// end of the file.
KeyLine findKey(const QStringList &lines, const QString &section, const QString &key)
{
    KeyLine found;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (isSectionHeader(lines[i])) {
            if (found.sectionLine >= 0) {
                found.sectionEnd = i;
                return found;
            }
            if (sectionName(lines[i]).compare(section, Qt::CaseInsensitive) == 0)
                found.sectionLine = i;
            continue;
        }
        if (found.sectionLine < 0 || found.keyLine >= 0)
            continue;
        // Above 0 rather than at least 0: a line that starts with "=" has no key name.
        const qsizetype equals = lines[i].indexOf(QLatin1Char('='));
        if (equals > 0 && lines[i].left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            found.keyLine = i;
    }
    if (found.sectionLine >= 0)
        found.sectionEnd = lines.size();
    return found;
}

// The file's lines when it can be read; status tells a missing file from one refused.
QStringList readLines(const QString &fileName, BoundedFile::Status *status)
{
    const BoundedFile::Result file = BoundedFile::read(fileName, PrivateProfile::kMaxFileBytes);
    *status = file.status;
    if (!file.ok())
        return {};
    QStringList lines = QString::fromUtf8(file.bytes).split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // A final line break leaves an empty last element after the split; kept, it would add a blank
    // line at each rewrite.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The sum may wrap without harm, since only its low byte counts: FF and 02 add up to 0x101, so the
// checksum is 01 and the stored value FF0201.
quint8 checksum(const quint8 *bytes, quint32 size)
{
    quint32 sum = 0;
    for (quint32 i = 0; i < size; ++i)
        sum += bytes[i];
    return quint8(sum & 0xFF);
}

} // namespace

bool PrivateProfile::getStruct(const QString &section, const QString &key, void *data, quint32 size,
                               const QString &fileName)
{
    BoundedFile::Status status;
    const QStringList lines = readLines(fileName, &status);
    const KeyLine found = findKey(lines, section, key);
    if (status != BoundedFile::Status::Ok || found.keyLine < 0 || !data)
        return false;
    const QString &line = lines[found.keyLine];
    const QByteArray text = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed().toLatin1();
    // two digits per byte plus two for the checksum
    if (quint64(text.size()) != 2 * (quint64(size) + 1))
        return false;
    // fromHex skips characters that are not digits, which would leave fewer bytes than the length
    // check promised.
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    const QByteArray bytes = QByteArray::fromHex(text);
    const auto *raw = reinterpret_cast<const quint8 *>(bytes.constData());
    // The checksum is the byte after the structure, at index size.
    if (checksum(raw, size) != raw[size])
        return false;
    std::memcpy(data, raw, size);
    return true;
}

bool PrivateProfile::writeStruct(const QString &section, const QString &key, const void *data, quint32 size,
                                 const QString &fileName)
{
    if (!data || section.isEmpty() || key.isEmpty())
        return false;
    const auto *raw = static_cast<const quint8 *>(data);
    QByteArray value = QByteArray(reinterpret_cast<const char *>(raw), qsizetype(size)).toHex().toUpper();
    value += QByteArray(1, char(checksum(raw, size))).toHex().toUpper();
    const QString keyLine = key + QLatin1Char('=') + QString::fromLatin1(value);

    BoundedFile::Status status;
    QStringList lines = readLines(fileName, &status);
    // a file that is there but cannot be read is not replaced by this one key
    if (status != BoundedFile::Status::Ok && status != BoundedFile::Status::Missing)
        return false;
    const KeyLine found = findKey(lines, section, key);
    if (found.keyLine >= 0) {
        lines[found.keyLine] = keyLine;
    } else if (found.sectionLine >= 0) {
        // For "[A]", "X=1", "[B]" the end of A is 2, so the new key goes in at 2 and moves "[B]"
        // to 3.
        lines.insert(found.sectionEnd, keyLine);
    } else {
        lines << QLatin1Char('[') + section + QLatin1Char(']') << keyLine;
    }

    // The old file stays in place until commit() succeeds, and commit() also fails when the write
    // before it failed.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(lines.join(QLatin1String("\r\n")).toUtf8() + "\r\n");
    return file.commit();
}
