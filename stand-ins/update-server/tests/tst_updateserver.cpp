/*
 * Starts the server, sends it real HTTP and HTTPS requests and checks status, body, timing, log
 * entries and the closing of connections. Much of it is one table: a row holds a configuration, a
 * target and the expected outcome, with the body described by a short phrase that
 * endpointsAndFaults() takes apart. Expected images are built with FirmwareImage for the default
 * versions or judged by its verdicts, so those versions are repeated here and must follow
 * ServerConfig::defaults(). initTestCase() has to run first, as it writes the installer file that
 * the servers are given.
 */
#include "updateservertestsupport.h"
#include "updateserveraddress.h"
#include "servedimages.h"
#include "testpaths.h"

#include "firmwareimage.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QRegularExpression>
#include <QTest>

namespace {

constexpr char kInstallerPath[] = "/upgrade/KavroVelmorix2x2/KavroVelmorix2x2_Installer.exe";
// 10 bytes of text and 4000 of filler, 4010 in all. Complete answers are compared with it byte for
// byte, cut ones as a beginning of it.
const QByteArray kInstallerBytes = QByteArray("installer ") + QByteArray(4000, 'x');

// For a request that did not finish in time, error and status keep these initial values; the rows
// with finishes false expect exactly NoError and 0.
struct Fetched
{
    bool finished = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    qint64 elapsedMs = 0;
};

// GETs url and waits up to waitMs for the end; a reply still running then is aborted.
Fetched fetch(QNetworkAccessManager &manager, const QUrl &url, int waitMs = 5000,
              const QSslConfiguration *tls = nullptr)
{
    QNetworkRequest request(url);
    if (tls)
        request.setSslConfiguration(*tls);
    QElapsedTimer clock;
    // The clock starts before the request is sent, so a delay in the server lies wholly inside the
    // measured time.
    clock.start();
    QNetworkReply *reply = manager.get(request);
    // The spy may be attached after get(), because the reply reports its end from the event loop,
    // which runs inside wait().
    QSignalSpy finished(reply, &QNetworkReply::finished);
    Fetched result;
    result.finished = finished.wait(waitMs);
    result.elapsedMs = clock.elapsed();
    // The body is read before abort(), which closes the reply and drops what it has buffered. The
    // beginning of a stalled transfer is seen only thanks to this order.
    result.body = reply->readAll();
    if (!result.finished) {
        reply->abort();
    } else {
        result.error = reply->error();
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }
    delete reply;
    return result;
}

struct ImageTarget
{
    FirmwareImage::Part part;
    quint8 model;
    FirmwareImage::Version version; // with the default configuration
};

// What each file number must be: part, model and the default configuration's version.
ImageTarget imageTarget(int fileNumber)
{
    using P = FirmwareImage::Part;
    switch (fileNumber) {
    case 153: return {P::Pc, FirmwareImage::kModelN5, {1, 1, 5}};
    case 154: return {P::Otg, FirmwareImage::kModelN5, {1, 1, 2}};
    case 155: return {P::Pc, FirmwareImage::kModelN6, {1, 1, 5}};
    case 156: return {P::Otg, FirmwareImage::kModelN6, {1, 1, 2}};
    case 13: return {P::Pc, ServedImages::kModelDevice13, {1, 0, 1}};
    case 14: return {P::Pc, ServedImages::kModelDevice14, {1, 0, 1}};
    }
    // qFatal() ends the process and does not return, so the function needs no value here. A number
    // without a case is a mistake in the table, not a result to compare.
    qFatal("no image target for %d", fileNumber);
}

FirmwareImage::Version parseVersion(const QString &text)
{
    const QStringList numbers = text.split('.');
    // value() gives an empty string past the end of the list, which becomes 0. "2.13.200" gives
    // {2, 13, 200}; each number must stay within 255 to fit its byte.
    return {quint8(numbers.value(0).toUInt()), quint8(numbers.value(1).toUInt()), quint8(numbers.value(2).toUInt())};
}

QJsonObject fault(const QString &mode, const QJsonObject &extra = {})
{
    // mode is inserted last and wins over a "mode" in extra: fault("late", {{"delayMs", 300}})
    // gives both members side by side.
    QJsonObject object = extra;
    object.insert("mode", mode);
    return object;
}

} // namespace

class TstUpdateServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endpointsAndFaults_data();
    void endpointsAndFaults();
    void requestLogShowsClientHeaders();
    void httpsNeedsTheTestAuthority();
    void configurationAppliesAtTheNextRequest();
    void scriptsStartAndStopTheServer();
    void connectionsCloseAfterTheAnswer_data();
    void connectionsCloseAfterTheAnswer();

private:
    // Path of the file written by initTestCase(); tests that fetch the installer pass it to
    // start().
    QString m_installer;
};

void TstUpdateServer::initTestCase()
{
    m_installer = QDir(qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath())).filePath("installer.bin");
    QFile file(m_installer);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The bytes are flushed when file goes out of scope at the end of this function, before a test
    // hands the path to a server.
    file.write(kInstallerBytes);
}

// check: what the body must be. "array <f_ver>", "object <f_ver>", "empty-array", "no-f_ver",
// "html", "image <number> [<version>]" (intact, for that file's part and model),
// "partial image <number>" / "partial installer" (a proper beginning of it),
// "corrupt image <number>", "other-image <asked> <served>", "installer", "any", "none".
void TstUpdateServer::endpointsAndFaults_data()
{
    QTest::addColumn<bool>("https");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QJsonObject>("config");
    // False means that the client must still be waiting when its time is up, not that the request
    // fails.
    QTest::addColumn<bool>("finishes");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("check");
    // Only a lower bound: it proves that a delay took place, while the upper limit is the time
    // fetch() waits.
    QTest::addColumn<int>("minElapsedMs");

    const QString upinfo = "/upinfo_test.aspx?proj_name=";
    const QString dnfile = "/dnfile_test.aspx?f_sn=";
    const QString installer = kInstallerPath;
    using E = QNetworkReply::NetworkError;
    auto add = [](const char *name, bool https, const QString &target, const QJsonObject &config, bool finishes,
                  E error, int status, const QString &check, int minElapsedMs = 0) {
        // The values must be streamed in the order and with the types of the addColumn() calls
        // above; Qt Test stops the run on a mismatch.
        QTest::newRow(name) << https << target << config << finishes << int(error) << status << check << minElapsedMs;
    };
    const QJsonObject none;

    // every endpoint with the default configuration
    add("N5MCU version", false, upinfo + "N5MCU", none, true, E::NoError, 200, "array 1.1.5");
    add("N5OTG version", false, upinfo + "N5OTG", none, true, E::NoError, 200, "array 1.1.2");
    add("N6MCU version is newer than the simulated PC 1.1.4", false, upinfo + "N6MCU", none, true, E::NoError, 200, "array 1.1.5");
    add("N6OTG version is the simulated OTG's 1.1.2", false, upinfo + "N6OTG", none, true, E::NoError, 200, "array 1.1.2");
    add("application version is newer than 1.0.0", false, upinfo + "KavroVelmorix2x2", none, true, E::NoError, 200, "array 1.1.0");
    add("unknown project", false, upinfo + "N7MCU", none, true, E::ContentNotFoundError, 404, "html");
    for (const char *number : {"153", "154", "155", "156", "13", "14"}) {
        // The text behind qPrintable() lives only to the end of this statement, which is enough
        // because newRow() copies the name.
        add(qPrintable(QString("image %1").arg(number)), false, dnfile + number, none, true, E::NoError, 200,
            QString("image %1").arg(number));
    }
    add("unknown file number", false, dnfile + "157", none, true, E::ContentNotFoundError, 404, "html");
    add("installer over https", true, installer, none, true, E::NoError, 200, "installer");
    // The path is one that the HTTP port answers, so the 404 shows that the two ports serve
    // different things.
    add("version query over https is not served", true, upinfo + "N6MCU", none, true, E::ContentNotFoundError, 404, "html");
    add("unknown path", false, "/index.html", none, true, E::ContentNotFoundError, 404, "html");

    // timing faults
    add("version late by default 2500 ms", false, upinfo + "N6MCU", TestUpdateServer::faultConfig("upinfo", fault("late")),
        true, E::NoError, 200, "array 1.1.5", 2400);
    // The bound lies a little under the delay, 280 for 300 and 2400 for the default 2500, so that
    // a timer firing slightly early does not fail the row.
    add("image late 300 ms", false, dnfile + "155",
        TestUpdateServer::faultConfig("dnfile", fault("late", {{"delayMs", 300}})), true, E::NoError, 200, "image 155", 280);
    add("installer late 300 ms", true, installer,
        TestUpdateServer::faultConfig("installer", fault("late", {{"delayMs", 300}})), true, E::NoError, 200, "installer", 280);
    add("version never answers", false, upinfo + "N6MCU", TestUpdateServer::faultConfig("upinfo", fault("never")),
        false, E::NoError, 0, "none");
    // The fault is set for one file number only, so this row also goes through the endpoint/key
    // lookup.
    add("image never answers", false, dnfile + "156", TestUpdateServer::faultConfig("dnfile/156", fault("never")),
        false, E::NoError, 0, "none");
    add("installer never answers", true, installer, TestUpdateServer::faultConfig("installer", fault("never")),
        false, E::NoError, 0, "none");
    // The connection itself fails, so there is no HTTP status and the expected value is 0.
    add("version refused", false, upinfo + "N6MCU", TestUpdateServer::faultConfig("upinfo", fault("refuse")),
        true, E::ConnectionRefusedError, 0, "none");
    add("image refused", false, dnfile + "155", TestUpdateServer::faultConfig("dnfile", fault("refuse")),
        true, E::ConnectionRefusedError, 0, "none");
    add("installer refused", true, installer, TestUpdateServer::faultConfig("installer", fault("refuse")),
        true, E::ConnectionRefusedError, 0, "none");

    // broken transfers
    add("image closed in the middle", false, dnfile + "155",
        TestUpdateServer::faultConfig("dnfile", fault("close-mid-body")), true, E::RemoteHostClosedError, 200, "partial image 155");
    add("installer closed in the middle", true, installer,
        TestUpdateServer::faultConfig("installer", fault("close-mid-body")), true, E::RemoteHostClosedError, 200, "partial installer");
    // The whole intact image arrives and the client still reports a closed connection, as happens
    // when the announced length is larger than the body. In the rows closed in the middle the body
    // itself is cut.
    add("image short body", false, dnfile + "155", TestUpdateServer::faultConfig("dnfile", fault("short-body")),
        true, E::RemoteHostClosedError, 200, "image 155");
    // File 154 takes its version from the N5OTG entry. 200 needs the full range of an unsigned
    // byte, and three different numbers would reveal swapped parts.
    add("images follow the configured versions", false, dnfile + "154",
        TestUpdateServer::versionConfig({{"N5OTG", QJsonObject{{"f_ver", "2.13.200"}}}}), true, E::NoError, 200,
        "image 154 2.13.200");
    add("model images follow their configured version", false, dnfile + "14",
        QJsonObject{{"modelImageVersions", QJsonObject{{"14", "3.1.4"}}}}, true, E::NoError, 200, "image 14 3.1.4");
    add("an image for a version text that is no version is 0.0.0", false, dnfile + "156",
        TestUpdateServer::versionConfig({{"N6OTG", QJsonObject{{"f_ver", "K5otg"}}}}), true, E::NoError, 200,
        "image 156 0.0.0");
    add("installer short body", true, installer, TestUpdateServer::faultConfig("installer", fault("short-body")),
        true, E::RemoteHostClosedError, 200, "installer");
    // Status 0 goes with a body that is not empty: the client has received a beginning but gives
    // up before the end, so fetch() never reads the status.
    add("image stalls", false, dnfile + "155", TestUpdateServer::faultConfig("dnfile", fault("stall")),
        false, E::NoError, 0, "partial image 155");
    add("installer stalls", true, installer, TestUpdateServer::faultConfig("installer", fault("stall")),
        false, E::NoError, 0, "partial installer");

    // statuses and pages
    add("version 500", false, upinfo + "N6MCU", TestUpdateServer::faultConfig("upinfo", fault("status")),
        true, E::InternalServerError, 500, "html");
    add("image 404 for one number", false, dnfile + "153",
        TestUpdateServer::faultConfig("dnfile/153", fault("status", {{"status", 404}})), true, E::ContentNotFoundError, 404, "html");
    // The counterpart of the row before: the configuration is the same, but 154 has no entry of
    // its own and there is none for plain "dnfile", so it is answered normally.
    add("other numbers keep their image", false, dnfile + "154",
        TestUpdateServer::faultConfig("dnfile/153", fault("status", {{"status", 404}})), true, E::NoError, 200, "image 154");
    add("installer 503", true, installer, TestUpdateServer::faultConfig("installer", fault("status", {{"status", 503}})),
        true, E::ServiceUnavailableError, 503, "html");
    // For the network layer this is a success; only the content tells the client that it is no
    // version answer.
    add("version as an HTML page with 200", false, upinfo + "N6OTG", TestUpdateServer::faultConfig("upinfo", fault("html")),
        true, E::NoError, 200, "html");
    add("installer as an HTML page with 200", true, installer, TestUpdateServer::faultConfig("installer", fault("html")),
        true, E::NoError, 200, "html");

    // version answers
    add("version as an object", false, upinfo + "N6MCU", TestUpdateServer::faultConfig("upinfo", fault("object")),
        true, E::NoError, 200, "object 1.1.5");
    add("version as an empty array", false, upinfo + "KavroVelmorix2x2",
        TestUpdateServer::faultConfig("upinfo", fault("empty-array")), true, E::NoError, 200, "empty-array");
    add("version without f_ver", false, upinfo + "N5OTG", TestUpdateServer::faultConfig("upinfo/N5OTG", fault("no-f_ver")),
        true, E::NoError, 200, "no-f_ver");
    // These texts must come back unchanged, blanks and punctuation included. Each entry brings its
    // own f_remark because it replaces the whole default element, and the "array" check wants a
    // remark that is not empty.
    for (const char *text : {"../x", "1.2.3; x", " 1.2 ", "K5otg"}) {
        add(qPrintable(QString("version text %1 as configured").arg(text)), false, upinfo + "N6OTG",
            TestUpdateServer::versionConfig({{"N6OTG", QJsonObject{{"f_ver", text}, {"f_remark", "r"}}}}),
            true, E::NoError, 200, QString("array ") + text);
    }
    const QString overlong(300, '9');
    add("overlong version text as configured", false, upinfo + "N6MCU",
        TestUpdateServer::versionConfig({{"N6MCU", QJsonObject{{"f_ver", overlong}, {"f_remark", "r"}}}}),
        true, E::NoError, 200, "array " + overlong);

    // images
    add("corrupt image", false, dnfile + "156", TestUpdateServer::faultConfig("dnfile", fault("corrupt-image")),
        true, E::NoError, 200, "corrupt image 156");
    // Unlike a transfer closed in the middle, this one ends without a network error, so the
    // shortened content is the only sign.
    add("cut image, transfer complete", false, dnfile + "155", TestUpdateServer::faultConfig("dnfile", fault("truncated-image")),
        true, E::NoError, 200, "partial image 155");
    // 156 has the same model as 155 but is the OTG part; the next row serves 153, the same part
    // for the other model. Together they try each half of the target on its own.
    add("image of another part", false, dnfile + "155",
        TestUpdateServer::faultConfig("dnfile/155", fault("other-image", {{"fileNumber", 156}})), true, E::NoError, 200,
        "other-image 155 156");
    add("image of another model", false, dnfile + "155",
        TestUpdateServer::faultConfig("dnfile/155", fault("other-image", {{"fileNumber", 153}})), true, E::NoError, 200,
        "other-image 155 153");

    // redirects
    add("installer redirect is followed", true, installer, TestUpdateServer::faultConfig("installer", fault("redirect")),
        true, E::NoError, 200, "installer");
    // The client stops at the redirect, so the 302 itself is the final status. The body does not
    // matter here, hence "any".
    add("installer redirect from https to http is refused", true, installer,
        TestUpdateServer::faultConfig("installer", fault("redirect-to-http")), true, E::InsecureRedirectError, 302, "any");
}

