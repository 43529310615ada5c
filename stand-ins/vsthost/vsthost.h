#pragma once

// The plug-in library: loads plug-ins (shared objects of the ABI in vsthostplugin.h), runs their
// processing, embeds their editors and reaches their parameters. A plug-in instance is named by
// a handle; only a handle above 0 is valid, and an unknown or unloaded one is refused.
//
// Calls may come at once from any thread; editor calls belong on the thread of the
// application's GUI. No lock of the library is held while plug-in code runs.

#include <cstdint>

#if defined(VSTHOST_BUILDING)
#define VSTHOST_EXPORT __attribute__((visibility("default")))
#else
#define VSTHOST_EXPORT
#endif

extern "C" {

using VstHandle = std::int64_t;
// Receives the UTF-8 path of the plug-in that raised an exception, on the calling thread.
using VstExceptionCallback = void (*)(const char *utf8Path);

// Environment variable: when it names a file, every call appends one line to it:
// "<function> <handle> <path> <thread id>".
#define VSTHOST_CALL_LOG_ENV "VELMORIX_VSTHOST_CALL_LOG"

VSTHOST_EXPORT void initGUI();
// Closes every editor still open.
VSTHOST_EXPORT void unInitGUI();
// Null unregisters the callback.
VSTHOST_EXPORT void catchException(VstExceptionCallback callback);

// A new handle above 0, or 0 when the file is no plug-in of a known version or its instance
// cannot be made (an exception thrown meanwhile is reported through the callback).
VSTHOST_EXPORT VstHandle loadPlugin(const char *utf8Path);
// Destroys the instance; the file is closed with its last instance.
VSTHOST_EXPORT bool unloadPlugin(VstHandle handle);

// Interleaved 32-bit float blocks of frames x channels values; the input stays unchanged. An
// exception thrown by the plug-in is reported through the callback and the input is copied to
// the output (true). A fault (signal) is not caught here.
VSTHOST_EXPORT bool processAudio(VstHandle handle, const float *input, float *output, int frames, int channels);

// Editors, in physical pixels. parentWindow is a native window id of the application's display.
// openEditor makes the editor a native child of parentWindow at (x, y); false without an editor
// or when parentWindow is no live native window (always under a platform without native windows).
VSTHOST_EXPORT bool openEditor(VstHandle handle, std::uintptr_t parentWindow, int x, int y);
VSTHOST_EXPORT bool closeEditor(VstHandle handle);
// 0 x 0 for a plug-in without an editor or an unknown handle.
VSTHOST_EXPORT bool getEditorSize(VstHandle handle, std::uintptr_t parentWindow, int *width, int *height);
VSTHOST_EXPORT bool resizeEditor(VstHandle handle, int width, int height);

VSTHOST_EXPORT int getParameterSize(VstHandle handle);
// 0 for an unknown handle or index.
VSTHOST_EXPORT float getParameter(VstHandle handle, int index);
VSTHOST_EXPORT bool setParameter(VstHandle handle, int index, float value);

} // extern "C"
