/*
 * Presents a PulseAudio server through the AudioSystem interfaces: connect opens a Connection,
 * which answers endpoint, session and per-process device requests. Callbacks on PulseAudio's own
 * loop thread keep a model of sinks, playback streams and default devices, and sessions are
 * derived from it by grouping streams by sink name and process id. Calls from other threads either
 * read that model under m_mutex or go to the server through await, which blocks the caller.
 * Listeners and stored device choices are never run on the loop thread: callbacks collect jobs and
 * post them to a Dispatcher, whose thread may in turn block on the server. Sessions and endpoints
 * hold the connection weakly and answer kServiceNotRunning once it is gone.
 */
#include "pulseaudiobackend.h"

#include "endpointpolicytable.h"

#include <pulse/pulseaudio.h>

#include <QString>

#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace PulseAudioBackend {
namespace {

using namespace AudioSystem;

// Failure codes in the Windows format, so that callers can treat this backend like the Windows
// one. kInvalidArg answers a process whose start time cannot be read, kTimeout a server that did
// not reply within the wait, and kAccessDenied a policy table that could not be updated.
constexpr HResult kInvalidArg = HResult(0x80070057);
constexpr HResult kTimeout = HResult(0x800705B4);
constexpr HResult kAccessDenied = HResult(0x80070005);

// A null text gives an empty string, since the server may leave names out.
std::wstring widen(const char *text)
{
    return text ? QString::fromUtf8(text).toStdWString() : std::wstring();
}

std::string narrow(const std::wstring &text)
{
    return QString::fromStdWString(text).toStdString();
}

// The process id a client declared for its stream, or 0 when there is none to use. The whole text
// must be a number that fits 32 bits: "1234" gives 1234, while "12ab" stops before the end, "" has
// no digits and "4294967296" overflows, so all three give 0. Callers treat 0 as "no process
// known", and applyChoice ignores it.
uint32_t processIdOf(const pa_proplist *properties)
{
    const char *value = properties ? pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
    if (!value)
        return 0;
    uint32_t pid = 0;
    const char *end = value + std::strlen(value);
    const auto [last, error] = std::from_chars(value, end, pid);
    return error == std::errc() && last == end ? pid : 0;
}

// Keeps a missing property apart from an empty one; activeRenderEndpoints decides by that
// difference whether a sink is listed.
std::optional<std::string> property(const pa_proplist *properties, const char *key)
{
    const char *value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Bits come from the size of a sample in memory: a 16-bit format takes 2 bytes, so 2 * 8 = 16. The
// two S24_32 formats take 4 bytes and would give 32, hence the correction below.
MixFormat mixFormatOf(const pa_sample_spec &spec)
{
    uint16_t bits = uint16_t(pa_sample_size_of_format(spec.format) * 8);
    if (spec.format == PA_SAMPLE_S24_32LE || spec.format == PA_SAMPLE_S24_32BE)
        bits = 24; // 24 valid bits in a 32-bit container
    return {spec.rate, spec.channels, bits};
}

// What a sink or source query gives.
struct DeviceData
{
    // The invalid index doubles as "nothing received": deviceByName sees by it that a query ended
    // without delivering a device.
    uint32_t index = PA_INVALID_INDEX;
    std::string name;
    std::string description;
    std::optional<std::string> product;
    pa_sample_spec spec{};
    // Set by deviceByName for sources only; a sink query leaves it false.
    bool monitor = false;
};

// Serves both pa_sink_info and pa_source_info, which name these fields alike. Everything is copied
// because PulseAudio's info structure and its strings live only as long as the callback that
// receives them.
template<typename Info>
DeviceData deviceData(const Info *info)
{
    DeviceData data;
    data.index = info->index;
    data.name = info->name ? info->name : "";
    data.description = info->description ? info->description : "";
    data.product = property(info->proplist, PA_PROP_DEVICE_PRODUCT_NAME);
    data.spec = info->sample_spec;
    return data;
}

struct StreamData
{
    uint32_t index = PA_INVALID_INDEX;
    uint32_t device = PA_INVALID_INDEX; // its sink or source
    uint32_t processId = 0;
};

// Runs notifications in order on a thread of its own; it sleeps while there is nothing to do.
class Dispatcher
{
public:
    // Must run before the loop thread starts, because callbacks there call post, which reads
    // m_state without a lock. The thread captures the shared state and not the Dispatcher, so it
    // can finish even after the Dispatcher has been destroyed.
    void start()
    {
        m_state = std::make_shared<State>();
        m_thread = std::thread([state = m_state] {
            std::unique_lock lock(state->mutex);
            for (;;) {
                state->changed.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
                // Checked before the queue, so jobs still waiting at the time of stop are not run.
                if (state->stopping)
                    return;
                std::function<void()> job = std::move(state->queue.front());
                state->queue.pop_front();
                // The job runs unlocked, so it may itself post, or destroy the connection and
                // thereby call stop on this very thread; with the lock held, either would
                // deadlock.
                lock.unlock();
                job();
                job = nullptr; // what it held goes before the lock is taken again
                lock.lock();
            }
        });
    }
    // Adds a batch under one lock, so the jobs of one event stay together and in order. An empty
    // batch does not wake the thread.
    void post(std::vector<std::function<void()>> jobs)
    {
        if (jobs.empty() || !m_state)
            return;
        std::lock_guard lock(m_state->mutex);
        for (auto &job : jobs)
            m_state->queue.push_back(std::move(job));
        m_state->changed.notify_one();
    }
    // Discards the waiting jobs and lets a running one finish. Called from another thread, it
    // returns only after the worker has ended; called from within a job, it cannot join itself and
    // detaches instead. Does nothing if start was never called.
    void stop()
    {
        if (!m_state)
            return;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->stopping = true;
            m_state->queue.clear();
        }
        m_state->changed.notify_one();
        // A notification may drop the last reference to the connection; its own thread then
        // ends by itself once the notification returns.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else if (m_thread.joinable())
            m_thread.join();
    }

private:
    // Shared between the Dispatcher and its thread, so that a detached thread still has a valid
    // mutex and queue when its last job returns.
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::function<void()>> queue;
        bool stopping = false;
    };
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

using Jobs = std::vector<std::function<void()>>;

// Lets go of an operation whose end nobody waits for (none when it could not be issued).
void drop(pa_operation *operation)
{
    if (operation)
        pa_operation_unref(operation);
}

class Connection;

// One process's sound on one sink. The connection owns it through m_groups and updates it with
// setState; the link back is weak, because a strong one would form a cycle that keeps both alive.
// A caller may hold it longer than the connection lives.
class PulseSession : public Session
{
public:
    PulseSession(std::weak_ptr<Connection> connection, uint32_t processId, int state)
        : m_connection(std::move(connection)), m_processId(processId), m_state(state)
    {
    }
    HResult processId(uint32_t *processId) override;
    HResult state(int *state) override;
    // Adding the same listener twice makes it hear everything twice; unregisterEvents takes out
    // all its entries at once.
    HResult registerEvents(const std::shared_ptr<SessionEvents> &events) override
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(events);
        return kOk;
    }
    HResult unregisterEvents(const std::shared_ptr<SessionEvents> &events) override
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_events, events);
        return kOk;
    }
    // True when the state changed.
    bool setState(int state)
    {
        std::lock_guard lock(m_mutex);
        if (m_state == state)
            return false;
        m_state = state;
        return true;
    }
    // Returns a copy so that listeners are called without m_mutex held and may register or
    // unregister from inside a notification. A listener removed after the copy was taken can
    // therefore still get that one call.
    std::vector<std::shared_ptr<SessionEvents>> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    std::weak_ptr<Connection> m_connection;
    const uint32_t m_processId;
    mutable std::mutex m_mutex;
    int m_state;
    std::vector<std::shared_ptr<SessionEvents>> m_events;
};

