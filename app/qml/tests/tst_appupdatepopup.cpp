// The update popup ("qrc:/AppUpdatePopup.qml") and its download window with a real
// AppVersionManager against an update server of the test's own, created as the menu bar creates
// the popup (the manager as an initial property), the reachability through its fake.
#include "appversionmanager.h"
#include "configmanager.h"
#include "networkreachability.h"
#include "qmlregistration.h"
#include "resizeqmlwindow.h"
#include "testpaths.h"
#include "updateservertestsupport.h"
#include "versionresource.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <memory>

using Reachability = NetworkReachability::Reachability;

namespace {

// The program the server hands out as the installer; startServer() passes it on.
const QString kInstaller = TestPaths::binFile("velmorix-installer");
constexpr char kInstallerPath[] = "/upgrade/KavroVelmorix2x2/KavroVelmorix2x2_Installer.exe";
// The offered version has to be above the installed one for the popup to show an offer. The
// expected texts in layoutsInBothLanguages_data() spell out both numbers, so a change here needs
// one there.
constexpr char kInstalledVersion[] = "2.3.4";
constexpr char kOfferedVersion[] = "2.4.0";
constexpr char kNotesEnglish[] = "Faster start.\nFixes.";
constexpr char kNotesChinese[] = "启动更快。\n修复问题。";
// a client reports download progress no sooner than 100 ms after the start: the stalled
// transfers send their half after this
constexpr int kStallDelayMs = 300;
// an installer download and the quit 500 ms after it
constexpr int kInstallTimeoutMs = 30000;

QString tempPath(const QString &name)
{
    // The folder from the environment wins; without it the system's temporary folder is used.
    return QDir(qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath())).filePath(name);
}

QJsonObject offer(const QString &english = kNotesEnglish, const QString &chinese = kNotesChinese)
{
    // The parameters come English first, while f_remark holds the Chinese notes and f_remark_en
    // the English ones.
    return TestUpdateServer::versionConfig(
        {{"KavroVelmorix2x2", QJsonObject{{"f_ver", kOfferedVersion}, {"f_remark", chinese}, {"f_remark_en", english}}}});
}

QJsonObject withInstallerFault(QJsonObject config, const QString &mode, const QJsonObject &extra = {})
{
    // The mode is added to the extra settings: mode "status" with {"status": 404} gives a fault
    // holding both. The config is a copy, so the caller's stays without the fault, and any faults
    // it already had are replaced.
    QJsonObject fault = extra;
    fault.insert("mode", mode);
    config.insert("faults", QJsonObject{{"installer", fault}});
    return config;
}

void writeRegistry(const QString &version)
{
    const QJsonObject keys{{QString("HKEY_LOCAL_MACHINE\\") + AppVersionManager::kUninstallKey,
                            QJsonObject{{"DisplayVersion", QJsonObject{{"type", "REG_SZ"}, {"data", version}}}}}};
    QFile file(tempPath("registry.json"));
    // In a helper, QVERIFY marks the test as failed but leaves only this function, not its caller.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(keys).toJson());
}

template<typename T = QQuickItem>
T *child(QObject *parent, const QString &objectName)
{
    // Accepts a null parent, so a lookup in downloadWindow() needs no check of its own. The search
    // goes through all levels below the parent.
    return parent ? parent->findChild<T *>(objectName) : nullptr;
}

QString installerRecord()
{
    // A missing file reads as an empty string, so a test can poll this until the installer has
    // run, or check that it never did.
    QFile record(tempPath("installer-record.txt"));
    return record.open(QIODevice::ReadOnly) ? QString::fromUtf8(record.readAll()) : QString();
}

} // namespace

// Each test builds its own chain on top of init(): startServer(), then makeManager(), then
// makePopup(), because the manager talks to the server and the popup takes the manager. The
// download window is not made here; the popup's QML creates it, and downloadWindow() looks it up.
// The registry file and the fakes are set once for all tests, whereas cleanup() takes everything
// else down even after a failed check.
class TstAppUpdatePopup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // layouts and texts
    void aboutLayoutBeforeTheFirstCheck();
    void layoutsInBothLanguages_data();
    void layoutsInBothLanguages();
    void notesArePlainText();
    void languageSwitchRerunsTheCheck();

    // the download
    void updateButtonFollowsTheNetwork();
    void finishedDownloadInstalls_data();
    void finishedDownloadInstalls();
    void errorDestroysTheWindow();
    void refusedStartShowsTheWindowAtZero_data();
    void refusedStartShowsTheWindowAtZero();
    void updateDuringADownloadBringsTheWindowBack();
    void closingStopsTheDownload();
    void newDownloadAfterClosingInstalls();

