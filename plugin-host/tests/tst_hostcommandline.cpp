/*
 * Table-driven check of how the host's argument list becomes a validity flag, a server name and a
 * parent process id. Qt Test runs parse() once per row of parse_data(), and each row pairs one
 * argument list with the three expected results.
 */
#include "hostcommandline.h"

#include <QTest>

class TstHostCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<quint32>("parentPid");
        const QString program = QStringLiteral("PluginHostProcess");
        // The 0u matters: a row's values must have their columns' exact types, and a plain 0 is an
        // int, not a quint32.
        QTest::newRow("no argument: usage") << QStringList{program} << false << QString() << 0u;
        QTest::newRow("server name only") << QStringList{program, "VstHost_1_2"} << true << "VstHost_1_2" << 0u;
        QTest::newRow("parent id") << QStringList{program, "VstHost_1_2", "4711"} << true << "VstHost_1_2" << 4711u;
        QTest::newRow("0 is no parent") << QStringList{program, "S", "0"} << true << "S" << 0u;
        QTest::newRow("letters are no parent") << QStringList{program, "S", "12ab"} << true << "S" << 0u;
        // Digits alone count: a conversion that accepts a leading plus would give 12 here.
        QTest::newRow("a sign is no parent") << QStringList{program, "S", "+12"} << true << "S" << 0u;
        QTest::newRow("largest id") << QStringList{program, "S", "4294967295"} << true << "S" << 4294967295u;
        QTest::newRow("4294967296 is no parent") << QStringList{program, "S", "4294967296"} << true << "S" << 0u;
        QTest::newRow("far too long a number") << QStringList{program, "S", "99999999999999999999999"} << true << "S" << 0u;
        // The third argument is used only when the second yields no id: "abc" is rejected, so 321
        // results.
        QTest::newRow("letters, then an id as third argument") << QStringList{program, "S", "abc", "321"} << true << "S" << 321u;
        QTest::newRow("0, then an id as third argument") << QStringList{program, "S", "0", "321"} << true << "S" << 321u;
        QTest::newRow("a valid second argument wins over the third") << QStringList{program, "S", "5", "321"} << true << "S" << 5u;
        // A bad id never invalidates the line; it just leaves parentPid at 0.
        QTest::newRow("neither counts") << QStringList{program, "S", "x", "4294967296"} << true << "S" << 0u;
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, valid);
        QFETCH(QString, serverName);
        QFETCH(quint32, parentPid);
        const HostCommandLine line = HostCommandLine::parse(arguments);
        // QCOMPARE returns on failure, so a wrong flag hides the later comparisons for that row.
        QCOMPARE(line.valid, valid);
        QCOMPARE(line.serverName, serverName);
        QCOMPARE(line.parentPid, parentPid);
    }
};

QTEST_GUILESS_MAIN(TstHostCommandLine)
#include "tst_hostcommandline.moc"