void TstUpdateServer::endpointsAndFaults()
{
    QFETCH(bool, https);
    QFETCH(QString, target);
    QFETCH(QJsonObject, config);
    QFETCH(bool, finishes);
    QFETCH(int, error);
    QFETCH(int, status);
    QFETCH(QString, check);
    QFETCH(int, minElapsedMs);

    TestUpdateServer server;
    // Each row gets a server of its own, so the event counts at the end of this test start from
    // zero.
    QVERIFY(server.start(config, m_installer));
    server.exportVariables();
    // fetch() is called below without a TLS configuration, so the https rows rely on the test
    // authority being known by now; without it the handshake fails, as
    // httpsNeedsTheTestAuthority() shows.
    UpdateServerAddress::addExtraCertificateAuthorities();
    const QUrl base = https ? server.installerHost() : server.versionService();
    QNetworkAccessManager manager;
    // Rows that must not finish always use up their whole wait, so it is short: 800 ms instead of
    // 10 s.
    const Fetched fetched = fetch(manager, base.resolved(QUrl(target)), finishes ? 10000 : 800);

    QCOMPARE(fetched.finished, finishes);
    QCOMPARE(int(fetched.error), error);
    QCOMPARE(fetched.status, status);
    QVERIFY2(fetched.elapsedMs >= minElapsedMs, qPrintable(QString::number(fetched.elapsedMs)));

    const QStringList words = check.split(' ');
    const QString kind = words.value(0);
    // Everything after the first blank, further blanks included: "array 1.2.3; x" gives "1.2.3;
    // x". The word list would break such a version text into pieces.
    const QString argument = check.section(' ', 1);
    // A page or an image gives a null document here, which does no harm because only the JSON
    // kinds look at it.
    const QJsonDocument json = QJsonDocument::fromJson(fetched.body);
    if (kind == "array") {
        QVERIFY(json.isArray());
        QCOMPARE(json.array().size(), 1);
        QCOMPARE(json.array().at(0).toObject().value("f_ver").toString(), argument);
        QVERIFY(!json.array().at(0).toObject().value("f_remark").toString().isEmpty());
    } else if (kind == "object") {
        QVERIFY(json.isObject());
        QCOMPARE(json.object().value("f_ver").toString(), argument);
    } else if (kind == "empty-array") {
        QVERIFY(json.isArray());
        QVERIFY(json.array().isEmpty());
    } else if (kind == "no-f_ver") {
        QVERIFY(json.isArray());
        QVERIFY(!json.array().at(0).toObject().contains("f_ver"));
        QVERIFY(json.array().at(0).toObject().contains("f_remark"));
    } else if (kind == "html") {
        QVERIFY2(fetched.body.startsWith("<!DOCTYPE html>"), fetched.body.constData());
    } else if (kind == "installer") {
        QCOMPARE(fetched.body, kInstallerBytes);
    } else if (kind == "partial") {
        // "partial image 155" has its number in word 2, while "partial installer" has none. The
        // image is rebuilt with the default version, so a partial row must not configure another
        // one.
        const QByteArray whole = words.value(1) == "installer"
            ? kInstallerBytes
            : FirmwareImage::build(imageTarget(words.value(2).toInt()).part, imageTarget(words.value(2).toInt()).model,
                                   imageTarget(words.value(2).toInt()).version);
        // An empty body is also a beginning of the whole and a complete one is too, so both are
        // ruled out before the prefix is compared.
        QVERIFY(!fetched.body.isEmpty());
        QVERIFY(fetched.body.size() < whole.size());
        QVERIFY(whole.startsWith(fetched.body));
    } else if (kind == "image" || kind == "corrupt" || kind == "other-image") {
        // The number asked for is word 1 in "image 155" and "other-image 155 156", but word 2 in
        // "corrupt image 156".
        const int asked = words.value(kind == "corrupt" ? 2 : 1).toInt();
        // For "other-image 155 156" the body must be a good image for 156, the number served, so
        // that one is the target here.
        const ImageTarget target = imageTarget(kind == "other-image" ? words.value(2).toInt() : asked);
        const FirmwareImage image(fetched.body);
        QVERIFY2(image.isValid(), qPrintable(image.problem()));
        if (kind == "corrupt") {
            QCOMPARE(image.verdictFor(target.part, target.model), FirmwareImage::Verdict::Corrupt);
            // The same size as the intact image shows that the content was changed and not cut.
            QCOMPARE(fetched.body.size(), FirmwareImage::build(target.part, target.model, target.version).size());
        } else {
            QCOMPARE(image.verdictFor(target.part, target.model), FirmwareImage::Verdict::Intact);
            // "image 154 2.13.200" names its version in word 2, "image 155" falls back to the
            // default 1.1.5. The test of kind is needed because "other-image 155 156" has three
            // words as well, and its last one is a file number.
            QCOMPARE(image.version(), words.size() > 2 && kind == "image" ? parseVersion(words.value(2)) : target.version);
        }
        if (kind == "other-image") {
            const ImageTarget askedTarget = imageTarget(asked);
            // Having passed as intact for the number served, the same bytes must be turned down
            // for the number asked for.
            QCOMPARE(image.verdictFor(askedTarget.part, askedTarget.model), FirmwareImage::Verdict::WrongTarget);
        }
    } else {
        // A misspelt kind in the table fails here instead of passing without a look at the body.
        QVERIFY(kind == "any" || kind == "none");
    }
    if (kind == "none")
        QVERIFY(fetched.body.isEmpty());

    // a transfer the client gave up on is in the log; a completed or server-closed one is not
    if (!finishes && kind == "partial") {
        // The entry appears only after the server has noticed that the client is gone, which may
        // be later than the return of fetch(), so the comparison is repeated for a while.
        QTRY_COMPARE(server.events().size(), 1);
        const QJsonObject event = server.events().constFirst();
        QCOMPARE(event.value("event").toString(), "aborted");
        // The log keeps path and query apart. They are joined again with "?" only when there is a
        // query, since the installer's target has none.
        QCOMPARE(event.value("path").toString() + (event.value("query").toString().isEmpty() ? "" : "?" + event.value("query").toString()),
                 target);
        // The server may have sent bytes that the client had not read when it gave up, so its
        // count can be higher than the body size, but it must stay below the announced length.
        QVERIFY(event.value("sent").toInteger() >= fetched.body.size());
        QVERIFY(event.value("sent").toInteger() < event.value("length").toInteger());
    } else {
        // Rows in which the server never answers end here too: the client gives up on them, but no
        // transfer had begun.
        QCOMPARE(server.events().size(), 0);
    }
}

