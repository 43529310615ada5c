/*
 * Finds a text record embedded in an executable and turns it into version fields. read() maps the
 * file, takes the text between the record's first line and the next NUL byte, and hands it to
 * parseRecord(), which fills an Info line by line and drops what it can't parse. A process-wide
 * reader, when one is set, replaces that whole path.
 */
#include "versionresource.h"

#include "boundedfile.h"

#include <QFile>
#include <QList>

#include <cctype>

namespace VersionResource {
namespace {

// Built at run time, so that this reader's own text never matches the record it looks for.
QByteArray recordStart()
{
    // The literal itself is followed by a NUL in the program's image, not by a newline, so a
    // search of our own executable passes over it.
    return QByteArray("VELMORIX-VERSION-RECORD") + '\n';
}

// Holds an empty function until a test sets one; while it is empty, read() looks at the file
// itself.
Reader &overrideReader()
{
    static Reader reader;
    return reader;
}

bool parseHex16(const QByteArray &text, quint16 *value)
{
    bool ok = false;
    const uint parsed = text.toUInt(&ok, 16);
    if (!ok || text.size() != 4 || parsed > 0xFFFF)
        return false;
    *value = quint16(parsed);
    return true;
}

// A string table's name: language and code page as 8 hexadecimal digits.
bool isTableName(const QByteArray &text)
{
    if (text.size() != 8)
        return false;
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

} // namespace

Info parseRecord(const QByteArray &text)
{
    Info info;
    for (const QByteArray &rawLine : text.split('\n')) {
        // An empty line still splits into one empty word, so first() is valid. Two spaces in a row
        // also give an empty word, which makes a FileVersion or Translation line too long to be
        // accepted.
        const QList<QByteArray> words = rawLine.trimmed().split(' ');
        const QByteArray &kind = words.first();
        if (kind == "FileVersion" && words.size() == 2) {
            const QList<QByteArray> parts = words[1].split('.');
            quint16 numbers[4] = {};
            bool ok = parts.size() == 4;
            for (int i = 0; ok && i < 4; ++i) {
                const uint value = parts[i].toUInt(&ok);
                ok = ok && value <= 0xFFFF;
                numbers[i] = quint16(value);
            }
            if (ok)
                info.fixed = FixedFileInfo{kFixedSignature, quint32(numbers[0]) << 16 | numbers[1],
                                           quint32(numbers[2]) << 16 | numbers[3]};
        } else if (kind == "Translation" && words.size() == 3) {
            quint16 language = 0, codePage = 0;
            if (parseHex16(words[1], &language) && parseHex16(words[2], &codePage))
                info.translations.append({language, codePage});
        } else if (kind == "String" && words.size() >= 3 && isTableName(words[1])) {
            // Cut from the whole line rather than from the words, so spaces inside the value
            // survive; a line without a value stores an empty string.
            const QByteArray value = QString::fromUtf8(rawLine.trimmed()).section(QLatin1Char(' '), 3).toUtf8();
            info.strings.insert(QString::fromLatin1(words[1].toLower()) + QLatin1Char('\\') + QString::fromUtf8(words[2]),
                                QString::fromUtf8(value));
        }
    }
    return info;
}

std::optional<Info> read(const QString &executablePath)
{
    if (overrideReader())
        return overrideReader()(executablePath);
    // mapped, not read: the executable may be large, and only its record is wanted
    QFile file(executablePath);
    if (BoundedFile::openRegular(file) != BoundedFile::Status::Ok || file.size() > kMaxExecutableBytes)
        return std::nullopt;
    const uchar *mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr;
    if (!mapped)
        return std::nullopt;
    // Borrows the mapped bytes without copying them, so the file has to stay open until the record
    // is parsed.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(file.size()));
    const QByteArray start = recordStart();
    const qsizetype at = bytes.indexOf(start);
    if (at < 0)
        return std::nullopt;
    const qsizetype body = at + start.size();
    qsizetype end = bytes.indexOf('\0', body);
    if (end < 0)
        end = bytes.size();
    return parseRecord(bytes.mid(body, qMin<qsizetype>(end - body, kMaxRecordBytes)));
}

void setReaderForTests(Reader reader)
{
    overrideReader() = std::move(reader);
}

} // namespace VersionResource
