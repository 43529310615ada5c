#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QTimer>

class QMediaDevices;

// Tells when the system's audio inputs or outputs change. Qt's own notice is passed on; since
// the PulseAudio back end of Qt 6.4 may not give one, the lists of device ids are also
// compared at a fixed interval. Lives on the thread that made it.
class AudioDeviceWatcher : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPollIntervalMs = 500;

    explicit AudioDeviceWatcher(QObject *parent = nullptr);

signals:
    void audioInputsChanged();
    void audioOutputsChanged();

private:
    void poll();

    QMediaDevices *m_devices;
    QTimer m_pollTimer;
    QByteArrayList m_inputIds;
    QByteArrayList m_outputIds;
};
