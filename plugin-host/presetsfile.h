#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

// Reading "presets.json": a JSON object whose "presets" object maps a plug-in's path to the
// array of its parameter values.
namespace PresetsFile {

// The root object; false with the parser's message when the text is no JSON object.
bool parse(const QByteArray &text, QJsonObject *root, QString *error);
// Every plug-in's values; non-numbers read as 0, a value that is no array as an empty list.
QHash<QString, QList<float>> allPresets(const QJsonObject &root);
// One plug-in's values; false when "presets" holds no member of that name.
bool presetOf(const QJsonObject &root, const QString &path, QList<float> *values);

} // namespace PresetsFile
