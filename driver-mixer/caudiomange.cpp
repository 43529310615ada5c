/*
 * Runs the life of one audio device, from loading the driver library to closing the handle. Load()
 * finds the library through the registry, registers a hidden window for plug events and tries a
 * first open; later arrivals and removals reach OpenDevice() and CloseDevice() as window messages.
 * Driver notifications take a longer path: an event wakes Run(), Run() posts a message, and the
 * window's handler reads the queue and reports the ASIO settings. The device handle is the shared
 * state: 0 means closed, and plug events, notifications and newly set callbacks are handled
 * according to it.
 */
#include "caudiomange.h"

#include "debugoutput.h"
#include "gainunits.h"
#include "registry.h"

#include <QThread>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kSafeModeFlag = TUSBAUDIO_ASIO_FLAG_SAFE_MODE;
constexpr uint32_t kAllNotificationTypes = 0xFFFFFFFF;

// Class request sent at every open (one data byte).
constexpr uint32_t kClassRecipient = 1;
constexpr uint32_t kClassRequestType = 0;
constexpr uint32_t kClassRequest = 1;
constexpr uint32_t kClassValue = 0x2200;
constexpr uint32_t kClassIndex = 0x0100;
constexpr uint32_t kClassTimeoutMs = 1000;

// %NAME% replaced by the environment's value; unknown names stay as written.
QString expandEnvironmentStrings(const QString &text)
{
    QString out;
    int i = 0;
    while (i < text.size()) {
        const int start = text.indexOf(QLatin1Char('%'), i);
        // A lone % has no partner, so the rest of the text is copied as it is: "50%" comes back as
        // "50%".
        const int end = start < 0 ? -1 : text.indexOf(QLatin1Char('%'), start + 1);
        if (start < 0 || end < 0) {
            out += text.mid(i);
            break;
        }
        out += text.mid(i, start - i);
        const QString name = text.mid(start + 1, end - start - 1);
        const QByteArray variable = name.toLocal8Bit();
        if (!name.isEmpty() && qEnvironmentVariableIsSet(variable.constData())) {
            out += qEnvironmentVariable(variable.constData());
            i = end + 1;
        } else {
            // With A unset and B set, "%A%B%" first yields "%A"; the scan then restarts on the
            // second %, which opens B, and B's value is appended.
            out += QLatin1Char('%') + name;
            i = end; // the closing % may open the next name
        }
    }
    return out;
}

// The driver API library's path from its class registration; empty when it cannot be read.
QString driverLibraryPath()
{
    // key by key, as the class registration is opened on Windows
    const QStringList path = QString::fromLatin1(CAudioMange::kDriverClassKey).split(QLatin1Char('\\'));
    RegistryKey key;
    if (key.open(RegistryKey::ClassesRoot, path.first()) != RegistryKey::kSuccess)
        return {};
    for (const QString &name : path.mid(1)) {
        RegistryKey subKey;
        if (subKey.open(key, name) != RegistryKey::kSuccess)
            return {};
        key = subKey;
    }
    char16_t buffer[CAudioMange::kPathBufferChars] = {};
    quint32 type = 0;
    quint32 size = sizeof buffer;
    if (key.queryValue(QString(), &type, buffer, &size) != RegistryKey::kSuccess)
        return {};
    if (type != RegistryKey::kTypeString && type != RegistryKey::kTypeExpandString)
        return {};
    // The size comes back in bytes. "C:\a.dll" with its terminator takes 18 bytes, so 9 units are
    // searched and the terminator is found at index 8.
    const qsizetype units = qsizetype(size / sizeof(char16_t));
    const char16_t *end = std::find(buffer, buffer + units, u'\0');
    if (end == buffer + units)
        return {}; // not terminated inside the buffer
    const QString value = QString::fromUtf16(buffer, end - buffer);
    return type == RegistryKey::kTypeExpandString ? expandEnvironmentStrings(value) : value;
}

// Several product ids can share one model: 5 and 9 both give kModelZQ44Live. An unknown id gives
// -1, on which detectModel() leaves the current model alone.
int modelFromProductId(uint32_t productId)
{
    switch (productId) {
    case 14:
        return kModelN6;
    case 1:
        return kModelN5;
    case 5:
    case 9:
        return kModelZQ44Live;
    case 2:
    case 4:
        return kModelZQ44Lite;
    default:
        return -1;
    }
}

} // namespace

