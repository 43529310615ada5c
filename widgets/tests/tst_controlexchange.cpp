// Control frames against the simulated interface through the hid_* functions, as the panels
// use them: the request goes out, the reply is read back and taken apart.
#include "controlmessages.h"
#include "hidapi.h"
#include "hidbus.h"
#include "velmorixpcinterface.h"

#include <QTest>

using namespace VelmorixCustomLibrary;

namespace {

// Sends one request and returns the bytes of its answer. A failed write, a read error and a reply
// that stays away for a second all give an empty array, so a test that expects silence must check
// separately that the frame arrived.
QByteArray exchange(hid_device *dev, const QByteArray &frame)
{
    // The frame starts with its report id, which hid_write counts too; the reply read below starts
    // at 0xC4, with no id before it.
    if (hid_write(dev, reinterpret_cast<const unsigned char *>(frame.constData()), size_t(frame.size())) != frame.size())
        return {};
    QByteArray reply(ControlFrame::kReplySize, '\0');
    const int n = hid_read_timeout(dev, reinterpret_cast<unsigned char *>(reply.data()), size_t(reply.size()), 1000);
    // n is 0 on a timeout and negative on an error; otherwise the buffer is cut to what was
    // delivered, so callers can check the real size.
    return n > 0 ? reply.left(n) : QByteArray();
}

using Pairs = QList<QPair<quint16, quint16>>;

} // namespace

// A new device for each test keeps the registers and the recorded frames of one test out of the
// next.
class TstControlExchange : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void randomReads_data();
    void randomReads();
    void continuousReads_data();
    void continuousReads();
    void writesChangeWhatIsReadBack();
    void replyLayoutByteForByte();
    void framesTheDeviceCannotCheckGetNoReply();

private:
    std::shared_ptr<VelmorixPcInterface> m_device;
    hid_device *m_dev = nullptr;
};

void TstControlExchange::init()
{
    m_device = std::make_shared<VelmorixPcInterface>(VelmorixPcInterface::Model::N6);
    // The device must be on the bus and plugged in before hid_open searches by vendor and product
    // id; the null serial number matches any.
    HidBus::processBus().attach(m_device);
    m_device->plug();
    m_dev = hid_open(VelmorixPcInterface::kVendorId, VelmorixPcInterface::kN6ProductId, nullptr, 0);
    QVERIFY(m_dev);
}

void TstControlExchange::cleanup()
{
    // The handle goes first, while its device is still on the bus.
    hid_close(m_dev);
    HidBus::processBus().detach(m_device);
    m_device.reset();
}

void TstControlExchange::randomReads_data()
{
    QTest::addColumn<QList<quint16>>("ids");
    QTest::addColumn<Pairs>("expected");
    QTest::newRow("knob outputs") << QList<quint16>{KnobOutputs} << Pairs{{KnobOutputs, 3}};
    QTest::newRow("DFU flag off") << QList<quint16>{DfuModeFlag} << Pairs{{DfuModeFlag, 0}};
    // Three different values, 6, 100 and 0, so pairs in the wrong order would not pass.
    QTest::newRow("three ids in one frame") << QList<quint16>{KnobStep, OtgMonitorVolume, MicMuteOther}
                                            << Pairs{{KnobStep, 6}, {OtgMonitorVolume, 100}, {MicMuteOther, 0}};
}

void TstControlExchange::randomReads()
{
    QFETCH(QList<quint16>, ids);
    QFETCH(Pairs, expected);
    // Both builders are covered: one id takes the short form, several take the list form, and both
    // are answered with the same command.
    const QByteArray frame = ids.size() == 1 ? ControlMessages::buildRandomRead(ids[0])
                                             : ControlMessages::buildRandomReadList(ids);
    const QByteArray reply = exchange(m_dev, frame);
    QCOMPARE(reply.size(), ControlFrame::kReplySize);
    QCOMPARE(ControlFrame::replyCommand(reply), int(RandomRead));
    QCOMPARE(ControlFrame::randomReadPairs(reply), expected);
}

