/*
 * Works out the installed version, asks the update server which version it offers, downloads the
 * installer on request and starts it elevated before quitting. A version check has to come first,
 * because parsing its reply sets downloadUrl, without which startDownload reports an error. The
 * transfer is asynchronous: beginDownloadRequest opens the file and the reply, the reply's signals
 * bring in the bytes, and onDownloadFinished retries through a timer, reports an error or
 * announces the file. isDownloading spans the attempts and the waits between them, while
 * downloadReply and downloadFile belong to a single attempt. installUpdate relies on
 * downloadFilePath, which stays set after a successful download.
 */
#include "appversionmanager.h"

#include "boundedfile.h"
#include "boundedtransfer.h"
#include "configmanager.h"
#include "installerimage.h"
#include "processcontrol.h"
#include "registry.h"
#include "updateserveraddress.h"
#include "versionresource.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QProcess>
#include <QTimer>

namespace {

constexpr char kNetworkTextEnglish[] = "Network exception. Please try again later.";
constexpr char kNetworkTextChinese[] = "网络异常，请稍后重试。";
constexpr char kFailedTextEnglish[] = "Download failed.";
constexpr char kFailedTextChinese[] = "下载失败。";
// Has the same value as QNetworkReply::UnknownNetworkError, so isNetworkTextCode accepts it and a
// set-up failure is shown with the network text.
constexpr int kSetupErrorCode = 99; // the request or the file could not be set up

// Selects the error codes that are worded as a network problem. The numbers are
// QNetworkReply::NetworkError values: 5 (operation cancelled) is left out, so an aborted transfer
// gets the "Download failed" text, while 401 and 403 are Qt's codes for an internal server error
// and an unavailable service, not HTTP statuses.
bool isNetworkTextCode(int code)
{
    return (code >= 1 && code <= 4) || (code >= 6 && code <= 8) || code == 99 || (code >= 101 && code <= 105)
           || code == 401 || code == 403;
}

bool isEnglishConfigured()
{
    return ConfigManager::instance()->language() == QLatin1String("English");
}

// A version text's part: a decimal integer, 0 when it is not one.
int versionPart(const QStringList &parts, int i)
{
    // A part past the end counts as 0 as well, which makes "1.2" and "1.2.0" compare as equal.
    return i < parts.size() ? parts[i].toInt() : 0;
}

// Reads DisplayVersion under the given machine-wide key. An absent key, an absent value and a
// value that is not text all give an empty string, which callers take as "not found here".
QString registryString(const QString &key)
{
    RegistryKey registry;
    if (registry.open(RegistryKey::LocalMachine, key) != RegistryKey::kSuccess)
        return {};
    quint32 type = 0;
    QByteArray data;
    if (!registry.value(QStringLiteral("DisplayVersion"), &type, &data)
        || (type != RegistryKey::kTypeString && type != RegistryKey::kTypeExpandString))
        return {};
    // The data is raw UTF-16, two bytes a character, so the byte count is halved; an odd last byte
    // is dropped.
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(data.constData()), data.size() / 2);
    // Registry text may or may not carry its terminating null. Cutting at the first one keeps it,
    // and whatever follows it, out of the version text.
    const qsizetype terminator = text.indexOf(QChar(u'\0'));
    if (terminator >= 0)
        text.truncate(terminator);
    return text;
}

// A backend that cannot tell (Unknown) counts as online, as having none does.
bool countsAsOnline(NetworkReachability::Reachability reachability)
{
    // Site is accepted too, so a network without proven internet access does not block a download;
    // Local and Disconnected count as offline.
    return reachability == NetworkReachability::Reachability::Online
           || reachability == NetworkReachability::Reachability::Site
           || reachability == NetworkReachability::Reachability::Unknown;
}

} // namespace

