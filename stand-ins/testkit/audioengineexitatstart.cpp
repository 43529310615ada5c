// Linked into every test program: Qt Multimedia's audio engine, where a test uses it, never
// tears down beside its running main loop at the program's end (audioengineexit.h).
#include "audioengineexit.h"

namespace {

const bool g_audioEngineExitInstalled = (AudioEngineExit::install(), true);

} // namespace
