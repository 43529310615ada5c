/*
 * Carries out text commands on a simulated device: it plugs and unplugs it, sets its values,
 * injects faults and reads out its state and logs. execute() takes the first word as the command
 * and tries the branches from top to bottom; the helpers above it turn the remaining words into
 * numbers, switches, versions and interface ids. Arguments are checked before the device is
 * changed, and a refusal comes back as a false result with a text. Commands with exact names stand
 * before the branches that match a prefix they share, so the order of the branches matters.
 */
#include "devicecontrol.h"
#include "modelmicinterface.h"
#include "tzs300interface.h"

#include "firmwarepart.h"
#include "hideventlog.h"
#include "hidregistermap.h"
#include "simulateddevice.h"
#include "velmorixpcinterface.h"

#include <QJsonDocument>

namespace {

// Base 0 lets the prefix decide: "0x1F40" is 8000, and a leading 0 means octal, so "010" is 8. A
// negative number is stored in its unsigned form, "-1" as 0xFFFFFFFF; callers that allow or reject
// negatives cast back to qint32.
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
    // For any other word the result is false and the switch has been set to off, so callers must
    // look at the result first.
    return *on || text.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0;
}

QString hexBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

// The values 1 and 255 become "0x1,0xff"; an empty list becomes an empty text.
QString words(const QList<quint32> &values)
{
    QStringList parts;
    for (quint32 v : values)
        parts << QStringLiteral("0x%1").arg(v, 0, 16);
    return parts.join(QLatin1Char(','));
}

QString logLine(const DriverLogEntry &entry)
{
    // The texts go in through calls with several arguments, which replace their markers in one
    // pass, so a percent sign inside one of them is not taken for the next marker. The status is
    // padded to eight hex digits: 5 prints as 0x00000005.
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

// "PID" (the maker's vendor id) or "VID:PID"
bool parseInterface(const QString &text, quint16 *vendorId, quint16 *productId)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    // The vendor id set here stays when only a product id is given. The last part is the product
    // id in both forms, and the outputs are written only when both numbers fit in 16 bits.
    quint32 vid = SimulatedDevice::kVendorId, pid = 0;
    if (parts.size() > 2 || (parts.size() == 2 && !parseNumber(parts[0], &vid)) || !parseNumber(parts.last(), &pid)
        || vid > 0xFFFF || pid > 0xFFFF)
        return false;
    *vendorId = quint16(vid);
    *productId = quint16(pid);
    return true;
}

bool parseVersion(const QString &text, quint16 version[3])
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const uint value = parts[i].toUInt(&ok);
        if (!ok || value > 0xFFFF)
            return false;
        version[i] = quint16(value);
    }
    return true;
}

// "on", "off" or a number of milliseconds
bool parseSwitchOrMs(const QString &text, bool *on, int *ms)
{
    // For "on" and "off" the milliseconds are left alone, so the value the caller put there tells
    // it that no time was given. A number means on: "250" gives on with 250 ms.
    if (parseSwitch(text, on))
        return true;
    quint32 value = 0;
    // The cast finds negative input again: "-5" was stored as 0xFFFFFFFB and reads as -5 here.
    if (!parseNumber(text, &value) || qint32(value) < 0)
        return false;
    *on = true;
    *ms = int(value);
    return true;
}

struct ModelIds
{
    const char *name;
    quint32 productId;
};

// The names that "plug" accepts, compared without regard to case. The usage text repeats them, so
// a new model has to be added in both places.
constexpr ModelIds kModels[] = {
    {"n6", SimulatedDevice::kProductN6},
    {"n5", SimulatedDevice::kProductN5},
    {"zq44live", SimulatedDevice::kProductZq44Live},
    {"zq44lite", SimulatedDevice::kProductZq44Lite},
};

} // namespace

