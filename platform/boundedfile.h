#pragma once

#include <QByteArray>
#include <QString>

class QFile;

// Reading files that other hands can replace. Only a regular file is read (a link to one
// counts); a device, FIFO or socket is refused before a byte is read, and the open itself
// never waits (it does not block on a FIFO without a writer). A regular file has nobody to
// wait for, so the caller's size cap also bounds the time a read takes.
namespace BoundedFile {

enum class Status { Ok, Missing, NotRegular, TooLarge, Unreadable };

struct Result
{
    Status status = Status::Unreadable;
    QByteArray bytes; // the whole content when Ok
    QString error;    // what was refused or failed, for a log line; empty when Ok
    bool ok() const { return status == Status::Ok; }
};

// The whole file, when it is a regular file of at most maxBytes.
Result read(const QString &path, qint64 maxBytes);

// The same for a descriptor the caller opened (a locked file, say); it is read from its start
// and its position is left alone.
Result readDescriptor(int fd, qint64 maxBytes);

// Opens file (its name set) read-only when it names a regular file, for readers that take a
// large file piece by piece and bound what they take themselves. Ok when it is open (on the
// descriptor that was checked, so the open file has no name any more); otherwise the file stays
// closed and error, when given, says why.
Status openRegular(QFile &file, QString *error = nullptr);

} // namespace BoundedFile
