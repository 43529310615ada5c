#pragma once

// The file names here of the programs that the system starts by their Windows file names
// (one constant per program, beside the application's own program).
namespace ProgramNames {

// "Velmorix2_AudioSession.exe"
constexpr char kAudioSession[] = "Velmorix2_AudioSession";

} // namespace ProgramNames
