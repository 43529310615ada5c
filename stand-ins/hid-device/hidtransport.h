#pragma once

// How the simulated hidapi back end reaches simulated HID interfaces.
//
// HidTransport lists the present interfaces, opens one as a HidTransportLink and reports
// arrivals and removals; the link writes output reports, does the control-pipe report calls and
// hands every input report of the interface to its HidLinkListener. create() is the one place
// that chooses the transport, once per caller (the simulated back end makes one at its start):
//  - InProcessHidTransport on HidBus::processBus() when a model is attached to that bus (tests
//    that hold their own device attach it before the first hid_* call), or when VELMORIX_DEVICE
//    is not set;
//  - otherwise DaemonHidTransport to the device daemon at VELMORIX_DEVICE, so that several
//    processes see one device.

#include "hidinterfaceinfo.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <functional>
#include <memory>

class HidLinkListener
{
public:
    virtual ~HidLinkListener() = default;
    virtual void inputReport(const QByteArray &report) = 0; // report number first
    virtual void linkLost() = 0;                             // the interface went away
};

class HidTransportLink
{
public:
    using Deadline = std::chrono::steady_clock::time_point;

    virtual ~HidTransportLink() = default;

    virtual HidInterfaceInfo info() const = 0;
    // Offers one output report (report number first), which the interface takes only before
    // `deadline` (the caller stops waiting then). `done` gets the bytes taken, 0 when the deadline
    // had passed, or -1, once, from any thread, possibly before write returns; it is not called
    // while the interface stalls, nor after the link is destroyed.
    virtual void write(const QByteArray &report, Deadline deadline, std::function<void(int result)> done) = 0;
    // How long the answer of a write taken just before its deadline may still take to arrive
    // (0 when the interface answers at once).
    virtual int lateAnswerMs() const { return 0; }
    virtual QByteArray getInputReport() = 0;              // empty on failure
    virtual bool setOutputReport(const QByteArray &report) = 0;
};

class HidTransport
{
public:
    virtual ~HidTransport() = default;

    static std::unique_ptr<HidTransport> create();

    virtual QList<HidInterfaceInfo> interfaces() = 0;
    // null when no present interface has that path (compared ignoring case). The listener is
    // shared because a report in flight may reach it just after the link is destroyed.
    virtual std::unique_ptr<HidTransportLink> open(const QString &path,
                                                   std::shared_ptr<HidLinkListener> listener) = 0;
    // (interface, removed) from any thread; an empty function stops the calls
    virtual void setPresenceHandler(std::function<void(const HidInterfaceInfo &, bool removed)> handler) = 0;
};
