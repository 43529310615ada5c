// AppVersionManager against an update server of the test's own, with the registry file, the
// version resource and the reachability through their fakes.
#include "appversionmanager.h"
#include "configmanager.h"
#include "hostilehttpserver.h"
#include "installerimage.h"
#include "logcapture.h"
#include "networkreachability.h"
#include "processcontrol.h"
#include "processmemory.h"
#include "testpaths.h"
#include "updateservertestsupport.h"
#include "versionresource.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using Reachability = NetworkReachability::Reachability;

namespace {

// Served by the test server as the download, and read back as the reference that a finished
// download must match byte for byte. It is initialised before main(), so binFile() runs while no
// application object exists yet.
const QString kInstaller = TestPaths::binFile("velmorix-installer");
// The two texts a failed transfer can end in: the network text once the third attempt has failed
// too, the failed text where the first failure is final and no retry follows.
constexpr char kNetworkText[] = "Network exception. Please try again later.";
constexpr char kFailedText[] = "Download failed.";

// the process's messages; none reaches the output
LogCapture g_log(LogCapture::PassOn::Nothing);

// The mode is inserted after the extra values are copied, so it wins over a "mode" key in extra.
// fault("status", {{"status", 503}}) gives {"status": 503, "mode": "status"}.
QJsonObject fault(const QString &mode, const QJsonObject &extra = {})
{
    QJsonObject object = extra;
    object.insert("mode", mode);
    return object;
}

// Builds a configuration with one entry, under the project name that the manager sends as
// proj_name. init() selects English, so with the defaults the tests expect "notes" as the
// description.
QJsonObject appVersion(const QString &version, const QString &zh = "说明", const QString &en = "notes")
{
    return TestUpdateServer::versionConfig(
        {{"KavroVelmorix2x2", QJsonObject{{"f_ver", version}, {"f_remark", zh}, {"f_remark_en", en}}}});
}

// Joins the name to the folder without creating anything; a caller that needs a subfolder makes it
// first, as install() does for its homes.
QString tempPath(const QString &name)
{
    return QDir(qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath())).filePath(name);
}

// Replaces the whole registry file, so keys from an earlier call are gone. The arguments
// distinguish null from empty: a null value leaves its key out, while "" writes the key with empty
// data.
void writeRegistry(const QString &value, const QString &wowValue)
{
    QJsonObject keys;
    const auto add = [&keys](const char *key, const QString &value) {
        if (!value.isNull())
            keys.insert(QString("HKEY_LOCAL_MACHINE\\") + key,
                        QJsonObject{{"DisplayVersion", QJsonObject{{"type", "REG_SZ"}, {"data", value}}}});
    };
    add(AppVersionManager::kUninstallKey, value);
    add(AppVersionManager::kUninstallKeyWow64, wowValue);
    QFile file(tempPath("registry.json"));
    // QVERIFY returns from this helper only. The test is marked as failed, but its caller carries
    // on with whatever file is there.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(keys).toJson());
}

// Packs four 16-bit parts into the two 32-bit words of the fixed record, high part first. For 2,
// 1, 0, 7 that gives 0x00020001 and 0x00000007. Another signature can be passed in to build a
// record that the reader must reject.
VersionResource::Info fixedVersion(quint16 a, quint16 b, quint16 c, quint16 d, quint32 signature = VersionResource::kFixedSignature)
{
    VersionResource::Info info;
    info.fixed = VersionResource::FixedFileInfo{signature, quint32(a) << 16 | b, quint32(c) << 16 | d};
    return info;
}

} // namespace

// The data tables carry this type in a column, and addColumn and QFETCH need its metatype. The
// macro specialises a template of the global scope, so it has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(std::optional<VersionResource::Info>)

class TstAppVersionManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // version and check
    void compareVersions_data();
    void compareVersions();
    void installedVersion_data();
    void installedVersion();
    void embeddedVersionRecord();
    void check_data();
    void check();
    void languageSwitchSwapsTheNotes();
    void lastOfTwoOverlappingAnswersWins();
    void reachability();

    // download
    void downloads_data();
    void downloads();
    void retriesStartAfterTheirDelays();
    void stopDuringTheRetryWait();
    void secondStartOnlyLogs();
    void finishedDownloadIsReportedAtTheNextTurn();
    void refusedStarts_data();
    void refusedStarts();
    void executableCheck_data();
    void executableCheck();
    void executableCheckIsBounded();
    void hostileVersionServer_data();
    void hostileVersionServer();
    void hostileInstallerHost_data();
    void hostileInstallerHost();

    // installation
    void installerCommandDoublesEveryQuote();
    void install_data();
    void install();
    void runasRefusedKeepsRunning();
    void installWithoutADownload();
    void installRefusesAReplacedFile();

private:
    // The pointer returned is owned by m_manager and is valid until cleanup(). It is null when the
    // server does not start or the check does not end in time, so callers verify it before use.
    AppVersionManager *checkedManager(const QJsonObject &config = {});
    // The two spies must be connected before the download starts. They are only read here, so
    // counts from an earlier download stay in them.
    bool waitForDownload(AppVersionManager &manager, QSignalSpy &finished, QSignalSpy &errors, int timeoutMs = 20000);

    std::unique_ptr<TestUpdateServer> m_server;
    // Registered as the global instance by initTestCase(). It is declared before m_manager and is
    // therefore destroyed after it.
    FakeNetworkReachability m_reachability;
    // Kept in the fixture rather than in the test, so that cleanup() destroys it even when a
    // failed QVERIFY leaves the test early.
    std::unique_ptr<AppVersionManager> m_manager;
    // The HOME of the start of the run, which init() puts back because install() moves HOME into
    // the test folder.
    QString m_home;
};

// Sets what holds for the whole run. What single tests change, such as HOME, the PowerShell path
// and the reachability value, is set again by init() before the next row.
void TstAppVersionManager::initTestCase()
{
    g_log.install();
    // Must name the same file that writeRegistry() writes; the record file below must likewise
    // match the one that init() removes and install() reads.
    qputenv("VELMORIX_REGISTRY", tempPath("registry.json").toUtf8());
    qputenv("VELMORIX_INSTALLER_RECORD", tempPath("installer-record.txt").toUtf8());
    qputenv("VELMORIX_POWERSHELL", TestPaths::binFile("velmorix-powershell").toLocal8Bit());
    m_home = qEnvironmentVariable("HOME");
    NetworkReachability::setInstanceForTests(&m_reachability);
}

