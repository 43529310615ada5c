/*
 * Loads the driver library through its registry entry and checks its functions against a simulated
 * device, held in this process or run by a daemon. An early slot fills the function table that
 * later slots call through m_api, so slot order matters. In-process tests inspect the device
 * object to confirm what a call did; daemon tests change the device with control commands and
 * watch what reaches a window. Each test selects its device, by in-process pointer or by
 * VELMORIX_DEVICE, before its first driver call.
 */
#include "childprocess.h"
#include "devicecontrol.h"
#include "deviceprotocol.h"
#include "devicetestsupport.h"
#include "driverregistration.h"
#include "dynamiclibrary.h"
#include "hiddenmessagewindow.h"
#include "registry.h"
#include "simulateddevice.h"
#include "testpaths.h"
#include "tusbaudioapi.h"
#include "waitableevent.h"

#include <QFile>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <cstring>
#include <thread>

using DeviceTestSupport::route;
using DeviceTestSupport::runControl;
using DeviceTestSupport::tempPath;
using DeviceTestSupport::words;

namespace {

// The driver is given this number and posts it itself; kNotificationMessage is posted by the
// test's own worker thread.
constexpr quint32 kPnpMessage = 0x8003;
constexpr quint32 kNotificationMessage = 0x8005;
constexpr int kRegistryBufferChars = 260;
// Upper limit for one event to arrive from the daemon; the waiting checks go on as soon as their
// condition holds.
constexpr int kWaitMs = 5000;

// One list feeds both the declarations and the lookups, so a function added here gets its pointer
// and is resolved too. X(CloseDevice), for example, becomes a member CloseDevice of type
// TUSBAUDIO_CloseDevice_t, looked up as "TUSBAUDIO_CloseDevice".
#define DRIVER_FUNCTIONS(X) \
    X(GetApiVersion) X(RegisterPnpNotification) X(UnregisterPnpNotification) X(EnumerateDevices) \
    X(GetDeviceCount) X(OpenDeviceByIndex) X(CloseDevice) X(GetDeviceProperties) X(GetASIORelation) \
    X(GetASIOInstanceAllowed) X(SetPreferredASIODevice) X(GetASIOInstanceInfo) \
    X(SetASIOBufferPreferredSize) X(RegisterDeviceNotification) X(ReadDeviceNotification) \
    X(GetSupportedSampleRates) X(GetCurrentSampleRate) X(SetSampleRate) X(GetDspProperty) \
    X(SetDspProperty) X(ClassVendorRequestOut)

// The function table, resolved by name as the driver mixer library does.
struct DriverApi
{
#define DECLARE(name) TUSBAUDIO_##name##_t name = nullptr;
    DRIVER_FUNCTIONS(DECLARE)
#undef DECLARE

