#pragma once

#include "controlframe.h"
#include "controlframe_global.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QVariant>

namespace VelmorixCustomLibrary {

// Builds the parameter request frames (ControlFrame); the panels queue them on the HID manager
// themselves. The builders keep no state and can be called from any thread.
class VELMORIXCONTROLFRAME_EXPORT ControlMessages : public QObject
{
    Q_OBJECT
public:
    static ControlMessages *instance();

    static QByteArray buildRandomRead(quint16 id);
    static QByteArray buildRandomReadList(const QList<quint16> &ids);
    static QByteArray buildRandomWrite(quint16 id, quint16 value);
    static QByteArray buildRandomWriteList(const QList<quint16> &ids, const QList<quint16> &values);
    static QByteArray buildContinuousRead(quint16 startId, quint16 count);
    static QByteArray buildContinuousWrite(quint16 startId, quint16 count, const QList<quint16> &values);
    static quint16 checksum(const unsigned char *data, size_t length);

    void setCachedValue(quint16 id, const QVariant &value);
    void setCachedValue(const QString &name, const QVariant &value);
    QVariant cachedValue(quint16 id) const;
    QVariant cachedValue(const QString &name) const;

    void sendMessage(const QByteArray &frame);

signals:
    void sig_hid_send(QByteArray frame);

private:
    ControlMessages() = default;

    mutable QMutex m_lock;
    QMap<quint16, QVariant> m_valuesById;
    QMap<QString, QVariant> m_valuesByName;
};

} // namespace VelmorixCustomLibrary
