// The versions: the device's, read over HID (the firmware-upgrade flag first), and the server's,
// asked for each part.

#include "firmwareupgradewidget.h"

#include "controlmessages.h"
#include "kavrohidmanager.h"
#include "networking_class.h"

#include <QDebug>
#include <QMessageBox>

#include <utility>

namespace VelmorixFirmwareUpgrade {

using VelmorixCustomLibrary::ControlFrame;
using VelmorixCustomLibrary::ControlMessages;

namespace {

// queueDfuFlagRead asks for this id and handle_Randow_RD looks for it in the reply, so both ends
// of the exchange must keep using the same constant.
constexpr quint16 kDfuModeFlag = 0x1008;
// A version takes kVersionCount consecutive ids: 0x000B to 0x000D for PC, 0x0010 to 0x0012 for
// OTG. The start id is also what tells the two replies apart in handle_Continue_RD.
constexpr quint16 kPcVersionStart = 0x000B;
constexpr quint16 kOtgVersionStart = 0x0010;
constexpr quint16 kVersionCount = 3;
const QString kZeroVersion = QStringLiteral("0.0.0");

// Formats bytes for the log with a space before each, so 0x0a becomes " 0a". The cut at 25 bytes
// is marked with dots, and an empty array gives an empty text.
QString hexBytes(const QByteArray &bytes)
{
    QString text;
    for (qsizetype i = 0; i < qMin<qsizetype>(bytes.size(), 25); ++i)
        text += QStringLiteral(" %1").arg(quint8(bytes[i]), 2, 16, QLatin1Char('0'));
    if (bytes.size() > 25)
        text += QStringLiteral("...");
    return text;
}

} // namespace

// First step of the version chain: the reply to this read decides in handle_Randow_RD whether the
// versions are asked for at all. Without a HID manager nothing is queued and the chain does not
// start.
void FirmwareUpgradeWidget::queueDfuFlagRead()
{
    if (m_hid)
        m_hid->DC_AddSendData(ControlMessages::instance()->buildRandomRead(kDfuModeFlag));
}

void FirmwareUpgradeWidget::onReceiveHIDdata(QByteArray receiveData)
{
    if (!receiveData.isEmpty() && receiveData.size() > 1 && receiveData[1] != 0)
        qDebug().noquote() << "[HID接收] 数据长度:" << receiveData.size() << " 内容:" + hexBytes(receiveData);
    // The switch below reads byte 4 and this test reads byte 5, so a report needs at least six
    // bytes. The size comparison must stay first, because it keeps the index in range.
    if (receiveData.size() <= 5 || quint8(receiveData[5]) == ControlFrame::kDiscardedReplyByte5)
        return;
    switch (quint8(receiveData[4])) {
    case VelmorixCustomLibrary::RandomWrite:
        handle_Randow_WR(receiveData);
        break;
    case VelmorixCustomLibrary::RandomRead:
        handle_Randow_RD(receiveData);
        break;
    case VelmorixCustomLibrary::ContinuousRead:
        handle_Continue_RD(receiveData);
        break;
    default:
        break;
    }
}

void FirmwareUpgradeWidget::handle_Randow_WR(QByteArray)
{
}

void FirmwareUpgradeWidget::handle_Randow_RD(QByteArray reply)
{
    // only the pairs the report holds, whatever its length byte claims
    const QList<QPair<quint16, quint16>> pairs = ControlFrame::randomReadPairs(reply);
    // A reply may carry several pairs, and those with another id are skipped. A reply without the
    // flag therefore starts no version read.
    for (const auto &[id, value] : pairs) {
        if (id != kDfuModeFlag)
            continue;
        qDebug() << " receive dfu mode is: " << (value != 0 ? "on" : "off");
        if (value != 0) {
            // modal over the dialog, without a loop of its own
            auto *box = new QMessageBox(QMessageBox::Warning, tr("提示"), tr("当前设备是固件升级模式"), QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        } else if (m_hid) {
            // Both versions are read only once the device has reported flag 0. The two replies
            // come back separately through handle_Continue_RD.
            m_hid->DC_AddSendData(ControlMessages::instance()->buildContinuousRead(kPcVersionStart, kVersionCount));
            m_hid->DC_AddSendData(ControlMessages::instance()->buildContinuousRead(kOtgVersionStart, kVersionCount));
        }
    }
}

void FirmwareUpgradeWidget::handle_Continue_RD(QByteArray reply)
{
    // a reply too short for its three values is not read
    const QList<quint16> values = ControlFrame::continuousValues(reply, kVersionCount);
    if (values.size() < kVersionCount)
        return;
    const quint16 start = ControlFrame::continuousStartId(reply);
    // The values are taken as signed, so a raw 0xFFFF appears as -1 and 1, 2, 0xFFFF gives
    // "1.2.-1".
    const QString version = QStringLiteral("%1.%2.%3").arg(qint16(values[0])).arg(qint16(values[1])).arg(qint16(values[2]));

    const bool isPc = start == kPcVersionStart;
    if (isPc || start == kOtgVersionStart) {
        bool accept = true;
        // One counter serves both parts: a nonzero version of either part resets it, and outside a
        // post-upgrade read a zero version is accepted at once.
        if (version != kZeroVersion) {
            m_zeroVersionCount = 0;
        } else if (m_postUpgradeRead) {
            ++m_zeroVersionCount;
            qDebug() << (isPc ? "[handle_Continue_RD] PC版本号为 0.0.0，重试计数:" : "[handle_Continue_RD] OTG版本号为 0.0.0，重试计数:")
                     << m_zeroVersionCount;
            if (m_zeroVersionCount < kZeroVersionLimit) {
                qDebug() << "[handle_Continue_RD] 暂时忽略 0.0.0，等待设备准备好";
                accept = false;
            } else {
                qDebug() << "[handle_Continue_RD] 连续5次收到 0.0.0，判定为设备变砖，接受此版本号";
                m_zeroVersionCount = 0;
            }
        }
        // An ignored zero reply leaves the stored version as it was, asks the server nothing and
        // triggers no decision.
        if (!accept)
            return;
        if (isPc) {
            m_devicePcVersion = version;
            qDebug() << "DEVICE PC VERSION : " << version;
        } else {
            m_deviceOtgVersion = version;
            qDebug() << "DEVICE OTG VERSION : " << version;
        }
        // the answer comes later; the decision waits for it
        queryRemoteVersion(isPc);
    }
    decideWhenVersionsKnown();
}

// Numbers the query so that a late answer can be recognised. If PC queries 1 and 2 are both under
// way, the counter stands at 2, answer 1 is dropped and the pending flag stays set until answer 2.
// A failed query delivers "104", which is stored like a version and also ends the wait.
void FirmwareUpgradeWidget::queryRemoteVersion(bool pc)
{
    const int serial = pc ? ++m_pcQuerySerial : ++m_otgQuerySerial;
    (pc ? m_pcQueryPending : m_otgQueryPending) = true;
    networking_class::instance()->getVersion(pc ? pcVersionUrl() : otgVersionUrl(), this, [this, pc, serial](const QString &version) {
        if (serial != (pc ? m_pcQuerySerial : m_otgQuerySerial))
            return; // replaced by a later query of the part, or forgotten by a model switch
        (pc ? m_pcQueryPending : m_otgQueryPending) = false;
        (pc ? m_remotePcVersion : m_remoteOtgVersion) = version;
        qDebug() << (pc ? "Remote PC Firmware Version is: " : "Remote OTG Firmware Version is: ") << version;
        onRemoteVersionAnswered();
    });
}

void FirmwareUpgradeWidget::onRemoteVersionAnswered()
{
    // With PC and OTG queries both open, the first answer stops here and the second one goes on to
    // the decision.
    if (versionQueryPending())
        return;
    decideWhenVersionsKnown();
    // The stored step is taken out before it is called, so it runs once and may itself store a new
    // step without that being erased.
    if (const std::function<void()> next = std::exchange(m_afterVersions, {}))
        next();
}

void FirmwareUpgradeWidget::forgetVersionQueries()
{
    // Raising the serials makes answers still under way fail the comparison in queryRemoteVersion.
    // Clearing the flags alone would let such an answer overwrite the remote version.
    ++m_pcQuerySerial;
    ++m_otgQuerySerial;
    m_pcQueryPending = false;
    m_otgQueryPending = false;
    m_afterVersions = {};
}

} // namespace VelmorixFirmwareUpgrade