    QStringList resolve(const DynamicLibrary &library)
    {
        // Gathers the names not found instead of stopping at the first, so a failed comparison
        // shows them all. Only an empty result means that every pointer may be called.
        QStringList missing;
#define RESOLVE(name)                                                                        \
    name = reinterpret_cast<TUSBAUDIO_##name##_t>(library.resolve("TUSBAUDIO_" #name)); \
    if (!name)                                                                               \
        missing << QStringLiteral("TUSBAUDIO_" #name);
        DRIVER_FUNCTIONS(RESOLVE)
#undef RESOLVE
        return missing;
    }
};

// The class registration's default value, read key by key into a 260-character buffer.
QString driverPathFromRegistry()
{
    RegistryKey clsid, classKey, server;
    // Each key is opened relative to the one before it, and the first failure skips the rest.
    if (clsid.open(RegistryKey::ClassesRoot, "CLSID") != RegistryKey::kSuccess
        || classKey.open(clsid, DriverRegistration::kClassId) != RegistryKey::kSuccess
        || server.open(classKey, "InprocServer32") != RegistryKey::kSuccess)
        return {};
    char16_t buffer[kRegistryBufferChars] = {};
    quint32 type = 0;
    // Counts bytes, not characters: 260 * 2 = 520 going in, and the size of the stored value
    // coming out.
    quint32 size = sizeof buffer;
    if (server.queryValue(QString(), &type, buffer, &size) != RegistryKey::kSuccess
        || (type != RegistryKey::kTypeString && type != RegistryKey::kTypeExpandString))
        return {};
    // The stored value must include its terminator. A three-character path gives size 8 and chars
    // 4; buffer[3] must be 0, and the 3 characters before it are returned. Size 0 is refused
    // first, as chars - 1 would index before the buffer.
    const qsizetype chars = size / 2;
    if (chars == 0 || buffer[chars - 1] != 0)
        return {};
    return QString::fromUtf16(buffer, chars - 1);
}

// What the window received, in order: pnp messages with their wParam, and the notification
// types read on each notification message.
struct WindowRecord
{
    QStringList events;
    // Combined with "and" on each message, so a single delivery on another thread leaves it false
    // for good.
    bool allOnOwnerThread = true;
};

// Qt Test runs the private slots in the order they are declared. A failed check returns from its
// own slot only, and the following slots still run.
class TestUsbAudioDriver : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Read before the variable is overwritten below; suiteRegistrationReachesTheSharedDevice
        // needs the original value.
        m_suiteRegistry = qEnvironmentVariable("VELMORIX_REGISTRY");
        const QString registry = tempPath("registry.json");
        QVERIFY(DriverRegistration::write(registry, DriverRegistration::builtLibraryPath()));
        // From here on, registry reads in this process use the test's own file.
        qputenv("VELMORIX_REGISTRY", registry.toLocal8Bit());
    }

    void suiteRegistrationReachesTheSharedDevice()
    {
        // scripts/test.sh registers the built library and starts a shared daemon; only read here
        if (m_suiteRegistry.isEmpty() || qEnvironmentVariableIsEmpty("VELMORIX_DEVICE"))
            QSKIP("not run by scripts/test.sh");
        const QByteArray ownRegistry = qgetenv("VELMORIX_REGISTRY");
        qputenv("VELMORIX_REGISTRY", m_suiteRegistry.toLocal8Bit());
        const QString path = driverPathFromRegistry();
        // Put back before the first check, because a failing QCOMPARE returns at once and would
        // leave later slots reading the suite's registry.
        qputenv("VELMORIX_REGISTRY", ownRegistry);
        QCOMPARE(path, DriverRegistration::builtLibraryPath());
        // A local library and table, so this slot neither needs nor fills m_library and m_api.
        DynamicLibrary library;
        QVERIFY2(library.load(path), qPrintable(library.errorString()));
        DriverApi api;
        QCOMPARE(api.resolve(library), QStringList());
        // The major version is in the upper 16 bits: 0x00050009 >> 16 is 5.
        QVERIFY(api.GetApiVersion() >> 16 >= 5);
        QCOMPARE(api.EnumerateDevices(), TSTATUS_SUCCESS);
        QCOMPARE(api.GetDeviceCount(), 1u);
        TUsbAudioHandle handle = 0;
        QCOMPARE(api.OpenDeviceByIndex(0, &handle), TSTATUS_SUCCESS);
        TUsbAudioDeviceProperties properties{};
        QCOMPARE(api.GetDeviceProperties(handle, &properties), TSTATUS_SUCCESS);
        QCOMPARE(properties.usbVendorId, 0x3A9Eu);
        QCOMPARE(api.CloseDevice(handle), TSTATUS_SUCCESS);
    }

