#include "devoperator.h"
#include "paramframe.h"
#include "testprotocol.h"
#include "toolbus.h"

#include <QTest>

using namespace KavroFirmwareUpdata;

class TstDeviceStress : public QObject
{
    Q_OBJECT
private slots:
    void reenumerationUnderReadsAndWrites();
    void shortPacketIsPadded();
};

// The receive thread reads every 2 ms and a sender writes parameter frames while the device
// goes and comes back 100 times: each removal closes the device under the reader and the
// writer, each arrival opens it again. Then the manager is replaced three times and still
// follows the device.
void TstDeviceStress::reenumerationUnderReadsAndWrites()
{
    constexpr int kCycles = 100;
    HidManager::ackWindowMs = 200;
    HidManager::writeFailedWaitMs = 1;
    HidManager::closeWaitMs = 1;

    BusInterface device(0x3A9E, 0x0100, QStringLiteral("stress"));
    TestProtocol protocol;
    QVERIFY(protocol.openSupportedDevice());
    std::atomic<int> acknowledged{0};
    {
        ReceiveLoop receiver(protocol);
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            QByteArray frame = ParamFrame::write(0x2035, 0);
            uint8_t reply[64];
            for (quint16 value = 0; !stop; ++value) {
                frame = ParamFrame::write(0x2035, value);
                if (protocol.SendAndWait(reinterpret_cast<const uint8_t *>(frame.constData()), reply,
                                         ParamFrame::kWriteLength) == 1)
                    ++acknowledged;
            }
        });
        for (int cycle = 1; cycle <= kCycles; ++cycle) {
            device.model->unplug();
            QTRY_COMPARE(protocol.closed.load(), cycle);
            device.model->plug();
            QTRY_COMPARE(protocol.opened.load(), cycle + 1);
        }
        const int before = acknowledged;
        QTRY_VERIFY(acknowledged > before); // still open and answered after the last arrival
        stop = true;
        sender.join();
        QVERIFY(receiver.received > 0);
    }

    for (int round = 1; round <= 3; ++round)
        QVERIFY(protocol.openSupportedDevice());
    const int closed = protocol.closed.load();
    const int opened = protocol.opened.load();
    device.model->unplug();
    QTRY_COMPARE(protocol.closed.load(), closed + 1);
    device.model->plug();
    QTRY_COMPARE(protocol.opened.load(), opened + 1);

    delete g_device_manager;
    g_device_manager = nullptr;
}

// A 64-byte packet (the microphones') goes out as its 65-byte report ending in a zero; the
// writer reads nothing past the packet (the instrumented build reports any read past it).
void TstDeviceStress::shortPacketIsPadded()
{
    BusInterface device(0x3A9E, 0x0101, QStringLiteral("padded"));
    DevOperator op;
    QVERIFY(op.openSupportedDevice());
    const auto raw = std::make_unique<char[]>(64);
    std::fill_n(raw.get(), 64, char(0x5A));
    raw[0] = char(0x4B);
    const QByteArray packet = QByteArray::fromRawData(raw.get(), 64); // no terminator after it
    op.sendDfuPacket(packet, 0);
    QTRY_COMPARE(device.toolFramesTaken(), 1);
    const QByteArray taken = device.model->receivedFrames().constLast();
    QCOMPARE(taken.size(), 65);
    QCOMPARE(taken.left(64), QByteArray(raw.get(), 64));
    QCOMPARE(taken[64], '\0');
}

QTEST_GUILESS_MAIN(TstDeviceStress)
#include "tst_devicestress.moc"
