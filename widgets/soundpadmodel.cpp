/*
 * Holds the local and device presets in memory, loads them from a JSON file and writes the local
 * ones back after an edit. The constructor decides by the result of readPresets whether to keep
 * what was read, create defaults, or create defaults and refuse later saves through m_saveAllowed.
 * After that updatePreset is the path for edits: it replaces the entry, saves, then emits
 * presetChanged. The volume is kept apart, in the settings. Built-in sounds and palette entries
 * are matched by position when defaults are made.
 */
#include "soundpadmodel.h"

#include "appdatafolder.h"
#include "boundedfile.h"

#include "soundpadsettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <climits>
#include <cmath>

using SoundPad::Preset;

namespace {

const QString kPresetFile = QStringLiteral("/sounds/config/preset.json");
// a damaged file is kept beside the real one, the later ones numbered: ".bad", ".bad.1", ...
const QString kBadFileSuffix = QStringLiteral(".bad");
const QString kAddPresetIcon = QStringLiteral(":/new/prefix1/image/add_preset.png");

// The order matters: paletteColors keeps it, and createDefaultPresets gives preset i the colour of
// entry i.
const QList<QPair<QColor, QString>> kPalette = {
    {QColor(255, 169, 89), QStringLiteral(":/new/prefix1/image/orange.png")},
    {QColor(255, 221, 0), QStringLiteral(":/new/prefix1/image/yellow.png")},
    {QColor(0, 248, 124), QStringLiteral(":/new/prefix1/image/green.png")},
    {QColor(0, 119, 255), QStringLiteral(":/new/prefix1/image/blue.png")},
    {QColor(123, 94, 255), QStringLiteral(":/new/prefix1/image/purple.png")},
    {QColor(255, 46, 231), QStringLiteral(":/new/prefix1/image/magenta.png")},
    {QColor(255, 48, 98), QStringLiteral(":/new/prefix1/image/red.png")},
    {QColor(0, 255, 242), QStringLiteral(":/new/prefix1/image/cyan.png")},
};

QString soundsFolder(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/sounds/") + name;
}

int wholeNumber(const QJsonValue &value)
{
    // a whole number, or 0
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // The range is checked before the conversion, because converting an out-of-range double to int
    // is undefined. 7.0 gives 7, while 7.5 and 3000000000 give 0.
    const bool whole = std::floor(number) == number && number >= INT_MIN && number <= INT_MAX;
    return whole ? int(number) : 0;
}

// Missing or wrongly typed fields do not fail the load: text becomes empty, flags false and the id
// 0. A colour that is not an array of three leaves the preset's default colour.
Preset presetFromJson(const QJsonObject &object)
{
    Preset preset;
    preset.id = wholeNumber(object.value(QStringLiteral("id")));
    preset.name = object.value(QStringLiteral("name")).toString();
    const QJsonValue color = object.value(QStringLiteral("color"));
    if (color.isArray() && color.toArray().size() == 3) {
        const QJsonArray rgb = color.toArray();
        // Out-of-range parts are clamped, so 300 becomes 255 and -5 becomes 0; a part that is not
        // a whole number becomes 0.
        auto component = [&](int i) { return qBound(0, wholeNumber(rgb.at(i)), 255); };
        preset.color = QColor(component(0), component(1), component(2), 255);
    }
    preset.isLocal = object.value(QStringLiteral("isLocal")).toBool(false);
    preset.audioFilePath = object.value(QStringLiteral("audioFilePath")).toString();
    preset.isLoop = object.value(QStringLiteral("isLoop")).toBool(false);
    preset.isContinue = object.value(QStringLiteral("isContinue")).toBool(false);
    preset.isBuiltIn = object.value(QStringLiteral("isBuiltIn")).toBool(false);
    return preset;
}

// The file holds a built-in name in its source form, whatever language it was shown in.
QString savedName(const Preset &preset)
{
    // A built-in preset named 掌声 is saved as Applause. A name that matches neither form is saved
    // as it stands.
    if (preset.isBuiltIn) {
        for (const auto &sound : SoundPadModel::builtInSounds()) {
            if (preset.name == sound.name || preset.name == sound.chineseName)
                return sound.name;
        }
    }
    return preset.name;
}

QJsonObject presetToJson(const Preset &preset)
{
    // An invalid colour is stored as black and comes back as a valid black. Its icon stays the add
    // icon, because black is not in the palette.
    const QColor color = preset.color.isValid() ? preset.color : QColor(0, 0, 0);
    return QJsonObject{
        {QStringLiteral("id"), preset.id},
        {QStringLiteral("name"), savedName(preset)},
        {QStringLiteral("color"), QJsonArray{color.red(), color.green(), color.blue()}},
        {QStringLiteral("isLocal"), preset.isLocal},
        {QStringLiteral("audioFilePath"), preset.audioFilePath},
        {QStringLiteral("isLoop"), preset.isLoop},
        {QStringLiteral("isContinue"), preset.isContinue},
        {QStringLiteral("isBuiltIn"), preset.isBuiltIn},
    };
}

} // namespace