// Runs before each test function and each data row, so a row starts from version 1.0.0, English
// and an online network whatever the row before it did. Limits that are not set here have to be
// put back by the test that changes them, which is why some tests hold a scope guard.
void TstAppVersionManager::init()
{
    g_log.clear();
    qputenv("HOME", m_home.toUtf8());
    qputenv("VELMORIX_POWERSHELL", TestPaths::binFile("velmorix-powershell").toLocal8Bit());
    // With the old record gone, a record found later proves that an installer ran in this very
    // row, and a missing one proves that none did.
    QFile::remove(tempPath("installer-record.txt"));
    writeRegistry("1.0.0", {});
    // Without a version resource the installed version comes from the registry file alone, unless
    // a test sets a reader of its own.
    VersionResource::setReaderForTests([](const QString &) { return std::nullopt; });
    m_reachability.setReachability(Reachability::Online);
    ConfigManager::instance()->setLanguage("English");
    // The wait before a retry is this step times the number of failures so far: 1200 ms before the
    // second attempt and 2400 ms before the third. Tests that don't measure the delays lower it
    // without a guard, since it is set again here.
    AppVersionManager::retryStepMs = 1200;
    AppVersionManager::transferTimeoutMs = 30000;
}

// Also runs after a failed test. The manager goes first, so that it has no request under way to a
// server that is already gone. m_server is null in tests that never started one.
void TstAppVersionManager::cleanup()
{
    m_manager.reset();
    if (m_server)
        m_server->stop();
    m_server.reset();
}

// A manager whose check against a fresh server (configured so) has finished.
AppVersionManager *TstAppVersionManager::checkedManager(const QJsonObject &config)
{
    m_server = std::make_unique<TestUpdateServer>();
    if (!m_server->start(config, kInstaller))
        return nullptr;
    // Has to come before the check, which takes both the address of the version service and the
    // installer host from the environment.
    m_server->exportVariables();
    m_manager = std::make_unique<AppVersionManager>();
    // Connected before the check starts, so the end of the check cannot be missed.
    QSignalSpy checked(m_manager.get(), &AppVersionManager::versionCheckFinished);
    m_manager->checkForUpdates();
    // versionCheckFinished is also emitted when a check fails. A pointer that is not null
    // therefore says that the check has ended, not that it brought a version.
    return checked.wait(10000) ? m_manager.get() : nullptr;
}

bool TstAppVersionManager::waitForDownload(AppVersionManager &manager, QSignalSpy &finished, QSignalSpy &errors, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QTest::qWait(20);
        // Neither half is enough alone. A reused file is reported only at a later turn of the
        // event loop, when the manager may no longer be downloading, and the spies may still hold
        // a signal from an earlier download.
        if (!manager.getIsDownloading() && finished.size() + errors.size() > 0) {
            // A second finish or error arriving within these 100 ms shows up in the caller's
            // counts. hostileInstallerHost() subtracts the same 100 ms from the time it measures,
            // so the two values must change together.
            QTest::qWait(100); // nothing more may follow
            return true;
        }
    }
    return false;
}

// The column update is true only where the offer is strictly newer than the installed version;
// equal versions give false.
void TstAppVersionManager::compareVersions_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<bool>("update");
    QTest::newRow("1.2 and 1.2.0 are equal") << "1.2" << "1.2.0" << false;
    // Compared as text, "1.10.0" would sort before "1.9.9", because the character 1 comes before
    // 9. As numbers, 10 is greater than 9 in the second part.
    QTest::newRow("parts compare as numbers") << "1.9.9" << "1.10.0" << true;
    QTest::newRow("an empty offer counts as 0") << "1.2.3" << "" << false;
    QTest::newRow("older offer") << "2.0" << "1.9.9" << false;
    // The installed "1.x.3" is read as 1.0.3, which is below 1.0.4.
    QTest::newRow("a part that is no number counts as 0") << "1.x.3" << "1.0.4" << true;
    // The missing fourth part of the installed version counts as 0, and 0 is below 1. The same
    // rule makes 1.2 and 1.2.0 equal.
    QTest::newRow("a longer offer") << "1.0.0" << "1.0.0.1" << true;
}

void TstAppVersionManager::compareVersions()
{
    QFETCH(QString, installed);
    QFETCH(QString, offered);
    QFETCH(bool, update);
    QCOMPARE(AppVersionManager::compareVersions(installed, offered), update);
}

// The rows walk down the sources of the version: the first registry key, the WOW64 key, the
// version resource, and 1.0.0 when none of them gives one. A blank value counts as no value, so
// the search goes on to the next source.
void TstAppVersionManager::installedVersion_data()
{
    QTest::addColumn<QString>("registry");
    QTest::addColumn<QString>("wowRegistry");
    QTest::addColumn<std::optional<VersionResource::Info>>("resource");
    QTest::addColumn<QString>("version");

    const std::optional<VersionResource::Info> none;
    VersionResource::Info strings;
    // Two language and code page pairs, of which only the second has strings. The lookup has to go
    // past 0804 to find the version. The key of a string is the pair in lower-case hex, 0x0409 and
    // 0x04b0 giving "040904b0".
    strings.translations = {{0x0804, 0x04b0}, {0x0409, 0x04b0}};
    strings.strings.insert("040904b0\\ProductVersion", "3.2.1");
    VersionResource::Info fileVersionOnly;
    fileVersionOnly.translations = {{0x0409, 0x04b0}};
    fileVersionOnly.strings.insert("040904b0\\FileVersion", "3.0.7");
    VersionResource::Info badSignature = fixedVersion(9, 9, 9, 9, 0x12345678);

    QTest::newRow("registry value trimmed") << " 2.3.4 \t" << QString() << none << "2.3.4";
    QTest::newRow("second key when the first is blank") << "   " << "2.0.1" << none << "2.0.1";
    QTest::newRow("blanks fall through to the resource") << "  " << "" << std::optional(fixedVersion(2, 1, 0, 0)) << "2.1.0";
    QTest::newRow("a fourth part is kept") << QString() << QString() << std::optional(fixedVersion(2, 1, 0, 7)) << "2.1.0.7";
    QTest::newRow("product version of the first table that has one") << QString() << QString() << std::optional(strings)
                                                                       << "3.2.1";
    QTest::newRow("file version when there is no product version") << QString() << QString()
                                                                    << std::optional(fileVersionOnly) << "3.0.7";
    QTest::newRow("a wrong signature and no tables") << QString() << QString() << std::optional(badSignature) << "1.0.0";
    // The 1.0.0 here is the manager's own fallback and not the value written by init(): two null
    // arguments make writeRegistry() replace that file with an empty object.
    QTest::newRow("no version anywhere") << QString() << QString() << none << "1.0.0";
}

void TstAppVersionManager::installedVersion()
{
    QFETCH(QString, registry);
    QFETCH(QString, wowRegistry);
    QFETCH(std::optional<VersionResource::Info>, resource);
    QFETCH(QString, version);
    // The registry file and the reader are replaced before the manager is made, so it cannot
    // report a version left from init().
    writeRegistry(registry, wowRegistry);
    VersionResource::setReaderForTests([resource](const QString &) { return resource; });
    AppVersionManager manager;
    QCOMPARE(manager.getCurrentVersion(), version);
}

