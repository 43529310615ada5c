/*
 * Reads leniently: text that is no JSON object is the one error, while a missing or wrongly typed
 * part below the root becomes an empty object, an empty list or 0 through Qt's conversions.
 * parse() yields the root that both lookups take.
 */
#include "presetsfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

constexpr char kPresetsKey[] = "presets";

QList<float> valuesOf(const QJsonValue &value)
{
    QList<float> values;
    const QJsonArray array = value.toArray();
    values.reserve(array.size());
    // A non-number takes its place as 0 instead of being skipped, so the values after it keep
    // their index.
    for (const QJsonValue element : array)
        values.append(float(element.toDouble(0.0)));
    return values;
}

} // namespace

namespace PresetsFile {

bool parse(const QByteArray &text, QJsonObject *root, QString *error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = parseError.errorString();
        return false;
    }
    if (!document.isObject()) {
        *error = QStringLiteral("not a JSON object");
        return false;
    }
    *root = document.object();
    return true;
}

QHash<QString, QList<float>> allPresets(const QJsonObject &root)
{
    QHash<QString, QList<float>> presets;
    const QJsonObject object = root.value(QLatin1String(kPresetsKey)).toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        presets.insert(it.key(), valuesOf(it.value()));
    return presets;
}

// On false, values is left as it was. True can still come with an empty list, when the member is
// no array.
bool presetOf(const QJsonObject &root, const QString &path, QList<float> *values)
{
    // a walk rather than constFind(): Qt's sorted search misses keys that hold NUL characters,
    // which a damaged file may have, and the file holds one entry per plug-in
    const QJsonObject object = root.value(QLatin1String(kPresetsKey)).toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == path) {
            *values = valuesOf(it.value());
            return true;
        }
    }
    return false;
}

} // namespace PresetsFile
