/*
 * Plays a microphone whose state is a register map filled by defaultRegisters() and handed to the
 * base class at construction. Reports of the device's own are built by report() from an id and a
 * value, then sent at once or from a repeating timer. Answers to parameter requests pass through
 * sendParamAnswer(), which applies the fault chosen with setReadFault(). Timer callbacks hold only
 * weak pointers, so the object must be owned by a shared_ptr for delayed answers and level reports
 * to go out.
 */
#include "modelmicinterface.h"

#include "hidbytes.h"
#include "hidregistermap.h"

using HidBytes::word;

ModelMicInterface::ModelMicInterface(Model model, const QString &instanceId)
    : VendorHidInterface(identity(kVendorId, productId(model), model == Model::Rv200 ? "RV200" : "LQ350", instanceId),
                         defaultRegisters(model))
    , m_model(model)
{
}

ModelMicInterface::~ModelMicInterface() = default;

quint16 ModelMicInterface::productId(Model model)
{
    return model == Model::Rv200 ? kRv200ProductId : kLq350ProductId;
}

QString ModelMicInterface::modelCode(Model model)
{
    return model == Model::Rv200 ? QStringLiteral("Q9RT01") : QStringLiteral("Q9RT02");
}

quint8 ModelMicInterface::imageModel(Model model)
{
    return model == Model::Rv200 ? kRv200ImageModel : kLq350ImageModel;
}

quint16 ModelMicInterface::characters(const QString &two)
{
    // Padding and truncation give exactly two bytes, so the indexing below holds for an empty or
    // long string too. "Q9" becomes 0x51 | 0x39 << 8 = 0x3951, and an empty string becomes 0.
    const QByteArray latin1 = two.toLatin1().leftJustified(2, '\0', true);
    return quint16(quint8(latin1[0]) | (quint8(latin1[1]) << 8));
}

