#include "vstworkerisolated.h"

#include "audioformatresolution.h"
#include "vstparameterpreset.h"

#include <QAudioSink>
#include <QAudioSource>
#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>

namespace {

int bytesPerSample(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        return 1;
    case QAudioFormat::Int16:
        return 2;
    case QAudioFormat::Int32:
    case QAudioFormat::Float:
        return 4;
    default:
        return 0;
    }
}

AudioFormatResolution::Device resolutionDevice(const QAudioDevice &device)
{
    return {device.preferredFormat(), [device](const QAudioFormat &format) { return device.isFormatSupported(format); }};
}

} // namespace

VstWorkerIsolated::VstWorkerIsolated(QObject *parent)
    : QObject(parent)
    , m_snapshot(std::make_shared<const VstChainSnapshot>())
{
    m_deviceRequestTimer.setSingleShot(true);
    m_deviceRequestTimer.setInterval(kDeviceRequestDelayMs);
    connect(&m_deviceRequestTimer, &QTimer::timeout, this, &VstWorkerIsolated::applyDeferredIODevices);
}

VstWorkerIsolated::~VstWorkerIsolated()
{
    // The streams end while this object is whole: their destructors run an event loop that
    // may deliver this object's queued calls.
    stopAudioDevices();
    qDeleteAll(findChildren<QAudioSource *>(Qt::FindDirectChildrenOnly));
    qDeleteAll(findChildren<QAudioSink *>(Qt::FindDirectChildrenOnly));
    QCoreApplication::removePostedEvents(this);
}

qsizetype VstWorkerIsolated::streamBufferBytes(const QAudioFormat &outputFormat)
{
    return qsizetype(bytesPerSample(outputFormat.sampleFormat())) * outputFormat.channelCount()
           * outputFormat.sampleRate() * kStreamBufferMs / 1000;
}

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

    const auto formats = AudioFormatResolution::resolve(resolutionDevice(inputDevice), resolutionDevice(outputDevice));
    if (!formats) {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] ✗ Could not resolve supported matching input/output formats";
        m_inputFormat = QAudioFormat();
        m_outputFormat = QAudioFormat();
        return;
    }
    m_inputFormat = formats->input;
    m_outputFormat = formats->output;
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

    if (!snapshot()->order.isEmpty()) {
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

bool VstWorkerIsolated::startAudioDevices()
{
    if (m_starting)
        return false;
    m_starting = true;

    if (m_inputDeviceInfo.isNull() || m_outputDeviceInfo.isNull() || !AudioFormatResolution::isValid(m_inputFormat)
        || !AudioFormatResolution::isValid(m_outputFormat)) {
        if (chainHasWork()) {
            m_retryAfterDevices = true;
            qDebug() << "[PluginHostProcess:VstWorkerIsolated] startAudioDevices: devices not set yet, will retry after "
                        "SetAudioDevices";
        } else {
            qWarning() << "[PluginHostProcess:VstWorkerIsolated] startAudioDevices: devices not set by main thread yet";
        }
        m_starting = false;
        return false;
    }
    m_retryAfterDevices = false;
    if (m_audioSource && m_audioSink && m_inputIO && m_outputIO) {
        m_stopping = false;
        m_starting = false;
        return true;
    }

    stopAudioDevices();
    m_stopping = false;

    m_audioSource = new QAudioSource(m_inputDeviceInfo, m_inputFormat, this);
    m_audioSink = new QAudioSink(m_outputDeviceInfo, m_outputFormat, this);
    const qsizetype bufferBytes = streamBufferBytes(m_outputFormat);
    m_audioSource->setBufferSize(bufferBytes);
    m_audioSink->setBufferSize(bufferBytes);

    m_inputIO = m_audioSource->start();
    m_outputIO = m_audioSink->start();
    if (!m_inputIO || !m_outputIO) {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] Audio devices not initialized!";
        stopAudioDevices();
        m_starting = false;
        return false;
    }
    m_inputPending.clear();
    m_outputPending.clear();
    connect(m_inputIO, &QIODevice::readyRead, this, &VstWorkerIsolated::onInputReadyRead, Qt::QueuedConnection);

    m_audioRunning = true;
    m_starting = false;
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Audio started" << m_inputFormat << m_outputFormat
             << "ChannelStyle:" << channelStyle();
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Input device:" << m_inputDeviceInfo.description();
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Output device:" << m_outputDeviceInfo.description();
    return true;
}

void VstWorkerIsolated::stopAudioDevices()
{
    if (m_stopInProgress)
        return;
    m_stopInProgress = true;
    m_stopping = true;

    if (m_inputIO)
        disconnect(m_inputIO, &QIODevice::readyRead, this, &VstWorkerIsolated::onInputReadyRead);
    {
        QMutexLocker lock(&m_processingMutex);
        if (m_blockInFlight)
            m_processingCondition.wait(&m_processingMutex, kStopBlockWaitMs);
    }
    if (m_audioSource)
        m_audioSource->stop();
    if (m_audioSink)
        m_audioSink->stop();
    if (m_inputIO)
        m_inputIO->close();
    if (m_outputIO)
        m_outputIO->close();
    m_inputIO = nullptr;
    m_outputIO = nullptr;
    m_inputPending.clear();
    m_outputPending.clear();
    if (m_audioSource)
        m_audioSource->deleteLater();
    if (m_audioSink)
        m_audioSink->deleteLater();
    m_audioSource = nullptr;
    m_audioSink = nullptr;

    m_audioRunning = false;
    m_stopInProgress = false;
    // m_stopping stays set until the next start or reset
}

void VstWorkerIsolated::onInputReadyRead()
{
    if (m_stopping || !m_inputIO)
        return;
    // no block path yet: keep the capture stream drained
    m_inputIO->readAll();
}

void VstWorkerIsolated::resetSessionState()
{
    m_stopping = true;
    stopAudioDevices();
    m_retryAfterDevices = false;
    setInputDeviceName(QString());
    m_outputDeviceName.clear();
    m_inputDeviceInfo = QAudioDevice();
    m_outputDeviceInfo = QAudioDevice();
    m_inputFormat = QAudioFormat();
    m_outputFormat = QAudioFormat();
    m_vstProcessingPaused = false;
    m_stopping = false;
}

void VstWorkerIsolated::shutdown()
{
    m_stopping = true;
    stopAudioDevices();
}
