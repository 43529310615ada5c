#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QTimer>

#include <memory>

class QMediaDevices;

// Tells when the system's audio inputs or outputs change. Qt's own notice is passed on; since
// the PulseAudio back end of Qt 6.4 does not give one, the watcher also subscribes to the audio
// server's sink and source events and compares the lists of device ids after each. Only when
// the server cannot be subscribed to are the lists compared at a fixed interval. Lives on the
// thread that made it.
class AudioDeviceWatcher : public QObject
{
    Q_OBJECT

public:
    // the comparison's pace when the server sends no notices
    static constexpr int kPollIntervalMs = 500;
    // Qt's device list follows the server's notice a moment later: after a notice the lists are
    // compared at once and after these delays
    static constexpr int kFirstRecheckMs = 100;
    static constexpr int kLastRecheckMs = 1000;

    explicit AudioDeviceWatcher(QObject *parent = nullptr);
    ~AudioDeviceWatcher() override;

    // Whether changes are found by the interval's comparison (no notices from the server).
    bool polling() const { return m_pollTimer.isActive(); }

signals:
    void audioInputsChanged();
    void audioOutputsChanged();

private:
    struct ServerNotices;

    void poll();
    void onServerNotice();
    void onNoticesReady();
    void onNoticesLost();

    QMediaDevices *m_devices;
    QTimer m_pollTimer;
    QTimer m_recheckTimer;
    bool m_lastRecheckDue = false;
    QByteArrayList m_inputIds;
    QByteArrayList m_outputIds;
    std::unique_ptr<ServerNotices> m_notices;
};