void TstUpdateServer::requestLogShowsClientHeaders()
{
    TestUpdateServer server;
    QVERIFY(server.start());
    QNetworkAccessManager manager;
    QNetworkRequest request(server.versionService().resolved(QUrl("upinfo_test.aspx?proj_name=KavroVelmorix2x2")));
    request.setHeader(QNetworkRequest::UserAgentHeader, "KavroVelmorix2x2");
    request.setRawHeader("X-Probe", "one two");
    QNetworkReply *reply = manager.get(request);
    // The temporary spy lives to the end of the full expression, and so through the whole wait.
    QVERIFY(QSignalSpy(reply, &QNetworkReply::finished).wait(5000));
    delete reply;

    const QList<QJsonObject> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    const QJsonObject entry = requests.first();
    QCOMPARE(entry.value("scheme").toString(), "http");
    QCOMPARE(entry.value("method").toString(), "GET");
    QCOMPARE(entry.value("path").toString(), "/upinfo_test.aspx");
    QCOMPARE(entry.value("query").toString(), "proj_name=KavroVelmorix2x2");
    const QJsonObject headers = entry.value("headers").toObject();
    // Names in a JSON object are looked up with their case, so these spellings must match the log
    // exactly.
    QCOMPARE(headers.value("User-Agent").toString(), "KavroVelmorix2x2");
    QCOMPARE(headers.value("X-Probe").toString(), "one two");
    QCOMPARE(headers.value("Host").toString(), QString("127.0.0.1:%1").arg(server.versionService().port()));
}

