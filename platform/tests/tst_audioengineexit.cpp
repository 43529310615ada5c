#include <QProcess>
#include <QTest>

// A program that used Qt Multimedia's audio ends without its engine tearing down a connection
// beside a running main loop: checked by a probe that watches libpulse's loops and locks itself.
class TstAudioEngineExit : public QObject
{
    Q_OBJECT

private slots:
    void teardownAfterMain_data();
    void teardownAfterMain();
};

void TstAudioEngineExit::teardownAfterMain_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("loops stopped before static destruction") << QStringList{"install"} << 0 << QByteArray();
    // shows that the probe sees Qt's own teardown race when nothing stops the loops
    QTest::newRow("Qt's teardown alone races its loop") << QStringList{} << 3 << QByteArray("unlocked teardown");
}

void TstAudioEngineExit::teardownAfterMain()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, error);
    QProcess probe;
    probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/audioengineexitprobe"), arguments);
    QVERIFY(probe.waitForFinished(20000));
    const QByteArray output = probe.readAllStandardOutput();
    const QByteArray errors = probe.readAllStandardError();
    // the engine was made and ran a loop of its own
    QVERIFY2(output.contains(" loops 1"), output.constData());
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QVERIFY2(probe.exitCode() == exitCode, errors.constData());
    QVERIFY2(errors.contains(error), errors.constData());
}

QTEST_GUILESS_MAIN(TstAudioEngineExit)
#include "tst_audioengineexit.moc"
