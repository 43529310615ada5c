/*
 * Puts a HidTransport behind the HidBackend interface that Parlox calls. open() makes an
 * InputQueue and gives it to the transport as the link's listener and to the SimulatedHidDevice as
 * its source of reads. Input reports thus flow from the transport into the queue and on to a
 * waiting or later read, while writes and direct report calls go through the link. The queue also
 * remembers that the link was lost, and the device asks it before it writes or exchanges a report
 * directly.
 */
#include "simulatedhidbackend.h"

#include "hidrequest.h"
#include "hidtransport.h"

#include <deque>
#include <mutex>

using Parlox::HidBackendDevice;
using Parlox::HidBackendDeviceInfo;
using Parlox::HidRequest;

namespace {

constexpr size_t kInputBufferCount = 32; // reports the host keeps per handle before dropping the oldest

const QString kDeviceGone = QStringLiteral("The device is not connected.");

// Input reports of one open handle, and the one read waiting for them. Shared with the link's
// callbacks, so a report in flight during close lands here and not in a freed object.
class InputQueue : public HidLinkListener
{
public:
    // A waiting read takes the report directly, otherwise it is stored. The read completes after
    // the lock is released, so code that complete() sets off can start the next read without
    // blocking on m_mutex.
    void inputReport(const QByteArray &report) override
    {
        std::shared_ptr<HidRequest> reader;
        {
            std::lock_guard lock(m_mutex);
            if (m_pending) {
                reader = std::move(m_pending);
            } else {
                // With 32 reports stored, the 33rd pushes out the first.
                if (m_reports.size() == kInputBufferCount)
                    m_reports.pop_front();
                m_reports.push_back(report);
                return;
            }
        }
        reader->complete(int(report.size()), report);
    }

    // May run twice, from the link and again from the device's destructor; the second call finds
    // m_pending empty and completes nothing. Reports still stored are not handed out after this.
    void linkLost() override
    {
        std::shared_ptr<HidRequest> reader;
        {
            std::lock_guard lock(m_mutex);
            m_lost = true;
            reader = std::move(m_pending);
        }
        if (reader)
            reader->complete(-1, {}, kDeviceGone);
    }

    bool isLost()
    {
        std::lock_guard lock(m_mutex);
        return m_lost;
    }

    // Holds one read at most, so the caller starts the next one after the last has ended. A read
    // waits only while m_reports is empty, which keeps reports in their order of arrival.
    void startRead(const std::shared_ptr<HidRequest> &request)
    {
        QByteArray report;
        {
            std::lock_guard lock(m_mutex);
            if (!m_lost && m_reports.empty()) {
                m_pending = request;
                return;
            }
            if (!m_lost) {
                report = m_reports.front();
                m_reports.pop_front();
            }
        }
        if (report.isEmpty())
            request->complete(-1, {}, kDeviceGone);
        else
            request->complete(int(report.size()), report);
    }

    void cancel(const std::shared_ptr<HidRequest> &request)
    {
        {
            std::lock_guard lock(m_mutex);
            // The request may be a write, or a read that a report has just taken; then the read
            // waiting here, if there is one, must stay.
            if (m_pending == request)
                m_pending.reset();
        }
        request->cancel();
    }

private:
    std::mutex m_mutex;
    std::deque<QByteArray> m_reports;
    std::shared_ptr<HidRequest> m_pending;
    bool m_lost = false;
};

class SimulatedHidDevice : public HidBackendDevice
{
public:
    // m_info is read through m_link, since the parameter has been moved from by then; m_link must
    // therefore stay declared before m_info.
    SimulatedHidDevice(std::unique_ptr<HidTransportLink> link, std::shared_ptr<InputQueue> queue)
        : m_link(std::move(link))
        , m_queue(std::move(queue))
        , m_info(m_link->info())
    {
    }

    ~SimulatedHidDevice() override
    {
        m_link.reset();
        m_queue->linkLost(); // a read still outstanding ends with its handle
    }

    HidBackendDeviceInfo info() const override { return m_info; }
    int inputReportLength() const override { return m_info.inputReportLength; }
    int outputReportLength() const override { return m_info.outputReportLength; }