// A sink or source as it was when queried. m_data never changes afterwards, so the id and names
// are answered without the server, even after the connection has gone. The id is the PulseAudio
// device name, which is also the key for sessions and listeners.
class PulseEndpoint : public Endpoint
{
public:
    PulseEndpoint(std::weak_ptr<Connection> connection, Flow flow, DeviceData data)
        : m_connection(std::move(connection)), m_flow(flow), m_data(std::move(data))
    {
    }
    HResult id(std::wstring *id) override
    {
        *id = widen(m_data.name.c_str());
        return kOk;
    }
    HResult friendlyName(std::wstring *name) override
    {
        *name = widen(m_data.description.c_str());
        return kOk;
    }
    // Endpoints from activeRenderEndpoints have a product name, but defaultEndpoint does not ask
    // for one, so an endpoint obtained there can end up at kNotFound here.
    HResult interfaceFriendlyName(std::wstring *name) override
    {
        if (!m_data.product)
            return kNotFound;
        *name = widen(m_data.product->c_str());
        return kOk;
    }
    HResult mixFormat(MixFormat *format) override;
    HResult sessions(std::vector<SessionPtr> *sessions) override;
    HResult registerSessionListener(const std::shared_ptr<SessionCreatedListener> &listener) override;
    HResult unregisterSessionListener(const std::shared_ptr<SessionCreatedListener> &listener) override;

private:
    std::weak_ptr<Connection> m_connection;
    const Flow m_flow;
    const DeviceData m_data;
};

// Owns the loop, the context and the model. It has to live in a shared_ptr before open is called,
// because the callbacks hand out weak_from_this to sessions and jobs.
class Connection : public Backend, public std::enable_shared_from_this<Connection>
{
public:
    ~Connection() override;
    bool open();

    bool isConnected() const override
    {
        std::lock_guard lock(m_mutex);
        return m_connected;
    }
    HResult activeRenderEndpoints(std::vector<EndpointPtr> *endpoints) override;
    HResult defaultEndpoint(Flow flow, Role role, EndpointPtr *endpoint) override;
    // Listeners are refused once the connection is down, as no further event would reach them;
    // unregistering works at any time.
    HResult registerDeviceListener(const std::shared_ptr<DeviceListener> &listener) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_connected)
            return kServiceNotRunning;
        m_deviceListeners.push_back(listener);
        return kOk;
    }
    HResult unregisterDeviceListener(const std::shared_ptr<DeviceListener> &listener) override
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_deviceListeners, listener);
        return kOk;
    }
    HResult setPersistedEndpoint(PolicyVariant variant, uint32_t processId, Flow flow, Role role,
                                 const std::wstring &endpointId) override;
    HResult clearPersistedEndpoints(PolicyVariant variant) override;

    HResult deviceByName(Flow flow, const std::string &name, DeviceData *data);
    // The sink's spec as the model has it; false when the model does not know that sink (by
    // index, so that a sink loaded again under its name is never taken for the old one).
    bool modelledSpec(uint32_t index, const std::string &name, pa_sample_spec *spec) const;
    HResult sessionsOn(const std::string &sinkName, std::vector<SessionPtr> *sessions);
    HResult addSessionListener(const std::string &sinkName, const std::shared_ptr<SessionCreatedListener> &listener);
    void removeSessionListener(const std::string &sinkName, const std::shared_ptr<SessionCreatedListener> &listener);

