#pragma once

#include "tzs300frames.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace KavroFirmwareUpdata {

class DevOperator;

// The vendor id of the maker's devices.
constexpr quint32 kKavroVendorId = 0x3A9E;
// The only product the device layer takes while an OTG image is flashed.
constexpr quint32 kOtgProductId = 0x0011;

using WriteRequest = std::array<uint8_t, 12>;  // ParamFrame, write one parameter
using ReadRequest = std::array<uint8_t, 10>;   // ParamFrame, read one parameter
using Tzs300Frame = ::Tzs300Frame;            // TZS300 request, write or reply

// The one lock of the tool's shared device state: the queues and lists below and the
// operator's lists. Held only for a short copy, append, take or clear, never across a send or
// a wait.
std::mutex &sharedStateMutex();
// Notified whenever a shared list gains elements: the loops that drain them wait on it (with the
// lock above) instead of waking while every list is empty.
std::condition_variable &sharedStateFilled();

// A list that the windows, the pump and the receive thread share. Each element gets a sequence
// number when it is appended, so that the pump removes the element it sent and not whatever is
// at the head by then (a window may have emptied and refilled the list meanwhile).
template <class T>
class SharedList
{
public:
    struct Entry
    {
        quint64 sequence;
        T value;
    };

    void append(const T &value)
    {
        {
            std::lock_guard lock(sharedStateMutex());
            m_entries.append({++s_nextSequence, value});
        }
        sharedStateFilled().notify_all();
    }
    std::optional<Entry> head() const
    {
        std::lock_guard lock(sharedStateMutex());
        if (m_entries.isEmpty())
            return std::nullopt;
        return m_entries.first();
    }
    // removes the element with that sequence number; false when it is gone already
    bool removeSent(quint64 sequence)
    {
        std::lock_guard lock(sharedStateMutex());
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].sequence == sequence) {
                m_entries.removeAt(i);
                return true;
            }
        }
        return false;
    }
    // puts a whole list in place in one step: a reader sees the old list or the new one
    void assign(const QList<T> &values)
    {
        QList<Entry> entries;
        entries.reserve(values.size());
        {
            std::lock_guard lock(sharedStateMutex());
            for (const T &value : values)
                entries.append({++s_nextSequence, value});
            m_entries.swap(entries);
        }
        sharedStateFilled().notify_all();
    }
    std::optional<T> valueAt(qsizetype index) const
    {
        std::lock_guard lock(sharedStateMutex());
        if (index < 0 || index >= m_entries.size())
            return std::nullopt;
        return m_entries[index].value;
    }
    // false when the list holds no element there
    bool replaceAt(qsizetype index, const T &value)
    {
        std::lock_guard lock(sharedStateMutex());
        if (index < 0 || index >= m_entries.size())
            return false;
        m_entries[index].value = value;
        return true;
    }
    std::optional<T> takeFirst()
    {
        std::lock_guard lock(sharedStateMutex());
        if (m_entries.isEmpty())
            return std::nullopt;
        return m_entries.takeFirst().value;
    }
    // empties the list and returns what it held
    QList<T> clear()
    {
        std::lock_guard lock(sharedStateMutex());
        QList<T> dropped;
        dropped.reserve(m_entries.size());
        for (const Entry &entry : std::as_const(m_entries))
            dropped.append(entry.value);
        m_entries.clear();
        return dropped;
    }
    QList<T> items() const
    {
        std::lock_guard lock(sharedStateMutex());
        QList<T> values;
        values.reserve(m_entries.size());
        for (const Entry &entry : m_entries)
            values.append(entry.value);
        return values;
    }
    qsizetype size() const
    {
        std::lock_guard lock(sharedStateMutex());
        return m_entries.size();
    }
    bool isEmpty() const { return size() == 0; }
    // for a caller that holds sharedStateMutex()
    bool isEmptyLocked() const { return m_entries.isEmpty(); }

private:
    static inline quint64 s_nextSequence = 0; // under the lock
    QList<Entry> m_entries;
};

// A value of the shared state read and written whole under the lock.
template <class T>
class SharedValue
{
public:
    explicit SharedValue(T start = {})
        : m_value(std::move(start))
    {
    }
    T get() const
    {
        std::lock_guard lock(sharedStateMutex());
        return m_value;
    }
    void set(T value)
    {
        std::lock_guard lock(sharedStateMutex());
        m_value = std::move(value);
    }

private:
    T m_value;
};

// Frame buffers: every builder rebuilds one completely; the model windows queue the last one.
extern SharedValue<WriteRequest> pending_write_frame;
extern SharedValue<ReadRequest> pending_read_frame;

// What the pump sends, and what the receive step collects.
extern SharedList<WriteRequest> write_queue;
extern SharedList<ReadRequest> info_read_queue;
extern SharedList<ReadRequest> param_read_queue;
extern SharedList<Tzs300Frame> tzs300_request_queue;
extern SharedList<Tzs300Frame> tzs300_reply_list;
extern SharedList<QStringList> user_presets; // name and values of one TZS300 user preset each
extern SharedList<uint8_t> model_code_bytes;

// A device is open: the builders with a connected test queue only while it is set.
extern std::atomic<bool> device_connected;
// Set with device_connected by the windows; the receive thread reads only while it is set.
extern std::atomic<bool> is_modelconnect;
// An OTG image is being flashed: the device layer then accepts only the OTG device.
extern std::atomic<bool> otg_firmware;
extern std::atomic<bool> tzs300_collect_replies;
// The product id the device layer expects of the open device (0 in the flashing window).
extern std::atomic<quint32> expected_product_id;
// "V" and the three version bytes of the last parsed image.
extern SharedValue<QString> firmware_file_version;
extern std::atomic<int> mic_gain_value;
extern SharedValue<QList<int>> limiter_values;    // threshold, attack, release
extern SharedValue<QList<int>> compressor_values; // threshold, attack, release, ratio, maximum gain

// Value lists; the builders that send the presets overwrite their last entries.
extern SharedValue<QList<quint16>> preset_a_values;
extern SharedValue<QList<quint16>> preset_b_values;
extern SharedValue<QList<quint16>> preset_c_values;
extern const QList<uint8_t> dynamics_off_ids;
extern const QList<quint16> dynamics_off_values;
extern const QList<quint16> tzs300_request_codes;

// Shared by the windows: 0 Chinese, 1 English.
extern std::atomic<int> current_language;
// The one operator of the model windows, created by the model selector.
extern std::atomic<DevOperator *> g_dev_operator;
// The connected model device's firmware, set by the model windows.
extern std::atomic<quint16> device_firmware_major;
extern std::atomic<quint16> device_firmware_minor;
extern std::atomic<quint16> device_firmware_patch;
extern SharedValue<QString> device_firmware_version; // "V" major "." minor "." patch

// Puts every value above back to its start value (for tests that run many cases in one process).
void resetDeviceState();

} // namespace KavroFirmwareUpdata
