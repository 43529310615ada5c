#pragma once

#include "velmorixcustomlibrary_global.h"

#include <QColor>
#include <QMetaType>
#include <QString>

namespace SoundPad {

// One pad of the sound pad: its sound file, colour, name and playback options.
struct Preset
{
    int id = -1; // -1: no preset (a failed look-up)
    QString name;
    QColor color; // invalid: an empty slot
    bool isLocal = true;
    QString audioFilePath; // empty: no sound
    bool isLoop = false;
    bool isContinue = false; // resume where the last pause or stop left off
    bool isBuiltIn = false;

    bool operator==(const Preset &other) const = default;
};

} // namespace SoundPad

Q_DECLARE_METATYPE(SoundPad::Preset)
