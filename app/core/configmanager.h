#pragma once

#include "audiochannelinfo.h"
#include "vstinfo.h"

#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QReadWriteLock>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The main application's one configuration store: the settings of the connected device model
// and the global settings, kept in memory and in two JSON files under the application-data
// folder. Used from the GUI thread and the mixer worker thread.
//
// One read-write lock guards every member. It is a leaf: each accessor holds it only around
// its own copy or change, calls nothing outside while holding it, and emits after releasing it,
// so a receiver may call straight back into the store.
class ConfigManager : public QObject
{
    Q_OBJECT

public:
    static ConfigManager *instance();

    static constexpr char kConfigFileName[] = "KavroVelmorixConfig.json";
    static constexpr char kGlobalConfigFileName[] = "GlobalConfig.json";
    // A per-model file that does not parse is kept under its name plus this ending.
    static constexpr char kBadFileSuffix[] = ".bad";
    static constexpr char kDefaultLanguage[] = "English";
    // A configuration file above this size (or one that is not a regular file) is not read: it
    // counts as unreadable, like a file that cannot be opened.
    static constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;

    // AppDataFolder::path(); not created here.
    static QString dataFolder();

    // channels; a record stored under a known name keeps the stored two lists
    void setChannel(const QString &channelName, AudioChannelInfo info);
    void setChannelVstPlugsList(const QString &channelName, const QStringList &list);
    void setChannelProcessInfoList(const QString &channelName, const QStringList &list);
    bool containsChannel(const QString &channelName) const;
    AudioChannelInfo channel(const QString &channelName) const;
    bool removeChannel(const QString &channelName);

    // plug-in list, keyed by file path
    QList<VstInfo> vstList() const;
    void setVst(const QString &vstFilePath, const VstInfo &info);
    bool containsVst(const QString &vstFilePath) const;
    VstInfo vst(const QString &vstFilePath) const;
    bool removeVst(const QString &vstFilePath);
    void moveVst(int from, int to);

    // per-channel plug-in order (path -> position); the channel name is trimmed
    QHash<QString, int> vstIndex(const QString &channelName) const;
    void setVstIndex(const QString &channelName, const QHash<QString, int> &order);

    QVariantMap asioInfo() const;
    // A flag of a stored settings map ("isSafeMode", "isBind"): a boolean, or the number 0 or 1;
    // any other value counts as no value.
    static std::optional<bool> storedFlag(const QVariantMap &map, const char *name);
    void setAsioInfo(const QVariantMap &map);
    // Inserts the given keys into the stored map in one step, so that a writer on another thread
    // that changes other keys meanwhile loses nothing.
    void mergeAsioInfo(const QVariantMap &values);
    // Runs a read-modify-write of the stored map under the store's lock; `edit` returns whether
    // it changed the map, and must not call back into the store.
    void updateAsioInfo(const std::function<bool(QVariantMap &)> &edit);
    int headphoneStatus() const; // 0 not linked, 1 Stream mix, 2 Chat mix
    void setHeadphoneStatus(int status);
    int otgStatus() const;
    void setOtgStatus(int status);
    QString soloChannel() const;
    void setSoloChannel(const QString &channelName);
    QString defaultInput() const;
    void setDefaultInput(const QString &device);
    QString defaultOutput() const;
    void setDefaultOutput(const QString &device);

    // global settings
    QString lastVstDirectory() const;
    void setLastVstDirectory(const QString &folder);
    QString language() const;
    void setLanguage(const QString &language);
    bool soundpadVisible() const;
    void setSoundpadVisible(bool visible);

    // The model's file: a missing one gives empty settings and true. One that cannot be read
    // or does not parse gives empty settings too (and false): a parse failure moves the file
    // aside, an unreadable file is never overwritten by a later save.
    bool loadConfig(const QString &deviceType);
    // Writes the global file (when loaded, see saveGlobalConfig), then the model's file (the model last loaded when the name is
    // empty; false without writing anything when there is none).
    bool saveConfig(const QString &deviceType);
    // The global file: a missing one gives the defaults, one that does not parse is moved
    // aside (its name plus ".bad") and gives the defaults. saveGlobalConfig writes only in a
    // run whose store has loaded the file (or found it missing); false otherwise.
    bool loadGlobalConfig();
    bool saveGlobalConfig();

    // Audio modes; in the DAW and mobile modes the mixer leaves the device's routing alone.
    static constexpr int kAudioModeNormal = 0;
    static constexpr int kAudioModeDaw = 1;
    static constexpr int kAudioModeMobile = 3;
    Q_INVOKABLE void setAudioMode(int mode);
    Q_INVOKABLE int audioMode() const;
    Q_INVOKABLE QString configPath(const QString &deviceType) const;
    Q_INVOKABLE QString globalConfigPath() const;
    Q_INVOKABLE QVariantMap channelMap(const QString &key) const;
    Q_INVOKABLE QVariantMap vstMap(const QString &key) const;
    Q_INVOKABLE QStringList channelKeys() const;
    Q_INVOKABLE void setChannelMap(const QString &key, const QVariantMap &map);
    Q_INVOKABLE void setVstMap(const QString &key, const QVariantMap &map);

signals:
    void changed();
    void initVstList();
    void globalConfigChanged();

private:
    ConfigManager();

    // The per-model members as one value, so a load can swap them in under one lock.
    struct ModelSettings
    {
        QHash<QString, AudioChannelInfo> channels;
        QList<VstInfo> vsts;
        QHash<QString, int> vstPositions; // rebuilt, never stored
        QHash<QString, QHash<QString, int>> vstOrder;
        QVariantMap asio;
        int headphoneStatus = 0;
        int otgStatus = 0;
        QString soloChannel;
        QString defaultInput;
        QString defaultOutput;
        int audioMode = 0;
    };

    // Empties the model's settings and emits as a load does; `keepFile` protects the file
    // from the next save.
    void startEmpty(const QString &path, bool keepFile);
    static void renumber(ModelSettings &s, bool skipEmptyPaths);
    static bool validVstPosition(const ModelSettings &s, const QString &path);

    mutable QReadWriteLock m_lock;
    ModelSettings m_model;
    QString m_currentModel;
    QString m_lastVstDirectory;
    QString m_language = QLatin1String(kDefaultLanguage);
    bool m_soundpadVisible = true;
    // files that exist but could not be read: a save must not replace what it never saw
    QSet<QString> m_unreadFiles;
    bool m_globalLoaded = false;
};
