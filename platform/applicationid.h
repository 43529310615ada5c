#pragma once

#include <QString>

// The identity under which the shell groups a process's windows. Linux desktops take it from
// the desktop file instead, so setting it only records it for the process.
namespace ApplicationId {

// False when the platform has no such setting (never here).
bool setCurrentProcessExplicitAppUserModelID(const QString &id);
// The id set last, empty before.
QString currentProcessExplicitAppUserModelID();

// A window's own id, by native window id; recorded for this process's windows only.
bool setWindowAppUserModelID(quintptr window, const QString &id);
QString windowAppUserModelID(quintptr window);

} // namespace ApplicationId
