// libFuzzer target: a validation worker's standard output as the plug-in manager reads it. The
// first byte picks a line limit (kept small so that over-long lines occur), the second how the
// rest arrives in pieces. Whatever the pieces, the lines handed out are exactly the output's
// lines within the limit, in order; each longer line is dropped and counted once; a line is
// parsed into a report exactly when it is a JSON object.
#include "validationoutput.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const qsizetype limit = 1 + data[0] % 64;
    const qsizetype piece = 1 + data[1] % 23;
    const QByteArray output(reinterpret_cast<const char *>(data) + 2, qsizetype(size) - 2);

    ValidationOutput reader(limit);
    QList<QByteArray> lines;
    int overLong = 0;
    for (qsizetype at = 0; at < output.size(); at += piece) {
        int passed = 0;
        lines += reader.append(output.mid(at, piece), &passed);
        overLong += passed;
    }

    QList<QByteArray> expected;
    int expectedOverLong = 0;
    QList<QByteArray> segments = output.split('\n');
    const QByteArray open = segments.takeLast();
    for (const QByteArray &segment : segments) {
        if (segment.size() > limit)
            ++expectedOverLong;
        else
            expected.append(segment);
    }
    if (open.size() > limit)
        ++expectedOverLong;
    if (lines != expected || overLong != expectedOverLong || reader.rest() != (open.size() > limit ? QByteArray() : open))
        std::abort();

    for (const QByteArray &line : std::as_const(lines)) {
        if (ValidationOutput::parseLine(line).has_value() != QJsonDocument::fromJson(line.trimmed()).isObject())
            std::abort();
    }
    return 0;
}
