/*
 * Checks a simulated audio device at three levels: driver calls made in process, text control
 * commands, and a daemon process reached over a local socket. In the in-process tests a Client
 * attaches to a SimulatedDevice, opens a handle and sends calls, while the test changes the device
 * directly or through DeviceControl and compares replies, stored state, pushes and the request
 * log. Each test function builds its own device, so state does not carry over between tests or
 * data rows. DSP requests and replies are raw little-endian byte blocks, built by the small
 * helpers at the top. The last test repeats a short call and push sequence over the socket.
 */
#include "childprocess.h"
#include "devicecontrol.h"
#include "devicetestsupport.h"
#include "deviceprotocol.h"
#include "hidbus.h"
#include "ipcframe.h"
#include "simulateddevice.h"
#include "tusbaudioapi.h"
#include "velmorixpcinterface.h"
#include "testpaths.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTest>
#include <QtEndian>

using namespace DeviceProtocol;

using DeviceTestSupport::route;
using DeviceTestSupport::runControlProgram;
using DeviceTestSupport::tempPath;
using DeviceTestSupport::words;

namespace {

// Builds the 14-byte block of opcode 201: two header words in bytes 0 to 7, the type byte at 8,
// the id at 9 and the gain at 10 to 13. The gain is not aligned to a word, so it is appended as
// four raw bytes instead of going through words(). Output types are passed already reduced to two
// bits, for example 6 & 3 = 2.
QByteArray nodeGainRequest(quint8 typeByte, quint8 id, quint32 gain)
{
    QByteArray bytes = words({77, 201});
    bytes.append(char(typeByte)).append(char(id));
    char le[4];
    qToLittleEndian(gain, le);
    return bytes.append(le, 4);
}

// One 8-byte entry of a meter read: the side word (0 input, 1 output), type, id and two zero
// bytes. The device answers with the level in those last two bytes, where meterLevel() picks it
// up.
QByteArray meterEntry(quint32 side, quint8 type, quint8 id)
{
    return words({side}).append(char(type)).append(char(id)).append(2, '\0');
}

// Skips the 8-byte header and the earlier entries, then reads the signed level at offset 6 of the
// entry: entry 0 is read at byte 14, entry 1 at byte 22. The reply must hold that entry, since the
// length is not checked here.
qint16 meterLevel(const QByteArray &reply, int entry)
{
    return qFromLittleEndian<qint16>(reply.constData() + 8 + 8 * entry + 6);
}

// A driver client of the device: calls it and records its pushes.
struct Client : DriverClientSink
{
    // Attaching in the constructor and detaching in the destructor means the device must outlive
    // the client, so tests declare the device first.
    explicit Client(SimulatedDevice &device) : device(device), id(device.attachClient(this)) {}
    ~Client() override { device.detachClient(id); }

    // The fourth field of the call, the name of a call already in flight, stays empty here; the
    // overlap test bypasses this helper to set it.
    DriverReply call(DriverFunction function, QList<quint32> args = {}, const QByteArray &data = {})
    {
        return device.driverCall(id, {function, args, data, {}});
    }
    // Enumerates first because opening by index works on the latest enumeration, and one made
    // before a plug is refused. Returns 0 when opening fails, and 0 is never accepted as a handle
    // by the calls tested here.
    quint32 open()
    {
        call(DriverFunction::EnumerateDevices);
        const DriverReply reply = call(DriverFunction::OpenDeviceByIndex, {0});
        return reply.status == TSTATUS_SUCCESS ? reply.values.value(0) : 0;
    }
    // The direction is part of the request: the same opcode can be valid through one function and
    // refused through the other.
    DriverReply dsp(quint32 handle, bool read, const QByteArray &request)
    {
        return call(read ? DriverFunction::GetDspProperty : DriverFunction::SetDspProperty, {handle}, request);
    }
    // Drains the queue of one handle and returns the types in reading order. The loop ends on the
    // first status other than success, which is kept in lastReadStatus so that a test can tell an
    // empty queue from another error.
    QList<quint32> readNotificationTypes(quint32 handle)
    {
        QList<quint32> types;
        for (;;) {
            const DriverReply reply = call(DriverFunction::ReadDeviceNotification, {handle, 64});
            if (reply.status != TSTATUS_SUCCESS) {
                lastReadStatus = reply.status;
                return types;
            }
            types << reply.values.value(0);
        }
    }

    // The two pushes are only recorded. A waiting push carries just the handle; the notification
    // itself has to be fetched with ReadDeviceNotification.
    void pnpChanged(bool arrived) override { pnp << arrived; }
    void notificationsWaiting(quint32 handle) override { waiting << handle; }

