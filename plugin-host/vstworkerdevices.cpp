// Applying a pair of devices: the names, the formats both accept, the channel style, and
// whether the streams must reopen or start. A request waits for the next turn of the event
// loop, so that only the newest of a burst is applied.
#include "vstworkerisolated.h"

#include "audioformatresolution.h"
#include "vstparameterpreset.h"

#include <QDebug>
#include <QMutexLocker>

namespace {

AudioFormatResolution::Device resolutionDevice(const QAudioDevice &device)
{
    return {device.preferredFormat(), [device](const QAudioFormat &format) { return device.isFormatSupported(format); }};
}

} // namespace

QString VstWorkerIsolated::inputDeviceName() const
{
    QMutexLocker lock(&m_nameMutex);
    return m_inputDeviceName;
}

void VstWorkerIsolated::setInputDeviceName(const QString &name)
{
    QMutexLocker lock(&m_nameMutex);
    m_inputDeviceName = name;
}

bool VstWorkerIsolated::chainHasWork() const
{
    const VstChainSnapshotPtr current = snapshot();
    return !current->order.isEmpty() || !current->indexByPath.isEmpty();
}

void VstWorkerIsolated::setIODevicesByDeviceWithName(const QAudioDevice &inputDevice, int style,
                                                     const QAudioDevice &outputDevice, const QString &originalInputName)
{
    // the newest request wins: calls before the timer fires overwrite each other
    m_deferredRequest = {inputDevice, style, outputDevice, originalInputName, true};
    if (!m_deviceRequestTimer.isActive())
        m_deviceRequestTimer.start();
}

void VstWorkerIsolated::applyDeferredIODevices()
{
    if (!m_deferredRequest.pending)
        return;
    m_deferredRequest.pending = false;
    const DeviceRequest request = m_deferredRequest;
    applyIODevices(request.input, request.style, request.output, request.inputName);
}

void VstWorkerIsolated::applyIODevices(const QAudioDevice &inputDevice, int style, const QAudioDevice &outputDevice,
                                       const QString &originalInputName)
{
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] setIODevicesByDeviceWithName - Input:" << inputDevice.description()
             << "Output:" << outputDevice.description() << "Style:" << style << "OriginalInputName:" << originalInputName;

    const QString inputName = !originalInputName.isEmpty() ? originalInputName
                              : inputDevice.isNull()        ? QString()
                                                            : inputDevice.description();
    setInputDeviceName(inputName);
    m_outputDeviceName = outputDevice.isNull() ? QString() : outputDevice.description();
    // presets follow the name asked for, so "In 1" and "In 2" keep folders of their own
    if (!inputName.isEmpty())
        VstParameterPreset::instance()->setDeviceName(inputName);

    // the same pair again, its formats settled: nothing to reopen, only the style may change
    const bool sameDevices = !inputDevice.isNull() && !outputDevice.isNull() && inputDevice == m_inputDeviceInfo
                             && outputDevice == m_outputDeviceInfo && AudioFormatResolution::isValid(m_inputFormat)
                             && AudioFormatResolution::isValid(m_outputFormat);
    m_inputDeviceInfo = inputDevice;
    m_outputDeviceInfo = outputDevice;
    if (inputDevice.isNull()) {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] ✗ Input device is null, but keeping device name:" << inputName;
        m_inputFormat = QAudioFormat();
        m_outputFormat = QAudioFormat();
    }
    if (outputDevice.isNull())
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] ✗ Output device is null";
    if (inputDevice.isNull() || outputDevice.isNull())
        return;

    if (!sameDevices) {
        const auto formats = AudioFormatResolution::resolve(resolutionDevice(inputDevice), resolutionDevice(outputDevice));
        if (!formats) {
            qWarning() << "[PluginHostProcess:VstWorkerIsolated] ✗ Could not resolve supported matching input/output formats";
            m_inputFormat = QAudioFormat();
            m_outputFormat = QAudioFormat();
            return;
        }
        m_inputFormat = formats->input;
        m_outputFormat = formats->output;
    }
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Input format - SampleRate:" << m_inputFormat.sampleRate()
             << "Channels:" << m_inputFormat.channelCount() << "Format:" << m_inputFormat.sampleFormat();
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Output format - SampleRate:" << m_outputFormat.sampleRate()
             << "Channels:" << m_outputFormat.channelCount() << "Format:" << m_outputFormat.sampleFormat();
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] ChannelStyle:" << channelStyle();
    if (m_inputFormat.sampleRate() != kExpectedSampleRate)
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] WARNING: Sample rate" << m_inputFormat.sampleRate()
                   << "!= VST expected" << kExpectedSampleRate;

    auto changed = std::make_shared<VstChainSnapshot>(*snapshot());
    changed->channelStyle = style;
    publishSnapshot(changed);

    // Reopening a stream is heard as a gap: the running streams stay when the devices did not
    // change (the style takes effect with the next block).
    if (sameDevices && m_audioRunning) {
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] Devices unchanged, streams kept";
    } else if (!snapshot()->order.isEmpty()) {
        stopAudioDevices();
        startAudioDevices();
    } else {
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] Devices set successfully (no plugins loaded yet)";
    }

    // start if needed
    if (!AudioFormatResolution::isValid(m_inputFormat) || !AudioFormatResolution::isValid(m_outputFormat))
        return;
    if (!chainHasWork()) {
        m_retryAfterDevices = false;
        return;
    }
    if (m_retryAfterDevices || !m_audioRunning) {
        m_retryAfterDevices = false;
        if (!m_audioRunning)
            startAudioDevices();
    }
}

void VstWorkerIsolated::setFormatsForTest(const QAudioFormat &input, const QAudioFormat &output)
{
    m_inputFormat = input;
    m_outputFormat = output;
}
