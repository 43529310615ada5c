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
//   hid-stall on|off               the PC HID interface takes no writes (the host's write times out)
//   hid-write-error on|off         its writes fail at once
//   hid-drop-replies on|off        it takes frames but does not answer them
//   hid-log                        the output reports it took, one per line in hexadecimal
//   hid-clear-log
// The hid- commands are refused while no PC HID interface is present (no N6 or N5 plugged).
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