private:
    bool startServer(const QJsonObject &config);
    AppVersionManager *makeManager(bool check);
    QQuickWindow *makePopup();
    QQuickWindow *downloadWindow() const;
    void click(QQuickWindow *window, const QString &objectName);
    void clickUpdateAndWaitForTheWindow();
    int runUntilQuit();
    int installerRequests() const;
    double paintedProgress() const;

    // Installed by address in initTestCase(), so it is a member that lives as long as the tests
    // run.
    FakeNetworkReachability m_reachability;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_mainWindow;
    std::unique_ptr<TestUpdateServer> m_server;
    std::unique_ptr<AppVersionManager> m_manager;
    // Turns null by itself if the popup is destroyed elsewhere, which keeps cleanup() from
    // deleting it twice.
    QPointer<QQuickWindow> m_popup;
    std::unique_ptr<QTranslator> m_translator;
};

void TstAppUpdatePopup::initTestCase()
{
    // Set before any manager exists or any process is started, since a child process gets the
    // environment as it is at its start.
    qputenv("VELMORIX_REGISTRY", tempPath("registry.json").toUtf8());
    qputenv("VELMORIX_INSTALLER_RECORD", tempPath("installer-record.txt").toUtf8());
    qputenv("VELMORIX_POWERSHELL", TestPaths::binFile("velmorix-powershell").toLocal8Bit());
    NetworkReachability::setInstanceForTests(&m_reachability);
    // The reader always answers "no version", which leaves the registry file written below as the
    // source of the installed version the tests expect.
    VersionResource::setReaderForTests([](const QString &) { return std::nullopt; });
    QmlRegistration::registerStyle();
    writeRegistry(kInstalledVersion);
}

void TstAppUpdatePopup::init()
{
    // A record left by an earlier test would otherwise pass for this test's installer run.
    QFile::remove(tempPath("installer-record.txt"));
    // Earlier tests may have ended with the network disconnected or another language, so both are
    // put back.
    m_reachability.setReachability(Reachability::Online);
    ConfigManager::instance()->setLanguage("English");
    m_engine = std::make_unique<QQmlEngine>();
    // Owned by the engine through its parent, unlike the main window, which cleanup() has to free
    // after the engine.
    m_engine->rootContext()->setContextProperty(QStringLiteral("Resize"), new ResizeQmlWindow(m_engine.get()));
    m_mainWindow = std::make_unique<QQuickWindow>();
    m_engine->rootContext()->setContextProperty(QStringLiteral("mainWindow"), m_mainWindow.get());
}

void TstAppUpdatePopup::cleanup()
{
    // The order matters: the popup goes while the manager it is bound to still exists, a running
    // download is stopped before its manager is destroyed, and the engine goes before the main
    // window its context points to. The server comes last, when no client is left.
    if (m_popup)
        delete m_popup.data();
    if (m_manager)
        m_manager->stopDownload();
    m_manager.reset();
    m_engine.reset();
    m_mainWindow.reset();
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
    m_translator.reset();
    if (m_server)
        m_server->stop();
    m_server.reset();
}

bool TstAppUpdatePopup::startServer(const QJsonObject &config)
{
    m_server = std::make_unique<TestUpdateServer>();
    // On failure the server object stays in the member, and cleanup() still stops it.
    if (!m_server->start(config, kInstaller))
        return false;
    m_server->exportVariables();
    return true;
}

// A manager against the server; with check, its first check has finished.
AppVersionManager *TstAppUpdatePopup::makeManager(bool check)
{
    m_manager = std::make_unique<AppVersionManager>();
    if (!check)
        return m_manager.get();
    // The starting count makes the check relative: from 0 requests, a finished check must leave
    // exactly 1. A timeout or any other count gives nullptr, which the callers' QVERIFY turns into
    // a failure.
    const qsizetype before = m_server->requests().size();
    // The spy is connected before the check starts, so the signal cannot be missed.
    QSignalSpy checked(m_manager.get(), &AppVersionManager::versionCheckFinished);
    m_manager->checkForUpdates();
    if (!QTest::qWaitFor([&] { return checked.size() == 1; }, 10000) || m_server->requests().size() != before + 1)
        return nullptr;
    return m_manager.get();
}

