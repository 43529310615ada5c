/*
 * Simulates the device end of one HID interface. Host reports pass the fault switches, are
 * recorded and go to the subclass's handler, whose answers come back through sendInputReport to
 * the subscribers. One mutex guards the state and is released before handlers, observers or
 * subscribers run, since these may call back into the model.
 */
#include "hidinterfacemodel.h"

HidInterfaceModel::HidInterfaceModel(HidInterfaceInfo identity)
    : m_info(std::move(identity))
{
}

HidInterfaceModel::~HidInterfaceModel() = default;

HidInterfaceInfo HidInterfaceModel::info() const
{
    std::lock_guard lock(m_mutex);
    return m_info;
}

QString HidInterfaceModel::path() const
{
    return info().path;
}

void HidInterfaceModel::plug()
{
    {
        // Test and change share one lock, so of two concurrent plugs only one notifies, and
        // plugging a plugged interface stays silent.
        std::lock_guard lock(m_mutex);
        if (m_plugged)
            return;
        m_plugged = true;
    }
    m_presence.notify(true);
}

void HidInterfaceModel::notifyArrivalAgain()
{
    if (isPlugged())
        m_presence.notify(true);
}

void HidInterfaceModel::unplug()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_plugged)
            return;
        m_plugged = false;
    }
    m_presence.notify(false);
}

bool HidInterfaceModel::isPlugged() const
{
    std::lock_guard lock(m_mutex);
    return m_plugged;
}

int HidInterfaceModel::addPresenceObserver(std::function<void(bool)> observer)
{
    return m_presence.add(std::move(observer));
}

void HidInterfaceModel::removePresenceObserver(int token)
{
    m_presence.remove(token);
}

bool HidInterfaceModel::take(const QByteArray &report)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_plugged)
            return false;
        // Recorded before handling, so a frame counts as received even when its reply is then
        // dropped.
        m_received.append(report);
    }
    // The mutex must be free here: a handler answers through sendInputReport, which locks it
    // again, and std::mutex is not recursive.
    handleOutputReport(report);
    return true;
}

HidInterfaceModel::WriteOutcome HidInterfaceModel::writeOutputReport(const QByteArray &report)
{
    {
        std::lock_guard lock(m_mutex);
        // Failure is tested before the stall, so an unplugged interface fails at once even with
        // the stall switched on.
        if (!m_plugged || m_writeError)
            return WriteOutcome::Failed;
        if (m_writeStall)
            return WriteOutcome::Stalled;
    }
    // The interface can be unplugged after the lock above is released, so take() checks again and
    // its refusal counts as a failure.
    return take(report) ? WriteOutcome::Accepted : WriteOutcome::Failed;
}

bool HidInterfaceModel::setOutputReport(const QByteArray &report)
{
    {
        // The stall switch is not consulted here: it holds up writeOutputReport only.
        std::lock_guard lock(m_mutex);
        if (m_writeError)
            return false;
    }
    return take(report);
}

QByteArray HidInterfaceModel::getInputReport() const
{
    std::lock_guard lock(m_mutex);
    if (!m_plugged)
        return {};
    // Before the first input report a read gives zeros in the declared length.
    if (m_lastInputReport.isEmpty())
        return QByteArray(m_info.inputReportLength, '\0');
    return m_lastInputReport;
}

int HidInterfaceModel::subscribeInputReports(std::function<void(const QByteArray &)> subscriber)
{
    return m_inputSubscribers.add(std::move(subscriber));
}

void HidInterfaceModel::unsubscribeInputReports(int token)
{
    m_inputSubscribers.remove(token);
}

void HidInterfaceModel::setWriteStall(bool on)
{
    std::lock_guard lock(m_mutex);
    m_writeStall = on;
}

void HidInterfaceModel::setWriteError(bool on)
{
    std::lock_guard lock(m_mutex);
    m_writeError = on;
}

void HidInterfaceModel::setDropReplies(bool on)
{
    std::lock_guard lock(m_mutex);
    m_dropReplies = on;
}

QList<QByteArray> HidInterfaceModel::receivedFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

void HidInterfaceModel::clearReceivedFrames()
{
    std::lock_guard lock(m_mutex);
    m_received.clear();
}

void HidInterfaceModel::sendInputReport(const QByteArray &report)
{
    {
        std::lock_guard lock(m_mutex);
        // A dropped report is not stored either, so getInputReport goes on returning the one
        // before it.
        if (!m_plugged || m_dropReplies)
            return;
        m_lastInputReport = report;
    }
    m_inputSubscribers.notify(report);
}