    void loadsThroughTheRegistry()
    {
        const QString path = driverPathFromRegistry();
        QCOMPARE(path, DriverRegistration::builtLibraryPath());
        // Later slots call through this library and table; without this slot their function
        // pointers would still be null.
        QVERIFY2(m_library.load(path), qPrintable(m_library.errorString()));
        QCOMPARE(m_api.resolve(m_library), QStringList());
        // An unknown name must give null, otherwise the empty list of missing names above would
        // prove nothing.
        QVERIFY(!m_library.resolve("TUSBAUDIO_NoSuchFunction"));

        DynamicLibrary missing;
        QVERIFY(!missing.load(tempPath("nothing.so")));
        QVERIFY(!missing.errorString().isEmpty());
    }

    void opensTheN6AndReadsItsProperties()
    {
        SimulatedDevice device;
        // Takes priority over the daemon in the driver's routing, so the calls below end at this
        // object and its state can be read directly.
        SimulatedDevice::setInProcessDevice(&device);
        QCOMPARE(m_api.GetApiVersion(), 0x00050009u);
        QCOMPARE(m_api.EnumerateDevices(), TSTATUS_SUCCESS);
        QCOMPARE(m_api.GetDeviceCount(), 1u);
        TUsbAudioHandle handle = 0;
        QCOMPARE(m_api.OpenDeviceByIndex(0, &handle), TSTATUS_SUCCESS);
        QVERIFY(handle != 0);

        TUsbAudioDeviceProperties properties{};
        QCOMPARE(m_api.GetDeviceProperties(handle, &properties), TSTATUS_SUCCESS);
        QCOMPARE(properties.usbVendorId, 0x3A9Eu);
        QCOMPARE(properties.usbProductId, 14u);

        // Starts at a value that differs from the expected 0, so the check shows that the call
        // really wrote it.
        uint32_t instance = 0xFFFFFFFF, allowed = 0;
        QCOMPARE(m_api.GetASIORelation(handle, &instance), TSTATUS_SUCCESS);
        QCOMPARE(instance, 0u);
        QCOMPARE(m_api.GetASIOInstanceAllowed(handle, instance, &allowed), TSTATUS_SUCCESS);
        QCOMPARE(allowed, 1u);
        QCOMPARE(m_api.SetPreferredASIODevice(handle, instance), TSTATUS_SUCCESS);
        TUsbAudioAsioInstanceInfo info{};
        QCOMPARE(m_api.GetASIOInstanceInfo(instance, &info), TSTATUS_SUCCESS);
        QCOMPARE(info.sampleRate, 48000u);
        QCOMPARE(info.preferredBufferSize, 256u);
        QCOMPARE(info.bufferSizeCount, 7u);

        uint32_t rates[32] = {};
        uint32_t count = 0;
        // 32 is the room in the array, and count returns how many entries were filled.
        QCOMPARE(m_api.GetSupportedSampleRates(handle, 32, rates, &count), TSTATUS_SUCCESS);
        QCOMPARE(count, 6u);
        QCOMPARE(rates[0], 44100u);
        QCOMPARE(m_api.SetSampleRate(handle, 44100), TSTATUS_SUCCESS);
        uint32_t rate = 0;
        QCOMPARE(m_api.GetCurrentSampleRate(handle, &rate), TSTATUS_SUCCESS);
        QCOMPARE(rate, 44100u);
        // The rate is checked twice, through the driver and on the device itself, so a value
        // merely remembered on the driver side would not pass.
        QCOMPARE(device.sampleRate(), 44100u);

        // safe mode: keep the size, set bit 16
        QCOMPARE(m_api.SetASIOBufferPreferredSize(instance, info.instanceWord, info.preferredBufferSize,
                                                  info.flags | TUSBAUDIO_ASIO_FLAG_SAFE_MODE), TSTATUS_SUCCESS);
        QCOMPARE(device.asioFlags(), TUSBAUDIO_ASIO_FLAG_SAFE_MODE);
        QCOMPARE(m_api.SetASIOBufferPreferredSize(instance, info.instanceWord, 512, 0), TSTATUS_SUCCESS);
        QCOMPARE(device.preferredBufferSize(), 512u);

        const uint8_t data = 1;
        // The data byte and the null pointer do not show up among the logged arguments: the byte
        // is found in vendorRequests(), and the log keeps the eight numbers.
        QCOMPARE(m_api.ClassVendorRequestOut(handle, 1, 0, 1, 0x2200, 0x0100, 1, &data, nullptr, 1000), TSTATUS_SUCCESS);
        QCOMPARE(device.vendorRequests(), QList<QByteArray>{QByteArray(1, '\1')});
        const DriverLogEntry vendorRequest = device.requestLog().constLast();
        QCOMPARE(vendorRequest.function, QString("TUSBAUDIO_ClassVendorRequestOut"));
        QCOMPARE(vendorRequest.args, (QList<quint32>{handle, 1, 0, 1, 0x2200, 0x0100, 1, 1000}));

        QCOMPARE(m_api.CloseDevice(handle), TSTATUS_SUCCESS);
        QCOMPARE(device.openHandleCount(), 0);
        // Cleared while the device still exists, as it is a local that ends with this slot; later
        // slots can then reach a daemon.
        SimulatedDevice::setInProcessDevice(nullptr);
    }