SoundPadModel::SoundPadModel(QObject *parent)
    : QObject(parent)
{
    QList<int> unmarked;
    switch (readPresets(&unmarked)) {
    case LoadResult::Loaded:
        // The repaired marks stay in memory here; the next successful save writes them to the
        // file.
        repairBuiltInMarks(unmarked);
        break;
    case LoadResult::Missing:
        createDefaultPresets();
        savePresets();
        break;
    case LoadResult::Unreadable:
        // it may hold the user's presets: the defaults are used, never saved over it
        createDefaultPresets();
        // Nothing sets this back to true here, so later edits change the lists in memory and
        // savePresets returns false.
        m_saveAllowed = false;
        break;
    case LoadResult::Damaged:
        replaceDamagedFile();
        break;
    }
    m_volume = SoundPadSettings::open()->value(SoundPadSettings::kVolume, m_volume).toInt();
    emit volumeChanged(m_volume);
}

// The damaged file is moved aside under a name no earlier copy has, and the defaults take its
// place; a folder in its place, or a file that cannot be moved, is left alone and nothing is saved
// over it.
void SoundPadModel::replaceDamagedFile()
{
    const QString path = presetFilePath();
    createDefaultPresets();
    QString aside = path + kBadFileSuffix;
    // exists() follows a link and is false for a broken one, so links are tested separately. With
    // .bad and .bad.1 taken, the copy becomes .bad.2.
    for (int n = 1; QFileInfo(aside).exists() || QFileInfo(aside).isSymLink(); ++n)
        aside = path + kBadFileSuffix + QLatin1Char('.') + QString::number(n);
    // The folder test comes first because a rename could succeed on a folder too.
    if (QFileInfo(path).isDir() || !QFile::rename(path, aside)) {
        m_saveAllowed = false;
        qWarning() << "[SoundPadModel] cannot read" << path << "nor keep it aside; the defaults are not saved over it";
        return;
    }
    // Set after the move has succeeded, so a non-empty value means that a copy exists; the
    // controller shows its notice on that basis.
    m_keptDamagedCopy = aside;
    qWarning() << "[SoundPadModel] damaged presets file kept as" << aside << "; the default presets replace it";
    savePresets();
}

const QList<QColor> &SoundPadModel::paletteColors()
{
    static const QList<QColor> colors = [] {
        QList<QColor> list;
        for (const auto &entry : kPalette)
            list.append(entry.first);
        return list;
    }();
    return colors;
}

QString SoundPadModel::iconPathForColor(const QColor &color)
{
    if (color.isValid()) {
        for (const auto &entry : kPalette) {
            // rgb() leaves out the alpha value, so a translucent palette colour still finds its
            // icon.
            if (entry.first.rgb() == color.rgb())
                return entry.second;
        }
    }
    return kAddPresetIcon;
}

const QList<SoundPadModel::BuiltInSound> &SoundPadModel::builtInSounds()
{
    static const QList<BuiltInSound> sounds = {
        {QStringLiteral("Applause"), QStringLiteral("掌声"), QStringLiteral("Applause.mp3")},
        {QStringLiteral("Awkward"), QStringLiteral("尴尬"), QStringLiteral("Awkward.mp3")},
        {QStringLiteral("Booing"), QStringLiteral("嘘声"), QStringLiteral("Booing.mp3")},
        {QStringLiteral("Cheering"), QStringLiteral("欢呼"), QStringLiteral("Cheering.mp3")},
        {QStringLiteral("Gunshot"), QStringLiteral("开枪"), QStringLiteral("Gunshot.mp3")},
        {QStringLiteral("Heavy"), QStringLiteral("震撼"), QStringLiteral("Heavy.wav")},
        {QStringLiteral("Laughter"), QStringLiteral("笑声"), QStringLiteral("Laughter.mp3")},
        {QStringLiteral("Opening"), QStringLiteral("开场"), QStringLiteral("Opening.mp3")},
    };
    return sounds;
}