void TstAppVersionManager::embeddedVersionRecord()
{
    // init() has installed a reader that finds nothing. Passing an empty one takes it off, so
    // read() looks at the real file. This must happen before both reads, and the next init() puts
    // the fake back.
    const std::optional<VersionResource::Info> info = [] {
        VersionResource::setReaderForTests({});
        return VersionResource::read(TestPaths::binFile("KavroVelmorix2x2"));
    }();
    QVERIFY(info.has_value());
    QVERIFY(info->fixed.has_value());
    QCOMPARE(info->fixed->signature, VersionResource::kFixedSignature);
    QCOMPARE(info->fixed->fileVersionMS, 1u << 16);
    QCOMPARE(info->fixed->fileVersionLS, 0u);
    QCOMPARE(info->strings.value("040904b0\\ProductVersion"), "1.0.0.0");
    // this test program carries no record
    QVERIFY(!VersionResource::read(QCoreApplication::applicationFilePath()).has_value());
}

// The columns latest, update and notes describe the state after a second check, so a row shows
// both what a good answer replaces and what a failed one leaves alone.
void TstAppVersionManager::check_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QJsonObject>("second");   // the configuration of a second check
    QTest::addColumn<QString>("latest");       // after the second check
    QTest::addColumn<bool>("update");
    QTest::addColumn<QString>("notes");

    // the first check always offers 1.1.0 with the notes "notes"
    QTest::newRow("a newer offer") << "1.0.0" << appVersion("1.2.0", "新", "new") << "1.2.0" << true << "new";
    // The first check has offered 1.1.0, so the latest version still changes to 1.2.0 here. There
    // is no update, because the installed 1.2 counts as 1.2.0.
    QTest::newRow("an equal offer turns the update off") << "1.2" << appVersion("1.2.0") << "1.2.0" << false << "notes";
    QJsonObject withoutVersion = appVersion("1.1.0");
    withoutVersion.insert("faults", QJsonObject{{"upinfo", fault("no-f_ver")}});
    // Although it is configured as a fault, this reply is a valid one for the manager: the latest
    // version becomes empty, and an empty offer counts as 0, so the update goes away.
    QTest::newRow("a reply without f_ver") << "1.0.0" << withoutVersion << "" << false << "notes";
    // failures leave everything as the first check set it
    QTest::newRow("network error") << "1.0.0" << TestUpdateServer::faultConfig("upinfo", fault("status", {{"status", 500}}))
                                   << "1.1.0" << true << "notes";
    QTest::newRow("invalid JSON") << "1.0.0" << TestUpdateServer::faultConfig("upinfo", fault("html")) << "1.1.0" << true
                                  << "notes";
    QTest::newRow("an object") << "1.0.0" << TestUpdateServer::faultConfig("upinfo", fault("object")) << "1.1.0" << true
                               << "notes";
    QTest::newRow("an empty array") << "1.0.0" << TestUpdateServer::faultConfig("upinfo", fault("empty-array")) << "1.1.0"
                                    << true << "notes";
}

void TstAppVersionManager::check()
{
    QFETCH(QString, installed);
    QFETCH(QJsonObject, second);
    QFETCH(QString, latest);
    QFETCH(bool, update);
    QFETCH(QString, notes);
    writeRegistry(installed, {});
    AppVersionManager *manager = checkedManager(appVersion("1.1.0"));
    QVERIFY(manager);
    QCOMPARE(manager->getLatestVersion(), "1.1.0");
    // The expected value comes from compareVersions(), which has a test of its own. It is true for
    // the installed 1.0.0 and false for 1.2, as 1.1.0 is older than that.
    QCOMPARE(manager->getShowUpdateLayout(), AppVersionManager::compareVersions(installed, "1.1.0"));
    QCOMPARE(manager->getUpdateDescription(), "notes");

    // The running server answers by the new configuration from here on, so the second check gets
    // the second answer from the same address.
    m_server->writeConfig(second);
    QSignalSpy checked(manager, &AppVersionManager::versionCheckFinished);
    QSignalSpy latestChanged(manager, &AppVersionManager::latestVersionChanged);
    manager->checkForUpdates();
    QVERIFY(checked.wait(10000));
    // Leaves time for a second versionCheckFinished, which the count below would then show.
    QTest::qWait(50);
    QCOMPARE(checked.size(), 1);
    QCOMPARE(manager->getLatestVersion(), latest);
    QCOMPARE(manager->getShowUpdateLayout(), update);
    QCOMPARE(manager->getUpdateDescription(), notes);
    // a failed check emits nothing but its end
    const bool failed = second.contains("faults") && second["faults"].toObject()["upinfo"].toObject()["mode"] != "no-f_ver";
    // The successful rows lead from 1.1.0 to another value, 1.2.0 or an empty one, so they give
    // exactly one change signal.
    QCOMPARE(latestChanged.size(), failed ? 0 : 1);

    const QList<QJsonObject> requests = m_server->requests();
    // One request for each of the two checks. A failed check, for example one answered with 500,
    // is thus not repeated by itself.
    QCOMPARE(requests.size(), 2);
    for (const QJsonObject &request : requests) {
        QCOMPARE(request["path"].toString(), "/upinfo_test.aspx");
        QCOMPARE(request["query"].toString(), "proj_name=KavroVelmorix2x2");
        QCOMPARE(request["headers"].toObject()["User-Agent"].toString(), "KavroVelmorix2x2");
    }
}

void TstAppVersionManager::languageSwitchSwapsTheNotes()
{
    AppVersionManager *manager = checkedManager(appVersion("1.1.0", "中文说明", "English notes"));
    QVERIFY(manager);
    QVERIFY(manager->getIsLanguageEnglish());
    QCOMPARE(manager->getUpdateDescription(), "English notes");
    QSignalSpy description(manager, &AppVersionManager::updateDescriptionChanged);
    QSignalSpy language(manager, &AppVersionManager::isLanguageEnglishChanged);
    manager->setIsLanguageEnglish(false);
    QCOMPARE(manager->getUpdateDescription(), "中文说明");
    // Setting the value it already has emits nothing, which is why both counts below stay at 1
    // after two calls.
    manager->setIsLanguageEnglish(false);
    QCOMPARE(language.size(), 1);
    QCOMPARE(description.size(), 1);
    manager->setIsLanguageEnglish(true);
    QCOMPARE(manager->getUpdateDescription(), "English notes");
    QTest::qWait(100);
    // Both texts come with one reply and are kept, so two switches of the language cause no
    // further request. The wait above gives a stray one time to arrive.
    QCOMPARE(m_server->requests().size(), 1);
}