// Also appended to the answers for bad arguments and unknown commands, so a new command should be
// listed here.
QString DeviceControl::usage()
{
    return QStringLiteral(
        "commands: plug [n6|n5|zq44live|zq44lite|VID PID], unplug, api-version MAJOR.MINOR,\n"
        "  dsp-version WORD [WORD2], sample-rate HZ, buffer-size SAMPLES, safe-mode on|off,\n"
        "  asio-clients N, asio-instance N, level in|out TYPE ID VALUE, notify TYPE [HEXDATA],\n"
        "  fail FUNCTION STATUS [COUNT|always], clear-faults, call-delay MS, state, log, clear-log, overlaps,\n"
        "  hid-stall on|off [IFACE], hid-write-error on|off [IFACE], hid-drop-replies on|off [IFACE],\n"
        "  hid-log [IFACE], hid-clear-log, hid-plug VID PID, hid-unplug VID PID,\n"
        "  param-frames on|off [IFACE], param-fault off|other-id|bad-checksum [IFACE],\n"
        "  hid-overclaim on|off, hid-short-read on|off, part pc|otg attach|detach|normal|dfu,\n"
        "  dfu-flag N, version pc|otg MAJOR.MINOR.PATCH, zero-version-reads N, fw-answer-delay MS,\n"
        "  fw-no-answer off|header|GROUP, fw-fail off|2|4|error [PACKET], fw-final-status on|off|MS,\n"
        "  fw-reenumerate on|off|MS, fw-stay-in-dfu on|off, fw-drop-packet off|PACKET,\n"
        "  model-code IFACE CODE, model-fault IFACE off|late [MS]|twice ID|uncollected ID,\n"
        "  model-change IFACE ID VALUE, model-level IFACE MS|off, model-light IFACE COLOUR,\n"
        "  model-upgrade IFACE on|off, tzs300-answer-ff on|off, hid-double-arrival IFACE\n"
        "  (IFACE: PID or VID:PID of a present HID interface; the PC interface when left out)");
}

