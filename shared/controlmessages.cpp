/*
 * Lays out the payload of each parameter request as 16-bit words and has ControlFrame put the
 * frame around it. The two list builders use the low-byte length form, the other builders the
 * 16-bit one. Beside the builders, the one shared instance keeps two value caches behind a single
 * mutex and passes frames on through a signal.
 */
#include "controlmessages.h"

#include "framechecksum.h"

#include <QMutexLocker>

namespace VelmorixCustomLibrary {

ControlMessages *ControlMessages::instance()
{
    static ControlMessages messages;
    return &messages;
}

QByteArray ControlMessages::buildRandomRead(quint16 id)
{
    QByteArray payload;
    ControlFrame::appendWord(payload, id);
    return ControlFrame::build(RandomRead, payload);
}

QByteArray ControlMessages::buildRandomReadList(const QList<quint16> &ids)
{
    // Without ids there is no request: the caller gets an empty array and has to test for it
    // before sending.
    if (ids.isEmpty())
        return {};
    // ids beyond one frame are left out
    QByteArray payload;
    // An id takes two bytes, so 57 / 2 = 28 ids fit; of 30 ids the first 28 are asked for.
    for (quint16 id : ids.mid(0, ControlFrame::kMaxPayload / 2))
        ControlFrame::appendWord(payload, id);
    return ControlFrame::build(RandomRead, payload, ControlFrame::LengthField::LowByte);
}

QByteArray ControlMessages::buildRandomWrite(quint16 id, quint16 value)
{
    QByteArray payload;
    ControlFrame::appendWord(payload, id);
    ControlFrame::appendWord(payload, value);
    return ControlFrame::build(RandomWrite, payload);
}

QByteArray ControlMessages::buildRandomWriteList(const QList<quint16> &ids, const QList<quint16> &values)
{
    // pairs beyond the shorter list, or beyond one frame, are left out
    QByteArray payload;
    // A pair takes four bytes, so at most 57 / 4 = 14 fit. Three ids with two values give two
    // pairs.
    const int count = qMin(qMin(ids.size(), values.size()), qsizetype(ControlFrame::kMaxPayload / 4));
    for (int i = 0; i < count; ++i) {
        ControlFrame::appendWord(payload, ids[i]);
        ControlFrame::appendWord(payload, values[i]);
    }
    return ControlFrame::build(RandomWrite, payload, ControlFrame::LengthField::LowByte);
}

QByteArray ControlMessages::buildContinuousRead(quint16 startId, quint16 count)
{
    QByteArray payload;
    ControlFrame::appendWord(payload, startId);
    ControlFrame::appendWord(payload, count);
    return ControlFrame::build(ContinuousRead, payload);
}

QByteArray ControlMessages::buildContinuousWrite(quint16 startId, quint16 count, const QList<quint16> &values)
{
    if (values.isEmpty())
        return {};
    QByteArray payload;
    ControlFrame::appendWord(payload, startId);
    // count goes out as the caller gives it and is not derived from values. Start id and count
    // take 4 of the 57 bytes, which leaves room for (57 - 4) / 2 = 26 values.
    ControlFrame::appendWord(payload, count);
    // values beyond one frame are left out
    for (quint16 value : values.mid(0, (ControlFrame::kMaxPayload - 4) / 2))
        ControlFrame::appendWord(payload, value);
    return ControlFrame::build(ContinuousWrite, payload);
}

quint16 ControlMessages::checksum(const unsigned char *data, size_t length)
{
    if (!data || length == 0)
        return 0;
    return frameChecksum(data, unsigned(length));
}

void ControlMessages::setCachedValue(quint16 id, const QVariant &value)
{
    QMutexLocker locker(&m_lock);
    // Values stored by id and by name live in separate maps; one stored here is not found by name.
    m_valuesById.insert(id, value);
}

void ControlMessages::setCachedValue(const QString &name, const QVariant &value)
{
    QMutexLocker locker(&m_lock);
    m_valuesByName.insert(name, value);
}

QVariant ControlMessages::cachedValue(quint16 id) const
{
    QMutexLocker locker(&m_lock);
    // An id that was never stored gives an invalid QVariant. The value is copied out while the
    // lock is still held.
    return m_valuesById.value(id);
}

QVariant ControlMessages::cachedValue(const QString &name) const
{
    QMutexLocker locker(&m_lock);
    return m_valuesByName.value(name);
}

void ControlMessages::sendMessage(const QByteArray &frame)
{
    // m_lock is not held here, so a directly connected slot can use the cache.
    emit sig_hid_send(frame);
}

} // namespace VelmorixCustomLibrary
