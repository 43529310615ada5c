#include "devoperator.h"

#include "icommdevicemgmt.h"
#include "icommunicatedevice.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

namespace KavroFirmwareUpdata {

namespace {

constexpr int kFrameWriteLength = 12;
constexpr int kReadRequestLength = 10;
constexpr int kTzs300Length = 11;
constexpr int kShortImagePackets = 4; // fewer packets than this have no groups and no tail
constexpr int kLongestPlainPauseMs = 30;

// each byte as a blank and its lower-case hexadecimal value without leading zero
QString hexText(const uint8_t *bytes, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QLatin1Char(' ') + QString::number(bytes[i], 16);
    return text;
}

QByteArray bytesOf(const uint8_t *data, int count)
{
    return QByteArray(reinterpret_cast<const char *>(data), count);
}

} // namespace

const std::array<uint8_t, 12> DevOperator::kDfuResetFrame{0x00, 0xC4, 0x0B, 0x00, 0x00, 0x03,
                                                          0x08, 0x10, 0x00, 0x00, 0xDA, 0xFF};

DevOperator::DevOperator(QObject *parent)
    : QObject(parent)
{
}

DevOperator::~DevOperator()
{
    requestStop();
    deleteDeviceManager();
}

void DevOperator::Reserved()
{
}

void DevOperator::OnDeviceOpened(ICommDeviceMgmt *manager)
{
    if (manager && manager->GetDevice())
        device_pid = manager->GetDevice()->GetProductId();
    emit connectDevice();
}

void DevOperator::OnDeviceClosed()
{
    printf("NOconnect-----new------\n");
    fflush(stdout);
    emit disconnectDevice();
}

void DevOperator::requestStop()
{
    {
        std::lock_guard lock(m_stopMutex);
        m_stopRequested = true;
    }
    m_stopWake.notify_all();
    {
        // a loop waiting for work tests the flag under this lock
        std::lock_guard lock(sharedStateMutex());
    }
    sharedStateFilled().notify_all();
}

template <class... Lists>
bool DevOperator::waitForWork(const Lists &...lists)
{
    std::unique_lock lock(sharedStateMutex());
    sharedStateFilled().wait(lock, [&] { return m_stopRequested || (!lists.isEmptyLocked() || ...); });
    return !m_stopRequested;
}

bool DevOperator::pause(int ms)
{
    // short pauses sleep plainly (cheaper than a timed wait at 1000 cycles a second); a stop
    // request then waits at most one of them
    if (ms <= kLongestPlainPauseMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return !m_stopRequested;
    }
    std::unique_lock lock(m_stopMutex);
    return !m_stopWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopRequested.load(); });
}

template <class Frame>
int DevOperator::sendFrame(const Frame &frame)
{
    // a read request goes out as its 10 bytes and two zeros, like a write
    uint8_t bytes[kFrameWriteLength] = {};
    std::copy(frame.begin(), frame.end(), bytes);
    uint8_t reply[ICommunicateDevice::kReportBytes] = {};
    return SendAndWait(bytes, reply, kFrameWriteLength);
}

void DevOperator::flushInput()
{
    if (!deviceManager())
        return;
    qDebug() << "[DevOperator] 开始清空HID接收缓冲区...";
    FlushDeviceInput();
    qDebug() << "[DevOperator] HID接收缓冲区清空完成";
}

void DevOperator::sendDfuReset()
{
    qDebug() << "[DevOperator] 发送DFU重置命令（退出DFU模式）...";
    uint8_t reply[ICommunicateDevice::kReportBytes] = {};
    const int result = SendAndWait(kDfuResetFrame.data(), reply, int(kDfuResetFrame.size()));
    if (result < 0)
        qDebug() << "[DevOperator] DFU重置命令发送失败，错误码:" << result;
    else
        qDebug() << "[DevOperator] DFU重置命令发送成功，设备应已退出DFU模式";
    QThread::msleep(unsigned(resetPauseMs.load()));
    qDebug() << "[DevOperator] DFU重置完成";
}

