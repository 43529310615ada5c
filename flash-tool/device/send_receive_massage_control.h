#pragma once

#include <QWidget>

#include <cstdint>

namespace KavroFirmwareUpdata {

// The parameter-frame builders of the model windows: each builds a ParamFrame into the shared
// pending buffer and, where its test allows, appends a copy to a queue that the pump sends.
// Builders with a connected test queue only while device_connected is set; a builder of several
// frames stops at its first failed test. An 8-bit value fills the low byte only.
class send_receive_massage_control : public QWidget
{
public:
    explicit send_receive_massage_control(QWidget *parent = nullptr);

    // writes
    void send_dynamics_off();
    void send_page_mode(int on);
    void prepare_compressor_attack(uint8_t value);
    void prepare_limiter_attack(uint8_t value);
    void prepare_compressor_threshold(int value);
    // false when a write was not queued (no device)
    bool send_compressor_reset();
    void send_compressor_switch(uint8_t value);
    void send_limiter_switch(uint8_t value);
    void prepare_headphone_volume(uint8_t value);
    void prepare_limiter_threshold(int value);
    // false when a write was not queued (no device)
    bool send_limiter_reset();
    void prepare_compressor_gain(int value);
    void send_eq_mode(int value);
    void prepare_mic_gain(uint8_t value);
    void prepare_monitor_mix(int value);
    void send_mute(int on);
    void prepare_compressor_ratio(uint8_t value);
    void prepare_compressor_release(int value);
    void prepare_limiter_release(int value);
    void send_tone(int value);
    void send_pickup_distance(int value);
    void prepare_light_brightness(uint8_t value);
    void send_light_color(uint8_t value);
    void send_light_switch(int on);
    void send_preset_a();
    void send_preset_b();
    void send_preset_c(quint16 value);
    void send_system_switch(uint8_t value);

    // reads
    void read_all_params();
    void read_device_info();
    void read_dfu_mode();
    void read_param_2024();

    // TZS300: empties the reply list, then queues one request per code
    void send_tzs300_requests();
    // user_presets into "diveda.dat" in the application-data folder
    void save_user_sound_effects();
};

} // namespace KavroFirmwareUpdata
