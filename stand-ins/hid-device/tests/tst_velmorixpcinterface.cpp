/*
 * Checks the simulated PC interface on three levels: alone, attached to a HidBus, and through
 * links opened by the in-process transport. Requests are built by continuousRead() and replies are
 * compared byte by byte at fixed offsets. Reports arrive during the write call itself, so the
 * tests compare results right after it, without waiting or an event loop.
 */
#include "hidbus.h"
#include "inprocesshidtransport.h"
#include "velmorixpcinterface.h"

#include <QTest>

namespace {

// a continuous read of `count` words from `start`, checksum included
QByteArray continuousRead(quint16 start, quint16 count)
{
    // The length byte 0x0B is 11: four payload bytes plus seven for header and checksum. The start
    // and count follow as little-endian words.
    QByteArray f = QByteArray::fromHex("51C40B000006");
    f.append(char(start & 0xFF)).append(char(start >> 8)).append(char(count & 0xFF)).append(char(count >> 8));
    quint32 sum = 0;
    for (int i = 1; i < f.size(); ++i)
        sum += quint8(f[i]);
    // The checksum is the negated sum of the bytes after byte 0. For start 0x000B and count 3 the
    // sum is 0xE3, so the checksum is 0xFF1D and is stored as 1D FF.
    const quint16 c = quint16(0x10000 - (sum & 0xFFFF));
    f.append(char(c & 0xFF)).append(char(c >> 8));
    f.resize(65, '\0');
    return f;
}

// Records what a link delivers, so a test can tell a missing report from a repeated one and count
// losses.
struct Listener : HidLinkListener
{
    QList<QByteArray> reports;
    int lost = 0;
    void inputReport(const QByteArray &report) override { reports.append(report); }
    void linkLost() override { ++lost; }
};

} // namespace

class TstVelmorixPcInterface : public QObject
{
    Q_OBJECT
private slots:
    void identities_data();
    void identities();
    void presenceOnTheBus();
    void faults();
    void continuousReadIsCutToOneReply();
    void linksReceiveReportsAndLoss();
};