// Built on the first call and destroyed at program exit; the language makes that first
// construction thread-safe.
CAudioMange &CAudioMange::instance()
{
    static CAudioMange object;
    return object;
}

// Recursive because client callbacks run while the lock is held: one that calls an export again on
// the same thread takes the lock a second time instead of deadlocking.
std::recursive_mutex &CAudioMange::lock()
{
    static std::recursive_mutex mutex;
    return mutex;
}

CAudioMange::CAudioMange()
{
    m_mixer.setStereoFlag(true);
}

// The thread must end here. The base destructor would also join it, but only after the
// notification event and window pointer that Run() uses had been destroyed.
CAudioMange::~CAudioMange()
{
    StopThread();
}

bool CAudioMange::loadDriver()
{
    const QString path = driverLibraryPath();
    if (path.isEmpty())
        return false;
    return m_api.load(path);
}

bool CAudioMange::Load()
{
    // Loaded already: a reload would free the library that the open device's handle and the
    // registered window belong to. Nothing changes.
    if (m_api.isLoaded())
        return false;
    if (!loadDriver())
        return false;

    // The mixer works through m_api, so it is created after the library is loaded and destroyed in
    // Unload() before the library goes.
    m_dsp = std::make_unique<DspMixer>(&m_api);
    m_mixer.setDspMixer(m_dsp.get());

    // The window stays after Unload, so a second Load reuses it (rebuilt when another thread
    // loads, or when the thread that built it has ended, since its messages are handled on the
    // thread that built it).
    if (!m_window || !m_window->isOwnerThread()) {
        m_window = std::make_unique<HiddenMessageWindow>(
            [this](quint32 message, quintptr wParam, qintptr lParam) {
                const std::lock_guard<std::recursive_mutex> guard(lock());
                windowProc(message, wParam, lParam);
            });
    }

    // A failed registration does not fail Load(): the device is still opened, but
    // m_registeredWindow stays null, so Run() has no window to post to and no plug events arrive.
    if (m_api.RegisterPnpNotification(nullptr, nullptr, m_window.get(), kPnpMessage, 0) == TSTATUS_SUCCESS) {
        m_registeredWindow = m_window.get();
        m_monitor = this;
    }
    OpenDevice();
    return true;
}

// Undoes Load() in an order that matters: plug events stop first, then the device closes while the
// driver's functions can still be called, then the DSP mixer lets go of m_api, and the library is
// freed last.
void CAudioMange::Unload()
{
    if (m_registeredWindow) {
        if (m_api.UnregisterPnpNotification)
            m_api.UnregisterPnpNotification();
        m_registeredWindow = nullptr;
        m_monitor = nullptr;
    }
    CloseDevice();
    if (m_dsp) {
        m_dsp->reset();
        m_mixer.setDspMixer(nullptr);
        m_dsp.reset();
    }
    m_api.unload();
}

