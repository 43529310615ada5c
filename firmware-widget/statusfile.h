#pragma once

#include <QString>

#include <optional>

class QIODevice;

// The flashing tool's status file as the firmware widget polls it.
namespace StatusFile {

// The last line of the file, as a line-by-line reader gives it (without "\n" or "\r\n"); none when
// the file is empty. Reads only the end of the file: the tool writes a line per packet, so a run
// leaves thousands of lines.
std::optional<QString> lastLine(QIODevice &file);

} // namespace StatusFile
