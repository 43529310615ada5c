/*
 * Answers audio calls from lists in memory, guarded by a mutex in the backend and one in each
 * endpoint and session. Calls that can fail first ask injected for their result and touch their
 * output only after kOk. injected locks the backend's mutex, which is not recursive, so its caller
 * must not hold it. A routing call goes from setPersistedEndpoint into m_moves, which the thread
 * in runMoves empties through moveSessions. Listeners are copied under a lock and called after its
 * release, so they can call back into the fake.
 */
#include "fakeaudiobackend.h"

#include <algorithm>

using namespace AudioSystem;

FakeAudioBackend::~FakeAudioBackend()
{
    {
        // The flag is set under the mutex so that runMoves cannot miss it between its check and
        // its wait. Moves still queued are dropped; one already running is finished before join
        // returns.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_movesChanged.notify_all();
    }
    if (m_mover.joinable())
        m_mover.join();
}

std::shared_ptr<FakeAudioBackend::FakeEndpoint>
FakeAudioBackend::addEndpoint(const std::wstring &id, std::optional<std::wstring> friendlyName,
                              std::optional<std::wstring> interfaceFriendlyName, MixFormat format, Flow flow)
{
    // weak_from_this gives a usable pointer only when a shared_ptr owns the backend. Without one,
    // the endpoint's calls that ask injected would return kServiceNotRunning.
    auto endpoint = std::make_shared<FakeEndpoint>(weak_from_this(), id, std::move(friendlyName),
                                                   std::move(interfaceFriendlyName), format, flow);
    std::lock_guard lock(m_mutex);
    m_endpoints.push_back(endpoint);
    return endpoint;
}

void FakeAudioBackend::removeEndpoint(const std::wstring &id)
{
    std::lock_guard lock(m_mutex);
    // Drops only the backend's own reference, so a test that holds the endpoint can still use it.
    // m_defaults keeps the id, and defaultEndpoint answers kNotFound for it from then on.
    std::erase_if(m_endpoints, [&](const auto &endpoint) { return endpoint->endpointId() == id; });
}

std::shared_ptr<FakeAudioBackend::FakeEndpoint> FakeAudioBackend::endpoint(const std::wstring &id) const
{
    std::lock_guard lock(m_mutex);
    for (const auto &endpoint : m_endpoints) {
        if (endpoint->endpointId() == id)
            return endpoint;
    }
    return nullptr;
}

void FakeAudioBackend::setDefaultEndpoint(Flow flow, const std::wstring &id)
{
    std::vector<std::shared_ptr<DeviceListener>> listeners;
    {
        std::lock_guard lock(m_mutex);
        m_defaults[flow] = id;
        listeners = m_deviceListeners;
    }
    // All listeners hear of one role before the next follows: two listeners get four calls,
    // Console twice and then Multimedia twice.
    for (const Role role : {Role::Console, Role::Multimedia}) {
        for (const auto &listener : listeners)
            listener->onDefaultDeviceChanged(flow, role, id);
    }
}

void FakeAudioBackend::failCall(Call call, HResult result, int count)
{
    std::lock_guard lock(m_mutex);
    m_failures[call] = {result, count};
}

void FakeAudioBackend::clearFailures()
{
    std::lock_guard lock(m_mutex);
    m_failures.clear();
}

void FakeAudioBackend::setConnected(bool connected)
{
    std::lock_guard lock(m_mutex);
    m_connected = connected;
}

bool FakeAudioBackend::isConnected() const
{
    std::lock_guard lock(m_mutex);
    return m_connected;
}

HResult FakeAudioBackend::injected(Call call)
{
    std::lock_guard lock(m_mutex);
    // A lost connection comes before the injected failures and does not use up their counts.
    if (!m_connected)
        return kServiceNotRunning;
    const auto it = m_failures.find(call);
    if (it == m_failures.end())
        return kOk;
    const HResult result = it->second.result;
    // Only positive counts run down. With a count of 2, the first call leaves 1, the second
    // reaches 0 and erases the entry but still returns the failure, and the third gets kOk.
    if (it->second.remaining > 0 && --it->second.remaining == 0)
        m_failures.erase(it);
    return result;
}

std::vector<FakeAudioBackend::PolicyCall> FakeAudioBackend::policyCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_policyCalls;
}

std::map<FakeAudioBackend::PersistedKey, FakeAudioBackend::PersistedChoice> FakeAudioBackend::persistedChoices() const
{
    std::lock_guard lock(m_mutex);
    return m_persisted;
}

void FakeAudioBackend::addUserChoice(uint32_t processId, Flow flow, Role role, const std::wstring &endpointId)
{
    std::lock_guard lock(m_mutex);
    // A later setPersistedEndpoint with the same key overwrites this entry and marks it ours, so a
    // clear then removes it.
    m_persisted[{processId, flow, role}] = {endpointId, false};
}