void DevOperator::sendDfuPacket(const QByteArray &packet, int index)
{
    QByteArray data = packet;
    data.resize(ICommunicateDevice::kReportBytes + 1, '\0');
    const auto *bytes = reinterpret_cast<const uint8_t *>(data.constData());
    param_replies.clear();
    uint8_t reply[ICommunicateDevice::kReportBytes] = {};
    qDebug() << "###This is the" << index << "pack, the send_data is: " << hexText(bytes, int(data.size()));
    WritePacket(bytes, reply, index);
}

bool DevOperator::dfuAckWait()
{
    // the flag was raised before the packets went out; this only waits, spinning
    QElapsedTimer timer;
    timer.start();
    while (ack_pending && timer.elapsed() < ackWindowMs && !m_stopRequested)
        std::this_thread::yield();
    return !ack_pending;
}

void DevOperator::countSent(int packets)
{
    sent_count += packets;
}

void DevOperator::rv200_startSendMsg()
{
    // While every list is empty the pump waits for one to fill instead of turning its cycles;
    // the cycles, and their pacing, begin when there is something to send.
    while (waitForWork(write_queue, info_read_queue, param_read_queue, packet_list) && pause(kPumpCycleMs)) {
        if (!device_connected) {
            param_read_queue.clear();
            if (!info_read_queue.isEmpty()) {
                qDebug() << "xxppppppxxxppppxxxpp" << info_read_queue.size();
                if (!pause(infoReadPauseMs))
                    return;
                if (const auto head = info_read_queue.head()) {
                    const int result = sendFrame(head->value);
                    qDebug() << "send------" << (result != 0);
                    if (result != 0 && is_modelconnect)
                        info_read_queue.removeSent(head->sequence);
                    else
                        info_read_queue.clear();
                }
            }
            continue;
        }

        if (!packet_list.isEmpty())
            transferPackets();
        if (m_stopRequested)
            return;

        // one write frame per cycle; the reads wait until no write is queued
        if (!write_queue.isEmpty()) {
            if (!pause(writePauseMs))
                return;
            if (const auto head = write_queue.head()) {
                const int result = sendFrame(head->value);
                qDebug() << "ms------" << result;
                if (result >= 0 && device_connected) {
                    write_queue.removeSent(head->sequence);
                } else {
                    write_queue.clear();
                    emit rv200_break_fail_mess(result);
                }
            }
            continue;
        }

        if (!info_read_queue.isEmpty()) {
            if (!pause(infoReadPauseMs))
                return;
            if (const auto head = info_read_queue.head()) {
                const int result = sendFrame(head->value);
                qDebug() << "send------" << result;
                if (result >= 0 && device_connected) {
                    info_read_queue.removeSent(head->sequence);
                } else {
                    info_read_queue.clear();
                    emit rv200_break_fail_mess(result);
                }
            }
        }

        if (!param_read_queue.isEmpty()) {
            if (!pause(paramReadPauseMs))
                return;
            if (const auto head = param_read_queue.head()) {
                const int result = sendFrame(head->value);
                qDebug() << "send------" << result;
                if (result >= 0 && device_connected)
                    param_read_queue.removeSent(head->sequence);
                else
                    param_read_queue.clear();
            }
        }
    }
}