// The popup as the menu bar makes it (the manager at creation), shown.
QQuickWindow *TstAppUpdatePopup::makePopup()
{
    QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/AppUpdatePopup.qml")));
    QObject *object = component.createWithInitialProperties(
        {{"appVersionManager", QVariant::fromValue<QObject *>(m_manager.get())}}, m_engine->rootContext());
    // A null object means that the QML did not load or compile; the component's errors are the
    // only hint at the reason, so they are logged.
    if (!object) {
        qWarning() << component.errors();
        return nullptr;
    }
    // The object outlives the local component and has no owner, which is why cleanup() deletes it.
    m_popup = qobject_cast<QQuickWindow *>(object);
    m_popup->show();
    if (!QTest::qWaitForWindowExposed(m_popup))
        return nullptr;
    return m_popup;
}

QQuickWindow *TstAppUpdatePopup::downloadWindow() const
{
    // Read from the popup's property at each call, so the result follows the window as QML creates
    // and destroys it. It is null without a popup or a window.
    return m_popup ? qobject_cast<QQuickWindow *>(m_popup->property("downloadProgressWindow").value<QObject *>()) : nullptr;
}

void TstAppUpdatePopup::click(QQuickWindow *window, const QString &objectName)
{
    auto *item = child(window, objectName);
    QVERIFY2(item, qPrintable(objectName));
    QVERIFY(item->isVisible());
    // Clicks the middle of the item in window coordinates: an unscaled 100 by 40 item at (20, 10)
    // is clicked at (70, 30). Only visibility is checked before, not whether the item is enabled,
    // so a test can also press a disabled button.
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

void TstAppUpdatePopup::clickUpdateAndWaitForTheWindow()
{
    click(m_popup, "updateButton");
    // The first condition guards the second, as the window may not exist yet while this is polled.
    QTRY_VERIFY(downloadWindow() && downloadWindow()->isVisible());
    QVERIFY(!m_popup->isVisible());
}

// The application's event loop, until installUpdate ends it (0) or the time runs out (1).
int TstAppUpdatePopup::runUntilQuit()
{
    // Ends the loop with 1 if nothing else does, so a hung install fails the test instead of
    // blocking it. The timer is local, so after a normal quit it cannot fire into a later loop.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(kInstallTimeoutMs);
    return QCoreApplication::exec();
}

int TstAppUpdatePopup::installerRequests() const
{
    // Counts only targets equal to the installer's path, so version checks do not show up here.
    return int(m_server->requestTargets().count(kInstallerPath));
}

double TstAppUpdatePopup::paintedProgress() const
{
    auto *arc = child(downloadWindow(), "progressArc");
    // Without a window or arc the result is -2, outside the 0 to 1 of real progress, so neither an
    // equality check nor a "greater than 0" check can pass by accident.
    return arc ? arc->property("paintedProgress").toDouble() : -2;
}

void TstAppUpdatePopup::aboutLayoutBeforeTheFirstCheck()
{
    QVERIFY(startServer(offer()));
    makeManager(false);
    QQuickWindow *popup = makePopup();
    QVERIFY(popup);
    QCOMPARE(popup->size(), QSize(580, 400));
    QVERIFY(child(popup, "aboutLayout")->isVisible());
    QVERIFY(!child(popup, "updateLayout")->isVisible());
    QVERIFY(!child(popup, "titleText")->isVisible());
    QCOMPARE(child(popup, "aboutVersionText")->property("text").toString(), QString("Version: ") + kInstalledVersion);
    // Opening the popup must not start a check by itself.
    QCOMPARE(m_server->requests().size(), 0);
    // the transient parent comes at the next turn of the event loop
    QTRY_COMPARE(popup->transientParent(), m_mainWindow.get());
}

void TstAppUpdatePopup::layoutsInBothLanguages_data()
{
    // The code picks the translation file: "zh_CN" loads ":/translations/app_zh_CN.qm". The lists
    // are matched by position, so their order has to stay in step with the test's.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("popupTexts"); // title, slogan, about version, current, change log, updated, button
    QTest::addColumn<QString>("closeTip");
    QTest::addColumn<QStringList>("windowTexts"); // title, installing, restart
    QTest::newRow("English")
        << "en_US"
        << QStringList{"Version Update", "No.1 Best-Selling Internet Microphone Worldwide", "Version: 2.3.4",
                       "Current Version:  2.3.4", "Change Log", "Updated Version: 2.4.0", "Update"}
        << "close"
        << QStringList{"Download Software", "Installing...",
                       "Updating in background. It will launch automatically once finished."};
    QTest::newRow("Chinese")
        << "zh_CN"
        << QStringList{"版本更新", "互联网麦克风全球销量第一", "当前版本： 2.3.4", "当前版本： 2.3.4", "更新日志",
                       "更新版本： 2.4.0", "立即更新"}
        << "关闭" << QStringList{"软件下载", "正在安装更新...", "Velmorix后台升级中，安装完成后将自动启动"};
}

void TstAppUpdatePopup::layoutsInBothLanguages()
{
    QFETCH(QString, code);
    QFETCH(QStringList, popupTexts);
    QFETCH(QString, closeTip);
    QFETCH(QStringList, windowTexts);
    // Installed before the popup is created, so its texts are translated from the first
    // evaluation. It is a member so that cleanup() removes it even when a check below fails.
    m_translator = std::make_unique<QTranslator>();
    QVERIFY(m_translator->load(QStringLiteral(":/translations/app_%1.qm").arg(code)));
    QCoreApplication::installTranslator(m_translator.get());

    // the About layout, then the offer once the check has found the newer version
    QVERIFY(startServer(withInstallerFault(offer(), "never")));
    // No check yet, which keeps the popup in its About layout for the first comparisons.
    makeManager(false);
    QQuickWindow *popup = makePopup();
    QVERIFY(popup);
    // Entries 1 and 2 are the slogan and the about version, checked here while their layout is the
    // one shown. The loop further down compares them again among all seven.
    QCOMPARE(child(popup, "sloganText")->property("text").toString(), popupTexts[1]);
    QCOMPARE(child(popup, "aboutVersionText")->property("text").toString(), popupTexts[2]);
    QSignalSpy checked(m_manager.get(), &AppVersionManager::versionCheckFinished);
    m_manager->checkForUpdates();
    QTRY_COMPARE(checked.size(), 1);
    // The same popup changes its size with the layout: 580 by 400 for About, 512 by 426 for an
    // offer.
    QCOMPARE(popup->size(), QSize(512, 426));
    QVERIFY(!child(popup, "aboutLayout")->isVisible());
    QVERIFY(child(popup, "updateLayout")->isVisible());
    // In the order of popupTexts, as both are read with the same index. Texts of the hidden layout
    // can be read too.
    const QStringList names{"titleText", "sloganText", "aboutVersionText", "currentVersionText", "changeLogText",
                            "updatedVersionText", "updateButtonText"};
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(child(popup, names[i])->property("text").toString(), popupTexts[i]);
    QCOMPARE(child(popup, "productNameText")->property("text").toString(), "Velmorix");
    QCOMPARE(child(popup, "closeButton")->property("tipText").toString(), closeTip);

    // the download window (its transfer never answers)
    clickUpdateAndWaitForTheWindow();
    QQuickWindow *window = downloadWindow();
    QCOMPARE(window->size(), QSize(400, 166));
    QCOMPARE(window->title(), windowTexts[0]);
    QCOMPARE(window->modality(), Qt::ApplicationModal);
    QVERIFY(window->flags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(child(window, "titleText")->property("text").toString(), windowTexts[0]);
    QCOMPARE(child(window, "installingText")->property("text").toString(), windowTexts[1]);
    QCOMPARE(child(window, "restartText")->property("text").toString(), windowTexts[2]);
    QCOMPARE(child(window, "closeButton")->property("tipText").toString(), closeTip);
    QCOMPARE(window->transientParent(), popup);
}

// Markup, links and remote images in the server's notes are shown as their characters and
// nothing is fetched for them.
void TstAppUpdatePopup::notesArePlainText()
{
    QVERIFY(startServer({}));
    // The image address is that of the running server, so the server starts with an empty config
    // and the offer with the notes is written afterwards.
    const QString image = m_server->versionService().resolved(QUrl("/remote.png")).toString();
    const QString notes = "<b>Bold</b> <a href=\"https://example.invalid\">link</a> <img src=\"" + image + "\">";
    // The same notes for both languages, so the result does not depend on which one is shown.
    m_server->writeConfig(offer(notes, notes));
    QVERIFY(makeManager(true));
    QQuickWindow *popup = makePopup();
    QVERIFY(popup);
    auto *text = child(popup, "notesText");
    QCOMPARE(text->property("text").toString(), notes);
    QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    // Grabbing the window renders it, and the wait after it gives a request for the image time to
    // reach the server's log. Without them the check for no request would prove little.
    QVERIFY(!popup->grabWindow().isNull());
    QTest::qWait(100);
    QVERIFY(!m_server->requestTargets().contains("/remote.png"));
    QCOMPARE(child(popup, "updatedVersionText")->property("textFormat").toInt(), int(Qt::PlainText));
}

void TstAppUpdatePopup::languageSwitchRerunsTheCheck()
{
    QVERIFY(startServer(offer()));
    QVERIFY(makeManager(true));
    QQuickWindow *popup = makePopup();
    QVERIFY(popup);
    auto *notes = child(popup, "notesText");
    QCOMPARE(notes->property("text").toString(), kNotesEnglish);

    // The next line compares without running the event loop, so the notes have to change inside
    // this call, before any answer can arrive.
    m_manager->setIsLanguageEnglish(false);
    // the swap at once from the stored notes, and a second check in the server's log
    QCOMPARE(notes->property("text").toString(), kNotesChinese);
    // The first request came from makeManager(true), the second from the language switch.
    QTRY_COMPARE(m_server->requests().size(), 2);
    QCOMPARE(m_server->requestTargets().last(), "/upinfo_test.aspx?proj_name=KavroVelmorix2x2");
    QTRY_COMPARE(notes->property("text").toString(), kNotesChinese);

    // the new check's answer is what the notes show
    m_server->writeConfig(offer("Newer notes", "更新的说明"));
    // The server's notes were changed before this switch, so "Newer notes" can come only from the
    // third request's answer, not from the stored notes.
    m_manager->setIsLanguageEnglish(true);
    QTRY_COMPARE(m_server->requests().size(), 3);
    QTRY_COMPARE(notes->property("text").toString(), "Newer notes");
}

void TstAppUpdatePopup::updateButtonFollowsTheNetwork()
{
    QVERIFY(startServer(withInstallerFault(offer(), "never")));
    QVERIFY(makeManager(true));
    QQuickWindow *popup = makePopup();
    QVERIFY(popup);
    // Starts enabled, so the later change can be put down to the network alone.
    auto *button = child(popup, "updateButton");
    QVERIFY(button->isEnabled());
    m_reachability.setReachability(Reachability::Disconnected);
    QTRY_VERIFY(!button->isEnabled());
    QCOMPARE(button->property("color").value<QColor>(), QColor("#30313C"));
    // The click really is sent to the disabled button. The short wait gives a window or a request
    // that should not come the time to appear.
    click(popup, "updateButton");
    QTest::qWait(50);
    QVERIFY(!downloadWindow());
    QVERIFY(popup->isVisible());
    QCOMPARE(installerRequests(), 0);

    m_reachability.setReachability(Reachability::Online);
    QTRY_VERIFY(button->isEnabled());
    clickUpdateAndWaitForTheWindow();
    // The installer request is never answered, so the download is still running when this is
    // checked.
    QVERIFY(m_manager->getIsDownloading());
    QTRY_COMPARE(installerRequests(), 1);
}

void TstAppUpdatePopup::finishedDownloadInstalls_data()
{
    QTest::addColumn<bool>("downloadedBefore");
    // Both rows must end with one installer request: in the second it is made before the popup
    // opens, and the click uses the file already there.
    QTest::newRow("downloaded after the click") << false;
    QTest::newRow("installer already downloaded earlier in the run") << true;
}

void TstAppUpdatePopup::finishedDownloadInstalls()
{
    QFETCH(bool, downloadedBefore);
    QVERIFY(startServer(offer()));
    QVERIFY(makeManager(true));
    if (downloadedBefore) {
        QSignalSpy finished(m_manager.get(), &AppVersionManager::downloadFinished);
        m_manager->startDownload();
        // Waits for the signal and for the end of the downloading state, so that the click below
        // does not fall into a download still running.
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1 && !m_manager->getIsDownloading(), 20000);
    }
    QQuickWindow *popup = makePopup();
    QVERIFY(popup);
    QList<double> progress;
    // Context of the connection and declared after the list, so it is destroyed first. That cuts
    // the connection before the list goes, while the manager lives on until cleanup().
    QObject listener;
    QObject::connect(m_manager.get(), &AppVersionManager::downloadProgressChanged, &listener,
                     [&] { progress << m_manager->getDownloadProgress(); });

    clickUpdateAndWaitForTheWindow();
    // 0 means that the install ended the event loop; the guard timer would give 1.
    QCOMPARE(runUntilQuit(), 0);
    const QString installer = m_manager->getDownloadFilePath();
    QVERIFY(!installer.isEmpty());
    // The record may appear only after the loop has ended, so it is polled. It holds the
    // installer's path and a line break, which shows that the downloaded file is the one that ran.
    QTRY_COMPARE_WITH_TIMEOUT(installerRecord(), installer + '\n', 5000);
    QCOMPARE(installerRequests(), 1);
    if (!downloadedBefore) {
        // the ring followed the transfer to its end
        QVERIFY(!progress.isEmpty());
        QCOMPARE(downloadWindow()->property("downloadProgress").toDouble(), 1.0);
        // The painted value follows the property only with the next repaint, so it is waited for.
        QTRY_COMPARE(paintedProgress(), 1.0);
    }
}

void TstAppUpdatePopup::errorDestroysTheWindow()
{
    QVERIFY(startServer(offer()));
    QVERIFY(makeManager(true));
    // a 404 is not retried
    m_server->writeConfig(withInstallerFault(offer(), "status", {{"status", 404}}));
    QQuickWindow *popup = makePopup();
    QVERIFY(popup);
    QSignalSpy errors(m_manager.get(), &AppVersionManager::downloadError);
    click(popup, "updateButton");
    // the window exists from the click until the error destroys it
    QVERIFY(downloadWindow());
    // Turns null when the window is destroyed, which a plain pointer would not show. The popup's
    // own property is then checked as well.
    QPointer<QQuickWindow> window = downloadWindow();
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 20000);
    QTRY_VERIFY(!window);
    QVERIFY(!downloadWindow());
    QVERIFY(installerRecord().isEmpty());

    // a later click makes a new window
    m_server->writeConfig(withInstallerFault(offer(), "never"));
    popup->show();
    clickUpdateAndWaitForTheWindow();
}