void FakeAudioBackend::setRoutingDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_routingDelay = delay;
}

void FakeAudioBackend::setIgnoresPolicy(uint32_t processId, bool ignores)
{
    std::lock_guard lock(m_mutex);
    if (ignores)
        m_ignoringPolicy.insert(processId);
    else
        m_ignoringPolicy.erase(processId);
}

void FakeAudioBackend::waitForMoves()
{
    std::unique_lock lock(m_mutex);
    // Both conditions are needed: runMoves takes a move off the queue before it carries it out, so
    // an empty queue alone can mean that one is still running.
    m_movesChanged.wait(lock, [this] { return m_moves.empty() && !m_moving; });
}

void FakeAudioBackend::runMoves()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // Each wait leads to a new pass that checks the stop flag, the queue and the due time
        // again, since a wait can end early. Only the front move is watched, so one with a shorter
        // delay still waits behind an earlier one.
        if (m_moves.empty()) {
            m_movesChanged.wait(lock);
            continue;
        }
        const Move move = m_moves.front();
        if (std::chrono::steady_clock::now() < move.due) {
            m_movesChanged.wait_until(lock, move.due);
            continue;
        }
        m_moves.pop_front();
        m_moving = true;
        // moveSessions locks m_mutex itself and calls listeners, so the lock must be released
        // here. m_moving keeps waitForMoves waiting meanwhile.
        lock.unlock();
        moveSessions(move.processId, move.endpointId);
        lock.lock();
        m_moving = false;
        m_movesChanged.notify_all();
    }
}

HResult FakeAudioBackend::activeRenderEndpoints(std::vector<EndpointPtr> *endpoints)
{
    if (const HResult result = injected(Call::ActiveRenderEndpoints); result != kOk)
        return result;
    std::lock_guard lock(m_mutex);
    endpoints->clear();
    for (const auto &endpoint : m_endpoints) {
        if (endpoint->flow() == Flow::Render)
            endpoints->push_back(endpoint);
    }
    return kOk;
}

HResult FakeAudioBackend::defaultEndpoint(Flow flow, Role, EndpointPtr *endpoint)
{
    if (const HResult result = injected(Call::DefaultEndpoint); result != kOk)
        return result;
    std::lock_guard lock(m_mutex);
    const auto id = m_defaults.find(flow);
    if (id != m_defaults.end()) {
        for (const auto &candidate : m_endpoints) {
            if (candidate->endpointId() == id->second) {
                *endpoint = candidate;
                return kOk;
            }
        }
    }
    *endpoint = nullptr;
    return kNotFound;
}

HResult FakeAudioBackend::registerDeviceListener(const std::shared_ptr<DeviceListener> &listener)
{
    if (const HResult result = injected(Call::RegisterDeviceListener); result != kOk)
        return result;
    std::lock_guard lock(m_mutex);
    m_deviceListeners.push_back(listener);
    return kOk;
}

HResult FakeAudioBackend::unregisterDeviceListener(const std::shared_ptr<DeviceListener> &listener)
{
    // Does not ask injected, so a listener can be removed even while the connection is lost. A
    // listener registered twice loses both entries.
    std::lock_guard lock(m_mutex);
    std::erase(m_deviceListeners, listener);
    return kOk;
}

HResult FakeAudioBackend::setPersistedEndpoint(PolicyVariant variant, uint32_t processId, Flow flow, Role role,
                                               const std::wstring &endpointId)
{
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the result is decided, so policyCalls also holds the calls that failed.
        // The block ends this lock before injected takes the same mutex.
        m_policyCalls.push_back({variant, processId, flow, role, endpointId});
    }
    if (const HResult result = injected(Call::SetPersistedEndpoint); result != kOk)
        return result;
    std::lock_guard lock(m_mutex);
    m_persisted[{processId, flow, role}] = {endpointId, true};
    // The choice is already kept at this point; what is skipped is only the move of sessions.
    if (flow != Flow::Render || m_ignoringPolicy.count(processId))
        return kOk;
    m_moves.push_back({std::chrono::steady_clock::now() + m_routingDelay, processId, endpointId});
    if (!m_mover.joinable())
        m_mover = std::thread([this] { runMoves(); });
    m_movesChanged.notify_all();
    return kOk;
}

HResult FakeAudioBackend::clearPersistedEndpoints(PolicyVariant)
{
    if (const HResult result = injected(Call::ClearPersistedEndpoints); result != kOk)
        return result;
    std::lock_guard lock(m_mutex);
    std::erase_if(m_persisted, [](const auto &entry) { return entry.second.ours; });
    return kOk;
}

