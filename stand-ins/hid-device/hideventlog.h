#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <deque>
#include <mutex>

// What happened on a device's HID interfaces, with the time since the log began: reports taken
// ("out") and sent ("in"), arrivals and removals, firmware images as assembled. Thread-safe;
// keeps the latest entries only.
class HidEventLog
{
public:
    static constexpr int kEntryLimit = 20000;

    struct Entry
    {
        qint64 nanoseconds = 0; // since the log began
        quint16 vendorId = 0;
        quint16 productId = 0;
        QString kind;
        QByteArray bytes;
    };

    HidEventLog();

    void add(quint16 vendorId, quint16 productId, const QString &kind, const QByteArray &bytes = {});
    QList<Entry> entries() const;
    void clear();

    // "12.345678 3a9e:000e out 4b c4 ..." (milliseconds, then the interface's ids)
    static QString line(const Entry &entry);

private:
    mutable std::mutex m_mutex;
    QElapsedTimer m_clock;
    std::deque<Entry> m_entries;
};
