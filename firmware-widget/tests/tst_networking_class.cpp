/*
 * Drives networking_class over real local connections and checks what its callers get: the version
 * text and notes of a query, the file and finish signal of a download. Slots ending in _data fill
 * rows that the slot of the same name runs once each. The network tests share the single client
 * object and its static limits, so they preset its notes or restore its limits around each run.
 * Answers arrive through the event loop, hence the waiting macros and spies after each request.
 * The later tests use a hostile server and also measure time, memory and whether the calling
 * thread kept running.
 */
#include "networking_class.h"
#include "updateservertestsupport.h"

#include "firmwareimage.h"
#include "hostilehttpserver.h"
#include "processmemory.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

// The mode is inserted last, so it wins over a "mode" key in the extra values. For example,
// "status" with {"status": 404} gives one object holding both the mode "status" and the number
// 404.
QJsonObject fault(const QString &mode, const QJsonObject &extra = {})
{
    QJsonObject object = extra;
    object.insert("mode", mode);
    return object;
}

// Composes a path and creates nothing on disk; unwritableTargetSendsNothing relies on that for its
// absent folder. The system's temporary folder applies when the variable is not set.
QString tempPath(const QString &name)
{
    return QDir(qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath())).filePath(name);
}

// Fetches the reference bytes for download() through a manager of its own, so that nothing of the
// client under test takes part. It blocks in a local event loop for up to 5 s; on an error or
// timeout it returns whatever had arrived, possibly nothing, and the caller's comparison then
// fails.
QByteArray plainGet(const QUrl &url)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(url));
    // The spy is connected before the event loop runs again, so the finish cannot slip by between
    // the request and the wait.
    QSignalSpy(reply, &QNetworkReply::finished).wait(5000);
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
}

} // namespace

// Lets the enum travel through addColumn and QFETCH, which keep row values by their meta type. It
// has to stand at global scope, ahead of the first use as a column.
Q_DECLARE_METATYPE(FirmwareImage::Verdict)

class TstNetworkingClass : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order declared here and pairs a slot with its _data
    // slot by name alone; renaming one without the other leaves the test without its rows.
    void oneInstance();
    void parseVersionAnswer_data();
    void parseVersionAnswer();
    void getVersion_data();
    void getVersion();
    void download_data();
    void download();
    void unwritableTargetSendsNothing();
    void hostileImageServer_data();
    void hostileImageServer();
    void hostileVersionServer_data();
    void hostileVersionServer();
    void hostileVersionServerOverlappingQueries_data();
    void hostileVersionServerOverlappingQueries();
};

// The object must have no parent: a QObject parent would delete it, while later calls still hand
// out the same pointer.
void TstNetworkingClass::oneInstance()
{
    networking_class *first = networking_class::instance();
    QVERIFY(first);
    QCOMPARE(networking_class::instance(), first);
    QVERIFY(!first->parent());
}