void DevOperator::transferPackets()
{
    if (packet_list.size() < kShortImagePackets) {
        transferShortImage();
        return;
    }
    // N is read afresh at every test: the receive step may empty the list at any time
    for (qsizetype i = 0; i < packet_list.size(); ++i) {
        if (m_stopRequested)
            return;
        if (i == 0) {
            ack_pending = true; // before the write, so that an early answer is not lost
            if (const auto packet = packet_list.valueAt(0))
                sendDfuPacket(*packet, 0);
        } else if (i == 1) {
            if (dfuAckWait() && !pause(headerAnsweredPauseMs))
                return;
        } else if (i == 3) {
            ack_pending = true;
            countSent(3);
            for (int k = 1; k <= 2; ++k) {
                if (const auto packet = packet_list.valueAt(k))
                    sendDfuPacket(*packet, k - 1);
            }
            // the acknowledgement window has passed by the end of the pause: nothing is tested
            if (!pause(firstPacketsPauseMs))
                return;
        } else if (i >= 8 && (i - 3) % kGroupSize == 0) {
            packet_batch.clear();
            countSent(kGroupSize);
            QList<QByteArray> batch;
            for (qsizetype k = i - kGroupSize; k < i; ++k) {
                if (const auto packet = packet_list.valueAt(k))
                    batch.append(*packet);
            }
            packet_batch.assign(batch);
            ack_pending = true; // before the writes
            for (int j = 0; j < batch.size(); ++j)
                sendDfuPacket(batch[j], j);
            if (!dfuAckWait()) {
                emit rv200_break_fail_mess(1);
                packet_list.clear();
            }
            qDebug() << packet_list.size() << "333333###" << i << sent_count.load();
        }
        emit rv200_progress_current_value(sent_count);
        const qsizetype n = packet_list.size();
        if (sent_count == n && n != 0)
            packet_list.clear();
    }
    sendTail();
}

void DevOperator::sendTail()
{
    const qsizetype n = packet_list.size();
    const qsizetype r = (n - 3) % kGroupSize; // negative below 3, as the division truncates
    ack_pending = true; // nothing waits for it
    const qsizetype first = std::max<qsizetype>(r != 0 ? n - r : n - kGroupSize, 0);
    QList<QByteArray> tail;
    for (qsizetype k = first; k < n; ++k) {
        if (const auto packet = packet_list.valueAt(k))
            tail.append(*packet);
    }
    for (int j = 0; j < tail.size(); ++j) {
        sendDfuPacket(tail[j], j);
        countSent(1);
        emit rv200_progress_current_value(sent_count);
        const qsizetype size = packet_list.size();
        if (sent_count == size && size != 0)
            packet_list.clear();
    }
    qDebug() << packet_list.size() << "ggg" << sent_count.load();
}

void DevOperator::transferShortImage()
{
    // packet 0 with its answer as for longer images, then the rest once each, unanswered
    const QList<QByteArray> packets = packet_list.items();
    if (packets.isEmpty())
        return;
    ack_pending = true;
    sendDfuPacket(packets[0], 0);
    emit rv200_progress_current_value(sent_count);
    if (dfuAckWait() && !pause(headerAnsweredPauseMs))
        return;
    if (packet_list.isEmpty()) // a status report ended the transfer meanwhile
        return;
    ack_pending = true; // nothing waits for it
    countSent(1);
    emit rv200_progress_current_value(sent_count);
    for (int j = 1; j < packets.size(); ++j) {
        sendDfuPacket(packets[j], j - 1);
        countSent(1);
        emit rv200_progress_current_value(sent_count);
    }
    packet_list.clear();
    qDebug() << packet_list.size() << "ggg" << sent_count.load();
}

