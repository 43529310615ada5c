#pragma once

// The plug-in ABI of the plug-in library: a plug-in is a shared object exporting
// VSTHOST_PLUGIN_ENTRY, a C function without arguments that returns a descriptor of a given
// ABI version. The library refuses a descriptor of another version.

#include <cstdint>

extern "C" {

#define VSTHOST_PLUGIN_ENTRY "vsthostPluginEntry"
#define VSTHOST_PLUGIN_ABI_VERSION 1u

struct VstHostPluginDescriptor
{
    std::uint32_t abiVersion; // VSTHOST_PLUGIN_ABI_VERSION
    const char *name;
    int parameterCount;
    const float *parameterDefaults; // parameterCount values
    // The editor's size in physical pixels (0 x 0: no editor) and the colour it is filled with.
    int editorWidth;
    int editorHeight;
    std::uint32_t editorColour; // 0xRRGGBB

    void *(*create)();
    void (*destroy)(void *instance);
    bool (*process)(void *instance, const float *input, float *output, int frames, int channels);
    float (*getParameter)(void *instance, int index);
    void (*setParameter)(void *instance, int index, float value);
    // Optional: called on the caller's thread right before the editor window is made; may
    // change the size the window really gets.
    void (*editorOpening)(void *instance, int *width, int *height);
    // Optional: called on the caller's thread right before an open editor is resized; may
    // change the size the window really gets.
    void (*editorResizing)(void *instance, int *width, int *height);
};

using VstHostPluginEntry = const VstHostPluginDescriptor *(*)();

} // extern "C"
