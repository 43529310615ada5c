/*
 * Keeps loaded plug-ins in a table from handles to reference-counted instances and forwards each C
 * call to the plug-in's descriptor. loadPlugin opens the shared object, checks the descriptor,
 * creates the plug-in's state and publishes a handle last. Later calls on a handle pin the
 * instance with acquire, work through its descriptor and give the reference back with release.
 * unloadPlugin takes the handle out of the table and drops the table's reference, so destruction
 * waits for calls still in flight. Exceptions from descriptor functions are caught here and passed
 * to the registered callback.
 */
#include "vsthost.h"
#include "vsthostplugin.h"

#include "dynamiclibrary.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// One loaded instance. References: one for the handle table, one per call in flight; the
// instance is destroyed when the last one goes. A call that a fault leaves by a jump never
// gives its reference back, so such an instance is kept (in allInstances) rather than freed
// under a plug-in that may still be running.
struct Instance
{
    // The path as loadPlugin received it; the call log and the exception callback get this text.
    std::string path;
    // Holds the code that descriptor and state depend on, so it must stay loaded until the
    // descriptor's destroy function has returned.
    DynamicLibrary library;
    // Belongs to the plug-in and is not freed here. It has passed descriptorIsUsable before the
    // instance gets a handle.
    const VstHostPluginDescriptor *descriptor = nullptr;
    // Opaque to the library: made by the descriptor's create, handed to its other functions and
    // ended by its destroy. Not null once the instance is in the table.
    void *state = nullptr;
    std::atomic<int> references{1};
    // X11 id of the open editor window, 0 when there is none.
    std::atomic<std::uint32_t> editorWindow{0};
};

// Guards handles, allInstances and nextHandle. It is not recursive and destroy locks it, so
// release must not be called while it is held.
std::mutex tableMutex;
// Each entry stands for one reference to its instance. Unloading removes the entry at once, even
// if the instance lives on for a while.
std::unordered_map<VstHandle, Instance *> handles;
std::unordered_set<Instance *> allInstances;
// Counts up without reuse, so a handle kept after unloading cannot come to name a newer plug-in.
// It starts at 1 because 0 reports a failed load.
VstHandle nextHandle = 1;

// Atomic, so it can be replaced while other threads are inside plug-in calls.
std::atomic<VstExceptionCallback> exceptionCallback{nullptr};

// --- call log ---------------------------------------------------------------------------

int callLogFile()
{
    // Initialised once, at the first logged call, even when threads race for it; later changes of
    // the environment variable have no effect. The descriptor then stays open for the life of the
    // process. -1 means no logging, also when the file cannot be opened.
    static const int fd = [] {
        const char *path = std::getenv(VSTHOST_CALL_LOG_ENV);
        if (!path || !*path)
            return -1;
        return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }();
    return fd;
}

// Formats into a buffer of its own and writes with one append, so lines of threads never mix;
// nothing here has a destructor (it runs inside processAudio, before the plug-in call).
void logCall(const char *function, VstHandle handle, const char *path)
{
    const int fd = callLogFile();
    if (fd < 0)
        return;
    char line[4200];
    const int length = std::snprintf(line, sizeof line, "%s\t%lld\t%s\t%lld\n", function,
                                     static_cast<long long>(handle), path ? path : "",
                                     static_cast<long long>(::gettid()));
    if (length > 0) {
        // snprintf returns the length the full line would have had. For 5000 the write is cut to
        // 4199 bytes, the part really in the buffer without its terminating zero; such a line
        // loses its end, newline included.
        const size_t size = std::min<size_t>(size_t(length), sizeof line - 1);
        if (::write(fd, line, size) != ssize_t(size))
            return; // a test's log only; nothing to do about a short write
    }
}

// --- handle table -----------------------------------------------------------------------

Instance *acquire(VstHandle handle)
{
    // Handles start at 1, so 0 and negative values are refused without taking the lock.
    if (handle <= 0)
        return nullptr;
    std::lock_guard<std::mutex> locker(tableMutex);
    const auto it = handles.find(handle);
    if (it == handles.end())
        return nullptr;
    // Counted while the mutex is held: the entry's own reference keeps the count at 1 or more, so
    // a concurrent unloadPlugin cannot destroy the instance between lookup and increment. A caller
    // that gets a non-null result owes one release.
    it->second->references.fetch_add(1, std::memory_order_relaxed);
    return it->second;
}

