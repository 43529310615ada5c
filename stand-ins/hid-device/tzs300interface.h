#pragma once

#include "vendorhidinterface.h"

#include <QMap>

// The TZS300 mixer's HID interface as the flashing tool's mixer window talks to it: 11-byte
// frames with the report id 0x4B, the parameter code in bytes 1 and 2 and the operation in
// byte 5. A read request (0x76) is answered with 4B, the code, 00 00 76 00 and the four value
// bytes; a write (0x77) stores its four data bytes (7..10) and is echoed. The code 0x00FF is not
// answered unless asked. Thread-safe.
class Tzs300Interface : public VendorHidInterface
{
public:
    static constexpr quint16 kVendorId = 0x31B2;
    static constexpr quint16 kProductId = 0x0011;
    static constexpr quint8 kRead = 0x76;
    static constexpr quint8 kWrite = 0x77;
    static constexpr quint16 kUnansweredCode = 0x00FF;

    explicit Tzs300Interface(const QString &instanceId = QStringLiteral("3f4e5d6c"));

    QByteArray value(quint16 code) const; // four bytes
    void setAnswerUnansweredCode(bool on);

protected:
    void handleOtherToolReport(const QByteArray &report) override;

private:
    mutable std::mutex m_valueMutex;
    QMap<quint16, QByteArray> m_values;
    bool m_answerFf = false;
};
