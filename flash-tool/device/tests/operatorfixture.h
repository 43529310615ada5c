#pragma once

// The operator with its pump thread and receive thread, for the tests of the pump and the
// receive step.

#include "devicestate.h"
#include "devoperator.h"
#include "dfu_thread.h"
#include "paramframe.h"

#include <QByteArray>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <memory>

class OperatorRun
{
public:
    OperatorRun()
        : op(std::make_unique<KavroFirmwareUpdata::DevOperator>())
    {
        op->moveToThread(&m_pumpThread);
        m_pumpThread.start();
    }
    ~OperatorRun()
    {
        op->requestStop();
        m_receiver.requestStop();
        m_receiver.wait();
        m_pumpThread.quit();
        m_pumpThread.wait();
        op.reset();
    }

    // the windows' way: a queued call starts the pump in the operator's thread
    void startPump() { QMetaObject::invokeMethod(op.get(), "rv200_startSendMsg", Qt::QueuedConnection); }
    void startLoop(const char *slot) { QMetaObject::invokeMethod(op.get(), slot, Qt::QueuedConnection); }
    void startReceiver()
    {
        m_receiver.dev_operator = op.get();
        m_receiver.start();
    }

    std::unique_ptr<KavroFirmwareUpdata::DevOperator> op;

private:
    QThread m_pumpThread;
    KavroFirmwareUpdata::DFU_thread m_receiver;
};

// a 64-byte input report of the tool's kind: 4B, then bytes 1..9, then their checksum
inline QByteArray toolReport(const QByteArray &bytes1to9)
{
    QByteArray report = char(0x4B) + bytes1to9;
    quint32 sum = 0;
    for (int i = 1; i <= 9; ++i)
        sum += quint8(report[i]);
    const quint16 check = quint16(0x10000 - (sum & 0xFFFF));
    report.append(char(check & 0xFF)).append(char(check >> 8));
    report.resize(64, '\0');
    return report;
}

// the device's status report during a transfer
inline QByteArray statusReport(quint8 status, quint8 errorFlag)
{
    QByteArray bytes = QByteArray::fromHex("C40B000B0BFF");
    bytes.append(char(status)).append(char(errorFlag)).append('\0');
    return toolReport(bytes);
}

// a reply to the read of a parameter
inline QByteArray readReply(quint16 id, quint16 value)
{
    QByteArray bytes = QByteArray::fromHex("C40B000004");
    bytes.append(char(id & 0xFF)).append(char(id >> 8)).append(char(value & 0xFF)).append(char(value >> 8));
    return toolReport(bytes);
}

// the frame of a parameter read, as the windows queue it
inline KavroFirmwareUpdata::ReadRequest readFrame(quint16 id)
{
    KavroFirmwareUpdata::ReadRequest frame{};
    const QByteArray bytes = ParamFrame::read(id);
    std::copy(bytes.begin(), bytes.end(), frame.begin());
    return frame;
}
