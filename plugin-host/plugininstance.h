#pragma once

#include <QString>
#include <QtGlobal>

// A plug-in instance of the chain: its file, and the library's load and unload, each a call
// into the plug-in's code.
namespace PluginInstance {

bool fileExists(const QString &path);
// The new instance's handle; below 1 when the load failed.
qint64 load(const QString &path);
void unload(const QString &path, qint64 handle);

} // namespace PluginInstance