std::shared_ptr<HidRegisterMap> ModelMicInterface::defaultRegisters(Model model)
{
    QMap<quint16, quint16> values;
    const QString code = modelCode(model);
    const QString name = model == Model::Rv200 ? QStringLiteral("RV200 ") : QStringLiteral("WH70  ");
    // Each register takes two characters: "Q9RT01" is split into "Q9", "RT" and "01" for 0x0000,
    // 0x0001 and 0x0002.
    for (int i = 0; i < 3; ++i) {
        values.insert(quint16(ModelCode + i), characters(code.mid(2 * i, 2)));
        values.insert(quint16(ModelName + i), characters(name.mid(2 * i, 2)));
    }
    // firmware 1.0.0.0, DSP 1.0.0
    const quint16 firmware[] = {1, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        values.insert(quint16(FirmwareVersion + i), firmware[i]);
    const quint16 dsp[] = {1, 0, 0};
    for (int i = 0; i < 3; ++i)
        values.insert(quint16(DspVersion + i), dsp[i]);
    values.insert(UpgradeFlag, 0);
    values.insert(SystemSwitch, 1);
    // the pages' parameters as a microphone comes out of the box, each inside the range its page
    // shows: unmuted, the dynamics switched off at their reset values (thresholds at 0 dB), the
    // monitor mix centred, the input level of a quiet room (-40 dB), the light on
    for (quint16 id = FirstParameter; id <= LastParameter; ++id)
        values.insert(id, 0);
    // These values replace zeros inserted by the loop above, so this list has to be applied after
    // it. Parameters not listed stay 0.
    const QList<QPair<quint16, quint16>> outOfTheBox{
        {0x2023, 50},   // mic gain
        {0x2024, 50},   // mic gain as the dynamics presets keep it: the same
        {0x2027, 2000}, // compressor threshold, 0 dB
        {0x2028, 2010}, // compressor gain, 1 dB
        {0x2029, 100},  // compressor attack, ms
        {0x202A, 200},  // compressor release, ms
        {0x202B, 1},    // compressor ratio 1:1
        {0x202D, 2000}, // limiter threshold, 0 dB
        {0x202E, 100},  // limiter attack, ms
        {0x202F, 200},  // limiter release, ms
        {0x2030, 1},    // headphone volume
        {0x2031, 2000}, // monitor mix, centre
        {InputLevel, 1600},
        {Light, 1},
    };
    for (const auto &[id, value] : outOfTheBox)
        values.insert(id, value);
    QList<quint16> readOnly{ModelCode, quint16(ModelCode + 1), quint16(ModelCode + 2), InputLevel};
    for (int i = 0; i < 4; ++i)
        readOnly << quint16(FirmwareVersion + i);
    for (int i = 0; i < 3; ++i)
        readOnly << quint16(DspVersion + i);
    return std::make_shared<HidRegisterMap>(values, readOnly);
}

void ModelMicInterface::setModelCode(const QString &code)
{
    // A code shorter than six characters fills the rest with zero bytes, and characters after the
    // sixth are ignored.
    for (int i = 0; i < 3; ++i)
        registers()->set(quint16(ModelCode + i), characters(code.mid(2 * i, 2)));
}

void ModelMicInterface::setReadFault(ReadFault fault, quint16 id, int lateMs)
{
    // The three values change under one lock, so an answer being sent cannot pair a new fault with
    // an old id or delay.
    std::lock_guard lock(m_faultMutex);
    m_fault = fault;
    m_faultId = id;
    m_lateMs = lateMs;
}

QByteArray ModelMicInterface::report(quint16 id, quint16 value) const
{
    // Id and value go low byte first: 0x2034 with 1600 (0x0640) gives 34 20 40 06 in bytes 5 to 8.
    // The operation is byte 4 here, whereas sendParamAnswer() finds it in byte 5 of a finished
    // frame.
    QByteArray bytes(9, '\0');
    bytes[0] = char(kMarker);
    bytes[1] = 0x0B;
    bytes[4] = char(kWriteOne);
    bytes[5] = char(id & 0xFF);
    bytes[6] = char(id >> 8);
    bytes[7] = char(value & 0xFF);
    bytes[8] = char(value >> 8);
    return toolAnswer(bytes);
}

void ModelMicInterface::reportChange(quint16 id, quint16 value)
{
    // Stored before it is reported, so a host that reads the register in response to the report
    // gets the new value.
    registers()->set(id, value);
    sendReport(report(id, value));
}

void ModelMicInterface::setLevelReportInterval(int ms)
{
    // The level is read afresh at each tick, so a changed register shows in the next report. The
    // weak pointer keeps the timer from prolonging the interface's life.
    m_calls.setRepeating(ms, [weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->sendReport(self->report(InputLevel, self->registers()->value(InputLevel)));
    });
}

void ModelMicInterface::reportLight(quint8 colour)
{
    QByteArray light = report(Light, registers()->value(Light));
    // Byte 12 lies behind the checksum, which sendParamAnswer() shows in bytes 10 and 11, so the
    // colour is added to the finished frame.
    light[12] = char(colour);
    sendReport(light);
}

void ModelMicInterface::sendParamAnswer(const QByteArray &request, const QByteArray &answer)
{
    // The fault is copied and the lock released before sending, because a receiver that calls
    // setReadFault() from its callback would otherwise block on the same mutex.
    ReadFault fault;
    quint16 faultId;
    int lateMs;
    {
        std::lock_guard lock(m_faultMutex);
        fault = m_fault;
        faultId = m_faultId;
        lateMs = m_lateMs;
    }
    const bool read = quint8(request[5]) == kReadOne;
    const bool chosen = read && word(request, 6) == faultId;
    // Late ignores the chosen id and the operation, so it delays each answer that arrives here.
    // The answer is captured by value because the caller's reference may be gone when the delay
    // ends.
    if (fault == ReadFault::Late) {
        m_calls.after(lateMs, [weak = weak_from_this(), answer] {
            if (const auto self = weak.lock())
                self->sendReport(answer);
        });
        return;
    }
    if (fault == ReadFault::Uncollected && chosen) {
        // acknowledged as a write would be: operation 3, no checksum
        QByteArray echo = answer;
        echo[5] = char(kWriteOne);
        echo[10] = 0;
        echo[11] = 0;
        sendReport(echo);
        // The altered echo takes the place of the real answer, so the value asked for is not
        // delivered in its usual form.
        return;
    }
    sendReport(answer);
    if (fault == ReadFault::Twice && chosen)
        sendReport(answer);
}