void TstAppUpdatePopup::refusedStartShowsTheWindowAtZero_data()
{
    // The two reasons are kept apart: a checked manager has an address but loses the network, and
    // an unchecked one is online but has no address.
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("error");
    QTest::newRow("network unavailable") << true << "Network unavailable";
    QTest::newRow("no address yet") << false << "Download URL is empty";
}

void TstAppUpdatePopup::refusedStartShowsTheWindowAtZero()
{
    QFETCH(bool, checked);
    QFETCH(QString, error);
    QVERIFY(startServer(offer()));
    QVERIFY(makeManager(checked));
    if (checked)
        m_reachability.setReachability(Reachability::Disconnected);
    QQuickWindow *popup = makePopup();
    QVERIFY(popup);
    QSignalSpy errors(m_manager.get(), &AppVersionManager::downloadError);
    // the button is not there to press (disabled, or the About layout): the click's own path
    QMetaObject::invokeMethod(popup, "clickUpdate");
    // Compared without waiting, as the refusal is reported within the click itself and not by a
    // later event.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().toString(), error);
    // The window comes up in spite of the error, unlike after a failed transfer, where the error
    // destroys it.
    QTRY_VERIFY(downloadWindow() && downloadWindow()->isVisible());
    QCOMPARE(downloadWindow()->property("downloadProgress").toDouble(), 0.0);
    QTRY_COMPARE(paintedProgress(), 0.0);
    QCOMPARE(installerRequests(), 0);
}