AppVersionManager::AppVersionManager(QObject *parent)
    : QObject(parent)
{
    isLanguageEnglish = ConfigManager::instance()->language() == QLatin1String("English");
    networkManager = new QNetworkAccessManager(this);

    // The sources are tried in order until one gives text: the installer's registry entry, the
    // executable's version resource, then the built-in default. currentVersion is therefore set
    // before a version check can compare against it.
    currentVersion = readRegistryVersion();
    if (currentVersion.isEmpty())
        currentVersion = readFileVersionResource();
    if (currentVersion.isEmpty()) {
        currentVersion = QLatin1String(kDefaultVersion);
        qWarning() << "[AppVersionManager] Failed to read version, using default:" << currentVersion;
    }
    emit currentVersionChanged();
    qDebug() << "[AppVersionManager] ========== Application Information ==========";
    qDebug() << "[AppVersionManager] Current version:  " << currentVersion;
    qDebug() << "[AppVersionManager] Application path: " << QCoreApplication::applicationFilePath();
}

AppVersionManager::~AppVersionManager()
{
    // Cuts the reply's signals first, so that none of them runs a slot of this object while it is
    // being torn down.
    if (downloadReply)
        downloadReply->disconnect(this);
    if (downloadFile) {
        downloadFile->close();
        // The file is a child of this object; deleting it here also takes it off the child list,
        // so QObject's destructor does not delete it a second time.
        delete downloadFile;
        downloadFile = nullptr;
    }
}

// The reachability back end (Qt's plug-ins) is loaded on the first question about the network,
// not at start: nothing asks before the first frame.
void AppVersionManager::watchNetwork()
{
    // Runs its body once per object, which keeps reachabilityChanged from being connected twice.
    // The public entry points that need the network state call this first, since networkAvailable
    // has no real answer before it.
    if (networkWatched)
        return;
    networkWatched = true;
    networkInformation = NetworkReachability::instance();
    if (networkInformation) {
        networkAvailable = countsAsOnline(networkInformation->reachability());
        connect(networkInformation, &NetworkReachability::reachabilityChanged, this,
                &AppVersionManager::onReachabilityChanged);
    } else {
        networkAvailable = true;
        qWarning() << "[AppVersionManager] QNetworkInformation backend unavailable, fallback to default online state";
    }
    qDebug() << "[AppVersionManager] Network available:" << networkAvailable;
}

bool AppVersionManager::getNetworkAvailable()
{
    watchNetwork();
    return networkAvailable;
}

QString AppVersionManager::readRegistryVersion()
{
    // The first key with a non-blank value wins, so kUninstallKeyWow64 matters when kUninstallKey
    // yields nothing. Trimming makes a value of spaces count as missing.
    for (const char *key : {kUninstallKey, kUninstallKeyWow64}) {
        const QString value = registryString(QLatin1String(key)).trimmed();
        if (!value.isEmpty()) {
            qDebug() << "[AppVersionManager] ✓ Version from installer registry:" << value << "key:" << key;
            return value;
        }
    }
    qWarning() << "[AppVersionManager] Failed to read DisplayVersion from installer registry";
    return {};
}

QString AppVersionManager::readFileVersionResource()
{
    // Used for the log text alone; it is not an error code obtained from the read.
    constexpr int kErrorResourceTypeNotFound = 1813;
    const QString path = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    const std::optional<VersionResource::Info> info = VersionResource::read(path);
    if (!info) {
        qWarning() << "[AppVersionManager] GetFileVersionInfoSize failed, error code:" << kErrorResourceTypeNotFound;
        return {};
    }
    // The numeric block is preferred over the string tables and is used when its signature
    // matches.
    if (info->fixed && info->fixed->signature == VersionResource::kFixedSignature) {
        const quint32 ms = info->fixed->fileVersionMS;
        const quint32 ls = info->fixed->fileVersionLS;
        const quint16 parts[4] = {quint16(ms >> 16), quint16(ms & 0xFFFF), quint16(ls >> 16), quint16(ls & 0xFFFF)};
        if (parts[3] != 0)
            return QStringLiteral("%1.%2.%3.%4").arg(parts[0]).arg(parts[1]).arg(parts[2]).arg(parts[3]);
        return QStringLiteral("%1.%2.%3").arg(parts[0]).arg(parts[1]).arg(parts[2]);
    }
    for (const auto &[language, codePage] : info->translations) {
        // String tables are keyed by language and code page, each as four lower-case hex digits:
        // language 1033 with code page 1200 gives "040904b0", and the looked-up key is then
        // "040904b0\ProductVersion".
        const QString table = QStringLiteral("%1%2").arg(language, 4, 16, QLatin1Char('0')).arg(codePage, 4, 16, QLatin1Char('0'));
        for (const char *name : {"ProductVersion", "FileVersion"}) {
            const QString value = info->strings.value(table + QLatin1Char('\\') + QLatin1String(name));
            if (!value.isEmpty())
                return value;
        }
    }
    qWarning() << "[AppVersionManager] ✗ Failed to read version from all available sources";
    return {};
}

