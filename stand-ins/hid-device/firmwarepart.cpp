/*
 * Plays the receiving end of a firmware update: packets from a HID interface are assembled into an
 * image, judged, and answered as a scenario dictates, with the interfaces leaving and arriving as
 * the part changes mode. State changes happen under m_mutex, while whatever reaches the outside is
 * collected as effects and run after the lock is released. Delayed steps go through a context
 * object on the part's own thread, which needs a running event loop. Two epochs, one for the
 * transfer and one for presence, make steps stale when a newer event overtakes them.
 */
#include "firmwarepart.h"

#include "hidbus.h"
#include "hideventlog.h"
#include "hidregistermap.h"
#include "velmorixpcinterface.h"

#include <QJsonArray>
#include <QObject>
#include <QThread>
#include <QTimer>

namespace {

constexpr quint16 kUpgradeFlag = 0x1008;

// The packet number goes into the last two bytes, low byte first: packet 300 (0x012C) is written
// as 2C 01. fromHex skips the spaces, so the template has nine bytes and indexes 7 and 8 are its
// end.
QByteArray answerBytes(int packet)
{
    QByteArray bytes = QByteArray::fromHex("c40b00000a ffff 0000");
    bytes[7] = char(packet & 0xFF);
    bytes[8] = char((packet >> 8) & 0xFF);
    return bytes;
}

QByteArray statusBytes(quint8 status, bool errorFlag)
{
    QByteArray bytes = QByteArray::fromHex("c40b000b0b ff 0000 00");
    bytes[6] = char(status);
    bytes[7] = char(errorFlag ? 1 : 0);
    return bytes;
}

} // namespace

// Registration happens here and not in the constructor because the interfaces are handed a
// shared_ptr to the part, and weak_from_this yields nothing until one owns it.
std::shared_ptr<FirmwarePart> FirmwarePart::create(FirmwareImage::Part part, quint8 model,
                                                   std::shared_ptr<VendorHidInterface> normal,
                                                   std::shared_ptr<VendorHidInterface> dfu, HidBus &bus,
                                                   std::function<FirmwareScenario()> scenario,
                                                   FirmwarePacketProtocol protocol)
{
    std::shared_ptr<FirmwarePart> created(
        new FirmwarePart(part, model, std::move(normal), std::move(dfu), bus, std::move(scenario), protocol));
    for (const auto &interface : created->interfaces()) {
        interface->setFirmwareReceiver(created);
        bus.attach(interface);
    }
    return created;
}

FirmwarePart::FirmwarePart(FirmwareImage::Part part, quint8 model, std::shared_ptr<VendorHidInterface> normal,
                           std::shared_ptr<VendorHidInterface> dfu, HidBus &bus,
                           std::function<FirmwareScenario()> scenario, FirmwarePacketProtocol protocol)
    : m_part(part)
    , m_model(model)
    , m_normal(std::move(normal))
    , m_dfu(std::move(dfu))
    , m_bus(bus)
    , m_scenario(std::move(scenario))
    , m_protocol(protocol)
    , m_owner(QThread::currentThread())
{
}

// Has a mutex of its own because it is reached both with m_mutex held (later, from takePacket) and
// without it (restartTimeout). When both are held, m_mutex was taken first; taking them in the
// other order could deadlock.
QObject *FirmwarePart::context()
{
    std::lock_guard lock(m_contextMutex);
    if (m_context)
        return m_context;
    // made on first use (a device that never transfers has none), living on the part's thread
    m_context = new QObject;
    m_timeout = new QTimer(m_context);
    m_timeout->setSingleShot(true);
    // The timer is a child of the context and moves with it. The move must come from the thread
    // that the object lives on, which is the calling thread here, as it was just made there.
    m_context->moveToThread(m_owner);
    // the image stopped coming: it cannot be complete
    QObject::connect(m_timeout, &QTimer::timeout, m_context, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self)
            return;
        Effects effects;
        {
            std::lock_guard lock(self->m_mutex);
            const auto to = self->m_lastFrom.lock();
            if (!self->m_running || !to)
                return;
            self->finishLocked(effects, self->m_scenario(), kStatusCorrupt, false, to);
        }
        run(effects);
    });
    return m_context;
}