void TstUpdateServer::httpsNeedsTheTestAuthority()
{
    TestUpdateServer server;
    QVERIFY(server.start({}, m_installer));
    QNetworkAccessManager manager;
    const QUrl url = server.installerHost().resolved(QUrl(kInstallerPath));

    // the system's authorities alone do not trust the server: verification is on
    QSslConfiguration systemOnly = QSslConfiguration::defaultConfiguration();
    // The list is replaced, not extended: a test authority added to the default configuration
    // earlier in this process would otherwise let the handshake succeed.
    systemOnly.setCaCertificates(QSslConfiguration::systemCaCertificates());
    QCOMPARE(fetch(manager, url, 10000, &systemOnly).error, QNetworkReply::SslHandshakeFailedError);

    QSslConfiguration withTestAuthority = systemOnly;
    QVERIFY(withTestAuthority.addCaCertificates(server.variable("VELMORIX_TEST_CA")));
    // A new manager holds no connection or TLS state from the failed attempt, so the result
    // depends on the added authority alone.
    QNetworkAccessManager freshManager;
    const Fetched fetched = fetch(freshManager, url, 10000, &withTestAuthority);
    QCOMPARE(fetched.error, QNetworkReply::NoError);
    QCOMPARE(fetched.body, kInstallerBytes);
}

