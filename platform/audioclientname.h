#pragma once

#include <QString>

// The name and icon name under which the audio server lists this process's audio clients and
// their streams: what a desktop's volume mixer shows beside them. Qt's audio back end names its
// client "QtPulseAudio:<pid>" and takes no name of ours, so this sets the audio library's
// override of client properties in the environment: every client the process opens afterwards
// carries them, and so do those of child processes that do not set their own. Call it before
// the first audio use.
namespace AudioClientName {

void set(const QString &name, const QString &iconName);

} // namespace AudioClientName
