#pragma once

#include "parlox_global.h"

#include <QByteArray>
#include <QList>
#include <QObject>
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
class HidBackendDevice
{
public:
    virtual ~HidBackendDevice() = default;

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

// The seam under the hid_* functions. instance() chooses once, from VELMORIX_HID_BACKEND: "linux"
// (the default) is built in; any other name is a module, lib<name>hidbackend.so, loaded from
// VELMORIX_HID_BACKEND_PATH or else from hidbackends/ beside the program, as Qt loads a platform
// plug-in (a back end linked into the program as a static plug-in is taken first). A name that
// loads nothing is logged, and every hid_* call then fails with the reason; there is no
// fallback. Tests may set another instance before the first hid_* call.
class PARLOX_EXPORT HidBackend
{
public:
    virtual ~HidBackend() = default;

    static HidBackend &instance();
    // why instance() has no back end of the name asked for; empty when it has one
    static QString instanceError();
    static void setInstance(std::unique_ptr<HidBackend> backend);
    // null, with the reason in *error, when no back end of that name can be loaded
    static std::unique_ptr<HidBackend> create(const QString &name, QString *error);

    virtual QList<HidBackendDeviceInfo> enumerate(QString *error) = 0;
    virtual std::unique_ptr<HidBackendDevice> open(const QString &path, QString *error) = 0;
    // (path, removed) for every HID interface that arrives or goes, from any thread; an empty
    // function stops the calls (one already under way may still finish)
    virtual void setPresenceHandler(std::function<void(const QString &path, bool removed)> handler) = 0;
};

// What a back-end module's root object implements. The module stays loaded for the rest of the
// process. This header and hidrequest.h are all a module uses of Parlox: both are inline, so a
// module needs no symbol of the library or program that loads it.
class HidBackendFactory
{
public:
    virtual ~HidBackendFactory() = default;
    virtual std::unique_ptr<HidBackend> createBackend() = 0;
};

} // namespace Parlox

#define ParloxHidBackendFactory_iid "org.velmorix.Parlox.HidBackendFactory/1.0"
Q_DECLARE_INTERFACE(Parlox::HidBackendFactory, ParloxHidBackendFactory_iid)
