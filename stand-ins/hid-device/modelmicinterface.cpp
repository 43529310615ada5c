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
    const QByteArray latin1 = two.toLatin1().leftJustified(2, '\0', true);
    return quint16(quint8(latin1[0]) | (quint8(latin1[1]) << 8));
}

std::shared_ptr<HidRegisterMap> ModelMicInterface::defaultRegisters(Model model)
{
    QMap<quint16, quint16> values;
    const QString code = modelCode(model);
    const QString name = model == Model::Rv200 ? QStringLiteral("RV200 ") : QStringLiteral("WH70  ");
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
    // the pages' parameters: small values inside every page's range (switches off, gains and
    // levels low); the input level and the light as the device starts
    for (quint16 id = FirstParameter; id <= LastParameter; ++id)
        values.insert(id, 0);
    values.insert(0x2022, 20);
    values.insert(0x2023, 50);
    values.insert(MicSwitch, 1);
    values.insert(InputLevel, 0x0030);
    values.insert(Light, 1);
    QList<quint16> readOnly{ModelCode, quint16(ModelCode + 1), quint16(ModelCode + 2), InputLevel};
    for (int i = 0; i < 4; ++i)
        readOnly << quint16(FirmwareVersion + i);
    for (int i = 0; i < 3; ++i)
        readOnly << quint16(DspVersion + i);
    return std::make_shared<HidRegisterMap>(values, readOnly);
}

void ModelMicInterface::setModelCode(const QString &code)
{
    for (int i = 0; i < 3; ++i)
        registers()->set(quint16(ModelCode + i), characters(code.mid(2 * i, 2)));
}

void ModelMicInterface::setReadFault(ReadFault fault, quint16 id, int lateMs)
{
    std::lock_guard lock(m_faultMutex);
    m_fault = fault;
    m_faultId = id;
    m_lateMs = lateMs;
}

QByteArray ModelMicInterface::report(quint16 id, quint16 value) const
{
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
    registers()->set(id, value);
    sendReport(report(id, value));
}

void ModelMicInterface::setLevelReportInterval(int ms)
{
    m_calls.setRepeating(ms, [weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->sendReport(self->report(InputLevel, self->registers()->value(InputLevel)));
    });
}

void ModelMicInterface::reportLight(quint8 colour)
{
    QByteArray light = report(Light, registers()->value(Light));
    light[12] = char(colour);
    sendReport(light);
}

void ModelMicInterface::sendParamAnswer(const QByteArray &request, const QByteArray &answer)
{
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
        return;
    }
    sendReport(answer);
    if (fault == ReadFault::Twice && chosen)
        sendReport(answer);
}
