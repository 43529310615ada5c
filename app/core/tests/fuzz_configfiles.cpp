// libFuzzer target: the two configuration files with any content, loaded as the main application
// loads them. The first byte picks the file (even: the model's, odd: the global one). A load
// succeeds exactly when the file holds a JSON object; after it the plug-in list is numbered in
// order and the audio mode is one the store knows; a save of what was loaded, loaded again,
// gives the same settings (when Qt's JSON writes the file's values back as it read them).
#include "configmanager.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

struct Model
{
    QStringList channels;
    QStringList vsts;
    QVariantMap asio;
    int headphone, otg, audioMode;
    QString solo, input, output;
    bool operator==(const Model &) const = default;
};

Model snapshot(const ConfigManager &store)
{
    QStringList channels = store.channelKeys();
    channels.sort();
    QStringList vsts;
    for (const VstInfo &info : store.vstList())
        vsts << info.vstFilePath;
    return {channels, vsts, store.asioInfo(), store.headphoneStatus(), store.otgStatus(), store.audioMode(),
            store.soloChannel(), store.defaultInput(), store.defaultOutput()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir home;
    static const bool prepared = [] {
        qInstallMessageHandler(quiet);
        qputenv("HOME", QFile::encodeName(home.path()));
        qunsetenv("XDG_DATA_HOME"); // the data folder under that home
        return true;
    }();
    (void)prepared;
    if (size < 1)
        return 0;
    const bool global = data[0] & 1;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);
    ConfigManager *store = ConfigManager::instance();
    const QString path = global ? store->globalConfigPath() : store->configPath(QStringLiteral("N6"));
    QFile::remove(path + QLatin1String(ConfigManager::kBadFileSuffix));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return 0;
    }
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const bool isObject = document.isObject();
    // what Qt's JSON cannot write back as it read it (a lone surrogate, say) is not compared
    const bool writable = QJsonDocument::fromJson(document.toJson()) == document;

    if (global) {
        if (store->loadGlobalConfig() != isObject)
            std::abort();
        const QString language = store->language();
        const QString folder = store->lastVstDirectory();
        const bool visible = store->soundpadVisible();
        if (language.isEmpty())
            std::abort();
        if (!store->saveGlobalConfig() || !store->loadGlobalConfig())
            std::abort();
        if (writable
            && (store->language() != language || store->lastVstDirectory() != folder
                || store->soundpadVisible() != visible))
            std::abort();
        return 0;
    }

    if (store->loadConfig(QStringLiteral("N6")) != isObject)
        std::abort();
    const QList<VstInfo> vsts = store->vstList();
    for (qsizetype i = 0; i < vsts.size(); ++i) {
        if (vsts[i].vstIndex != i || !store->containsVst(vsts[i].vstFilePath))
            std::abort();
    }
    const int mode = store->audioMode();
    if (mode != ConfigManager::kAudioModeNormal && mode != ConfigManager::kAudioModeDaw
        && mode != ConfigManager::kAudioModeMobile)
        std::abort();
    const Model loaded = snapshot(*store);
    if (!store->saveConfig(QStringLiteral("N6")) || !store->loadConfig(QStringLiteral("N6")))
        std::abort();
    if (writable && !(snapshot(*store) == loaded))
        std::abort();
    return 0;
}