void AppVersionManager::checkForUpdates()
{
    watchNetwork();
    if (!networkManager) {
        qWarning() << "[AppVersionManager] Network manager is null";
        return;
    }
    const QUrl url = UpdateServerAddress::versionQueryUrl(QLatin1String(kProjectName));
    qDebug() << "[AppVersionManager] Checking for updates..." << url.toString();
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kUserAgent));
    // The reply is bounded in size, connection time, silence and total time, so a stalled server
    // still leads to finished and to onVersionReply.
    QNetworkReply *reply =
        BoundedTransfer::get(networkManager, request, {kVersionMaxBytes, versionConnectTimeoutMs, versionIdleTimeoutMs, versionDeadlineMs});
    // The lambda carries its own reply pointer, so overlapping checks do not share state until
    // their results are parsed. Passing this as context drops the connection when the object goes
    // away.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onVersionReply(reply); });
}

// Each way out emits versionCheckFinished, whether the check failed, the JSON was bad or a version
// was read, so a listener can end its waiting state on that one signal.
void AppVersionManager::onVersionReply(QNetworkReply *reply)
{
    const BoundedTransfer::Breach breach = BoundedTransfer::breachOf(reply);
    // A broken limit is tested along with the reply's own error, and its description is preferred
    // in the log because it names the limit rather than the resulting cancellation.
    if (reply->error() != QNetworkReply::NoError || breach != BoundedTransfer::Breach::None) {
        qWarning() << "[AppVersionManager] ✗ Version check failed:"
                    << (breach != BoundedTransfer::Breach::None ? BoundedTransfer::describe(breach) : reply->errorString());
        emit versionCheckFinished();
        reply->deleteLater();
        return;
    }
    // the guard has read the body as it came, within its size limit
    const QByteArray body = BoundedTransfer::take(reply);
    reply->deleteLater();
    qDebug() << "[AppVersionManager] Version reply received, size:" << body.size();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << "[AppVersionManager] ✗ JSON parse error:" << error.errorString();
    else
        parseVersionReply(document);
    emit versionCheckFinished();
}

void AppVersionManager::parseVersionReply(const QJsonDocument &document)
{
    // Expects an array and uses its first element alone. On an unusable document the earlier
    // version, remarks and address are left as they were.
    if (!document.isArray()) {
        qWarning() << "[AppVersionManager] ✗ Invalid JSON format: not an array";
        return;
    }
    const QJsonArray array = document.array();
    if (array.isEmpty()) {
        qWarning() << "[AppVersionManager] ✗ JSON array is empty";
        return;
    }
    // A first element that is not an object becomes an empty one, and missing or non-text fields
    // become empty strings. An empty version compares as 0, so it does not offer an update.
    const QJsonObject element = array.at(0).toObject();
    latestVersion = element.value(QStringLiteral("f_ver")).toString();
    remarkChinese = element.value(QStringLiteral("f_remark")).toString();
    remarkEnglish = element.value(QStringLiteral("f_remark_en")).toString();
    // Has to follow both remark assignments, because it picks one of them by language.
    refreshDescription();
    // The download address is built from a fixed path and not taken from the reply, so the
    // server's answer influences the texts and the version but not where the installer is fetched.
    downloadUrl = UpdateServerAddress::installerUrl(QLatin1String(kInstallerPath)).toString();

    qDebug() << "[AppVersionManager] ========== Update Information ==========";
    qDebug() << "[AppVersionManager] Current version:" << currentVersion;
    qDebug() << "[AppVersionManager] Latest version: " << latestVersion;
    qDebug() << "[AppVersionManager] Download URL:   " << downloadUrl;
    qDebug() << "[AppVersionManager] Remark (zh):    " << remarkChinese.left(50) + QStringLiteral("...");
    qDebug() << "[AppVersionManager] Remark (en):    " << remarkEnglish.left(50) + QStringLiteral("...");

    const bool needed = compareVersions(currentVersion, latestVersion);
    qDebug() << "[AppVersionManager] Need update:     " << (needed ? "YES" : "NO");
    if (needed != showUpdateLayout) {
        showUpdateLayout = needed;
        emit showUpdateLayoutChanged();
    }
    emit latestVersionChanged();
    emit updateDescriptionChanged();
}