// Three outcomes are told apart. A readable version comes back with its notes; an object without a
// usable version text gives an empty version but still replaces the notes; an unreadable answer
// gives "104" and leaves both notes alone.
void TstNetworkingClass::parseVersionAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("remark");
    QTest::addColumn<QString>("remarkEn");

    // "old" notes stay when the answer is not read
    QTest::newRow("array of two objects: the first counts")
        << QByteArray(R"([{"f_ver":"1.2.3","f_remark":"a","f_remark_en":"b"},{"f_ver":"9.9.9","f_remark":"c"}])")
        << "1.2.3" << "a" << "b";
    // The fields are good, yet the answer is refused: the object has to be inside an array.
    QTest::newRow("single object") << QByteArray(R"({"f_ver":"1.2.3","f_remark":"a"})") << "104" << "old" << "old-en";
    QTest::newRow("empty array") << QByteArray("[]") << "104" << "old" << "old-en";
    QTest::newRow("not JSON") << QByteArray("<html></html>") << "104" << "old" << "old-en";
    QTest::newRow("empty body") << QByteArray() << "104" << "old" << "old-en";
    // Empty is not the same as "104": the object was read, so its notes are stored. In the next
    // row the absent English note likewise overwrites "old-en" with an empty text.
    QTest::newRow("missing f_ver reads empty") << QByteArray(R"([{"f_remark":"a","f_remark_en":"b"}])") << "" << "a" << "b";
    QTest::newRow("empty f_ver stays empty") << QByteArray(R"([{"f_ver":"","f_remark":"a"}])") << "" << "a" << "";
    QTest::newRow("f_ver that is a number reads empty") << QByteArray(R"([{"f_ver":1}])") << "" << "" << "";
    // A server may send "104" itself, so the returned text alone does not tell a failure from an
    // answer; here the changed notes do.
    QTest::newRow("104 passes as it is") << QByteArray(R"([{"f_ver":"104","f_remark":"a"}])") << "104" << "a" << "";
    // In the raw literal, \t stays a backslash and a t; the JSON parser turns it into a tab, which
    // is then trimmed with the leading blank.
    QTest::newRow("blanks around are trimmed") << QByteArray(R"([{"f_ver":" 1.0.5\t"}])") << "1.0.5" << "" << "";
    // Nine one-digit parts, five two-digit parts and 13 dots make 9 + 10 + 13 = 32 characters. The
    // next row adds one digit to reach 33, which pins the limit from both sides.
    QTest::newRow("32 characters pass")
        << QByteArray(R"([{"f_ver":"1.2.3.4.5.6.7.8.9.10.11.12.13.14"}])") << "1.2.3.4.5.6.7.8.9.10.11.12.13.14" << "" << "";
    QTest::newRow("33 characters are unreadable")
        << QByteArray(R"([{"f_ver":"1.2.3.4.5.6.7.8.9.10.11.12.13.141","f_remark":"x"}])") << "104" << "old" << "old-en";
    QTest::newRow("overlong text") << QByteArray(R"([{"f_ver":")" + QByteArray(300, '9') + R"("}])") << "104" << "old" << "old-en";
    QTest::newRow("path characters") << QByteArray(R"([{"f_ver":"../x","f_remark":"x"}])") << "104" << "old" << "old-en";
    QTest::newRow("a command after the version") << QByteArray(R"([{"f_ver":"1.2.3; x"}])") << "104" << "old" << "old-en";
    QTest::newRow("letters") << QByteArray(R"([{"f_ver":"K5otg"}])") << "104" << "old" << "old-en";
    QTest::newRow("blank inside") << QByteArray(R"([{"f_ver":"1. 2"}])") << "104" << "old" << "old-en";
    QTest::newRow("empty part") << QByteArray(R"([{"f_ver":"1..2"}])") << "104" << "old" << "old-en";
    QTest::newRow("trailing dot") << QByteArray(R"([{"f_ver":"1.2."}])") << "104" << "old" << "old-en";
    // These characters count as digits in Unicode, so a check by QChar::isDigit would let them
    // pass; the row holds the parser to 0 to 9.
    QTest::newRow("non-ASCII digits") << QByteArray(R"([{"f_ver":"١.٢"}])") << "104" << "old" << "old-en";
}

void TstNetworkingClass::parseVersionAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, version);
    QFETCH(QString, remark);
    QFETCH(QString, remarkEn);
    // Both notes start with texts that no row serves, so a note left alone can be told from one
    // overwritten with an empty text.
    QString storedRemark = "old";
    QString storedRemarkEn = "old-en";
    QCOMPARE(networking_class::parseVersionAnswer(body, &storedRemark, &storedRemarkEn), version);
    QCOMPARE(storedRemark, remark);
    QCOMPARE(storedRemarkEn, remarkEn);
}