// The last answer to arrive counts, not the last check to be started: the manager does not drop
// the reply of an older check when a newer one has already been answered.
void TstAppVersionManager::lastOfTwoOverlappingAnswersWins()
{
    AppVersionManager *manager = checkedManager(appVersion("1.1.0"));
    QVERIFY(manager);
    QJsonObject slow = appVersion("2.0.0");
    slow.insert("faults", QJsonObject{{"upinfo", fault("late", {{"delayMs", 800}})}});
    m_server->writeConfig(slow);
    QSignalSpy checked(manager, &AppVersionManager::versionCheckFinished);
    manager->checkForUpdates();
    // The slow request must have reached the server before the configuration changes. Otherwise it
    // could be answered with 3.0.0 as well, and the two answers could not be told apart.
    QTRY_COMPARE(m_server->requests().size(), 2);
    m_server->writeConfig(appVersion("3.0.0"));
    manager->checkForUpdates();
    // The second check overtakes the one held back for 800 ms, so the first end to be seen belongs
    // to 3.0.0.
    QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 1, 5000);
    QCOMPARE(manager->getLatestVersion(), "3.0.0");
    // The delayed answer arrives now and replaces 3.0.0 with 2.0.0.
    QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 2, 5000);
    QCOMPARE(manager->getLatestVersion(), "2.0.0");
}

void TstAppVersionManager::reachability()
{
    m_reachability.setReachability(Reachability::Disconnected);
    {
        AppVersionManager manager;
        QVERIFY(!manager.getNetworkAvailable());
        QSignalSpy changed(&manager, &AppVersionManager::networkAvailableChanged);
        // Site already counts as available, so the step from Site to Online below is no change and
        // the count stays at 1.
        m_reachability.setReachability(Reachability::Site);
        QVERIFY(manager.getNetworkAvailable());
        m_reachability.setReachability(Reachability::Online);
        QCOMPARE(changed.size(), 1);
        m_reachability.setReachability(Reachability::Local);
        QVERIFY(!manager.getNetworkAvailable());
        // a backend that cannot tell counts as online
        m_reachability.setReachability(Reachability::Unknown);
        QVERIFY(manager.getNetworkAvailable());
        // The three changes are Disconnected to Site, Online to Local, and Local to Unknown.
        QCOMPARE(changed.size(), 3);
    }
    // The first manager is already destroyed here, at the end of its block, before the fake is
    // taken away. With neither an instance nor a backend, the network counts as available.
    NetworkReachability::setInstanceForTests(nullptr);
    NetworkReachability::setNoBackendForTests(true);
    {
        AppVersionManager manager;
        QVERIFY(manager.getNetworkAvailable());
    }
    // Both settings have to be put back for the later tests, because init() only sets the value of
    // the fake and does not register it again.
    NetworkReachability::setNoBackendForTests(false);
    NetworkReachability::setInstanceForTests(&m_reachability);
}

// attempts: how many requests reach the installer path; error: the downloadError text, or
// empty when the download must finish with an intact installer.
void TstAppVersionManager::downloads_data()
{
    QTest::addColumn<QJsonObject>("faults");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("error");

    QTest::newRow("the installer") << QJsonObject() << 1 << QString();
    // The 2 counts the request that is redirected and the one it leads to, since downloads()
    // counts requests by the end of their path.
    QTest::newRow("a followed redirect") << QJsonObject{{"installer", fault("redirect")}} << 2 << QString();
    QTest::newRow("404 is not retried") << QJsonObject{{"installer", fault("status", {{"status", 404}})}} << 1 << kFailedText;
    // The connection is refused before any request is read, so the server counts none. That the
    // retries were used up shows in the network text.
    QTest::newRow("refused connections are retried") << QJsonObject{{"installer", fault("refuse")}} << 0 << kNetworkText;
    // Three requests are the first attempt and two retries.
    QTest::newRow("a closed connection is retried") << QJsonObject{{"installer", fault("close-mid-body")}} << 3 << kNetworkText;
    QTest::newRow("500 is retried") << QJsonObject{{"installer", fault("status")}} << 3 << kNetworkText;
    QTest::newRow("503 is retried") << QJsonObject{{"installer", fault("status", {{"status", 503}})}} << 3 << kNetworkText;
    QTest::newRow("a short body") << QJsonObject{{"installer", fault("short-body")}} << 3 << kNetworkText;
    // the transfer time-out cancels the stalled transfer: code 5, not retryable
    QTest::newRow("a stalled transfer") << QJsonObject{{"installer", fault("stall")}} << 1 << kFailedText;
    // The status is fine, but the body is no complete executable. This is found after the
    // transfer, and it is not retried.
    QTest::newRow("an HTML page with 200") << QJsonObject{{"installer", fault("html")}} << 1 << kFailedText;
    // The count of 1 shows that the installer is not fetched over plain HTTP once the redirect
    // leads away from HTTPS.
    QTest::newRow("a redirect from https to http") << QJsonObject{{"installer", fault("redirect-to-http")}} << 1
                                                   << kFailedText;
}

void TstAppVersionManager::downloads()
{
    QFETCH(QJsonObject, faults);
    QFETCH(int, attempts);
    QFETCH(QString, error);
    // With a step of 50 ms the two waits take 50 and 100 ms, and the stalled row ends after about
    // one second. init() sets both values again before the next row.
    AppVersionManager::retryStepMs = 50;
    AppVersionManager::transferTimeoutMs = 1000;
    // The faults concern only the installer, so the version check succeeds and the manager has an
    // address to download from.
    AppVersionManager *manager = checkedManager(QJsonObject{{"faults", faults}});
    QVERIFY(manager);
    QSignalSpy finished(manager, &AppVersionManager::downloadFinished);
    QSignalSpy errors(manager, &AppVersionManager::downloadError);
    QSignalSpy progress(manager, &AppVersionManager::downloadProgressChanged);
    manager->startDownload();
    // The flag is already set when startDownload() returns, before the event loop has run.
    QVERIFY(manager->getIsDownloading());
    QVERIFY(waitForDownload(*manager, finished, errors));

    const QString path = manager->getDownloadFilePath();
    // The path is fixed and can be asked for after a failed download too; the check below that no
    // file is left there depends on it.
    QCOMPARE(path, ConfigManager::dataFolder() + "/KavroVelmorixUpdate/KavroVelmorix2x2_Installer.exe");
    int installerRequests = 0;
    for (const QJsonObject &request : m_server->requests()) {
        if (request["path"].toString().endsWith("KavroVelmorix2x2_Installer.exe")) {
            ++installerRequests;
            QCOMPARE(request["headers"].toObject()["User-Agent"].toString(), "KavroVelmorix2x2-Updater");
        }
    }
    QCOMPARE(installerRequests, attempts);
    if (error.isEmpty()) {
        QCOMPARE(finished.size(), 1);
        QCOMPARE(errors.size(), 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QFile original(kInstaller);
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), original.readAll());
        QCOMPARE(manager->getDownloadProgress(), 1.0);
    } else {
        QCOMPARE(finished.size(), 0);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), error);
        QVERIFY(!QFile::exists(path));
    }
    // Holds for the failing rows as well, even for refused connections where no byte of a body
    // arrives.
    QVERIFY(progress.size() >= 1);
}