// Returns true when the offered version is higher. Parts are compared as numbers from the left and
// the first difference decides: for "1.9" against "1.10", 1 equals 1, then 9 < 10 gives true,
// where a text comparison would say the opposite.
bool AppVersionManager::compareVersions(const QString &installed, const QString &offered)
{
    const QStringList mine = installed.split(QLatin1Char('.'));
    const QStringList theirs = offered.split(QLatin1Char('.'));
    const int length = int(qMax(mine.size(), theirs.size()));
    for (int i = 0; i < length; ++i) {
        const int a = versionPart(mine, i);
        const int b = versionPart(theirs, i);
        if (a < b) {
            qDebug() << "[AppVersionManager]" << installed << "<" << offered << "→ Update needed";
            return true;
        }
        if (a > b) {
            qDebug() << "[AppVersionManager]" << installed << ">" << offered << "→ No update";
            return false;
        }
    }
    qDebug() << "[AppVersionManager] Versions are equal → No update";
    return false;
}

// Copies the remark for the current language into updateDescription and signals only a real
// change. Called both when new remarks arrive and when the language flips, so the two paths cannot
// disagree.
void AppVersionManager::refreshDescription()
{
    const QString text = isLanguageEnglish ? remarkEnglish : remarkChinese;
    if (text == updateDescription)
        return;
    updateDescription = text;
    qDebug() << "[AppVersionManager] Language switched to:" << (isLanguageEnglish ? "English" : "简体中文");
    emit updateDescriptionChanged();
}

// Changes which remark is shown without writing to the configuration. Download error messages ask
// ConfigManager for the language instead of using this flag.
void AppVersionManager::setIsLanguageEnglish(bool isEnglish)
{
    if (isEnglish == isLanguageEnglish)
        return;
    isLanguageEnglish = isEnglish;
    qDebug() << "[AppVersionManager] Language changed to:" << (isEnglish ? "English" : "简体中文");
    refreshDescription();
    emit isLanguageEnglishChanged();
}

void AppVersionManager::onReachabilityChanged(NetworkReachability::Reachability reachability)
{
    const bool online = countsAsOnline(reachability);
    // Several reachability values map to the same answer, so a move from Online to Site, for
    // instance, emits nothing.
    if (online == networkAvailable)
        return;
    networkAvailable = online;
    qDebug() << "[AppVersionManager] Network status changed:" << (online ? "online" : "offline");
    emit networkAvailableChanged();
}

// Lists failures that may pass by themselves. A cancelled operation is absent, as are refused
// access, a missing file and failed TLS handshakes; these end the download at the first attempt.
bool AppVersionManager::isRetryableError(int code)
{
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::ServiceUnavailableError:
        return true;
    default:
        return false;
    }
}

