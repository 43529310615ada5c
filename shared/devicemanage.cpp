/*
 * Keeps a record of the audio sessions on each active output device and tells the application,
 * through callbacks, when a process appears, changes state or goes. Init() fills the records and
 * registers listeners; from then on the listeners bring changes in through the Gate to the On...
 * handlers. A handler edits the records under m_mutex, collects what to report in a PendingList
 * and raises it after unlocking. Uninit() closes the gate, waits for running handlers and only
 * then frees the records. The first part finds names and icons for processes; the last part sets
 * which endpoint a process uses.
 */
#include "devicemanage.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>

using namespace ProcessIdentity;

namespace {

// Registry values are read into buffers of this many bytes: 259 characters and a terminator.
constexpr uint32_t kValueBufferBytes = 520;

constexpr uint32_t kWindows11FirstBuild = 22000;

struct UninstallKey
{
    RegistryRoot root;
    const wchar_t *path;
};
// Searched in this order; the first key that yields a name wins.
const UninstallKey kUninstallKeys[] = {
    {RegistryRoot::LocalMachine, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {RegistryRoot::LocalMachine, L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {RegistryRoot::CurrentUser, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
};

// A case-sensitive substring test. An empty part is found in every text, so callers rule it out
// first.
bool contains(const std::wstring &text, const std::wstring &part)
{
    return text.find(part) != std::wstring::npos;
}

} // namespace

// Tries the shortcuts first, since their names are what the user sees, then the installed packages
// and uninstall entries, and last the executable's file name. The result is empty when the process
// has no readable image path; the session code then leaves the process out.
std::wstring DeviceManage::GetProcessDisplayName(uint32_t processId)
{
    std::wstring exePath;
    if (!imagePath(processId, &exePath))
        return {};
    // Without a slash rfind gives npos, and npos + 1 is 0, so the whole string is the name.
    const std::wstring fallback = exePath.substr(exePath.rfind(L'/') + 1);
    for (const KnownFolder folder : {KnownFolder::Desktop, KnownFolder::PublicDesktop, KnownFolder::CommonPrograms}) {
        std::wstring name = FindShortcutName(folder, exePath);
        if (!name.empty())
            return name;
    }
    std::wstring name = FindInstalledAppName(exePath);
    return name.empty() ? fallback : name;
}

std::wstring DeviceManage::FindShortcutName(KnownFolder folder, const std::wstring &exePath)
{
    std::wstring folderPath;
    if (!knownFolderPath(folder, &folderPath))
        return {};
    for (const std::wstring &shortcut : shortcutFiles(folderPath)) {
        std::wstring target;
        if (!shortcutTarget(shortcut, &target) || !equalIgnoringCase(target, exePath))
            continue;
        const std::wstring fileName = shortcut.substr(shortcut.rfind(L'/') + 1);
        // Cuts the four characters of the extension: "Player.lnk" becomes "Player".
        return fileName.size() < 4 ? fileName : fileName.substr(0, fileName.size() - 4);
    }
    return {};
}

std::wstring DeviceManage::FindInstalledAppName(const std::wstring &exePath)
{
    // A failure anywhere in the package query ends the package step as finding nothing.
    std::vector<AppPackage> packages;
    // Both breaks below leave only the package search; the uninstall keys are still tried
    // afterwards.
    if (appPackages(&packages)) {
        for (const AppPackage &package : packages) {
            if (!package.hasInstalledLocation)
                break;
            // An empty location would be contained in every path.
            if (package.installedLocation.empty() || !contains(exePath, package.installedLocation))
                continue;
            if (!package.hasDisplayName)
                break;
            return package.displayName;
        }
    }
    for (const UninstallKey &key : kUninstallKeys) {
        std::wstring name = FindUninstallDisplayName(key.root, key.path, exePath);
        if (!name.empty())
            return name;
    }
    return {};
}

std::wstring DeviceManage::FindUninstallDisplayName(RegistryRoot root, const std::wstring &keyPath,
                                                    const std::wstring &exePath)
{
    RegistryReader key;
    if (key.open(root, keyPath) != RegistryReader::kSuccess)
        return {};
    std::wstring subKey;
    // Subkeys are numbered from 0, and the first index that does not succeed ends the walk.
    // Entries without a usable install location are passed over, and one that matches but has no
    // display name does not stop the search.
    for (uint32_t index = 0; key.enumSubKey(index, &subKey) == RegistryReader::kSuccess; ++index) {
        RegistryReader entry;
        std::wstring location;
        if (entry.open(key, subKey) != RegistryReader::kSuccess
            || entry.queryString(L"InstallLocation", kValueBufferBytes, &location) != RegistryReader::kSuccess
            || location.empty() || !contains(exePath, location))
            continue;
        // A folder of several programs cannot name one of them; this key gives up.
        if (countExecutables(location, 2) >= 2)
            return {};
        std::wstring name;
        if (entry.queryString(L"DisplayName", kValueBufferBytes, &name) == RegistryReader::kSuccess)
            return name;
    }
    return {};
}

DeviceManage::Icon DeviceManage::GetProcessIcon(uint32_t processId)
{
    std::wstring path;
    if (!imagePath(processId, &path))
        return nullptr;
    return executableIcon(path);
}

bool DeviceManage::IsSystemProcess(uint32_t processId)
{
    std::wstring path;
    // A process without a readable path counts as not being a system one; RegisterEndpointSessions
    // then drops it for its empty name.
    if (!imagePath(processId, &path))
        return false;
    const SystemFolders folders = systemFolders();
    for (const std::wstring *folder : {&folders.windows, &folders.system32, &folders.sysWow64}) {
        // An empty folder name would match every path and turn every process into a system
        // process.
        if (!folder->empty() && contains(path, *folder))
            return true;
    }
    return false;
}

bool IsWindows11()
{
    const OsVersion version = osVersion();
    // Windows 11 still reports version 10.0, so only the build tells it apart: 10.0.22000
    // qualifies, 10.0.19045 does not.
    return version.major == 10 && version.minor == 0 && version.build >= kWindows11FirstBuild;
}

// ---- endpoints and sessions ----

using namespace AudioSystem;

// Lets the handlers in while the object runs; Uninit closes it, cancels the waits of session
// creations and waits for the handlers under way.
struct DeviceManage::Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    // Set to false once and never back to true: after Uninit() no handler of this object runs
    // again.
    bool open = true;
    // Handlers between enter() and leave(), those waiting in sleep() included.
    int running = 0;
    // To be used only between enter() and leave(); closeAndDrain() keeps the object alive for that
    // span, while the gate itself may outlive it.
    DeviceManage *owner;

    explicit Gate(DeviceManage *manage) : owner(manage) {}

    bool enter()
    {
        std::lock_guard lock(mutex);
        if (!open)
            return false;
        ++running;
        return true;
    }
    void leave()
    {
        std::lock_guard lock(mutex);
        if (--running == 0)
            changed.notify_all();
    }
    // False when the gate closed during the wait.
    bool sleep(std::chrono::milliseconds duration)
    {
        std::unique_lock lock(mutex);
        // wait_for returns the predicate's value, which is true once the gate is closed, hence the
        // negation. A wake-up caused by leave() finds the gate still open and goes on waiting.
        return !changed.wait_for(lock, duration, [this] { return !open; });
    }
    void closeAndDrain()
    {
        std::unique_lock lock(mutex);
        open = false;
        // Wakes the handlers in sleep(), so that Uninit() need not sit out their full delay.
        changed.notify_all();
        // Waits for every handler that got in, so a callback that calls Uninit() from inside a
        // handler would wait for itself.
        changed.wait(lock, [this] { return running == 0; });
    }
};

namespace {

// Pairs enter() with leave() for a handler that stays on one thread. The owner may be used only if
// the scope converts to true; the shared pointer keeps the gate alive until leave() has run.
class GateScope
{
public:
    explicit GateScope(const std::shared_ptr<DeviceManage::Gate> &gate) : m_gate(gate), m_entered(gate->enter()) {}
    ~GateScope()
    {
        if (m_entered)
            m_gate->leave();
    }
    explicit operator bool() const { return m_entered; }

private:
    std::shared_ptr<DeviceManage::Gate> m_gate;
    bool m_entered;
};

// The callbacks belong to the process, not to one object: every DeviceManage reports to the same
// four. They are atomic because a handler thread may load one while another thread sets it.
std::atomic<DeviceManage::SessionDisconnectCallback> sessionDisconnectCallback{nullptr};
std::atomic<DeviceManage::SessionAddCallback> sessionAddCallback{nullptr};
std::atomic<DeviceManage::StateChangeCallback> stateChangeCallback{nullptr};
std::atomic<DeviceManage::DefaultDeviceChangedCallback> defaultDeviceChangedCallback{nullptr};

// Guards traceOutput and stays locked while it is called, so lines of different threads do not
// mix. The output function must not itself trace or set a new output.
std::mutex traceMutex;
std::function<void(const std::wstring &)> traceOutput;

void trace(const std::wstring &line)
{
    std::lock_guard lock(traceMutex);
    if (traceOutput) {
        traceOutput(line);
        return;
    }
    std::string bytes;
    for (const wchar_t c : line) {
        // UTF-8
        const uint32_t u = uint32_t(c);
        if (u < 0x80) {
            bytes += char(u);
        } else if (u < 0x800) {
            bytes += char(0xC0 | (u >> 6));
            bytes += char(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: the wide colon U+FF1A that traceLine() inserts
            // becomes EF BC 9A.
            bytes += char(0xE0 | (u >> 12));
            bytes += char(0x80 | ((u >> 6) & 0x3F));
            bytes += char(0x80 | (u & 0x3F));
        } else {
            bytes += char(0xF0 | (u >> 18));
            bytes += char(0x80 | ((u >> 12) & 0x3F));
            bytes += char(0x80 | ((u >> 6) & 0x3F));
            bytes += char(0x80 | (u & 0x3F));
        }
    }
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

std::wstring traceLine(const wchar_t *kind, const std::shared_ptr<const std::wstring> &friendlyName,
                       const std::wstring &displayName, bool active)
{
    // An endpoint whose friendly name could not be read has a null pointer here and is traced with
    // an empty name.
    return std::wstring(kind) + (friendlyName ? *friendlyName : std::wstring()) + L"\uFF1A" + displayName
           + (active ? L"\u3010Active\u3011" : L"\u3010Inactive\u3011") + L"\n";
}

Flow flowOfType(int type)
{
    // Type 1 is playback, the value Init() stores; any other number means capture.
    return type == 1 ? Flow::Render : Flow::Capture;
}

PolicyVariant policyVariant()
{
    return IsWindows11() ? PolicyVariant::Windows11 : PolicyVariant::BeforeWindows11;
}

} // namespace

// A callback or trace line decided under the lock and raised after it.
struct DeviceManage::Pending
{
    enum Kind { Disconnect, Add, StateChange, DefaultChanged, Trace } kind;
    std::wstring deviceId; // a copy: the record may go once the lock is released
    // Left at 0 for the kinds that concern no process, DefaultChanged and Trace.
    uint32_t processId = 0;
    std::wstring text;     // display name, or the trace line
    // For Add the session state as recorded; for StateChange 1 when active and 0 otherwise.
    int state = 0;
};

class AudioDeviceSession : public SessionCreatedListener
{
public:
    AudioDeviceSession(DeviceManage::EndpointEntry *entry, std::shared_ptr<DeviceManage::Gate> gate)
        : m_entry(entry), m_gate(std::move(gate))
    {
    }
    // The handler waits before it reads the session: it runs on a thread of its own, so the
    // wait holds up no other notification.
    void onSessionCreated(const SessionPtr &session) override
    {
        // Entered on the notifying thread, before the new thread exists, so Uninit() already
        // counts a handler that has not started yet. GateScope does not fit because leave()
        // happens on the other thread.
        if (!m_gate->enter())
            return;
        std::thread([entry = m_entry, gate = m_gate, session] {
            gate->owner->OnSessionCreated(entry, session);
            // The last step of the thread: after it the owner may be destroyed, and only the gate,
            // which the lambda holds, is still touched.
            gate->leave();
        }).detach();
    }

private:
    DeviceManage::EndpointEntry *const m_entry;
    const std::shared_ptr<DeviceManage::Gate> m_gate;
};

// Carries the changes of one session to the owner. It holds the record's bare address, which stays
// valid because a record leaves its endpoint only for m_disconnected and is freed in Uninit()
// after the gate has drained.
class AudioSessionEvents : public SessionEvents
{
public:
    AudioSessionEvents(DeviceManage::SessionEntry *record, std::shared_ptr<DeviceManage::Gate> gate)
        : m_record(record), m_gate(std::move(gate))
    {
    }
    void onStateChanged(int newState) override
    {
        if (GateScope scope(m_gate); scope)
            m_gate->owner->OnSessionStateChanged(m_record, newState);
    }
    void onDisconnected(int reason) override
    {
        // Another program taking the device exclusively is not treated as the end of the session;
        // the record stays.
        if (reason == kDisconnectExclusiveModeOverride)
            return;
        if (GateScope scope(m_gate); scope)
            m_gate->owner->OnSessionDisconnected(m_record);
    }

private:
    DeviceManage::SessionEntry *const m_record;
    const std::shared_ptr<DeviceManage::Gate> m_gate;
};

class DefaultAudioDeviceEvents : public DeviceListener
{
public:
    explicit DefaultAudioDeviceEvents(std::shared_ptr<DeviceManage::Gate> gate) : m_gate(std::move(gate)) {}
    void onDefaultDeviceChanged(Flow flow, Role role, const std::wstring &endpointId) override
    {
        if (GateScope scope(m_gate); scope)
            m_gate->owner->OnDefaultDeviceChanged(flow, role, endpointId);
    }

private:
    const std::shared_ptr<DeviceManage::Gate> m_gate;
};

void DeviceManage::SetTraceOutput(std::function<void(const std::wstring &)> output)
{
    std::lock_guard lock(traceMutex);
    // An empty function switches back to stderr.
    traceOutput = std::move(output);
}

DeviceManage::DeviceManage() : m_gate(std::make_shared<Gate>(this)) {}

DeviceManage::~DeviceManage()
{
    // First closes the gate, so a default-device notification that arrives before the
    // unregistering below is turned away. Uninit() leaves that listener in place, which is why it
    // is removed here.
    Uninit();
    if (m_defaultDeviceEvents && m_backend)
        m_backend->unregisterDeviceListener(m_defaultDeviceEvents);
}

void DeviceManage::SetSessionDisconnectCallback(SessionDisconnectCallback callback)
{
    // A null pointer is ignored, here and in the three setters below: a callback can be replaced
    // but not taken away.
    if (callback)
        sessionDisconnectCallback = callback;
}

void DeviceManage::SetSessionAddCallback(SessionAddCallback callback)
{
    if (callback)
        sessionAddCallback = callback;
}

void DeviceManage::SetStateChangeCallback(StateChangeCallback callback)
{
    if (callback)
        stateChangeCallback = callback;
}

void DeviceManage::SetDefaultDeviceChangedCallback(DefaultDeviceChangedCallback callback)
{
    if (callback)
        defaultDeviceChangedCallback = callback;
}

// Runs the collected reports in the order they were added. Called without m_mutex, so a callback
// may ask this object for its device list without locking itself out.
void DeviceManage::raise(const PendingList &pending)
{
    for (const Pending &p : pending) {
        switch (p.kind) {
        case Pending::Disconnect:
            // Loaded once, so the pointer that is tested is also the one that is called. The
            // device id passed on is valid only during the call.
            if (const auto callback = sessionDisconnectCallback.load())
                callback(p.deviceId.c_str(), p.processId);
            break;
        case Pending::Add:
            if (const auto callback = sessionAddCallback.load())
                callback(p.deviceId.c_str(), p.processId, p.text, p.state);
            break;
        case Pending::StateChange:
            if (const auto callback = stateChangeCallback.load())
                callback(p.deviceId.c_str(), p.processId, p.state);
            break;
        case Pending::DefaultChanged:
            if (const auto callback = defaultDeviceChangedCallback.load())
                callback();
            break;
        case Pending::Trace:
            trace(p.text);
            break;
        }
    }
}

DeviceManage::HRESULT DeviceManage::Init()
{
    m_backend = AudioSystem::connect();
    if (!m_backend)
        return kServiceNotRunning;
    std::vector<EndpointPtr> endpoints;
    if (const HRESULT result = m_backend->activeRenderEndpoints(&endpoints); failed(result))
        return result;
    for (const EndpointPtr &device : endpoints) {
        if (!device)
            continue;
        auto entry = std::make_unique<EndpointEntry>();
        std::wstring interfaceName;
        // interfaceName serves only as a test: an endpoint that cannot tell its id or interface
        // name is skipped. A missing friendly name, below, is tolerated.
        if (failed(device->id(&entry->deviceId)) || failed(device->interfaceFriendlyName(&interfaceName)))
            continue;
        std::wstring friendlyName;
        if (!failed(device->friendlyName(&friendlyName)))
            entry->friendlyName = std::make_shared<const std::wstring>(std::move(friendlyName));
        entry->device = device;
        entry->type = 1;
        // The listener keeps this address; moving the unique_ptr into m_endpoints does not change
        // it. The result is not used, so an endpoint whose sessions cannot be listed is still
        // recorded.
        RegisterEndpointSessions(entry.get());
        std::lock_guard lock(m_mutex);
        m_endpoints.push_back(std::move(entry));
    }
    // Registered once for the life of the object; the destructor takes it off.
    if (!m_defaultDeviceEvents) {
        m_defaultDeviceEvents = std::make_shared<DefaultAudioDeviceEvents>(m_gate);
        m_backend->registerDeviceListener(m_defaultDeviceEvents);
    }
    return kOk;
}

std::unique_ptr<DeviceManage::SessionEntry> DeviceManage::makeRecord(uint32_t processId, std::wstring displayName,
                                                                     Icon icon, const SessionPtr &control, int state)
{
    auto record = std::make_unique<SessionEntry>();
    record->processId = processId;
    record->displayName = std::move(displayName);
    record->icon = std::move(icon);
    record->control = control;
    // The events object needs the record's final address, so the record is on the heap before this
    // line. It holds no ownership back, which avoids a cycle with record->events.
    record->events = std::make_shared<AudioSessionEvents>(record.get(), m_gate);
    record->state = state;
    return record;
}

// Lists the sessions already on the endpoint and registers for new ones. Returns 0 when done, 1
// without a device, or the failure of the listing, in which case no listener is set.
int DeviceManage::RegisterEndpointSessions(EndpointEntry *entry)
{
    if (!entry || !entry->device)
        return 1;
    std::vector<SessionPtr> sessions;
    if (const HRESULT result = entry->device->sessions(&sessions); failed(result))
        return result;
    {
        std::lock_guard lock(m_mutex);
        entry->sessionNotifier = std::make_shared<AudioDeviceSession>(entry, m_gate);
    }
    entry->device->registerSessionListener(entry->sessionNotifier);
    for (const SessionPtr &control : sessions) {
        uint32_t processId = 0;
        int state = 0;
        // Sessions without a process id and those of system processes are not recorded.
        if (!control || failed(control->processId(&processId)) || IsSystemProcess(processId))
            continue;
        std::wstring name = GetProcessDisplayName(processId);
        if (name.empty() || failed(control->state(&state)))
            continue;
        // No icon is stored here; GetDeviceinfoList() looks the icons up when it is asked.
        auto record = makeRecord(processId, std::move(name), nullptr, control, state);
        // Copied now because record is empty after the move below.
        const auto events = record->events;
        {
            std::lock_guard lock(m_mutex);
            entry->sessions.push_back(std::move(record));
        }
        control->registerEvents(events);
    }
    return 0;
}

// Handles a new session on its own thread, in two passes over the records with the slow name
// lookup in between. Returns 0 when a record was added, 1 when the session was merged or dropped,
// or the failure of a query.
int DeviceManage::OnSessionCreated(EndpointEntry *entry, const SessionPtr &control)
{
    if (!m_gate->sleep(std::chrono::milliseconds(sessionCreatedDelayMs.load())))
        return 1; // Uninit began
    if (!entry || !control)
        return 1;
    uint32_t processId = 0;
    int state = 0;
    if (const HRESULT result = control->processId(&processId); failed(result))
        return result;
    if (const HRESULT result = control->state(&state); failed(result))
        return result;

    // A process already recorded on this endpoint: the new session only updates that record.
    const auto merge = [&](PendingList &pending) {
        for (const auto &record : entry->sessions) {
            if (record->processId != processId)
                continue;
            // An expired record whose process comes back is reported as added, and a live one that
            // expires as disconnected. Between Active and Inactive the record changes without a
            // callback.
            if (record->state == Expired) {
                if (state != Expired)
                    pending.push_back({Pending::Add, entry->deviceId, processId, record->displayName, state});
            } else if (state == Expired) {
                pending.push_back({Pending::Disconnect, entry->deviceId, processId, {}, 0});
            }
            record->state = state;
            return true;
        }
        return false;
    };
    PendingList pending;
    bool merged;
    {
        // The first pass: for a process already known it saves the lookup of name and icon.
        std::lock_guard lock(m_mutex);
        merged = merge(pending);
    }
    if (merged) {
        raise(pending);
        return 1;
    }
    // Walks shortcuts, packages and registry, so it is done without m_mutex; other handlers can go
    // on meanwhile.
    std::wstring displayName = GetProcessDisplayName(processId);
    if (displayName.empty())
        return 1;
    Icon icon = GetProcessIcon(processId);

    std::shared_ptr<AudioSessionEvents> events;
    {
        std::lock_guard lock(m_mutex);
        // Another session of the process may have been recorded while the name was looked up.
        merged = merge(pending);
        // Comes before the Add below, so the application hears that the other endpoints went
        // inactive before it hears of the new session.
        if (!merged && state == Active)
            DeactivateOtherSessions(entry, processId, displayName, pending);
        if (!merged) {
            auto record = makeRecord(processId, displayName, std::move(icon), control, state);
            events = record->events;
            entry->sessions.push_back(std::move(record));
            pending.push_back({Pending::Trace, {}, 0,
                               traceLine(L"audiosession-add:", entry->friendlyName, displayName, state == Active), 0});
            // A session that has already expired is recorded but not announced; if its process
            // returns, merge() reports it then.
            if (state != Expired)
                pending.push_back({Pending::Add, entry->deviceId, processId, displayName, state});
        }
    }
    // Null after a merge: only a session with a record of its own gets an events object.
    // Registered without m_mutex.
    if (events)
        control->registerEvents(events);
    raise(pending);
    return merged ? 1 : 0;
}

// Finds the endpoint by comparing addresses, without looking into record. Callers hold m_mutex.
// Null means that the record is no longer listed, as after a disconnect, and late events for it
// are then ignored.
DeviceManage::EndpointEntry *DeviceManage::endpointHolding(const SessionEntry *record) const
{
    for (const auto &endpoint : m_endpoints) {
        for (const auto &candidate : endpoint->sessions) {
            if (candidate.get() == record)
                return endpoint.get();
        }
    }
    return nullptr;
}

int DeviceManage::OnSessionStateChanged(SessionEntry *record, int newState)
{
    PendingList pending;
    {
        std::lock_guard lock(m_mutex);
        // Reading record->state before the search is possible because a disconnected record stays
        // allocated until Uninit().
        if (!record || newState == record->state)
            return 1;
        EndpointEntry *endpoint = endpointHolding(record);
        if (!endpoint)
            return 1;
        const int oldState = record->state;
        const uint32_t processId = record->processId;
        // Turning Expired counts as leaving and coming from Expired as arriving; only a change
        // between live states is a StateChange. Inactive to Active reports 1, Active to Inactive
        // 0, Expired to Inactive an Add.
        if (newState == Expired)
            pending.push_back({Pending::Disconnect, endpoint->deviceId, processId, {}, 0});
        else if (oldState == Expired)
            pending.push_back({Pending::Add, endpoint->deviceId, processId, record->displayName, newState});
        else
            pending.push_back({Pending::StateChange, endpoint->deviceId, processId, {}, newState == Active ? 1 : 0});
        // An expired record stays in the list, so a later state can bring it back with its display
        // name.
        record->state = newState;
        if (newState == Active)
            DeactivateOtherSessions(endpoint, processId, record->displayName, pending);
        pending.push_back({Pending::Trace, {}, 0,
                           traceLine(L"audiosession-add:", endpoint->friendlyName, record->displayName, newState == Active), 0});
    }
    raise(pending);
    return 0;
}

// Marks the process inactive on the other endpoints once it is active on this one. If process 40
// is Active on A and starts on B, A's record turns Inactive and a StateChange with 0 is added for
// A. Callers hold m_mutex and raise pending themselves.
void DeviceManage::DeactivateOtherSessions(EndpointEntry *endpoint, uint32_t processId,
                                           const std::wstring &displayName, PendingList &pending)
{
    for (const auto &other : m_endpoints) {
        if (other.get() == endpoint)
            continue;
        for (const auto &record : other->sessions) {
            if (record->processId != processId || record->state != Active)
                continue;
            record->state = Inactive;
            pending.push_back({Pending::StateChange, other->deviceId, processId, {}, 0});
            pending.push_back({Pending::Trace, {}, 0, traceLine(L"audiosession-modify:", other->friendlyName, displayName, false), 0});
            break;
        }
    }
}

// Takes the session off its endpoint and reports it. A second call for the same record finds no
// endpoint and returns 1.
int DeviceManage::OnSessionDisconnected(SessionEntry *record)
{
    PendingList pending;
    {
        std::lock_guard lock(m_mutex);
        if (!record)
            return 1;
        EndpointEntry *endpoint = endpointHolding(record);
        if (!endpoint)
            return 1;
        pending.push_back({Pending::Disconnect, endpoint->deviceId, record->processId, {}, 0});
        for (auto it = endpoint->sessions.begin(); it != endpoint->sessions.end(); ++it) {
            if (it->get() == record) {
                // Kept instead of freed: the events object still points to the record, and the
                // handler may be running inside that very object. Uninit() unregisters and frees
                // it.
                m_disconnected.push_back(std::move(*it));
                endpoint->sessions.erase(it);
                break;
            }
        }
    }
    raise(pending);
    return 0;
}

// The callback carries no details, so flow, role and id are dropped; a listener asks again for
// what it needs.
int DeviceManage::OnDefaultDeviceChanged(Flow, Role, const std::wstring &)
{
    raise({{Pending::DefaultChanged, {}, 0, {}, 0}});
    return 0;
}

// Appends a snapshot to out, which is not cleared first. The copies carry no device, control or
// events, so the caller can keep or destroy them without affecting the live records.
void DeviceManage::GetDeviceinfoList(EndpointList &out)
{
    EndpointList copies;
    {
        std::lock_guard lock(m_mutex);
        // Gathered over all endpoints first, because the filter below needs to know what is active
        // on endpoints it has not reached yet.
        std::vector<uint32_t> active;
        for (const auto &endpoint : m_endpoints) {
            for (const auto &record : endpoint->sessions) {
                if (record->state == Active)
                    active.push_back(record->processId);
            }
        }
        const auto isActiveSomewhere = [&](uint32_t processId) {
            return std::find(active.begin(), active.end(), processId) != active.end();
        };
        for (const auto &endpoint : m_endpoints) {
            auto copy = std::make_unique<EndpointEntry>();
            copy->type = endpoint->type;
            copy->deviceId = endpoint->deviceId;
            copy->friendlyName = endpoint->friendlyName;
            for (const auto &record : endpoint->sessions) {
                // A process shows up where it plays: Active on B and Inactive on A, it is listed
                // under B only. Inactive on both, it is listed under both. Expired sessions are
                // left out.
                if (record->state == Expired || (record->state == Inactive && isActiveSomewhere(record->processId)))
                    continue;
                auto session = std::make_unique<SessionEntry>();
                session->processId = record->processId;
                session->displayName = record->displayName;
                session->state = record->state;
                copy->sessions.push_back(std::move(session));
            }
            copies.push_back(std::move(copy));
        }
    }
    // The icons are looked up without the lock.
    for (const auto &copy : copies) {
        for (const auto &session : copy->sessions)
            session->icon = GetProcessIcon(session->processId);
    }
    out.splice(out.end(), copies);
}

bool DeviceManage::IsConnected() const
{
    return m_backend && m_backend->isConnected();
}

EndpointPtr DeviceManage::GetDefaultDevice(int type)
{
    EndpointPtr device;
    // Connects on first use, so this works without Init().
    if (!m_backend)
        m_backend = AudioSystem::connect();
    if (!m_backend || failed(m_backend->defaultEndpoint(flowOfType(type), Role::Console, &device)))
        return nullptr;
    return device;
}

// Expects a list already taken out of m_endpoints. Everything is unregistered before the entries
// are freed, since the listeners hold their addresses. An endpoint whose sessions could not be
// listed has no notifier, hence the test.
void DeviceManage::teardown(EndpointList &endpoints)
{
    for (const auto &endpoint : endpoints) {
        if (endpoint->device && endpoint->sessionNotifier)
            endpoint->device->unregisterSessionListener(endpoint->sessionNotifier);
        for (const auto &record : endpoint->sessions) {
            if (record->control && record->events)
                record->control->unregisterEvents(record->events);
        }
    }
    endpoints.clear();
}

DeviceManage::HRESULT DeviceManage::Uninit()
{
    // No handler starts from here on; waiting creations give up; running ones finish first.
    m_gate->closeAndDrain();
    EndpointList endpoints;
    std::list<std::unique_ptr<SessionEntry>> disconnected;
    {
        std::lock_guard lock(m_mutex);
        // Swapped out under the lock and unregistered after it, so m_mutex is not held during
        // calls to the backend. A second Uninit(), such as the destructor's, finds both lists
        // empty.
        endpoints.swap(m_endpoints);
        disconnected.swap(m_disconnected);
    }
    teardown(endpoints);
    for (const auto &record : disconnected) {
        if (record->control && record->events)
            record->control->unregisterEvents(record->events);
    }
    return 0;
}

// ---- endpoint policy ----

DeviceManage::HRESULT DeviceManage::SetPersistedEndpoint(uint32_t processId, const std::wstring &endpointId, int type)
{
    // Uses the shared connection and not m_backend, so the policy calls do not depend on Init().
    const auto backend = AudioSystem::sharedConnection();
    if (!backend)
        return kServiceNotRunning;
    const PolicyVariant variant = policyVariant();
    // The choice is stored for each role separately. If Console fails, the Multimedia setting
    // already made stays.
    for (const Role role : {Role::Multimedia, Role::Console}) {
        if (const HRESULT result = backend->setPersistedEndpoint(variant, processId, flowOfType(type), role, endpointId);
            failed(result))
            return result;
    }
    return 0;
}

DeviceManage::HRESULT DeviceManage::ClearAllPersistedEndpoints()
{
    const auto backend = AudioSystem::sharedConnection();
    if (!backend)
        return kServiceNotRunning;
    const HRESULT result = backend->clearPersistedEndpoints(policyVariant());
    // Success codes other than 0 are reported as 0 as well.
    return failed(result) ? result : 0;
}

DeviceManage::HRESULT DeviceManage::SetProcessEndpoint(uint32_t processId, const std::wstring &endpointId)
{
    // Stays -1 when no recorded endpoint has this id; the call then returns 1 and sets nothing.
    // The lock covers only the search, not the call to the audio service.
    int type = -1;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &endpoint : m_endpoints) {
            if (endpoint->deviceId == endpointId) {
                type = endpoint->type;
                break;
            }
        }
    }
    if (type < 0)
        return 1;
    return SetPersistedEndpoint(processId, endpointId, type);
}

DeviceManage::HRESULT DeviceManage::SetProcessDefaultEndpoint(uint32_t processId, int type)
{
    // Stores the id of the device that is the default at this moment, not a rule to follow the
    // default.
    const EndpointPtr device = GetDefaultDevice(type);
    if (!device)
        return kNoDefaultEndpoint;
    std::wstring id;
    if (const HRESULT result = device->id(&id); failed(result))
        return result;
    return SetPersistedEndpoint(processId, id, type);
}