void DevOperator::receiveStep()
{
    Report reply{};
    const bool ok = ReceiveReply(reply.data());
    const auto hex = [&reply] { return hexText(reply.data(), int(reply.size())); };

    // a firmware status report
    if (reply[4] == 0x0B) {
        ++dfu_status_count;
        qDebug() << "qqqq" << hex() << int(reply[8]) << int(reply[7]);
        if (reply[8] == 1 || reply[7] == 2 || reply[7] == 4) {
            packet_list.clear();
            packet_batch.clear();
            emit rv200_break_fail_mess(1);
        } else if (reply[7] == 5 || reply[7] == 6) {
            packet_list.clear();
            packet_batch.clear();
            emit rv200_break_fail_mess(2);
        }
    }

    bool parameterBranch = true;
    if (reply[6] == 0x08 && reply[7] == 0x10) {
        emit blockDfuStatus(reply[8]);
        parameterBranch = false;
    } else if (reply[6] <= 2 && reply[7] == 0 && reply[5] == 4) {
        // a reply to a read of 0x0000, 0x0001 or 0x0002: the model code
        // once the code was cleared a new identification compares with the start value, not with
        // a reply of the round before (a read answered after a second arrival has the same bytes)
        const Report previous = model_code_bytes.isEmpty() ? Report{} : last_info_reply.get();
        // The reads of one identification are answered in their order, so a reply about a read
        // further on than the code has got belongs to the round before a second arrival (sent
        // before the code was cleared): taken, it would shift the new round's characters.
        const qsizetype held = model_code_bytes.size();
        const bool inOrder = held == 2 * qsizetype(reply[6]);
        if (inOrder && reply[8] != previous[8] && reply[9] != previous[9]) {
            model_code_bytes.append(reply[8]);
            model_code_bytes.append(reply[9]);
        }
        last_info_reply.set(reply);
        qDebug() << "send_message" << hex();
        QList<int> code;
        for (const uint8_t byte : model_code_bytes.items())
            code.append(byte);
        qDebug() << "xxxx11111111111modeleCodel------" << code;
        // the end of a round that collected nothing is the end of the round before
        if (reply[6] == 2 && held > 0)
            emit blockModelCodel();
        parameterBranch = false;
    }

    if (parameterBranch && ok) {
        const QByteArray report = bytesOf(reply.data(), int(reply.size()));
        if (reply[6] != 0x34 && param_replies.size() < kMaxParamReplies && reply[5] == 4) {
            if (reply[6] == 0x22 && reply[7] == 0x20) // the first reply of a full read starts anew
                param_replies.clear();
            param_replies.append(report);
        }
        if (reply[5] == 4 && reply[6] == 0x12)
            emit rv200_refresh_main_signal();
        last_reply.set(reply);
        if (reply[6] == 0x22 && param_replies.size() >= 2)
            param_replies.replaceAt(0, report);
        if (param_replies.size() >= kParamRepliesSignalled) {
            reply_queue.append(report);
            while (reply_queue.size() > kMaxQueuedReplies)
                reply_queue.takeFirst();
            emit rv200_sysreceive_datasignal();
        }
    }

    // any report read during a transfer acknowledges it
    if (ok && !packet_list.isEmpty())
        ack_pending = false;
}

void DevOperator::startSendMsg()
{
    qDebug() << "!!!!";
    while (waitForWork(tzs300_request_queue) && pause(kTzs300CycleMs)) {
        if (tzs300_request_queue.isEmpty())
            continue;
        const auto head = tzs300_request_queue.head();
        if (!head)
            continue;
        uint8_t reply[ICommunicateDevice::kReportBytes] = {};
        if (!pause(kTzs300PauseMs))
            return;
        SendAndRead(head->value.data(), reply, kTzs300Length);
        tzs300_request_queue.removeSent(head->sequence);
        tzs300_collect_replies = head->value[5] != Tzs300Frames::kWrite;
        if (reply[5] == Tzs300Frames::kRequest && tzs300_collect_replies) {
            Tzs300Frame frame{};
            std::copy_n(reply, frame.size(), frame.begin());
            tzs300_reply_list.append(frame);
            if (tzs300_reply_list.size() >= tzs300_request_codes.size() - 1)
                emit refresh_main_signal();
            qDebug() << "receive_data------" << bytesOf(reply, kTzs300Length).toHex(' ') << "------xx" << int(reply[7]);
        }
    }
}

void DevOperator::rv200_startReceiveMsg()
{
    while (waitForWork(param_read_queue) && pause(kReadLoopCycleMs)) {
        const auto head = param_read_queue.head();
        if (!head)
            continue;
        uint8_t reply[ICommunicateDevice::kReportBytes] = {};
        if (!pause(kReadLoopPauseMs))
            return;
        SendAndRead(head->value.data(), reply, kReadRequestLength);
        param_read_queue.removeSent(head->sequence);
    }
}

} // namespace KavroFirmwareUpdata
