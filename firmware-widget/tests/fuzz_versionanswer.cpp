// libFuzzer target: a version answer's body as the firmware widget reads it. The result is
// "104", empty, or a version text that may go into file names and command lines.
#include "networking_class.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QRegularExpression version(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    QString remark = QStringLiteral("kept");
    QString remarkEn = QStringLiteral("kept");
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString result = networking_class::parseVersionAnswer(body, &remark, &remarkEn);
    if (result == networking_class::kFailureMarker) {
        // a failure keeps the notes; only a server that answers "104" itself changes them
        const bool notesKept = remark == QLatin1String("kept") && remarkEn == QLatin1String("kept");
        const QJsonDocument json = QJsonDocument::fromJson(body);
        const bool answered104 = json.isArray() && !json.array().isEmpty()
            && json.array().first().toObject().value(QLatin1String("f_ver")).toString().trimmed() == result;
        if (!notesKept && !answered104)
            std::abort();
    } else if (!result.isEmpty()
               && (result.size() > networking_class::kMaxVersionLength || !version.match(result).hasMatch())) {
        std::abort();
    }
    return 0;
}