    void startRead(const std::shared_ptr<HidRequest> &request) override { m_queue->startRead(request); }

    void startWrite(const std::shared_ptr<HidRequest> &request) override
    {
        if (m_queue->isLost()) {
            request->complete(-1, {}, kDeviceGone);
            return;
        }
        // the request is shared with the callback: a late answer finds it, never a freed buffer
        m_link->write(request->outgoing(), request->deadline(), [request](int result) {
            if (result < 0)
                request->complete(-1, {}, kDeviceGone);
            else
                request->complete(result);
        });
    }

    void cancel(const std::shared_ptr<HidRequest> &request) override
    {
        // a write the interface took just before its deadline: its answer may still be on its way
        if (request->deadline() != HidRequest::Deadline::max())
            request->wait(m_link->lateAnswerMs(), false);
        m_queue->cancel(request);
    }

    int getInputReport(unsigned char *data, size_t length, QString *error) override
    {
        const QByteArray report = m_queue->isLost() ? QByteArray() : m_link->getInputReport();
        if (report.isEmpty()) {
            *error = kDeviceGone;
            return -1;
        }
        // the report number stays what the caller put in the first byte
        const size_t count = qMin(length, size_t(report.size()));
        // Lengths 0 and 1 leave nothing to copy, and count - 1 would wrap round for 0. With a
        // 64-byte buffer and a 10-byte report, bytes 1 to 9 are filled, the rest stays as it was
        // and 64 is returned.
        if (count > 1)
            memcpy(data + 1, report.constData() + 1, count - 1);
        return int(length);
    }

    int setOutputReport(const unsigned char *data, size_t length, QString *error) override
    {
        if (m_queue->isLost()
            || !m_link->setOutputReport(QByteArray(reinterpret_cast<const char *>(data), qsizetype(length)))) {
            *error = kDeviceGone;
            return -1;
        }
        return int(length);
    }

    int getFeatureReport(unsigned char *, size_t, QString *error) override
    {
        *error = QStringLiteral("The request is not supported.");
        return -1;
    }

    int sendFeatureReport(const unsigned char *, size_t, QString *error) override
    {
        *error = QStringLiteral("The request is not supported.");
        return -1;
    }

private:
    std::unique_ptr<HidTransportLink> m_link;
    std::shared_ptr<InputQueue> m_queue;
    HidInterfaceInfo m_info;
};

} // namespace

SimulatedHidBackend::SimulatedHidBackend()
    : SimulatedHidBackend(HidTransport::create())
{
}

SimulatedHidBackend::SimulatedHidBackend(std::unique_ptr<HidTransport> transport)
    : m_transport(std::move(transport))
{
}

SimulatedHidBackend::~SimulatedHidBackend()
{
    m_transport->setPresenceHandler({});
}

QList<HidBackendDeviceInfo> SimulatedHidBackend::enumerate(QString *)
{
    QList<HidBackendDeviceInfo> list;
    for (const HidInterfaceInfo &info : m_transport->interfaces())
        list.append(info);
    return list;
}

std::unique_ptr<HidBackendDevice> SimulatedHidBackend::open(const QString &path, QString *error)
{
    // The transport has the queue before the device object exists, so reports that arrive during
    // open() are kept for the first read.
    auto queue = std::make_shared<InputQueue>();
    auto link = m_transport->open(path, queue);
    if (!link) {
        *error = QStringLiteral("The system cannot find the file specified.");
        return {};
    }
    return std::make_unique<SimulatedHidDevice>(std::move(link), std::move(queue));
}

void SimulatedHidBackend::setPresenceHandler(std::function<void(const QString &, bool)> handler)
{
    // An empty handler is passed on as empty: wrapped in the lambda below it would look set, and
    // calling it would throw std::bad_function_call.
    if (!handler) {
        m_transport->setPresenceHandler({});
        return;
    }
    m_transport->setPresenceHandler([handler = std::move(handler)](const HidInterfaceInfo &info, bool removed) {
        handler(info.path, removed);
    });
}
