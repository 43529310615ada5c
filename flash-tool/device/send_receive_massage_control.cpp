/*
 * Turns settings into parameter frames and hands them to the operator through shared queues;
 * nothing here talks to the device or waits for a reply. The send methods build a frame and queue
 * it at once, while the prepare methods only leave it in the pending write buffer, where the next
 * write of either kind replaces it. Reads go to one of two queues, chosen by the caller. Most
 * paths refuse to queue without an open device, and sequences stop at the first refusal.
 */
#include "send_receive_massage_control.h"

#include "devicestate.h"
#include "paramframe.h"
#include "tzs300frames.h"
#include "userpresetfile.h"

#include <QDebug>
#include <QStandardPaths>

#include <algorithm>

namespace KavroFirmwareUpdata {

namespace {

// connected test: the frame is queued only while a device is open
enum class Test { Connected, None };

// Copies exactly as many bytes as Frame holds, so the input must be at least that long.
template <class Frame>
Frame toFrame(const QByteArray &bytes)
{
    Frame frame{};
    std::copy_n(bytes.constData(), frame.size(), reinterpret_cast<char *>(frame.data()));
    return frame;
}

// builds the write into the pending buffer; queues it unless the test fails; false then
bool write(quint16 id, quint16 value, Test test, bool queue = true)
{
    const WriteRequest frame = toFrame<WriteRequest>(ParamFrame::write(id, value));
    // Set before the connection test, so a refused write still replaces the pending frame.
    pending_write_frame.set(frame);
    if (!queue)
        return true;
    if (test == Test::Connected && !device_connected)
        return false;
    write_queue.append(frame);
    return true;
}

// Works like write, but the caller picks the queue; here too the pending frame changes even when
// the request is refused.
bool read(quint16 id, SharedList<ReadRequest> &queue, Test test)
{
    const ReadRequest frame = toFrame<ReadRequest>(ParamFrame::read(id));
    pending_read_frame.set(frame);
    if (test == Test::Connected && !device_connected)
        return false;
    queue.append(frame);
    return true;
}

void prepare(quint16 id, quint16 value)
{
    write(id, value, Test::None, false);
}

// Shifts the value by the offset and scales it by ten: -20 with offset 120 gives 1000. The sum
// must not be negative, or the result wraps: -121 gives -10, which becomes 65526.
quint16 encoded(int value, int offset)
{
    return quint16((value + offset) * 10);
}

// entry i goes to 0x2026 + i, the last ones to the ids given
void sendPreset(const QList<quint16> &values, const QList<quint16> &tailIds)
{
    // Eight values with two tail ids give a head of 6: entries 0 to 5 go to 0x2026 through 0x202B,
    // entries 6 and 7 to the tail ids. There must be at least as many values as tail ids.
    const qsizetype head = values.size() - tailIds.size();
    for (qsizetype i = 0; i < values.size(); ++i) {
        const quint16 id = i < head ? quint16(0x2026 + i) : tailIds[i - head];
        // Entries queued before a disconnect stay queued, so a preset can go out in part.
        if (!write(id, values[i], Test::Connected))
            return;
    }
}

} // namespace

send_receive_massage_control::send_receive_massage_control(QWidget *parent)
    : QWidget(parent)
{
}

void send_receive_massage_control::send_dynamics_off()
{
    // The two lists are parallel, so the values must be at least as many as the ids. An id stored
    // as 0x26 addresses 0x2026.
    for (qsizetype i = 0; i < dynamics_off_ids.size(); ++i) {
        if (!write(quint16(0x2000 | dynamics_off_ids[i]), dynamics_off_values[i], Test::Connected))
            return;
    }
}

void send_receive_massage_control::send_page_mode(int on)
{
    write(0x2035, on != 0 ? 1 : 0, Test::Connected);
}

void send_receive_massage_control::prepare_compressor_attack(uint8_t value)
{
    prepare(0x2029, value);
}

void send_receive_massage_control::prepare_limiter_attack(uint8_t value)
{
    prepare(0x202E, value);
}

void send_receive_massage_control::prepare_compressor_threshold(int value)
{
    // The offset belongs to the parameter: this one uses 120, while the other encoded parameters
    // use 160, 200 or 100.
    prepare(0x2027, encoded(value, 120));
}

bool send_receive_massage_control::send_compressor_reset()
{
    // Raw words that do not pass through encoded, sent in order to 0x2027 through 0x202B, so
    // 0x2029 gets 100 and 0x202B gets 1. False can follow a partly queued reset.
    const quint16 values[] = {2000, 2010, 100, 200, 1};
    for (int i = 0; i < 5; ++i) {
        if (!write(quint16(0x2027 + i), values[i], Test::Connected))
            return false;
    }
    return true;
}

void send_receive_massage_control::send_compressor_switch(uint8_t value)
{
    write(0x2026, value, Test::Connected);
}

void send_receive_massage_control::send_limiter_switch(uint8_t value)
{
    write(0x202C, value, Test::Connected);
}

void send_receive_massage_control::prepare_headphone_volume(uint8_t value)
{
    prepare(0x2030, value);
}

void send_receive_massage_control::prepare_limiter_threshold(int value)
{
    prepare(0x202D, encoded(value, 160));
}

bool send_receive_massage_control::send_limiter_reset()
{
    // Goes to 0x202D, 0x202E and 0x202F in this order, again as raw words.
    const quint16 values[] = {2000, 100, 200};
    for (int i = 0; i < 3; ++i) {
        if (!write(quint16(0x202D + i), values[i], Test::Connected))
            return false;
    }
    return true;
}

void send_receive_massage_control::prepare_compressor_gain(int value)
{
    // With offset 200, a value of 0 is sent as 2000.
    prepare(0x2028, encoded(value, 200));
}

void send_receive_massage_control::send_eq_mode(int value)
{
    // The cast keeps the low byte, so 256 would be sent as 0, while the log shows the full value.
    // The line is logged only if the frame was queued.
    if (write(0x2025, uint8_t(value), Test::Connected))
        qDebug() << "rv200_yinse" << value;
}

void send_receive_massage_control::prepare_mic_gain(uint8_t value)
{
    prepare(0x2023, value);
}

void send_receive_massage_control::prepare_monitor_mix(int value)
{
    prepare(0x2031, encoded(value, 100));
}

void send_receive_massage_control::send_mute(int on)
{
    if (write(0x2022, on != 0 ? 1 : 0, Test::Connected))
        qDebug() << "rv200_mute" << on;
}

void send_receive_massage_control::prepare_compressor_ratio(uint8_t value)
{
    prepare(0x202B, value);
}

void send_receive_massage_control::prepare_compressor_release(int value)
{
    // Cast to 16 bits rather than 8, so values above 255 survive.
    prepare(0x202A, quint16(value));
}

void send_receive_massage_control::prepare_limiter_release(int value)
{
    prepare(0x202F, quint16(value));
}

void send_receive_massage_control::send_tone(int value)
{
    if (write(0x2032, uint8_t(value), Test::Connected))
        qDebug() << "rv200_yinse" << value;
}

void send_receive_massage_control::send_pickup_distance(int value)
{
    if (write(0x2033, uint8_t(value), Test::Connected))
        qDebug() << "rv200_yinse" << value;
}

void send_receive_massage_control::prepare_light_brightness(uint8_t value)
{
    prepare(0x2037, value);
}

void send_receive_massage_control::send_light_color(uint8_t value)
{
    // Queued whether or not a device is open, unlike the other light settings.
    write(0x2038, value, Test::None);
}

void send_receive_massage_control::send_light_switch(int on)
{
    write(0x2036, on != 0 ? 1 : 0, Test::Connected);
}

void send_receive_massage_control::send_preset_a()
{
    // The list must not be empty, because last() is assigned. The current mic gain replaces the
    // last entry and is stored back before sending, so the stored preset keeps it even when
    // nothing is queued.
    QList<quint16> values = preset_a_values.get();
    values.last() = quint16(mic_gain_value.load());
    preset_a_values.set(values);
    sendPreset(values, {0x2023, 0x2024});
}

void send_receive_massage_control::send_preset_b()
{
    QList<quint16> values = preset_b_values.get();
    values.last() = quint16(mic_gain_value.load());
    preset_b_values.set(values);
    sendPreset(values, {0x2023, 0x2024});
}

void send_receive_massage_control::send_preset_c(quint16 value)
{
    // The caller's value takes the last place, which the single tail id sends to 0x2023; all
    // earlier entries run on from 0x2026.
    QList<quint16> values = preset_c_values.get();
    values.last() = value;
    preset_c_values.set(values);
    sendPreset(values, {0x2023});
}

void send_receive_massage_control::send_system_switch(uint8_t value)
{
    write(0x100B, value, Test::Connected);
}

void send_receive_massage_control::read_all_params()
{
    // Gathers 18 ids, then 4, then 10, leaving out 0x2034. The 32 requests stay within the 33
    // replies that the operator collects.
    QList<quint16> ids;
    for (quint16 id = 0x2022; id <= 0x2033; ++id)
        ids.append(id);
    for (quint16 id = 0x2035; id <= 0x2038; ++id)
        ids.append(id);
    for (quint16 id : {0x0003, 0x0004, 0x0005, 0x000B, 0x000C, 0x000D, 0x000E, 0x0010, 0x0011, 0x0012})
        ids.append(id);
    for (quint16 id : std::as_const(ids)) {
        if (!read(id, param_read_queue, Test::Connected))
            return;
    }
}

void send_receive_massage_control::read_device_info()
{
    // Without a connection test there is no refusal to handle, so all three are queued.
    for (quint16 id : {0x0000, 0x0001, 0x0002})
        read(id, info_read_queue, Test::None);
}

void send_receive_massage_control::read_dfu_mode()
{
    // The same parameter that the operator's reset frame writes as 0 to leave DFU mode.
    read(0x1008, info_read_queue, Test::Connected);
}

void send_receive_massage_control::read_param_2024()
{
    read(0x2024, info_read_queue, Test::None);
}

void send_receive_massage_control::send_tzs300_requests()
{
    // Cleared before queuing: the other way round, a reply that arrived quickly could be thrown
    // away with the old ones.
    tzs300_reply_list.clear();
    for (quint16 code : tzs300_request_codes)
        tzs300_request_queue.append(Tzs300Frames::request(code));
}

void send_receive_massage_control::save_user_sound_effects()
{
    // Qt derives this directory from the application and organization names, so changing either
    // moves the file away from presets already saved.
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/diveda.dat");
    UserPresetFile::write(path, user_presets.items());
}

} // namespace KavroFirmwareUpdata