private:
    // The state of one call to the server. It lives on the stack of the waiting caller while a
    // loop callback fills it in, so await must not return while a callback could still write to
    // it. done and ok are guarded by m_mutex.
    struct Request
    {
        Connection *connection;
        bool done = false;
        bool ok = false;
    };
    // Adds the answer itself. A callback gets it as void * and must cast back to exactly the type
    // whose address was passed: RequestOf<Value> where there is a value, plain Request in
    // moveStream.
    template<typename Value>
    struct RequestOf : Request
    {
        Value value{};
    };

    // Issues a query on the loop (issue returns its operation) and waits for its end.
    template<typename Issue>
    HResult await(Request &request, Issue issue);
    static void finish(Request *request, bool ok);

    HResult serverDefaults(std::string *sink, std::string *source);
    HResult streamsOf(Flow flow, uint32_t processId, std::vector<StreamData> *streams);
    HResult moveStream(Flow flow, uint32_t index, const std::string &target);
    void applyChoice(Flow flow, uint32_t processId, uint32_t streamIndex);

    // On the loop's thread.
    static void onContextState(pa_context *context, void *self);
    static void onSubscription(pa_context *context, pa_subscription_event_type_t type, uint32_t index, void *self);
    void initialDone();
    void modelSink(const pa_sink_info *info);
    void modelSinkInput(const pa_sink_input_info *info);
    void removeSink(uint32_t index, Jobs &jobs);
    void recompute(uint32_t processId, Jobs &jobs);
    void modelServer(const pa_server_info *info, bool notify);

    // The loop's lock guards the context and every operation on it; PulseAudio holds it while
    // running callbacks.
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    Dispatcher m_dispatcher;

    // Guards the fields below. Callbacks take it while the loop's lock is held, so the order is
    // loop lock first, then m_mutex; asking for the loop's lock with m_mutex held could deadlock.
    // Session mutexes come after it.
    mutable std::mutex m_mutex;
    // Shared by open and by every call waiting in await, so it is signalled with notify_all and
    // each waiter checks its own condition.
    std::condition_variable m_changed;
    bool m_connected = false;
    // True once the three first queries have ended; m_connected turns true earlier, as soon as the
    // context is ready.
    bool m_synced = false;
    bool m_failed = false;
    bool m_closing = false;
    int m_initialPending = 0;

    // A sink as its last event left it: its name, and its sample spec for mix formats.
    struct SinkState
    {
        std::string name;
        pa_sample_spec spec{};
    };
    struct InputState
    {
        uint32_t sink = PA_INVALID_INDEX;
        uint32_t processId = 0;
        bool corked = false;
    };
    std::map<uint32_t, SinkState> m_sinks;
    std::map<uint32_t, InputState> m_inputs;
    std::set<uint32_t> m_freshInputs; // announced as new, their details not yet read
    // Keyed by sink name and process id. An expired session stays here until its sink is removed
    // or the connection fails, so a process that plays on the same sink again gets the same
    // session back.
    std::map<std::pair<std::string, uint32_t>, std::shared_ptr<PulseSession>> m_groups;
    // Keyed by sink name and not by index, so a registration still holds when a sink is removed
    // and loaded again under its name.
    std::map<std::string, std::vector<std::shared_ptr<SessionCreatedListener>>> m_sessionListeners;
    std::vector<std::shared_ptr<DeviceListener>> m_deviceListeners;
    std::string m_defaultSink;
    std::string m_defaultSource;
};

// ---- sessions and endpoints

HResult PulseSession::processId(uint32_t *processId)
{
    const auto connection = m_connection.lock();
    if (!connection || !connection->isConnected())
        return kServiceNotRunning;
    *processId = m_processId;
    return kOk;
}

HResult PulseSession::state(int *state)
{
    const auto connection = m_connection.lock();
    if (!connection || !connection->isConnected())
        return kServiceNotRunning;
    // Locked only after isConnected has returned: recompute holds the connection's mutex while it
    // takes this one, and the opposite order could deadlock.
    std::lock_guard lock(m_mutex);
    *state = m_state;
    return kOk;
}

HResult PulseEndpoint::mixFormat(MixFormat *format)
{
    const auto connection = m_connection.lock();
    if (!connection || !connection->isConnected())
        return kServiceNotRunning;
    // A sink's format changes only with an event, which the model follows: no round trip to
    // the server (the session service reads the formats every half second).
    pa_sample_spec spec{};
    if (m_flow == Flow::Render && connection->modelledSpec(m_data.index, m_data.name, &spec)) {
        *format = mixFormatOf(spec);
        return kOk;
    }
    // Reached by capture endpoints, which the model does not follow, and by sinks it does not know
    // under this index. For a sink loaded again, the query by name describes the new one.
    DeviceData data;
    if (const HResult result = connection->deviceByName(m_flow, m_data.name, &data); failed(result))
        return result;
    *format = mixFormatOf(data.spec);
    return kOk;
}

HResult PulseEndpoint::sessions(std::vector<SessionPtr> *sessions)
{
    const auto connection = m_connection.lock();
    if (!connection)
        return kServiceNotRunning;
    // Only playback streams are grouped into sessions, so a capture endpoint has an empty list,
    // which counts as success while the connection is up.
    if (m_flow != Flow::Render) {
        sessions->clear();
        return connection->isConnected() ? kOk : kServiceNotRunning;
    }
    return connection->sessionsOn(m_data.name, sessions);
}

HResult PulseEndpoint::registerSessionListener(const std::shared_ptr<SessionCreatedListener> &listener)
{
    const auto connection = m_connection.lock();
    return connection ? connection->addSessionListener(m_data.name, listener) : kServiceNotRunning;
}

HResult PulseEndpoint::unregisterSessionListener(const std::shared_ptr<SessionCreatedListener> &listener)
{
    if (const auto connection = m_connection.lock())
        connection->removeSessionListener(m_data.name, listener);
    return kOk;
}

// ---- the connection

