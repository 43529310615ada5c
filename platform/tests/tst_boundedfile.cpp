/*
 * Runs BoundedFile's read(), openRegular() and readDescriptor() on regular files around a 16-byte
 * cap, on links, a folder, a FIFO, a socket and a /proc file. make() prepares the path for each
 * kind in one temporary folder that lasts for the whole run, and the table-driven test compares
 * status, bytes and error text with its row. Two further tests cover a file whose reported size is
 * wrong and a descriptor that is not at its start.
 */
#include "boundedfile.h"

#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using BoundedFile::Status;

// The test table's columns carry this enum, and Kind below, through Qt's meta-type system.
Q_DECLARE_METATYPE(BoundedFile::Status)

namespace {

constexpr qint64 kCap = 16;

enum class Kind { Regular, Missing, Folder, LinkToRegular, LinkToDevZero, Fifo, Socket, KernelFile };

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestBoundedFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QLocalServer m_socket;

    // The file a row reads; content is what a regular file holds.
    QString make(Kind kind, const QByteArray &content)
    {
        const QString target = m_dir.filePath(QStringLiteral("target"));
        const QString path = m_dir.filePath(QStringLiteral("input"));
        // The same two names serve row after row, so what the last one left must go first:
        // mkfifo() and link() fail on a name that exists. Removing a link removes the link itself,
        // not what it points to.
        QFile::remove(path);
        QFile::remove(target);
        switch (kind) {
        case Kind::Regular:
        case Kind::LinkToRegular: {
            // The file is closed as this block is left, so its content is written out before the
            // caller reads the path.
            QFile file(kind == Kind::Regular ? path : target);
            if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
                qFatal("cannot write the fixture");
            if (kind == Kind::LinkToRegular)
                QFile::link(target, path);
            return path;
        }
        case Kind::Missing:
            return path;
        case Kind::Folder:
            return m_dir.path();
        case Kind::LinkToDevZero:
            QFile::link(QStringLiteral("/dev/zero"), path);
            return path;
        case Kind::Fifo:
            ::mkfifo(QFile::encodeName(path).constData(), 0600);
            return path;
        case Kind::Socket:
            // The socket has been listening since initTestCase(); this is its full path.
            return m_socket.fullServerName();
        case Kind::KernelFile:
            return QStringLiteral("/proc/self/stat"); // reports a size of 0
        }
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_socket.listen(m_dir.filePath(QStringLiteral("socket"))));
    }

    void readsOnlyRegularFilesUpToTheCap_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Status>("read");
        QTest::addColumn<Status>("open");

        const QByteArray atCap(kCap, 'a');
        QTest::newRow("empty file") << Kind::Regular << QByteArray() << Status::Ok << Status::Ok;
        QTest::newRow("file at the cap") << Kind::Regular << atCap << Status::Ok << Status::Ok;
        // openRegular() takes no cap, so these 17 bytes still open although read() refuses them.
        QTest::newRow("one byte over the cap") << Kind::Regular << atCap + 'b' << Status::TooLarge << Status::Ok;
        QTest::newRow("link to a file") << Kind::LinkToRegular << QByteArray("linked") << Status::Ok << Status::Ok;
        QTest::newRow("missing") << Kind::Missing << QByteArray() << Status::Missing << Status::Missing;
        QTest::newRow("folder") << Kind::Folder << QByteArray() << Status::NotRegular << Status::NotRegular;
        QTest::newRow("link to /dev/zero") << Kind::LinkToDevZero << QByteArray() << Status::NotRegular << Status::NotRegular;
        // A plain blocking open for reading would wait here for a writer, so the row also shows
        // that neither call hangs.
        QTest::newRow("FIFO without a writer") << Kind::Fifo << QByteArray() << Status::NotRegular << Status::NotRegular;
        // On Linux open() itself fails on a socket's path, which is why this row expects
        // Unreadable and not NotRegular.
        QTest::newRow("socket") << Kind::Socket << QByteArray() << Status::Unreadable << Status::Unreadable;
    }

    void readsOnlyRegularFilesUpToTheCap()
    {
        QFETCH(Kind, kind);
        QFETCH(QByteArray, content);
        QFETCH(Status, read);
        QFETCH(Status, open);
        const QString path = make(kind, content);

        const BoundedFile::Result result = BoundedFile::read(path, kCap);
        QCOMPARE(result.status, read);
        // A file over the cap must give no bytes at all, not its first 16.
        QCOMPARE(result.bytes, read == Status::Ok ? content : QByteArray());
        QCOMPARE(result.error.isEmpty(), read == Status::Ok);

        QFile file(path);
        QString error;
        QCOMPARE(BoundedFile::openRegular(file, &error), open);
        QCOMPARE(file.isOpen(), open == Status::Ok);
        QCOMPARE(error.isEmpty(), open == Status::Ok);
        if (open == Status::Ok)
            QCOMPARE(file.readAll(), content);
    }

    // The size a file reports is only a hint.
    void readsAFileThatReportsNoSize()
    {
        // The text begins with the process id and the program's name in brackets, such as "4321 ("
        // for process 4321. With a cap of 4 the same file must be TooLarge, which its reported
        // size of 0 could not show: only the bytes read can.
        const BoundedFile::Result result = BoundedFile::read(make(Kind::KernelFile, {}), 64 * 1024);
        QCOMPARE(result.status, Status::Ok);
        QVERIFY(result.bytes.startsWith(QByteArray::number(QCoreApplication::applicationPid()) + " ("));
        QCOMPARE(BoundedFile::read(make(Kind::KernelFile, {}), 4).status, Status::TooLarge);
    }

    void readsADescriptorFromItsStart()
    {
        QFile file(make(Kind::Regular, "0123456789"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Starting at offset 4 shows two things: all ten bytes come back, not just "456789", and
        // the caller's offset is still 4 afterwards. The last check reads the ten bytes with a cap
        // of 9.
        QVERIFY(file.seek(4));
        const BoundedFile::Result result = BoundedFile::readDescriptor(file.handle(), kCap);
        QCOMPARE(result.status, Status::Ok);
        QCOMPARE(result.bytes, QByteArray("0123456789"));
        QCOMPARE(::lseek(file.handle(), 0, SEEK_CUR), off_t(4));
        QCOMPARE(BoundedFile::readDescriptor(file.handle(), 9).status, Status::TooLarge);
    }
};

QTEST_GUILESS_MAIN(TestBoundedFile)
#include "tst_boundedfile.moc"
