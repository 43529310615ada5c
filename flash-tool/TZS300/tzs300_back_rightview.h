#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>

class QAbstractButton;
class QPushButton;
class QSlider;

namespace KavroFirmwareUpdata {

// The TZS300 window's right page: ten EQ band sliders and the limiter, high-pass and low-pass
// sliders, each change queued as a TZS300 write; the save button stores the sliders as a named
// user preset, the reset button centres the EQ; the switch shows or hides the middle panel.
class tzs300_back_rightview : public QWidget
{
    Q_OBJECT
public:
    // EQ sliders: 0..240 centred at 120, so a band sends -120..120
    static constexpr int kEqMinimum = 0;
    static constexpr int kEqMaximum = 240;
    static constexpr int kEqCentre = 120;
    // limiter threshold, high-pass and low-pass corner (Hz)
    static constexpr int kLimiterMinimum = -60;
    static constexpr int kLimiterMaximum = 0;
    static constexpr int kHighPassMinimum = 20;
    static constexpr int kHighPassMaximum = 1000;
    static constexpr int kLowPassMinimum = 1000;
    static constexpr int kLowPassMaximum = 20000;
    // a preset: ten bands, limiter, high pass, low pass, then its name
    static constexpr int kPresetStrings = 14;

    // Values shared with the window (GUI thread only): the four limiter bytes (the second is
    // the one set), the high-pass and the low-pass value.
    static inline std::array<uint8_t, 4> limiter_bytes{};
    static inline quint16 high_pass_value = 0;
    static inline quint16 low_pass_value = 0;

    // The name a save gives the typed text: typed, typed-1 when typed is taken, or typed-k with
    // the smallest free k up to one above the largest numbered one.
    static QString presetName(const QList<QStringList> &presets, const QString &typed);

    explicit tzs300_back_rightview(QWidget *parent = nullptr);

    // loads the preset at this row of the user list (newest first) into the sliders and sends it
    void apply_user_preset(int row);

    QList<QSlider *> eq_sliders;
    QList<QSlider *> limiter_filter_sliders;
    const QList<quint16> eq_band_codes{0x0087, 0x0089, 0x008B, 0x008D, 0x008F,
                                       0x0091, 0x0093, 0x0095, 0x0097, 0x0099};
    QStringList preset_under_save;
    QWidget *switch_target = nullptr;
    QAbstractButton *band_button = nullptr;
    QPushButton *save_button = nullptr;
    QPushButton *reset_button = nullptr;
    QPushButton *switch_button = nullptr;

signals:
    void switch_status(bool on);
    void user_message();

public slots:
    void refresh_save_click();
    void verticalSlider_setValue(int value);
    void switch_btn(bool on);
    void limiter_slider_click(int value);
    void high_pass_click(int value);
    void low_pass_click(int value);

private:
    void queueBand(int band, int value);
    void savePreset();
};

} // namespace KavroFirmwareUpdata
