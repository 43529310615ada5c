/*
 * Turns the argument list into a HostCommandLine, with 0 standing for a parent id that is absent
 * or unusable.
 */
#include "hostcommandline.h"

#include <limits>

namespace {

quint32 processId(const QString &text)
{
    if (text.isEmpty())
        return 0;
    // Checked by hand because toULongLong also accepts surrounding spaces and a plus sign.
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 10);
    return ok && value <= std::numeric_limits<quint32>::max() ? quint32(value) : 0;
}

} // namespace

HostCommandLine HostCommandLine::parse(const QStringList &arguments)
{
    HostCommandLine line;
    if (arguments.size() < 2)
        return line;
    line.valid = true;
    line.serverName = arguments.at(1);
    // value() returns an empty string past the list's end, which processId turns into 0.
    line.parentPid = processId(arguments.value(2));
    if (line.parentPid == 0)
        line.parentPid = processId(arguments.value(3));
    return line;
}
