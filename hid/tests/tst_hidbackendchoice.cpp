// Which HID back end a program gets from VELMORIX_HID_BACKEND and VELMORIX_HID_BACKEND_PATH:
// the choice is made once per process, so each case starts the probe program afresh.
#include "testpaths.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Every data row becomes one run of the probe in a child process. The row's two settings go into
// the child's environment, and what comes back is read from its output: line one carries the init
// result and the device count, line two the error text.
class TstHidBackendChoice : public QObject
{
    Q_OBJECT
private slots:
    void choice_data();
    void choice();
};

namespace {

// Stands for a variable taken out of the environment. An empty string could not say that, since a
// variable set to nothing is still set.
constexpr char kUnset[] = "<unset>";

// modules folders a case may name
constexpr char kBuildFolder[] = "<build>";
constexpr char kEmptyFolder[] = "<empty>";
constexpr char kJunkFolder[] = "<junk>"; // libjunkhidbackend.so: bytes, no module

} // namespace

void TstHidBackendChoice::choice_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("initResult");
    QTest::addColumn<int>("listed");
    QTest::addColumn<QString>("error"); // a part of hid_error(NULL); empty: none

    QTest::newRow("none asked for: the Linux one") << kUnset << kUnset << 0 << 0 << QString();
    QTest::newRow("linux") << "linux" << kBuildFolder << 0 << 0 << QString();
    // The same name is asked for twice, here with the folder spelled out and in the next row with
    // no folder variable, so both ways of finding the module must end with one listed device.
    QTest::newRow("simulated, from the folder named") << "simulated" << kBuildFolder << 0 << 1 << QString();
    QTest::newRow("simulated, from beside the program") << "simulated" << kUnset << 0 << 1 << QString();
    QTest::newRow("simulated, not in the folder named")
        << "simulated" << kEmptyFolder << -1 << 0 << "libsimulatedhidbackend.so does not exist";
    QTest::newRow("unknown name") << "nosuch" << kBuildFolder << -1 << 0 << "no HID back end \"nosuch\"";
    // The name leads back to a real module by way of its parent folder. The expected text differs
    // from that of an unknown name, so the name has to be refused for its form.
    QTest::newRow("a path, not a name")
        << "../hidbackends/simulated" << kBuildFolder << -1 << 0 << "is no HID back end name";
    QTest::newRow("a file that is no module") << "junk" << kJunkFolder << -1 << 0 << "no HID back end \"junk\"";
}

void TstHidBackendChoice::choice()
{
    QFETCH(QString, backend);
    QFETCH(QString, folder);
    QFETCH(int, initResult);
    QFETCH(int, listed);
    QFETCH(QString, error);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed for every row, so that a value in the tester's own shell never reaches the probe.
    env.remove(QStringLiteral("VELMORIX_DEVICE"));
    if (backend == QLatin1String(kUnset))
        env.remove(QStringLiteral("VELMORIX_HID_BACKEND"));
    else
        env.insert(QStringLiteral("VELMORIX_HID_BACKEND"), backend);
    if (folder == QLatin1String(kUnset)) {
        env.remove(QStringLiteral("VELMORIX_HID_BACKEND_PATH"));
    } else if (folder == QLatin1String(kBuildFolder)) {
        env.insert(QStringLiteral("VELMORIX_HID_BACKEND_PATH"), TestPaths::binFile(QStringLiteral("hidbackends")));
    } else {
        // The empty and junk folders share this branch. The temporary directory starts out empty,
        // so only the junk row has to put something in it.
        if (folder == QLatin1String(kJunkFolder)) {
            // The file object ends with this block, which flushes and closes the file before the
            // probe starts.
            QFile junk(temp.filePath(QStringLiteral("libjunkhidbackend.so")));
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write(QByteArray(4096, 'j'));
        }
        env.insert(QStringLiteral("VELMORIX_HID_BACKEND_PATH"), temp.path());
    }

    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(TestPaths::binFile(QStringLiteral("hidbackendprobe")), {});
    QVERIFY2(probe.waitForFinished(20000), "the probe did not end");
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    const QStringList lines = QString::fromLocal8Bit(probe.readAllStandardOutput()).split(u'\n');
    const QString log = QString::fromLocal8Bit(probe.readAllStandardError());
    // Output of "0 1" and one newline splits into "0 1" and an empty string, which is enough for a
    // row without an error. Silent output gives a single element and stops here, before lines[1]
    // is read.
    QVERIFY2(lines.size() >= 2, qPrintable(log));
    QCOMPARE(lines[0], QStringLiteral("%1 %2").arg(initResult).arg(listed));
    if (error.isEmpty()) {
        QCOMPARE(lines[1], QString());
        QVERIFY2(!log.contains(QLatin1String("VELMORIX_HID_BACKEND")), qPrintable(log));
    } else {
        QVERIFY2(lines[1].contains(error), qPrintable(lines[1]));
        // the failed choice is logged, with the reason
        QVERIFY2(log.contains(QLatin1String("VELMORIX_HID_BACKEND")) && log.contains(error), qPrintable(log));
    }
}

QTEST_GUILESS_MAIN(TstHidBackendChoice)
#include "tst_hidbackendchoice.moc"