    void eachDspOpcodeReachesTheDevice()
    {
        SimulatedDevice device;
        SimulatedDevice::setInProcessDevice(&device);
        QCOMPARE(m_api.EnumerateDevices(), TSTATUS_SUCCESS);
        TUsbAudioHandle h = 0;
        QCOMPARE(m_api.OpenDeviceByIndex(0, &h), TSTATUS_SUCCESS);

        // The request is taken by value because GetDspProperty writes its answer into the same
        // buffer. A refusal comes back as an empty array, which no successful read here produces.
        const auto read = [&](QByteArray request) {
            const TUsbAudioStatus status = m_api.GetDspProperty(h, request.data(), uint32_t(request.size()));
            return status == TSTATUS_SUCCESS ? request : QByteArray();
        };
        const auto write = [&](const QByteArray &request) {
            // Success alone is not enough: the device's last log entry must also hold the same
            // bytes, so a request changed on the way fails.
            const TUsbAudioStatus status = m_api.SetDspProperty(h, request.constData(), uint32_t(request.size()));
            const DriverLogEntry last = device.requestLog().constLast();
            // the raw request reached the device as it was sent
            return status == TSTATUS_SUCCESS && last.function == "TUSBAUDIO_SetDspProperty" && last.data == request;
        };

        // The two zero words are room for the answer; the first two words come back unchanged.
        QCOMPARE(read(words({77, 42, 0, 0})), words({77, 42, 2, 0x10000}));
        // Expected answers for opcodes 100 to 105, indexed by opcode - 100: opcode 102 takes
        // counts[2], which is 32.
        const quint32 counts[] = {4, 4, 32, 2, 22, 26};
        for (quint32 opcode = 100; opcode <= 105; ++opcode)
            QCOMPARE(read(words({77, opcode, 0})), words({77, opcode, counts[opcode - 100]}));

        // The four numbers given to route() are the same four that crosspointGain() takes to read
        // the value back.
        QVERIFY(write(words({77, 200, route(1, 0, 6, 0), 0x1000000})));
        QCOMPARE(device.crosspointGain(1, 0, 6, 0), 0x1000000u);
        // One request may carry several route and gain pairs. Three pairs after the two leading
        // words make 8 words, and each pair is checked separately.
        QVERIFY(write(words({77, 200, route(2, 16, 6, 2), 0x800000, route(0, 31, 4, 1), 0, route(2, 21, 5, 3), 167772})));
        QCOMPARE(device.crosspointGain(2, 16, 6, 2), 0x800000u);
        QCOMPARE(device.crosspointGain(0, 31, 4, 1), 0u);
        QCOMPARE(device.crosspointGain(2, 21, 5, 3), 167772u);

        // The first of the two bytes carries only the low two bits of the number: 6 & 3 is 2,
        // while the device is asked about 6 below.
        QByteArray nodeGain = words({77, 201});
        nodeGain.append(char(6 & 3)).append(char(2)).append(words({0x800000}));
        QVERIFY(write(nodeGain));
        QCOMPARE(device.nodeGain(6, 2), 0x800000u);
        // Same request with 0 in place of the gain; the device must fill in 0x800000, which makes
        // it equal to nodeGain.
        QByteArray nodeRead = words({77, 201});
        nodeRead.append(char(6 & 3)).append(char(2)).append(words({0}));
        QCOMPARE(read(nodeRead), nodeGain);

        QVERIFY(write(words({77, 300, 1})));
        QVERIFY(device.metersOn());
        // Sets known levels from the device's side, one in and one out, for the meter request
        // below to find.
        QVERIFY(DeviceControl::execute(device, {"level", "in", "2", "8", "-3000"}).ok);
        QVERIFY(DeviceControl::execute(device, {"level", "out", "6", "0", "0"}).ok);
        // Each entry is 8 bytes: a word (0 for in, 1 for out), two single bytes and two bytes of
        // room for the level.
        QByteArray meters = words({77, 301});
        meters += words({0}).append(char(2)).append(char(8)).append(2, '\0');
        meters += words({1}).append(char(6 & 3)).append(char(0)).append(2, '\0');
        const QByteArray levels = read(meters);
        QCOMPARE(levels.size(), meters.size());
        // The entries start after 8 bytes and the level sits 6 bytes into its entry, so the first
        // is at 8 + 6 = 14 and the second at 14 + 8 = 22.
        QCOMPARE(qFromLittleEndian<qint16>(levels.constData() + 14), qint16(-3000));
        QCOMPARE(qFromLittleEndian<qint16>(levels.constData() + 22), qint16(0));
        QVERIFY(write(words({77, 300, 0})));
        QVERIFY(!device.metersOn());
        QCOMPARE(read(meters), QByteArray()); // refused while meters are off

        // a refused request leaves the caller's buffer as it was
        QByteArray bad = words({77, 106, 5});
        QCOMPARE(m_api.GetDspProperty(h, bad.data(), uint32_t(bad.size())), TSTATUS_INVALID_PARAMETER);
        QCOMPARE(bad, words({77, 106, 5}));
        // Handle 0 is never a valid one here, since opening gave a nonzero handle; the meters
        // staying off shows that the refused write had no effect. 12 is the length of three words.
        QCOMPARE(m_api.SetDspProperty(0, words({77, 300, 1}).constData(), 12), TSTATUS_INVALID_HANDLE);
        QVERIFY(!device.metersOn());
        SimulatedDevice::setInProcessDevice(nullptr);
    }