void AppVersionManager::startDownload()
{
    watchNetwork();
    if (!networkAvailable) {
        qWarning() << "[AppVersionManager] ✗ Network unavailable, skip download";
        emit downloadError(QStringLiteral("Network unavailable"));
        return;
    }
    if (downloadUrl.isEmpty()) {
        qWarning() << "[AppVersionManager] ✗ Download URL is empty";
        emit downloadError(QStringLiteral("Download URL is empty"));
        return;
    }
    if (isDownloading) {
        qWarning() << "[AppVersionManager] ⚠ Download already in progress";
        return;
    }
    // Done before the check for an existing file, so that a repeated start shows no progress left
    // over from the last run.
    if (downloadProgress != 0) {
        downloadProgress = 0;
        emit downloadProgressChanged();
    }
    // The path is set once a download has been started and is cleared by stopDownload. A file
    // still lying there is one that onDownloadFinished accepted, so no second transfer is made;
    // installUpdate examines it again before use.
    if (!downloadFilePath.isEmpty()) {
        const QFileInfo existing(downloadFilePath);
        if (existing.exists() && existing.size() > 0) {
            qDebug() << "[AppVersionManager] ✓ File already exists:" << downloadFilePath << existing.size();
            // at the next turn of the event loop, so that the caller can connect to it first
            QMetaObject::invokeMethod(this, &AppVersionManager::downloadFinished, Qt::QueuedConnection);
            return;
        }
    }
    const QString folder = ConfigManager::dataFolder() + QLatin1Char('/') + QLatin1String(kUpdateFolderName);
    QDir().mkpath(folder);
    // Takes the last segment of the address as the file name; an address ending in a slash has
    // none and gets the name built from the project.
    QString fileName = QUrl(downloadUrl).fileName(QUrl::FullyDecoded);
    if (fileName.isEmpty())
        fileName = QStringLiteral("%1_Installer.exe").arg(QLatin1String(kProjectName));
    downloadFilePath = folder + QLatin1Char('/') + fileName;

    // Reset here and not in beginDownloadRequest, which also runs for each retry and would
    // otherwise never reach the retry limit.
    retryCount = 0;
    lastErrorCode = 0;
    lastErrorString.clear();
    isDownloading = true;
    downloadProgress = 0;
    emit isDownloadingChanged();
    emit downloadProgressChanged();
    beginDownloadRequest();
}

void AppVersionManager::failDownload(const QString &message)
{
    // Cleared before the signals, so a slot that answers downloadError by calling startDownload is
    // not turned away as already in progress.
    isDownloading = false;
    emit isDownloadingChanged();
    emit downloadError(message);
}

void AppVersionManager::beginDownloadRequest()
{
    if (!networkManager || downloadUrl.isEmpty() || downloadFilePath.isEmpty()) {
        qWarning() << "[AppVersionManager] ✗ Invalid download state for request";
        failDownload(downloadErrorMessage(kSetupErrorCode));
        return;
    }
    // Each attempt starts again from the first byte; nothing of an earlier partial file is
    // resumed.
    QFile::remove(downloadFilePath);
    if (downloadFile) {
        downloadFile->deleteLater();
        downloadFile = nullptr;
    }
    downloadFile = new QFile(downloadFilePath, this);
    if (!downloadFile->open(QIODevice::WriteOnly)) {
        qWarning() << "[AppVersionManager] ✗ Failed to create download file:" << downloadFilePath;
        delete downloadFile;
        downloadFile = nullptr;
        failDownload(downloadErrorMessage(kSetupErrorCode));
        return;
    }
    qDebug() << "[AppVersionManager] ========== Starting Download ==========";
    qDebug() << "[AppVersionManager] Attempt:" << retryCount + 1 << "/" << kMaxRetries + 1;
    qDebug() << "[AppVersionManager] URL: " << downloadUrl;
    qDebug() << "[AppVersionManager] Path:" << downloadFilePath;

    // onDownloadFinished prefers lastErrorCode to the reply's own error, so a value left from the
    // previous attempt would misreport this one.
    lastErrorCode = 0;
    lastErrorString.clear();
    // the installer host's address (and its test authority, when one is named) comes first
    UpdateServerAddress::addExtraCertificateAuthorities();
    QNetworkRequest request{QUrl(downloadUrl)};
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kDownloadUserAgent));
    // Follows redirects but refuses one that leads from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);
    // silence is the transfer time-out's, above
    downloadReply = BoundedTransfer::get(networkManager, request, {installerMaxBytes, installerConnectTimeoutMs, 0, installerDeadlineMs});
    connect(downloadReply, &QNetworkReply::downloadProgress, this, &AppVersionManager::onDownloadProgress);
    connect(downloadReply, &QNetworkReply::finished, this, &AppVersionManager::onDownloadFinished);
    connect(downloadReply, &QNetworkReply::errorOccurred, this, &AppVersionManager::onDownloadError);
    connect(downloadReply, &QNetworkReply::readyRead, this, &AppVersionManager::onDownloadReadyRead);
}

