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

bool presetOf(const QJsonObject &root, const QString &path, QList<float> *values)
{
    const QJsonObject object = root.value(QLatin1String(kPresetsKey)).toObject();
    const auto it = object.constFind(path);
    if (it == object.constEnd())
        return false;
    *values = valuesOf(it.value());
    return true;
}

} // namespace PresetsFile
