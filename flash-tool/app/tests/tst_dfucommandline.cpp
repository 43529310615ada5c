#include "dfucommandline.h"
#include "logcapture.h"

#include <QTest>

using KavroFirmwareUpdata::DfuCommandLine;

class TstDfuCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void TstDfuCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inDfu");
    QTest::addColumn<int>("pid");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("pidLine"); // empty: none

    const QString tool = QStringLiteral("KavroFirmwareUpdata");
    QTest::newRow("no arguments: built-in path, in DFU, shown")
        << QStringList{tool} << QStringLiteral("built-in") << true << -1 << true << QString();
    QTest::newRow("0X00FF gives 255") << QStringList{tool, "a.bin", "--pid", "0X00FF"} << QStringLiteral("a.bin")
                                      << false << 255 << false << QStringLiteral("Target PID from args: \"0x00ff\"");
    QTest::newRow("the widget's form") << QStringList{tool, "a.bin", "--pid", "000e"} << QStringLiteral("a.bin")
                                       << false << 14 << false << QStringLiteral("Target PID from args: \"0x000e\"");
    QTest::newRow("--pid last: -1") << QStringList{tool, "a.bin", "--pid"} << QStringLiteral("a.bin") << false << -1
                                    << false << QString();
    QTest::newRow("not hexadecimal: 0, no line") << QStringList{tool, "a.bin", "--pid", "zz"}
                                                 << QStringLiteral("a.bin") << false << 0 << false << QString();
    QTest::newRow("--already-in-dfu before the path is the path")
        << QStringList{tool, "--already-in-dfu", "a.bin"} << QStringLiteral("--already-in-dfu") << true << -1 << false
        << QString();
    QTest::newRow("--already-in-dfu after the pid")
        << QStringList{tool, "a.bin", "--pid", "00ff", "--already-in-dfu"} << QStringLiteral("a.bin") << true << 255
        << false << QStringLiteral("Target PID from args: \"0x00ff\"");
    QTest::newRow("the first --pid counts") << QStringList{tool, "a.bin", "--pid", " 0x10 ", "--pid", "20"}
                                            << QStringLiteral("a.bin") << false << 16 << false
                                            << QStringLiteral("Target PID from args: \"0x0010\"");
    QTest::newRow("case matters for the flag") << QStringList{tool, "a.bin", "--Already-In-Dfu"}
                                               << QStringLiteral("a.bin") << false << -1 << false << QString();
}

void TstDfuCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, path);
    QFETCH(bool, inDfu);
    QFETCH(int, pid);
    QFETCH(bool, shown);
    QFETCH(QString, pidLine);
    LogCapture log(LogCapture::PassOn::Nothing);
    log.install();
    const DfuCommandLine line = DfuCommandLine::parse(arguments, QStringLiteral("built-in"));
    log.uninstall();
    QCOMPARE(line.firmwarePath, path);
    QCOMPARE(line.alreadyInDfu, inDfu);
    QCOMPARE(line.targetPid, pid);
    QCOMPARE(line.showWindow, shown);
    QCOMPARE(line.exitMode, 1);
    const QStringList pidLines = log.lines(QStringLiteral("Target PID"));
    QCOMPARE(pidLines, pidLine.isEmpty() ? QStringList() : QStringList{pidLine});
}

QTEST_MAIN(TstDfuCommandLine)
#include "tst_dfucommandline.moc"