void TstAppVersionManager::retriesStartAfterTheirDelays()
{
    // the installer host cannot be resolved (code 3) until the third attempt
    AppVersionManager *manager = checkedManager();
    QVERIFY(manager);
    const QByteArray goodHost = qgetenv("VELMORIX_INSTALLER_HOST");
    // Names under .invalid never resolve, so the failure needs no real host. The address is taken
    // over by a check and not by startDownload(), hence the new check right after this line.
    qputenv("VELMORIX_INSTALLER_HOST", "https://no-such-host.invalid:8743");
    manager->checkForUpdates();
    QTRY_COMPARE(m_server->requests().size(), 2);
    QSignalSpy finished(manager, &AppVersionManager::downloadFinished);
    QSignalSpy errors(manager, &AppVersionManager::downloadError);
    // The request count shows only that the server has seen the second check. The wait lets its
    // reply reach the manager, so that the download below uses the address that cannot be
    // resolved.
    QTest::qWait(200);
    // The counts and times read below must come from this download alone.
    g_log.clear();
    manager->startDownload();
    // After the second failure the manager waits 2400 ms, long enough for the check started below
    // to bring the good address before the third attempt.
    QTRY_COMPARE_WITH_TIMEOUT(g_log.count("Download failed, code: 3"), 2, 10000);
    // during the second wait the address of a new check applies to the third attempt
    qputenv("VELMORIX_INSTALLER_HOST", goodHost);
    manager->checkForUpdates();
    QVERIFY(waitForDownload(*manager, finished, errors));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(errors.size(), 0);

    const QList<double> failures = g_log.times("Download failed, code:");
    const QList<double> attempts = g_log.times("Attempt:");
    QCOMPARE(failures.size(), 2);
    QCOMPARE(attempts.size(), 3);
    // Measured from the logged failure to the next attempt, so the time that the failed name
    // lookup takes is not part of it. The 500 ms above each delay leave room for a busy machine.
    const double second = attempts[1] - failures[0];
    const double third = attempts[2] - failures[1];
    QVERIFY2(second >= 1200 && second < 1700, qPrintable(QString::number(second)));
    QVERIFY2(third >= 2400 && third < 2900, qPrintable(QString::number(third)));

    // three such failures: one error
    qputenv("VELMORIX_INSTALLER_HOST", "https://no-such-host.invalid:8743");
    AppVersionManager::retryStepMs = 50;
    QSignalSpy checked(manager, &AppVersionManager::versionCheckFinished);
    manager->checkForUpdates();
    // The check has to be over before the good host goes back into the environment. The failing
    // download that follows then shows that the address of the last check is used, whatever the
    // variable says by then.
    QVERIFY(checked.wait(5000));
    qputenv("VELMORIX_INSTALLER_HOST", goodHost);
    // Without this the manager would reuse the file of the first download and report success
    // without a single attempt.
    QFile::remove(manager->getDownloadFilePath());
    manager->startDownload();
    QVERIFY(waitForDownload(*manager, finished, errors));
    // The spies go on counting from the first half: the one finish is the earlier one, and the one
    // error belongs to this download.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().toString(), kNetworkText);
    QCOMPARE(finished.size(), 1);
}

void TstAppVersionManager::stopDuringTheRetryWait()
{
    AppVersionManager *manager = checkedManager(QJsonObject{{"faults", QJsonObject{{"installer", fault("status")}}}});
    QVERIFY(manager);
    QSignalSpy errors(manager, &AppVersionManager::downloadError);
    manager->startDownload();
    // Once this message is logged no transfer is running, only the timer of the retry.
    // stopDownload() must cancel that as well.
    QTRY_COMPARE(g_log.count("Retrying download in"), 1);
    manager->stopDownload();
    QVERIFY(!manager->getIsDownloading());
    // Waits past the moment at which the second attempt would have begun, 1200 ms after the
    // failure.
    QTest::qWait(AppVersionManager::retryStepMs + 500);
    QCOMPARE(g_log.count("Attempt:"), 1);
    // A download that is stopped ends silently; it is not reported as an error.
    QCOMPARE(errors.size(), 0);
}

void TstAppVersionManager::secondStartOnlyLogs()
{
    AppVersionManager *manager = checkedManager(QJsonObject{{"faults", QJsonObject{{"installer", fault("late", {{"delayMs", 500}})}}}});
    QVERIFY(manager);
    QSignalSpy finished(manager, &AppVersionManager::downloadFinished);
    QSignalSpy errors(manager, &AppVersionManager::downloadError);
    manager->startDownload();
    // No turn of the event loop lies between the two calls, so the second can be turned away only
    // because the first has already marked the download as running.
    manager->startDownload();
    QCOMPARE(g_log.count("Download already in progress"), 1);
    QVERIFY(waitForDownload(*manager, finished, errors));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(g_log.count("Attempt:"), 1);
}

void TstAppVersionManager::finishedDownloadIsReportedAtTheNextTurn()
{
    AppVersionManager *manager = checkedManager();
    QVERIFY(manager);
    QSignalSpy finished(manager, &AppVersionManager::downloadFinished);
    QSignalSpy errors(manager, &AppVersionManager::downloadError);
    manager->startDownload();
    QVERIFY(waitForDownload(*manager, finished, errors));
    QCOMPARE(finished.size(), 1);
    // a second start reuses the file; whoever connects right after the call still hears it
    manager->startDownload();
    // Connected only after the call. It still receives the signal because the manager puts it off
    // to a later turn of the event loop; emitted within startDownload(), it would be missed here.
    QSignalSpy later(manager, &AppVersionManager::downloadFinished);
    QCOMPARE(finished.size(), 1); // nothing during the call itself
    QVERIFY(later.wait(1000));
    QCOMPARE(finished.size(), 2);
    // The second start sent nothing: the file already downloaded was used again.
    QCOMPARE(m_server->requests().size(), 2); // the check and one download
}

void TstAppVersionManager::refusedStarts_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("online");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("error");
    QTest::newRow("network unavailable") << true << false << "English" << "Network unavailable";
    // The same English text is expected under a Chinese setting, so this message does not follow
    // the language.
    QTest::newRow("network unavailable, Chinese") << true << false << "简体中文" << "Network unavailable";
    // The address comes from a version check, so a manager that has not made one has nothing to
    // download from, even when online.
    QTest::newRow("no check yet") << false << true << "English" << "Download URL is empty";
}