// Returns 0 on success, 1 when a device is already open, 2 when the library is not loaded or no
// device can be found, 6 when the notification thread does not start, and otherwise the driver's
// own status.
uint32_t CAudioMange::OpenDevice()
{
    static const char *const kName = "CAudioMange::OpenDevice";
    m_mixer.setStereoFlag(true);

    if (m_handle != 0) {
        debugOutput("%s: : Another device is already open.\n\n", kName);
        return 1;
    }
    if (!m_api.isLoaded())
        return 2;

    // enumerate, open the first device
    uint32_t status = m_api.EnumerateDevices();
    if (status != TSTATUS_SUCCESS) {
        debugOutput("%s: TUSBAUDIO_EnumerateDevices failed with 0x%08X\n", "CAudioMange::GetDeviceCount", status);
        return 2;
    }
    if (m_api.GetDeviceCount() == 0)
        return 2;
    debugOutput("%s: : Opening device %u.\n\n", kName, 0u);
    status = m_api.OpenDeviceByIndex(0, &m_handle);
    if (status != TSTATUS_SUCCESS) {
        debugOutput("%s: : TUSBAUDIO_OpenDeviceByIndex( %u ) failed with 0x%08X.\n\n", kName, 0u, status);
        // The driver may have written to the handle before failing; 0 keeps isDeviceOpen() false
        // and lets the next arrival try again.
        m_handle = 0;
        return status;
    }

    std::memset(&m_properties, 0, sizeof m_properties);
    status = m_api.GetDeviceProperties(m_handle, &m_properties);
    // Unread properties do not stop the open. They only skip detectModel(), so the mixer keeps the
    // model it had.
    const bool propertiesRead = status == TSTATUS_SUCCESS;
    if (!propertiesRead)
        debugOutput("%s: : TUSBAUDIO_GetDeviceProperties for device %u failed with 0x%08X.\n\n", kName, 0u, status);

    // ASIO instance: the relation exists from driver API 5.9 on
    const bool hasRelation = m_api.majorVersion() > 5 || (m_api.majorVersion() == 5 && m_api.minorVersion() >= 9);
    // Version 5.8 stays on instance 0, while 5.9 and 6.0 ask the driver which instance belongs to
    // this device.
    m_asioInstance = 0;
    if (hasRelation) {
        m_api.GetASIORelation(m_handle, &m_asioInstance);
        uint32_t allowed = 0;
        status = m_api.GetASIOInstanceAllowed(m_handle, m_asioInstance, &allowed);
        if (status != TSTATUS_SUCCESS)
            debugOutput("%s: : TUSBAUDIO_GetASIOInstanceAllowed for device %u failed with 0x%08X.\n\n", kName, 0u,
                        status);
    }
    status = m_api.SetPreferredASIODevice(m_handle, m_asioInstance);
    if (status != TSTATUS_SUCCESS)
        debugOutput("%s: : TUSBAUDIO_SetPreferredASIODevice for device %u failed with 0x%08X.\n\n", kName, 0u,
                    status);

    status = m_api.GetASIOInstanceInfo(m_asioInstance, &m_asioBlock);
    if (status != TSTATUS_SUCCESS) {
        debugOutput("%s: : TUSBAUDIO_GetASIOInstanceInfo failed with 0x%08X.\n\n", kName, status);
        // Closed rather than left half-open, so that the next arrival tries again.
        CloseDevice();
        return status;
    }

    // notifications, then the thread that waits for them
    m_notificationEvent = std::make_unique<WaitableEvent>(WaitableEvent::Reset::Automatic);
    // The event has to exist before the driver is given its pointer, and CloseDevice() withdraws
    // that pointer before freeing it.
    status = m_api.RegisterDeviceNotification(m_handle, kAllNotificationTypes, m_notificationEvent.get(), 0);
    if (status != TSTATUS_SUCCESS) {
        debugOutput("%s: : TUSBAUDIO_RegisterDeviceNotification failed with 0x%08X.\n\n", kName, status);
        CloseDevice();
        return status;
    }
    // StartThread() returns once the thread is running, so from here on a failure or a removal has
    // to go through CloseDevice() to join it.
    if (IsRunning() || !StartThread()) {
        CloseDevice();
        return 6;
    }

    // DSP mixer
    if (m_dsp) {
        // The old state is dropped before the new handle is set. A failed init() resets the mixer
        // again, but the device stays open.
        m_dsp->reset();
        m_dsp->setHandle(m_handle);
        if (m_dsp->init() != DspStatus::kSuccess)
            m_dsp->reset();
    }

    sendClassRequest();

    if (propertiesRead)
        detectModel();

    // When detection was skipped or found nothing, this is the model from before, so the start
    // matrix and the stored settings are those of that model.
    const int model = m_mixer.deviceType();
    m_mixer.buildStartMatrix(model);
    m_mixer.setRecord(model, MixerSettings::read(model));
    if (m_dsp) {
        m_dsp->setCrosspoints(m_mixer.matrixList());
        m_mixer.applyOutputNodeGains();
    }
    return 0;
}

