/*
 * Runs the firmware check from download to answer: an image is fetched from a test server into the
 * data folder, read record by record, and its version is compared with the device's. The view then
 * offers the update (mode 1), says that the device is up to date (mode 2) or stays hidden. Tests
 * that download start the server with their own versions and faults, then runCheck starts the
 * download and waits for networking_class to signal its end; malformed images are parsed directly.
 * Device version, image version and language are globals, which init resets before each row.
 */
#include "common_funtion.h"
#include "devicestate.h"
#include "modalanswerer.h"
#include "networking_class.h"
#include "rv200_check_updateview.h"
#include "updateservertestsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

using namespace KavroFirmwareUpdata;

namespace {

// An upper limit, not a delay: the wait in runCheck ends as soon as the signal has come.
constexpr int kDownloadTimeoutMs = 20000;

// Sets the numbers and the text together so that they cannot disagree: 1, 0, 3 gives V1.0.3, the
// text upToDate expects in the title.
void setDeviceVersion(quint16 major, quint16 minor, quint16 patch)
{
    device_firmware_major = major;
    device_firmware_minor = minor;
    device_firmware_patch = patch;
    device_firmware_version.set(QStringLiteral("V%1.%2.%3").arg(major).arg(minor).arg(patch));
}

// An image in the record format: the 11-byte header, then records of the given lengths; record
// 1 gets the version bytes when it is long enough.
QByteArray image(const QList<int> &recordLengths, std::array<quint8, 3> version = {1, 0, 3})
{
    // Bytes 1 and 2 hold the length of the whole record, these leading bytes included, low byte
    // first: 300 is stored as 2c 01. Under 3 bytes there is no room for it.
    auto record = [](int length) {
        QByteArray bytes(length, '\x5a');
        if (length >= 3) {
            bytes[1] = char(length & 0xFF);
            bytes[2] = char(length >> 8);
        }
        return bytes;
    };
    QByteArray data = record(11);
    for (int i = 0; i < recordLengths.size(); ++i) {
        QByteArray next = record(recordLengths[i]);
        // The version takes bytes 77 to 79, so the record needs at least 80. Behind the 11-byte
        // header it starts at offset 88 of the file.
        if (i == 0 && next.size() >= 80)
            for (int v = 0; v < 3; ++v)
                next[77 + v] = char(version[v]);
        data += next;
    }
    return data;
}

} // namespace

class TstUpdateCheck : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void offersNewerImage_data();
    void offersNewerImage();
    void upToDate_data();
    void upToDate();
    void failedDownloadsShowNothing_data();
    void failedDownloadsShowNothing();
    void malformedImagesShowNothing_data();
    void malformedImagesShowNothing();
    void unwritableTargetSendsNothing();
    void unreadableImageShowsTheBox();

private:
    // a server of the test's own with these image versions and faults
    void startServer(const QJsonObject &config);
    // starts the check the way the model windows do and waits for the end of the download
    void runCheck(int fileNumber, const QString &target, QString parsePath = QString());

    TestUpdateServer m_server;
    // Set only after a successful start, so that cleanup stops the server just where one is
    // running.
    bool m_serverRunning = false;
    QWidget *m_window = nullptr;
    // A child of m_window, deleted along with it.
    rv200_check_updateView *m_view = nullptr;
    QTranslator m_english;
};

// Loaded once for all tests; the English row of offersNewerImage is the one that installs it.
void TstUpdateCheck::initTestCase()
{
    QVERIFY(m_english.load(QStringLiteral(":/rv200_lang/rv200_zh.qm")));
}