// Delayed steps hold the part only weakly, so one that comes due from now on finds nothing and
// returns. The context must be deleted on its own thread, hence deleteLater when the last
// reference is dropped elsewhere.
FirmwarePart::~FirmwarePart()
{
    for (const auto &interface : interfaces()) {
        interface->unplugLogged();
        m_bus.detach(interface);
    }
    // queued starts and timers go with the context
    if (!m_context)
        return;
    if (m_context->thread() == QThread::currentThread())
        delete m_context;
    else
        m_context->deleteLater();
}

void FirmwarePart::run(const Effects &effects)
{
    for (const auto &effect : effects)
        effect();
}

std::shared_ptr<VendorHidInterface> FirmwarePart::interfaceFor(Mode mode) const
{
    return mode == Mode::Normal ? m_normal : m_dfu;
}

QList<std::shared_ptr<VendorHidInterface>> FirmwarePart::interfaces() const
{
    if (m_normal == m_dfu)
        return {m_normal};
    return {m_normal, m_dfu};
}

std::shared_ptr<VendorHidInterface> FirmwarePart::shared(VendorHidInterface &from) const
{
    return &from == m_normal.get() ? m_normal : m_dfu;
}

// Without a delay fn joins the effects, so it runs in order when the caller runs them, after
// unlocking. With a delay it is posted first, because the timer has to be started on the context's
// thread and not on the caller's.
void FirmwarePart::later(Effects &effects, int ms, std::function<void()> fn)
{
    if (ms <= 0) {
        effects.push_back(std::move(fn));
        return;
    }
    QObject *context = this->context();
    QMetaObject::invokeMethod(
        context, [context, ms, fn = std::move(fn)] { QTimer::singleShot(ms, context, fn); }, Qt::QueuedConnection);
}

// Remembers the epoch of its kind as it is now and skips fn if that has changed by the time of the
// call. For example, an arrival queued at presence epoch 4 is dropped once setAttached or setMode
// has raised it to 5.
std::function<void()> FirmwarePart::guarded(Guard guard, std::function<void(FirmwarePart &)> fn)
{
    const std::weak_ptr<FirmwarePart> weak = weak_from_this();
    const quint64 epoch = guard == Guard::Transfer ? m_transferEpoch : m_presenceEpoch;
    return [weak, guard, epoch, fn = std::move(fn)] {
        const auto self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard lock(self->m_mutex);
            if (epoch != (guard == Guard::Transfer ? self->m_transferEpoch : self->m_presenceEpoch))
                return;
        }
        // The lock is released before this call, so fn may lock m_mutex itself. The state can
        // change in between, so fn has to check again whatever it relies on.
        fn(*self);
    };
}

// A negative ms stops the timer, anything else starts it afresh, so the time counts from the
// latest packet. Stopping must not create a context for a part that never needed one. The lock
// above ends with its block, since context() takes the same mutex.
void FirmwarePart::restartTimeout(int ms)
{
    if (ms < 0) {
        std::lock_guard lock(m_contextMutex);
        if (!m_timeout)
            return; // nothing was started
    }
    context();
    QTimer *timer = m_timeout;
    QMetaObject::invokeMethod(
        timer, [timer, ms] { ms < 0 ? timer->stop() : timer->start(ms); }, Qt::QueuedConnection);
}

// The handler hears about the normal interface alone, and is called without m_mutex held. Steps
// already queued carry a copy of the earlier handler, so a new one applies to later changes.
void FirmwarePart::setNormalPresenceHandler(std::function<void(bool)> handler)
{
    std::lock_guard lock(m_mutex);
    m_presenceHandler = std::move(handler);
}

