#pragma once

#include "networkreachability.h"

#include <QNetworkReply>
#include <QObject>
#include <QString>

class QFile;
class QJsonDocument;
class QNetworkAccessManager;

// The application's self-update: the installed version, the check against the update server,
// the installer's download with retries, and its elevated start.
class AppVersionManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentVersion READ getCurrentVersion NOTIFY currentVersionChanged)
    Q_PROPERTY(QString latestVersion READ getLatestVersion NOTIFY latestVersionChanged)
    Q_PROPERTY(bool showUpdateLayout READ getShowUpdateLayout NOTIFY showUpdateLayoutChanged)
    Q_PROPERTY(QString updateDescription READ getUpdateDescription NOTIFY updateDescriptionChanged)
    Q_PROPERTY(bool isLanguageEnglish READ getIsLanguageEnglish WRITE setIsLanguageEnglish NOTIFY isLanguageEnglishChanged)
    Q_PROPERTY(double downloadProgress READ getDownloadProgress NOTIFY downloadProgressChanged)
    Q_PROPERTY(bool isDownloading READ getIsDownloading NOTIFY isDownloadingChanged)
    Q_PROPERTY(bool networkAvailable READ getNetworkAvailable NOTIFY networkAvailableChanged)

public:
    static constexpr char kDefaultVersion[] = "1.0.0";
    static constexpr char kProjectName[] = "KavroVelmorix2x2";
    static constexpr char kUserAgent[] = "KavroVelmorix2x2";
    static constexpr char kDownloadUserAgent[] = "KavroVelmorix2x2-Updater";
    static constexpr char kInstallerPath[] = "/upgrade/KavroVelmorix2x2/KavroVelmorix2x2_Installer.exe";
    static constexpr char kUpdateFolderName[] = "KavroVelmorixUpdate";
    static constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KavroVelmorix2x2";
    static constexpr char kUninstallKeyWow64[] =
        "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KavroVelmorix2x2";
    static constexpr int kMaxRetries = 2;
    // the n-th retry waits n times this; tests shorten it here
    static inline int retryStepMs = 1200;
    static constexpr int kQuitDelayMs = 500;
    static constexpr int kInstallerSleepSeconds = 1;
    // tests shorten the transfer time-out here; it is the installer's idle limit
    static inline int transferTimeoutMs = 30000;
    // The version answer: an array with one object of a version and two release notes.
    static constexpr qint64 kVersionMaxBytes = 256 * 1024;
    // Limits of the version query and of the installer's download, in ms (tests shorten them).
    static inline int versionConnectTimeoutMs = 10000;
    static inline int versionIdleTimeoutMs = 10000;
    static inline int versionDeadlineMs = 30000;
    static inline qint64 installerMaxBytes = 512LL * 1024 * 1024;
    static inline int installerConnectTimeoutMs = 15000;
    static inline int installerDeadlineMs = 30 * 60 * 1000;

    explicit AppVersionManager(QObject *parent = nullptr);
    ~AppVersionManager() override;

    QString getCurrentVersion() const { return currentVersion; }
    QString getLatestVersion() const { return latestVersion; }
    bool getShowUpdateLayout() const { return showUpdateLayout; }
    QString getUpdateDescription() const { return updateDescription; }
    bool getIsLanguageEnglish() const { return isLanguageEnglish; }
    double getDownloadProgress() const { return downloadProgress; }
    bool getIsDownloading() const { return isDownloading; }
    bool getNetworkAvailable();
    QString getDownloadFilePath() const { return downloadFilePath; }

    Q_INVOKABLE void setIsLanguageEnglish(bool isEnglish);
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void startDownload();
    Q_INVOKABLE void stopDownload();
    Q_INVOKABLE void installUpdate();

    static bool compareVersions(const QString &installed, const QString &offered);
    static QString readRegistryVersion();
    static QString readFileVersionResource();
    static bool isRetryableError(int code);
    // The PowerShell command that starts the installer at nativePath elevated: every single quote
    // PowerShell knows (' ‘ ’ ‚ ‛) doubled inside the quoted path.
    static QString installerCommand(const QString &nativePath);
    // The file holds a complete executable image of this platform (InstallerImage), of at most
    // installerMaxBytes; it is mapped, not read into memory.
    static bool isCompleteExecutable(const QString &path);
    // The update server's answer (its JSON), taken into the version properties.
    void parseVersionReply(const QJsonDocument &document);

signals:
    void currentVersionChanged();
    void latestVersionChanged();
    void showUpdateLayoutChanged();
    void updateDescriptionChanged();
    void isLanguageEnglishChanged();
    void downloadProgressChanged();
    void isDownloadingChanged();
    void downloadFinished();
    void downloadError(QString error);
    void versionCheckFinished();
    void networkAvailableChanged();

public slots:
    void onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void onDownloadFinished();
    void onDownloadError(QNetworkReply::NetworkError code);

private:
    void onVersionReply(QNetworkReply *reply);
    void refreshDescription();
    void watchNetwork();
    void onReachabilityChanged(NetworkReachability::Reachability reachability);
    void beginDownloadRequest();
    void retryDownload();
    // false when the body passed installerMaxBytes (the rest is not written)
    bool onDownloadReadyRead();
    QString downloadErrorMessage(int code) const;
    void quitApplication();
    void failDownload(const QString &message);

    QString currentVersion;
    QString latestVersion;
    QString remarkChinese;
    QString remarkEnglish;
    QString updateDescription;
    QString downloadUrl;
    QString downloadFilePath;
    bool showUpdateLayout = false;
    bool isLanguageEnglish = false;
    bool isDownloading = false;
    bool networkAvailable = true;
    double downloadProgress = 0;
    QNetworkAccessManager *networkManager = nullptr;
    NetworkReachability *networkInformation = nullptr;
    bool networkWatched = false;
    QNetworkReply *downloadReply = nullptr;
    QFile *downloadFile = nullptr;
    int lastErrorCode = 0;
    QString lastErrorString;
    int retryCount = 0;
};