// Runs one command and returns whether it was done, with its output or the reason for refusing it.
// Commands that only set something return an empty text.
DeviceControl::Result DeviceControl::execute(SimulatedDevice &device, const QStringList &arguments)
{
    // Only the command word is put in lower case. The arguments keep their case, so each branch
    // decides how to compare them.
    const QString command = arguments.value(0).toLower();
    const QStringList args = arguments.mid(1);
    quint32 a = 0, b = 0, c = 0, e = 0;
    // Parses the first count arguments into a, b, c and e, in that order. It fails when there are
    // too few but does not object to further ones; branches that need an exact number also check
    // the size.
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
        // Without arguments these defaults are plugged in. One argument is a model name and
        // changes the product only; two are a vendor and a product id.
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
        // The major number goes into the upper 16 bits: "5.12" becomes 0x0005000C. The limits
        // above keep the minor number from running into the major one.
        device.setApiVersion((major << 16) | minor);
        return {true, {}};
    }
    if (command == QLatin1String("dsp-version")) {
        // One word is enough, but a second one that is present must be a number as well. When it
        // is left out, the device's default is used for it.
        if (!numbers(1) || (args.size() > 1 && !numbers(2)))
            return bad();
        device.setDspVersion(a, args.size() > 1 ? b : SimulatedDevice::kDefaultDspVersion2);
        return {true, {}};
    }
    if (command == QLatin1String("sample-rate")) {
        // The device can refuse the value too, and that gets the same answer as a text that is not
        // a number.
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
        // Outputs take types 4 to 6 and inputs 0 to 2, so 3 fits neither side: "in 5" fails the
        // first comparison, "in 3" the second. The value has to fit in 16 signed bits; "-20"
        // arrives as 0xFFFFFFEC and reads as -20 after the cast.
        if (output != (type >= 4 && type <= 6) || (!output && type > 2) || id > 255
            || qint32(value) < -32768 || qint32(value) > 32767)
            return bad();
        device.setLevel(output, type, id, qint16(qint32(value)));
        return {true, {}};
    }
    if (command == QLatin1String("notify")) {
        if (!numbers(1))
            return bad();
        // Without a second argument the notification is sent with empty data.
        device.sendNotification(a, QByteArray::fromHex(args.value(1).toLatin1()));
        return {true, {}};
    }
    if (command == QLatin1String("fail")) {
        if (args.size() < 2 || !parseNumber(args[1], &b))
            return bad();
        // One failure unless a count is given; -1 stands for "always". A typed count must be
        // positive, so -1 cannot be entered as a number.
        int count = 1;
        if (args.size() > 2) {
            bool ok = false;
            count = args[2] == QLatin1String("always") ? -1 : args[2].toInt(&ok);
            if (args[2] != QLatin1String("always") && (!ok || count <= 0))
                return bad();
        }
        // The device knows the function names, so a wrong one is noticed only here and gets an
        // answer of its own.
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
    if (command.startsWith(QLatin1String("fw-"))) {
        // The branches below change this copy. A return for bad arguments drops it, so the device
        // keeps its old scenario even when some fields were changed already.
        FirmwareScenario scenario = device.firmwareScenario();
        const QString value = args.value(0);
        bool on = false;
        // Stays -1 when "on" or "off" is given instead of a time.
        int ms = -1;
        if (command == QLatin1String("fw-answer-delay")) {
            if (args.size() != 1 || !numbers(1) || qint32(a) < 0)
                return bad();
            scenario.answerDelayMs = int(a);
        } else if (command == QLatin1String("fw-no-answer")) {
            // Both settings go back to normal first, so each command replaces the one before it:
            // after "header", a group number makes the header answered again. "off" needs nothing
            // more than this reset.
            scenario.answerHeader = true;
            scenario.silentGroup = 0;
            if (value == QLatin1String("header"))
                scenario.answerHeader = false;
            else if (value != QLatin1String("off") && (!numbers(1) || a < 1))
                return bad();
            else if (value != QLatin1String("off"))
                scenario.silentGroup = int(a);
        } else if (command == QLatin1String("fw-fail")) {
            // Clears an earlier failure of either kind before the new one is set, so a status and
            // the error flag are never set together.
            scenario.failStatus = 0;
            scenario.failErrorFlag = false;
            scenario.failAfterPacket = -1;
            if (value == QLatin1String("error"))
                scenario.failErrorFlag = true;
            else if (value == QLatin1String("2") || value == QLatin1String("4"))
                scenario.failStatus = quint8(value.toUInt());
            else if (value != QLatin1String("off"))
                return bad();
            // The optional packet number counts from 1 and makes no sense with "off". "2 3" sets
            // status 2 with packet 3; without a number the field stays -1.
            if (args.size() > 1) {
                if (!parseNumber(args[1], &b) || b < 1 || value == QLatin1String("off"))
                    return bad();
                scenario.failAfterPacket = int(b);
            }
        } else if (command == QLatin1String("fw-final-status")) {
            if (args.size() != 1 || !parseSwitchOrMs(value, &on, &ms))
                return bad();
            scenario.finalStatus = on;
            // Is -1 when only "on" or "off" was given, and that is passed on as it is. The
            // re-enumeration gap below replaces -1 with its default instead.
            scenario.finalStatusDelayMs = ms;
        } else if (command == QLatin1String("fw-reenumerate")) {
            if (args.size() != 1 || !parseSwitchOrMs(value, &on, &ms))
                return bad();
            scenario.reenumerate = on;
            scenario.reenumerationGapMs = ms < 0 ? FirmwareScenario::kDefaultReenumerationGapMs : ms;
        } else if (command == QLatin1String("fw-stay-in-dfu")) {
            if (args.size() != 1 || !parseSwitch(value, &on))
                return bad();
            scenario.stayInDfu = on;
        } else if (command == QLatin1String("fw-drop-packet")) {
            if (value == QLatin1String("off"))
                scenario.dropPacket = -1;
            else if (args.size() == 1 && numbers(1) && a >= 1)
                scenario.dropPacket = int(a);
            else
                return bad();
        } else {
            return {false, QStringLiteral("unknown command \"%1\"\n%2").arg(command, usage())};
        }
        device.setFirmwareScenario(scenario);
        return {true, {}};
    }
    if (command == QLatin1String("hid-plug") || command == QLatin1String("hid-unplug")) {
        // Both ids are needed and must fit in 16 bits, as the casts below would cut off larger
        // ones.
        if (args.size() != 2 || !numbers(2) || a > 0xFFFF || b > 0xFFFF)
            return bad();
        const bool done = command == QLatin1String("hid-plug") ? device.plugHidInterface(quint16(a), quint16(b))
                                                                : device.unplugHidInterface(quint16(a), quint16(b));
        if (!done)
            return {false, command == QLatin1String("hid-plug") ? QStringLiteral("that interface is present already")
                                                                 : QStringLiteral("no such interface was plugged")};
        return {true, {}};
    }
    // The first argument names the interface for each of these commands, so it is resolved once,
    // before the command itself is looked at.
    if (command.startsWith(QLatin1String("model-"))) {
        quint16 vid = 0, pid = 0;
        if (args.isEmpty() || !parseInterface(args[0], &vid, &pid))
            return bad();
        // The cast gives null both when no interface has these ids and when the one found is of
        // another kind, so one answer covers the two cases.
        const auto microphone = std::dynamic_pointer_cast<ModelMicInterface>(device.hidInterface(vid, pid));
        if (!microphone)
            return {false, QStringLiteral("no model microphone is plugged at %1").arg(args[0])};
        const QString value = args.value(1);
        // These hide the a and b of the whole function. The numbers helper fills the outer pair,
        // so this block calls parseNumber directly.
        quint32 a = 0, b = 0;
        // True for an interface followed by exactly two 16-bit numbers. It is worked out for each
        // of the commands, but only "model-change" needs it.
        const bool numeric2 = args.size() == 3 && parseNumber(args[1], &a) && parseNumber(args[2], &b) && a <= 0xFFFF
                              && b <= 0xFFFF;
        bool on = false;
        if (command == QLatin1String("model-code")) {
            if (args.size() != 2 || value.size() != 6)
                return bad();
            microphone->setModelCode(value);
        } else if (command == QLatin1String("model-fault")) {
            // The number of arguments tells the forms apart. "late" may carry a time of up to
            // 60000 ms, passed as the third value with 0 as the register; "twice" and
            // "uncollected" need a register id, passed as the second.
            if (args.size() == 2 && value == QLatin1String("off"))
                microphone->setReadFault(ModelMicInterface::ReadFault::None);
            else if (args.size() == 2 && value == QLatin1String("late"))
                microphone->setReadFault(ModelMicInterface::ReadFault::Late);
            else if (args.size() == 3 && value == QLatin1String("late") && parseNumber(args[2], &b) && b <= 60000)
                microphone->setReadFault(ModelMicInterface::ReadFault::Late, 0, int(b));
            else if (args.size() == 3 && parseNumber(args[2], &b) && b <= 0xFFFF
                     && (value == QLatin1String("twice") || value == QLatin1String("uncollected")))
                microphone->setReadFault(value == QLatin1String("twice") ? ModelMicInterface::ReadFault::Twice
                                                                         : ModelMicInterface::ReadFault::Uncollected,
                                         quint16(b));
            else
                return bad();
        } else if (command == QLatin1String("model-change")) {
            if (!numeric2)
                return bad();
            microphone->reportChange(quint16(a), quint16(b));
        } else if (command == QLatin1String("model-level")) {
            if (args.size() != 2)
                return bad();
            // An interval of 0 turns the reports off. A typed 0 is refused, so "off" is the one
            // way to do that.
            if (value == QLatin1String("off"))
                microphone->setLevelReportInterval(0);
            else if (parseNumber(value, &a) && a > 0 && a <= 60000)
                microphone->setLevelReportInterval(int(a));
            else
                return bad();
        } else if (command == QLatin1String("model-light")) {
            if (args.size() != 2 || !parseNumber(value, &a) || a > 0xFF)
                return bad();
            // Checked after the argument, so a bad colour is reported as such for each model.
            if (microphone->model() != ModelMicInterface::Model::Lq350)
                return {false, QStringLiteral("only the LQ350 has a light")};
            microphone->reportLight(quint8(a));
        } else if (command == QLatin1String("model-upgrade")) {
            if (args.size() != 2 || !parseSwitch(value, &on))
                return bad();
            // Writes the flag straight into the register map, as 1 or 0.
            microphone->registers()->set(ModelMicInterface::UpgradeFlag, on ? 1 : 0);
        } else {
            return {false, QStringLiteral("unknown command \"%1\"\n%2").arg(command, usage())};
        }
        return {true, {}};
    }
    if (command == QLatin1String("tzs300-answer-ff")) {
        bool on = false;
        if (args.size() != 1 || !parseSwitch(args[0], &on))
            return bad();
        // This command names no interface, because the ids of the mixer are fixed.
        const auto mixer = std::dynamic_pointer_cast<Tzs300Interface>(
            device.hidInterface(Tzs300Interface::kVendorId, Tzs300Interface::kProductId));
        if (!mixer)
            return {false, QStringLiteral("no TZS300 is plugged")};
        mixer->setAnswerUnansweredCode(on);
        return {true, {}};
    }
    if (command == QLatin1String("hid-double-arrival")) {
        quint16 vid = 0, pid = 0;
        if (args.size() != 1 || !parseInterface(args[0], &vid, &pid))
            return bad();
        const auto interface = device.hidInterface(vid, pid);
        if (!interface)
            return {false, QStringLiteral("no such HID interface is plugged")};
        // removal, then an arrival that the host hears twice
        interface->unplugLogged();
        // The interface must be gone before it is plugged again, and the second notice comes last,
        // when the interface is already present.
        interface->plugLogged();
        interface->notifyArrivalAgain();
        return {true, {}};
    }
    if (command == QLatin1String("hid-log")) {
        quint16 vid = 0, pid = 0;
        if (args.size() > 1 || (args.size() == 1 && !parseInterface(args[0], &vid, &pid)))
            return bad();
        QStringList lines;
        for (const HidEventLog::Entry &entry : device.hidLog()->entries()) {
            // Without an argument the entries of all interfaces are listed. Otherwise both ids
            // must match, since two vendors can use the same product id.
            if (args.isEmpty() || (entry.vendorId == vid && entry.productId == pid))
                lines << HidEventLog::line(entry);
        }
        return {true, lines.join(QLatin1Char('\n'))};
    }
    if (command == QLatin1String("hid-clear-log")) {
        device.hidLog()->clear();
        return {true, {}};
    }
    // Catches each remaining "hid-" and "param-" command and expects a setting with an optional
    // interface. A new command with other arguments has to be handled above this branch.
    if (command.startsWith(QLatin1String("hid-")) || command.startsWith(QLatin1String("param-"))) {
        // the switches of one interface: the named one, or the PC interface
        std::shared_ptr<VendorHidInterface> interface = device.pcInterface();
        if (args.size() == 2) {
            quint16 vid = 0, pid = 0;
            if (!parseInterface(args[1], &vid, &pid))
                return bad();
            interface = device.hidInterface(vid, pid);
        } else if (args.size() != 1) {
            return bad();
        }
        // Covers a named interface that was not found as well as the PC interface when the device
        // has none.
        if (!interface)
            return {false, QStringLiteral("no such HID interface is plugged")};
        bool on = false;
        // Null when the interface is of another kind. Only two of the commands need it, and they
        // are refused below before it is used.
        const auto pc = std::dynamic_pointer_cast<VelmorixPcInterface>(interface);
        // Handled before the switch is parsed, because its argument is the name of a fault and not
        // "on" or "off".
        if (command == QLatin1String("param-fault")) {
            const QString fault = args[0];
            if (fault == QLatin1String("off"))
                interface->setParamFault(VendorHidInterface::ParamFault::None);
            else if (fault == QLatin1String("other-id"))
                interface->setParamFault(VendorHidInterface::ParamFault::OtherId);
            else if (fault == QLatin1String("bad-checksum"))
                interface->setParamFault(VendorHidInterface::ParamFault::BadChecksum);
            else
                return bad();
            return {true, {}};
        }
        if (!parseSwitch(args[0], &on))
            return bad();
        if (command == QLatin1String("hid-stall"))
            interface->setWriteStall(on);
        else if (command == QLatin1String("hid-write-error"))
            interface->setWriteError(on);
        else if (command == QLatin1String("hid-drop-replies"))
            interface->setDropReplies(on);
        else if (command == QLatin1String("param-frames"))
            interface->setParamFramesAnswered(on);
        else if ((command == QLatin1String("hid-overclaim") || command == QLatin1String("hid-short-read")) && !pc)
            return {false, QStringLiteral("only the PC interface answers those reads")};
        else if (command == QLatin1String("hid-overclaim"))
            pc->setOverclaimingRandomReads(on);
        else if (command == QLatin1String("hid-short-read"))
            pc->setShortContinuousReads(on);
        else
            return {false, QStringLiteral("unknown command \"%1\"\n%2").arg(command, usage())};
        return {true, {}};
    }
    if (command == QLatin1String("part")) {
        const QString which = args.value(0).toLower(), what = args.value(1).toLower();
        // Null for an unknown part name as well as for a device without parts. The names are
        // therefore checked first, so that a typing error gets the usage text.
        const auto part = which == QLatin1String("pc") ? device.pcPart()
                          : which == QLatin1String("otg") ? device.otgPart() : nullptr;
        if (args.size() != 2 || (which != QLatin1String("pc") && which != QLatin1String("otg")))
            return bad();
        if (!part)
            return {false, QStringLiteral("the device has no firmware parts")};
        if (what == QLatin1String("attach") || what == QLatin1String("detach"))
            part->setAttached(what == QLatin1String("attach"));
        else if (what == QLatin1String("normal") || what == QLatin1String("dfu"))
            part->setMode(what == QLatin1String("normal") ? FirmwarePart::Mode::Normal : FirmwarePart::Mode::Dfu);
        else
            return bad();
        return {true, {}};
    }
    if (command == QLatin1String("dfu-flag") || command == QLatin1String("version")
        || command == QLatin1String("zero-version-reads")) {
        // These three commands work on the register map, so the map is looked up once for all of
        // them.
        const auto registers = device.hidRegisters();
        if (!registers)
            return {false, QStringLiteral("the device has no firmware parts")};
        if (command == QLatin1String("version")) {
            quint16 version[3];
            const QString which = args.value(0).toLower();
            if (args.size() != 2 || (which != QLatin1String("pc") && which != QLatin1String("otg"))
                || !parseVersion(args[1], version))
                return bad();
            // The three numbers go into consecutive registers from this one on: for "1.2.3" the
            // first gets 1, the next 2 and the one after it 3.
            const quint16 first = which == QLatin1String("pc") ? VelmorixPcInterface::PcVersionMajor
                                                               : VelmorixPcInterface::OtgVersionMajor;
            for (int i = 0; i < 3; ++i)
                registers->set(quint16(first + i), version[i]);
            return {true, {}};
        }
        // The limit holds for both remaining commands, although only the flag is stored in a
        // 16-bit register.
        if (args.size() != 1 || !numbers(1) || a > 0xFFFF)
            return bad();
        if (command == QLatin1String("dfu-flag"))
            registers->set(VelmorixPcInterface::DfuMode, quint16(a));
        else
            registers->setZeroVersionReads(int(a));
        return {true, {}};
    }
    if (command == QLatin1String("overlaps"))
        return {true, device.overlapErrors().join(QLatin1Char('\n'))};
    // Reached when no branch took the command, which includes an empty argument list, as the
    // command is then an empty text.
    return {false, QStringLiteral("unknown command \"%1\"\n%2").arg(command, usage())};
}