void TstAppVersionManager::refusedStarts()
{
    QFETCH(bool, checked);
    QFETCH(bool, online);
    QFETCH(QString, language);
    QFETCH(QString, error);
    ConfigManager::instance()->setLanguage(language);
    // The row without a check needs no server. Its manager is stored in m_manager all the same, so
    // that cleanup() destroys it like the others.
    AppVersionManager *manager = checked ? checkedManager() : (m_manager = std::make_unique<AppVersionManager>()).get();
    QVERIFY(manager);
    // Set after the check, so the network goes away only between the check and the download.
    m_reachability.setReachability(online ? Reachability::Online : Reachability::Disconnected);
    QSignalSpy errors(manager, &AppVersionManager::downloadError);
    manager->startDownload();
    // Unlike the finish of a reused file, a refusal is emitted during the call, so the spy is read
    // without running the event loop.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().toString(), error);
    QVERIFY(!manager->getIsDownloading());
}

// Most rows are altered copies of the real installer with one thing wrong, so a refusal can be
// traced to that one thing.
void TstAppVersionManager::executableCheck_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("complete");
    QFile file(kInstaller);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray image = file.readAll();
    QTest::newRow("the installer") << image << true;
    // The header stays intact and still describes the full file. Only comparing what it describes
    // with the real length shows that the end is missing.
    QTest::newRow("cut short") << image.left(image.size() - 100) << false;
    QTest::newRow("only the header") << image.left(64) << false;
    QTest::newRow("an HTML page") << QByteArray("<!DOCTYPE html><html></html>") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QByteArray otherClass = image;
    // Byte 4 of an ELF header is the class, 1 for 32-bit and 2 for 64-bit. The row swaps them, so
    // the image no longer suits the expected one.
    otherClass[4] = char(otherClass[4] == 2 ? 1 : 2);
    QTest::newRow("another class") << otherClass << false;
    QByteArray otherMachine = image;
    // The exclusive or with a value other than zero always changes the byte, whatever machine the
    // installer was built for.
    otherMachine[18] = char(otherMachine[18] ^ 0x7F);
    QTest::newRow("another machine") << otherMachine << false;
    QByteArray tablesOutside = image;
    // The 64-bit offset begins at byte 32 with its lowest byte first. Byte 6 of it is worth 2 to
    // the power of 48, so 0x7F there puts the table far outside any file of this size.
    tablesOutside[32 + 6] = char(0x7F); // the program headers' offset far past the end
    QTest::newRow("header tables outside the file") << tablesOutside << false;
}

void TstAppVersionManager::executableCheck()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, complete);
    QCOMPARE(InstallerImage::isComplete(bytes), complete);
}

// A file above the installer's size limit is refused unread.
void TstAppVersionManager::executableCheckIsBounded()
{
    const qint64 limit = AppVersionManager::installerMaxBytes;
    // init() does not set this limit, so it has to be put back here, also when a QVERIFY below
    // leaves the test early.
    const auto restore = qScopeGuard([limit] { AppVersionManager::installerMaxBytes = limit; });
    // Shows that the file passes under the normal limit, so the refusal below can come only from
    // the lowered one.
    QVERIFY(AppVersionManager::isCompleteExecutable(kInstaller));
    // One byte less than the file has, the closest limit at which it must be refused.
    AppVersionManager::installerMaxBytes = QFileInfo(kInstaller).size() - 1;
    QVERIFY(!AppVersionManager::isCompleteExecutable(kInstaller));
}

using Mode = HostileHttpServer::Mode;

// the peak memory a hostile transfer may add to this process, above its size limit
constexpr qint64 kMemoryAboveLimit = 32 * 1024 * 1024;

// In each row one limit is low and the others are too high to matter within endsWithinMs, so a
// check that ends in time was ended by the limit in the row's name.
void TstAppVersionManager::hostileVersionServer_data()
{
    QTest::addColumn<HostileHttpServer::Mode>("mode");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<bool>("keepAlive");
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<int>("endsWithinMs");
    for (const HostileHttpServer::BodyForm &form : HostileHttpServer::bodyForms()) {
        // Idle limit and deadline are 5 and 60 seconds, but the check has to end within 3. Only
        // the size limit can do that.
        QTest::addRow("endless answer, %s: the size limit", form.name)
            << Mode::EndlessBody << form.tls << form.chunked << form.keepAlive << 5000 << 60000 << 3000;
        // The idle limit of 500 ms has to act, as the deadline of 60 seconds is far away.
        QTest::addRow("stalled answer, %s: the idle limit", form.name)
            << Mode::Stall << form.tls << form.chunked << form.keepAlive << 500 << 60000 << 1500;
        if (!form.keepAlive) // no answer has no connection header
            QTest::addRow("no answer, %s: the idle limit", form.name)
                << Mode::Silent << form.tls << form.chunked << false << 500 << 60000 << 1500;
        // The reverse case: the stall is shorter than the idle limit of 5000 ms, so the overall
        // deadline of 800 ms has to end the check.
        QTest::addRow("stall within the idle limit, %s: the deadline", form.name)
            << Mode::Stall << form.tls << form.chunked << form.keepAlive << 5000 << 800 << 1800;
    }
}

// The check ends (versionCheckFinished) within its limit and changes nothing; memory stays
// bounded and the thread keeps running.
void TstAppVersionManager::hostileVersionServer()
{
    QFETCH(HostileHttpServer::Mode, mode);
    QFETCH(bool, tls);
    QFETCH(bool, chunked);
    QFETCH(bool, keepAlive);
    QFETCH(int, idleMs);
    QFETCH(int, deadlineMs);
    QFETCH(int, endsWithinMs);
    const int idle = AppVersionManager::versionIdleTimeoutMs;
    const int deadline = AppVersionManager::versionDeadlineMs;
    const QByteArray service = qgetenv("VELMORIX_UPDATE_SERVER");
    // Captures by value, so it holds what was read before the changes below. It also runs when a
    // QVERIFY returns early, and init() restores none of these three.
    const auto restore = qScopeGuard([=] {
        AppVersionManager::versionIdleTimeoutMs = idle;
        AppVersionManager::versionDeadlineMs = deadline;
        qputenv("VELMORIX_UPDATE_SERVER", service);
    });
    AppVersionManager::versionIdleTimeoutMs = idleMs;
    AppVersionManager::versionDeadlineMs = deadlineMs;
    HostileHttpServer server;
    QVERIFY(tls ? server.startTls() : server.start());
    // Both bodies offer 9.9.9, so using an unfinished answer would show up as a latest version.
    // The endless one leaves its last string open, and whatever follows never completes the JSON.
    const QByteArray body = mode == Mode::EndlessBody ? QByteArray(R"([{"f_ver":"9.9.9","f_remark":")")
                                                      : QByteArray(R"([{"f_ver":"9.9.9"}])");
    server.setResponse("/upinfo_test.aspx?proj_name=KavroVelmorix2x2", {mode, body, 0, "application/json", chunked, keepAlive});
    // Replaces the version service for the manager made below; this test starts no server of the
    // usual kind.
    qputenv("VELMORIX_UPDATE_SERVER", server.base().toEncoded());

    m_manager = std::make_unique<AppVersionManager>();
    QSignalSpy checked(m_manager.get(), &AppVersionManager::versionCheckFinished);
    StretchWatch watch;
    m_manager->checkForUpdates();
    // Waits 5 seconds longer than is allowed, so a check that ends too late is still seen and
    // printed, and then fails on the measured time below.
    QVERIFY(checked.wait(endsWithinMs + 5000));
    fprintf(stderr, "%s: ended after %s, %lld body bytes sent\n", QTest::currentDataTag(), qPrintable(watch.summary()),
            server.bodyBytesSent());
    QVERIFY(watch.elapsedMs() < endsWithinMs);
    // The manager is new and this was its first check, so an empty version and no offered update
    // mean that nothing of the answer was taken over.
    QCOMPARE(m_manager->getLatestVersion(), QString());
    QVERIFY(!m_manager->getShowUpdateLayout());
    QVERIFY(watch.threadKeptRunning());
    QVERIFY(watch.peakGrowthBytes() < AppVersionManager::kVersionMaxBytes + kMemoryAboveLimit);
}

