#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The audio system under the session service: playback endpoints, their audio sessions with
// their notifications, default endpoints, and the per-process endpoint policy. Plain C++.
// Every call may fail (a lost connection fails them all) and reports an HRESULT-style result.
// Notifications arrive on the audio system's own threads, possibly several at a time; a
// listener is held by the audio system (shared) until it is unregistered, and a notification
// already under way may still reach it after that.
namespace AudioSystem {

using HResult = int32_t;
constexpr HResult kOk = 0;
constexpr HResult kFalse = 1;
constexpr HResult kFail = HResult(0x80004005);
constexpr HResult kNotFound = HResult(0x80070490);
constexpr HResult kServiceNotRunning = HResult(0x88890010); // the connection is lost

inline bool failed(HResult result)
{
    return result < 0;
}

enum class Flow { Render = 0, Capture = 1 };
enum class Role { Console = 0, Multimedia = 1 };

// Session states, as the audio system numbers them.
enum SessionState : int { Inactive = 0, Active = 1, Expired = 2 };

// Why a session was disconnected; the exclusive-mode override is 5.
constexpr int kDisconnectExclusiveModeOverride = 5;

struct MixFormat
{
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;
};

class SessionEvents
{
public:
    virtual ~SessionEvents() = default;
    virtual void onStateChanged(int newState) = 0;
    virtual void onDisconnected(int reason) = 0;
};

// One audio session of an endpoint.
class Session
{
public:
    virtual ~Session() = default;
    virtual HResult processId(uint32_t *processId) = 0;
    virtual HResult state(int *state) = 0;
    virtual HResult registerEvents(const std::shared_ptr<SessionEvents> &events) = 0;
    virtual HResult unregisterEvents(const std::shared_ptr<SessionEvents> &events) = 0;
};
using SessionPtr = std::shared_ptr<Session>;

class SessionCreatedListener
{
public:
    virtual ~SessionCreatedListener() = default;
    virtual void onSessionCreated(const SessionPtr &session) = 0;
};

// One endpoint: its names, its format and its sessions.
class Endpoint
{
public:
    virtual ~Endpoint() = default;
    virtual HResult id(std::wstring *id) = 0;
    virtual HResult friendlyName(std::wstring *name) = 0;
    virtual HResult interfaceFriendlyName(std::wstring *name) = 0;
    virtual HResult mixFormat(MixFormat *format) = 0;
    virtual HResult sessions(std::vector<SessionPtr> *sessions) = 0;
    virtual HResult registerSessionListener(const std::shared_ptr<SessionCreatedListener> &listener) = 0;
    virtual HResult unregisterSessionListener(const std::shared_ptr<SessionCreatedListener> &listener) = 0;
};
using EndpointPtr = std::shared_ptr<Endpoint>;

class DeviceListener
{
public:
    virtual ~DeviceListener() = default;
    virtual void onDefaultDeviceChanged(Flow flow, Role role, const std::wstring &endpointId) = 0;
};

// The two variants of the policy interface; the audio system may ignore the difference.
enum class PolicyVariant { BeforeWindows11, Windows11 };

// One connection to the audio system.
class Backend
{
public:
    virtual ~Backend() = default;
    // False once the connection is lost; every call then fails.
    virtual bool isConnected() const = 0;
    // A fresh list of the active playback endpoints.
    virtual HResult activeRenderEndpoints(std::vector<EndpointPtr> *endpoints) = 0;
    virtual HResult defaultEndpoint(Flow flow, Role role, EndpointPtr *endpoint) = 0;
    virtual HResult registerDeviceListener(const std::shared_ptr<DeviceListener> &listener) = 0;
    virtual HResult unregisterDeviceListener(const std::shared_ptr<DeviceListener> &listener) = 0;
    // Sends a process's audio of one flow and role to an endpoint, and keeps that choice.
    virtual HResult setPersistedEndpoint(PolicyVariant variant, uint32_t processId, Flow flow, Role role,
                                         const std::wstring &endpointId) = 0;
    // Forgets every choice made through setPersistedEndpoint (and no other).
    virtual HResult clearPersistedEndpoints(PolicyVariant variant) = 0;
};

// Makes connections: the platform's own, unless a test set another (a fake).
using Factory = std::function<std::shared_ptr<Backend>()>;
void setFactory(Factory factory);
// A new connection; null when none can be made.
std::shared_ptr<Backend> connect();
// The process's connection for calls that need no object of their own; made again when it
// was lost.
std::shared_ptr<Backend> sharedConnection();

} // namespace AudioSystem