void TstUpdateCheck::init()
{
    QDir(common_funtion::dataFolder()).removeRecursively();
    // The folder has to exist: a download into a missing one sends no request, as
    // unwritableTargetSendsNothing shows.
    QDir().mkpath(common_funtion::dataFolder());
    current_language = 0;
    // Emptied so that a version left by an earlier row cannot pass for one read from an image.
    firmware_file_version.set(QString());
    // One step below the 1.0.3 that image() writes by default, so that an image of that version
    // counts as newer.
    setDeviceVersion(1, 0, 2);
    m_window = new QWidget;
    m_window->resize(640, 480);
    m_view = new rv200_check_updateView(m_window);
    m_view->resize(m_window->size());
    m_view->initUI();
    // A child of a hidden window is never visible; without this, the checks that the view stays
    // hidden would prove nothing.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

// Runs after each row, also when a check has failed, so neither the translator nor the server
// lasts into the next one. Removing a translator that is not installed has no effect.
void TstUpdateCheck::cleanup()
{
    QApplication::removeTranslator(&m_english);
    delete m_window;
    m_window = nullptr;
    if (m_serverRunning)
        m_server.stop();
    m_serverRunning = false;
}

void TstUpdateCheck::startServer(const QJsonObject &config)
{
    QVERIFY(m_server.start(config));
    m_serverRunning = true;
    m_server.exportVariables();
}

// Downloads to target but has the view read parsePath; when that is null, both are the same file.
// A check that fails in here leaves only this helper, and the calling test runs on.
void TstUpdateCheck::runCheck(int fileNumber, const QString &target, QString parsePath)
{
    // Made before the download starts, so that the signal cannot be missed.
    QSignalSpy finished(networking_class::instance(), &networking_class::network_finish_download);
    m_view->set_file_path(parsePath.isNull() ? target : parsePath);
    m_view->start_download(rv200_check_updateView::imageUrl(fileNumber), target);
    QVERIFY(!m_view->isVisible());
    // Keeps the event loop turning while it waits, which the download needs to make progress.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kDownloadTimeoutMs);
}

void TstUpdateCheck::offersNewerImage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("offer");
    QTest::addColumn<QString>("cancelText");
    QTest::addColumn<QString>("updateText");
    QTest::newRow("Chinese") << 0 << "固件更新" << "V1.0.3版本可用于该设备，可以安装" << "取消" << "更新";
    QTest::newRow("English") << 1 << "Firmware update" << "V1.0.3firmware update is available for your device."
                             << "Cancel" << "Update";
}

void TstUpdateCheck::offersNewerImage()
{
    QFETCH(int, language);
    QFETCH(QString, title);
    QFETCH(QString, offer);
    QFETCH(QString, cancelText);
    QFETCH(QString, updateText);
    if (language == 1)
        QApplication::installTranslator(&m_english);
    // The key 14 is the image number that shows up again as f_sn=14 in the request below.
    startServer(QJsonObject{{"modelImageVersions", QJsonObject{{"14", "1.0.3"}}}});
    QSignalSpy offered(m_view, &rv200_check_updateView::updata_DFU);
    const QString target = common_funtion::dataFolder() + rv200_check_updateView::kRv200ImageFile;
    runCheck(rv200_check_updateView::kRv200ImageNumber, target);

    QCOMPARE(m_server.requestTargets(), QStringList{QStringLiteral("/dnfile_test.aspx?f_sn=14")});
    QVERIFY(m_view->isVisible());
    QCOMPARE(m_view->mode, 1);
    QCOMPARE(firmware_file_version.get(), QStringLiteral("V1.0.3"));
    QCOMPARE(m_view->title_label->text(), title);
    QVERIFY(m_view->offer_label->isVisible());
    QCOMPARE(m_view->offer_label->text(), offer);
    QVERIFY(m_view->cancel_button->isVisible());
    QCOMPARE(m_view->cancel_button->text(), cancelText);
    QCOMPARE(m_view->update_button->text(), updateText);
    QCOMPARE(m_view->update_button->pos(), QPoint(154, 120));
    QCOMPARE(m_view->records.size() >= 2, true);

    // Update emits updata_DFU once and closes the box; starting the update is left to whoever
    // receives the signal.
    QTest::mouseClick(m_view->update_button, Qt::LeftButton);
    QCOMPARE(offered.size(), 1);
    QVERIFY(!m_view->isVisible());

    // cancel hides without the signal
    m_view->show_result(1);
    // show_result(1) has brought the box back without another download, so the count has to stay
    // at the 1 from the update click.
    QTest::mouseClick(m_view->cancel_button, Qt::LeftButton);
    QVERIFY(!m_view->isVisible());
    QCOMPARE(offered.size(), 1);
}

void TstUpdateCheck::upToDate_data()
{
    QTest::addColumn<QString>("imageVersion");
    QTest::addColumn<QList<int>>("device");
    QTest::addColumn<QString>("title");
    // An offer needs an image that weighs more than the device. Here it is 103 against 103, and
    // 101 against 103 in the next row. The title names the device's version, not the image's.
    QTest::newRow("same version") << "1.0.3" << QList<int>{1, 0, 3} << "当前版本V1.0.3已是最新版本";
    QTest::newRow("older image") << "1.0.1" << QList<int>{1, 0, 3} << "当前版本V1.0.3已是最新版本";
    // the parts weigh 100, 10 and 1: 1.10.0 counts as 200, as 2.0.0 does
    QTest::newRow("V1.10.0 against 2.0.0") << "1.10.0" << QList<int>{2, 0, 0} << "当前版本V2.0.0已是最新版本";
}

