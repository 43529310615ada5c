#include "audiodevicewatcher.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace {

QByteArrayList ids(const QList<QAudioDevice> &devices)
{
    QByteArrayList list;
    for (const QAudioDevice &device : devices)
        list.append(device.id());
    return list;
}

} // namespace

AudioDeviceWatcher::AudioDeviceWatcher(QObject *parent)
    : QObject(parent)
    , m_devices(new QMediaDevices(this))
    , m_inputIds(ids(QMediaDevices::audioInputs()))
    , m_outputIds(ids(QMediaDevices::audioOutputs()))
{
    // Qt's notice and the poll each report a change once: the poll compares with the lists
    // as they were at the last report of either
    connect(m_devices, &QMediaDevices::audioInputsChanged, this, [this] {
        m_inputIds = ids(QMediaDevices::audioInputs());
        emit audioInputsChanged();
    });
    connect(m_devices, &QMediaDevices::audioOutputsChanged, this, [this] {
        m_outputIds = ids(QMediaDevices::audioOutputs());
        emit audioOutputsChanged();
    });
    m_pollTimer.setInterval(kPollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &AudioDeviceWatcher::poll);
    m_pollTimer.start();
}

void AudioDeviceWatcher::poll()
{
    const QByteArrayList inputs = ids(QMediaDevices::audioInputs());
    if (inputs != m_inputIds) {
        m_inputIds = inputs;
        emit audioInputsChanged();
    }
    const QByteArrayList outputs = ids(QMediaDevices::audioOutputs());
    if (outputs != m_outputIds) {
        m_outputIds = outputs;
        emit audioOutputsChanged();
    }
}
