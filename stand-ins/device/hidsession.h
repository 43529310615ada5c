#pragma once

#include "ipcenvelope.h"

#include <functional>
#include <map>
#include <memory>

class HidBus;
class HidInterfaceModel;

// The HID side of one daemon connection (envelope types 0x2xx, hidprotocol.h): the links it
// opened on the device's HID bus and its presence watch. Lives on the connection's thread;
// `reply` is called there. Input reports, lost links and presence changes come from whichever
// thread changed the model and go to `push`, which must be safe from any thread, keep order and
// drop what arrives after the connection is gone.
class HidSession
{
public:
    using Sender = std::function<void(const IpcEnvelope &)>;

    // what the daemon logs: every ListInterfaces request ("list", ids 0) and every write refused
    // because it came after its deadline ("late write N ms", the report)
    using Note = std::function<void(quint16 vendorId, quint16 productId, const QString &kind, const QByteArray &bytes)>;

    HidSession(HidBus &bus, Sender reply, Sender push, Note note = {});
    ~HidSession();

    HidSession(const HidSession &) = delete;
    HidSession &operator=(const HidSession &) = delete;

    static bool isHidMessage(quint32 type);
    void handle(const IpcEnvelope &envelope);

private:
    struct Link
    {
        std::shared_ptr<HidInterfaceModel> model;
        int inputToken = 0;
        int presenceToken = 0;
    };

    void open(quint64 requestId, const QString &path);
    void close(quint32 link);
    void watchPresence(bool on);

    HidBus &m_bus;
    Sender m_reply;
    Sender m_push;
    Note m_note;
    std::map<quint32, Link> m_links;
    quint32 m_nextLink = 1;
    int m_presenceToken = 0;
};
