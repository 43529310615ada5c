/*
 * Turns the raw replies of a microphone's full read into a table from parameter id to value, which
 * the getters then query. The constructor removes duplicates, skips replies too short to decode
 * and fills the table once. MicrophoneReport::parse() decodes single reports with the same idOf()
 * and valueOf() helpers.
 */
#include "microphonefullread.h"

namespace KavroFirmwareUpdata {

namespace {

quint16 idOf(const QByteArray &reply)
{
    // Callers check for kReplyBytes first, since neither this nor valueOf() tests the length.
    return quint16(quint8(reply[6]) | (quint8(reply[7]) << 8));
}

quint16 valueOf(const QByteArray &reply)
{
    return quint16(quint8(reply[8]) | (quint8(reply[9]) << 8));
}

} // namespace

MicrophoneFullRead::MicrophoneFullRead(const QList<QByteArray> &replies)
{
    const QList<QByteArray> kept = withoutCopies(replies);
    // Short replies count towards the size although they give no value.
    m_size = kept.size();
    for (const QByteArray &reply : kept) {
        if (reply.size() < kReplyBytes)
            continue;
        const quint16 id = idOf(reply);
        if (!m_values.contains(id))
            m_values.insert(id, valueOf(reply));
    }
}

QList<QByteArray> MicrophoneFullRead::withoutCopies(QList<QByteArray> replies)
{
    for (qsizetype i = 0; i < replies.size(); ++i) {
        for (qsizetype j = i + 1; j < replies.size();) {
            // After a removal j stays put, because the next reply has moved into its place.
            if (replies[j] == replies[i])
                replies.removeAt(j);
            else
                ++j;
        }
    }
    return replies;
}

bool MicrophoneFullRead::hasAll(const QList<quint16> &ids) const
{
    for (const quint16 id : ids) {
        if (!has(id))
            return false;
    }
    return true;
}

int MicrophoneFullRead::position(quint16 id) const
{
    using namespace MicrophoneParameter;
    // A word of 1755 gives -245 / 10 = -24, so the monitor mix shows 76. A missing parameter reads
    // as 0 and gives -200 before the offset; has() tells the two cases apart.
    const auto decibels = [this, id] { return (int(word(id)) - 2000) / 10; };
    switch (id) {
    case kMonitorMix:
        return decibels() + 100;
    case kLimiterThreshold:
        return decibels() + 40;
    case kCompressorThreshold:
        return decibels() + 80;
    case kCompressorGain:
        return decibels();
    case kLimiterRelease:
    case kCompressorRelease:
        return word(id);
    default:
        return byte(id);
    }
}

bool MicrophoneFullRead::hasModelName() const
{
    using namespace MicrophoneParameter;
    return hasAll({kModelName0, quint16(kModelName0 + 1), quint16(kModelName0 + 2)});
}

QString MicrophoneFullRead::modelName() const
{
    QByteArray name;
    for (quint16 id = MicrophoneParameter::kModelName0; id < MicrophoneParameter::kModelName0 + 3; ++id) {
        const quint16 value = word(id);
        // A value of 0x4241 appends 'A', then 'B'.
        name.append(char(value & 0xFF)).append(char(value >> 8));
    }
    return QString::fromLatin1(name);
}

bool MicrophoneReport::parse(const QByteArray &report, MicrophoneReport *out)
{
    // A report that is too short leaves out unchanged.
    if (report.size() < MicrophoneFullRead::kReplyBytes)
        return false;
    out->op = quint8(report[5]);
    out->key = quint8(report[6]);
    out->id = idOf(report);
    out->value = valueOf(report);
    return true;
}

QString modelCodeText(const QList<uint8_t> &bytes)
{
    QByteArray text;
    for (const uint8_t byte : bytes)
        text.append(char(byte));
    return QString::fromLatin1(text);
}

} // namespace KavroFirmwareUpdata
