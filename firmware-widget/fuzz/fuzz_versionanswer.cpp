// libFuzzer target: a version answer's body as the firmware widget reads it. The result is
// "104", empty, or a version text that may go into file names and command lines.
#include "networking_class.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QRegularExpression version(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    QString remark = QStringLiteral("kept");
    QString remarkEn = QStringLiteral("kept");
    const QString result = networking_class::parseVersionAnswer(
        QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), &remark, &remarkEn);
    if (result == networking_class::kFailureMarker) {
        if (remark != QLatin1String("kept") || remarkEn != QLatin1String("kept"))
            std::abort();
    } else if (!result.isEmpty()
               && (result.size() > networking_class::kMaxVersionLength || !version.match(result).hasMatch())) {
        std::abort();
    }
    return 0;
}