// Runs before detectModel(), so m_lastDetected still names the model of an earlier open. On the
// first open it is -1 and nothing is written to the settings.
void CAudioMange::sendClassRequest()
{
    MixerSettingsRecord &lite = m_mixer.record(kModelZQ44Lite);
    // The byte is taken from the ZQ44 Lite record whatever model is attached, and reduced to 0 or
    // 1: a stored 7 is sent as 1.
    const uint8_t data = lite.spare != 0 ? 1 : 0;
    const uint32_t status = m_api.ClassVendorRequestOut(m_handle, kClassRecipient, kClassRequestType, kClassRequest,
                                                        kClassValue, kClassIndex, 1, &data, nullptr, kClassTimeoutMs);
    if (status != TSTATUS_SUCCESS) {
        // A refused request clears the byte in memory only; the stored settings are not touched.
        lite.spare = 0;
        return;
    }
    // Only a ZQ44 record carries this byte; written to the model that was seen last.
    if (m_lastDetected == kModelZQ44Live || m_lastDetected == kModelZQ44Lite) {
        MixerSettingsRecord &record = m_mixer.record(m_lastDetected);
        record.spare = data;
        MixerSettings::write(m_lastDetected, QLatin1String(MixerSettings::fileInfo(m_lastDetected)->section), record);
    }
}

// A foreign vendor or an unknown product changes nothing, so the device type and m_lastDetected
// keep their values from the last known device.
void CAudioMange::detectModel()
{
    if (m_properties.usbVendorId != kVendorId)
        return;
    const int model = modelFromProductId(m_properties.usbProductId);
    if (model < 0)
        return;
    m_mixer.setDeviceType(model);
    m_lastDetected = model;
    if (isVelmorixModel(model))
        m_mixer.clearMuteLists();
}

// Also cleans up after an OpenDevice() that stopped halfway: StopThread() returns at once when no
// thread was started, and the function pointers are tested because they are null while no library
// is loaded.
void CAudioMange::CloseDevice()
{
    // The thread goes first, as it waits on the event that is freed at the end. Between the two,
    // the driver is told to stop signalling that event and the handle is closed.
    StopThread();
    if (m_api.RegisterDeviceNotification && m_handle != 0)
        m_api.RegisterDeviceNotification(m_handle, 0, nullptr, 0);
    if (m_api.CloseDevice && m_handle != 0)
        m_api.CloseDevice(m_handle);
    m_handle = 0;
    m_notificationEvent.reset();
}

unsigned CAudioMange::Run()
{
    static const char *const kName = "CAudioMange::Run";
    for (;;) {
        // The index follows the order of the list: 0 is stop, 1 is the driver's notification.
        const int index = WaitableEvent::waitForAny({&m_stop, m_notificationEvent.get()});
        if (index == 0)
            return 0;
        if (index == 1) {
            // The queue is not read here: that needs the device handle, which is guarded by the
            // lock this thread must not take. Posting moves the work to the window's thread.
            debugOutput("%s: : Notification event detected.\n\n", kName);
            HiddenMessageWindow *window = m_registeredWindow.load();
            if (!window || !window->post(kDeviceNotificationMessage, 0, 0))
                debugOutput("%s: : PostMessage(WM_DEVICE_NOTIFICATION) failed.\n\n", kName);
            // The event resets itself and holds a single signal, so notifications that come during
            // the pause merge into one message. None is lost, since the handler empties the whole
            // queue. A stop request can wait this long as well.
            QThread::msleep(kNotificationPauseMs);
            continue;
        }
        if (index != WaitableEvent::kTimedOut)
            debugOutput("%s: : Unexpected event index %d detected.\n\n", kName, index);
        // Keeps the loop from spinning when the wait returns at once without either event.
        QThread::msleep(kUnexpectedWaitPauseMs);
    }
}

void CAudioMange::windowProc(uint32_t message, quintptr wParam, qintptr)
{
    if (message == kPnpMessage)
        handlePnp(wParam);
    else if (message == kDeviceNotificationMessage)
        HandleDeviceNotificationMessage();
}

void CAudioMange::handlePnp(quintptr wParam)
{
    // An arrival counts only while no device is open and a removal only while one is, so repeated
    // messages do not reopen the device or report it twice.
    if (wParam == kPnpArrival && m_handle == 0) {
        OpenDevice();
        if (m_handle == 0)
            OpenDevice(); // one more try; a device that opens now is reported as on the first
        if (m_handle != 0) {
            if (m_connectCallback)
                m_connectCallback(m_mixer.deviceType(), 1);
            switchMetersOn();
            reportAsioInfo();
        }
    } else if (wParam == kPnpRemoval && m_handle != 0) {
        CloseDevice();
        // Closing does not change the device type, so the client is told which model has gone.
        if (m_connectCallback)
            m_connectCallback(m_mixer.deviceType(), 0);
        // With the handle at 0, FillAsioInfo() returns a zeroed block, which clears the values the
        // client was given earlier.
        reportAsioInfo();
    }
}