Connection::~Connection()
{
    if (m_loop) {
        // Under this lock no callback runs, so none can see the object half dismantled. The
        // sequence matters: callbacks off, then disconnect, so that the disconnect does not call
        // onContextState; then the lock is released, because stop waits for the loop thread, which
        // needs it to finish.
        pa_threaded_mainloop_lock(m_loop);
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
            m_connected = false;
        }
        if (m_context) {
            pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }
    // Last, because loop callbacks can post jobs until the loop has been stopped.
    m_dispatcher.stop();
}

// Returns true only once the model holds the server's first answers, so endpoints and sessions can
// be read right away. On each failure it simply returns false; the destructor releases whatever
// had been created by then.
bool Connection::open()
{
    // Only the server named for us: never one found in the user's session.
    const char *server = std::getenv("PULSE_SERVER");
    if (!server || !*server)
        return false;
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return false;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "velmorix-audio-system");
    if (!m_context)
        return false;
    // Callback and dispatcher are both in place before the loop starts and the context connects,
    // so no state change is missed and no callback finds a dispatcher without its queue.
    pa_context_set_state_callback(m_context, onContextState, this);
    m_dispatcher.start();
    if (pa_threaded_mainloop_start(m_loop) < 0)
        return false;
    pa_threaded_mainloop_lock(m_loop);
    const bool connecting = pa_context_connect(m_context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    pa_threaded_mainloop_unlock(m_loop);
    if (!connecting)
        return false;
    std::unique_lock lock(m_mutex);
    // Wakes on the third first answer, on a failed connection or when the time is up. The last
    // case leaves m_synced false and so fails as well.
    m_changed.wait_for(lock, std::chrono::milliseconds(serverWaitMs.load()), [&] { return m_synced || m_failed; });
    // The connection can drop between the first sync and this check, hence both flags.
    return m_synced && m_connected;
}

// Ends a request from a loop callback. done and ok are set together under m_mutex, which also
// makes the value written before visible to the waiter.
void Connection::finish(Request *request, bool ok)
{
    Connection *self = request->connection;
    {
        std::lock_guard lock(self->m_mutex);
        request->done = true;
        request->ok = ok;
    }
    // After the lock is let go, so that the waiter does not wake only to wait for it; the
    // request may be gone by now, the connection is not (its caller holds it).
    self->m_changed.notify_all();
}

// Every blocking server call goes through here. It must not run on the loop thread, which would
// then wait for a reply that only it can deliver. A query that could not be issued gives kFail, no
// reply in time kTimeout, a lost connection kServiceNotRunning, and a reply reporting failure
// kNotFound. The time limit applies to each call, so a method making three calls can take three
// times as long.
template<typename Issue>
HResult Connection::await(Request &request, Issue issue)
{
    request.connection = this;
    pa_threaded_mainloop_lock(m_loop);
    // Tested under the loop's lock, so the context cannot change state between the test and the
    // issue.
    pa_operation *operation = isConnected() ? issue(m_context) : nullptr;
    pa_threaded_mainloop_unlock(m_loop);
    if (!operation)
        return isConnected() ? kFail : kServiceNotRunning;
    {
        std::unique_lock lock(m_mutex);
        // A lost connection has to end the wait too, because the callbacks of pending operations
        // are then not coming.
        m_changed.wait_for(lock, std::chrono::milliseconds(serverWaitMs.load()),
                           [&] { return request.done || !m_connected; });
    }
    // Under the loop's lock no callback runs: once cancelled, the request is never touched again.
    pa_threaded_mainloop_lock(m_loop);
    bool done;
    {
        std::lock_guard lock(m_mutex);
        // Read again because the reply may have arrived between the end of the wait and taking the
        // loop's lock; such a late answer still counts as success.
        done = request.done;
    }
    if (!done)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    pa_threaded_mainloop_unlock(m_loop);
    if (!done)
        return isConnected() ? kTimeout : kServiceNotRunning;
    return request.ok ? kOk : kNotFound;
}

// Asks the server on each call instead of using the model, which keeps neither descriptions nor
// product names. The callback runs once per sink with eol 0, then once more with a positive eol at
// the end or a negative one on error. The caller's list is replaced only on success.
HResult Connection::activeRenderEndpoints(std::vector<EndpointPtr> *endpoints)
{
    RequestOf<std::vector<DeviceData>> request;
    const HResult result = await(request, [&](pa_context *context) {
        return pa_context_get_sink_info_list(
            context,
            [](pa_context *, const pa_sink_info *info, int eol, void *data) {
                auto *request = static_cast<RequestOf<std::vector<DeviceData>> *>(data);
                if (eol == 0 && info)
                    request->value.push_back(deviceData(info));
                else
                    finish(request, eol > 0);
            },
            &request);
    });
    if (failed(result))
        return result;
    endpoints->clear();
    for (DeviceData &data : request.value) {
        // A sink without a product name (a feed sink, say) is not an endpoint of ours.
        if (data.product)
            endpoints->push_back(std::make_shared<PulseEndpoint>(weak_from_this(), Flow::Render, std::move(data)));
    }
    return kOk;
}

