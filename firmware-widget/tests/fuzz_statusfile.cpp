// libFuzzer target: the flashing tool's status file as the firmware widget reads its last line.
// The reader looks only at the file's end; its result must be the last line of a whole read, or
// TooLong exactly when that line is longer than the reader's limit.
#include "statusfile.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    const StatusFile::LastLine last = StatusFile::lastLine(buffer);

    // the reference: every line of the file, "\n" or "\r\n" ended, the last one possibly open
    QList<QByteArray> lines = content.split('\n');
    if (content.endsWith('\n'))
        lines.removeLast();
    if (content.isEmpty()) {
        if (last.kind != StatusFile::LastLine::None)
            std::abort();
        return 0;
    }
    QByteArray expected = lines.last();
    if (expected.endsWith('\r'))
        expected.chop(1);
    if (expected.size() > StatusFile::kMaxLineBytes) {
        if (last.kind != StatusFile::LastLine::TooLong)
            std::abort();
    } else if (last.kind != StatusFile::LastLine::Line || last.text != QString::fromUtf8(expected)) {
        std::abort();
    }
    return 0;
}