// Rows with minElapsedMs above 0 must wait out the query's limit; the others may end at once.
// notesChange says whether the client's stored notes become "a" and "b" or stay as preset.
void TstNetworkingClass::getVersion_data()
{
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("notesChange");
    QTest::addColumn<int>("minElapsedMs");

    const QJsonObject notes{{"f_remark", "a"}, {"f_remark_en", "b"}};
    // Builds the answer for one project from a copy of the common notes, so that a row differs
    // from the next only in project and version.
    auto withVersion = [&](const QString &project, const QString &version) {
        QJsonObject element = notes;
        element.insert("f_ver", version);
        return TestUpdateServer::versionConfig({{project, element}});
    };
    QTest::newRow("a version") << withVersion("N6MCU", "1.2.3") << "N6MCU" << "1.2.3" << true << 0;
    QTest::newRow("an object") << TestUpdateServer::faultConfig("upinfo", fault("object")) << "N6OTG" << "104" << false << 0;
    // The lower bound shows that "104" came from waiting out the limit and not from an early
    // error. The 50 ms leave room for timer and clock rounding.
    QTest::newRow("answer after 2500 ms") << TestUpdateServer::faultConfig("upinfo", fault("late"))
                                          << "N5MCU" << "104" << false << networking_class::kVersionQueryTimeoutMs - 50;
    QTest::newRow("no answer") << TestUpdateServer::faultConfig("upinfo", fault("never")) << "N5OTG" << "104" << false
                               << networking_class::kVersionQueryTimeoutMs - 50;
    QTest::newRow("refused") << TestUpdateServer::faultConfig("upinfo", fault("refuse")) << "N6MCU" << "104" << false << 0;
    QTest::newRow("500 with an HTML page") << TestUpdateServer::faultConfig("upinfo", fault("status")) << "N6MCU" << "104" << false << 0;
    QTest::newRow("200 with an HTML page") << TestUpdateServer::faultConfig("upinfo", fault("html")) << "N6MCU" << "104" << false << 0;
    QTest::newRow("empty array") << TestUpdateServer::faultConfig("upinfo", fault("empty-array")) << "N6MCU" << "104" << false << 0;
    // Versions and a fault are combined here, since the notes must still be served: the expected
    // result is an empty version with changed notes, as in the parser's row without f_ver.
    QJsonObject noVersion = withVersion("N6MCU", "1.2.3");
    noVersion.insert("faults", QJsonObject{{"upinfo", fault("no-f_ver")}});
    QTest::newRow("no f_ver") << noVersion << "N6MCU" << "" << true << 0;
    QTest::newRow("path characters") << withVersion("N6OTG", "../x") << "N6OTG" << "104" << false << 0;
}

void TstNetworkingClass::getVersion()
{
    QFETCH(QJsonObject, config);
    QFETCH(QString, project);
    QFETCH(QString, version);
    QFETCH(bool, notesChange);
    QFETCH(int, minElapsedMs);

    TestUpdateServer server;
    QVERIFY(server.start(config));
    networking_class *client = networking_class::instance();
    // The client outlives the rows, so notes stored by an earlier row would otherwise be taken for
    // this one's.
    client->m_remark = "old";
    client->m_remarkEn = "old-en";
    QElapsedTimer clock;
    clock.start();
    const QString url = server.versionService().resolved(QUrl("upinfo_test.aspx?proj_name=" + project)).toString();
    QStringList answers;
    // Declared after the answers, so it is destroyed before the list that the callback writes to.
    // A list is used, and not one string, so that a callback run twice by the time of the
    // comparison shows up.
    QObject asker;
    client->getVersion(url, &asker, [&answers](const QString &answer) { answers << answer; });
    // The macro keeps the event loop turning, without which no reply could arrive. Its extra
    // second matches the upper bound checked below.
    QTRY_VERIFY_WITH_TIMEOUT(!answers.isEmpty(), networking_class::kVersionQueryTimeoutMs + 1000);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(answers, QStringList{version});
    QVERIFY2(elapsed >= minElapsedMs, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed < networking_class::kVersionQueryTimeoutMs + 1000, qPrintable(QString::number(elapsed)));
    if (notesChange) {
        QCOMPARE(client->m_remark, "a");
        QCOMPARE(client->m_remarkEn, "b");
    } else {
        QCOMPARE(client->m_remark, "old");
        QCOMPARE(client->m_remarkEn, "old-en");
    }
    // With a refused connection there is no request to compare. Otherwise the whole list must
    // equal one target, query string included, which also rules out a repeated request.
    if (!config.value("faults").toObject().value("upinfo").toObject().value("mode").toString().contains("refuse"))
        QCOMPARE(server.requestTargets(), QStringList{"/upinfo_test.aspx?proj_name=" + project});
}