// Looks a device up by its PulseAudio name; data is written only on success. An unknown name, an
// empty one and a monitor source all give kNotFound.
HResult Connection::deviceByName(Flow flow, const std::string &name, DeviceData *data)
{
    // Answered without the server, since an empty name is what serverDefaults reports when there
    // is no default device.
    if (name.empty())
        return kNotFound;
    RequestOf<DeviceData> request;
    HResult result;
    if (flow == Flow::Render) {
        result = await(request, [&](pa_context *context) {
            return pa_context_get_sink_info_by_name(
                context, name.c_str(),
                [](pa_context *, const pa_sink_info *info, int eol, void *data) {
                    auto *request = static_cast<RequestOf<DeviceData> *>(data);
                    if (eol == 0 && info)
                        request->value = deviceData(info);
                    else
                        finish(request, eol > 0 && request->value.index != PA_INVALID_INDEX);
                },
                &request);
        });
    } else {
        result = await(request, [&](pa_context *context) {
            return pa_context_get_source_info_by_name(
                context, name.c_str(),
                [](pa_context *, const pa_source_info *info, int eol, void *data) {
                    auto *request = static_cast<RequestOf<DeviceData> *>(data);
                    if (eol == 0 && info) {
                        request->value = deviceData(info);
                        const auto deviceClass = property(info->proplist, PA_PROP_DEVICE_CLASS);
                        // Either sign is enough: a link to the sink it listens to, or the device
                        // class "monitor".
                        request->value.monitor = info->monitor_of_sink != PA_INVALID_INDEX
                                                 || (deviceClass && *deviceClass == "monitor");
                    } else {
                        finish(request, eol > 0 && request->value.index != PA_INVALID_INDEX);
                    }
                },
                &request);
        });
    }
    if (failed(result))
        return result;
    // A monitor is a view of a sink, never an input of its own.
    if (request.value.monitor)
        return kNotFound;
    *data = std::move(request.value);
    return kOk;
}

// Both names come from one reply and so belong to the same moment. A missing default gives an
// empty string, not a failure. Unlike the server query, which is a single call, list queries end
// with an eol marker.
HResult Connection::serverDefaults(std::string *sink, std::string *source)
{
    RequestOf<std::pair<std::string, std::string>> request;
    const HResult result = await(request, [&](pa_context *context) {
        return pa_context_get_server_info(
            context,
            [](pa_context *, const pa_server_info *info, void *data) {
                auto *request = static_cast<RequestOf<std::pair<std::string, std::string>> *>(data);
                if (info) {
                    request->value.first = info->default_sink_name ? info->default_sink_name : "";
                    request->value.second = info->default_source_name ? info->default_source_name : "";
                }
                finish(request, info != nullptr);
            },
            &request);
    });
    if (failed(result))
        return result;
    *sink = request.value.first;
    *source = request.value.second;
    return kOk;
}

// The role is ignored, as PulseAudio has one default per direction. It takes two round trips; if
// the default device vanishes between them, or the default source is a monitor, the result is
// kNotFound.
HResult Connection::defaultEndpoint(Flow flow, Role, EndpointPtr *endpoint)
{
    std::string sink, source;
    if (const HResult result = serverDefaults(&sink, &source); failed(result))
        return result;
    DeviceData data;
    if (const HResult result = deviceByName(flow, flow == Flow::Render ? sink : source, &data); failed(result))
        return result;
    *endpoint = std::make_shared<PulseEndpoint>(weak_from_this(), flow, std::move(data));
    return kOk;
}

// Reads the model without blocking on the server. An index is not enough on its own, so the name
// must match as well, and after a disconnect the leftover entries are not used.
bool Connection::modelledSpec(uint32_t index, const std::string &name, pa_sample_spec *spec) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_sinks.find(index);
    if (!m_connected || found == m_sinks.end() || found->second.name != name)
        return false;
    *spec = found->second.spec;
    return true;
}

// The sessions come straight from m_groups, inactive and expired ones included.
HResult Connection::sessionsOn(const std::string &sinkName, std::vector<SessionPtr> *sessions)
{
    std::lock_guard lock(m_mutex);
    if (!m_connected)
        return kServiceNotRunning;
    sessions->clear();
    for (const auto &[key, session] : m_groups) {
        if (key.first == sinkName)
            sessions->push_back(session);
    }
    return kOk;
}

HResult Connection::addSessionListener(const std::string &sinkName,
                                       const std::shared_ptr<SessionCreatedListener> &listener)
{
    std::lock_guard lock(m_mutex);
    if (!m_connected)
        return kServiceNotRunning;
    m_sessionListeners[sinkName].push_back(listener);
    return kOk;
}

// Works after a disconnect too. The sink's entry goes with its last listener, so names of departed
// sinks do not pile up in the map.
void Connection::removeSessionListener(const std::string &sinkName,
                                       const std::shared_ptr<SessionCreatedListener> &listener)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_sessionListeners.find(sinkName);
    if (found == m_sessionListeners.end())
        return;
    std::erase(found->second, listener);
    if (found->second.empty())
        m_sessionListeners.erase(found);
}

// ---- the policy

HResult Connection::streamsOf(Flow flow, uint32_t processId, std::vector<StreamData> *streams)
{
    RequestOf<std::vector<StreamData>> request;
    request.value.clear();
    HResult result;
    if (flow == Flow::Render) {
        result = await(request, [&](pa_context *context) {
            return pa_context_get_sink_input_info_list(
                context,
                [](pa_context *, const pa_sink_input_info *info, int eol, void *data) {
                    auto *request = static_cast<RequestOf<std::vector<StreamData>> *>(data);
                    if (eol == 0 && info)
                        request->value.push_back({info->index, info->sink, processIdOf(info->proplist)});
                    else
                        finish(request, eol > 0);
                },
                &request);
        });
    } else {
        result = await(request, [&](pa_context *context) {
            return pa_context_get_source_output_info_list(
                context,
                [](pa_context *, const pa_source_output_info *info, int eol, void *data) {
                    auto *request = static_cast<RequestOf<std::vector<StreamData>> *>(data);
                    if (eol == 0 && info)
                        request->value.push_back({info->index, info->source, processIdOf(info->proplist)});
                    else
                        finish(request, eol > 0);
                },
                &request);
        });
    }
    if (failed(result))
        return result;
    streams->clear();
    for (const StreamData &stream : request.value) {
        if (stream.processId == processId)
            streams->push_back(stream);
    }
    return kOk;
}

