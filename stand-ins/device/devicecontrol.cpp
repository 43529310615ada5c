#include "devicecontrol.h"

#include "simulateddevice.h"
#include "velmorixpcinterface.h"

#include <QJsonDocument>

namespace {

bool parseNumber(const QString &text, quint32 *value)
{
    bool ok = false;
    const qint64 number = text.startsWith(QLatin1String("-")) ? text.toLongLong(&ok, 0) : qint64(text.toULongLong(&ok, 0));
    *value = quint32(number);
    return ok;
}

// "on" or "off", in any case
bool parseSwitch(const QString &text, bool *on)
{
    *on = text.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0;
    return *on || text.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0;
}

QString hexBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

QString words(const QList<quint32> &values)
{
    QStringList parts;
    for (quint32 v : values)
        parts << QStringLiteral("0x%1").arg(v, 0, 16);
    return parts.join(QLatin1Char(','));
}

QString logLine(const DriverLogEntry &entry)
{
    QString line = QStringLiteral("%1 client=%2 %3 args=[%4] data=[%5] status=0x%6 values=[%7] reply=[%8]")
                       .arg(entry.sequence)
                       .arg(entry.client)
                       .arg(entry.function, words(entry.args), hexBytes(entry.data))
                       .arg(entry.status, 8, 16, QLatin1Char('0'))
                       .arg(words(entry.replyValues), hexBytes(entry.replyData));
    if (!entry.overlappedWith.isEmpty())
        line += QStringLiteral(" overlapped=") + entry.overlappedWith;
    return line;
}

struct ModelIds
{
    const char *name;
    quint32 productId;
};

constexpr ModelIds kModels[] = {
    {"n6", SimulatedDevice::kProductN6},
    {"n5", SimulatedDevice::kProductN5},
    {"zq44live", SimulatedDevice::kProductZq44Live},
    {"zq44lite", SimulatedDevice::kProductZq44Lite},
};

} // namespace

QString DeviceControl::usage()
{
    return QStringLiteral(
        "commands: plug [n6|n5|zq44live|zq44lite|VID PID], unplug, api-version MAJOR.MINOR,\n"
        "  dsp-version WORD [WORD2], sample-rate HZ, buffer-size SAMPLES, safe-mode on|off,\n"
        "  asio-clients N, asio-instance N, level in|out TYPE ID VALUE, notify TYPE [HEXDATA],\n"
        "  fail FUNCTION STATUS [COUNT|always], clear-faults, call-delay MS, state, log, clear-log, overlaps,\n"
        "  hid-stall on|off, hid-write-error on|off, hid-drop-replies on|off, hid-log, hid-clear-log");
}

