#pragma once

// The device's PC interface on this process's HID bus, as the knob pages and the panel find it
// through the shared HID manager.
#include "hidbus.h"
#include "kavrohidmanager.h"
#include "velmorixpcinterface.h"

#include <QCoreApplication>
#include <QString>
#include <QTest>

#include <memory>

// An interface that can also send any input report a test makes up.
class TestInterface : public VelmorixPcInterface
{
public:
    using VelmorixPcInterface::VelmorixPcInterface;
    void push(const QByteArray &report) { sendInputReport(report); }
};

class AttachedInterface
{
public:
    explicit AttachedInterface(VelmorixPcInterface::Model model = VelmorixPcInterface::Model::N6)
        : device(std::make_shared<TestInterface>(model))
    {
        HidBus::processBus().attach(device);
        device->plug();
    }
    ~AttachedInterface() { HidBus::processBus().detach(device); }

    // a scan of the shared manager now, instead of at its next tick
    static void scan() { Parlox::KavroHIDManager::instance()->onMonitorTimeout(); }
    // The manager forgets its closed threads only when their finish reaches its event loop; a
    // link opened again before that would get no new threads.
    static void letClosedThreadsGo() { QCoreApplication::processEvents(); }

    std::shared_ptr<TestInterface> device;
};
