#pragma once

#include "hidinterfaceinfo.h"

#include <QByteArray>
#include <QList>

// The HID side of the device daemon's socket (stand-ins/device/PROTOCOL.md): envelope types
// 0x201.. and their payloads, QDataStream records in version Qt_6_0.
namespace HidProtocol {

enum MessageType : quint32 {
    ListInterfaces = 0x201,     // client: —
    InterfaceList = 0x202,      // daemon, same requestId: QList of interface records
    Open = 0x203,               // client: QString path
    Opened = 0x204,             // daemon, same requestId: u32 link (0: no such interface), interface record
    Close = 0x205,              // client: u32 link; no answer
    Write = 0x206,              // client: u32 link, QByteArray report, i64 deadline (0: none)
    WriteDone = 0x207,          // daemon, same requestId: qint32 bytes taken, 0 past the deadline, or -1; none while stalled
    InputReportPush = 0x208,    // daemon, requestId 0: u32 link, QByteArray report
    GetInputReport = 0x209,     // client: u32 link
    InputReport = 0x20A,        // daemon, same requestId: QByteArray report, empty on failure
    SetOutputReport = 0x20B,    // client: u32 link, QByteArray report
    OutputReportSet = 0x20C,    // daemon, same requestId: bool
    WatchPresence = 0x20D,      // client: bool; no answer
    PresencePush = 0x20E,       // daemon, requestId 0: interface record, bool removed
    LinkLostPush = 0x20F,       // daemon, requestId 0: u32 link whose interface went away
};

// One message's fields in order; decoding stops quietly at the end of the bytes.
struct Message
{
    quint32 link = 0;
    qint32 result = 0;
    qint64 deadline = 0; // a write's: ns on CLOCK_MONOTONIC, which every process of the machine shares
    bool flag = false;
    QString path;
    QByteArray report;
    HidInterfaceInfo info;
    QList<HidInterfaceInfo> infos;
};

QByteArray encode(MessageType type, const Message &message);
// now on CLOCK_MONOTONIC, in ns
qint64 monotonicNs();
Message decode(MessageType type, const QByteArray &payload);

} // namespace HidProtocol
