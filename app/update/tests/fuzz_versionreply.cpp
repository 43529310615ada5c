// libFuzzer target: the update server's version answer with any content, parsed as the
// application parses it. A JSON array's first element gives the offered version and release
// notes; any other answer changes nothing. The update is offered exactly when the installed
// version is older, and no version is older than itself.
#include "appversionmanager.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

AppVersionManager &manager()
{
    static int argc = 1;
    static char name[] = "fuzz_versionreply";
    static char *argv[] = {name, nullptr};
    static QTemporaryDir home;
    static const bool prepared = [] {
        qInstallMessageHandler(quiet);
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("VELMORIX_REGISTRY", QFile::encodeName(home.filePath(QStringLiteral("registry.json"))));
        return true;
    }();
    (void)prepared;
    static QCoreApplication app(argc, argv);
    static AppVersionManager instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    AppVersionManager &versions = manager();
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return 0;

    const QString before = versions.getLatestVersion();
    versions.parseVersionReply(document);
    const bool taken = document.isArray() && !document.array().isEmpty();
    const QJsonObject element = taken ? document.array().at(0).toObject() : QJsonObject();
    const QString latest = versions.getLatestVersion();
    if (latest != (taken ? element.value(QStringLiteral("f_ver")).toString() : before))
        std::abort();
    const QString installed = versions.getCurrentVersion();
    if (taken && versions.getShowUpdateLayout() != AppVersionManager::compareVersions(installed, latest))
        std::abort();
    if (AppVersionManager::compareVersions(latest, latest))
        std::abort();
    if (AppVersionManager::compareVersions(installed, latest) && AppVersionManager::compareVersions(latest, installed))
        std::abort();
    return 0;
}
