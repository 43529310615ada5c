#pragma once

#include "audiosystem.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

// An audio system in memory, for tests: endpoints and sessions the test adds and changes,
// notifications raised on the thread that makes the change (a test picks the thread by
// calling from it), failures injected per call, a lost connection, and a policy that records
// every call and moves a routed process's sessions as the audio system does.
class FakeAudioBackend : public AudioSystem::Backend,
                         public std::enable_shared_from_this<FakeAudioBackend>
{
public:
    // The calls whose failure a test can inject.
    enum class Call {
        ActiveRenderEndpoints,
        DefaultEndpoint,
        RegisterDeviceListener,
        EndpointId,
        FriendlyName,
        InterfaceFriendlyName,
        MixFormat,
        Sessions,
        RegisterSessionListener,
        SessionProcessId,
        SessionState,
        RegisterSessionEvents,
        SetPersistedEndpoint,
        ClearPersistedEndpoints,
    };

    struct PolicyCall
    {
        AudioSystem::PolicyVariant variant;
        uint32_t processId;
        AudioSystem::Flow flow;
        AudioSystem::Role role;
        std::wstring endpointId;
        bool operator==(const PolicyCall &) const = default;
    };

    struct PersistedKey
    {
        uint32_t processId;
        AudioSystem::Flow flow;
        AudioSystem::Role role;
        auto operator<=>(const PersistedKey &) const = default;
    };
    struct PersistedChoice
    {
        std::wstring endpointId;
        bool ours = true; // false: a choice the user made elsewhere, which a clear keeps
    };

    class FakeSession;
    class FakeEndpoint;

    FakeAudioBackend() = default;
    ~FakeAudioBackend() override;

    // Endpoints (render unless told otherwise); a missing name has no value.
    std::shared_ptr<FakeEndpoint> addEndpoint(const std::wstring &id, std::optional<std::wstring> friendlyName,
                                              std::optional<std::wstring> interfaceFriendlyName,
                                              AudioSystem::MixFormat format = {48000, 2, 16},
                                              AudioSystem::Flow flow = AudioSystem::Flow::Render);
    void removeEndpoint(const std::wstring &id);
    std::shared_ptr<FakeEndpoint> endpoint(const std::wstring &id) const;

    // Makes an endpoint the default of a flow (both roles) and notifies on this thread.
    void setDefaultEndpoint(AudioSystem::Flow flow, const std::wstring &id);

    // A failure of the next `count` calls of a kind (count < 0: until cleared).
    void failCall(Call call, AudioSystem::HResult result, int count = -1);
    void clearFailures();
    // A lost connection fails every call with kServiceNotRunning.
    void setConnected(bool connected);

    // The policy: every call in order, the choices kept, and how routed processes react.
    std::vector<PolicyCall> policyCalls() const;
    std::map<PersistedKey, PersistedChoice> persistedChoices() const;
    void addUserChoice(uint32_t processId, AudioSystem::Flow flow, AudioSystem::Role role, const std::wstring &endpointId);
    // A routed process's live sessions on other render endpoints expire and a session on the
    // new endpoint appears, `delay` after the policy call, on a thread of the fake.
    void setRoutingDelay(std::chrono::milliseconds delay);
    // A process that ignores the choice keeps its sessions where they are.
    void setIgnoresPolicy(uint32_t processId, bool ignores);
    // Waits for the moves under way.
    void waitForMoves();

    // Backend
    bool isConnected() const override;
    AudioSystem::HResult activeRenderEndpoints(std::vector<AudioSystem::EndpointPtr> *endpoints) override;
    AudioSystem::HResult defaultEndpoint(AudioSystem::Flow flow, AudioSystem::Role role,
                                         AudioSystem::EndpointPtr *endpoint) override;
    AudioSystem::HResult registerDeviceListener(const std::shared_ptr<AudioSystem::DeviceListener> &listener) override;
    AudioSystem::HResult unregisterDeviceListener(const std::shared_ptr<AudioSystem::DeviceListener> &listener) override;
    AudioSystem::HResult setPersistedEndpoint(AudioSystem::PolicyVariant variant, uint32_t processId,
                                              AudioSystem::Flow flow, AudioSystem::Role role,
                                              const std::wstring &endpointId) override;
    AudioSystem::HResult clearPersistedEndpoints(AudioSystem::PolicyVariant variant) override;

    // The injected result of a call: kOk when it is to succeed.
    AudioSystem::HResult injected(Call call);

private:
    void moveSessions(uint32_t processId, const std::wstring &endpointId);
    void runMoves();

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<FakeEndpoint>> m_endpoints;
    std::map<AudioSystem::Flow, std::wstring> m_defaults;
    std::vector<std::shared_ptr<AudioSystem::DeviceListener>> m_deviceListeners;
    struct Failure
    {
        AudioSystem::HResult result;
        int remaining;
    };
    std::map<Call, Failure> m_failures;
    bool m_connected = true;
    std::vector<PolicyCall> m_policyCalls;
    std::map<PersistedKey, PersistedChoice> m_persisted;
    std::chrono::milliseconds m_routingDelay{0};
    std::set<uint32_t> m_ignoringPolicy;
    // Moves wait their delay in order on one thread of the fake.
    struct Move
    {
        std::chrono::steady_clock::time_point due;
        uint32_t processId;
        std::wstring endpointId;
    };
    std::deque<Move> m_moves;
    bool m_moving = false;
    bool m_stopping = false;
    std::condition_variable m_movesChanged;
    std::thread m_mover;
};

