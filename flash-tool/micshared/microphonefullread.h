#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace KavroFirmwareUpdata {

// The parameters of the microphones' full read that their windows show.
namespace MicrophoneParameter {
constexpr quint16 kMute = 0x2022;
constexpr quint16 kMicGain = 0x2023;
constexpr quint16 kDynamicsPreset = 0x2024;
constexpr quint16 kEqMode = 0x2025;
constexpr quint16 kCompressorOn = 0x2026;
constexpr quint16 kCompressorThreshold = 0x2027;
constexpr quint16 kCompressorGain = 0x2028;
constexpr quint16 kCompressorAttack = 0x2029;
constexpr quint16 kCompressorRelease = 0x202A;
constexpr quint16 kCompressorRatio = 0x202B;
constexpr quint16 kLimiterOn = 0x202C;
constexpr quint16 kLimiterThreshold = 0x202D;
constexpr quint16 kLimiterAttack = 0x202E;
constexpr quint16 kLimiterRelease = 0x202F;
constexpr quint16 kHeadphone = 0x2030;
constexpr quint16 kMonitorMix = 0x2031;
constexpr quint16 kTone = 0x2032;
constexpr quint16 kPickupDistance = 0x2033;
constexpr quint16 kInputLevel = 0x2034;
constexpr quint16 kPageMode = 0x2035;
constexpr quint16 kLightSwitch = 0x2036;
constexpr quint16 kLightBrightness = 0x2037;
constexpr quint16 kLightColour = 0x2038;
constexpr quint16 kModelName0 = 0x0003; // two characters each, to 0x0005
constexpr quint16 kFirmwareMajor = 0x000B;
constexpr quint16 kFirmwareMinor = 0x000C;
constexpr quint16 kFirmwarePatch = 0x000D;
constexpr quint16 kDspMajor = 0x0010;
constexpr quint16 kDspMinor = 0x0011;
} // namespace MicrophoneParameter

// The replies collected for a microphone's full read. Exact copies are dropped, and each value
// is taken from the reply that carries its parameter id (bytes 6 and 7; value in bytes 8 and 9,
// low byte first), the first one when several do: whatever replies went missing or came twice,
// no value is read from another parameter's reply.
class MicrophoneFullRead
{
public:
    // fewer replies than this (before the copies are dropped) make no full read
    static constexpr int kMinimumReplies = 30;
    static constexpr int kReplyBytes = 10; // shorter replies carry no value

    explicit MicrophoneFullRead(const QList<QByteArray> &replies);

    // the replies with each exact copy after the first removed, in order
    static QList<QByteArray> withoutCopies(QList<QByteArray> replies);

    qsizetype size() const { return m_size; }
    bool has(quint16 id) const { return m_values.contains(id); }
    bool hasAll(const QList<quint16> &ids) const;
    // 0 for a parameter without a reply
    quint8 byte(quint16 id) const { return quint8(m_values.value(id) & 0xFF); }
    quint16 word(quint16 id) const { return m_values.value(id); }
    // The position a page's slider shows for the value read of its parameter: the dB-coded words
    // (x + 200) x 10 as x (cut toward zero) plus the slider's offset (mix 100, limiter threshold
    // 40, compressor threshold 80), the release times as words, everything else as one byte.
    int position(quint16 id) const;
    // the six Latin-1 characters of 0x0003..0x0005 (byte 8 before byte 9)
    QString modelName() const;
    bool hasModelName() const;

private:
    qsizetype m_size = 0;
    QHash<quint16, quint16> m_values;
};

// One report as the windows handle it after the full read.
struct MicrophoneReport
{
    quint8 op = 0;    // byte 5: 3 a write echoed or reported, 4 a read's reply
    quint8 key = 0;   // byte 6, the id's low byte
    quint16 id = 0;   // bytes 6 and 7
    quint16 value = 0; // bytes 8 and 9

    // nothing for a report too short to carry a value
    static bool parse(const QByteArray &report, MicrophoneReport *out);
};

// The model code collected from the identification reads, one Latin-1 character per byte.
QString modelCodeText(const QList<uint8_t> &bytes);

} // namespace KavroFirmwareUpdata
