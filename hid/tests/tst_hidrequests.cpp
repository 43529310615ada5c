// The request rules of the hid_* layer, which every back end relies on, checked against a back
// end that keeps every request it is given and finishes them when the test says so.
#include "hidapi.h"
#include "hidbackend.h"
#include "hidrequest.h"

#include <QTest>

namespace {

using Parlox::HidRequest;

// What the fake back end saw, kept outside the device so that it can still be read after hid_close
// has destroyed the device. The shared pointers keep each request alive for tests that finish it
// late.
struct Journal
{
    QList<std::shared_ptr<HidRequest>> reads;
    QList<std::shared_ptr<HidRequest>> writes;
    QList<std::shared_ptr<HidRequest>> cancelled;
    bool deviceAlive = false;
};

class RecordingDevice : public Parlox::HidBackendDevice
{
public:
    explicit RecordingDevice(Journal &journal) : m_journal(journal) { m_journal.deviceAlive = true; }
    ~RecordingDevice() override { m_journal.deviceAlive = false; }

    Parlox::HidBackendDeviceInfo info() const override { return {}; }
    // 65 bytes are the report number and 64 bytes of data. The padding of a short write is
    // measured against the output length below.
    int inputReportLength() const override { return 65; }
    int outputReportLength() const override { return 65; }
    // Only noted, never finished here: the request stays outstanding until a test calls complete()
    // or the hid_* layer cancels it.
    void startRead(const std::shared_ptr<HidRequest> &r) override { m_journal.reads.append(r); }
    void startWrite(const std::shared_ptr<HidRequest> &r) override { m_journal.writes.append(r); }
    void cancel(const std::shared_ptr<HidRequest> &r) override
    {
        // Noted before it is cancelled, so the journal shows which requests the layer gave up. The
        // call on the request is what marks it finished.
        m_journal.cancelled.append(r);
        r->cancel();
    }
    int getInputReport(unsigned char *, size_t, QString *) override { return -1; }
    int setOutputReport(const unsigned char *, size_t, QString *) override { return -1; }
    int getFeatureReport(unsigned char *, size_t, QString *) override { return -1; }
    int sendFeatureReport(const unsigned char *, size_t, QString *) override { return -1; }

private:
    Journal &m_journal;
};

class RecordingBackend : public Parlox::HidBackend
{
public:
    explicit RecordingBackend(Journal &journal) : m_journal(journal) {}
    QList<Parlox::HidBackendDeviceInfo> enumerate(QString *) override { return {}; }
    std::unique_ptr<Parlox::HidBackendDevice> open(const QString &, QString *) override
    {
        // Opens for whatever path is given, so hid_open_path in init() needs no real device.
        return std::make_unique<RecordingDevice>(m_journal);
    }
    void setPresenceHandler(std::function<void(const QString &, bool)>) override {}

private:
    Journal &m_journal;
};

class TstHidRequests : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void noSecondReadWhileOneIsOutstanding();
    void wokenReadStaysOutstanding();
    void lateCompletionNeverTouchesTheCallersBuffer();
    void closeCancelsTheOutstandingRead();
    void writeNotFinishedInTimeIsWithdrawn();

private:
    Journal m_journal;
    hid_device *m_dev = nullptr;
};

} // namespace

void TstHidRequests::initTestCase()
{
    // The back end is installed once for all tests and keeps a reference to m_journal. init()
    // therefore empties the journal by assignment, which leaves that reference valid.
    Parlox::HidBackend::setInstance(std::make_unique<RecordingBackend>(m_journal));
}