void CAudioMange::HandleDeviceNotificationMessage()
{
    static const char *const kName = "CAudioMange::HandleDeviceNotificationMessage";
    // A message posted before the device was closed can still be delivered afterwards.
    if (m_handle == 0) {
        debugOutput("%s: Device is not open.\n\n", kName);
        return;
    }
    std::vector<uint32_t> types;
    uint32_t status = TSTATUS_SUCCESS;
    // Reads until the driver returns anything but success; TSTATUS_NO_MORE_ITEMS is the normal
    // end. The types are handed on only after the queue has been emptied.
    for (;;) {
        uint32_t type = 0;
        uint8_t data[TUSBAUDIO_NOTIFY_DATA_BYTES] = {};
        uint32_t size = 0;
        status = m_api.ReadDeviceNotification(m_handle, &type, data, sizeof data, &size);
        if (status != TSTATUS_SUCCESS)
            break;
        // Keeps the first occurrence: sample rate, buffer size, sample rate gives two calls, in
        // that order.
        if (std::find(types.begin(), types.end(), type) == types.end())
            types.push_back(type);
    }
    if (status == TSTATUS_NO_MORE_ITEMS)
        debugOutput("%s: : TUSBAUDIO_ReadDeviceNotification returned with TSTATUS_NO_MORE_ITEMS.\n\n", kName);
    else
        debugOutput("%s: : TUSBAUDIO_ReadDeviceNotification failed with 0x%08X.\n\n", kName, status);
    debugOutput("%s: : size: %d\n\n", kName, int(types.size()));
    for (uint32_t type : types) {
        if (m_monitor)
            m_monitor->OnDeviceNotification(type);
    }
}

void CAudioMange::OnDeviceNotification(uint32_t type)
{
    if (type == TUSBAUDIO_NOTIFY_SAMPLE_RATE || type == TUSBAUDIO_NOTIFY_BUFFER_SIZE
        || type == TUSBAUDIO_NOTIFY_ASIO_FLAGS || type == TUSBAUDIO_NOTIFY_ASIO_CLIENTS)
        reportAsioInfo();
}

void CAudioMange::switchMetersOn()
{
    if (m_dsp)
        m_dsp->metersOn();
}

void CAudioMange::reportAsioInfo()
{
    if (!m_asioCallback)
        return;
    const AsioInfo info = FillAsioInfo();
    m_asioCallback(&info);
}

// A client that registers after the device was opened gets its connect report at once, as there
// will be no arrival message for it. Null removes the callback.
void CAudioMange::setConnectCallback(DeviceConnectStatusCallback callback)
{
    m_connectCallback = callback;
    if (m_handle != 0 && callback) {
        callback(m_mixer.deviceType(), 1);
        switchMetersOn();
    }
}

void CAudioMange::setAsioCallback(AsioInfoCallback callback)
{
    m_asioCallback = callback;
    if (m_handle != 0 && callback)
        reportAsioInfo();
}

// Fills the block only when a device is open, an instance is known and the library is loaded.
// Callers must not use the block after false.
bool CAudioMange::GetAsioInfo(TUsbAudioAsioInstanceInfo *block)
{
    if (m_handle == 0 || m_asioInstance == kNoAsioInstance || !m_api.GetASIOInstanceInfo)
        return false;
    const uint32_t status = m_api.GetASIOInstanceInfo(m_asioInstance, block);
    if (status != TSTATUS_SUCCESS) {
        debugOutput("%s: : TUSBAUDIO_GetASIOInstanceInfo failed with 0x%08X.\n\n", "CAudioMange::GetAsioInfo", status);
        return false;
    }
    return true;
}

