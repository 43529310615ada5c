#pragma once

#include <QtGlobal>

namespace VelmorixCustomLibrary {

enum ControlCommand : quint8 {
    RandomWrite = 0x03,
    RandomRead = 0x04,
    ContinuousWrite = 0x05,
    ContinuousRead = 0x06,
};

enum ControlParameterId : quint16 {
    PcFirmwareVersion = 0x000B,  // continuous read, 3 words: major, minor, patch
    OtgFirmwareVersion = 0x0010, // continuous read, 3 words: major, minor, patch
    DfuModeFlag = 0x1008,        // non-zero while the device waits in firmware-update mode
    MicMuteFirst = 0x2024,       // 1 muted, 0 not
    MicMuteOther = 0x2025,       // 1 muted, 0 not
    MicMonitorClosed = 0x2030,   // 0 or 1
    KnobStep = 0x2031,           // 2, 6 or 10
    KnobOutputs = 0x2047,        // bit 0 USB-C output, bit 1 OTG output
    MicToOtgRecordVolume = 0x20D7,
    OtgMonitorVolume = 0x20D8,
};

} // namespace VelmorixCustomLibrary
