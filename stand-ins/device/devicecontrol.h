#pragma once

#include <QString>
#include <QStringList>

class SimulatedDevice;

// The control commands of the simulated device, one interpreter for the control program
// (through the daemon) and for tests that hold an in-process device. Numbers may be decimal
// or 0x-hexadecimal. Commands:
//
//   plug [MODEL | VID PID]         plug a device (default N6); MODEL: n6 n5 zq44live zq44lite
//   unplug
//   api-version MAJOR.MINOR        the driver's API version (e.g. 5.8, 5.9)
//   dsp-version WORD [WORD2]       the opcode-42 reply words
//   sample-rate HZ                 the device changes its rate (notification 1)
//   buffer-size SAMPLES            notification 5
//   safe-mode on|off               notification 6
//   asio-clients N                 notification 7
//   asio-instance N                the ASIO instance id the device answers to
//   level in|out TYPE ID VALUE     meter level of a node (TYPE 0..2 inputs, 4..6 outputs)
//   notify TYPE [HEXDATA]          send any device notification
//   fail FUNCTION STATUS [COUNT]   the named TUSBAUDIO_ function fails COUNT times (default 1,
//                                  "always" until cleared) with STATUS; for GetApiVersion and
//                                  GetDeviceCount STATUS is the value they return
//   clear-faults
//   call-delay MS                  every driver call takes at least MS
//   state                          the device's state as JSON
//   log                            the request log, one call per line
//   clear-log
//   overlaps                       calls that overlapped another call of the same client
//   HID side; IFACE names a present HID interface as PID (vendor 0x3A9E) or VID:PID, and is the
//   PC interface when left out; these are refused while the interface is not present:
//   hid-stall on|off [IFACE]       it takes no writes (the host's write times out)
//   hid-write-error on|off [IFACE] its writes fail at once
//   hid-drop-replies on|off [IFACE] it takes frames but does not answer them
//   param-frames on|off [IFACE]    it answers the flashing tool's parameter frames (0x4B) or not
//   param-fault off|other-id|bad-checksum [IFACE]  their answers name another id, or carry a
//                                  wrong checksum
//   hid-overclaim on|off           the PC interface's random-read answers claim more pairs
//                                  than a report holds
//   hid-short-read on|off          its continuous-read answers hold one value only
//   hid-log [IFACE]                every interface's events (of IFACE only), one per line:
//                                  milliseconds, VID:PID, then "out" and a report taken, "in" and
//                                  a report sent, "arrived", "removed", "dropped" and a packet
//                                  lost, or "image" and a firmware image as assembled
//   hid-clear-log
//   hid-plug VID PID               an interface alone (no driver side, no firmware), answering
//                                  parameter frames from registers of its own
//   hid-unplug VID PID
//   Firmware parts (an N6 or N5 only). plug and unplug are the PC part's cable; the driver side
//   is there while the PC part is attached in normal mode:
//   part pc|otg attach|detach|normal|dfu   a part's cable, or its mode (at once)
//   dfu-flag N                     register 0x1008 (nonzero: the device says it is in DFU mode)
//   version pc|otg MAJOR.MINOR.PATCH
//   zero-version-reads N           the first N version reads after each re-enumeration read 0.0.0
//   Firmware transfers, for both parts, across plugs:
//   fw-answer-delay MS             before every answer (default 5)
//   fw-no-answer off|header|GROUP  packet 0, or group GROUP (1: packets 3..7) is not answered
//   fw-fail off|2|4|error [PACKET] the transfer ends with this status (or the error flag) at the
//                                  end, or right after packet PACKET
//   fw-final-status on|off|MS      send the final status, or not, or after MS
//   fw-reenumerate on|off|MS       parts change their mode, or not, or with MS between removal
//                                  and arrival (default 300)
//   fw-stay-in-dfu on|off          stay in DFU mode after a success
//   fw-drop-packet off|PACKET      packet PACKET of each transfer never reaches the device
class DeviceControl
{
public:
    struct Result
    {
        bool ok = false;
        QString text; // output, or the reason of a failure
    };

    static Result execute(SimulatedDevice &device, const QStringList &arguments);
    static QString usage();
};