void AppVersionManager::retryDownload()
{
    // If isDownloading has gone false by the time the retry timer fires, the attempt is dropped.
    if (isDownloading)
        beginDownloadRequest();
}

// Moves what the guard has read so far into the file. It serves as the readyRead slot, where the
// result is ignored, and is called once more by onDownloadFinished, which uses the result to
// reject an oversized body.
bool AppVersionManager::onDownloadReadyRead()
{
    if (!downloadReply || !downloadFile)
        return true;
    // the guard counts the size limit on what it read; past it nothing more is taken
    downloadFile->write(BoundedTransfer::take(downloadReply));
    return BoundedTransfer::breachOf(downloadReply) != BoundedTransfer::Breach::TooLarge;
}

void AppVersionManager::onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    // The total is -1 when the server declares no length; progress then stays where it was.
    if (bytesTotal <= 0)
        return;
    // Logs once per ten percent: going from 19% to 21% changes the tens from 1 to 2 and writes a
    // line, going from 21% to 25% does not.
    const int tensBefore = int(downloadProgress * 100) / 10;
    downloadProgress = double(bytesReceived) / double(bytesTotal);
    emit downloadProgressChanged();
    const int percent = int(downloadProgress * 100);
    if (percent / 10 > tensBefore)
        qDebug() << "[AppVersionManager] Download progress:" << percent << "%" << "(" << bytesReceived / 1024 << "KB /"
                 << bytesTotal / 1024 << "KB)";
}

void AppVersionManager::onDownloadError(QNetworkReply::NetworkError code)
{
    // Just records the error. Qt emits finished after errorOccurred, so clean-up, retry and the
    // message to the user are left to onDownloadFinished.
    if (!downloadReply)
        return;
    lastErrorCode = int(code);
    lastErrorString = downloadReply->errorString();
    qWarning() << "[AppVersionManager] ✗ Network error code:" << int(code) << "detail:" << lastErrorString;
}

void AppVersionManager::onDownloadFinished()
{
    if (!downloadReply)
        return;
    qint64 written = -1;
    bool whole = true;
    if (downloadFile) {
        // Fetches the bytes that arrived after the last readyRead. After an error the file is
        // going to be removed, so they are not wanted.
        if (downloadReply->error() == QNetworkReply::NoError)
            whole = onDownloadReadyRead();
        downloadFile->flush();
        // The size is taken after flushing, so that buffered bytes are counted, and the file is
        // closed before it is removed or opened again by path below.
        written = downloadFile->size();
        downloadFile->close();
    }
    // Ends one attempt. It must come after the last use of downloadReply, and uses deleteLater
    // because this code runs inside a signal of that very reply.
    const auto release = [this] {
        downloadReply->deleteLater();
        downloadReply = nullptr;
        if (downloadFile) {
            downloadFile->deleteLater();
            downloadFile = nullptr;
        }
    };

    if (downloadReply->error() != QNetworkReply::NoError) {
        int code = lastErrorCode != 0 ? lastErrorCode : int(downloadReply->error());
        const BoundedTransfer::Breach breach = BoundedTransfer::breachOf(downloadReply);
        // no connection in time counts as a time-out (retried); a body too large or a transfer
        // over its deadline stays a cancelled one (not retried)
        if (breach == BoundedTransfer::Breach::ConnectTimeout)
            code = QNetworkReply::TimeoutError;
        if (breach != BoundedTransfer::Breach::None)
            lastErrorString = BoundedTransfer::describe(breach);
        const QString detail = !lastErrorString.isEmpty() ? lastErrorString : downloadReply->errorString();
        qWarning() << "[AppVersionManager] ✗ Download failed, code:" << code << "detail:" << detail;
        QFile::remove(downloadFilePath);
        if (isRetryableError(code) && retryCount < kMaxRetries) {
            ++retryCount;
            // The wait grows by one step per retry: with a step of 1000 ms it would be 1000 ms,
            // then 2000 ms. Returning without touching isDownloading keeps the download counted as
            // running meanwhile.
            const int delay = retryCount * retryStepMs;
            qWarning() << "[AppVersionManager] Retrying download in" << delay << "ms, retry:" << retryCount << "/" << kMaxRetries;
            release();
            QTimer::singleShot(delay, Qt::PreciseTimer, this, &AppVersionManager::retryDownload);
            return;
        }
        emit downloadError(downloadErrorMessage(code));
    } else {
        // The installer is started elevated: accept only a whole, 2xx, executable body.
        const int status = downloadReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Without a Content-Length header the length comparison is skipped, and the check of the
        // executable itself has to detect a cut-off body. A reply with no HTTP status reads as 0
        // and is rejected.
        const QVariant declared = downloadReply->header(QNetworkRequest::ContentLengthHeader);
        QString problem;
        if (status < 200 || status > 299)
            problem = QStringLiteral("status %1").arg(status);
        else if (!whole)
            problem = QStringLiteral("more than %1 bytes").arg(installerMaxBytes);
        else if (declared.isValid() && declared.toLongLong() != written)
            problem = QStringLiteral("%1 of %2 bytes").arg(written).arg(declared.toLongLong());
        else if (!isCompleteExecutable(downloadFilePath))
            problem = QStringLiteral("not a complete executable");
        // A rejected body is removed and reported at once, without a retry. Removing it matters
        // because startDownload would otherwise take the file for a finished download.
        if (!problem.isEmpty()) {
            qWarning() << "[AppVersionManager] ✗ Download rejected:" << problem;
            QFile::remove(downloadFilePath);
            emit downloadError(isEnglishConfigured() ? QLatin1String(kFailedTextEnglish) : QString::fromUtf8(kFailedTextChinese));
        } else {
            qDebug() << "[AppVersionManager] ========== Download Completed ==========";
            qDebug() << "[AppVersionManager] Path:" << downloadFilePath;
            qDebug() << "[AppVersionManager] Size:" << written / 0x100000 << "MB";
            emit downloadFinished();
        }
    }
    // The signals above go out before this point, so a directly connected slot still sees
    // isDownloading as true.
    release();
    isDownloading = false;
    emit isDownloadingChanged();
}