void FakeAudioBackend::moveSessions(uint32_t processId, const std::wstring &endpointId)
{
    // A copy, because setState and createSession below call listeners, which may call the backend
    // and need m_mutex.
    std::vector<std::shared_ptr<FakeEndpoint>> endpoints;
    {
        std::lock_guard lock(m_mutex);
        endpoints = m_endpoints;
    }
    std::shared_ptr<FakeEndpoint> target;
    // Stays -1 when no live session is found elsewhere. Otherwise it ends as the largest state
    // among the sessions expired here, and the one new session that replaces them starts with it.
    int state = -1;
    for (const auto &endpoint : endpoints) {
        if (endpoint->flow() != Flow::Render)
            continue;
        if (endpoint->endpointId() == endpointId) {
            target = endpoint;
            continue;
        }
        for (const auto &session : endpoint->fakeSessions()) {
            const int current = session->currentState();
            // Expired sessions remain in their endpoint's list; counting one would make a process
            // that no longer plays appear on the target.
            if (session->pid() != processId || current == Expired)
                continue;
            state = std::max(state, current);
            session->setState(Expired);
        }
    }
    // Only a process that played elsewhere moves; one already there stays as it is.
    if (target && state >= 0) {
        // A process moved from speakers to a headset and back finds its old, expired session on
        // the speakers. That one is not revived; a new session is created beside it.
        const auto existing = target->sessionOf(processId);
        if (!existing || existing->currentState() == Expired)
            target->createSession(processId, state);
    }
}

// The pointer back is weak because the backend owns its endpoints and they own their sessions; a
// strong one would form a cycle and keep them all alive.
FakeAudioBackend::FakeSession::FakeSession(std::weak_ptr<FakeAudioBackend> backend, uint32_t processId, int state)
    : m_backend(std::move(backend)), m_processId(processId), m_state(state)
{
}

std::vector<std::shared_ptr<SessionEvents>> FakeAudioBackend::FakeSession::listeners() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

void FakeAudioBackend::FakeSession::setState(int state)
{
    {
        std::lock_guard lock(m_mutex);
        m_state = state;
    }
    // The new state is already stored, so a listener that asks for it does not get the old one.
    // Setting the same state again notifies again.
    for (const auto &events : listeners())
        events->onStateChanged(state);
}

void FakeAudioBackend::FakeSession::disconnect(int reason)
{
    for (const auto &events : listeners())
        events->onDisconnected(reason);
}

int FakeAudioBackend::FakeSession::currentState() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

size_t FakeAudioBackend::FakeSession::eventsRegistered() const
{
    std::lock_guard lock(m_mutex);
    return m_events.size();
}

HResult FakeAudioBackend::FakeSession::processId(uint32_t *processId)
{
    const auto backend = m_backend.lock();
    // A session can outlive the backend; this call then fails with kServiceNotRunning and leaves
    // the output alone.
    if (const HResult result = backend ? backend->injected(Call::SessionProcessId) : kServiceNotRunning; result != kOk)
        return result;
    *processId = m_processId;
    return kOk;
}

HResult FakeAudioBackend::FakeSession::state(int *state)
{
    const auto backend = m_backend.lock();
    if (const HResult result = backend ? backend->injected(Call::SessionState) : kServiceNotRunning; result != kOk)
        return result;
    *state = currentState();
    return kOk;
}

HResult FakeAudioBackend::FakeSession::registerEvents(const std::shared_ptr<SessionEvents> &events)
{
    const auto backend = m_backend.lock();
    if (const HResult result = backend ? backend->injected(Call::RegisterSessionEvents) : kServiceNotRunning;
        result != kOk)
        return result;
    std::lock_guard lock(m_mutex);
    m_events.push_back(events);
    return kOk;
}

HResult FakeAudioBackend::FakeSession::unregisterEvents(const std::shared_ptr<SessionEvents> &events)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_events, events);
    return kOk;
}

FakeAudioBackend::FakeEndpoint::FakeEndpoint(std::weak_ptr<FakeAudioBackend> backend, std::wstring id,
                                             std::optional<std::wstring> friendlyName,
                                             std::optional<std::wstring> interfaceFriendlyName, MixFormat format,
                                             Flow flow)
    : m_backend(std::move(backend)), m_id(std::move(id)), m_flow(flow), m_friendlyName(std::move(friendlyName)),
      m_interfaceFriendlyName(std::move(interfaceFriendlyName)), m_format(format)
{
}

HResult FakeAudioBackend::FakeEndpoint::injected(Call call) const
{
    const auto backend = m_backend.lock();
    return backend ? backend->injected(call) : kServiceNotRunning;
}

