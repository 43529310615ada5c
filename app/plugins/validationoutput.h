#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A validation worker's standard output, cut into the lines it reports on. A line longer than
// the limit is none the worker writes ({"valid": ..., "path": ...} with one path): its bytes are
// dropped as they arrive, up to its line feed, so an endless output costs no memory.
class ValidationOutput
{
public:
    static constexpr qsizetype kMaxLineBytes = 64 * 1024;

    struct Result
    {
        QString path;
        bool valid = false;
    };

    explicit ValidationOutput(qsizetype maxLineBytes = kMaxLineBytes) : m_maxLineBytes(maxLineBytes) {}

    // Takes the next bytes of the output; returns the lines they complete, without their line
    // feeds. overLong, when given, receives how many lines passed the limit in these bytes.
    QList<QByteArray> append(const QByteArray &bytes, int *overLong = nullptr);
    // The open line after the last line feed (the worker has ended); empty when it was too long.
    QByteArray rest() const { return m_dropping ? QByteArray() : m_pending; }

    // A line's report: "path" as a string and "valid" as a boolean (false when missing); none
    // when the line, blanks removed, is not a JSON object.
    static std::optional<Result> parseLine(const QByteArray &line);

private:
    qsizetype m_maxLineBytes;
    QByteArray m_pending;
    bool m_dropping = false;
};