// Returns once the server has accepted or refused the move. The model is not touched here; it
// follows when the server announces the stream's change.
HResult Connection::moveStream(Flow flow, uint32_t index, const std::string &target)
{
    Request request;
    const auto done = [](pa_context *, int success, void *data) { finish(static_cast<Request *>(data), success); };
    return await(request, [&](pa_context *context) {
        return flow == Flow::Render ? pa_context_move_sink_input_by_name(context, index, target.c_str(), done, &request)
                                    : pa_context_move_source_output_by_name(context, index, target.c_str(), done,
                                                                            &request);
    });
}

// Stores the device chosen for a process in one direction and moves its running streams there. The
// variant and role are ignored, so one choice covers all roles. Should listing the streams fail
// after the entry was stored, the call reports that failure and the entry stays.
HResult Connection::setPersistedEndpoint(PolicyVariant, uint32_t processId, Flow flow, Role,
                                         const std::wstring &endpointId)
{
    if (!isConnected())
        return kServiceNotRunning;
    // The start time is stored beside the process id, because ids are used again after a process
    // has ended.
    const auto startTime = EndpointPolicyTable::processStartTime(processId);
    if (!startTime)
        return kInvalidArg;
    const std::string target = narrow(endpointId);
    // Looked up before the table is touched, so an unknown device leaves earlier choices as they
    // were. Its index is needed below to tell which streams are already there.
    DeviceData device;
    if (const HResult result = deviceByName(flow, target, &device); failed(result))
        return result;
    // One entry per process and direction: if process 100 has playback on A and capture on M,
    // choosing B for playback removes the A entry, keeps M and adds B. Entries that are no longer
    // live are dropped on the way.
    const bool kept = EndpointPolicyTable::update([&](std::vector<EndpointPolicyTable::Entry> &entries) {
        std::erase_if(entries, [&](const EndpointPolicyTable::Entry &entry) {
            return !EndpointPolicyTable::isLive(entry) || (entry.processId == processId && entry.flow == flow);
        });
        entries.push_back({processId, *startTime, flow, target});
    });
    if (!kept)
        return kAccessDenied;
    // Listed only after the table is written. A stream that starts before this listing is found by
    // it, and a later one gets the choice from applyChoice.
    std::vector<StreamData> streams;
    if (const HResult result = streamsOf(flow, processId, &streams); failed(result))
        return result;
    for (const StreamData &stream : streams) {
        // A stream that refuses to move stays where it is, as an application that ignores the choice.
        if (stream.device != device.index)
            moveStream(flow, stream.index, target);
    }
    return kOk;
}

// Sends streams back to the default devices and empties the table. The moves are done inside the
// update callback, while the entries that say where the streams were sent are still at hand.
HResult Connection::clearPersistedEndpoints(PolicyVariant)
{
    if (!isConnected())
        return kServiceNotRunning;
    HResult result = kOk;
    const bool kept = EndpointPolicyTable::update([&](std::vector<EndpointPolicyTable::Entry> &entries) {
        std::string defaultSink, defaultSource;
        // The failure is kept in result, which outlives the callback, and the entries are left
        // unchanged.
        if (result = serverDefaults(&defaultSink, &defaultSource); failed(result))
            return; // the table stays for the next one
        for (const EndpointPolicyTable::Entry &entry : entries) {
            if (!EndpointPolicyTable::isLive(entry))
                continue;
            const std::string &target = entry.flow == Flow::Render ? defaultSink : defaultSource;
            DeviceData chosen;
            std::vector<StreamData> streams;
            // Passed over when the chosen device is the default anyway, or when it or the streams
            // cannot be queried; there is then nothing to move. For playback sent to B (index 7)
            // with default A, a stream on 7 goes to A and one on 9 stays.
            if (target == entry.endpointId || failed(deviceByName(entry.flow, entry.endpointId, &chosen))
                || failed(streamsOf(entry.flow, entry.processId, &streams)))
                continue;
            // Only streams still where we sent them: a stream someone moved since stays.
            for (const StreamData &stream : streams) {
                if (stream.device == chosen.index)
                    moveStream(entry.flow, stream.index, target);
            }
        }
        // If the server went away during the moves, the entries are kept so that a later call can
        // still find those streams.
        if (isConnected())
            entries.clear();
        else
            result = kServiceNotRunning;
    });
    // An error from the server says more than a failed write, so it is not overwritten.
    if (!kept && !failed(result))
        result = kAccessDenied;
    return result;
}

// Applies a stored choice to one newly started stream. It blocks on the server through moveStream
// and must therefore run on the dispatcher's thread. The first live entry for the process and
// direction decides; without one the stream stays where the server put it.
void Connection::applyChoice(Flow flow, uint32_t processId, uint32_t streamIndex)
{
    if (processId == 0)
        return;
    for (const EndpointPolicyTable::Entry &entry : EndpointPolicyTable::read()) {
        if (entry.processId == processId && entry.flow == flow && EndpointPolicyTable::isLive(entry)) {
            moveStream(flow, streamIndex, entry.endpointId);
            return;
        }
    }
}

// ---- the model, kept on the loop's thread