QList<Preset> SoundPadModel::localPresets() const
{
    return m_localPresets;
}

QList<Preset> SoundPadModel::devicePresets() const
{
    return m_devicePresets;
}

int SoundPadModel::volume() const
{
    return m_volume;
}

void SoundPadModel::setVolume(int value)
{
    // An unchanged value is neither stored nor announced, which also ends a loop if a listener
    // sends the same value back.
    if (value == m_volume)
        return;
    m_volume = value;
    SoundPadSettings::open()->setValue(SoundPadSettings::kVolume, value);
    emit volumeChanged(value);
}

QIcon SoundPadModel::iconForColor(const QColor &color) const
{
    return QIcon(iconPathForColor(color));
}

// Looks in one list, so the same id may exist in the other. An unknown id gives a default Preset,
// which callers cannot tell apart by a separate result.
Preset SoundPadModel::selectPreset(int id, bool isLocal)
{
    for (const Preset &preset : std::as_const(isLocal ? m_localPresets : m_devicePresets)) {
        if (preset.id != id)
            continue;
        // a copy first: what the signal reaches may rename presets, and the list moves
        const Preset found = preset;
        // The signal announces a selection, not a change of data; a preset without an audio file
        // is returned silently.
        if (!found.audioFilePath.isEmpty())
            emit presetChanged(id, isLocal);
        return found;
    }
    return Preset();
}

// Changes the local list in memory and neither saves nor signals; the new name reaches the file
// with the next save. An unknown id is ignored.
void SoundPadModel::renamePreset(int id, const QString &name)
{
    for (Preset &preset : m_localPresets) {
        if (preset.id == id) {
            preset.name = name;
            return;
        }
    }
}

void SoundPadModel::updatePreset(const Preset &preset)
{
    // isLocal of the incoming preset picks the list, so an edit cannot move a preset to the other
    // one. No match means no save and no signal.
    QList<Preset> &list = preset.isLocal ? m_localPresets : m_devicePresets;
    for (Preset &held : list) {
        if (held.id == preset.id) {
            held = preset;
            savePresets();
            // Emitted whether or not the save succeeded, since the list in memory has changed
            // either way.
            emit presetChanged(preset.id, preset.isLocal);
            return;
        }
    }
}

// Returns the local preset at a position, first filling a short list with empty presets up to it.
// The added entries are not saved here.
Preset SoundPadModel::presetForSlot(int index)
{
    if (index < 0 || index >= kSlotCount)
        return Preset();
    auto used = [this](int id) {
        return std::any_of(m_localPresets.cbegin(), m_localPresets.cend(), [id](const Preset &p) { return p.id == id; });
    };
    while (m_localPresets.size() <= index) {
        Preset empty;
        empty.id = int(m_localPresets.size());
        // The list size is the first candidate for an id. With ids 0, 1 and 3 held, slot 3 tries
        // 3, finds it taken and gets 4, so look-ups by id stay unambiguous for added entries.
        while (used(empty.id))
            ++empty.id;
        m_localPresets.append(empty);
    }
    return m_localPresets[index];
}