void TstUpdateServer::configurationAppliesAtTheNextRequest()
{
    TestUpdateServer server;
    QVERIFY(server.start(TestUpdateServer::versionConfig({{"N6MCU", QJsonObject{{"f_ver", "2.0.0"}, {"f_remark", "a"}}}})));
    QNetworkAccessManager manager;
    const QUrl url = server.versionService().resolved(QUrl("upinfo_test.aspx?proj_name=N6MCU"));
    QCOMPARE(QJsonDocument::fromJson(fetch(manager, url).body).array().at(0)["f_ver"].toString(), "2.0.0");
    // The server keeps running and its address stays the same; only the file changes between the
    // requests.
    server.writeConfig(TestUpdateServer::faultConfig("upinfo/N6MCU", fault("status", {{"status", 503}})));
    QCOMPARE(fetch(manager, url).status, 503);
    // An empty object removes both the fault and the configured 2.0.0, so the next answer is the
    // default 1.1.5 again.
    server.writeConfig({});
    QCOMPARE(QJsonDocument::fromJson(fetch(manager, url).body).array().at(0)["f_ver"].toString(), "1.1.5");
    // One entry for each fetch: no answer came from a cache and none was requested twice.
    QCOMPARE(server.requests().size(), 3);
}

void TstUpdateServer::scriptsStartAndStopTheServer()
{
    const QString state = QDir(qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath())).filePath("script-state");
    QProcess start;
    // path() drops the last component, so the script is given the folder that contains the
    // binaries' folder.
    const QString buildFolder = QFileInfo(TestPaths::binDir()).path();
    start.start("bash", {TestPaths::sourceFile("stand-ins/update-server/start-update-server.sh"), buildFolder, state});
    // The script itself must end while the server it started goes on running; the wait covers only
    // the script.
    QVERIFY(start.waitForFinished(15000));
    QCOMPARE(start.exitCode(), 0);
    QHash<QString, QString> variables;
    for (const QByteArray &line : start.readAllStandardOutput().split('\n')) {
        // The line is split at its first "=", so a value may contain more of them. The empty piece
        // after the last newline has none and is skipped.
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            variables.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    QCOMPARE(variables.keys().size(), 3);
    QVERIFY2(QFile::exists(variables.value("VELMORIX_TEST_CA")), qPrintable(variables.value("VELMORIX_TEST_CA")));
    QFile pidFile(state + "/server.pid");
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const qint64 pid = pidFile.readAll().trimmed().toLongLong();
    QVERIFY(processIsAlive(pid));

    QNetworkAccessManager manager;
    const QUrl url = QUrl(variables.value("VELMORIX_UPDATE_SERVER")).resolved(QUrl("upinfo_test.aspx?proj_name=N6OTG"));
    QCOMPARE(QJsonDocument::fromJson(fetch(manager, url).body).array().at(0)["f_ver"].toString(), "1.1.2");

    QCOMPARE(QProcess::execute("bash", {TestPaths::sourceFile("stand-ins/update-server/stop-update-server.sh"), state}), 0);
    // Process and group are checked once, right after the script has returned, so the script has
    // to wait for the server's end and not merely ask for it.
    QVERIFY(!processIsAlive(pid));
    QVERIFY(!processGroupIsAlive(pid));
    QCOMPARE(fetch(manager, url).error, QNetworkReply::ConnectionRefusedError);
}

