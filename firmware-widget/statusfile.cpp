#include "statusfile.h"

#include <QIODevice>

namespace StatusFile {

std::optional<QString> lastLine(QIODevice &file)
{
    const qint64 size = file.size();
    if (size <= 0)
        return std::nullopt;
    // read backwards from the end until the last line is whole; a final line end closes the
    // last line and starts none
    qint64 chunk = 64;
    for (;;) {
        const qint64 start = qMax<qint64>(0, size - chunk);
        if (!file.seek(start))
            return std::nullopt;
        QByteArray tail = file.read(size - start);
        if (tail.endsWith('\n'))
            tail.chop(1);
        const qsizetype newline = tail.lastIndexOf('\n');
        if (newline >= 0 || start == 0) {
            QByteArray line = tail.mid(newline + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            return QString::fromUtf8(line);
        }
        chunk *= 4;
    }
}

} // namespace StatusFile