void reportException(const char *path)
{
    // Loaded once into a local, so the callback cannot turn null between the test and the call.
    if (const VstExceptionCallback callback = exceptionCallback.load())
        callback(path);
}

// Borrows Qt's own X connection, which must not be closed here. Null without a QGuiApplication or
// on a platform other than X11; callers then treat the display as having no native windows.
xcb_connection_t *displayConnection()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application)
        return nullptr;
    auto *x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

bool closeEditorWindow(Instance *instance)
{
    // Takes the id and clears it in one step, so of two concurrent callers just one destroys the
    // window.
    const std::uint32_t window = instance->editorWindow.exchange(0);
    if (!window)
        return false;
    if (xcb_connection_t *connection = displayConnection()) {
        // checked: a window already gone with its parent must not raise an error elsewhere
        std::free(xcb_request_check(connection, xcb_destroy_window_checked(connection, window)));
    }
    // Reports that an editor was recorded as open, even if its window had already gone or there is
    // no connection.
    return true;
}

// Runs on whichever thread gives back the last reference, which may be that of a call in flight
// rather than of unloadPlugin. The order matters: window first, then the plug-in's state, and the
// library last, since the state's destroy function lives in it.
void destroy(Instance *instance)
{
    closeEditorWindow(instance);
    try {
        // A throwing destroy is reported, and the instance is still removed and deleted below.
        instance->descriptor->destroy(instance->state);
    } catch (...) {
        reportException(instance->path.c_str());
    }
    {
        std::lock_guard<std::mutex> locker(tableMutex);
        allInstances.erase(instance);
    }
    delete instance; // closes the file unless another instance still holds it
}

void release(Instance *instance)
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The acquire-release order makes the other threads' work on the instance visible before it is
    // destroyed. The caller must not touch the instance afterwards.
    if (instance->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        destroy(instance);
}

// Checked once at load so that later calls need no null tests for these functions. The version
// comes first, because the meaning of the other fields depends on it. The two optional editor
// functions are tested where they are used.
bool descriptorIsUsable(const VstHostPluginDescriptor *descriptor)
{
    if (!descriptor || descriptor->abiVersion != VSTHOST_PLUGIN_ABI_VERSION)
        return false;
    if (!descriptor->create || !descriptor->destroy || !descriptor->process || descriptor->parameterCount < 0)
        return false;
    // With 0 parameters both accessors may be null: no index passes the range checks in
    // getParameter and setParameter, so they are never called.
    return descriptor->parameterCount == 0 || (descriptor->getParameter && descriptor->setParameter);
}

bool hasEditor(const VstHostPluginDescriptor *descriptor)
{
    return descriptor->editorWidth > 0 && descriptor->editorHeight > 0;
}

} // namespace