// File number 155 is judged as the Pc part and 156 as the Otg part. Where no file is kept, the
// verdict column is just a filler that download() does not look at.
void TstNetworkingClass::download_data()
{
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<QString>("fileNumber");
    QTest::addColumn<bool>("fileKept");
    QTest::addColumn<FirmwareImage::Verdict>("verdict"); // of a kept file, for the N6 part asked

    using V = FirmwareImage::Verdict;
    QTest::newRow("a good image") << QJsonObject() << "155" << true << V::Intact;
    QTest::newRow("a late image") << TestUpdateServer::faultConfig("dnfile", fault("late", {{"delayMs", 200}})) << "156"
                                  << true << V::Intact;
    // the transfer is sound: judging the image is the caller's
    QTest::newRow("a corrupt image lands as served") << TestUpdateServer::faultConfig("dnfile", fault("corrupt-image"))
                                                     << "156" << true << V::Corrupt;
    QTest::newRow("404") << TestUpdateServer::faultConfig("dnfile", fault("status", {{"status", 404}})) << "155" << false
                         << V::Corrupt;
    QTest::newRow("500") << TestUpdateServer::faultConfig("dnfile", fault("status")) << "153" << false << V::Corrupt;
    QTest::newRow("refused connection") << TestUpdateServer::faultConfig("dnfile", fault("refuse")) << "155" << false
                                        << V::Corrupt;
    QTest::newRow("closed in the middle") << TestUpdateServer::faultConfig("dnfile", fault("close-mid-body")) << "154"
                                          << false << V::Corrupt;
    QTest::newRow("short body") << TestUpdateServer::faultConfig("dnfile", fault("short-body")) << "155" << false
                                << V::Corrupt;
}

// Covers the transfer from request to file: one finish signal on success and failure alike, and a
// file only after a complete transfer. A caller thus has to look for the file to learn how it
// went.
void TstNetworkingClass::download()
{
    QFETCH(QJsonObject, config);
    QFETCH(QString, fileNumber);
    QFETCH(bool, fileKept);
    QFETCH(FirmwareImage::Verdict, verdict);

    TestUpdateServer server;
    QVERIFY(server.start(config));
    const QUrl url = server.versionService().resolved(QUrl("dnfile_test.aspx?f_sn=" + fileNumber));
    // The row's name keeps the targets apart: "a good image" becomes N6_PC_a_good_image.bin.
    const QString target = tempPath(QString("N6_PC_%1.bin").arg(QTest::currentDataTag()).replace(' ', '_'));
    {
        // With a file already there, a failing row proves that the old download is removed too,
        // and a good row that its content is replaced, not appended to.
        QFile stale(target);   // an older download of the same name
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
    }
    networking_class *client = networking_class::instance();
    QSignalSpy finished(client, &networking_class::network_finish_download);
    client->download(url, target);
    // wait() notices only signals sent while it runs, so the finish has to come from the event
    // loop after download() has returned.
    QVERIFY(finished.wait(10000));
    // Leaves time for a second finish signal, which the count below would catch.
    QTest::qWait(100);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(QFile::exists(target), fileKept);
    if (fileKept) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray landed = file.readAll();
        // For a good image the fault is cleared first, so the reference fetch is not delayed. For
        // the corrupt one it has to stay: the reference must carry the same damaged bytes as the
        // landed file.
        if (verdict == FirmwareImage::Verdict::Intact)
            server.writeConfig({});
        QCOMPARE(landed, plainGet(url));
        const FirmwareImage::Part part = fileNumber == "155" ? FirmwareImage::Part::Pc : FirmwareImage::Part::Otg;
        QCOMPARE(FirmwareImage(landed).verdictFor(part, FirmwareImage::kModelN6), verdict);
    }
}

