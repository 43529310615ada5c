/*
 * Wraps the library's load and unload in a PluginCallScope that holds the plug-in's path for the
 * whole call, and passes the path on as UTF-8.
 */
#include "plugininstance.h"

#include "crashcontext.h"
#include "vsthost.h"

#include <QByteArray>
#include <QFileInfo>

namespace PluginInstance {

bool fileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

qint64 load(const QString &path)
{
    const QByteArray utf8 = path.toUtf8();
    const PluginCallScope scope(path);
    return loadPlugin(utf8.constData());
}

void unload(const QString &path, qint64 handle)
{
    const PluginCallScope scope(path);
    unloadPlugin(handle);
}

} // namespace PluginInstance