extern "C" {

void initGUI()
{
    logCall("initGUI", 0, nullptr);
}

void unInitGUI()
{
    logCall("unInitGUI", 0, nullptr);
    std::vector<Instance *> open;
    {
        // Editors are pinned under the lock but closed after it is dropped, because release may
        // run destroy, which takes the same mutex.
        std::lock_guard<std::mutex> locker(tableMutex);
        for (const auto &[handle, instance] : handles) {
            if (instance->editorWindow.load()) {
                instance->references.fetch_add(1, std::memory_order_relaxed);
                open.push_back(instance);
            }
        }
    }
    for (Instance *instance : open) {
        closeEditorWindow(instance);
        release(instance);
    }
}

void catchException(VstExceptionCallback callback)
{
    logCall("catchException", 0, nullptr);
    exceptionCallback.store(callback);
}

VstHandle loadPlugin(const char *utf8Path)
{
    logCall("loadPlugin", 0, utf8Path);
    if (!utf8Path || !*utf8Path)
        return 0;
    // Until ownership is given up at the end, each early return frees the instance and its library
    // through this pointer.
    auto instance = std::make_unique<Instance>();
    instance->path = utf8Path;
    if (!instance->library.load(QString::fromUtf8(utf8Path)))
        return 0;
    const auto entry = reinterpret_cast<VstHostPluginEntry>(instance->library.resolve(VSTHOST_PLUGIN_ENTRY));
    if (!entry)
        return 0;
    try {
        instance->descriptor = entry();
        if (!descriptorIsUsable(instance->descriptor))
            return 0;
        instance->state = instance->descriptor->create();
    } catch (...) {
        reportException(utf8Path);
        return 0;
    }
    // A null state counts as a failed load; the descriptor's destroy is not called for it.
    if (!instance->state)
        return 0;

    VstHandle handle;
    {
        // Published only when the instance is complete, so another thread cannot reach a half-made
        // one through its handle.
        std::lock_guard<std::mutex> locker(tableMutex);
        handle = nextHandle++;
        handles.emplace(handle, instance.get());
        allInstances.insert(instance.get());
    }
    // From here the reference count owns the instance; the table holds the initial reference.
    instance.release();
    return handle;
}

bool unloadPlugin(VstHandle handle)
{
    Instance *instance = nullptr;
    {
        // Lookup and removal are one step under the lock, so a second unload of the same handle
        // finds nothing and returns false.
        std::lock_guard<std::mutex> locker(tableMutex);
        const auto it = handles.find(handle);
        if (it != handles.end()) {
            instance = it->second;
            handles.erase(it);
        }
    }
    logCall("unloadPlugin", handle, instance ? instance->path.c_str() : nullptr);
    if (!instance)
        return false;
    release(instance); // the table's reference
    return true;
}

bool processAudio(VstHandle handle, const float *input, float *output, int frames, int channels)
{
    // Between a caller's fault guard and the plug-in's code: no object with a destructor.
    Instance *instance = acquire(handle);
    logCall("processAudio", handle, instance ? instance->path.c_str() : nullptr);
    if (!instance)
        return false;
    bool processed = false;
    // Zero frames are passed on to the plug-in; null buffers, negative frames or no channels give
    // false and leave the output as it was.
    if (input && output && frames >= 0 && channels > 0) {
        try {
            processed = instance->descriptor->process(instance->state, input, output, frames, channels);
        } catch (...) {
            reportException(instance->path.c_str());
            // Overwrites whatever the plug-in wrote before throwing. 480 frames of 2 channels are
            // 960 floats, 3840 bytes. memmove allows the two buffers to overlap or be the same.
            std::memmove(output, input, sizeof(float) * size_t(frames) * size_t(channels));
            processed = true;
        }
    }
    release(instance);
    return processed;
}

bool openEditor(VstHandle handle, std::uintptr_t parentWindow, int x, int y)
{
    Instance *instance = acquire(handle);
    logCall("openEditor", handle, instance ? instance->path.c_str() : nullptr);
    if (!instance)
        return false;
    bool opened = false;
    xcb_connection_t *connection = displayConnection();
    // X11 window ids have 32 bits; a wider value is refused, since cutting it down could name some
    // other window.
    if (hasEditor(instance->descriptor) && connection && parentWindow != 0 && parentWindow <= UINT32_MAX) {
        const auto parent = static_cast<xcb_window_t>(parentWindow);
        // a live window answers; a stale or foreign id gives an error instead
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, parent), nullptr);
        if (geometry) {
            int width = instance->descriptor->editorWidth;
            int height = instance->descriptor->editorHeight;
            bool ready = true;
            if (instance->descriptor->editorOpening) {
                try {
                    instance->descriptor->editorOpening(instance->state, &width, &height);
                } catch (...) {
                    reportException(instance->path.c_str());
                    ready = false;
                }
            }
            if (ready && width > 0 && height > 0) {
                // An instance has at most one recorded editor window. The old one is closed only
                // now, so a throwing hook or an unusable size leaves it open.
                closeEditorWindow(instance);
                std::uint32_t background = instance->descriptor->editorColour & 0xFFFFFF;
                // The new window takes its parent's depth, so at depth 32 the pixel needs an alpha
                // byte: 0x202020 becomes 0xFF202020.
                if (geometry->depth == 32)
                    background |= 0xFF000000; // opaque on a parent with an alpha channel
                const xcb_window_t window = xcb_generate_id(connection);
                // Waits for the server's answer, so a refused window is noticed here and its id is
                // never stored.
                xcb_generic_error_t *error = xcb_request_check(
                    connection,
                    xcb_create_window_checked(connection, XCB_COPY_FROM_PARENT, window, parent, std::int16_t(x),
                                              std::int16_t(y), std::uint16_t(width), std::uint16_t(height), 0,
                                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                                              XCB_CW_BACK_PIXEL, &background));
                if (!error) {
                    xcb_map_window(connection, window);
                    // xcb buffers requests; without the flush the map request could stay unsent.
                    xcb_flush(connection);
                    instance->editorWindow.store(window);
                    opened = true;
                }
                std::free(error);
            }
            std::free(geometry);
        }
    }
    release(instance);
    return opened;
}