// The target's folder does not exist, and opening a file does not create one. The target must
// therefore be opened before the request is made: the server sees nothing, and no finish signal
// arrives in the 300 ms waited.
void TstNetworkingClass::unwritableTargetSendsNothing()
{
    TestUpdateServer server;
    QVERIFY(server.start());
    networking_class *client = networking_class::instance();
    QSignalSpy finished(client, &networking_class::network_finish_download);
    client->download(server.versionService().resolved(QUrl("dnfile_test.aspx?f_sn=155")),
                     tempPath("no-such-folder/N6_PC1.0.5.bin"));
    QVERIFY(!finished.wait(300));
    QVERIFY(server.requests().isEmpty());
}

using Mode = HostileHttpServer::Mode;
Q_DECLARE_METATYPE(HostileHttpServer::Mode)

// the peak memory a hostile transfer may add to this process, above its size limit
constexpr qint64 kMemoryAboveLimit = 32 * 1024 * 1024;

// the version query's limit in the hostile rows that wait it out; long enough that a query which
// blocked the caller's thread would show in the watch's ticks
constexpr int kShortenedVersionLimitMs = 600;

// Each row leaves just one limit able to end the transfer in time, by setting the others at or
// beyond the allowed duration. That way a limit that stopped working cannot hide behind another.
void TstNetworkingClass::hostileImageServer_data()
{
    QTest::addColumn<HostileHttpServer::Mode>("mode");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<bool>("keepAlive");
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<int>("endsWithinMs");
    // the image's size limit is 1 MiB here; every transfer ends within its limit, whatever the
    // body's form
    for (const HostileHttpServer::BodyForm &form : HostileHttpServer::bodyForms()) {
        // The idle limit of 5000 ms and the deadline of 60000 ms are no earlier than the 5000 ms
        // allowed, so the size limit must do it.
        QTest::addRow("endless body, %s: the size limit", form.name)
            << Mode::EndlessBody << form.tls << form.chunked << form.keepAlive << 5000 << 60000 << 5000;
        QTest::addRow("stall after half the image, %s: the idle limit", form.name)
            << Mode::Stall << form.tls << form.chunked << form.keepAlive << 500 << 60000 << 1500;
        if (!form.keepAlive) // no answer has no connection header
            QTest::addRow("no answer at all, %s: the idle limit", form.name)
                << Mode::Silent << form.tls << form.chunked << false << 500 << 60000 << 1500;
        // Idle 5000 ms against a deadline of 800 ms: an end before 1800 ms can't be the idle
        // limit's work.
        QTest::addRow("stall within the idle limit, %s: the deadline", form.name)
            << Mode::Stall << form.tls << form.chunked << form.keepAlive << 5000 << 800 << 1800;
    }
}