void Connection::onContextState(pa_context *context, void *data)
{
    auto *self = static_cast<Connection *>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        {
            // Set before the queries below go out, because their callbacks count m_initialPending
            // down. The 3 stands for server, sinks and sink inputs; a query added here has to
            // raise it.
            std::lock_guard lock(self->m_mutex);
            self->m_connected = true;
            self->m_initialPending = 3;
        }
        // Subscribed before the first queries, so that a change made while they are under way
        // arrives as an event and is not lost.
        pa_context_set_subscribe_callback(context, onSubscription, self);
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT
                                                 | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SERVER);
        drop(pa_context_subscribe(context, mask, nullptr, nullptr));
        drop(pa_context_get_server_info(
            context,
            [](pa_context *, const pa_server_info *info, void *data) {
                auto *self = static_cast<Connection *>(data);
                // No notification: the defaults found at the start are not a change.
                if (info)
                    self->modelServer(info, false);
                self->initialDone();
            },
            self));
        drop(pa_context_get_sink_info_list(
            context,
            [](pa_context *, const pa_sink_info *info, int eol, void *data) {
                auto *self = static_cast<Connection *>(data);
                if (eol == 0 && info)
                    self->modelSink(info);
                else
                    self->initialDone();
            },
            self));
        drop(pa_context_get_sink_input_info_list(
            context,
            [](pa_context *, const pa_sink_input_info *info, int eol, void *data) {
                auto *self = static_cast<Connection *>(data);
                if (eol == 0 && info)
                    self->modelSinkInput(info);
                else
                    self->initialDone();
            },
            self));
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        Jobs jobs;
        {
            std::lock_guard lock(self->m_mutex);
            // Disconnect notices are sent only if the first sync had completed; before that, open
            // has not yet handed the connection to anyone.
            const bool wasUp = self->m_synced && !self->m_closing;
            self->m_connected = false;
            self->m_failed = true;
            if (wasUp) {
                // Each job keeps its own reference to the session, so clearing m_groups below does
                // not take it away before its listeners have been told.
                for (const auto &[key, session] : self->m_groups) {
                    jobs.push_back([session = session] {
                        for (const auto &listener : session->events())
                            listener->onDisconnected(kDisconnectServerShutdown);
                    });
                }
            }
            self->m_groups.clear();
            // Wakes open and all callers in await, which then see m_failed or m_connected instead
            // of waiting out their time.
            self->m_changed.notify_all();
        }
        self->m_dispatcher.post(std::move(jobs));
        break;
    }
    default:
        break;
    }
}

void Connection::initialDone()
{
    std::lock_guard lock(m_mutex);
    if (--m_initialPending == 0) {
        m_synced = true;
        m_changed.notify_all();
    }
}

// An event carries only an index, so details are queried and the model is updated when they
// arrive. A removed object can no longer be queried, so removals act on what the model remembers.
// By the time a reply comes, the object may be gone; the reply then has no info and is ignored.
void Connection::onSubscription(pa_context *context, pa_subscription_event_type_t type, uint32_t index, void *data)
{
    auto *self = static_cast<Connection *>(data);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    switch (facility) {
    case PA_SUBSCRIPTION_EVENT_SINK:
        if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
            Jobs jobs;
            self->removeSink(index, jobs);
            self->m_dispatcher.post(std::move(jobs));
        } else {
            drop(pa_context_get_sink_info_by_index(
                context, index,
                [](pa_context *, const pa_sink_info *info, int eol, void *data) {
                    if (eol == 0 && info)
                        static_cast<Connection *>(data)->modelSink(info);
                },
                self));
        }
        break;
    case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
        if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
            Jobs jobs;
            {
                std::lock_guard lock(self->m_mutex);
                // The stream ended before its details were read, so there is nothing left to apply
                // a choice to.
                self->m_freshInputs.erase(index);
                const auto found = self->m_inputs.find(index);
                if (found != self->m_inputs.end()) {
                    const uint32_t processId = found->second.processId;
                    self->m_inputs.erase(found);
                    // Runs after the stream is erased, so that the process's last stream leaves
                    // its sessions expired.
                    self->recompute(processId, jobs);
                }
            }
            self->m_dispatcher.post(std::move(jobs));
        } else {
            // Marks the stream before its details are asked for, so that modelSinkInput can tell a
            // new stream from a changed one.
            if (kind == PA_SUBSCRIPTION_EVENT_NEW) {
                std::lock_guard lock(self->m_mutex);
                self->m_freshInputs.insert(index);
            }
            drop(pa_context_get_sink_input_info(
                context, index,
                [](pa_context *, const pa_sink_input_info *info, int eol, void *data) {
                    if (eol == 0 && info)
                        static_cast<Connection *>(data)->modelSinkInput(info);
                },
                self));
        }
        break;
    case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
        // Capture streams are not modelled; only a new one matters, as it may have a stored device
        // choice.
        if (kind == PA_SUBSCRIPTION_EVENT_NEW) {
            drop(pa_context_get_source_output_info(
                context, index,
                [](pa_context *, const pa_source_output_info *info, int eol, void *data) {
                    if (eol != 0 || !info)
                        return;
                    auto *self = static_cast<Connection *>(data);
                    // Handed to the dispatcher because applyChoice waits for the server, which
                    // this thread must stay free to serve. The weak reference keeps a waiting job
                    // from prolonging the connection's life.
                    self->m_dispatcher.post({[weak = self->weak_from_this(), processId = processIdOf(info->proplist),
                                              stream = info->index] {
                        if (const auto connection = weak.lock())
                            connection->applyChoice(Flow::Capture, processId, stream);
                    }});
                },
                self));
        }
        break;
    case PA_SUBSCRIPTION_EVENT_SERVER:
        drop(pa_context_get_server_info(
            context,
            [](pa_context *, const pa_server_info *info, void *data) {
                if (info)
                    static_cast<Connection *>(data)->modelServer(info, true);
            },
            self));
        break;
    default:
        break;
    }
}

// Handles new and changed sinks alike by replacing the entry.
void Connection::modelSink(const pa_sink_info *info)
{
    Jobs jobs;
    {
        std::lock_guard lock(m_mutex);
        m_sinks[info->index] = {info->name ? info->name : "", info->sample_spec};
        // Streams may have been modelled before their sink was known, and recompute skips those;
        // now that the name is there, their sessions can be made. The set has each process
        // recomputed once, however many streams it has on the sink.
        std::set<uint32_t> processes;
        for (const auto &[index, input] : m_inputs) {
            if (input.sink == info->index)
                processes.insert(input.processId);
        }
        for (const uint32_t processId : processes)
            recompute(processId, jobs);
    }
    m_dispatcher.post(std::move(jobs));
}

