#pragma once

#include "audiosystem.h"
#include "processidentity.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

class AudioDeviceSession;
class AudioSessionEvents;
class DefaultAudioDeviceEvents;

// The session service's layer over the audio system: the active playback endpoints with the
// audio sessions of each, followed through the audio system's notifications and reported
// through four process-wide callbacks; who a process is (display name, icon, system process);
// and the per-process endpoint policy. Plain C++.
//
// One lock guards the lists and records; callbacks run after it is released, so a callback
// may call GetDeviceinfoList. Notifications run on the audio system's threads.
class DeviceManage
{
public:
    using HRESULT = AudioSystem::HResult;
    // An icon owned by its holder.
    using Icon = ProcessIdentity::IconHandle;

    // What a session notification waits before it reads the new session.
    static constexpr int kSessionCreatedDelayMs = 1000;
    // The wait in use; tests shorten it here.
    static inline std::atomic<int> sessionCreatedDelayMs{kSessionCreatedDelayMs};

    // SetProcessDefaultEndpoint when there is no default endpoint of that type.
    static constexpr HRESULT kNoDefaultEndpoint = AudioSystem::kNotFound;

    struct SessionEntry
    {
        uint32_t processId = 0;
        std::wstring displayName;
        Icon icon;                                   // none in records made by Init
        AudioSystem::SessionPtr control;             // none in copies
        std::shared_ptr<AudioSessionEvents> events;  // none in copies
        int state = AudioSystem::Inactive;
    };

    struct EndpointEntry
    {
        AudioSystem::EndpointPtr device;                      // none in copies
        std::shared_ptr<AudioDeviceSession> sessionNotifier;  // none in copies
        int type = 1;                                         // 1 render, 0 capture
        std::wstring deviceId;
        // Shared by the record and its copies, so copies outlive Uninit; null when unknown.
        std::shared_ptr<const std::wstring> friendlyName;
        std::list<std::unique_ptr<SessionEntry>> sessions;
    };
    using EndpointList = std::list<std::unique_ptr<EndpointEntry>>;

    // The device id passed is valid during the call only.
    using SessionDisconnectCallback = void (*)(const wchar_t *deviceId, uint32_t processId);
    using SessionAddCallback = void (*)(const wchar_t *deviceId, uint32_t processId, std::wstring displayname,
                                        int newstate);
    using StateChangeCallback = void (*)(const wchar_t *deviceId, uint32_t processId, int newstate);
    using DefaultDeviceChangedCallback = void (*)();

    // Where the trace lines go (by default the standard error output).
    static void SetTraceOutput(std::function<void(const std::wstring &line)> output);

    // Connects to the audio system at Init (AudioSystem::connect()).
    DeviceManage();
    virtual ~DeviceManage();
    DeviceManage(const DeviceManage &) = delete;
    DeviceManage &operator=(const DeviceManage &) = delete;

    HRESULT Init();
    // Appends copies of the endpoint records to out; each session copy has a new icon.
    void GetDeviceinfoList(EndpointList &out);
    // The default endpoint of the console role: render for type 1, capture otherwise.
    AudioSystem::EndpointPtr GetDefaultDevice(int type);
    HRESULT Uninit();
    // False once the audio-system connection made by Init is lost (or before Init).
    bool IsConnected() const;

    // One process-wide slot each; a null argument leaves the slot as it is.
    static void SetSessionDisconnectCallback(SessionDisconnectCallback callback);
    static void SetSessionAddCallback(SessionAddCallback callback);
    static void SetStateChangeCallback(StateChangeCallback callback);
    static void SetDefaultDeviceChangedCallback(DefaultDeviceChangedCallback callback);

    // The endpoint policy.
    static HRESULT SetPersistedEndpoint(uint32_t processId, const std::wstring &endpointId, int type);
    static HRESULT ClearAllPersistedEndpoints();
    // 1, and nothing done, when no listed endpoint has that id.
    HRESULT SetProcessEndpoint(uint32_t processId, const std::wstring &endpointId);
    // The failure of any step, kNoDefaultEndpoint when there is no default endpoint.
    HRESULT SetProcessDefaultEndpoint(uint32_t processId, int type);

    // Who a process is.
    static std::wstring GetProcessDisplayName(uint32_t processId);
    static Icon GetProcessIcon(uint32_t processId);
    static bool IsSystemProcess(uint32_t processId);
    static std::wstring FindShortcutName(ProcessIdentity::KnownFolder folder, const std::wstring &exePath);
    static std::wstring FindInstalledAppName(const std::wstring &exePath);
    static std::wstring FindUninstallDisplayName(ProcessIdentity::RegistryRoot root,
                                                 const std::wstring &keyPath, const std::wstring &exePath);

    // The handlers of the notifications (called by the sinks; results as the HRESULT rules).
    int RegisterEndpointSessions(EndpointEntry *entry);
    int OnSessionCreated(EndpointEntry *entry, const AudioSystem::SessionPtr &control);
    int OnSessionStateChanged(SessionEntry *record, int newState);
    int OnSessionDisconnected(SessionEntry *record);
    int OnDefaultDeviceChanged(AudioSystem::Flow flow, AudioSystem::Role role, const std::wstring &defaultId);

    struct Gate;

private:
    struct Pending;
    using PendingList = std::list<Pending>;

    void DeactivateOtherSessions(EndpointEntry *endpoint, uint32_t processId, const std::wstring &displayName,
                                 PendingList &pending);
    EndpointEntry *endpointHolding(const SessionEntry *record) const;
    std::unique_ptr<SessionEntry> makeRecord(uint32_t processId, std::wstring displayName, Icon icon,
                                             const AudioSystem::SessionPtr &control, int state);
    static void raise(const PendingList &pending);
    void teardown(EndpointList &endpoints);

    std::shared_ptr<AudioSystem::Backend> m_backend;
    std::shared_ptr<Gate> m_gate;
    std::shared_ptr<DefaultAudioDeviceEvents> m_defaultDeviceEvents;
    mutable std::mutex m_mutex;
    EndpointList m_endpoints;
    // Records that left their list; kept until Uninit for their late notifications.
    std::list<std::unique_ptr<SessionEntry>> m_disconnected;
};

// True on Windows 11 (version 10.0, build 22000 or later).
bool IsWindows11();
