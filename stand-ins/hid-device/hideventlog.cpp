/*
 * Stores time-stamped events in arrival order, drops the oldest beyond a fixed limit and formats
 * single entries as text.
 */
#include "hideventlog.h"

HidEventLog::HidEventLog()
{
    m_clock.start();
}

void HidEventLog::add(quint16 vendorId, quint16 productId, const QString &kind, const QByteArray &bytes)
{
    std::lock_guard lock(m_mutex);
    // The time is taken under the lock, so entries stand in time order.
    m_entries.push_back({m_clock.nsecsElapsed(), vendorId, productId, kind, bytes});
    while (int(m_entries.size()) > kEntryLimit)
        m_entries.pop_front();
}

QList<HidEventLog::Entry> HidEventLog::entries() const
{
    std::lock_guard lock(m_mutex);
    return QList<Entry>(m_entries.begin(), m_entries.end());
}

void HidEventLog::clear()
{
    // The clock runs on, so later entries still count from the log's construction.
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

QString HidEventLog::line(const Entry &entry)
{
    // The zero padding matters: 12005678 ns prints as 12.005, not 12.5.
    QString text = QStringLiteral("%1.%2 %3:%4 %5")
                       .arg(entry.nanoseconds / 1000000)
                       .arg(entry.nanoseconds / 1000 % 1000, 3, 10, QLatin1Char('0'))
                       .arg(entry.vendorId, 4, 16, QLatin1Char('0'))
                       .arg(entry.productId, 4, 16, QLatin1Char('0'))
                       .arg(entry.kind);
    if (!entry.bytes.isEmpty())
        text += QLatin1Char(' ') + QString::fromLatin1(entry.bytes.toHex(' '));
    return text;
}
