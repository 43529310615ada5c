#pragma once

#include <QString>
#include <QtGlobal>

class QIODevice;

// The flashing tool's status file as the firmware widget polls it.
namespace StatusFile {

// The tool's lines are a few characters ("45%", "success -1"); a last line longer than this is
// none of them, and no more than about this much is read from the file's end.
inline constexpr qint64 kMaxLineBytes = 256;

struct LastLine
{
    enum Kind { None, Line, TooLong };
    Kind kind = None;
    QString text; // the line when kind is Line
};

// The last line of the file, as a line-by-line reader gives it (without "\n" or "\r\n"); None
// when the file is empty, TooLong when that line is longer than kMaxLineBytes. Reads only the
// end of the file: the tool writes a line per packet, so a run leaves thousands of lines.
LastLine lastLine(QIODevice &file);

} // namespace StatusFile