    SimulatedDevice &device;
    int id;
    QList<bool> pnp;
    QList<quint32> waiting;
    quint32 lastReadStatus = 0;
};

} // namespace

class TestSimulatedDevice : public QObject
{
    Q_OBJECT
private slots:
    // Each row holds one request and its exact answer. Refused rows expect an empty reply, and
    // several of them aim at crosspoint 1,0 to 6,0, node 6,0 or the meter switch, which are the
    // places dspRequests() then checks for unwanted changes.
    void dspRequests_data()
    {
        QTest::addColumn<bool>("read");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<quint32>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("opcode 42 gives interface version 2") << true << words({77, 42, 0, 0}) << TSTATUS_SUCCESS << words({77, 42, 2, 0x10000});
        QTest::newRow("opcode 100 counts the type-5 outputs") << true << words({77, 100, 0}) << TSTATUS_SUCCESS << words({77, 100, 4});
        QTest::newRow("opcode 101 counts the type-1 inputs") << true << words({77, 101, 0}) << TSTATUS_SUCCESS << words({77, 101, 4});
        QTest::newRow("opcode 102 counts the type-0 inputs") << true << words({77, 102, 0}) << TSTATUS_SUCCESS << words({77, 102, 32});
        QTest::newRow("opcode 103 counts the type-4 outputs") << true << words({77, 103, 0}) << TSTATUS_SUCCESS << words({77, 103, 2});
        QTest::newRow("opcode 104 counts the type-2 inputs") << true << words({77, 104, 0}) << TSTATUS_SUCCESS << words({77, 104, 22});
        QTest::newRow("opcode 105 counts the type-6 outputs") << true << words({77, 105, 0}) << TSTATUS_SUCCESS << words({77, 105, 26});
        QTest::newRow("version request through the write function") << false << words({77, 42, 0, 0}) << TSTATUS_INVALID_PARAMETER << QByteArray();
        QTest::newRow("count request without its payload word") << true << words({77, 100}) << TSTATUS_INVALID_PARAMETER << QByteArray();
        QTest::newRow("another property id") << true << words({78, 100, 0}) << TSTATUS_INVALID_PARAMETER << QByteArray();
        QTest::newRow("unknown opcode") << true << words({77, 106, 0}) << TSTATUS_INVALID_PARAMETER << QByteArray();
        QTest::newRow("request shorter than its header") << true << words({77}) << TSTATUS_INVALID_PARAMETER << QByteArray();
        // This request is well formed and would be stored through the write function, so the
        // direction alone causes the refusal.
        QTest::newRow("crosspoint through the read function") << true << words({77, 200, route(1, 0, 6, 0), 1}) << TSTATUS_INVALID_PARAMETER << QByteArray();
        QTest::newRow("crosspoint from input type 3") << false << words({77, 200, route(3, 0, 6, 0), 1}) << TSTATUS_INVALID_PARAMETER << QByteArray();
        // The output type travels as its low two bits, so 7 becomes 3 on the wire. Types 4, 5 and
        // 6 become 0, 1 and 2, which leaves 3 as the value without an output type.
        QTest::newRow("crosspoint to output type 7") << false << words({77, 200, route(1, 0, 7, 0), 1}) << TSTATUS_INVALID_PARAMETER << QByteArray();
        // The trailing 5 is a route word without its gain. Pairs are two words each, so the part
        // after the header must be a multiple of 8 bytes.
        QTest::newRow("crosspoint list with half a pair") << false << words({77, 200, route(1, 0, 6, 0), 1, 5}) << TSTATUS_INVALID_PARAMETER << QByteArray();
        QTest::newRow("crosspoint list without pairs") << false << words({77, 200}) << TSTATUS_INVALID_PARAMETER << QByteArray();
        QTest::newRow("node gain with type byte 3") << false << nodeGainRequest(3, 0, 1) << TSTATUS_INVALID_PARAMETER << QByteArray();
        // The full block has 14 bytes, so cutting it to 13 removes the top byte of the gain.
        QTest::newRow("node gain one byte short") << false << nodeGainRequest(2, 0, 1).left(13) << TSTATUS_INVALID_PARAMETER << QByteArray();
        QTest::newRow("meter switch with value 2") << false << words({77, 300, 2}) << TSTATUS_INVALID_PARAMETER << QByteArray();
        QTest::newRow("meter read while meters are off") << true << words({77, 301}) + meterEntry(0, 1, 0) << TSTATUS_INVALID_REQUEST << QByteArray();
        // Meters are off in this row too, yet the status differs from the row above: a malformed
        // entry is reported before the meter state is looked at.
        QTest::newRow("meter entry with side 2") << true << words({77, 301}) + meterEntry(2, 1, 0) << TSTATUS_INVALID_PARAMETER << QByteArray();
    }
    void dspRequests()
    {
        QFETCH(bool, read);
        QFETCH(QByteArray, request);
        QFETCH(quint32, status);
        QFETCH(QByteArray, reply);
        SimulatedDevice device;
        Client client(device);
        const quint32 handle = client.open();
        const DriverReply answer = client.dsp(handle, read, request);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.data, reply);
        if (status != TSTATUS_SUCCESS) {
            // A refused request must leave the mixer as it started: no gain stored for the
            // crosspoint, unity (0x1000000) on the node and meters off.
            QVERIFY(!device.crosspointGain(1, 0, 6, 0).has_value());
            QCOMPARE(device.nodeGain(6, 0), 0x1000000u);
            QVERIFY(!device.metersOn());
        }
        // the log holds the raw request
        QCOMPARE(device.requestLog().constLast().data, request);
        QCOMPARE(device.requestLog().constLast().status, status);
    }

    void dspRequestsChangeTheMixer()
    {
        SimulatedDevice device;
        Client client(device);
        const quint32 h = client.open();

        // byte 0 input type, 1 input id, 2 output type AND 3, 3 output id
        QCOMPARE(route(2, 21, 5, 3), 0x03011502u);
        QCOMPARE(words({0x03011502}), QByteArray::fromHex("02150103"));

        // opcode 200 with two pairs, each with its own gain
        QCOMPARE(client.dsp(h, false, words({77, 200, route(1, 0, 6, 0), 0x1000000, route(2, 21, 5, 3), 0x800000})).status, TSTATUS_SUCCESS);
        QCOMPARE(device.crosspointGain(1, 0, 6, 0), 0x1000000u);
        QCOMPARE(device.crosspointGain(2, 21, 5, 3), 0x800000u);
        // a bad pair anywhere stores nothing of the list
        QCOMPARE(client.dsp(h, false, words({77, 200, route(0, 5, 4, 1), 7, route(1, 0, 7, 0), 9})).status, TSTATUS_INVALID_PARAMETER);
        QVERIFY(!device.crosspointGain(0, 5, 4, 1).has_value());

        // opcode 201: written, then read back in bytes 10..13; an untouched node reads unity
        QCOMPARE(client.dsp(h, false, nodeGainRequest(6 & 3, 1, 0x800000)).status, TSTATUS_SUCCESS);
        // The device is asked with the full type 6 although the request carried 2. Node gain
        // requests have no side field, so the two bits stand for an output type here.
        QCOMPARE(device.nodeGain(6, 1), 0x800000u);
        // The read reply is the request echoed with its gain field filled in, so the gain of 0
        // sent here is only a placeholder.
        QCOMPARE(client.dsp(h, true, nodeGainRequest(6 & 3, 1, 0)).data, nodeGainRequest(6 & 3, 1, 0x800000));
        QCOMPARE(client.dsp(h, true, nodeGainRequest(5 & 3, 0, 0)).data, nodeGainRequest(5 & 3, 0, 0x1000000));

        // opcodes 300 and 301: levels as the control command set them, silence elsewhere
        QVERIFY(DeviceControl::execute(device, {"level", "in", "1", "0", "-3000"}).ok);
        QVERIFY(DeviceControl::execute(device, {"level", "out", "6", "1", "200"}).ok);
        QCOMPARE(client.dsp(h, false, words({77, 300, 1})).status, TSTATUS_SUCCESS);
        QVERIFY(device.metersOn());
        // The last two entries both have type byte 2. Only the side word separates output type 6,
        // id 1 from input type 2, id 5, and the latter was never given a level.
        const QByteArray meters = words({77, 301}) + meterEntry(0, 1, 0) + meterEntry(1, 6 & 3, 1) + meterEntry(0, 2, 5);
        const DriverReply levels = client.dsp(h, true, meters);
        QCOMPARE(levels.status, TSTATUS_SUCCESS);
        QCOMPARE(meterLevel(levels.data, 0), qint16(-3000));
        QCOMPARE(meterLevel(levels.data, 1), qint16(200));
        QCOMPARE(meterLevel(levels.data, 2), SimulatedDevice::kSilentLevel);
        // Unlike a crosspoint list, a meter read without entries is accepted.
        QCOMPARE(client.dsp(h, true, words({77, 301})).status, TSTATUS_SUCCESS); // header alone
        // Switching off here also gives the last check its meaning: had meters stayed on, a
        // refused switch-on could not be told from an accepted one.
        QCOMPARE(client.dsp(h, false, words({77, 300, 0})).status, TSTATUS_SUCCESS);
        QCOMPARE(client.dsp(h, true, meters).status, TSTATUS_INVALID_REQUEST);

        // without a valid handle nothing reaches the mixer
        QCOMPARE(client.dsp(0, false, words({77, 300, 1})).status, TSTATUS_INVALID_HANDLE);
        QVERIFY(!device.metersOn());
    }

    // The counts are listed in opcode order, 100 to 105, so counts[0] is the number of type-5
    // outputs and counts[5] the number of type-6 outputs. Vendor and product decide together:
    // product 14 of another vendor gets the small fallback counts and no PC interface.
    void modelDecidesNodeCountsAndPcInterface_data()
    {
        QTest::addColumn<quint32>("vendor");
        QTest::addColumn<quint32>("product");
        QTest::addColumn<QList<quint32>>("counts");
        QTest::addColumn<int>("pcProduct"); // -1: no PC HID interface
        const QList<quint32> n6{4, 4, 32, 2, 22, 26}, live{4, 4, 2, 2, 14, 12}, lite{2, 2, 2, 2, 12, 12}, other{2, 2, 2, 2, 2, 2};
        QTest::newRow("N6, product 14") << 0x3A9Eu << 14u << n6 << 0x000E;
        QTest::newRow("N5, product 1") << 0x3A9Eu << 1u << n6 << 0x0001;
        QTest::newRow("ZQ44Live, product 5") << 0x3A9Eu << 5u << live << -1;
        QTest::newRow("ZQ44Live, product 9") << 0x3A9Eu << 9u << live << -1;
        QTest::newRow("ZQ44Lite, product 2") << 0x3A9Eu << 2u << lite << -1;
        QTest::newRow("ZQ44Lite, product 4") << 0x3A9Eu << 4u << lite << -1;
        QTest::newRow("unknown product 7") << 0x3A9Eu << 7u << other << -1;
        QTest::newRow("another vendor with product 14") << 0x1234u << 14u << other << -1;
    }
    void modelDecidesNodeCountsAndPcInterface()
    {
        QFETCH(quint32, vendor);
        QFETCH(quint32, product);
        QFETCH(QList<quint32>, counts);
        QFETCH(int, pcProduct);
        SimulatedDevice device(false);
        device.plug(vendor, product);
        // The interface must exist exactly for the models that have one, carry the product id of
        // the plugged device and be the only one on the HID bus.
        const auto pc = device.pcInterface();
        QCOMPARE(pc ? int(pc->info().productId) : -1, pcProduct);
        QCOMPARE(device.hidBus().presentInterfaces().size(), pc ? 1 : 0);
        // Unplugging must take the interface off the bus as well. The device is then plugged again
        // because the driver calls below need a device to open.
        device.unplug();
        QVERIFY(!device.pcInterface());
        QVERIFY(device.hidBus().presentInterfaces().isEmpty());
        device.plug(vendor, product);
        Client client(device);
        const quint32 h = client.open();
        const DriverReply properties = client.call(DriverFunction::GetDeviceProperties, {h});
        QCOMPARE(properties.data.left(8), words({vendor, product}));
        // Only the count word may differ from the request. For opcode 102 on the 14 model, {77,
        // 102, 0} comes back as {77, 102, 32}.
        for (quint32 opcode = 100; opcode <= 105; ++opcode)
            QCOMPARE(client.dsp(h, true, words({77, opcode, 0})).data, words({77, opcode, counts[opcode - 100]}));
    }

    void asioInformationAndRates()
    {
        SimulatedDevice device;
        Client client(device);
        const quint32 h = client.open();
        QCOMPARE(client.call(DriverFunction::GetASIORelation, {h}).values, QList<quint32>{0});
        QCOMPARE(client.call(DriverFunction::GetASIOInstanceAllowed, {h, 0}).values, QList<quint32>{1});
        QCOMPARE(client.call(DriverFunction::SetPreferredASIODevice, {h, 0}).status, TSTATUS_SUCCESS);

        // This call takes an ASIO instance index, not a device handle, so 0 is valid here and 3 is
        // out of range.
        const DriverReply info = client.call(DriverFunction::GetASIOInstanceInfo, {0});
        // A failed QCOMPARE leaves the test function, so a reply of unexpected size never reaches
        // the memcpy below.
        QCOMPARE(info.data.size(), 196);
        TUsbAudioAsioInstanceInfo block{};
        std::memcpy(&block, info.data.constData(), sizeof block);
        QCOMPARE(block.sampleRate, 48000u);
        QCOMPARE(block.preferredBufferSize, 256u);
        QCOMPARE(block.bufferSizeCount, 7u);
        QCOMPARE(block.bufferSizes[0], 32u);
        QCOMPARE(block.bufferSizes[6], 2048u);
        QCOMPARE(block.flags & TUSBAUDIO_ASIO_FLAG_SAFE_MODE, 0u);
        QVERIFY(block.inputLatency > 0 && block.outputLatency > 0);
        QCOMPARE(client.call(DriverFunction::GetASIOInstanceInfo, {3}).status, TSTATUS_INVALID_PARAMETER);

        // the buffer size call must hand back word 1 and a supported size
        QCOMPARE(client.call(DriverFunction::SetASIOBufferPreferredSize, {0, block.instanceWord + 1, 512, 0}).status, TSTATUS_INVALID_PARAMETER);
        QCOMPARE(client.call(DriverFunction::SetASIOBufferPreferredSize, {0, block.instanceWord, 500, 0}).status, TSTATUS_INVALID_PARAMETER);
        QCOMPARE(device.preferredBufferSize(), 256u);
        // One call sets both the buffer size and the flags, so both are checked.
        QCOMPARE(client.call(DriverFunction::SetASIOBufferPreferredSize, {0, block.instanceWord, 512, TUSBAUDIO_ASIO_FLAG_SAFE_MODE}).status, TSTATUS_SUCCESS);
        QCOMPARE(device.preferredBufferSize(), 512u);
        QCOMPARE(device.asioFlags(), TUSBAUDIO_ASIO_FLAG_SAFE_MODE);

        QCOMPARE(client.call(DriverFunction::GetSupportedSampleRates, {h, 32}).values, (QList<quint32>{44100, 48000, 88200, 96000, 176400, 192000}));
        // The second argument limits how many rates come back: 32 leaves room for all six, 2
        // returns the first two.
        QCOMPARE(client.call(DriverFunction::GetSupportedSampleRates, {h, 2}).values, (QList<quint32>{44100, 48000}));
        QCOMPARE(client.call(DriverFunction::SetSampleRate, {h, 12345}).status, TSTATUS_INVALID_PARAMETER);
        QCOMPARE(client.call(DriverFunction::SetSampleRate, {h, 96000}).status, TSTATUS_SUCCESS);
        QCOMPARE(client.call(DriverFunction::GetCurrentSampleRate, {h}).values, QList<quint32>{96000});

        // The payload byte is what vendorRequests() records; the setup arguments are not part of
        // the recorded entry.
        QCOMPARE(client.call(DriverFunction::ClassVendorRequestOut, {h, 1, 0, 1, 0x2200, 0x0100, 1, 1000}, QByteArray(1, '\1')).status, TSTATUS_SUCCESS);
        QCOMPARE(device.vendorRequests(), QList<QByteArray>{QByteArray(1, '\1')});
    }

    void notificationsQueueInOrderPerHandle()
    {
        SimulatedDevice device;
        Client client(device);
        const quint32 h = client.open();
        // The second argument is a bit mask of notification types, and all bits set lets every
        // type through.
        QCOMPARE(client.call(DriverFunction::RegisterDeviceNotification, {h, 0xFFFFFFFF, 1, 0}).status, TSTATUS_SUCCESS);

        QVERIFY(device.setSampleRate(44100));
        // One change gives one push naming the handle, and the read below returns the type in
        // values and the new rate in data. After that the queue is empty.
        QCOMPARE(client.waiting, QList<quint32>{h});
        const DriverReply first = client.call(DriverFunction::ReadDeviceNotification, {h, 64});
        QCOMPARE(first.values, QList<quint32>{TUSBAUDIO_NOTIFY_SAMPLE_RATE});
        QCOMPARE(first.data, words({44100}));
        QCOMPARE(client.call(DriverFunction::ReadDeviceNotification, {h, 64}).status, TSTATUS_NO_MORE_ITEMS);

        // a burst reads back in the order it happened; an unchanged value sends nothing
        QVERIFY(device.setBufferSize(512));
        // Five calls give four notifications, because the second setSafeMode(true) changes
        // nothing. The types are 5 for the buffer size, 6 for safe mode, 7 for the ASIO clients
        // and 9 as sent.
        device.setSafeMode(true);
        device.setSafeMode(true);
        device.setAsioClients(1);
        device.sendNotification(9);
        QCOMPARE(client.readNotificationTypes(h), (QList<quint32>{5, 6, 7, 9}));
        QCOMPARE(client.lastReadStatus, TSTATUS_NO_MORE_ITEMS);

        // the filter selects types by bit; unregistering drops what waits
        QCOMPARE(client.call(DriverFunction::RegisterDeviceNotification, {h, 1u << 1, 1, 0}).status, TSTATUS_SUCCESS);
        QVERIFY(device.setBufferSize(128));
        QVERIFY(device.setSampleRate(48000));
        QCOMPARE(client.readNotificationTypes(h), QList<quint32>{1});
        // This leaves one notification unread, so the unregistering below has something to drop.
        // Registering again with zeros is what unregisters the handle.
        QVERIFY(device.setSampleRate(44100));
        QCOMPARE(client.call(DriverFunction::RegisterDeviceNotification, {h, 0, 0, 0}).status, TSTATUS_SUCCESS);
        QCOMPARE(client.readNotificationTypes(h), QList<quint32>{});
    }

    void unplugInvalidatesHandles()
    {
        SimulatedDevice device;
        Client client(device);
        // Arrival and removal pushes need this registration, which takes no device handle and
        // stays in force across the unplug and the new plug.
        QCOMPARE(client.call(DriverFunction::RegisterPnpNotification, {0, 0, 1, 0x8003, 0}).status, TSTATUS_SUCCESS);
        const quint32 h = client.open();
        QVERIFY(h != 0);

        device.unplug();
        QCOMPARE(client.pnp, QList<bool>{false});
        // A handle from before the unplug stays known but dead: calls that need the device report
        // it as disconnected, while unregistering and closing still succeed. After the close the
        // same value is an invalid handle.
        QCOMPARE(client.call(DriverFunction::GetDeviceProperties, {h}).status, TSTATUS_DEVICE_DISCONNECTED);
        QCOMPARE(client.call(DriverFunction::GetASIOInstanceInfo, {0}).status, TSTATUS_INVALID_PARAMETER);
        QCOMPARE(client.call(DriverFunction::RegisterDeviceNotification, {h, 0, 0, 0}).status, TSTATUS_SUCCESS);
        QCOMPARE(client.call(DriverFunction::CloseDevice, {h}).status, TSTATUS_SUCCESS);
        QCOMPARE(client.call(DriverFunction::CloseDevice, {h}).status, TSTATUS_INVALID_HANDLE);
        QCOMPARE(device.openHandleCount(), 0);
        // Enumerating with no device present is a success that finds nothing. GetDeviceCount
        // returns the count itself in the status field, so 0 here means no devices and not a
        // result code.
        QCOMPARE(client.call(DriverFunction::EnumerateDevices).status, TSTATUS_SUCCESS);
        QCOMPARE(client.call(DriverFunction::GetDeviceCount).status, 0u);

        device.plug();
        QCOMPARE(client.pnp, (QList<bool>{false, true}));
        // the enumeration from before the plug is stale
        QCOMPARE(client.call(DriverFunction::OpenDeviceByIndex, {0}).status, TSTATUS_NO_DEVICES);
        // open() enumerates again, which is all that is needed after the stale attempt. Index 1
        // then fails because a single device is present.
        QVERIFY(client.open() != 0);
        QCOMPARE(client.call(DriverFunction::OpenDeviceByIndex, {1}).status, TSTATUS_NO_DEVICES);

        // without the registration no pushes arrive
        QCOMPARE(client.call(DriverFunction::UnregisterPnpNotification).status, TSTATUS_SUCCESS);
        device.unplug();
        // The list still holds the two earlier pushes, so the last unplug added none.
        QCOMPARE(client.pnp.size(), 2);
    }

    void faultsFailTheNamedFunction()
    {
        SimulatedDevice device;
        Client client(device);
        // The arguments are function name, forced status and number of calls to fail. With a count
        // of 2 the third open works again, and it can do so because the enumeration itself was not
        // affected.
        QVERIFY(DeviceControl::execute(device, {"fail", "TUSBAUDIO_OpenDeviceByIndex", "0xEE000099", "2"}).ok);
        QCOMPARE(client.call(DriverFunction::EnumerateDevices).status, TSTATUS_SUCCESS);
        QCOMPARE(client.call(DriverFunction::OpenDeviceByIndex, {0}).status, 0xEE000099u);
        QCOMPARE(client.call(DriverFunction::OpenDeviceByIndex, {0}).status, 0xEE000099u);
        QCOMPARE(client.call(DriverFunction::OpenDeviceByIndex, {0}).status, TSTATUS_SUCCESS);
        // Forced failures are logged with the status the client saw. Entry 0 is the enumeration,
        // entry 1 the first failed open.
        QCOMPARE(device.requestLog().at(1).status, 0xEE000099u);

        // Function names match without regard to case, and "always" keeps the fault until
        // clear-faults. The forced 0 reads as no devices, since this function returns its count as
        // the status.
        QVERIFY(DeviceControl::execute(device, {"fail", "tusbaudio_getdevicecount", "0", "always"}).ok);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(client.call(DriverFunction::GetDeviceCount).status, 0u);
        QVERIFY(DeviceControl::execute(device, {"clear-faults"}).ok);
        QCOMPARE(client.call(DriverFunction::GetDeviceCount).status, 1u);
        QVERIFY(!DeviceControl::execute(device, {"fail", "TUSBAUDIO_Nothing", "1"}).ok);
    }

    void overlappingCallsAreRecorded()
    {
        SimulatedDevice device;
        Client client(device);
        client.call(DriverFunction::GetApiVersion);
        QVERIFY(device.overlapErrors().isEmpty());
        // Calls the device directly to fill in the name of the call in flight. The overlap is
        // recorded twice, as an error text and in the log entry of the later call.
        device.driverCall(client.id, {DriverFunction::GetDeviceCount, {}, {}, "TUSBAUDIO_GetDspProperty"});
        QCOMPARE(device.overlapErrors(), QStringList{"TUSBAUDIO_GetDeviceCount called while TUSBAUDIO_GetDspProperty was in flight"});
        QCOMPARE(device.requestLog().constLast().overlappedWith, QString("TUSBAUDIO_GetDspProperty"));
    }

    void requestLogKeepsTheLatestCalls()
    {
        SimulatedDevice device;
        Client client(device);
        // Ten calls more than the log can hold, plus the GetDeviceCount below, make limit + 11 in
        // total. Numbering starts at 1, so sequences 1 to 11 are dropped, the oldest entry kept is
        // 12 and the newest is limit + 11.
        const int calls = SimulatedDevice::kRequestLogLimit + 10;
        for (int i = 0; i < calls; ++i)
            client.call(DriverFunction::GetApiVersion);
        client.call(DriverFunction::GetDeviceCount);
        const QList<DriverLogEntry> log = device.requestLog();
        QCOMPARE(log.size(), SimulatedDevice::kRequestLogLimit);
        // the sequence still counts every call, the dropped ones too
        QCOMPARE(log.constFirst().sequence, quint64(calls + 1 - SimulatedDevice::kRequestLogLimit + 1));
        QCOMPARE(log.constLast().sequence, quint64(calls + 1));
        QCOMPARE(log.constLast().function, QString("TUSBAUDIO_GetDeviceCount"));
    }

    // These rows check only whether a command is accepted. Numbers may be decimal or hexadecimal,
    // and model names are matched in lower case as well.
    void controlCommands_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("ok");
        QTest::newRow("plug a model by name") << QStringList{"plug", "zq44live"} << true;
        QTest::newRow("plug any vendor and product") << QStringList{"plug", "0x1234", "7"} << true;
        QTest::newRow("plug an unknown model name") << QStringList{"plug", "n7"} << false;
        QTest::newRow("api version 5.8") << QStringList{"api-version", "5.8"} << true;
        QTest::newRow("api version without minor") << QStringList{"api-version", "5"} << false;
        QTest::newRow("dsp version word") << QStringList{"dsp-version", "1"} << true;
        QTest::newRow("unsupported sample rate") << QStringList{"sample-rate", "12345"} << false;
        QTest::newRow("unsupported buffer size") << QStringList{"buffer-size", "100"} << false;
        QTest::newRow("safe mode needs on or off") << QStringList{"safe-mode", "yes"} << false;
        QTest::newRow("level of an output type on the input side") << QStringList{"level", "in", "5", "0", "0"} << false;
        // Levels are signed 16-bit values, so 40000 is above the largest one, 32767.
        QTest::newRow("level beyond 16 bits") << QStringList{"level", "out", "5", "0", "40000"} << false;
        QTest::newRow("fault with count 0") << QStringList{"fail", "TUSBAUDIO_CloseDevice", "1", "0"} << false;
        QTest::newRow("HID stall on") << QStringList{"hid-stall", "on"} << true;
        QTest::newRow("HID switch needs on or off") << QStringList{"hid-drop-replies", "yes"} << false;
        QTest::newRow("HID switch without a value") << QStringList{"hid-write-error"} << false;
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << false;
    }
    void controlCommands()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, ok);
        SimulatedDevice device;
        QCOMPARE(DeviceControl::execute(device, arguments).ok, ok);
    }

    void controlCommandsChangeTheDevice()
    {
        SimulatedDevice device;
        Client client(device);
        QVERIFY(DeviceControl::execute(device, {"api-version", "5.8"}).ok);
        // The version comes back in the status field with the major number in the upper 16 bits
        // and the minor in the lower: 5.8 becomes 0x00050008.
        QCOMPARE(client.call(DriverFunction::GetApiVersion).status, 0x00050008u);
        // The two arguments become the third and fourth words of the opcode 42 reply.
        QVERIFY(DeviceControl::execute(device, {"dsp-version", "1", "7"}).ok);
        const quint32 h = client.open();
        QCOMPARE(client.dsp(h, true, words({77, 42, 0, 0})).data, words({77, 42, 1, 7}));
        // Plugging while a device is already present replaces its vendor and product ids.
        QVERIFY(DeviceControl::execute(device, {"plug", "0x1234", "7"}).ok);
        QCOMPARE(device.vendorId(), 0x1234u);
        QCOMPARE(device.productId(), 7u);
        QVERIFY(DeviceControl::execute(device, {"unplug"}).ok);
        QVERIFY(!device.isPlugged());
        const auto state = DeviceControl::execute(device, {"state"});
        QVERIFY(state.ok);
        QVERIFY(state.text.contains("\"plugged\": false"));
        const auto log = DeviceControl::execute(device, {"log"});
        // The log outlives the new plug and the unplug. The data is the raw request in
        // little-endian bytes, so 77 shows as 4d 00 00 00 and 42 as 2a 00 00 00.
        QVERIFY(log.text.contains("TUSBAUDIO_GetDspProperty args=[0x1] data=[4d 00 00 00 2a 00 00 00 00 00 00 00 00 00 00 00]"));
    }

    void daemonServesDriverClientsAndControl()
    {
        const QString socket = tempPath("device.sock");
        ChildProcess daemon;
        QVERIFY(daemon.start(TestPaths::binFile("velmorix-device"), {"--socket", socket}));
        // The process needs time to create its socket, and connecting before the file exists would
        // fail.
        QTRY_VERIFY(QFile::exists(socket));

        // a driver client over the socket: one call, then a push when another connection unplugs
        QLocalSocket driver;
        driver.connectToServer(socket);
        QVERIFY(driver.waitForConnected(5000));
        QList<IpcEnvelope> received;
        IpcFrameReader reader;
        // A read may bring part of a frame or several at once. The reader keeps incomplete bytes
        // between calls and hands over whole envelopes only.
        connect(&driver, &QLocalSocket::readyRead, this, [&] {
            reader.feed(driver.readAll(), [&](const IpcEnvelope &e) { received << e; });
        });
        const DriverCall version{DriverFunction::GetApiVersion, {}, {}, {}};
        QVERIFY(IpcFrame::send(&driver, {DriverCallMessage, 7, encode(version)}));
        const DriverCall pnp{DriverFunction::RegisterPnpNotification, {0, 0, 1, 0x8003, 0}, {}, {}};
        QVERIFY(IpcFrame::send(&driver, {DriverCallMessage, 8, encode(pnp)}));
        // Waiting for both replies ensures that the registration is in effect before another
        // connection unplugs the device; otherwise the push could be missed.
        QTRY_COMPARE(received.size(), 2);
        DriverReply reply;
        QCOMPARE(received[0].type, quint32(DriverReplyMessage));
        // The reply repeats the request id, which is how a client matches it to its call.
        QCOMPARE(received[0].requestId, 7u);
        QVERIFY(decode(received[0].payload, &reply));
        QCOMPARE(reply.status, SimulatedDevice::kDefaultApiVersion);

        QCOMPARE(runControlProgram(socket, {"unplug"}), 0);
        QTRY_COMPARE(received.size(), 3);
        QCOMPARE(received[2].type, quint32(DriverPnpPush));
        // On the socket the removal travels as the word 2, not as the bool that pnpChanged()
        // receives in process.
        QCOMPARE(decodeWord(received[2].payload), 2u);

        QByteArray output;
        QCOMPARE(runControlProgram(socket, {"plug", "n5"}, &output), 0);
        QCOMPARE(runControlProgram(socket, {"state"}, &output), 0);
        QVERIFY(output.contains("\"productId\": \"0x00000001\""));
        // The control program reports its result as an exit code: 0 for success, 1 for a command
        // the device refuses, and 2 when no daemon answers at the socket.
        QCOMPARE(runControlProgram(socket, {"sample-rate", "1"}), 1);
        QCOMPARE(runControlProgram(tempPath("nothing.sock"), {"state"}), 2);
        QVERIFY(daemon.stop());
        // A stopped daemon must remove its socket file, because the wait at the start of this test
        // takes the file as the sign of a running daemon.
        QVERIFY(!QFile::exists(socket));
    }
};

// Provides an event loop without a GUI, which the QTRY checks and the socket signals rely on. The
// moc include follows because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSimulatedDevice)
#include "tst_simulateddevice.moc"
