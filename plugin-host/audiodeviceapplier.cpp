/*
 * Matches the requested input and output names to system audio devices and passes the result to
 * the worker. A request is stored in m_pending and applied at once; device change notices and
 * retries share one single-shot timer, which applies the stored request again. The ids of the last
 * complete pair let such a later pass stop early when nothing has changed. Only a new request also
 * sends the active plug-in list to the server.
 */
#include "audiodeviceapplier.h"

#include "activevstlist.h"
#include "vsthostserver.h"

#include <QAudioDevice>
#include <QDebug>
#include <QMediaDevices>

namespace {

const QString kMakerWords[] = {QStringLiteral("Kavro"), QStringLiteral("Velmorix"), QStringLiteral("KavroVelmorix")};

QStringList descriptions(const QList<QAudioDevice> &devices)
{
    QStringList list;
    for (const QAudioDevice &device : devices)
        list.append(device.description());
    return list;
}

// Gives a null device when nothing matches. The index found among the names is valid for the
// devices because both lists have the same order.
QAudioDevice find(const QList<QAudioDevice> &devices, const QString &pattern, const char *kind)
{
    const QStringList names = descriptions(devices);
    for (const QString &name : names)
        qDebug() << "[PluginHostProcess]" << kind << "candidate:" << name;
    const int index = AudioDeviceApplier::findDevice(names, pattern);
    return index < 0 ? QAudioDevice() : devices.at(index);
}

} // namespace

AudioDeviceApplier::AudioDeviceApplier(QObject *worker, VstHostServer *server, QObject *parent)
    : QObject(parent)
    , m_worker(worker)
    , m_server(server)
{
    // The worker is called by name through a queued call, which has to copy its QAudioDevice
    // arguments as a registered type.
    qRegisterMetaType<QAudioDevice>();
    m_reenumerationTimer.setSingleShot(true);
    connect(&m_reenumerationTimer, &QTimer::timeout, this, [this] {
        if (m_pending.hasRequest)
            applyAudioDevices(QStringLiteral("DeviceReenumeration"), false);
    });
}

QString AudioDeviceApplier::inputSearchPattern(const QString &inputName)
{
    if (inputName == QLatin1String("In 1") || inputName == QLatin1String("In 2"))
        return QStringLiteral("In 1/2");
    return inputName;
}

// Asking for a maker word as well keeps another maker's device with a similar port name from being
// chosen. An empty pattern is contained in every description, so it selects the first device with
// a maker word.
int AudioDeviceApplier::findDevice(const QStringList &descriptions, const QString &pattern)
{
    for (int i = 0; i < descriptions.size(); ++i) {
        const QString &description = descriptions.at(i);
        if (!description.contains(pattern, Qt::CaseInsensitive))
            continue;
        for (const QString &maker : kMakerWords)
            if (description.contains(maker, Qt::CaseInsensitive))
                return i;
    }
    return -1;
}

void AudioDeviceApplier::onSetAudioDevices(const QString &inputName, int style, const QString &outputName,
                                           const QString &channelName, const QString &deviceType)
{
    // Filled by position, so the order must follow the struct's fields; two swapped names would
    // still compile. The whole request is replaced, and a timer that is already running will apply
    // the new one.
    m_pending = {true, inputName, style, outputName, channelName, deviceType};
    applyAudioDevices(QStringLiteral("SetAudioDevices"), true);
}

void AudioDeviceApplier::onAudioInputsChanged()
{
    onDevicesChanged("audioInputsChanged");
}

void AudioDeviceApplier::onAudioOutputsChanged()
{
    onDevicesChanged("audioOutputsChanged");
}

void AudioDeviceApplier::onDevicesChanged(const char *signalName)
{
    if (!m_reenumerationTimer.isActive())
        qDebug() << "[PluginHostProcess]" << signalName << "detected, scheduling IO reinit";
    // Starting again restarts the delay, so a burst of notices leads to one pass, 30 ms after the
    // last of them. It also replaces the delay of a waiting retry.
    m_reenumerationTimer.start(kReenumerationDelayMs);
}