void TstVelmorixPcInterface::identities_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("productId");
    QTest::addColumn<QString>("path");
    // The instance id is passed as "00AB" below but expected as "00ab", so these rows also check
    // that the path is in lower case.
    QTest::newRow("N6 PC interface") << int(VelmorixPcInterface::Model::N6) << 0x000E
                                     << QStringLiteral("\\\\?\\hid#vid_3a9e&pid_000e&mi_00#7&00ab&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    QTest::newRow("N5 PC interface") << int(VelmorixPcInterface::Model::N5) << 0x0001
                                     << QStringLiteral("\\\\?\\hid#vid_3a9e&pid_0001&mi_00#7&00ab&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
}

void TstVelmorixPcInterface::identities()
{
    QFETCH(int, model);
    QFETCH(int, productId);
    QFETCH(QString, path);
    VelmorixPcInterface device(VelmorixPcInterface::Model(model), QStringLiteral("00AB"));
    QCOMPARE(int(device.info().productId), productId);
    QCOMPARE(device.path(), path);
    QCOMPARE(device.info().outputReportLength, 65);
}

void TstVelmorixPcInterface::presenceOnTheBus()
{
    HidBus bus;
    auto device = std::make_shared<VelmorixPcInterface>(VelmorixPcInterface::Model::N6);
    QList<bool> removals;
    bus.addPresenceObserver([&](const HidInterfaceInfo &, bool removed) { removals.append(removed); });
    bus.attach(device);
    // Attaching alone does not make a device present; it must also be plugged.
    QVERIFY(bus.presentInterfaces().isEmpty());
    device->plug();
    device->plug(); // no second arrival
    QCOMPARE(bus.presentInterfaces().size(), 1);
    // The upper-case path must find the device too, so the lookup may not depend on case.
    QVERIFY(bus.find(device->path().toUpper()));
    device->unplug();
    QVERIFY(!bus.find(device->path()));
    // A detached device no longer reaches the bus's observers, so the plug after it adds nothing
    // to the list: one arrival, one removal.
    bus.detach(device);
    device->plug();
    QCOMPARE(removals, (QList<bool>{false, true}));
}

void TstVelmorixPcInterface::faults()
{
    VelmorixPcInterface device(VelmorixPcInterface::Model::N6);
    const QByteArray read = continuousRead(0x000B, 3);
    QCOMPARE(device.writeOutputReport(read), HidInterfaceModel::WriteOutcome::Failed); // unplugged
    device.plug();
    // Each fault is switched off before the next is set, so each outcome comes from one cause.
    device.setWriteStall(true);
    QCOMPARE(device.writeOutputReport(read), HidInterfaceModel::WriteOutcome::Stalled);
    device.setWriteStall(false);
    device.setWriteError(true);
    QCOMPARE(device.writeOutputReport(read), HidInterfaceModel::WriteOutcome::Failed);
    device.setWriteError(false);
    // None of the three refused writes may appear among the received frames; only the accepted one
    // is recorded.
    QVERIFY(device.receivedFrames().isEmpty());
    QCOMPARE(device.writeOutputReport(read), HidInterfaceModel::WriteOutcome::Accepted);
    QCOMPARE(device.receivedFrames(), QList<QByteArray>{read});
    device.clearReceivedFrames();
    QVERIFY(device.receivedFrames().isEmpty());
}

void TstVelmorixPcInterface::continuousReadIsCutToOneReply()
{
    auto device = std::make_shared<VelmorixPcInterface>(VelmorixPcInterface::Model::N6);
    QList<QByteArray> replies;
    device->subscribeInputReports([&](const QByteArray &r) { replies.append(r); });
    device->plug();
    // Forty words would need 80 bytes. The payload holds 57, of which 4 go to start and count, so
    // (57 - 4) / 2 = 26 words fit.
    device->writeOutputReport(continuousRead(0x000B, 40));
    QCOMPARE(replies.size(), 1);
    const QByteArray reply = replies[0];
    QCOMPARE(reply.size(), 65);
    QCOMPARE(int(quint8(reply[2])), 26 * 2 + 11); // count cut to 26 words
    QCOMPARE(int(quint8(reply[8])), 26);
    // The first value sits at byte 10, after the report number, the five header bytes, the start
    // word and the count word.
    QCOMPARE(int(quint8(reply[10])), 1); // major version at 0x000B
}

void TstVelmorixPcInterface::linksReceiveReportsAndLoss()
{
    HidBus bus;
    InProcessHidTransport transport(bus);
    auto device = std::make_shared<VelmorixPcInterface>(VelmorixPcInterface::Model::N6);
    bus.attach(device);
    device->plug();
    auto first = std::make_shared<Listener>();
    auto second = std::make_shared<Listener>();
    auto a = transport.open(device->path(), first);
    auto b = transport.open(device->path(), second);
    QVERIFY(a && b);
    QVERIFY(!transport.open(QStringLiteral("\\\\?\\hid#vid_3a9e&pid_00ff"), first));

    // A deadline far ahead keeps a slow test run from turning these writes into timeouts.
    const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int written = 0;
    a->write(continuousRead(0x0010, 3), later, [&](int n) { written = n; });
    QCOMPARE(written, 65);
    QCOMPARE(first->reports.size(), 1);
    // An input report goes to each open link of the device, not just to the one whose write caused
    // it.
    QCOMPARE(second->reports, first->reports);

    // past its deadline a write is not taken: no answer comes
    a->write(continuousRead(0x0010, 3), std::chrono::steady_clock::now(), [&](int n) { written = n; });
    QCOMPARE(written, 0);
    QCOMPARE(first->reports.size(), 1);

    // Closed before the unplug, so the second listener's loss count must stay 0 while the first
    // one's becomes 1.
    b.reset(); // a closed link hears nothing more
    device->unplug();
    QCOMPARE(first->lost, 1);
    QCOMPARE(second->lost, 0);
    // The link outlives the unplug and still takes calls, but the model now refuses the write and
    // done gets -1.
    a->write(continuousRead(0x0010, 3), later, [&](int n) { written = n; });
    QCOMPARE(written, -1);
}

QTEST_APPLESS_MAIN(TstVelmorixPcInterface)
#include "tst_velmorixpcinterface.moc"