void TstHidRequests::init()
{
    // Emptied before the open, because opening sets deviceAlive; the other way round the flag
    // would be lost.
    m_journal = {};
    m_dev = hid_open_path("\\\\?\\hid#vid_3a9e&pid_000e&mi_00#7&1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    QVERIFY(m_dev);
}

void TstHidRequests::cleanup()
{
    hid_close(m_dev);
    m_dev = nullptr;
}

void TstHidRequests::noSecondReadWhileOneIsOutstanding()
{
    unsigned char buffer[64];
    // A timeout of 0 only looks for a result. It starts the request and returns 0, and the second
    // call with 5 ms waits on that same request, so the journal holds one read.
    QCOMPARE(hid_read_timeout(m_dev, buffer, sizeof buffer, 0), 0);
    QCOMPARE(hid_read_timeout(m_dev, buffer, sizeof buffer, 5), 0);
    QCOMPARE(m_journal.reads.size(), 1);

    // Three bytes are completed, 00 C4 0B. The leading 00 is the report number and is not handed
    // to the caller, so the read returns 2.
    m_journal.reads[0]->complete(3, QByteArray::fromHex("00C40B"));
    QCOMPARE(hid_read_timeout(m_dev, buffer, sizeof buffer, 0), 2);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), 2), QByteArray::fromHex("C40B"));

    // only after the first finished does a new one start
    QCOMPARE(hid_read_timeout(m_dev, buffer, sizeof buffer, 0), 0);
    QCOMPARE(m_journal.reads.size(), 2);
}

void TstHidRequests::wokenReadStaysOutstanding()
{
    unsigned char buffer[64];
    // The wake-up comes before the read. The read then has no time limit (-1), so it returns only
    // because the wake-up was remembered.
    hid_closeEvent(m_dev);
    QCOMPARE(hid_read_timeout(m_dev, buffer, sizeof buffer, -1), 0);
    // The wake-up was used up by the read before, and its request is still pending. This call
    // picks that request up again, so there is one read in the journal and no cancel.
    QCOMPARE(hid_read_timeout(m_dev, buffer, sizeof buffer, 0), 0);
    QCOMPARE(m_journal.reads.size(), 1);
    QVERIFY(m_journal.cancelled.isEmpty());
}

void TstHidRequests::lateCompletionNeverTouchesTheCallersBuffer()
{
    QByteArray callerBuffer(64, 'x');
    // Returns at once with nothing, while the request stays with the back end. From here on the
    // caller may free or reuse the buffer.
    QCOMPARE(hid_read_timeout(m_dev, reinterpret_cast<unsigned char *>(callerBuffer.data()), 64, 0), 0);
    // the request carries its own buffer: finishing it later leaves the caller's alone
    m_journal.reads[0]->complete(65, QByteArray(65, '\x5A'));
    QCOMPARE(callerBuffer, QByteArray(64, 'x'));
}

void TstHidRequests::closeCancelsTheOutstandingRead()
{
    unsigned char buffer[64];
    QCOMPARE(hid_read_timeout(m_dev, buffer, sizeof buffer, 0), 0);
    const std::shared_ptr<HidRequest> outstanding = m_journal.reads[0];
    hid_close(m_dev);
    // Set to null because the handle is closed already; cleanup() would otherwise close it a
    // second time.
    m_dev = nullptr;
    QVERIFY(!m_journal.deviceAlive);
    QCOMPARE(m_journal.cancelled, QList<std::shared_ptr<HidRequest>>{outstanding});
    QVERIFY(outstanding->isFinished());
    outstanding->complete(65, QByteArray(65, '\x01')); // a back end finishing late: ignored
    // -1 is the result left by the cancel. The late 65 bytes must not replace it.
    QCOMPARE(outstanding->result(), -1);
}

void TstHidRequests::writeNotFinishedInTimeIsWithdrawn()
{
    const unsigned char data[3] = {0x51, 0xC4, 0x09};
    // The back end never finishes the write, so hid_write has to stop waiting by itself and
    // reports 0 bytes written.
    QCOMPARE(hid_write(m_dev, data, sizeof data), 0);
    QCOMPARE(m_journal.writes.size(), 1);
    // The three bytes are filled up to the output report length of 65 before they reach the back
    // end.
    QCOMPARE(m_journal.writes[0]->outgoing().size(), 65);
    // The request is cancelled, not just forgotten, so a frame reported as unsent does not go out
    // later.
    QCOMPARE(m_journal.cancelled, QList<std::shared_ptr<HidRequest>>{m_journal.writes[0]});
}

QTEST_GUILESS_MAIN(TstHidRequests)
#include "tst_hidrequests.moc"