// Each ends with network_finish_download within its limit, no file left, memory bounded.
void TstNetworkingClass::hostileImageServer()
{
    QFETCH(HostileHttpServer::Mode, mode);
    QFETCH(bool, tls);
    QFETCH(bool, chunked);
    QFETCH(bool, keepAlive);
    QFETCH(int, idleMs);
    QFETCH(int, deadlineMs);
    QFETCH(int, endsWithinMs);
    // The limits are static and shared with the other tests. They are copied before being changed,
    // and the guard puts them back even when a failed QVERIFY leaves the function early.
    const qint64 maxBytes = networking_class::imageMaxBytes;
    const int idle = networking_class::imageIdleTimeoutMs;
    const int deadline = networking_class::imageDeadlineMs;
    const auto restore = qScopeGuard([=] {
        networking_class::imageMaxBytes = maxBytes;
        networking_class::imageIdleTimeoutMs = idle;
        networking_class::imageDeadlineMs = deadline;
    });
    networking_class::imageMaxBytes = 1024 * 1024;
    networking_class::imageIdleTimeoutMs = idleMs;
    networking_class::imageDeadlineMs = deadlineMs;

    HostileHttpServer server;
    QVERIFY(tls ? server.startTls() : server.start());
    server.setResponse("/dnfile_test.aspx?f_sn=155", {mode, FirmwareImage::build(FirmwareImage::Part::Pc, FirmwareImage::kModelN6, {1, 0, 5}),
                                                      0, "application/octet-stream", chunked, keepAlive});
    const QString target = tempPath("hostile.bin");
    networking_class *client = networking_class::instance();
    QSignalSpy finished(client, &networking_class::network_finish_download);
    // Created after the server is set up, so that its start and the building of the image are not
    // charged to the transfer.
    StretchWatch watch;
    client->download(server.base().resolved(QUrl("dnfile_test.aspx?f_sn=155")), target);
    // Waits 5 s longer than allowed: a transfer that ends late is still logged with its figures
    // before the time check fails.
    QVERIFY(finished.wait(endsWithinMs + 5000));
    qInfo("%s: ended after %s, %lld body bytes sent", QTest::currentDataTag(), qPrintable(watch.summary()),
          server.bodyBytesSent());
    QVERIFY(watch.elapsedMs() < endsWithinMs);
    QVERIFY(watch.threadKeptRunning());
    QCOMPARE(finished.size(), 1);
    QVERIFY(!QFile::exists(target));
    // The limit read here is still the shortened one, as the guard has not run yet: 1 MiB plus 32
    // MiB allow 33 MiB of growth.
    QVERIFY(watch.peakGrowthBytes() < networking_class::imageMaxBytes + kMemoryAboveLimit);
}

// Every row expects "104", so the columns hold only what the server does. The bodies are readable
// or start out so, which means that a client taking a late or partial answer would give itself
// away.
void TstNetworkingClass::hostileVersionServer_data()
{
    QTest::addColumn<HostileHttpServer::Mode>("mode");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<bool>("keepAlive");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("delayMs");
    const QByteArray answer = R"([{"f_ver":"1.0.5","f_remark":"a"}])";
    for (const HostileHttpServer::BodyForm &form : HostileHttpServer::bodyForms()) {
        // The text of f_remark is opened and not closed, so the start of the body is no complete
        // JSON at any point.
        QTest::addRow("endless answer, %s", form.name)
            << Mode::EndlessBody << form.tls << form.chunked << form.keepAlive << QByteArray(R"([{"f_ver":"1.0.5","f_remark":")") << 0;
        QTest::addRow("stalled answer, %s", form.name) << Mode::Stall << form.tls << form.chunked << form.keepAlive << answer << 0;
        if (!form.keepAlive) // no answer has no connection header
            QTest::addRow("no answer, %s", form.name) << Mode::Silent << form.tls << form.chunked << false << answer << 0;
        // The answer is due at 600 + 500 = 1100 ms, and the test demands an end before 1100 ms. A
        // client that waited for it would return "1.0.5" and fail.
        QTest::addRow("answer after the limit, %s", form.name)
            << Mode::Answer << form.tls << form.chunked << form.keepAlive << answer << kShortenedVersionLimitMs + 500;
    }
}