bool closeEditor(VstHandle handle)
{
    Instance *instance = acquire(handle);
    logCall("closeEditor", handle, instance ? instance->path.c_str() : nullptr);
    if (!instance)
        return false;
    const bool closed = closeEditorWindow(instance);
    release(instance);
    return closed;
}

bool getEditorSize(VstHandle handle, std::uintptr_t, int *width, int *height)
{
    Instance *instance = acquire(handle);
    logCall("getEditorSize", handle, instance ? instance->path.c_str() : nullptr);
    // The size comes from the descriptor, not from the open window, which a hook or resizeEditor
    // may have made different. Either output pointer may be null.
    const bool editor = instance && hasEditor(instance->descriptor);
    if (width)
        *width = editor ? instance->descriptor->editorWidth : 0;
    if (height)
        *height = editor ? instance->descriptor->editorHeight : 0;
    if (instance)
        release(instance);
    return editor;
}

bool resizeEditor(VstHandle handle, int width, int height)
{
    Instance *instance = acquire(handle);
    logCall("resizeEditor", handle, instance ? instance->path.c_str() : nullptr);
    if (!instance)
        return false;
    bool resized = false;
    const std::uint32_t window = instance->editorWindow.load();
    xcb_connection_t *connection = displayConnection();
    bool ready = true;
    // The hook runs only for an open editor and may change both values, so the size is tested
    // after it.
    if (window && instance->descriptor->editorResizing) {
        try {
            instance->descriptor->editorResizing(instance->state, &width, &height);
        } catch (...) {
            reportException(instance->path.c_str());
            ready = false;
        }
    }
    if (ready && window && connection && width > 0 && height > 0) {
        const std::uint32_t size[] = {std::uint32_t(width), std::uint32_t(height)};
        // Sent unchecked: true means the request went out, not that the server applied it.
        xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_flush(connection);
        resized = true;
    }
    release(instance);
    return resized;
}

int getParameterSize(VstHandle handle)
{
    Instance *instance = acquire(handle);
    logCall("getParameterSize", handle, instance ? instance->path.c_str() : nullptr);
    if (!instance)
        return 0;
    const int count = instance->descriptor->parameterCount;
    release(instance);
    return count;
}

float getParameter(VstHandle handle, int index)
{
    Instance *instance = acquire(handle);
    logCall("getParameter", handle, instance ? instance->path.c_str() : nullptr);
    if (!instance)
        return 0.0f;
    // Also the result when the plug-in throws, so callers cannot tell a failure from a real 0.
    float value = 0.0f;
    if (index >= 0 && index < instance->descriptor->parameterCount) {
        try {
            value = instance->descriptor->getParameter(instance->state, index);
        } catch (...) {
            reportException(instance->path.c_str());
        }
    }
    release(instance);
    return value;
}

bool setParameter(VstHandle handle, int index, float value)
{
    Instance *instance = acquire(handle);
    logCall("setParameter", handle, instance ? instance->path.c_str() : nullptr);
    if (!instance)
        return false;
    bool set = false;
    // With 3 parameters, indices 0 to 2 pass. The value goes to the plug-in as it is, without
    // clamping.
    if (index >= 0 && index < instance->descriptor->parameterCount) {
        try {
            instance->descriptor->setParameter(instance->state, index, value);
            set = true;
        } catch (...) {
            reportException(instance->path.c_str());
        }
    }
    release(instance);
    return set;
}

} // extern "C"