void TstAppUpdatePopup::updateDuringADownloadBringsTheWindowBack()
{
    // The transfer sends a part and then stops, so progress rises above 0 and the download is
    // still running at the end of the test.
    QVERIFY(startServer(withInstallerFault(offer(), "stall", {{"delayMs", kStallDelayMs}})));
    QVERIFY(makeManager(true));
    QQuickWindow *popup = makePopup();
    QVERIFY(popup);
    clickUpdateAndWaitForTheWindow();
    QPointer<QQuickWindow> window = downloadWindow();
    QTRY_VERIFY(paintedProgress() > 0);

    // the window is out of the way, the popup comes back, and the user clicks Update again
    window->hide();
    // Hiding the window must take the ring out of use as well; the checks after the second click
    // show that it comes back.
    QTRY_VERIFY(!child(window, "progressArc")->isVisible());
    QVERIFY(!child(window, "ringTrack")->isEnabled());
    popup->show();
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    clickUpdateAndWaitForTheWindow();
    // The window must be the same object shown again, not a second one.
    QCOMPARE(downloadWindow(), window.data());
    QVERIFY(child(window, "progressArc")->isVisible());
    QVERIFY(child(window, "ringTrack")->isEnabled());
    QVERIFY(m_manager->getIsDownloading());
    // Gives a second installer request time to arrive before the count is checked; it has to stay
    // at 1.
    QTest::qWait(200);
    QCOMPARE(installerRequests(), 1);
}

