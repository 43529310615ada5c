#pragma once

#include <QLoggingCategory>

// The library's diagnostic lines ("Class::Method: : text"), which go to the debugger output on
// the target system; here to the "kavro.asio" logging category.
Q_DECLARE_LOGGING_CATEGORY(lcKavroAsio)

void debugOutput(const char *format, ...) __attribute__((format(printf, 1, 2)));