// Turns the driver's instance block into client units: latencies in milliseconds, rates in kHz. If
// the block cannot be read, everything is 0.
AsioInfo CAudioMange::FillAsioInfo()
{
    AsioInfo info;
    std::memset(&info, 0, sizeof info);
    TUsbAudioAsioInstanceInfo block{};
    if (!GetAsioInfo(&block))
        return info;
    const uint32_t sizes = std::min<uint32_t>(block.bufferSizeCount, 32);
    for (uint32_t i = 0; i < sizes && i < TUSBAUDIO_MAX_ASIO_BUFFER_SIZES; ++i)
        info.supportedSizes[i] = block.bufferSizes[i];
    info.supportedSizesCount = block.bufferSizeCount;
    info.preferredSize = block.preferredBufferSize;
    // A rate of 0 would divide by zero: no delays then.
    if (block.sampleRate != 0) {
        // Samples to milliseconds: 256 samples at 48000 Hz give 256 * 1000 / 48000, about 5.33 ms.
        info.currentInputDelay = float(double(block.inputLatency) * 1000.0 / block.sampleRate);
        info.currentOutputDelay = float(double(block.outputLatency) * 1000.0 / block.sampleRate);
    }
    info.activeAsioClients = block.activeClients;
    info.isSafeMode = (block.flags & kSafeModeFlag) ? 1 : 0;
    uint32_t rates[32] = {};
    uint32_t count = 0;
    // A failed query leaves the list of rates empty but keeps the rest of the report.
    if (m_api.GetSupportedSampleRates(m_handle, 32, rates, &count) != TSTATUS_SUCCESS)
        count = 0;
    // The driver's count is not relied on beyond the 32 entries that the array holds.
    count = std::min<uint32_t>(count, 32);
    for (uint32_t i = 0; i < count; ++i)
        info.supportedSampleRates[i] = float(rates[i]) / 1000.0f;
    info.supportedSampleRatesCount = count;
    info.currentSampleRate = float(block.sampleRate) / 1000.0f;
    return info;
}

bool CAudioMange::GetDeviceInfo(TUsbAudioDeviceProperties *properties)
{
    if (m_handle == 0 || !m_api.GetDeviceProperties)
        return false;
    const uint32_t status = m_api.GetDeviceProperties(m_handle, properties);
    if (status != TSTATUS_SUCCESS) {
        debugOutput("%s: : TUSBAUDIO_GetDeviceProperties for device %u failed with 0x%08X.\n\n",
                    "CAudioMange::GetDeviceInfo", 0u, status);
        return false;
    }
    return true;
}

// Either pointer may be null. When the properties cannot be read, both ids are -1, which sets them
// apart from a real id.
void CAudioMange::getDeviceId(int *productId, int *vendorId)
{
    TUsbAudioDeviceProperties properties{};
    const bool read = GetDeviceInfo(&properties);
    if (productId)
        *productId = read ? int(properties.usbProductId) : -1;
    if (vendorId)
        *vendorId = read ? int(properties.usbVendorId) : -1;
}

bool CAudioMange::setCurrentSampleRate(float kHz)
{
    if (!m_api.GetCurrentSampleRate || !m_api.SetSampleRate)
        return false;
    // The client counts in kHz, the driver in Hz: 48.0 becomes 48000. A rate that is already set
    // returns true without a call to SetSampleRate.
    const auto rate = uint32_t(kHz * 1000.0f);
    uint32_t current = 0;
    if (m_api.GetCurrentSampleRate(m_handle, &current) != TSTATUS_SUCCESS)
        return false;
    if (current == rate)
        return true;
    return m_api.SetSampleRate(m_handle, rate) == TSTATUS_SUCCESS;
}

// The driver call sets size and flags together, so the current block is read first and its flags
// go back unchanged; otherwise a new size could switch safe mode.
bool CAudioMange::setCurrentBufferSize(unsigned samples)
{
    TUsbAudioAsioInstanceInfo block{};
    if (m_asioInstance == kNoAsioInstance || !GetAsioInfo(&block))
        return false;
    return m_api.SetASIOBufferPreferredSize(m_asioInstance, block.instanceWord, samples, block.flags)
        == TSTATUS_SUCCESS;
}

bool CAudioMange::setSafeMode(bool on)
{
    TUsbAudioAsioInstanceInfo block{};
    if (!GetAsioInfo(&block))
        return false;
    // Only the safe mode bit changes; the other flags and the preferred size are sent back as they
    // were read.
    const uint32_t flags = on ? (block.flags | kSafeModeFlag) : (block.flags & ~kSafeModeFlag);
    return m_api.SetASIOBufferPreferredSize(m_asioInstance, block.instanceWord, block.preferredBufferSize, flags)
        == TSTATUS_SUCCESS;
}