void TstAppUpdatePopup::closingStopsTheDownload()
{
    QVERIFY(startServer(withInstallerFault(offer(), "stall", {{"delayMs", kStallDelayMs}})));
    QVERIFY(makeManager(true));
    QQuickWindow *popup = makePopup();
    QVERIFY(popup);
    clickUpdateAndWaitForTheWindow();
    QQuickWindow *window = downloadWindow();
    // Closing is tested in the middle of a transfer, so some data must have arrived first.
    QTRY_VERIFY(m_manager->getDownloadProgress() > 0);
    // Nothing is logged before the click, so the one event that follows belongs to it.
    QVERIFY(m_server->events().isEmpty());

    click(window, "closeButton");
    // The download has ended by the time the click returns, but the server notices the broken
    // connection later, hence the polling below.
    QVERIFY(!m_manager->getIsDownloading());
    QVERIFY(!window->isVisible());
    // Closing only hides the window; the popup still holds the same object.
    QCOMPARE(downloadWindow(), window);
    QTRY_COMPARE(m_server->events().size(), 1);
    QCOMPARE(m_server->events().constFirst().value("event").toString(), "aborted");
    QCOMPARE(m_server->events().constFirst().value("path").toString(), kInstallerPath);
}

// Closing the window during a download leaves it hidden; the next Update click shows that
// window again with a working ring, and the finished download installs.
void TstAppUpdatePopup::newDownloadAfterClosingInstalls()
{
    QVERIFY(startServer(withInstallerFault(offer(), "stall", {{"delayMs", kStallDelayMs}})));
    QVERIFY(makeManager(true));
    QQuickWindow *popup = makePopup();
    QVERIFY(popup);
    clickUpdateAndWaitForTheWindow();
    QPointer<QQuickWindow> window = downloadWindow();
    QTRY_VERIFY(paintedProgress() > 0);
    click(window, "closeButton");
    QVERIFY(!m_manager->getIsDownloading());
    // Closing also sets the ring back to 0, so the next download does not begin at the old value.
    QCOMPARE(window->property("downloadProgress").toDouble(), 0.0);

    // The fault is gone from here on, so the next request gets the whole installer.
    m_server->writeConfig(offer());
    popup->show();
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    clickUpdateAndWaitForTheWindow();
    QCOMPARE(downloadWindow(), window.data());
    QCOMPARE(runUntilQuit(), 0);
    // Checked in the reused window, whose ring has already been painted partly, hidden and reset.
    QTRY_COMPARE(paintedProgress(), 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(installerRecord(), m_manager->getDownloadFilePath() + '\n', 5000);
    // One request for the stalled transfer and one for the complete one: the part received first
    // is not taken as a finished installer.
    QCOMPARE(installerRequests(), 2);
}

// The test class is defined in this .cpp file, so its moc output has to be included at the end,
// after the class.
QTEST_MAIN(TstAppUpdatePopup)
#include "tst_appupdatepopup.moc"
