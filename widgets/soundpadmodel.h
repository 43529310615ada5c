#pragma once

#include "soundpadpreset.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

// The sound pad's data: the 64 preset slots kept in "preset.json", the eight built-in sounds, the
// pad volume and the colour palette. GUI thread only.
class SoundPadModel : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSlotCount = 64;
    static constexpr int kBuiltInCount = 8;
    static constexpr int kDefaultVolume = 50;
    // "preset.json" holds 64 slots; a larger file (or one that is not a regular file) is not
    // read, and the defaults that take its place are not saved over it.
    static constexpr qint64 kMaxPresetFileBytes = 4 * 1024 * 1024;

    explicit SoundPadModel(QObject *parent = nullptr);

    QList<SoundPad::Preset> localPresets() const;
    QList<SoundPad::Preset> devicePresets() const;
    int volume() const;
    void setVolume(int value);
    QIcon iconForColor(const QColor &color) const;
    SoundPad::Preset selectPreset(int id, bool isLocal);
    void renamePreset(int id, const QString &name);
    void updatePreset(const SoundPad::Preset &preset);
    // The preset at list position index (below kSlotCount). A shorter list is first filled up to
    // there with empty slots, each with an id no other preset has (its slot number when free);
    // they reach the file with the next save.
    SoundPad::Preset presetForSlot(int index);
    // Where a damaged presets file was kept at construction (the defaults replaced it); empty
    // when the file was read or missing.
    QString keptDamagedCopy() const { return m_keptDamagedCopy; }

    bool loadPresets();
    void createDefaultPresets();
    bool savePresets();
    static QString presetFilePath();
    static QString builtInSoundsFolder();
    static QString importedSoundsFolder();
    void ensureFolders();

    // the palette in index order, and the icon of each colour
    static const QList<QColor> &paletteColors();
    static QString iconPathForColor(const QColor &color);
    struct BuiltInSound
    {
        QString name;        // English
        QString chineseName; // what the view shows in Chinese
        QString file;        // under the built-in sounds folder
    };
    static const QList<BuiltInSound> &builtInSounds();

signals:
    void volumeChanged(int value);
    void presetChanged(int id, bool isLocal);

private:
    enum class LoadResult { Loaded, Missing, Damaged, Unreadable };
    // unmarked: the local list's entries that carry no built-in mark
    LoadResult readPresets(QList<int> *unmarked = nullptr);
    void repairBuiltInMarks(const QList<int> &unmarked);
    void replaceDamagedFile();

    QList<SoundPad::Preset> m_localPresets;
    QList<SoundPad::Preset> m_devicePresets;
    int m_volume = kDefaultVolume;
    bool m_saveAllowed = true;
    QString m_keptDamagedCopy;
};
