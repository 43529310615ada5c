/*
 * Cuts a stream of bytes into lines at the line feeds and carries an unfinished line over from one
 * append() to the next; parseLine() reads one finished line and keeps no state.
 */
#include "validationoutput.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

QList<QByteArray> ValidationOutput::append(const QByteArray &bytes, int *overLong)
{
    QList<QByteArray> lines;
    int passed = 0;
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', from);
        const qsizetype stop = end < 0 ? bytes.size() : end;
        if (!m_dropping) {
            // never more than one byte beyond the limit is held
            const qsizetype room = m_maxLineBytes + 1 - m_pending.size();
            // With a limit of 4 and "abc" pending, room is 2: of "defg" only "de" is added, which
            // makes five bytes and starts the dropping.
            m_pending.append(bytes.constData() + from, qMin(stop - from, room));
            if (m_pending.size() > m_maxLineBytes) {
                m_pending = QByteArray();
                m_dropping = true;
                ++passed;
            }
        }
        if (end < 0)
            break;
        // The line feed that ends an overlong line adds no entry; the next line is collected as
        // usual.
        if (m_dropping)
            m_dropping = false;
        else
            lines.append(std::exchange(m_pending, QByteArray()));
        from = end + 1;
    }
    if (overLong)
        *overLong = passed;
    return lines;
}

std::optional<ValidationOutput::Result> ValidationOutput::parseLine(const QByteArray &line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject report = document.object();
    return Result{report.value(QLatin1String("path")).toString(), report.value(QLatin1String("valid")).toBool(false)};
}
