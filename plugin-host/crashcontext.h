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

// Sets "currentStage" of "CrashVst.json" (a null text counts as ""). Writes only when the file
// would change: the same stage as this process last wrote, into a file nobody changed since,
// is left as it is.
void writeCrashStage(const char *stage);
// Sets "currentVst" of "CrashVst.json" and adds an empty "currentStage" when it has none.
void writeCrashPlugin(const char *path);
