/*
 * Answers the mixer's 11-byte frames from a map of four-byte values keyed by parameter code. A
 * write stores its data and returns the frame, a read returns the stored value, and other
 * operations get no answer. The map and the switch for the unanswered code share one mutex.
 */
#include "tzs300interface.h"

#include "hidregistermap.h"

namespace {

constexpr int kFrameLength = 11;

} // namespace

Tzs300Interface::Tzs300Interface(const QString &instanceId)
    : VendorHidInterface(identity(kVendorId, kProductId, QStringLiteral("TZS300"), instanceId),
                         std::make_shared<HidRegisterMap>())
{
}

QByteArray Tzs300Interface::value(quint16 code) const
{
    // Only the low byte of the code appears in the default: code 0x0112 reads as 12 00 00 00.
    std::lock_guard lock(m_valueMutex);
    // a parameter never written reads as its code in the first byte
    return m_values.value(code, QByteArray(1, char(code & 0xFF)) + QByteArray(3, '\0'));
}

void Tzs300Interface::setAnswerUnansweredCode(bool on)
{
    std::lock_guard lock(m_valueMutex);
    m_answerFf = on;
}

void Tzs300Interface::handleOtherToolReport(const QByteArray &report)
{
    // Frames that are too short, or have a nonzero byte 3 or 4, are dropped without an answer.
    if (report.size() < kFrameLength || report[3] != '\0' || report[4] != '\0')
        return;
    const quint16 code = quint16(quint8(report[1]) | (quint8(report[2]) << 8));
    const quint8 operation = quint8(report[5]);
    QByteArray answer(kReportLength, '\0');
    if (operation == kWrite) {
        {
            std::lock_guard lock(m_valueMutex);
            m_values.insert(code, report.mid(7, 4));
        }
        answer.replace(0, kFrameLength, report.left(kFrameLength));
    } else if (operation == kRead) {
        {
            // The lock must end with this block, since value() below takes the same non-recursive
            // mutex.
            std::lock_guard lock(m_valueMutex);
            if (code == kUnansweredCode && !m_answerFf)
                return;
        }
        answer.replace(0, 7, report.left(7));
        answer[6] = '\0';
        answer.replace(7, 4, value(code));
    } else {
        return;
    }
    sendReport(answer);
}