    void overlappingCallsAreRecorded()
    {
        SimulatedDevice device;
        SimulatedDevice::setInProcessDevice(&device);
        // Two calls one after the other must not count as overlapping; they also leave two entries
        // in the log, which the wait below relies on.
        m_api.GetDeviceCount();
        m_api.GetApiVersion();
        QVERIFY(device.overlapErrors().isEmpty());

        // the other call stays in flight for the delay after the device has logged it
        device.setCallDelay(1000);
        std::thread other([this] { m_api.GetDeviceCount(); });
        // The third entry is the other thread's call. Calling before it is logged could put the
        // two calls in the opposite order and change the expected message.
        QTRY_COMPARE(device.requestLog().size(), 3);
        m_api.GetApiVersion();
        // Joined before the errors are compared and before the local device goes away, as the
        // thread is still inside a call to it.
        other.join();
        QCOMPARE(device.overlapErrors(),
                 QStringList{"TUSBAUDIO_GetApiVersion called while TUSBAUDIO_GetDeviceCount was in flight"});
        SimulatedDevice::setInProcessDevice(nullptr);
    }

    void switchingDevicesLeavesTheOldOneBehind()
    {
        QList<quintptr> posted;
        HiddenMessageWindow window([&](quint32, quintptr wParam, qintptr) { posted << wParam; });
        SimulatedDevice first;
        SimulatedDevice::setInProcessDevice(&first);
        // The registration belongs to the driver's client on the first device, which this call
        // attaches.
        QCOMPARE(m_api.RegisterPnpNotification(nullptr, nullptr, &window, kPnpMessage, 0), TSTATUS_SUCCESS);
        first.unplug();
        // The message is posted, so it arrives only once the event loop runs; the check keeps it
        // running while waiting. 2 is the driver's value for a removal, 1 for an arrival.
        QTRY_COMPARE(posted, QList<quintptr>{2});

        // the next call goes to the second device as a new client; the first no longer posts
        SimulatedDevice second;
        SimulatedDevice::setInProcessDevice(&second);
        // Setting the in-process device does not move the driver by itself; this call makes it
        // detach from the first one.
        QCOMPARE(m_api.EnumerateDevices(), TSTATUS_SUCCESS);
        first.plug();
        // Runs the event loop for a moment, so that a message wrongly posted by the first device
        // would be seen.
        QTest::qWait(50);
        QCOMPARE(posted, QList<quintptr>{2});
        // The second device knows a new client without a registration, so the earlier one must not
        // have been carried over.
        QCOMPARE(m_api.UnregisterPnpNotification(), TSTATUS_NOT_REGISTERED);
        SimulatedDevice::setInProcessDevice(nullptr);
    }

