/*
 * Stores byte records through PrivateProfile::writeStruct, reads them back with getStruct, and
 * compares the buffer or the raw file with what is expected. The tests share no members, and each
 * test function uses its own file name, so they can run in any order. A refused call is checked
 * for side effects too: the caller's buffer or the file has to stay as it was.
 */
#include "privateprofile.h"
#include "unreadablefile.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <array>

namespace {

QString tempFile(const QString &name)
{
    return QDir(qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath())).filePath(name);
}

void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // By default a failed QVERIFY returns from this helper only, so the calling test records the
    // failure but carries on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

} // namespace

class TestPrivateProfile : public QObject
{
    Q_OBJECT
private slots:
    void roundTripsAndKeepsOtherLines()
    {
        const QString path = tempFile("n6.conf");
        writeText(path, "[Other]\r\nKeep=1\r\n[N6Mixer]\r\nNote=x\r\n");
        std::array<quint32, 19> record{};
        // Gives the four bytes of a word different values, so a wrong byte order or offset shows:
        // word 1 is 0x01020304 and word 18 is 0x12243648.
        for (quint32 i = 0; i < record.size(); ++i)
            record[i] = i * 0x01020304u;
        QVERIFY(PrivateProfile::writeStruct("N6Mixer", "Param", record.data(), sizeof record, path));

        std::array<quint32, 19> back{};
        // Section and key are spelled in another case than when written, so the lookup has to
        // ignore case.
        QVERIFY(PrivateProfile::getStruct("n6mixer", "PARAM", back.data(), sizeof back, path));
        QCOMPARE(back, record);

        // writing again replaces the value instead of adding a second key
        record[0] = 7;
        QVERIFY(PrivateProfile::writeStruct("N6Mixer", "Param", record.data(), sizeof record, path));
        QVERIFY(PrivateProfile::getStruct("N6Mixer", "Param", back.data(), sizeof back, path));
        QCOMPARE(back[0], 7u);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QCOMPARE(text.count("Param="), 1);
        QVERIFY(text.contains("[Other]\r\nKeep=1\r\n"));
        QVERIFY(text.contains("Note=x\r\n"));
    }

    void encodesBytesAndChecksum()
    {
        const QString path = tempFile("bytes.conf");
        // The whole file is compared below, so nothing may be left from an earlier run.
        QFile::remove(path);
        const quint8 bytes[] = {0x0A, 0xFF, 0x80};
        QVERIFY(PrivateProfile::writeStruct("S", "K", bytes, sizeof bytes, path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // 0x0A + 0xFF + 0x80 = 0x189, low byte 0x89
        QCOMPARE(file.readAll(), QByteArray("[S]\r\nK=0AFF8089\r\n"));
    }

    void readsOnlyWellFormedValues_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<quint32>("size");
        QTest::addColumn<bool>("reads");
        QTest::newRow("good value reads") << QByteArray("[S]\nK=0AFF8089\n") << 3u << true;
        QTest::newRow("lower-case digits read too") << QByteArray("[S]\nK=0aff8089\n") << 3u << true;
        QTest::newRow("wrong checksum") << QByteArray("[S]\nK=0AFF8088\n") << 3u << false;
        // Eight digits are four bytes, three of record and one of checksum, so only a request for
        // 3 matches; a shorter request is refused, not filled in part.
        QTest::newRow("record larger than asked") << QByteArray("[S]\nK=0AFF8089\n") << 2u << false;
        QTest::newRow("record smaller than asked") << QByteArray("[S]\nK=0AFF8089\n") << 4u << false;
        QTest::newRow("odd number of digits") << QByteArray("[S]\nK=0AFF808\n") << 3u << false;
        QTest::newRow("not hexadecimal") << QByteArray("[S]\nK=0AFG8089\n") << 3u << false;
        QTest::newRow("key in another section") << QByteArray("[T]\nK=0AFF8089\n") << 3u << false;
        QTest::newRow("no such key") << QByteArray("[S]\nL=0AFF8089\n") << 3u << false;
    }
    void readsOnlyWellFormedValues()
    {
        QFETCH(QByteArray, content);
        QFETCH(quint32, size);
        const QString path = tempFile("bad.conf");
        writeText(path, content);
        // The 0x55 filler shows a decoder that copies bytes before it has checked length, digits
        // and checksum.
        QByteArray buffer(int(size), '\x55');
        QFETCH(bool, reads);
        QCOMPARE(PrivateProfile::getStruct("S", "K", buffer.data(), size, path), reads);
        if (reads)
            QCOMPARE(buffer, QByteArray::fromHex("0AFF80"));
        else
            QCOMPARE(buffer, QByteArray(int(size), '\x55')); // untouched on failure
    }

    // A file that must not be read gives no value and takes none: it is left as it is.
    void refusedFileIsNeitherReadNorReplaced_data() { UnreadableFile::addRows(); }
    void refusedFileIsNeitherReadNorReplaced()
    {
        QFETCH(int, unreadable);
        const QString path = tempFile("refused.conf");
        UnreadableFile file(unreadable, path, PrivateProfile::kMaxFileBytes, "[S]\r\nK=0AFF8089\r\n");
        QVERIFY(file.ok());
        // These differ from the stored 0A FF 80, so a write that got through would turn the value
        // into 01020306.
        quint8 bytes[3] = {1, 2, 3};
        QVERIFY(!PrivateProfile::getStruct("S", "K", bytes, sizeof bytes, path));
        QVERIFY(!PrivateProfile::writeStruct("S", "K", bytes, sizeof bytes, path));
        QVERIFY(file.intact());
    }

    void missingFileDoesNotRead()
    {
        quint32 word = 0;
        QVERIFY(!PrivateProfile::getStruct("S", "K", &word, 4, tempFile("none.conf")));
    }
};

QTEST_GUILESS_MAIN(TestPrivateProfile)
#include "tst_privateprofile.moc"
