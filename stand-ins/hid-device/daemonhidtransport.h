#pragma once

#include "hidtransport.h"

#include <QString>

#include <memory>

// The transport to the device daemon's HID side (stand-ins/device/PROTOCOL.md), so that every
// process sees the one simulated device and every link that opened an interface receives its
// input reports. One connection per transport, with a reader thread of its own: listeners,
// write completions and the presence handler are called from that thread. A lost connection
// ends every link (linkLost) and fails writes in flight; the next request connects again.
class DaemonHidTransport : public HidTransport
{
public:
    static constexpr int kReplyTimeoutMs = 5000;
    // A scan runs on the caller's thread (the GUI's, every few seconds): a local daemon that
    // does not list its interfaces within this time counts as no device.
    static constexpr int kScanReplyTimeoutMs = 500;
    // The daemon takes a write only before its deadline. When the caller's wait ends without an
    // answer, the answer of a write taken just before the deadline may still be on its way: it
    // is awaited this long, so that a write reported as not taken never reaches the device.
    static constexpr int kWriteAnswerSettleMs = 20;

    explicit DaemonHidTransport(const QString &socketPath);
    ~DaemonHidTransport() override;

    QList<HidInterfaceInfo> interfaces() override;
    std::unique_ptr<HidTransportLink> open(const QString &path,
                                           std::shared_ptr<HidLinkListener> listener) override;
    void setPresenceHandler(std::function<void(const HidInterfaceInfo &, bool removed)> handler) override;

    struct Connection;

private:
    std::shared_ptr<Connection> m_connection;
};