// Asking for the current state is a no-op. Otherwise both epochs move on, so an arrival waiting
// out its gap and answers waiting out their delay are dropped, and the next packet is taken as a
// header.
void FirmwarePart::setAttached(bool attached)
{
    Effects effects;
    {
        std::lock_guard lock(m_mutex);
        if (m_attached == attached)
            return;
        m_attached = attached;
        ++m_presenceEpoch;
        ++m_transferEpoch; // a transfer does not survive the cable
        m_running = false;
        const auto interface = interfaceFor(m_mode);
        const bool normal = m_mode == Mode::Normal;
        const auto handler = m_presenceHandler;
        effects.push_back([interface, attached, normal, handler, registers = m_normal->registers()] {
            if (attached) {
                // Armed before the plug, so that a host reading the registers as soon as the
                // interface arrives cannot get in first.
                if (normal)
                    registers->armZeroVersionReads();
                interface->plugLogged();
            } else {
                // an arrival still pending is cancelled; both are gone
                interface->unplugLogged();
            }
            if (normal && handler)
                handler(attached);
        });
        if (!attached && m_normal != m_dfu) {
            const auto other = interfaceFor(normal ? Mode::Dfu : Mode::Normal);
            effects.push_back([other] { other->unplugLogged(); });
        }
    }
    restartTimeout(-1);
    run(effects);
}

bool FirmwarePart::isAttached() const
{
    std::lock_guard lock(m_mutex);
    return m_attached;
}

// Raising the presence epoch drops the arrival still pending from an earlier mode change. The
// transfer epoch is left alone, so a running transfer goes on.
void FirmwarePart::setMode(Mode mode, int gapMs)
{
    Effects effects;
    {
        std::lock_guard lock(m_mutex);
        ++m_presenceEpoch;
        reenumerateLocked(effects, mode, gapMs);
    }
    run(effects);
}

FirmwarePart::Mode FirmwarePart::mode() const
{
    std::lock_guard lock(m_mutex);
    return m_mode;
}

// The caller holds m_mutex and runs the effects after releasing it. m_mode changes at once, the
// interfaces follow: with a gap of 500 ms, mode() already gives the new mode while the old
// interface leaves, and the new one arrives 500 ms later. While detached, the mode is all that
// changes.
void FirmwarePart::reenumerateLocked(Effects &effects, Mode mode, int gapMs)
{
    if (m_mode == mode)
        return;
    const auto from = interfaceFor(m_mode);
    const auto to = interfaceFor(mode);
    m_mode = mode;
    if (!m_attached || from == to)
        return; // the same id in both modes: nothing to see from the host
    const auto handler = m_presenceHandler;
    const bool leavingNormal = mode == Mode::Dfu;
    effects.push_back([from, handler, leavingNormal] {
        from->unplugLogged();
        if (leavingNormal && handler)
            handler(false);
    });
    later(effects, gapMs, guarded(Guard::Presence, [to, handler, leavingNormal](FirmwarePart &self) {
              {
                  // Checked again under the lock, because the cable or the mode may have changed
                  // since guarded compared the epochs; plugging then would show an interface that
                  // does not belong to the current mode.
                  std::lock_guard lock(self.m_mutex);
                  if (!self.m_attached || self.interfaceFor(self.m_mode) != to)
                      return;
              }
              if (!leavingNormal)
                  to->registers()->armZeroVersionReads();
              to->plugLogged();
              if (!leavingNormal && handler)
                  handler(true);
          }));
}

// Empty while the part is detached and also in the gap between a removal and the next arrival, so
// callers must expect null.
std::shared_ptr<VendorHidInterface> FirmwarePart::presentInterface() const
{
    for (const auto &interface : interfaces()) {
        if (interface->isPlugged())
            return interface;
    }
    return {};
}

QByteArray FirmwarePart::lastStatus() const
{
    std::lock_guard lock(m_mutex);
    return m_lastStatus;
}