// Sorts the outcome into absent, not readable and readable but not valid, because the constructor
// treats the file differently in each case. unmarked may be null; otherwise it receives the
// positions of local entries that lack the isBuiltIn key.
SoundPadModel::LoadResult SoundPadModel::readPresets(QList<int> *unmarked)
{
    const BoundedFile::Result file = BoundedFile::read(presetFilePath(), kMaxPresetFileBytes);
    switch (file.status) {
    case BoundedFile::Status::Ok:
        break;
    case BoundedFile::Status::Missing:
        return LoadResult::Missing;
    case BoundedFile::Status::NotRegular:
    case BoundedFile::Status::TooLarge:
    case BoundedFile::Status::Unreadable:
        qWarning() << "[SoundPadModel] preset file not read:" << presetFilePath() << file.error;
        return LoadResult::Unreadable;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return LoadResult::Damaged;

    // Cleared once the document is known to be an array, so a failed read leaves the present lists
    // alone.
    m_localPresets.clear();
    m_devicePresets.clear();
    for (const QJsonValue &element : document.array()) {
        // An element that is not an object gives an empty one here, and so a default preset with
        // isLocal false, which goes into the device list.
        const QJsonObject object = element.toObject();
        const Preset preset = presetFromJson(object);
        // Taken before the append, so the size is the index the entry is about to get.
        if (preset.isLocal && unmarked && !object.contains(QStringLiteral("isBuiltIn")))
            unmarked->append(int(m_localPresets.size()));
        (preset.isLocal ? m_localPresets : m_devicePresets).append(preset);
    }
    return LoadResult::Loaded;
}

// Passes no list for unmarked entries, so built-in marks are not repaired on this path.
bool SoundPadModel::loadPresets()
{
    return readPresets() == LoadResult::Loaded;
}

// Only entries without the mark: a built-in sound the user renamed is saved with false and stays
// the user's.
void SoundPadModel::repairBuiltInMarks(const QList<int> &unmarked)
{
    QStringList files;
    for (const auto &sound : builtInSounds())
        files << sound.file;
    for (int index : unmarked) {
        Preset &preset = m_localPresets[index];
        // The folder test keeps a user's own file named Applause.mp3 in another folder from being
        // marked.
        if (preset.isBuiltIn || !preset.audioFilePath.contains(QStringLiteral("default/")))
            continue;
        // Splits at both kinds of slash and takes the last part, so sounds/default/Heavy.wav gives
        // Heavy.wav. The whole file name is compared, not a part of it.
        const QString fileName = preset.audioFilePath.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
        if (files.contains(fileName))
            preset.isBuiltIn = true;
    }
}

// Refills the local list with ids equal to positions: built-in sounds first, empty slots up to
// kSlotCount after them. kBuiltInCount must not exceed the length of kPalette or of builtInSounds,
// as both are indexed with the id.
void SoundPadModel::createDefaultPresets()
{
    m_localPresets.clear();
    const QString folder = builtInSoundsFolder();
    for (int id = 0; id < kBuiltInCount; ++id) {
        Preset preset;
        preset.id = id;
        preset.name = builtInSounds()[id].name;
        preset.color = kPalette[id].first;
        preset.audioFilePath = folder + QLatin1Char('/') + builtInSounds()[id].file;
        preset.isBuiltIn = true;
        m_localPresets.append(preset);
    }
    for (int id = kBuiltInCount; id < kSlotCount; ++id) {
        Preset empty;
        empty.id = id;
        m_localPresets.append(empty);
    }
}

bool SoundPadModel::savePresets()
{
    QJsonArray array;
    for (const Preset &preset : m_localPresets)
        array.append(presetToJson(preset));
    // QSaveFile does not create missing folders, so this has to come before open(). The sound
    // folders are created even when saving is refused below.
    ensureFolders();
    if (!m_saveAllowed)
        return false;
    // replaced as a whole: a crash while writing leaves the old file
    QSaveFile file(presetFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(array).toJson(QJsonDocument::Indented));
    // An earlier write error makes commit() fail, so the result of write() needs no check of its
    // own.
    if (!file.commit())
        return false;
    qDebug() << "Successfully saved " << array.size() << "presets";
    return true;
}

QString SoundPadModel::presetFilePath()
{
    return AppDataFolder::path() + kPresetFile;
}

QString SoundPadModel::builtInSoundsFolder()
{
    return soundsFolder(QStringLiteral("default"));
}

QString SoundPadModel::importedSoundsFolder()
{
    return soundsFolder(QStringLiteral("imported"));
}

void SoundPadModel::ensureFolders()
{
    // mkpath also succeeds on an existing folder, so repeating this at each save does no harm.
    // absolutePath() drops the file name and leaves the folder that holds it.
    QDir().mkpath(QFileInfo(presetFilePath()).absolutePath());
    QDir().mkpath(builtInSoundsFolder());
    QDir().mkpath(importedSoundsFolder());
}