void TstControlExchange::continuousReads_data()
{
    QTest::addColumn<quint16>("start");
    QTest::addColumn<QList<quint16>>("version");
    QTest::newRow("PC firmware version") << quint16(PcFirmwareVersion) << QList<quint16>{2, 7, 13};
    // 300 is 0x012C and needs both bytes of its word, so a decoder that took the low byte alone
    // would give 44 here.
    QTest::newRow("OTG firmware version") << quint16(OtgFirmwareVersion) << QList<quint16>{1, 0, 300};
}

void TstControlExchange::continuousReads()
{
    QFETCH(quint16, start);
    QFETCH(QList<quint16>, version);
    // Both versions are set for both rows, so an answer from the wrong start id shows the other
    // version's numbers.
    m_device->setPcVersion(2, 7, 13);
    m_device->setOtgVersion(1, 0, 300);
    const QByteArray reply = exchange(m_dev, ControlMessages::buildContinuousRead(start, 3));
    QCOMPARE(ControlFrame::replyCommand(reply), int(ContinuousRead));
    QCOMPARE(ControlFrame::continuousStartId(reply), start);
    QCOMPARE(ControlFrame::continuousValues(reply, 3), version);
}

void TstControlExchange::writesChangeWhatIsReadBack()
{
    QCOMPARE(ControlFrame::replyCommand(exchange(m_dev, ControlMessages::buildRandomWrite(KnobStep, 10))),
             int(RandomWrite));
    QCOMPARE(ControlFrame::replyCommand(exchange(m_dev, ControlMessages::buildRandomWrite(KnobOutputs, 1))),
             int(RandomWrite));
    const QByteArray reply = exchange(m_dev, ControlMessages::buildRandomReadList({KnobStep, KnobOutputs}));
    QCOMPARE(ControlFrame::randomReadPairs(reply), (Pairs{{KnobStep, 10}, {KnobOutputs, 1}}));

    // the firmware versions cannot be written
    exchange(m_dev, ControlMessages::buildRandomWrite(PcFirmwareVersion, 9));
    // The first version word keeps its initial 1 although 9 was sent.
    QCOMPARE(m_device->registerValue(PcFirmwareVersion), quint16(1));
    // Two writes, one list read and the refused version write: a frame is recorded even when it
    // changes no register.
    QCOMPARE(m_device->receivedFrames().size(), 4);
    QCOMPARE(m_device->receivedFrames().at(0), ControlMessages::buildRandomWrite(KnobStep, 10));
}

void TstControlExchange::replyLayoutByteForByte()
{
    QByteArray expected = QByteArray::fromHex("C40B0000044720030000");
    // The checksum leaves out the first byte it is given, the place of the report id. A reply has
    // none, so a zero is put in front: C4+0B+04+47+20+03 = 0x13D, and 0x10000 - 0x13D = 0xFEC3,
    // stored as C3 FE in bytes 9 and 10.
    const quint16 sum = ControlMessages::checksum(
        reinterpret_cast<const unsigned char *>((QByteArray(1, '\0') + expected.left(9)).constData()), 10);
    expected[9] = char(sum & 0xFF);
    expected.append(char(sum >> 8));
    expected.resize(ControlFrame::kReplySize, '\0');
    QCOMPARE(exchange(m_dev, ControlMessages::buildRandomRead(KnobOutputs)).toHex(' '), expected.toHex(' '));
}

void TstControlExchange::framesTheDeviceCannotCheckGetNoReply()
{
    QByteArray broken = ControlMessages::buildRandomRead(KnobOutputs);
    // Byte 8 is the low checksum byte of a one-id read, so the request itself stays intact and
    // only the check fails.
    broken[8] = char(broken[8] ^ 1);
    QCOMPARE(exchange(m_dev, broken), QByteArray());
    // The frame did reach the device, so the empty result above means no answer, not a failed
    // write.
    QCOMPARE(m_device->receivedFrames(), QList<QByteArray>{broken});
}

QTEST_GUILESS_MAIN(TstControlExchange)
#include "tst_controlexchange.moc"