void TstUpdateCheck::upToDate()
{
    QFETCH(QString, imageVersion);
    QFETCH(QList<int>, device);
    QFETCH(QString, title);
    setDeviceVersion(device[0], device[1], device[2]);
    startServer(QJsonObject{{"modelImageVersions", QJsonObject{{"13", imageVersion}}}});
    QSignalSpy offered(m_view, &rv200_check_updateView::updata_DFU);
    runCheck(rv200_check_updateView::kLq350ImageNumber,
             common_funtion::dataFolder() + rv200_check_updateView::kLq350ImageFile);

    QVERIFY(m_view->isVisible());
    QCOMPARE(m_view->mode, 2);
    QCOMPARE(firmware_file_version.get(), "V" + imageVersion);
    QCOMPARE(m_view->title_label->text(), title);
    QVERIFY(!m_view->cancel_button->isVisible());
    QVERIFY(!m_view->offer_label->isVisible());
    QCOMPARE(m_view->update_button->text(), QStringLiteral("确定"));
    // The lone button has a place of its own; in the offer, next to cancel, it is at (154, 120).
    QCOMPARE(m_view->update_button->pos(), QPoint(87, 100));
    // In mode 2 the same button only closes the box, without the signal.
    QTest::mouseClick(m_view->update_button, Qt::LeftButton);
    QVERIFY(!m_view->isVisible());
    QCOMPARE(offered.size(), 0);
}

void TstUpdateCheck::failedDownloadsShowNothing_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("fileLeft");
    // An empty body counts as a finished download, so the file stays, with size 0. The other three
    // faults leave no file at all, not even the earlier one.
    QTest::newRow("empty body") << QJsonObject{{"mode", "empty-body"}} << true;
    QTest::newRow("404 with a body") << QJsonObject{{"mode", "status"}, {"status", 404}} << false;
    QTest::newRow("body cut off") << QJsonObject{{"mode", "close-mid-body"}} << false;
    QTest::newRow("short body") << QJsonObject{{"mode", "short-body"}} << false;
}

void TstUpdateCheck::failedDownloadsShowNothing()
{
    QFETCH(QJsonObject, fault);
    QFETCH(bool, fileLeft);
    QJsonObject config = TestUpdateServer::faultConfig(QStringLiteral("dnfile/14"), fault);
    // 9.0.0 weighs 900 against the device's 102, so an image that was read in spite of the fault
    // would be offered and noticed.
    config.insert("modelImageVersions", QJsonObject{{"14", "9.0.0"}});
    startServer(config);
    ModalAnswerer answerer;
    QSignalSpy offered(m_view, &rv200_check_updateView::updata_DFU);
    const QString target = common_funtion::dataFolder() + rv200_check_updateView::kRv200ImageFile;
    // a previous image must not be offered either
    QFile previous(target);
    QVERIFY(previous.open(QIODevice::WriteOnly));
    QVERIFY(previous.write("an earlier download") > 0);
    previous.close();
    runCheck(rv200_check_updateView::kRv200ImageNumber, target);
    // Lets anything still queued after the signal appear before the checks that nothing did.
    QCoreApplication::processEvents();

    QVERIFY(!m_view->isVisible());
    QCOMPARE(m_view->mode, 0);
    QCOMPARE(offered.size(), 0);
    QCOMPARE(QFile::exists(target), fileLeft);
    if (fileLeft)
        QCOMPARE(QFileInfo(target).size(), 0);
    QVERIFY(answerer.seen.isEmpty());
    QVERIFY(firmware_file_version.get().isEmpty());
}

void TstUpdateCheck::malformedImagesShowNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("header alone") << image({});
    // Ends at byte 78, while the version needs byte 79.
    QTest::newRow("record 1 of 79 bytes") << image({79});
    // Only two of the three leading bytes are there; the high byte of the length is missing.
    QTest::newRow("record 1 cut in its length") << image({80}).left(11) + QByteArray::fromHex("5a50");
    // A reader that steps on by the stored length would stand still at 0; at 2, in the next row,
    // it would land inside the record's own leading bytes.
    QTest::newRow("record length 0") << image({}) + QByteArray::fromHex("5a0000") + QByteArray(120, '\x5a');
    QTest::newRow("record length 2") << image({}) + QByteArray::fromHex("5a0200") + QByteArray(120, '\x5a');
    // The record announces 120 bytes, but 60 are present.
    QTest::newRow("record beyond the data") << image({120}).left(11 + 60);
    // The last record ends at 11 + 120 = 131, and the one byte after it cannot hold another
    // length.
    QTest::newRow("bytes after the last record") << image({120}) + "x";
    // 0c 00 is 12, while the header has to say 11.
    QTest::newRow("header of another length") << QByteArray::fromHex("000c00") + QByteArray(200, '\0');
    // The length says 11 as it should, but the data ends after these three bytes.
    QTest::newRow("three bytes") << QByteArray::fromHex("000b00");
    QTest::newRow("one byte") << QByteArray(1, '\x0b');
    // The letters h and t stand where the length belongs: 0x7468 is 29800, far more than the 35
    // bytes of the page.
    QTest::newRow("an HTML page") << QByteArray("<html><body>Not Found</body></html>");
}

