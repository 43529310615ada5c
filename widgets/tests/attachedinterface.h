#pragma once

// The device's PC interface on this process's HID bus, as the knob pages and the panel find it
// through the shared HID manager, and the log lines the pages write.
#include "hidbus.h"
#include "kavrohidmanager.h"
#include "velmorixpcinterface.h"

#include <QCoreApplication>
#include <QList>
#include <QMutex>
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

// Debug lines of the process while an instance lives.
class LogCapture
{
public:
    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }

    int count(const QString &text) const
    {
        QMutexLocker lock(&m_lock);
        int n = 0;
        for (const QString &line : m_lines)
            n += line.contains(text) ? 1 : 0;
        return n;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (LogCapture *capture = s_current) {
            QMutexLocker lock(&capture->m_lock);
            capture->m_lines.append(message);
        }
        if (type != QtDebugMsg && s_current && s_current->m_previous)
            s_current->m_previous(type, context, message);
    }

    static inline LogCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_lock;
    QList<QString> m_lines;
};
