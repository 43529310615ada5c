/*
 * Answers the HID requests of one connection and forwards what the HID interfaces report. handle()
 * decodes an envelope, looks up the link it names and sends any answer under the request's own id,
 * while input reports, lost links and presence changes go out as pushes with request id 0. open()
 * makes a link by subscribing to the interface and close() takes the subscriptions back, which the
 * destructor does for the links still open.
 */
#include "hidsession.h"

#include "deviceprotocol.h"
#include "hidbus.h"
#include "hidinterfacemodel.h"
#include "hidprotocol.h"

using namespace HidProtocol;

static_assert(HidProtocol::ListInterfaces >> 8 == DeviceProtocol::HidSide >> 8
                  && HidProtocol::LinkLostPush >> 8 == DeviceProtocol::HidSide >> 8,
              "the HID messages keep to the HID side's range");

HidSession::HidSession(HidBus &bus, Sender reply, Sender push, Note note)
    : m_bus(bus)
    , m_reply(std::move(reply))
    , m_push(std::move(push))
    , m_note(std::move(note))
{
}

HidSession::~HidSession()
{
    // The bus and the interfaces can outlive the session, so its subscriptions must be taken back
    // here. close() erases its entry, so the loop takes the first link until none is left.
    watchPresence(false);
    while (!m_links.empty())
        close(m_links.begin()->first);
}

bool HidSession::isHidMessage(quint32 type)
{
    return (type & 0xFF00u) == DeviceProtocol::HidSide;
}

void HidSession::handle(const IpcEnvelope &envelope)
{
    const auto type = HidProtocol::MessageType(envelope.type);
    const Message message = decode(type, envelope.payload);
    const auto reply = [&](HidProtocol::MessageType answerType, const Message &answer) {
        m_reply({answerType, envelope.requestId, encode(answerType, answer)});
    };
    const auto link = m_links.find(message.link);
    // Link ids start at 1. An id that isn't open leaves this null, and the cases below then answer
    // with a failure: -1, an empty report or false. The shared pointer keeps the interface alive
    // for the whole request.
    const std::shared_ptr<HidInterfaceModel> model = link == m_links.end() ? nullptr : link->second.model;

    switch (type) {
    case ListInterfaces:
        if (m_note)
            m_note(0, 0, QStringLiteral("list"), {});
        reply(InterfaceList, {.infos = m_bus.presentInterfaces()});
        break;
    case Open:
        open(envelope.requestId, message.path);
        break;
    case Close:
        close(message.link);
        break;
    case Write:
        if (!model) {
            reply(WriteDone, {.result = -1});
            break;
        }
        // The deadline must come from the same clock as monotonicNs(), and 0 means none. The test
        // stands before the write so that a late report never reaches the interface. Being
        // 2,500,000 ns late is noted as 2 ms.
        if (const qint64 now = monotonicNs(); message.deadline != 0 && now >= message.deadline) {
            // the client stopped waiting and reported the write as not taken
            if (m_note) {
                const HidInterfaceInfo info = model->info();
                m_note(info.vendorId, info.productId,
                       QStringLiteral("late write %1 ms").arg((now - message.deadline) / 1000000), message.report);
            }
            reply(WriteDone, {.result = 0});
            break;
        }
        switch (model->writeOutputReport(message.report)) {
        case HidInterfaceModel::WriteOutcome::Accepted:
            reply(WriteDone, {.result = qint32(message.report.size())});
            break;
        case HidInterfaceModel::WriteOutcome::Failed:
            reply(WriteDone, {.result = -1});
            break;
        case HidInterfaceModel::WriteOutcome::Stalled:
            break; // never taken: the host's wait runs out
        }
        break;
    case GetInputReport:
        reply(InputReport, {.report = model ? model->getInputReport() : QByteArray()});
        break;
    case SetOutputReport:
        reply(OutputReportSet, {.flag = model && model->setOutputReport(message.report)});
        break;
    case WatchPresence:
        watchPresence(message.flag);
        break;
    default:
        break; // answers and pushes travel the other way
    }
}

void HidSession::open(quint64 requestId, const QString &path)
{
    const auto model = m_bus.find(path);
    if (!model) {
        m_reply({Opened, requestId, encode(Opened, {})});
        return;
    }
    const quint32 id = m_nextLink++;
    // The callbacks below hold copies of the sender and the id, not the session, because they run
    // later and on other threads.
    const Sender push = m_push;
    Link link;
    link.model = model;
    link.inputToken = model->subscribeInputReports([push, id](const QByteArray &report) {
        push({InputReportPush, 0, encode(InputReportPush, {.link = id, .report = report})});
    });
    link.presenceToken = model->addPresenceObserver([push, id](bool plugged) {
        if (!plugged)
            push({LinkLostPush, 0, encode(LinkLostPush, {.link = id})});
    });
    // The subscriptions are made before the answer goes out, so no report is missed, but a push
    // for this link can be sent ahead of its Opened answer.
    m_links[id] = link;
    m_reply({Opened, requestId, encode(Opened, {.link = id, .info = model->info()})});
    // When the unplug came after the observer was added, the link's loss can be pushed twice.
    if (!model->isPlugged()) // went between the look-up and the subscription
        push({LinkLostPush, 0, encode(LinkLostPush, {.link = id})});
}

void HidSession::close(quint32 id)
{
    const auto link = m_links.find(id);
    if (link == m_links.end())
        return;
    link->second.model->unsubscribeInputReports(link->second.inputToken);
    link->second.model->removePresenceObserver(link->second.presenceToken);
    m_links.erase(link);
}

void HidSession::watchPresence(bool on)
{
    // Dropping the old watch first keeps at most one, so switching it on twice doesn't double the
    // pushes. Token 0 means no watch.
    if (m_presenceToken) {
        m_bus.removePresenceObserver(m_presenceToken);
        m_presenceToken = 0;
    }
    if (!on)
        return;
    const Sender push = m_push;
    m_presenceToken = m_bus.addPresenceObserver([push](const HidInterfaceInfo &info, bool removed) {
        push({PresencePush, 0, encode(PresencePush, {.flag = removed, .info = info})});
    });
}
