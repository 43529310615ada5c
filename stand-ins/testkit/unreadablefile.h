#pragma once

#include <QFile>
#include <QTest>

#include <utility>

#include <sys/stat.h>

// Something at a reader's path that is there but must not be read: a link to an endless device,
// a FIFO nobody writes (opening it for reading would wait), or a regular file one byte above the
// reader's size limit. A reader that takes the path must refuse it at once and leave it as it is.
class UnreadableFile
{
public:
    enum Kind { LinkToDevZero, Fifo, AboveTheLimit };

    // The rows of a data-driven test: a column "unreadable" of the kinds.
    static void addRows()
    {
        QTest::addColumn<int>("unreadable");
        QTest::newRow("a link to /dev/zero") << int(LinkToDevZero);
        QTest::newRow("a FIFO without a writer") << int(Fifo);
        QTest::newRow("a file above the size limit") << int(AboveTheLimit);
    }

    // limitBytes: the reader's limit; the file above it is content followed by as many blanks as
    // make it one byte too long, so that it would read as a good file but for its size.
    UnreadableFile(int kind, const QString &path, qint64 limitBytes, const QByteArray &content = QByteArray())
        : m_path(path)
    {
        QFile::remove(path);
        switch (Kind(kind)) {
        case LinkToDevZero:
            QFile::link(QStringLiteral("/dev/zero"), path);
            break;
        case Fifo:
            ::mkfifo(QFile::encodeName(path).constData(), 0600);
            break;
        case AboveTheLimit: {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(content + QByteArray(limitBytes + 1 - content.size(), ' '));
            break;
        }
        }
        m_identity = identity();
    }
    ~UnreadableFile() { release(); }
    void release() { QFile::remove(m_path); }

    bool ok() const { return m_identity.first != 0; }
    // the path still holds what was put there, unchanged
    bool intact() const { return ok() && identity() == m_identity; }

private:
    std::pair<ino_t, off_t> identity() const
    {
        struct stat status{};
        if (::lstat(QFile::encodeName(m_path).constData(), &status) != 0)
            return {0, 0};
        return {status.st_ino, status.st_size};
    }

    QString m_path;
    std::pair<ino_t, off_t> m_identity{0, 0};
};