std::shared_ptr<FakeAudioBackend::FakeSession> FakeAudioBackend::FakeEndpoint::addSession(uint32_t processId, int state)
{
    auto session = std::make_shared<FakeSession>(m_backend, processId, state);
    std::lock_guard lock(m_mutex);
    // Sessions are only appended and stay after they expire, so the list keeps the order in which
    // they were added.
    m_sessions.push_back(session);
    return session;
}

std::shared_ptr<FakeAudioBackend::FakeSession> FakeAudioBackend::FakeEndpoint::createSession(uint32_t processId,
                                                                                             int state)
{
    // addSession takes m_mutex itself, so it runs before the lock below. The session is then in
    // the list before listeners hear of it, and one that calls sessions from onSessionCreated
    // finds it.
    auto session = addSession(processId, state);
    std::vector<std::shared_ptr<SessionCreatedListener>> listeners;
    {
        std::lock_guard lock(m_mutex);
        listeners = m_listeners;
    }
    for (const auto &listener : listeners)
        listener->onSessionCreated(session);
    return session;
}

std::vector<std::shared_ptr<FakeAudioBackend::FakeSession>> FakeAudioBackend::FakeEndpoint::fakeSessions() const
{
    std::lock_guard lock(m_mutex);
    return m_sessions;
}

std::shared_ptr<FakeAudioBackend::FakeSession> FakeAudioBackend::FakeEndpoint::sessionOf(uint32_t processId) const
{
    std::lock_guard lock(m_mutex);
    // Searches from the back, where addSession puts the newest, so an older expired session does
    // not hide a later one of the same process.
    for (auto it = m_sessions.rbegin(); it != m_sessions.rend(); ++it) {
        if ((*it)->pid() == processId)
            return *it;
    }
    return nullptr;
}

void FakeAudioBackend::FakeEndpoint::setFriendlyName(std::optional<std::wstring> name)
{
    std::lock_guard lock(m_mutex);
    m_friendlyName = std::move(name);
}

void FakeAudioBackend::FakeEndpoint::setMixFormat(MixFormat format)
{
    std::lock_guard lock(m_mutex);
    m_format = format;
}

size_t FakeAudioBackend::FakeEndpoint::sessionListeners() const
{
    std::lock_guard lock(m_mutex);
    return m_listeners.size();
}

HResult FakeAudioBackend::FakeEndpoint::id(std::wstring *id)
{
    if (const HResult result = injected(Call::EndpointId); result != kOk)
        return result;
    *id = m_id;
    return kOk;
}

HResult FakeAudioBackend::FakeEndpoint::friendlyName(std::wstring *name)
{
    if (const HResult result = injected(Call::FriendlyName); result != kOk)
        return result;
    std::lock_guard lock(m_mutex);
    // A missing name gives kNotFound even with no failure injected, and the caller's string keeps
    // its content.
    if (!m_friendlyName)
        return kNotFound;
    *name = *m_friendlyName;
    return kOk;
}

HResult FakeAudioBackend::FakeEndpoint::interfaceFriendlyName(std::wstring *name)
{
    if (const HResult result = injected(Call::InterfaceFriendlyName); result != kOk)
        return result;
    std::lock_guard lock(m_mutex);
    if (!m_interfaceFriendlyName)
        return kNotFound;
    *name = *m_interfaceFriendlyName;
    return kOk;
}

HResult FakeAudioBackend::FakeEndpoint::mixFormat(MixFormat *format)
{
    if (const HResult result = injected(Call::MixFormat); result != kOk)
        return result;
    std::lock_guard lock(m_mutex);
    *format = m_format;
    return kOk;
}

HResult FakeAudioBackend::FakeEndpoint::sessions(std::vector<SessionPtr> *sessions)
{
    if (const HResult result = injected(Call::Sessions); result != kOk)
        return result;
    std::lock_guard lock(m_mutex);
    // Replaces the caller's content and includes expired sessions, which a caller can tell only by
    // their state.
    sessions->assign(m_sessions.begin(), m_sessions.end());
    return kOk;
}

HResult FakeAudioBackend::FakeEndpoint::registerSessionListener(const std::shared_ptr<SessionCreatedListener> &listener)
{
    if (const HResult result = injected(Call::RegisterSessionListener); result != kOk)
        return result;
    std::lock_guard lock(m_mutex);
    m_listeners.push_back(listener);
    return kOk;
}

HResult FakeAudioBackend::FakeEndpoint::unregisterSessionListener(const std::shared_ptr<SessionCreatedListener> &listener)
{
    std::lock_guard lock(m_mutex);
    // createSession may still call the listener after this returns, from a copy of the list it
    // took before.
    std::erase(m_listeners, listener);
    return kOk;
}
