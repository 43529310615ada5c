#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

class QSettings;

// The sound pad's Qt settings: each access opens its own settings object (open()), on the file
// that QSettings(kOrganisation, kApplication) uses.
namespace SoundPadSettings {

inline constexpr char kOrganisation[] = "Velmorix";
inline constexpr char kApplication[] = "SoundPad";

inline constexpr char kVolume[] = "ui/volume";
inline constexpr char kStreamVolume[] = "ui/stream_volume";
inline constexpr char kChatVolume[] = "ui/chat_volume";
inline constexpr char kVolumeLink[] = "ui/volumelink";
inline constexpr char kStreamMute[] = "ui/stream";
inline constexpr char kChatMute[] = "ui/chat";
inline constexpr char kSoundMute[] = "ui/sound_mute";
inline constexpr char kLastAudioDir[] = "ui/lastAudioDir";
inline constexpr char kLastExportDir[] = "ui/lastExportDir";

// A handful of values; a larger file, or one that is not a regular file, is neither read nor
// written: the settings then start from their defaults and are not kept.
inline constexpr qint64 kMaxFileBytes = 256 * 1024;

// The user's settings file of the sound pad (the user's configuration folder +
// "/Velmorix/SoundPad.conf").
QString filePath();
std::unique_ptr<QSettings> open();

} // namespace SoundPadSettings