void AudioDeviceApplier::applyAudioDevices(const QString &reason, bool applyActiveList)
{
    if (!m_pending.hasRequest)
        return;
    qDebug() << "[PluginHostProcess] Applying audio devices. reason=" << reason << "input=" << m_pending.inputName
             << "output=" << m_pending.outputName << "channel=" << m_pending.channelName << "deviceType=" << m_pending.deviceType;

    // The converted name serves the search only; the worker is given the name as it was requested.
    const QString inputPattern = inputSearchPattern(m_pending.inputName);
    if (inputPattern != m_pending.inputName)
        qDebug() << "[PluginHostProcess] Input name" << m_pending.inputName << "converted to" << inputPattern;
    const QAudioDevice input = find(QMediaDevices::audioInputs(), inputPattern, "Input");
    const QAudioDevice output = find(QMediaDevices::audioOutputs(), m_pending.outputName, "Output");

    const QByteArray inputId = input.isNull() ? QByteArray() : input.id();
    const QByteArray outputId = output.isNull() ? QByteArray() : output.id();
    const bool inputChanged = inputId != m_state.lastInputId;
    const bool outputChanged = outputId != m_state.lastOutputId;

    // A new request goes through even with the same ids, because its channel style or names may
    // differ. Passes started by the timer stop here when both ids match the last ones.
    if (reason != QLatin1String("SetAudioDevices") && !inputChanged && !outputChanged) {
        qDebug() << "[PluginHostProcess] Audio device ids unchanged, skip reinit." << "reason=" << reason;
        return;
    }
    qDebug() << "[PluginHostProcess] Audio device change detected. Reinitializing IO." << "reason=" << reason
             << "inputChanged=" << inputChanged << "outputChanged=" << outputChanged;

    const bool bothFound = !input.isNull() && !output.isNull();
    if (!bothFound) {
        qWarning() << "[PluginHostProcess] Failed to find audio devices - Input:" << m_pending.inputName
                   << "Output:" << m_pending.outputName;
        qWarning() << "[PluginHostProcess] Input device found:" << !input.isNull() << "Output device found:" << !output.isNull();
        // Forgetting both ids makes a device found later count as changed, even if it is the same
        // one that was in use before the loss.
        m_state.lastInputId.clear();
        m_state.lastOutputId.clear();
        m_state.retryActive = true;
        ++m_state.retryAttempts;
        // The counter has already been raised: attempts 1 to 40 wait 30 ms each, about 1.2 seconds
        // in all, and attempt 41 is the first to wait 120 ms. Only a pass that finds both devices
        // resets it.
        const int nextRetryMs = m_state.retryAttempts <= kFastRetryAttempts ? kFastRetryMs : kSlowRetryMs;
        m_reenumerationTimer.start(nextRetryMs);
        qWarning() << "[PluginHostProcess] Device not ready, scheduling retry." << "attempt=" << m_state.retryAttempts
                   << "nextRetryMs=" << nextRetryMs << "reason=" << reason;
    } else {
        if (m_state.retryActive)
            qDebug() << "[PluginHostProcess] Device recovery success, stop retry timer." << "attempts=" << m_state.retryAttempts;
        m_state.retryActive = false;
        m_state.retryAttempts = 0;
        // A pass still waiting on the timer is no longer needed, since this one has just looked at
        // the current devices.
        m_reenumerationTimer.stop();
    }

    // the worker gets the devices also when one is missing (as a null device)
    QMetaObject::invokeMethod(m_worker, "setIODevicesByDeviceWithName", Qt::QueuedConnection, Q_ARG(QAudioDevice, input),
                              Q_ARG(int, m_pending.channelStyle), Q_ARG(QAudioDevice, output),
                              Q_ARG(QString, m_pending.inputName));
    // Ids are remembered for a complete pair only; otherwise they stay cleared as above.
    if (bothFound) {
        m_state.lastInputId = inputId;
        m_state.lastOutputId = outputId;
    }
    if (applyActiveList)
        applyActiveVstList(bothFound ? "[PluginHostProcess] Applying active VST list after SetAudioDevices."
                                     : "[PluginHostProcess] Applying active VST list after SetAudioDevices (devices not found yet).");
}

void AudioDeviceApplier::applyActiveVstList(const char *message)
{
    QHash<QString, int> list;
    // When the configuration can't be loaded no update is sent, which differs from sending an
    // empty list for a channel with no active plug-ins.
    if (!loadActiveVstListFromConfig(m_pending.deviceType, m_pending.channelName, list))
        return;
    qDebug() << message << "activeCount=" << list.size();
    m_server->emitVstStateListUpdate(list);
}
