#pragma once

#include <QStringList>

// The user-interface fonts of this platform. The windows were laid out for the Windows UI font and
// ask for Windows families by name; install() makes each of those names, and the application font,
// resolve to one Latin family of close widths with one CJK family behind it for Chinese glyphs.
// Both families come from Debian packages (fonts-lato, fonts-noto-cjk). Call once per process,
// after the application object exists and before any window is built.
namespace UiFonts {

inline constexpr char kLatinFamily[] = "Lato";
inline constexpr char kCjkFamily[] = "Noto Sans CJK SC";

// The Windows families that the windows' fonts and style sheets name.
QStringList windowsFamilies();

void install();

} // namespace UiFonts
