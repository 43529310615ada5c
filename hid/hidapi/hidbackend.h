#pragma once

#include "parlox_global.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace Parlox {

class HidRequest;

struct HidBackendDeviceInfo
{
    QString path; // Windows device-interface form
    quint16 vendorId = 0;
    quint16 productId = 0;
    int interfaceNumber = -1;
    quint16 releaseNumber = 0;
    quint16 usagePage = 0;
    quint16 usage = 0;
    QString serialNumber;
    QString manufacturer;
    QString product;
};

// One open HID interface as a back end offers it. Reads and writes are requests that finish
// later, from any thread (HidRequest::complete); the caller never has two reads outstanding.
class PARLOX_EXPORT HidBackendDevice
{
public:
    virtual ~HidBackendDevice();

    virtual HidBackendDeviceInfo info() const = 0;
    virtual int inputReportLength() const = 0;  // report number included
    virtual int outputReportLength() const = 0; // report number included

    // Reads one input report, report number first (0 when none are in use).
    virtual void startRead(const std::shared_ptr<HidRequest> &request) = 0;
    // Writes request->outgoing(); completes with the bytes written.
    virtual void startWrite(const std::shared_ptr<HidRequest> &request) = 0;
    // Withdraws a request that was not finished (the caller stopped waiting); it is cancelled.
    // A write that the device took before its deadline but whose answer is still on its way is
    // left finished with its result instead: a write reported as not taken never reaches the device.
    virtual void cancel(const std::shared_ptr<HidRequest> &request) = 0;

    // control pipe; the first byte is the report number. -1 with error text on failure
    virtual int getInputReport(unsigned char *data, size_t length, QString *error) = 0;
    virtual int setOutputReport(const unsigned char *data, size_t length, QString *error) = 0;
    virtual int getFeatureReport(unsigned char *data, size_t length, QString *error) = 0;
    virtual int sendFeatureReport(const unsigned char *data, size_t length, QString *error) = 0;
};

// The seam under the hid_* functions: the Linux back end for real devices and the simulated one.
// instance() chooses once, from VELMORIX_HID_BACKEND ("linux" or "simulated", the default);
// tests may set another instance before the first hid_* call.
class PARLOX_EXPORT HidBackend
{
public:
    virtual ~HidBackend();

    static HidBackend &instance();
    static void setInstance(std::unique_ptr<HidBackend> backend);
    static std::unique_ptr<HidBackend> create(const QString &name); // null for an unknown name

    virtual QList<HidBackendDeviceInfo> enumerate(QString *error) = 0;
    virtual std::unique_ptr<HidBackendDevice> open(const QString &path, QString *error) = 0;
    // (path, removed) for every HID interface that arrives or goes, from any thread; an empty
    // function stops the calls (one already under way may still finish)
    virtual void setPresenceHandler(std::function<void(const QString &path, bool removed)> handler) = 0;
};

} // namespace Parlox