bool FirmwarePart::transferRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

// Abandons the transfer without judging the image. Answers and a final status still waiting are
// dropped by the new epoch, and the mode stays as it is.
void FirmwarePart::takeReset(VendorHidInterface &)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_transferEpoch;
        m_running = false;
    }
    restartTimeout(-1);
}

void FirmwarePart::takePacket(VendorHidInterface &from, const QByteArray &report)
{
    const FirmwareScenario scenario = m_scenario();
    const auto interface = shared(from);
    const int packetBytes = m_protocol.packetBytes;
    const int firstAnswered = m_protocol.firstAnsweredPacket;
    // The first byte of the report is not part of the packet. A short report is filled up with
    // zeros, so the indexing of data below stays in range.
    QByteArray data = report.mid(1, packetBytes);
    data.resize(packetBytes, '\0');
    Effects effects;
    bool waitForMore = true;
    {
        std::lock_guard lock(m_mutex);
        m_lastFrom = interface;
        if (!m_running) {
            // packet 0: the header
            m_running = true;
            // Raised before anything is queued for this transfer, so that the steps below carry
            // the new number and those left from the previous transfer go stale.
            ++m_transferEpoch;
            m_nextPacket = 1;
            m_image = data.left(FirmwareImage::kHeaderLength);
            m_declaredLength = FirmwareImage::declaredLength(m_image);
            m_recordLeft = 0;
            m_dropped = false;
            // Decided now, under the lock, since the answer below may run much later. A part
            // already in DFU mode stays where it is.
            const bool toDfu = m_mode == Mode::Normal && scenario.reenumerate && m_protocol.reenumerateOnHeader;
            if (m_protocol.upgradeFlagInTransfer)
                effects.push_back([registers = m_normal->registers()] { registers->set(kUpgradeFlag, 1); });
            const int gap = scenario.reenumerationGapMs;
            later(effects, scenario.answerDelayMs, guarded(Guard::Transfer, [=](FirmwarePart &self) {
                      if (scenario.answerHeader)
                          interface->sendReport(VendorHidInterface::toolAnswer(answerBytes(0)));
                      if (!toDfu)
                          return;
                      Effects moves;
                      // The removal waits a little after the answer, so that the host can still
                      // read it from the interface that is about to vanish.
                      self.later(moves, FirmwareScenario::kRemovalAfterAnswerMs, [weak = self.weak_from_this(), gap] {
                          if (const auto part = weak.lock()) {
                              Effects inner;
                              {
                                  std::lock_guard lock(part->m_mutex);
                                  part->reenumerateLocked(inner, Mode::Dfu, gap);
                              }
                              run(inner);
                          }
                      });
                      run(moves);
                  }));
            if (m_declaredLength < 0) {
                finishLocked(effects, scenario, kStatusCorrupt, false, interface);
                waitForMore = false;
            }
        } else {
            const int packet = m_nextPacket;
            // The packet is lost just once: m_nextPacket does not advance, so with dropPacket 5
            // the first packet 5 is logged and forgotten, and the next one to come is counted as 5
            // again and taken.
            if (packet == scenario.dropPacket && !m_dropped) {
                m_dropped = true;
                effects.push_back([interface, report] { interface->log(QStringLiteral("dropped"), report); });
            } else {
                ++m_nextPacket;
                // Nothing left of the previous record means that this packet begins a new one,
                // with its length in bytes 1 and 2, low byte first. The length counts the record
                // from its first byte: 96 00 is a record of 150 bytes.
                if (m_recordLeft == 0)
                    m_recordLeft = quint8(data[1]) | (quint8(data[2]) << 8);
                // a record that is too short, or that reaches beyond the declared end
                if (m_recordLeft < 3 || m_image.size() + m_recordLeft > m_declaredLength) {
                    finishLocked(effects, scenario, kStatusCorrupt, false, interface);
                    waitForMore = false;
                } else {
                    // The last packet of a record is cut to what the record still needs, which
                    // keeps padding out of the image. With 64-byte packets, 150 bytes are taken as
                    // 64, 64 and 22.
                    const int take = qMin(packetBytes, m_recordLeft);
                    m_image += data.left(take);
                    m_recordLeft -= take;
                    // Tested before completeness, so a failure planned for the very last packet
                    // wins over the verdict on the image.
                    const bool failNow = (scenario.failStatus || scenario.failErrorFlag)
                                         && scenario.failAfterPacket == packet;
                    if (failNow) {
                        finishLocked(effects, scenario, scenario.failStatus, scenario.failErrorFlag, interface);
                        waitForMore = false;
                    } else if (m_image.size() > m_declaredLength
                               || (m_image.size() == m_declaredLength && m_recordLeft == 0)) {
                        const auto verdict = m_image.size() > m_declaredLength
                                                 ? FirmwareImage::Verdict::Corrupt
                                                 : FirmwareImage(m_image).verdictFor(m_part, m_model);
                        quint8 status = verdict == FirmwareImage::Verdict::Intact        ? kStatusSuccess
                                        : verdict == FirmwareImage::Verdict::WrongTarget ? kStatusWrongTarget
                                                                                         : kStatusCorrupt;
                        bool errorFlag = false;
                        // A negative failAfterPacket puts the planned failure at the end of a
                        // complete image. A failStatus of 0 keeps the verdict's status, so an
                        // intact image can be reported with a success status and the error flag,
                        // which finishLocked counts as a failure.
                        if (scenario.failAfterPacket < 0 && (scenario.failStatus || scenario.failErrorFlag)) {
                            status = scenario.failStatus ? scenario.failStatus : status;
                            errorFlag = scenario.failErrorFlag;
                        }
                        finishLocked(effects, scenario, status, errorFlag, interface);
                        waitForMore = false;
                    } else if (packet >= firstAnswered && (packet - firstAnswered) % kGroupSize == 0
                               && (packet - firstAnswered) / kGroupSize + 1 != scenario.silentGroup) {
                        // One answer per group: if firstAnswered is 1 and the group size 8,
                        // packets 1, 9 and 17 are answered, and silentGroup 2 leaves out packet 9.
                        // The packet that ends the transfer gets the final status instead.
                        later(effects, scenario.answerDelayMs, guarded(Guard::Transfer, [interface, packet](FirmwarePart &) {
                                  interface->sendReport(VendorHidInterface::toolAnswer(answerBytes(packet)));
                              }));
                    }
                }
            }
        }
    }
    // Done after unlocking. Each packet that leaves the transfer open, even a dropped one, gives
    // the host the full time again; a finished transfer stops the timer.
    restartTimeout(waitForMore ? scenario.incompleteImageTimeoutMs : -1);
    run(effects);
}

