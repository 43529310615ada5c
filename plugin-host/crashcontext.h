#pragma once

#include "crashcapture.h"

#include <QMutex>
#include <QString>

// The host's crash context: the folder for crash files and the plug-in most recently about to
// be loaded, shown or called. One per process, made on first use. A crash report names a
// plug-in only when the crash happened inside one of its calls (PluginCallScope).
class CrashContext
{
public:
    static CrashContext *instance();

    void setLogDirectory(const QString &folder);
    QString logDirectory() const;

    // From any thread.
    void setCurrentPluginPath(const QString &path);
    QString currentPluginPath() const;

    // Makes the log folder and installs the crash handlers for the process (and prepares the
    // calling thread); threads that run plug-in code call CrashCapture::prepareThread().
    void install();

private:
    CrashContext() = default;

    mutable QMutex m_mutex;
    QString m_logDirectory;
    QString m_currentPluginPath;
};

// A call into the code of the plug-in at path, on the calling thread: a crash on this thread
// before the scope ends names the plug-in. Keep the scope tight around the library call: a
// crash in the host's own code, or on another thread, must not blame the plug-in.
using PluginCallScope = CrashCapture::PluginCall;

// Sets "currentStage" of "CrashVst.json" (a null text counts as ""); stage is a text of static
// storage. Cheap enough for every processing call: the calling thread's stage is kept in memory
// for a crash on it, and the file is rewritten by a thread of its own, only when this process's
// stage changes. A crash rewrites it with the crashing thread's stage, if that thread set one.
void writeCrashStage(const char *stage);
// Sets "currentVst" of "CrashVst.json" and adds an empty "currentStage" when it has none; also
// written by that thread.
void writeCrashPlugin(const char *path);
// Waits until the file holds what was asked of it so far.
void waitForCrashFileWrites();