void TstAppVersionManager::hostileInstallerHost_data()
{
    QTest::addColumn<HostileHttpServer::Mode>("mode");
    QTest::addColumn<bool>("tls");        // false: a plain server where TLS is expected (no handshake)
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<bool>("keepAlive");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("endsWithinMs");
    // the installer's size limit is 1 MiB here; the installer host speaks only HTTPS
    for (const HostileHttpServer::BodyForm &form : HostileHttpServer::bodyForms()) {
        // The plain forms are left out; a server without TLS is covered by the last row instead.
        if (!form.tls)
            continue;
        // Running into the size limit is final: one attempt and the failed text, since another try
        // would meet the same endless body.
        QTest::addRow("endless body, %s: the size limit, not retried", form.name)
            << Mode::EndlessBody << true << form.chunked << form.keepAlive << 60000 << 1 << kFailedText << 5000;
        // The test sets the transfer time-out to 5000 ms, so the deadline of 800 ms comes first.
        // It ends the whole download and leaves no room for a retry.
        QTest::addRow("a stall within the idle limit, %s: the deadline, not retried", form.name)
            << Mode::Stall << true << form.chunked << form.keepAlive << 800 << 1 << kFailedText << 1800;
    }
    // Three connection limits of 500 ms and the waits of 50 and 100 ms add up to 1650 ms, which
    // leaves a margin below the 3000 allowed.
    QTest::newRow("no TLS handshake: the connection limit, retried") << Mode::Silent << false << false << false << 60000 << 3
                                                                     << kNetworkText << 3000;
}

// Each download ends in one downloadError within its limits, with no file left and memory bounded.
void TstAppVersionManager::hostileInstallerHost()
{
    QFETCH(HostileHttpServer::Mode, mode);
    QFETCH(bool, tls);
    QFETCH(bool, chunked);
    QFETCH(bool, keepAlive);
    QFETCH(int, deadlineMs);
    QFETCH(int, attempts);
    QFETCH(QString, error);
    QFETCH(int, endsWithinMs);
    const qint64 maxBytes = AppVersionManager::installerMaxBytes;
    const int connectMs = AppVersionManager::installerConnectTimeoutMs;
    const int deadline = AppVersionManager::installerDeadlineMs;
    // Covers the three limits that init() does not set. The transfer time-out and the retry step
    // changed below are set again by init().
    const auto restore = qScopeGuard([=] {
        AppVersionManager::installerMaxBytes = maxBytes;
        AppVersionManager::installerConnectTimeoutMs = connectMs;
        AppVersionManager::installerDeadlineMs = deadline;
    });
    AppVersionManager::installerMaxBytes = 1024 * 1024;
    AppVersionManager::installerConnectTimeoutMs = 500;
    AppVersionManager::installerDeadlineMs = deadlineMs;
    AppVersionManager::transferTimeoutMs = 5000;
    AppVersionManager::retryStepMs = 50;

    HostileHttpServer server;
    QVERIFY(tls ? server.startTls() : server.start());
    QFile installer(kInstaller);
    QVERIFY(installer.open(QIODevice::ReadOnly));
    server.setResponse(AppVersionManager::kInstallerPath, {mode, installer.readAll(), 0, "application/octet-stream", chunked, keepAlive});
    // the version check at the update server of the test's own, the installer at the hostile one
    m_server = std::make_unique<TestUpdateServer>();
    QVERIFY(m_server->start({}, kInstaller));
    // Also sets the installer host, so the line that puts the hostile one in its place must come
    // after it, and before the check that reads it.
    m_server->exportVariables();
    QUrl host = server.base();
    // Forced for the plain server too. The client then begins a TLS handshake that the server
    // never answers, which is the case of the last row.
    host.setScheme("https");
    qputenv("VELMORIX_INSTALLER_HOST", host.toEncoded());
    m_manager = std::make_unique<AppVersionManager>();
    QSignalSpy checked(m_manager.get(), &AppVersionManager::versionCheckFinished);
    m_manager->checkForUpdates();
    QVERIFY(checked.wait(10000));

    QSignalSpy finished(m_manager.get(), &AppVersionManager::downloadFinished);
    QSignalSpy errors(m_manager.get(), &AppVersionManager::downloadError);
    StretchWatch watch;
    m_manager->startDownload();
    QVERIFY(waitForDownload(*m_manager, finished, errors));
    fprintf(stderr, "%s: ended after %s, %lld body bytes sent\n", QTest::currentDataTag(), qPrintable(watch.summary()),
            server.bodyBytesSent());
    QVERIFY(watch.elapsedMs() - 100 < endsWithinMs); // the wait's own look for late signals
    QCOMPARE(finished.size(), 0);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().toString(), error);
    // Without a handshake no HTTP request is ever sent, so the server counts none; the attempts
    // are counted from the log instead.
    QCOMPARE(server.requests().size(), tls ? attempts : 0);
    QCOMPARE(g_log.count("Starting Download"), attempts);
    QVERIFY(!QFile::exists(m_manager->getDownloadFilePath()));
    QVERIFY(watch.threadKeptRunning());
    QVERIFY(watch.peakGrowthBytes() < AppVersionManager::installerMaxBytes + kMemoryAboveLimit);
}

// The path stands between single quotes in the command. PowerShell takes the typographic quotes
// U+2018 to U+201B as single quotes too, so each of them could end the string early. Doubled, a
// quote stands for itself.
void TstAppVersionManager::installerCommandDoublesEveryQuote()
{
    QCOMPARE(AppVersionManager::installerCommand("C:\\Users\\a'b\\x.exe"),
             "Start-Sleep -Seconds 1; Start-Process -FilePath 'C:\\Users\\a''b\\x.exe' -Verb RunAs");
    // Each of the four characters has to be doubled with itself and not replaced by a plain
    // apostrophe, or the command would name another file.
    QCOMPARE(AppVersionManager::installerCommand(QString::fromUtf8("C:\\O\u2019Neil\u2018\u201A\u201B\\x.exe")),
             QString::fromUtf8("Start-Sleep -Seconds 1; Start-Process -FilePath "
                               "'C:\\O\u2019\u2019Neil\u2018\u2018\u201A\u201A\u201B\u201B\\x.exe' -Verb RunAs"));
}