QString AppVersionManager::downloadErrorMessage(int code) const
{
    const bool english = isEnglishConfigured();
    // Being offline overrides the code: whatever failed, the user is then told about the network.
    if (!networkAvailable || isNetworkTextCode(code))
        return english ? QLatin1String(kNetworkTextEnglish) : QString::fromUtf8(kNetworkTextChinese);
    return english ? QLatin1String(kFailedTextEnglish) : QString::fromUtf8(kFailedTextChinese);
}

void AppVersionManager::stopDownload()
{
    // Without a reply there is no transfer to abort, but a retry may be waiting; clearing
    // isDownloading is what makes retryDownload do nothing. After a finished download this branch
    // resets the progress and leaves the file and its path in place.
    if (!isDownloading || !downloadReply) {
        qDebug() << "[AppVersionManager] No active download to stop";
        if (isDownloading) {
            isDownloading = false;
            emit isDownloadingChanged();
        }
        if (downloadProgress > 0) {
            downloadProgress = 0;
            emit downloadProgressChanged();
        }
        return;
    }
    qDebug() << "[AppVersionManager] Stopping download...";
    // Must precede abort, which emits finished: onDownloadFinished would otherwise report an error
    // for a stop the user asked for, and would clear downloadReply while it is still used below.
    downloadReply->disconnect(this);
    downloadReply->abort();
    if (downloadFile) {
        downloadFile->close();
        if (QFile::exists(downloadFilePath))
            QFile::remove(downloadFilePath);
        downloadFile->deleteLater();
        downloadFile = nullptr;
    }
    downloadReply->deleteLater();
    downloadReply = nullptr;
    isDownloading = false;
    downloadProgress = 0;
    emit isDownloadingChanged();
    emit downloadProgressChanged();
    downloadFilePath.clear();
    qDebug() << "[AppVersionManager] Download stopped, ready for new download";
}

