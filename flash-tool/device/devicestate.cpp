/*
 * Holds the single instances of the state that windows, pump and receive thread share, and can put
 * them back to their start values. Lists and SharedValue objects all lock the one mutex from
 * sharedStateMutex(), while flags and counters are atomics outside it. A flag and a list therefore
 * do not change together in one step.
 */
#include "devicestate.h"

namespace KavroFirmwareUpdata {

namespace {

// These constants must stay above the shared values built from them, since objects in one source
// file are initialised in order of definition.
const QList<quint16> kPresetA{0, 1720, 2150, 10, 2000, 2, 0, 2000, 100, 200, 100, 50};
const QList<quint16> kPresetB{0, 2000, 2010, 100, 200, 1, 0, 2000, 100, 200, 100, 50};
const QList<quint16> kPresetC{0, 2000, 2010, 100, 200, 1, 0, 2000, 100, 200, 50};
const QList<int> kLimiterStart{40, 0, 0};
const QList<int> kCompressorStart{40, 0, 0, 1, 1};
constexpr int kMicGainStart = 100;

} // namespace

std::mutex &sharedStateMutex()
{
    // Built on the first call, so the mutex exists even if another file's static object needs it
    // during start-up.
    static std::mutex mutex;
    return mutex;
}

std::condition_variable &sharedStateFilled()
{
    static std::condition_variable filled;
    return filled;
}

SharedValue<WriteRequest> pending_write_frame;
SharedValue<ReadRequest> pending_read_frame;
SharedList<WriteRequest> write_queue;
SharedList<ReadRequest> info_read_queue;
SharedList<ReadRequest> param_read_queue;
SharedList<Tzs300Frame> tzs300_request_queue;
SharedList<Tzs300Frame> tzs300_reply_list;
SharedList<QStringList> user_presets;
SharedList<uint8_t> model_code_bytes;

std::atomic<bool> device_connected{false};
std::atomic<bool> is_modelconnect{false};
std::atomic<bool> otg_firmware{false};
std::atomic<bool> tzs300_collect_replies{false};
std::atomic<quint32> expected_product_id{0};
SharedValue<QString> firmware_file_version;
std::atomic<int> mic_gain_value{kMicGainStart};
SharedValue<QList<int>> limiter_values{kLimiterStart};
SharedValue<QList<int>> compressor_values{kCompressorStart};

SharedValue<QList<quint16>> preset_a_values{kPresetA};
SharedValue<QList<quint16>> preset_b_values{kPresetB};
SharedValue<QList<quint16>> preset_c_values{kPresetC};
const QList<uint8_t> dynamics_off_ids{0x26, 0x27, 0x2C, 0x2D};
const QList<quint16> dynamics_off_values{0, 2000, 0, 2000};
// DevOperator::startSendMsg signals a refresh once the reply list reaches this length less one:
// with 16 codes, from the 15th reply on.
const QList<quint16> tzs300_request_codes{0x00E0, 0x00FC, 0x00FB, 0x0087, 0x0089, 0x008B, 0x008D, 0x008F,
                                          0x0091, 0x0093, 0x0095, 0x0097, 0x0099, 0x009C, 0x009A, 0x00FF};

std::atomic<int> current_language{0};
std::atomic<DevOperator *> g_dev_operator{nullptr};
std::atomic<quint16> device_firmware_major{0};
std::atomic<quint16> device_firmware_minor{0};
std::atomic<quint16> device_firmware_patch{0};
SharedValue<QString> device_firmware_version;

// Must not be called with sharedStateMutex() held, because each set and clear locks it again. The
// steps lock separately, so a running thread could see a half-reset state.
void resetDeviceState()
{
    pending_write_frame.set({});
    pending_read_frame.set({});
    write_queue.clear();
    info_read_queue.clear();
    param_read_queue.clear();
    tzs300_request_queue.clear();
    tzs300_reply_list.clear();
    user_presets.clear();
    model_code_bytes.clear();
    device_connected = false;
    is_modelconnect = false;
    otg_firmware = false;
    tzs300_collect_replies = false;
    expected_product_id = 0;
    firmware_file_version.set({});
    mic_gain_value = kMicGainStart;
    limiter_values.set(kLimiterStart);
    compressor_values.set(kCompressorStart);
    preset_a_values.set(kPresetA);
    preset_b_values.set(kPresetB);
    preset_c_values.set(kPresetC);
    current_language = 0;
    // Only the pointer is dropped; the operator itself is not deleted here.
    g_dev_operator = nullptr;
    device_firmware_major = 0;
    device_firmware_minor = 0;
    device_firmware_patch = 0;
    device_firmware_version.set({});
}

} // namespace KavroFirmwareUpdata
