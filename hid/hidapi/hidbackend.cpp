/*
 * Chooses and holds the HID back end that the process uses. instance() creates it on first use
 * from an environment variable, through create(), which tries the built-in Linux back end, then a
 * statically linked plug-in, then a module file. When that fails, a substitute takes its place
 * that answers enumerate and open with the stored reason, so callers need no null check. The held
 * back end and its error text share one mutex.
 */
#include "hidbackend.h"

#include "linuxhidbackend.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QRegularExpression>

#include <mutex>

namespace Parlox {

namespace {

std::mutex s_instanceMutex;
std::unique_ptr<HidBackend> s_instance;
QString s_instanceError;

// What the hid_* calls meet when the back end asked for could not be loaded: every call fails
// with the reason.
class UnavailableHidBackend : public HidBackend
{
public:
    explicit UnavailableHidBackend(QString reason) : m_reason(std::move(reason)) {}

    QList<HidBackendDeviceInfo> enumerate(QString *error) override
    {
        *error = m_reason;
        return {};
    }

    std::unique_ptr<HidBackendDevice> open(const QString &, QString *error) override
    {
        *error = m_reason;
        return {};
    }

    void setPresenceHandler(std::function<void(const QString &, bool)>) override {}

private:
    const QString m_reason;
};

QString modulesFolder()
{
    const QString folder = qEnvironmentVariable("VELMORIX_HID_BACKEND_PATH");
    if (!folder.isEmpty())
        return folder;
    // Taken from the running binary's real location, so neither the working directory nor a
    // symlink used to start it matters: /opt/app/bin/tool gives /opt/app/bin/hidbackends.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath()
        + QStringLiteral("/hidbackends");
}

HidBackendFactory *staticFactory(const QString &name)
{
    const QList<QStaticPlugin> plugins = QPluginLoader::staticPlugins();
    for (const QStaticPlugin &plugin : plugins) {
        // The metadata is read without creating the plug-in, so only one whose Keys array lists
        // the name is instantiated.
        const QJsonObject meta = plugin.metaData();
        if (meta.value(QLatin1String("IID")).toString() != QLatin1String(ParloxHidBackendFactory_iid))
            continue;
        const QJsonArray keys = meta.value(QLatin1String("MetaData")).toObject().value(QLatin1String("Keys")).toArray();
        if (keys.contains(name))
            return qobject_cast<HidBackendFactory *>(plugin.instance());
    }
    return nullptr;
}

} // namespace

std::unique_ptr<HidBackend> HidBackend::create(const QString &name, QString *error)
{
    if (name == QLatin1String("linux"))
        return std::make_unique<LinuxHidBackend>();
    // the name becomes part of a file name: a plain word, never a path
    static const QRegularExpression plainName(QStringLiteral("^[a-z0-9_]{1,32}$"));
    if (!plainName.match(name).hasMatch()) {
        *error = QStringLiteral("\"%1\" is no HID back end name").arg(name);
        return {};
    }
    if (HidBackendFactory *factory = staticFactory(name))
        return factory->createBackend();
    const QString file = QDir(modulesFolder()).filePath(QStringLiteral("lib%1hidbackend.so").arg(name));
    if (!QFileInfo(file).isFile()) {
        *error = QStringLiteral("no HID back end \"%1\": %2 does not exist").arg(name, file);
        return {};
    }
    QPluginLoader loader(file);
    loader.setLoadHints(QLibrary::PreventUnloadHint); // its back end outlives the loader
    auto *factory = qobject_cast<HidBackendFactory *>(loader.instance());
    if (!factory) {
        *error = QStringLiteral("no HID back end \"%1\": %2").arg(name,
            loader.isLoaded() ? QStringLiteral("%1 is no HID back end module").arg(file) : loader.errorString());
        return {};
    }
    return factory->createBackend();
}

// The lock is held while the back end is created, so threads that arrive together get the same
// one, and createBackend() must not call back into instance() or instanceError().
HidBackend &HidBackend::instance()
{
    std::lock_guard lock(s_instanceMutex);
    if (!s_instance) {
        // The default applies only when the variable is unset; set but empty, it gives an empty
        // name, which create() refuses.
        const QString name = qEnvironmentVariable("VELMORIX_HID_BACKEND", QStringLiteral("linux"));
        s_instance = create(name, &s_instanceError);
        if (!s_instance) {
            qCritical("[Parlox] VELMORIX_HID_BACKEND: %s", qPrintable(s_instanceError));
            s_instance = std::make_unique<UnavailableHidBackend>(s_instanceError);
        }
    }
    return *s_instance;
}

QString HidBackend::instanceError()
{
    std::lock_guard lock(s_instanceMutex);
    return s_instanceError;
}

// The old back end is destroyed here, so references from instance() must no longer be in use.
// Passing null makes the next instance() choose again from the environment.
void HidBackend::setInstance(std::unique_ptr<HidBackend> backend)
{
    std::lock_guard lock(s_instanceMutex);
    s_instance = std::move(backend);
    s_instanceError.clear();
}

} // namespace Parlox
