/*
 * Formats printf-style lines into a 1024-byte buffer, cutting longer ones, and logs them trimmed;
 * a disabled category skips the formatting.
 */
#include "debugoutput.h"

#include <cstdarg>
#include <cstdio>

Q_LOGGING_CATEGORY(lcKavroAsio, "kavro.asio")

void debugOutput(const char *format, ...)
{
    if (!lcKavroAsio().isDebugEnabled())
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    qCDebug(lcKavroAsio).noquote() << QString::fromUtf8(line).trimmed();
}