QString AppVersionManager::installerCommand(const QString &nativePath)
{
    // The path goes into a single-quoted PowerShell string, where a quote is written by doubling
    // it, so C:\it's\a.exe becomes 'C:\it''s\a.exe'. PowerShell also treats the curly forms as
    // single quotes, hence the longer list.
    QString quoted = nativePath;
    for (const QChar quote : {QChar(u'\''), QChar(u'\u2018'), QChar(u'\u2019'), QChar(u'\u201A'), QChar(u'\u201B')})
        quoted.replace(quote, QString(2, quote));
    // The path is substituted last, so a "%1" occurring in a folder name is not taken for a
    // placeholder.
    return QStringLiteral("Start-Sleep -Seconds %1; Start-Process -FilePath '%2' -Verb RunAs")
        .arg(kInstallerSleepSeconds)
        .arg(quoted);
}

bool AppVersionManager::isCompleteExecutable(const QString &path)
{
    QFile file(path);
    // An empty file cannot be mapped, and one above the download limit cannot have come from an
    // accepted download.
    if (BoundedFile::openRegular(file) != BoundedFile::Status::Ok || file.size() <= 0 || file.size() > installerMaxBytes)
        return false;
    uchar *mapped = file.map(0, file.size());
    if (!mapped)
        return false;
    // fromRawData does not copy, so the check has to be finished before the mapping is removed.
    const bool complete = InstallerImage::isComplete(QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), file.size()));
    file.unmap(mapped);
    return complete;
}

void AppVersionManager::installUpdate()
{
    if (downloadFilePath.isEmpty() || !QFile::exists(downloadFilePath)) {
        qWarning() << "[AppVersionManager] ✗ Installer file not found:" << downloadFilePath;
        emit downloadError(QStringLiteral("Installer file not found"));
        return;
    }
    // whatever lies there now is started elevated: check it again
    if (!isCompleteExecutable(downloadFilePath)) {
        qWarning() << "[AppVersionManager] ✗ Installer file is not a complete executable:" << downloadFilePath;
        QFile::remove(downloadFilePath);
        // With the path cleared, the next startDownload goes straight to a new transfer.
        downloadFilePath.clear();
        emit downloadError(QStringLiteral("Installer file not found"));
        return;
    }
    qDebug() << "[AppVersionManager] ========== Starting Installer ==========";
    qDebug() << "[AppVersionManager] Path:" << downloadFilePath;
    const QString native = QDir::toNativeSeparators(downloadFilePath).replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QString command = installerCommand(native);
    const QString powerShell = QString::fromStdString(ProcessControl::hostProgramPath(ProcessControl::kPowerShellPath));
    // Success means that PowerShell was started, not that the installer runs: the sleep and the
    // elevation prompt happen later in that detached process, and a refusal there is not reported
    // back.
    if (QProcess::startDetached(powerShell, {QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"),
                                             QStringLiteral("Bypass"), QStringLiteral("-Command"), command})) {
        qDebug() << "[AppVersionManager] ✓ Elevated installer launch scheduled successfully";
        qDebug() << "[AppVersionManager] Command:" << command;
    } else {
        qWarning() << "[AppVersionManager] ⚠ Failed to schedule installer launch via PowerShell, fallback to ShellExecuteW(runas)";
        const intptr_t result = ProcessControl::shellExecuteRunAs(downloadFilePath.toStdString());
        // ShellExecute reports success with a value above 32; lower values are error codes. On
        // failure the application stays open, so the user can try again.
        if (result <= 32) {
            qWarning() << "[AppVersionManager] ✗ Failed to start installer with elevation, error code:" << qint64(result);
            emit downloadError(QStringLiteral("Failed to start installer"));
            return;
        }
        qDebug() << "[AppVersionManager] ✓ Installer started successfully via ShellExecuteW(runas)";
    }
    qDebug() << "[AppVersionManager] Closing application in 500ms...";
    // Reached after either way of launching. The delay goes through the event loop, so pending
    // events are still handled before the application ends.
    QTimer::singleShot(kQuitDelayMs, Qt::PreciseTimer, this, &AppVersionManager::quitApplication);
}

void AppVersionManager::quitApplication()
{
    qDebug() << "[AppVersionManager] Quitting application...";
    // Asks the main event loop to return with code 0; control comes back here first, and the
    // shutdown follows once the loop has ended.
    QCoreApplication::exit(0);
}
