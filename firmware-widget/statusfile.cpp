#include "statusfile.h"

#include <QIODevice>

namespace StatusFile {

LastLine lastLine(QIODevice &file)
{
    const qint64 size = file.size();
    if (size <= 0)
        return {};
    // the longest line that counts, its "\r\n", and one byte to tell a longer line
    const qint64 start = qMax<qint64>(0, size - (kMaxLineBytes + 3));
    if (!file.seek(start))
        return {};
    QByteArray tail = file.read(size - start);
    // a final line end closes the last line and starts none
    if (tail.endsWith('\n'))
        tail.chop(1);
    const qsizetype newline = tail.lastIndexOf('\n');
    if (newline < 0 && start > 0)
        return {LastLine::TooLong, {}};
    QByteArray line = tail.mid(newline + 1);
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.size() > kMaxLineBytes)
        return {LastLine::TooLong, {}};
    return {LastLine::Line, QString::fromUtf8(line)};
}

} // namespace StatusFile
