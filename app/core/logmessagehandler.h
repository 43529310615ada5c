#pragma once

#include <QString>
#include <QtGlobal>

// The user's log folder: AppDataFolder::logFolder().
QString logFolderPath();

// The process message handler: every Qt message of the process goes to
// <logFolderPath()>/KavroVelmorixLog.txt and nowhere else.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// First thing in main, before the application object exists: makes the log folder's last level
// when missing (the handler makes the whole path when it opens the file) and installs
// logMessageHandler for the rest of the process.
void installLogMessageHandler();
