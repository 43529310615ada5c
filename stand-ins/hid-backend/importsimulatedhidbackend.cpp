// Links the simulated back end into a program as a static plug-in, for tests that build it with
// the rest of their stack (ThreadSanitizer); compiled with QT_STATICPLUGIN.
#include <QtPlugin>

Q_IMPORT_PLUGIN(SimulatedHidBackendPlugin)