DeviceControl::Result DeviceControl::execute(SimulatedDevice &device, const QStringList &arguments)
{
    const QString command = arguments.value(0).toLower();
    const QStringList args = arguments.mid(1);
    quint32 a = 0, b = 0, c = 0, e = 0;
    const auto numbers = [&](int count) {
        quint32 *targets[] = {&a, &b, &c, &e};
        if (args.size() < count)
            return false;
        for (int i = 0; i < count; ++i) {
            if (!parseNumber(args[i], targets[i]))
                return false;
        }
        return true;
    };
    const auto bad = [&] { return Result{false, QStringLiteral("bad arguments for \"%1\"\n%2").arg(command, usage())}; };

    if (command == QLatin1String("plug")) {
        quint32 vendor = SimulatedDevice::kVendorId, product = SimulatedDevice::kProductN6;
        if (args.size() == 1) {
            const auto model = std::find_if(std::begin(kModels), std::end(kModels),
                                            [&](const ModelIds &m) { return args[0].compare(QLatin1String(m.name), Qt::CaseInsensitive) == 0; });
            if (model == std::end(kModels))
                return bad();
            product = model->productId;
        } else if (args.size() == 2) {
            if (!numbers(2))
                return bad();
            vendor = a;
            product = b;
        } else if (!args.isEmpty()) {
            return bad();
        }
        device.plug(vendor, product);
        return {true, {}};
    }
    if (command == QLatin1String("unplug")) {
        device.unplug();
        return {true, {}};
    }
    if (command == QLatin1String("api-version")) {
        const QStringList parts = args.value(0).split(QLatin1Char('.'));
        bool majorOk = false, minorOk = false;
        const uint major = parts.value(0).toUInt(&majorOk), minor = parts.value(1).toUInt(&minorOk);
        if (parts.size() != 2 || !majorOk || !minorOk || major > 0xFFFF || minor > 0xFFFF)
            return bad();
        device.setApiVersion((major << 16) | minor);
        return {true, {}};
    }
    if (command == QLatin1String("dsp-version")) {
        if (!numbers(1) || (args.size() > 1 && !numbers(2)))
            return bad();
        device.setDspVersion(a, args.size() > 1 ? b : SimulatedDevice::kDefaultDspVersion2);
        return {true, {}};
    }
    if (command == QLatin1String("sample-rate")) {
        if (!numbers(1) || !device.setSampleRate(a))
            return bad();
        return {true, {}};
    }
    if (command == QLatin1String("buffer-size")) {
        if (!numbers(1) || !device.setBufferSize(a))
            return bad();
        return {true, {}};
    }
    if (command == QLatin1String("safe-mode")) {
        bool on = false;
        if (!parseSwitch(args.value(0), &on))
            return bad();
        device.setSafeMode(on);
        return {true, {}};
    }
    if (command == QLatin1String("asio-clients") || command == QLatin1String("asio-instance")) {
        if (!numbers(1))
            return bad();
        if (command == QLatin1String("asio-clients"))
            device.setAsioClients(a);
        else
            device.setAsioInstance(a);
        return {true, {}};
    }
    if (command == QLatin1String("level")) {
        const QString side = args.value(0).toLower();
        if ((side != QLatin1String("in") && side != QLatin1String("out")) || args.size() != 4)
            return bad();
        quint32 type = 0, id = 0, value = 0;
        if (!parseNumber(args[1], &type) || !parseNumber(args[2], &id) || !parseNumber(args[3], &value))
            return bad();
        const bool output = side == QLatin1String("out");
        if (output != (type >= 4 && type <= 6) || (!output && type > 2) || id > 255
            || qint32(value) < -32768 || qint32(value) > 32767)
            return bad();
        device.setLevel(output, type, id, qint16(qint32(value)));
        return {true, {}};
    }
    if (command == QLatin1String("notify")) {
        if (!numbers(1))
            return bad();
        device.sendNotification(a, QByteArray::fromHex(args.value(1).toLatin1()));
        return {true, {}};
    }
    if (command == QLatin1String("fail")) {
        if (args.size() < 2 || !parseNumber(args[1], &b))
            return bad();
        int count = 1;
        if (args.size() > 2) {
            bool ok = false;
            count = args[2] == QLatin1String("always") ? -1 : args[2].toInt(&ok);
            if (args[2] != QLatin1String("always") && (!ok || count <= 0))
                return bad();
        }
        if (!device.injectFault(args[0], b, count))
            return {false, QStringLiteral("no driver function \"%1\"").arg(args[0])};
        return {true, {}};
    }
    if (command == QLatin1String("clear-faults")) {
        device.clearFaults();
        return {true, {}};
    }
    if (command == QLatin1String("call-delay")) {
        if (!numbers(1))
            return bad();
        device.setCallDelay(int(a));
        return {true, {}};
    }
    if (command == QLatin1String("state"))
        return {true, QString::fromUtf8(QJsonDocument(device.state()).toJson(QJsonDocument::Indented))};
    if (command == QLatin1String("log")) {
        QStringList lines;
        for (const DriverLogEntry &entry : device.requestLog())
            lines << logLine(entry);
        return {true, lines.join(QLatin1Char('\n'))};
    }
    if (command == QLatin1String("clear-log")) {
        device.clearRequestLog();
        return {true, {}};
    }
    if (command.startsWith(QLatin1String("hid-"))) {
        const auto pc = device.pcInterface();
        if (!pc)
            return {false, QStringLiteral("no HID interface is plugged")};
        if (command == QLatin1String("hid-log")) {
            QStringList lines;
            for (const QByteArray &frame : pc->receivedFrames())
                lines << hexBytes(frame);
            return {true, lines.join(QLatin1Char('\n'))};
        }
        if (command == QLatin1String("hid-clear-log")) {
            pc->clearReceivedFrames();
            return {true, {}};
        }
        bool on = false;
        if (args.size() != 1 || !parseSwitch(args[0], &on))
            return bad();
        if (command == QLatin1String("hid-stall"))
            pc->setWriteStall(on);
        else if (command == QLatin1String("hid-write-error"))
            pc->setWriteError(on);
        else if (command == QLatin1String("hid-drop-replies"))
            pc->setDropReplies(on);
        else
            return {false, QStringLiteral("unknown command \"%1\"\n%2").arg(command, usage())};
        return {true, {}};
    }
    if (command == QLatin1String("overlaps"))
        return {true, device.overlapErrors().join(QLatin1Char('\n'))};
    return {false, QStringLiteral("unknown command \"%1\"\n%2").arg(command, usage())};
}