void TstUpdateCheck::malformedImagesShowNothing()
{
    QFETCH(QByteArray, bytes);
    const QString path = common_funtion::dataFolder() + rv200_check_updateView::kRv200ImageFile;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    ModalAnswerer answerer;
    QSignalSpy offered(m_view, &rv200_check_updateView::updata_DFU);
    m_view->set_file_path(path);
    // Called directly, without server or download: 0 means that the image was refused, 1 that its
    // version was read.
    QCOMPARE(m_view->parse_firmware_file(), 0);
    QCoreApplication::processEvents();
    QVERIFY(!m_view->isVisible());
    QCOMPARE(offered.size(), 0);
    QVERIFY(answerer.seen.isEmpty());
    QVERIFY(firmware_file_version.get().isEmpty());

    // the same bytes made well formed are read (the table is not failing for another reason)
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Two records make 11 + 120 + 300 = 431 bytes; the first is long enough for the default
    // version 1.0.3.
    file.write(image({120, 300}));
    file.close();
    QCOMPARE(m_view->parse_firmware_file(), 1);
    QCOMPARE(firmware_file_version.get(), QStringLiteral("V1.0.3"));
}

void TstUpdateCheck::unwritableTargetSendsNothing()
{
    startServer(QJsonObject{{"modelImageVersions", QJsonObject{{"14", "1.0.3"}}}});
    QSignalSpy finished(networking_class::instance(), &networking_class::network_finish_download);
    QSignalSpy offered(m_view, &rv200_check_updateView::updata_DFU);
    // The parent folder does not exist, so the file cannot be created.
    const QString blocked = common_funtion::dataFolder() + "/no-such-folder/RV200.bin";
    m_view->set_file_path(blocked);
    m_view->start_download(rv200_check_updateView::imageUrl(14), blocked);

    // a later download that can be written is the only one the server sees and the only signal
    const QString target = common_funtion::dataFolder() + rv200_check_updateView::kRv200ImageFile;
    runCheck(rv200_check_updateView::kRv200ImageNumber, target);
    // This spy was made before both downloads, so a signal from the blocked one would make it 2.
    // Waiting for the second download takes the place of a fixed delay.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(m_server.requests().size(), 1);
    QVERIFY(!QFile::exists(blocked));
    QVERIFY(m_view->isVisible());
    QCOMPARE(m_view->mode, 1);
    QCOMPARE(offered.size(), 0);
}

void TstUpdateCheck::unreadableImageShowsTheBox()
{
    startServer(QJsonObject{{"modelImageVersions", QJsonObject{{"14", "1.0.3"}}}});
    ModalAnswerer answerer;
    // The box blocks until it is answered, so the answer has to be ready before the download
    // starts.
    answerer.answer(QStringLiteral("Yes"));
    QSignalSpy offered(m_view, &rv200_check_updateView::updata_DFU);
    // the file to read is a folder: it cannot be opened for reading
    const QString unreadable = common_funtion::dataFolder() + "/a-folder";
    QVERIFY(QDir().mkpath(unreadable));
    // The download itself goes to the usual file and succeeds; only the reading is pointed at the
    // folder.
    runCheck(rv200_check_updateView::kRv200ImageNumber,
             common_funtion::dataFolder() + rv200_check_updateView::kRv200ImageFile, unreadable);
    // The box may open after the signal that runCheck waits for, so this has to wait as well.
    QTRY_COMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, QStringLiteral("Title"));
    // Only the start of the text is fixed; what follows the plus sign is left open.
    QVERIFY2(answerer.seen[0].text.startsWith(QStringLiteral("打开错误+")), qPrintable(answerer.seen[0].text));
    QCOMPARE(answerer.seen[0].buttons, QStringList({QStringLiteral("Yes"), QStringLiteral("No")}));
    QVERIFY(!m_view->isVisible());
    QCOMPARE(offered.size(), 0);
}

// Runs initTestCase once, then init, the test and cleanup for each row, inside a QApplication that
// the widgets and the download both need.
QTEST_MAIN(TstUpdateCheck)
#include "tst_updatecheck.moc"
