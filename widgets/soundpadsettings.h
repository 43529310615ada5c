#pragma once

// The sound pad's Qt settings: each access opens its own QSettings(kOrganisation, kApplication).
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

} // namespace SoundPadSettings