    void controlCommandDrivesPlugAndNotifications()
    {
        const QString socket = tempPath("device.sock");
        ChildProcess daemon;
        QVERIFY(daemon.start(TestPaths::binFile("velmorix-device"), {"--socket", socket}));
        // The socket file appearing is the sign that the daemon can be reached; calls made earlier
        // could fail.
        QTRY_VERIFY(QFile::exists(socket));
        qputenv("VELMORIX_DEVICE", socket.toLocal8Bit());

        WindowRecord record;
        TUsbAudioHandle handle = 0;
        HiddenMessageWindow window([&](quint32 message, quintptr wParam, qintptr) {
            // Pushes come in on the link's reader thread, so this checks that the window hands
            // them over on the test object's thread.
            record.allOnOwnerThread = record.allOnOwnerThread && QThread::currentThread() == thread();
            if (message == kPnpMessage) {
                record.events << QStringLiteral("pnp %1").arg(wParam);
            } else if (message == kNotificationMessage) {
                QStringList types;
                uint32_t type = 0, size = 0;
                uint8_t data[TUSBAUDIO_NOTIFY_DATA_BYTES];
                TUsbAudioStatus status;
                // Reads until the queue reports something other than success, because one wake-up
                // may stand for several notifications.
                while ((status = m_api.ReadDeviceNotification(handle, &type, data, sizeof data, &size)) == TSTATUS_SUCCESS)
                    types << QString::number(type);
                // Recorded only when the queue ran empty in the normal way. Any other final status
                // leaves the event out, and the waits below then time out.
                if (status == TSTATUS_NO_MORE_ITEMS)
                    record.events << QStringLiteral("notify ") + types.join(QLatin1Char(','));
            }
        });
        QCOMPARE(m_api.RegisterPnpNotification(nullptr, nullptr, &window, kPnpMessage, 0), TSTATUS_SUCCESS);
        QCOMPARE(m_api.EnumerateDevices(), TSTATUS_SUCCESS);
        QCOMPARE(m_api.OpenDeviceByIndex(0, &handle), TSTATUS_SUCCESS);

        // a worker waits for the driver's event and its own stop event, and posts to the window
        WaitableEvent stop(WaitableEvent::Reset::Manual);
        // Resets itself when the worker wakes, so each wait needs a new signal. The stop event is
        // manual and stays set once it is set.
        WaitableEvent notification(WaitableEvent::Reset::Automatic);
        QCOMPARE(m_api.RegisterDeviceNotification(handle, 0xFFFFFFFF, &notification, 0), TSTATUS_SUCCESS);
        std::thread worker([&] {
            // The result is the index in the list: 1 is the notification, and stop at index 0 ends
            // the loop.
            while (WaitableEvent::waitForAny({&stop, &notification}) == 1)
                window.post(kNotificationMessage);
        });

        QCOMPARE(runControl(socket, {"sample-rate", "44100"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(record.events, QStringList{"notify 1"}, kWaitMs);
        // Sent only after the first event was recorded. Two quick changes could share one wake-up
        // and be read together as a single entry with two types.
        QCOMPARE(runControl(socket, {"buffer-size", "512"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(record.events.size(), 2, kWaitMs);
        QCOMPARE(runControl(socket, {"safe-mode", "on"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(record.events.size(), 3, kWaitMs);
        QCOMPARE(runControl(socket, {"unplug"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(record.events.size(), 4, kWaitMs);
        TUsbAudioDeviceProperties properties{};
        // The handle opened before the unplug stays known but reports the disconnection; it can
        // still be closed below.
        QCOMPARE(m_api.GetDeviceProperties(handle, &properties), TSTATUS_DEVICE_DISCONNECTED);
        // A null event makes the driver forget the one registered for this handle, before the
        // handle is closed.
        QCOMPARE(m_api.RegisterDeviceNotification(handle, 0, nullptr, 0), TSTATUS_SUCCESS);
        QCOMPARE(m_api.CloseDevice(handle), TSTATUS_SUCCESS);
        // Plugs in a device with another product id, so the properties read below must come from
        // the new device and not from the old handle.
        QCOMPARE(runControl(socket, {"plug", "0x3A9E", "9"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(record.events.size(), 5, kWaitMs);
        // Compares the whole order at once: three notifications, then removal (2), then arrival
        // (1).
        QCOMPARE(record.events, (QStringList{"notify 1", "notify 5", "notify 6", "pnp 2", "pnp 1"}));
        QVERIFY(record.allOnOwnerThread);

        QCOMPARE(m_api.EnumerateDevices(), TSTATUS_SUCCESS);
        QCOMPARE(m_api.OpenDeviceByIndex(0, &handle), TSTATUS_SUCCESS);
        QCOMPARE(m_api.GetDeviceProperties(handle, &properties), TSTATUS_SUCCESS);
        QCOMPARE(properties.usbProductId, 9u);

        // meters on, then a level the control command sets
        QCOMPARE(m_api.SetDspProperty(handle, words({77, 300, 1}).constData(), 12), TSTATUS_SUCCESS);
        QCOMPARE(runControl(socket, {"level", "out", "5", "1", "-1500"}), 0);
        // The control command names 5, while the request carries 5 & 3 = 1. With a single entry
        // after two words, the level is again at offset 8 + 6 = 14.
        QByteArray meters = words({77, 301, 1}).append(char(5 & 3)).append(char(1)).append(2, '\0');
        QCOMPARE(m_api.GetDspProperty(handle, meters.data(), uint32_t(meters.size())), TSTATUS_SUCCESS);
        QCOMPARE(qFromLittleEndian<qint16>(meters.constData() + 14), qint16(-1500));
        QCOMPARE(m_api.CloseDevice(handle), TSTATUS_SUCCESS);

        // after unregistering, plugging posts nothing
        QCOMPARE(m_api.UnregisterPnpNotification(), TSTATUS_SUCCESS);
        QCOMPARE(runControl(socket, {"unplug"}), 0);
        // Nothing is expected, so there is no condition to wait for; the fixed wait gives a stray
        // message time to arrive.
        QTest::qWait(200);
        QCOMPARE(record.events.size(), 5);

        // Ends the worker's wait; without it the join would block. The worker uses the window and
        // both events by reference, so it must finish before they go out of scope.
        stop.set();
        worker.join();
        QVERIFY(daemon.stop());
    }

    void failureInjectionMakesTheNamedFunctionFail()
    {
        const QString socket = tempPath("faults.sock");
        ChildProcess daemon;
        QVERIFY(daemon.start(TestPaths::binFile("velmorix-device"), {"--socket", socket}));
        QTRY_VERIFY(QFile::exists(socket));
        qputenv("VELMORIX_DEVICE", socket.toLocal8Bit());

        QCOMPARE(m_api.EnumerateDevices(), TSTATUS_SUCCESS);
        TUsbAudioHandle h = 0;
        QCOMPARE(m_api.OpenDeviceByIndex(0, &h), TSTATUS_SUCCESS);
        // The last argument limits the fault to one call: the first read below returns the given
        // status and the second succeeds.
        QCOMPARE(runControl(socket, {"fail", "TUSBAUDIO_GetDspProperty", "0xEE000099", "1"}), 0);
        QByteArray request = words({77, 42, 0, 0});
        QCOMPARE(m_api.GetDspProperty(h, request.data(), 16), 0xEE000099u);
        // The injected failure must leave the caller's buffer unwritten, as a real refusal does.
        QCOMPARE(request, words({77, 42, 0, 0}));
        QCOMPARE(m_api.GetDspProperty(h, request.data(), 16), TSTATUS_SUCCESS);

        // GetApiVersion returns a version rather than a status, so the injected number comes back
        // as the version itself.
        QCOMPARE(runControl(socket, {"fail", "TUSBAUDIO_GetApiVersion", "0x00040000"}), 0);
        QCOMPARE(m_api.GetApiVersion(), 0x00040000u);
        QCOMPARE(runControl(socket, {"api-version", "5.8"}), 0);
        // "5.8" puts 5 in the upper half and 8 in the lower half. It also shows that the fault
        // above, given without a count, no longer applies.
        QCOMPARE(m_api.GetApiVersion(), 0x00050008u);

        // With "always" the fault outlasts the first call, hence two failing calls before
        // clear-faults ends it.
        QCOMPARE(runControl(socket, {"fail", "TUSBAUDIO_GetASIOInstanceInfo", "0xEE000005", "always"}), 0);
        TUsbAudioAsioInstanceInfo info{};
        QCOMPARE(m_api.GetASIOInstanceInfo(0, &info), 0xEE000005u);
        QCOMPARE(m_api.GetASIOInstanceInfo(0, &info), 0xEE000005u);
        QCOMPARE(runControl(socket, {"clear-faults"}), 0);
        QCOMPARE(m_api.GetASIOInstanceInfo(0, &info), TSTATUS_SUCCESS);
        QCOMPARE(m_api.CloseDevice(h), TSTATUS_SUCCESS);

        // the daemon gone: calls fail, and the version reads 0
        QVERIFY(daemon.stop());
        // VELMORIX_DEVICE still names the stopped daemon's socket, so the driver cannot connect.
        // Functions that return a status can report this; the version and the count can only
        // return 0.
        QCOMPARE(m_api.EnumerateDevices(), TSTATUS_SIMULATION_UNREACHABLE);
        QCOMPARE(m_api.GetApiVersion(), 0u);
        QCOMPARE(m_api.GetDeviceCount(), 0u);
    }

    void cleanupTestCase()
    {
        // Left to the very end, because m_api holds pointers into the library that are no longer
        // valid once it is unloaded.
        m_library.unload();
    }

private:
    // Registry path found at start-up; empty when none was set, which makes the shared device test
    // skip.
    QString m_suiteRegistry;
    DynamicLibrary m_library;
    // Filled by loadsThroughTheRegistry and only usable while m_library stays loaded.
    DriverApi m_api;
};

} // namespace

QTEST_GUILESS_MAIN(TestUsbAudioDriver)
#include "tst_usbaudiodriver.moc"
