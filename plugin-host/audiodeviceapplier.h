#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class VstHostServer;

// The newest SetAudioDevices of the process.
struct PendingAudioDevices
{
    bool hasRequest = false; // never cleared once set
    QString inputName;
    int channelStyle = 0;
    QString outputName;
    QString channelName;
    QString deviceType;
};

struct AudioDeviceApplyState
{
    QByteArray lastInputId;
    QByteArray lastOutputId;
    bool retryActive = false;
    int retryAttempts = 0;
};

// Finds the channel's devices among the system's audio inputs and outputs and hands them to
// the processing worker, on SetAudioDevices and again when the system's devices change;
// retries while a device is missing. Main thread only.
class AudioDeviceApplier : public QObject
{
    Q_OBJECT

public:
    static constexpr int kReenumerationDelayMs = 30; // after a device change notice
    static constexpr int kFastRetryMs = 30;
    static constexpr int kFastRetryAttempts = 40;
    static constexpr int kSlowRetryMs = 120;

    // worker: receives setIODevicesByDeviceWithName as a queued call; server: the active list.
    AudioDeviceApplier(QObject *worker, VstHostServer *server, QObject *parent = nullptr);

    // "In 1" and "In 2" capture the device's stereo input "In 1/2".
    static QString inputSearchPattern(const QString &inputName);
    // The first description holding the pattern and a maker word (ignoring case), or -1.
    static int findDevice(const QStringList &descriptions, const QString &pattern);

    const PendingAudioDevices &pending() const { return m_pending; }
    const AudioDeviceApplyState &state() const { return m_state; }
    bool reenumerationPending() const { return m_reenumerationTimer.isActive(); }

public slots:
    void onSetAudioDevices(const QString &inputName, int style, const QString &outputName, const QString &channelName,
                           const QString &deviceType);
    void onAudioInputsChanged();
    void onAudioOutputsChanged();

private:
    void onDevicesChanged(const char *signalName);
    void applyAudioDevices(const QString &reason, bool applyActiveList);
    void applyActiveVstList(const char *message);

    QObject *m_worker;
    VstHostServer *m_server;
    PendingAudioDevices m_pending;
    AudioDeviceApplyState m_state;
    QTimer m_reenumerationTimer;
};
