#pragma once

#include "hidbus.h"
#include "velmorixpcinterface.h"

#include <memory>

// A PC interface that a test can make send any input report, attached to the process bus and
// plugged for the life of the object.
class ScriptedInterface : public VelmorixPcInterface
{
public:
    using VelmorixPcInterface::VelmorixPcInterface;

    // report number first, as the interface sends it
    void push(const QByteArray &report) { sendInputReport(report); }
};

class PluggedInterface
{
public:
    explicit PluggedInterface(const QString &instanceId,
                              VelmorixPcInterface::Model model = VelmorixPcInterface::Model::N6)
        : device(std::make_shared<ScriptedInterface>(model, instanceId))
    {
        HidBus::processBus().attach(device);
        device->plug();
    }
    ~PluggedInterface() { HidBus::processBus().detach(device); }

    QByteArray path() const { return device->path().toUtf8(); }

    std::shared_ptr<ScriptedInterface> device;
};

// an input report as the interface sends it: report number 0, then the bytes, zero-filled
inline QByteArray inputReport(const char *hex)
{
    QByteArray report(1, '\0');
    report += QByteArray::fromHex(hex);
    report.resize(65, '\0');
    return report;
}

// an output frame, zero-filled to a full report
inline QByteArray outputFrame(const char *hex, int length = 65)
{
    QByteArray frame = QByteArray::fromHex(hex);
    frame.resize(length, '\0');
    return frame;
}