void TstUpdateServer::connectionsCloseAfterTheAnswer_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("clientClosesTls"); // the client's close_notify comes first
    QTest::newRow("version answer") << false << QString("/upinfo_test.aspx?proj_name=N6MCU") << false;
    QTest::newRow("image") << false << QString("/dnfile_test.aspx?f_sn=155") << false;
    QTest::newRow("installer") << true << QString(kInstallerPath) << false;
    // The path is the same as in the row before; only the order in which the two sides close
    // differs.
    QTest::newRow("installer, the client's TLS close first") << true << QString(kInstallerPath) << true;
}

// "Connection: close" holds: once the answer is whole the server closes the connection, also
// when the client has ended its TLS session first and keeps the connection itself.
void TstUpdateServer::connectionsCloseAfterTheAnswer()
{
    QFETCH(bool, tls);
    QFETCH(QString, path);
    QFETCH(bool, clientClosesTls);
    TestUpdateServer server;
    QVERIFY(server.start({}, m_installer));
    const QUrl base = tls ? server.installerHost() : server.versionService();
    // The rounds open new connections to one running server, so a close that fails only now and
    // then has six chances to show up, and the message names the round.
    for (int round = 0; round < 6; ++round) {
        QSslSocket socket;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        // The authority must be in the configuration before the socket receives it, as the socket
        // keeps a copy. The plain rows are not affected.
        configuration.addCaCertificates(server.variable("VELMORIX_TEST_CA"));
        socket.setSslConfiguration(configuration);
        if (tls) {
            socket.connectToHostEncrypted(base.host(), quint16(base.port()), QStringLiteral("127.0.0.1"));
            QVERIFY(socket.waitForEncrypted(10000));
        } else {
            socket.connectToHost(base.host(), quint16(base.port()));
            QVERIFY(socket.waitForConnected(10000));
        }
        // HTTP/1.1 keeps connections open by default and this request does not ask for a close, so
        // the end has to come from the server.
        socket.write("GET " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray answer;
        QElapsedTimer clock;
        clock.start();
        // the head with its length, then that many bytes
        qint64 length = -1;
        qsizetype headEnd = -1;
        // The 4 is the length of the blank line's "\r\n\r\n". With a head of 200 bytes and the
        // installer's 4010 the answer is whole at 4214.
        while (clock.elapsed() < 10000 && (length < 0 || answer.size() < headEnd + 4 + length)) {
            socket.waitForReadyRead(100);
            answer += socket.readAll();
            headEnd = answer.indexOf("\r\n\r\n");
            const QRegularExpressionMatch match = QRegularExpression("Content-Length: (\\d+)").match(QString::fromLatin1(answer.left(headEnd)));
            // Before the head is complete headEnd is -1 and left() returns everything read so far,
            // where a length may be cut off: "40" of "4010". The match counts only once the end of
            // the head is there.
            if (headEnd >= 0 && match.hasMatch())
                length = match.captured(1).toLongLong();
        }
        QVERIFY2(answer.contains("Connection: close"), answer.left(200).constData());
        // Equality also rules out bytes after the announced length, which the loop alone would let
        // through.
        QVERIFY(length > 0 && answer.size() == headEnd + 4 + length);
        if (clientClosesTls)
            socket.disconnectFromHost(); // its close_notify; the connection stays until the server's end
        // The 3 seconds count from the complete answer, however long that took to arrive.
        clock.restart();
        // The state is tested first because the server may have closed already while the answer
        // was being read. Waiting in short steps lets the socket handle the close and keeps the
        // time limit in force.
        while (socket.state() != QAbstractSocket::UnconnectedState && clock.elapsed() < 3000)
            socket.waitForDisconnected(100);
        QVERIFY2(socket.state() == QAbstractSocket::UnconnectedState,
                 qPrintable(QString("round %1: still open after %2 ms").arg(round).arg(clock.elapsed())));
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The include after it supplies
// the meta-object code for the Q_OBJECT class defined in this source file.
QTEST_GUILESS_MAIN(TstUpdateServer)
#include "tst_updateserver.moc"
