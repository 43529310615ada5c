#pragma once

#include <QtGlobal>

// Body of the host's parent watch thread: quits the application (a call queued to its thread)
// when the parent process ends, or at once when no process has that id.
void monitorParentProcess(quint32 parentPid);
