// The policy table's file: one that must not be read (a link, a FIFO, a file above the table's
// limit) is neither read nor changed.
#include "endpointpolicytable.h"
#include "unreadablefile.h"

#include <QDir>
#include <QTest>

class TstEndpointPolicyTable : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { EndpointPolicyTable::setPath({}); }

    void refusedFileIsNeitherReadNorChanged_data() { UnreadableFile::addRows(); }
    void refusedFileIsNeitherReadNorChanged()
    {
        QFETCH(int, unreadable);
        const QString path = QDir(qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath())).filePath("policy");
        UnreadableFile file(unreadable, path, EndpointPolicyTable::kMaxFileBytes, "4321 99 0 sink.a\n");
        QVERIFY(file.ok());
        EndpointPolicyTable::setPath(QFile::encodeName(path).toStdString());

        QVERIFY(EndpointPolicyTable::read().empty());
        bool changed = false;
        QVERIFY(!EndpointPolicyTable::update([&changed](std::vector<EndpointPolicyTable::Entry> &) { changed = true; }));
        QVERIFY(!changed);
        QVERIFY(file.intact());
    }

    // The same file as a table within its limit reads and changes as usual.
    void tableWithinItsLimit()
    {
        const QString path = QDir(qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath())).filePath("policy-good");
        EndpointPolicyTable::setPath(QFile::encodeName(path).toStdString());
        QVERIFY(EndpointPolicyTable::update([](std::vector<EndpointPolicyTable::Entry> &entries) {
            entries.push_back({4321, 99, AudioSystem::Flow::Render, "sink.a"});
        }));
        QCOMPARE(EndpointPolicyTable::read().size(), size_t(1));
        QCOMPARE(EndpointPolicyTable::read().front().endpointId, std::string("sink.a"));
    }
};

QTEST_GUILESS_MAIN(TstEndpointPolicyTable)
#include "tst_endpointpolicytable.moc"
