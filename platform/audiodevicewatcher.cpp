/*
 * Reports changes of the audio device lists from three sources: Qt's signals, server events
 * received on libpulse's thread, and a poll timer used when those events are unavailable. Server
 * events are queued to the watcher's thread, where poll() compares the current ids with the stored
 * ones and emits a signal for a list that differs. Because Qt's handlers update the same stored
 * ids, the sources do not repeat each other's reports.
 */
#include "audiodevicewatcher.h"

#include <QAudioDevice>
#include <QDebug>
#include <QMediaDevices>

#include <pulse/pulseaudio.h>

namespace {

// Only ids are kept, in Qt's order, so a changed description alone is no difference but a changed
// order is.
QByteArrayList deviceIds(const QList<QAudioDevice> &devices)
{
    QByteArrayList list;
    for (const QAudioDevice &device : devices)
        list.append(device.id());
    return list;
}

} // namespace

// A connection of its own to the audio server (the one PULSE_SERVER names, else the default),
// on libpulse's thread; its callbacks only queue calls to the watcher.
struct AudioDeviceWatcher::ServerNotices
{
    // Both stay null until start() makes them, and the destructor relies on that to release a
    // partly completed start.
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    AudioDeviceWatcher *watcher = nullptr;

    static void onEvent(pa_context *, pa_subscription_event_type_t event, uint32_t, void *data)
    {
        // a device's arrival or departure changes the lists; its volume or port does not
        const int type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // The event value combines the device kind with the type of change, and the mask leaves
        // the type: a removed source, 0x21, becomes 0x20, which is REMOVE. The call is queued
        // because this runs on libpulse's thread, while the watcher's timers belong to its own.
        if (type == PA_SUBSCRIPTION_EVENT_NEW || type == PA_SUBSCRIPTION_EVENT_REMOVE)
            QMetaObject::invokeMethod(static_cast<ServerNotices *>(data)->watcher, &AudioDeviceWatcher::onServerNotice,
                                      Qt::QueuedConnection);
    }

    static void onState(pa_context *context, void *data)
    {
        AudioDeviceWatcher *watcher = static_cast<ServerNotices *>(data)->watcher;
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            // The callback is set before subscribing so that no event arrives without a receiver.
            pa_context_set_subscribe_callback(context, &onEvent, data);
            const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE);
            if (pa_operation *operation = pa_context_subscribe(context, mask, nullptr, nullptr)) {
                // This gives up only our reference; the request itself still goes ahead.
                pa_operation_unref(operation);
                QMetaObject::invokeMethod(watcher, &AudioDeviceWatcher::onNoticesReady, Qt::QueuedConnection);
            } else {
                QMetaObject::invokeMethod(watcher, &AudioDeviceWatcher::onNoticesLost, Qt::QueuedConnection);
            }
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            QMetaObject::invokeMethod(watcher, &AudioDeviceWatcher::onNoticesLost, Qt::QueuedConnection);
            break;
        // The intermediate connecting states need no action.
        default:
            break;
        }
    }

    // Returns false if any step fails and leaves the cleanup to the destructor. True means only
    // that the attempt is under way: the outcome arrives later through onState().
    bool start()
    {
        loop = pa_threaded_mainloop_new();
        if (!loop)
            return false;
        pa_threaded_mainloop_lock(loop);
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "audio device watcher");
        bool ok = context != nullptr;
        if (ok) {
            pa_context_set_state_callback(context, &onState, this);
            // Without autospawn a missing server is not launched; the connection fails and the
            // watcher falls back to polling.
            ok = pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
        }
        pa_threaded_mainloop_unlock(loop);
        return ok && pa_threaded_mainloop_start(loop) >= 0;
    }

    ~ServerNotices()
    {
        if (!loop)
            return;
        pa_threaded_mainloop_lock(loop);
        if (context) {
            // Callbacks are cleared first, since disconnecting changes the context's state and
            // would otherwise report lost notices to a watcher being destroyed.
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_threaded_mainloop_unlock(loop);
        // Stopping waits for the loop's thread to end, so the lock must be released before this or
        // the two would deadlock.
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }
};

AudioDeviceWatcher::AudioDeviceWatcher(QObject *parent)
    : QObject(parent)
    , m_devices(new QMediaDevices(this))
    , m_inputIds(deviceIds(QMediaDevices::audioInputs()))
    , m_outputIds(deviceIds(QMediaDevices::audioOutputs()))
{
    // Qt's notice and the comparison each report a change once: the comparison is against the
    // lists as they were at the last report of either
    connect(m_devices, &QMediaDevices::audioInputsChanged, this, [this] {
        m_inputIds = deviceIds(QMediaDevices::audioInputs());
        emit audioInputsChanged();
    });
    connect(m_devices, &QMediaDevices::audioOutputsChanged, this, [this] {
        m_outputIds = deviceIds(QMediaDevices::audioOutputs());
        emit audioOutputsChanged();
    });
    m_pollTimer.setInterval(kPollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &AudioDeviceWatcher::poll);
    m_recheckTimer.setSingleShot(true);
    connect(&m_recheckTimer, &QTimer::timeout, this, [this] {
        poll();
        // A notice at 0 ms leads to comparisons at 0, 100 and 1000 ms: the first timeout clears
        // the flag and starts the timer for the remaining 900 ms, and the second finds it cleared
        // and stops.
        if (std::exchange(m_lastRecheckDue, false))
            m_recheckTimer.start(kLastRecheckMs - kFirstRecheckMs);
    });

    m_notices = std::make_unique<ServerNotices>();
    m_notices->watcher = this;
    if (!m_notices->start())
        onNoticesLost();
}

// Defined here because unique_ptr needs the complete ServerNotices to delete it. As the last
// member declared, m_notices is destroyed first, which ends libpulse's thread while the rest of
// the watcher still exists.
AudioDeviceWatcher::~AudioDeviceWatcher() = default;

void AudioDeviceWatcher::poll()
{
    const QByteArrayList inputs = deviceIds(QMediaDevices::audioInputs());
    if (inputs != m_inputIds) {
        m_inputIds = inputs;
        emit audioInputsChanged();
    }
    const QByteArrayList outputs = deviceIds(QMediaDevices::audioOutputs());
    if (outputs != m_outputIds) {
        m_outputIds = outputs;
        emit audioOutputsChanged();
    }
}

void AudioDeviceWatcher::onServerNotice()
{
    poll();
    // A further notice during the wait restarts the whole sequence, so a burst of events ends with
    // one full set of rechecks after its last event.
    m_lastRecheckDue = true;
    m_recheckTimer.start(kFirstRecheckMs);
}

// A change between the watcher's start and the subscription is found here.
void AudioDeviceWatcher::onNoticesReady()
{
    poll();
}

void AudioDeviceWatcher::onNoticesLost()
{
    // A failed start and a later state change can both lead here; the check keeps the message and
    // the timer start to one.
    if (m_pollTimer.isActive())
        return;
    qInfo() << "[AudioDeviceWatcher] No device notices from the audio server; comparing the device lists every"
            << kPollIntervalMs << "ms";
    m_pollTimer.start();
}
