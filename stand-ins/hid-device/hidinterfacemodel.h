#pragma once

#include "hidinterfaceinfo.h"
#include "observerlist.h"

#include <QByteArray>
#include <QList>

#include <mutex>

// One simulated HID interface, independent of how it is reached (in-process, or later a
// daemon serving it to several processes). Reports travel with their report number first, as
// on the host: output reports as written, input reports with byte 0 = 0 when no report
// numbers are in use. Thread-safe; input reports go to every subscriber (every open handle).
class HidInterfaceModel
{
public:
    enum class WriteOutcome { Accepted, Stalled, Failed };

    explicit HidInterfaceModel(HidInterfaceInfo identity);
    virtual ~HidInterfaceModel();

    HidInterfaceInfo info() const;
    QString path() const;

    // plugging; observers hear (plugged) on every change
    void plug();
    void unplug();
    bool isPlugged() const;
    // observers hear the arrival of a plugged interface once more (a notification sent twice)
    void notifyArrivalAgain();
    int addPresenceObserver(std::function<void(bool plugged)> observer);
    void removePresenceObserver(int token);

    // host to device: the interrupt pipe and the control pipe
    WriteOutcome writeOutputReport(const QByteArray &report);
    bool setOutputReport(const QByteArray &report);
    QByteArray getInputReport() const; // empty while unplugged

    // device to host
    int subscribeInputReports(std::function<void(const QByteArray &report)> subscriber);
    void unsubscribeInputReports(int token);

    // faults a test switches on and off
    void setWriteStall(bool on);   // writes are not taken: the host's write times out
    void setWriteError(bool on);   // writes fail at once
    void setDropReplies(bool on);  // frames are taken but not answered

    // every output report taken, in order
    QList<QByteArray> receivedFrames() const;
    void clearReceivedFrames();

protected:
    // A taken output report; answer with sendInputReport.
    virtual void handleOutputReport(const QByteArray &report) = 0;
    // Sends an input report (report number first) unless replies are dropped or unplugged.
    void sendInputReport(const QByteArray &report);

private:
    bool take(const QByteArray &report);

    mutable std::mutex m_mutex;
    HidInterfaceInfo m_info;
    bool m_plugged = false;
    bool m_writeStall = false;
    bool m_writeError = false;
    bool m_dropReplies = false;
    QByteArray m_lastInputReport;
    QList<QByteArray> m_received;
    ObserverList<bool> m_presence;
    ObserverList<const QByteArray &> m_inputSubscribers;
};