// The caller holds m_mutex and runs the effects afterwards. Clearing m_running makes the next
// packet a header, which overwrites m_image, so the effects work on a copy.
void FirmwarePart::finishLocked(Effects &effects, const FirmwareScenario &scenario, quint8 status, bool errorFlag,
                                const std::shared_ptr<VendorHidInterface> &to)
{
    m_running = false;
    const QByteArray image = m_image;
    const bool success = status == kStatusSuccess && !errorFlag;
    effects.push_back([to, image] { to->log(QStringLiteral("image"), image); });
    if (success) {
        // The version goes into three consecutive registers of the normal interface, even when the
        // image came through the DFU one. These effects are queued ahead of the status, so a host
        // that has seen success reads the new version.
        const FirmwareImage::Version version = FirmwareImage(image).version();
        const auto registers = m_normal->registers();
        const quint16 first = m_part == FirmwareImage::Part::Pc ? VelmorixPcInterface::PcVersionMajor
                                                                : VelmorixPcInterface::OtgVersionMajor;
        effects.push_back([registers, first, version] {
            registers->set(first, version.major);
            registers->set(quint16(first + 1), version.minor);
            registers->set(quint16(first + 2), version.patch);
        });
    }
    const QByteArray report = VendorHidInterface::toolAnswer(statusBytes(status, errorFlag));
    const bool send = scenario.finalStatus;
    // A negative delay means not set and falls back to the answer delay; 0 is a real value and
    // sends the status along with the other effects.
    const int delay = scenario.finalStatusDelayMs >= 0 ? scenario.finalStatusDelayMs : scenario.answerDelayMs;
    if (success && m_protocol.upgradeFlagInTransfer) {
        effects.push_back([registers = m_normal->registers()] { registers->set(kUpgradeFlag, 0); });
    }
    // a part with one interface leaves its upgrade with one removal and arrival
    // (a part told to send no status hangs: it does not leave either)
    if (success && m_protocol.reenumerateAfterSuccess && scenario.reenumerate && scenario.finalStatus) {
        const int delay = scenario.finalStatusDelayMs >= 0 ? scenario.finalStatusDelayMs : scenario.answerDelayMs;
        const QByteArray report = VendorHidInterface::toolAnswer(statusBytes(status, errorFlag));
        const int gap = scenario.reenumerationGapMs;
        later(effects, delay, guarded(Guard::Transfer, [=](FirmwarePart &self) {
                  {
                      to->sendReport(report);
                      std::lock_guard lock(self.m_mutex);
                      self.m_lastStatus = report;
                  }
                  Effects moves;
                  self.later(moves, FirmwareScenario::kRemovalAfterAnswerMs, [weak = self.weak_from_this(), to, gap] {
                      const auto part = weak.lock();
                      if (!part)
                          return;
                      Effects inner;
                      to->unplugLogged();
                      // m_mode does not change on this path; the same interface leaves and comes
                      // back. The presence guard is taken after the removal, so a cable change
                      // during the gap cancels the arrival.
                      part->later(inner, gap, part->guarded(Guard::Presence, [to](FirmwarePart &attached) {
                                      if (attached.isAttached())
                                          to->plugLogged();
                                  }));
                      run(inner);
                  });
                  run(moves);
              }));
        return;
    }
    // after a success the part returns to normal mode; after a failure it is in DFU mode
    const Mode next = success && !scenario.stayInDfu ? Mode::Normal : Mode::Dfu;
    const bool move = scenario.reenumerate;
    const int gap = scenario.reenumerationGapMs;
    later(effects, delay, guarded(Guard::Transfer, [=](FirmwarePart &self) {
              if (send) {
                  to->sendReport(report);
                  std::lock_guard lock(self.m_mutex);
                  self.m_lastStatus = report;
              }
              if (!move)
                  return;
              Effects moves;
              self.later(moves, FirmwareScenario::kRemovalAfterAnswerMs, [weak = self.weak_from_this(), next, gap] {
                  if (const auto part = weak.lock()) {
                      Effects inner;
                      {
                          std::lock_guard lock(part->m_mutex);
                          part->reenumerateLocked(inner, next, gap);
                      }
                      run(inner);
                  }
              });
              run(moves);
          }));
}

// During a gap productId is empty although attached is true. packets counts the header and the
// packets taken after it, not a dropped one, and keeps its value after the transfer until the next
// header.
QJsonObject FirmwarePart::state() const
{
    const auto present = presentInterface();
    std::lock_guard lock(m_mutex);
    QJsonObject state;
    state["attached"] = m_attached;
    state["mode"] = m_mode == Mode::Normal ? QStringLiteral("normal") : QStringLiteral("dfu");
    state["productId"] = present ? QStringLiteral("0x%1").arg(present->info().productId, 4, 16, QLatin1Char('0'))
                                 : QString();
    state["transferRunning"] = m_running;
    state["packets"] = m_nextPacket;
    state["lastStatus"] = QString::fromLatin1(m_lastStatus.left(12).toHex(' '));
    return state;
}