void Connection::removeSink(uint32_t index, Jobs &jobs)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_sinks.find(index);
    if (found == m_sinks.end())
        return;
    // Copied, because the entry holding it is erased on the next line while the loop below still
    // compares with it.
    const std::string name = found->second.name;
    m_sinks.erase(found);
    // Its sessions are gone for good; a sink loaded again under the name starts new ones.
    for (auto group = m_groups.begin(); group != m_groups.end();) {
        if (group->first.first != name) {
            ++group;
            continue;
        }
        jobs.push_back([session = group->second] {
            for (const auto &listener : session->events())
                listener->onDisconnected(kDisconnectDeviceRemoval);
        });
        group = m_groups.erase(group);
    }
}

// Handles new, changed and moved streams alike by replacing the entry. The map must be updated
// before recompute, which reads it.
void Connection::modelSinkInput(const pa_sink_input_info *info)
{
    Jobs jobs;
    {
        std::lock_guard lock(m_mutex);
        const uint32_t processId = processIdOf(info->proplist);
        m_inputs[info->index] = {info->sink, processId, info->corked != 0};
        recompute(processId, jobs);
        // True only the first time the details of a new stream arrive. Later changes, including
        // the one caused by the move itself, do not apply the choice again, so a stream that
        // someone moves by hand stays there.
        if (m_freshInputs.erase(info->index)) {
            jobs.push_back([weak = weak_from_this(), processId, stream = info->index] {
                if (const auto connection = weak.lock())
                    connection->applyChoice(Flow::Render, processId, stream);
            });
        }
    }
    m_dispatcher.post(std::move(jobs));
}

// The sessions of one process: one per sink it has played on. Active while one of its streams
// there plays, inactive while all are corked or while it plays elsewhere only, expired once it
// plays nowhere.
void Connection::recompute(uint32_t processId, Jobs &jobs)
{
    struct Presence
    {
        bool playing = false;
    };
    std::map<std::string, Presence> here;
    // Stays true for a stream on a sink the model does not know, so the process's sessions turn
    // inactive and not expired while a stream moves between sinks.
    bool anywhere = false;
    for (const auto &[index, input] : m_inputs) {
        if (input.processId != processId)
            continue;
        anywhere = true;
        const auto sink = m_sinks.find(input.sink);
        if (sink == m_sinks.end())
            continue;
        // One uncorked stream is enough: a corked and a playing stream on the same sink make it
        // playing.
        here[sink->second.name].playing |= !input.corked;
    }
    for (const auto &[sinkName, presence] : here) {
        const auto key = std::make_pair(sinkName, processId);
        if (m_groups.count(key))
            continue;
        // Created with its current state, so the loop below finds no change and the creation
        // notice is not followed by a needless state notice.
        auto session = std::make_shared<PulseSession>(weak_from_this(), processId,
                                                      presence.playing ? Active : Inactive);
        m_groups.emplace(key, session);
        const auto listeners = m_sessionListeners.find(sinkName);
        if (listeners != m_sessionListeners.end()) {
            // The listeners registered at this moment are copied into the job; those added later
            // can find the session through sessionsOn.
            jobs.push_back([listeners = listeners->second, session] {
                for (const auto &listener : listeners)
                    listener->onSessionCreated(session);
            });
        }
    }
    for (const auto &[key, session] : m_groups) {
        if (key.second != processId)
            continue;
        const auto presence = here.find(key.first);
        // In order of precedence: a stream on this sink decides between active and inactive,
        // streams only elsewhere make it inactive, and none at all expired.
        const int state = presence != here.end() ? (presence->second.playing ? Active : Inactive)
                          : anywhere              ? Inactive
                                                  : Expired;
        if (session->setState(state)) {
            // The listeners are read when the notification runs, so that one registered by
            // the session's own creation notice hears it.
            jobs.push_back([session = session, state] {
                for (const auto &listener : session->events())
                    listener->onStateChanged(state);
            });
        }
    }
}

// A server event does not say what changed, so both default names are compared with the known ones
// and only a real change is announced. The names are stored even without notify, so that the next
// event has something to compare with.
void Connection::modelServer(const pa_server_info *info, bool notify)
{
    Jobs jobs;
    {
        std::lock_guard lock(m_mutex);
        const std::pair<Flow, std::string> now[] = {
            {Flow::Render, info->default_sink_name ? info->default_sink_name : ""},
            {Flow::Capture, info->default_source_name ? info->default_source_name : ""},
        };
        for (const auto &[flow, name] : now) {
            std::string &known = flow == Flow::Render ? m_defaultSink : m_defaultSource;
            if (name == known)
                continue;
            known = name;
            if (notify) {
                // The id is widened here because info is not valid after the callback. Listeners
                // are copied as well, so one unregistered before the job runs can still be told. A
                // change is announced once, for the Console role.
                jobs.push_back([listeners = m_deviceListeners, flow = flow, id = widen(name.c_str())] {
                    for (const auto &listener : listeners)
                        listener->onDefaultDeviceChanged(flow, Role::Console, id);
                });
            }
        }
    }
    m_dispatcher.post(std::move(jobs));
}

} // namespace

// Blocks until the first sync, a failure or the time limit. Null means no usable server; the
// connection that could not be opened is taken down before returning.
std::shared_ptr<AudioSystem::Backend> connect()
{
    auto connection = std::make_shared<Connection>();
    if (!connection->open())
        return nullptr;
    return connection;
}

// Only registers the factory; no server is contacted until it is called.
void installAsDefault()
{
    AudioSystem::setFactory(&connect);
}

} // namespace PulseAudioBackend