// home: a home folder of the run; powerShell: whether PowerShell's stand-in can start.
void TstAppVersionManager::install_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<bool>("powerShell");
    QTest::newRow("through PowerShell") << "plain" << true;
    // This row and the next put quote characters into the installer's path, so they check with a
    // real start what installerCommandDoublesEveryQuote() checks as text.
    QTest::newRow("an apostrophe in the home folder") << "it's" << true;
    QTest::newRow("a typographic apostrophe in the home folder") << QString::fromUtf8("O\u2019Neil's") << true;
    QTest::newRow("PowerShell refused: runas") << "runas" << false;
}

void TstAppVersionManager::install()
{
    QFETCH(QString, home);
    QFETCH(bool, powerShell);
    const QString homePath = tempPath("homes/" + home);
    QVERIFY(QDir().mkpath(homePath));
    // Set before the manager is made, so that its data folder, and with it the download, lies
    // under this home.
    qputenv("HOME", homePath.toUtf8());
    qunsetenv("XDG_DATA_HOME"); // the data folder, where the installer goes, under that home
    if (!powerShell)
        qputenv("VELMORIX_POWERSHELL", tempPath("no-such-powershell").toUtf8());
    AppVersionManager *manager = checkedManager();
    QVERIFY(manager);
    QSignalSpy finished(manager, &AppVersionManager::downloadFinished);
    QSignalSpy errors(manager, &AppVersionManager::downloadError);
    manager->startDownload();
    QVERIFY(waitForDownload(*manager, finished, errors));
    QCOMPARE(finished.size(), 1);
    const QString installer = manager->getDownloadFilePath();
    // Makes sure that the new home took effect; otherwise the rows with apostrophes would test an
    // ordinary path.
    QVERIFY(installer.startsWith(homePath));

    QElapsedTimer clock;
    clock.start();
    manager->installUpdate();
    // the application's event loop ends 500 ms after the start (later on a busy machine, where
    // starting the installer's process alone can take that long)
    QCOMPARE(QCoreApplication::exec(), 0);
    const qint64 quitAfter = clock.elapsed();
    // The lower bound lies a little under 500 ms because Qt's ordinary timers may fire slightly
    // early.
    QVERIFY2(quitAfter >= 450 && quitAfter < 5000, qPrintable(QString::number(quitAfter)));
    QCOMPARE(errors.size(), 0);

    // PowerShell sleeps a second before it starts the installer (started after the clock, so
    // within its first second the installer cannot have run); runas starts it at once
    QFile record(tempPath("installer-record.txt"));
    // Looked up before the clock is read. If the clock then shows less than 1000 ms, the look was
    // earlier still, so a record could not exist yet. On a slower run the check for its absence is
    // skipped.
    const bool started = record.exists();
    const qint64 checkedAt = clock.elapsed();
    if (!powerShell)
        QVERIFY(started);
    else if (checkedAt < 1000)
        QVERIFY2(!started, qPrintable(QString::number(checkedAt)));
    // The file may exist for a moment before the path is written into it, hence the check of its
    // size.
    QTRY_VERIFY_WITH_TIMEOUT(record.exists() && record.size() > 0, 5000);
    QVERIFY(record.open(QIODevice::ReadOnly));
    // The record holds the path that the installer was started with. It must be unchanged after
    // passing through the quoting, apostrophes included.
    QCOMPARE(QString::fromUtf8(record.readAll()), installer + '\n');
}

void TstAppVersionManager::runasRefusedKeepsRunning()
{
    // Without PowerShell the manager falls back to runas, which is the step refused below.
    qputenv("VELMORIX_POWERSHELL", tempPath("no-such-powershell").toUtf8());
    AppVersionManager *manager = checkedManager();
    QVERIFY(manager);
    QSignalSpy finished(manager, &AppVersionManager::downloadFinished);
    QSignalSpy errors(manager, &AppVersionManager::downloadError);
    manager->startDownload();
    QVERIFY(waitForDownload(*manager, finished, errors));
    // Queued after the download and just before the call it is meant for.
    ProcessControl::queueElevationAnswers({{ProcessControl::ElevationAnswer::Refuse}});
    manager->installUpdate();
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().toString(), "Failed to start installer");
    // no quit follows: a timer of the test's own ends the loop
    QTimer::singleShot(AppVersionManager::kQuitDelayMs + 300, [] { QCoreApplication::exit(7); });
    QCOMPARE(QCoreApplication::exec(), 7);
    QVERIFY(!QFile::exists(tempPath("installer-record.txt")));
}

void TstAppVersionManager::installWithoutADownload()
{
    // Only the version check has run, so this manager has no installer of its own to start. The
    // error comes during the call.
    AppVersionManager *manager = checkedManager();
    QVERIFY(manager);
    QSignalSpy errors(manager, &AppVersionManager::downloadError);
    manager->installUpdate();
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().toString(), "Installer file not found");
}

void TstAppVersionManager::installRefusesAReplacedFile()
{
    AppVersionManager *manager = checkedManager();
    QVERIFY(manager);
    QSignalSpy finished(manager, &AppVersionManager::downloadFinished);
    QSignalSpy errors(manager, &AppVersionManager::downloadError);
    manager->startDownload();
    QVERIFY(waitForDownload(*manager, finished, errors));
    {
        // The block closes the file, so the new contents are on the disk before installUpdate()
        // looks at them.
        QFile replaced(manager->getDownloadFilePath());
        QVERIFY(replaced.open(QIODevice::WriteOnly | QIODevice::Truncate));
        replaced.write("#!/bin/sh\necho not the installer\n");
    }
    // The file passed its check when the download ended. It is refused now because installUpdate()
    // examines it again before starting it, and the refused file is deleted.
    manager->installUpdate();
    QCOMPARE(errors.size(), 1);
    QVERIFY(!QFile::exists(manager->getDownloadFilePath()));
    // Runs the event loop past the time at which a quit would have followed, so the missing log
    // line means that none was scheduled.
    QTest::qWait(AppVersionManager::kQuitDelayMs + 300);
    QCOMPARE(g_log.count("Quitting application"), 0);
}

// Creates a QCoreApplication without a user interface, whose event loop the exec() calls above
// run. The moc output is included after it because the Q_OBJECT class is defined in this source
// and not in a header.
QTEST_GUILESS_MAIN(TstAppVersionManager)
#include "tst_appversionmanager.moc"
