/*
 * Holds register values behind one mutex, with set() storing unconditionally and write() applying
 * the host's limits. A separate countdown is configured, armed and used up by three calls in that
 * order.
 */
#include "hidregistermap.h"

HidRegisterMap::HidRegisterMap(QMap<quint16, quint16> initial, QList<quint16> readOnly)
    : m_values(std::move(initial))
    , m_readOnly(std::move(readOnly))
{
}

bool HidRegisterMap::contains(quint16 id) const
{
    std::lock_guard lock(m_mutex);
    return m_values.contains(id);
}

quint16 HidRegisterMap::value(quint16 id) const
{
    std::lock_guard lock(m_mutex);
    return m_values.value(id, 0);
}

void HidRegisterMap::set(quint16 id, quint16 value)
{
    std::lock_guard lock(m_mutex);
    m_values[id] = value;
}

bool HidRegisterMap::write(quint16 id, quint16 value)
{
    std::lock_guard lock(m_mutex);
    // The contains test also keeps operator[] below from creating an unknown register.
    if (!m_values.contains(id) || m_readOnly.contains(id))
        return false;
    m_values[id] = value;
    return true;
}

void HidRegisterMap::setZeroVersionReads(int count)
{
    std::lock_guard lock(m_mutex);
    // Changes nothing until the next arming; a negative count becomes 0.
    m_zeroVersionReads = qMax(0, count);
}

void HidRegisterMap::armZeroVersionReads()
{
    std::lock_guard lock(m_mutex);
    m_zeroVersionReadsLeft = m_zeroVersionReads;
}

bool HidRegisterMap::takeZeroVersionRead()
{
    std::lock_guard lock(m_mutex);
    // Armed with 2, this returns true twice, then false until armed again.
    if (m_zeroVersionReadsLeft <= 0)
        return false;
    --m_zeroVersionReadsLeft;
    return true;
}
