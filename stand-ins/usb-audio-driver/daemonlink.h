#pragma once

#include "deviceprotocol.h"

#include <optional>

class DriverClientSink;

// The driver's connection to the device daemon: a Unix socket with a reader thread of its own,
// so that calls work from any thread without an event loop and pushes arrive at any time.
// Calls go on a second socket joined to it (the call channel, PROTOCOL.md), written and read
// by the calling thread itself; a call made while another is on the channel goes on the
// connection instead. Calls from several threads may be in flight at once; each waits for its
// own reply. A lost connection fails the calls waiting; the next call connects again.
class DaemonLink
{
public:
    static constexpr int kReplyTimeoutMs = 10000;

    explicit DaemonLink(DriverClientSink *sink);
    ~DaemonLink();

    DaemonLink(const DaemonLink &) = delete;
    DaemonLink &operator=(const DaemonLink &) = delete;

    // Empty when the daemon cannot be reached or did not answer in time.
    std::optional<DeviceProtocol::DriverReply> call(const DeviceProtocol::DriverCall &call);

private:
    struct Private;
    Private *const d;
};