// A hostile version answer ends as "104" within the query's limit, with memory bounded, and the
// caller's thread keeps running meanwhile. The limit is shortened: most rows wait it out.
void TstNetworkingClass::hostileVersionServer()
{
    QFETCH(HostileHttpServer::Mode, mode);
    QFETCH(bool, tls);
    QFETCH(bool, chunked);
    QFETCH(bool, keepAlive);
    QFETCH(QByteArray, body);
    QFETCH(int, delayMs);
    // Restores the default constant and not a saved value; the guard also runs when a check fails,
    // so later tests get the full limit back.
    const auto restore = qScopeGuard([] { networking_class::versionQueryTimeoutMs = networking_class::kVersionQueryTimeoutMs; });
    networking_class::versionQueryTimeoutMs = kShortenedVersionLimitMs;
    HostileHttpServer server;
    QVERIFY(tls ? server.startTls() : server.start());
    server.setResponse("/upinfo_test.aspx?proj_name=N6MCU", {mode, body, delayMs, "application/json", chunked, keepAlive});
    QStringList answers;
    QObject asker;
    StretchWatch watch;
    networking_class::instance()->getVersion(server.base().resolved(QUrl("upinfo_test.aspx?proj_name=N6MCU")).toString(),
                                             &asker, [&answers](const QString &answer) { answers << answer; });
    // Polls for up to 3600 ms although 1100 ms are allowed, so a slow query is logged before the
    // time check below fails it.
    QTRY_VERIFY_WITH_TIMEOUT(!answers.isEmpty(), kShortenedVersionLimitMs + 3000);
    qInfo("%s: \"104\" after %s, %lld body bytes sent", QTest::currentDataTag(), qPrintable(watch.summary()),
          server.bodyBytesSent());
    QCOMPARE(answers, QStringList{"104"});
    QVERIFY(watch.elapsedMs() < kShortenedVersionLimitMs + 500);
    QVERIFY(watch.threadKeptRunning());
    QVERIFY(watch.peakGrowthBytes() < networking_class::kVersionMaxBytes + kMemoryAboveLimit);
}

// The server's behaviour is the same in all rows, an endless body. Each body form runs twice, with
// the calling thread free and with it kept busy.
void TstNetworkingClass::hostileVersionServerOverlappingQueries_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<bool>("keepAlive");
    QTest::addColumn<bool>("busy"); // the caller's thread kept busy 40 ms in every 50
    for (const HostileHttpServer::BodyForm &form : HostileHttpServer::bodyForms()) {
        QTest::addRow("%s", form.name) << form.tls << form.chunked << form.keepAlive << false;
        QTest::addRow("%s, thread kept busy", form.name) << form.tls << form.chunked << form.keepAlive << true;
    }
}

