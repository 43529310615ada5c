#pragma once

#include <QString>

// The outside programs that the code starts by their file names on the system it was written
// for, and the names this build gives those programs (the same name without ".exe"), so that
// the calling code keeps those names.
namespace ProgramNames {

inline constexpr char kPluginHostProcess[] = "PluginHostProcess.exe";
inline constexpr char kVstValidationWorker[] = "VstValidationWorker.exe";
inline constexpr char kAudioSessionService[] = "Velmorix2_AudioSession.exe";
inline constexpr char kFirmwareFlashTool[] = "KavroFirmwareUpdata.exe"; // the program KavroFirmwareUpdata
inline constexpr char kDspUpgradeTool[] = "vaVaza.exe"; // the stand-in stand-ins/dsp-upgrade-tool

// "PluginHostProcess.exe" -> "PluginHostProcess"; a name without ".exe" stays as it is.
QString programFileName(const QString &windowsFileName);

} // namespace ProgramNames