class FakeAudioBackend::FakeSession : public AudioSystem::Session
{
public:
    FakeSession(std::weak_ptr<FakeAudioBackend> backend, uint32_t processId, int state);

    // Changes the state and notifies the registered events on this thread.
    void setState(int state);
    // Notifies a disconnection on this thread (the session then stays as it is).
    void disconnect(int reason);
    int currentState() const;
    uint32_t pid() const { return m_processId; }
    size_t eventsRegistered() const;

    AudioSystem::HResult processId(uint32_t *processId) override;
    AudioSystem::HResult state(int *state) override;
    AudioSystem::HResult registerEvents(const std::shared_ptr<AudioSystem::SessionEvents> &events) override;
    AudioSystem::HResult unregisterEvents(const std::shared_ptr<AudioSystem::SessionEvents> &events) override;

private:
    std::vector<std::shared_ptr<AudioSystem::SessionEvents>> listeners() const;

    std::weak_ptr<FakeAudioBackend> m_backend;
    const uint32_t m_processId;
    mutable std::mutex m_mutex;
    int m_state;
    std::vector<std::shared_ptr<AudioSystem::SessionEvents>> m_events;
};

class FakeAudioBackend::FakeEndpoint : public AudioSystem::Endpoint
{
public:
    FakeEndpoint(std::weak_ptr<FakeAudioBackend> backend, std::wstring id, std::optional<std::wstring> friendlyName,
                 std::optional<std::wstring> interfaceFriendlyName, AudioSystem::MixFormat format,
                 AudioSystem::Flow flow);

    // A session present before anyone listens (no notification).
    std::shared_ptr<FakeSession> addSession(uint32_t processId, int state);
    // A new session, notified to the session listeners on this thread.
    std::shared_ptr<FakeSession> createSession(uint32_t processId, int state);
    std::vector<std::shared_ptr<FakeSession>> fakeSessions() const;
    std::shared_ptr<FakeSession> sessionOf(uint32_t processId) const; // the newest one
    void setFriendlyName(std::optional<std::wstring> name);
    void setMixFormat(AudioSystem::MixFormat format);
    AudioSystem::Flow flow() const { return m_flow; }
    const std::wstring &endpointId() const { return m_id; }
    size_t sessionListeners() const;

    AudioSystem::HResult id(std::wstring *id) override;
    AudioSystem::HResult friendlyName(std::wstring *name) override;
    AudioSystem::HResult interfaceFriendlyName(std::wstring *name) override;
    AudioSystem::HResult mixFormat(AudioSystem::MixFormat *format) override;
    AudioSystem::HResult sessions(std::vector<AudioSystem::SessionPtr> *sessions) override;
    AudioSystem::HResult registerSessionListener(const std::shared_ptr<AudioSystem::SessionCreatedListener> &listener) override;
    AudioSystem::HResult unregisterSessionListener(const std::shared_ptr<AudioSystem::SessionCreatedListener> &listener) override;

private:
    AudioSystem::HResult injected(Call call) const;

    std::weak_ptr<FakeAudioBackend> m_backend;
    const std::wstring m_id;
    const AudioSystem::Flow m_flow;
    mutable std::mutex m_mutex;
    std::optional<std::wstring> m_friendlyName;
    std::optional<std::wstring> m_interfaceFriendlyName;
    AudioSystem::MixFormat m_format;
    std::vector<std::shared_ptr<FakeSession>> m_sessions;
    std::vector<std::shared_ptr<AudioSystem::SessionCreatedListener>> m_listeners;
};
