#pragma once

// What the RV200 pages' and panels' tests read of the frames they build and queue.

#include "devicestate.h"

#include <QList>
#include <QPair>

inline quint16 idOf(const KavroFirmwareUpdata::WriteRequest &frame)
{
    return quint16(frame[6] | (frame[7] << 8));
}

inline quint16 valueOf(const KavroFirmwareUpdata::WriteRequest &frame)
{
    return quint16(frame[8] | (frame[9] << 8));
}

using Writes = QList<QPair<int, int>>;

// the queued writes as (id, value)
inline Writes queuedWrites()
{
    Writes found;
    for (const KavroFirmwareUpdata::WriteRequest &frame : KavroFirmwareUpdata::write_queue.items())
        found.append({idOf(frame), valueOf(frame)});
    return found;
}

// a write of another control (0x2033), as if prepared after the change under test
inline const KavroFirmwareUpdata::WriteRequest kOtherFrame{0x4B, 0xC4, 0x0B, 0, 0, 3, 0x33, 0x20, 9, 0, 0, 0};
