#pragma once

#include <QList>
#include <QMap>

#include <mutex>

// The parameter registers of a device, shared by its HID interfaces (they outlive a
// re-enumeration). Thread-safe. Host writes reach known, writable registers only.
class HidRegisterMap
{
public:
    explicit HidRegisterMap(QMap<quint16, quint16> initial = {}, QList<quint16> readOnly = {});

    bool contains(quint16 id) const;
    quint16 value(quint16 id) const; // 0 for an unknown register
    void set(quint16 id, quint16 value); // any register, read-only ones too
    bool write(quint16 id, quint16 value); // a host's write: false when not taken

    // The next n reads of a version (one per frame) answer zeros; armed again by each arrival.
    void setZeroVersionReads(int count);
    void armZeroVersionReads();
    bool takeZeroVersionRead();

private:
    mutable std::mutex m_mutex;
    QMap<quint16, quint16> m_values;
    QList<quint16> m_readOnly;
    int m_zeroVersionReads = 0;
    int m_zeroVersionReadsLeft = 0;
};