// The firmware dialog's sequence against endless answers: both parts asked at once on the one
// manager, the notes asked again from within the last answer's handler (while the ended replies'
// connections are still being torn down), and the next round right after. Every query ends as
// "104" within its limit, no connection outlives its query, and memory stays bounded, also when
// the thread loses the processor for most of the time (a query may then start late after its
// connection opened: nothing of it may be read meanwhile).
void TstNetworkingClass::hostileVersionServerOverlappingQueries()
{
    QFETCH(bool, tls);
    QFETCH(bool, chunked);
    QFETCH(bool, keepAlive);
    QFETCH(bool, busy);
    HostileHttpServer server;
    QVERIFY(tls ? server.startTls() : server.start());
    const QByteArray start = R"([{"f_ver":"1.0.5","f_remark":")";
    // Both projects get the endless answer, since every round asks for both of them.
    for (const char *project : {"N6MCU", "N6OTG"})
        server.setResponse(QString("/upinfo_test.aspx?proj_name=%1").arg(project),
                           {Mode::EndlessBody, start, 0, "application/json", chunked, keepAlive});
    const auto url = [&server](const char *project) {
        return server.base().resolved(QUrl(QString("upinfo_test.aspx?proj_name=%1").arg(project))).toString();
    };
    networking_class *client = networking_class::instance();
    // One whole answer first: its connection closes at once, also when the server would keep it
    // for the next request. (What is measured below is the queries, not the set-up of the first
    // secure connection.)
    server.setResponse("/upinfo_test.aspx?proj_name=N5MCU",
                       {Mode::Answer, R"([{"f_ver":"1.0.4"}])", 0, "application/json", chunked, keepAlive});
    QString warmUp;
    {
        // The asker lives just for this query. The block ends once the answer is in, or when the
        // macro gives up and leaves the test.
        QObject warmUpAsker;
        client->getVersion(url("N5MCU"), &warmUpAsker, [&warmUp](const QString &answer) { warmUp = answer; });
        QTRY_COMPARE_WITH_TIMEOUT(warmUp, QString("1.0.4"), networking_class::kVersionQueryTimeoutMs + 500);
    }
    // The measured part must start with no connection open, or the closing check at the end could
    // not be tied to the queries.
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 1000);
    constexpr int kRounds = 6;
    QStringList answers;
    QObject asker;
    // A named std::function, because the lambda calls itself by name for the next round. It
    // returns right after sending two queries; the rest of the round happens in their callbacks.
    std::function<void(int)> round = [&](int left) {
        // Both callbacks are copies of one lambda, so the counter is shared through a pointer;
        // with an int of its own, each copy would stop at 1 and the round would never go on. Each
        // round has a fresh counter.
        auto pending = std::make_shared<int>(2);
        // The counter and the rounds left are captured by value, because this call of round() has
        // returned by the time an answer arrives.
        const auto answered = [&, pending, left](const QString &answer) {
            answers << answer;
            if (--*pending > 0)
                return;
            // The notes query has a plain callback and is not counted in pending, so the next
            // round starts without waiting for it and three queries can be under way at once.
            client->getVersion(url("N6MCU"), &asker, [&answers](const QString &notes) { answers << notes; });
            if (left > 1)
                round(left - 1);
        };
        client->getVersion(url("N6MCU"), &asker, answered);
        client->getVersion(url("N6OTG"), &asker, answered);
    };
    QTimer busyTimer;
    busyTimer.setTimerType(Qt::PreciseTimer);
    // The empty loop holds the thread for 40 ms. With a tick every 50 ms, about 10 ms are left for
    // network events.
    connect(&busyTimer, &QTimer::timeout, [] {
        QElapsedTimer spin;
        spin.start();
        while (spin.elapsed() < 40) {
        }
    });
    if (busy)
        busyTimer.start(50);
    StretchWatch watch;
    round(kRounds);
    // Each round yields two answers and one for the notes, so 6 rounds give 18.
    QTRY_VERIFY_WITH_TIMEOUT(answers.size() == kRounds * 3, kRounds * (networking_class::kVersionQueryTimeoutMs + 500));
    // Stopped before the closing check, so that the tear-down of the last connections is not
    // slowed by the spinning.
    busyTimer.stop();
    const qint64 sentAtLastAnswer = server.bodyBytesSent();
    // the connections of ended queries close; none is read on for a reply that is gone
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 2000);
    // A quiet spell in which a late answer, a further request or more body bytes would show up in
    // the figures and comparisons below.
    QTest::qWait(300);
    qInfo("%s: %lld answers after %s, %lld body bytes sent (%lld after the last answer)", QTest::currentDataTag(),
          qint64(answers.size()), qPrintable(watch.summary()), server.bodyBytesSent(),
          server.bodyBytesSent() - sentAtLastAnswer);
    QCOMPARE(answers, QStringList(kRounds * 3, "104"));
    // 18 queries and the warm-up make 19 requests. An exact count also shows that no query was
    // sent twice.
    QCOMPARE(server.requests().size(), kRounds * 3 + 1);
    // no query went out on the connection of an earlier one
    QCOMPARE(server.reusedConnectionRequests(), 0);
    QVERIFY(watch.threadKeptRunning());
    // The bound allows for one query's size limit, although several overlap; the fixed 32 MiB has
    // to cover the others.
    QVERIFY(watch.peakGrowthBytes() < networking_class::kVersionMaxBytes + kMemoryAboveLimit);
}

// Runs on QCoreApplication, which gives the event loop needed here without a display. The include
// after it is required because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TstNetworkingClass)
#include "tst_networking_class.moc"
