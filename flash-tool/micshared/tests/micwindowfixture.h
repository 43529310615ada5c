#pragma once

// What the microphone windows' tests share: a device daemon of the test's own that plugs the
// model devices, the hid-log read back as the frames that reached a device, and the part of the
// model selector that the windows stand on (the one DevOperator in its own thread with its device
// manager, and the translator chosen from language.dat).

#include "childprocess.h"
#include "common_funtion.h"
#include "devicestate.h"
#include "devicetestsupport.h"
#include "devoperator.h"
#include "testpaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTranslator>

#include <memory>

namespace MicTestSupport {

constexpr quint16 kRv200 = 0x0100;
constexpr quint16 kLq350 = 0x0101;

// "0x0100" as the daemon names the microphone's interface
inline QString interfaceName(quint16 productId)
{
    return QStringLiteral("0x%1").arg(productId, 4, 16, QLatin1Char('0'));
}

// A parameter frame as logged: op 3 a write, 4 a read.
struct LoggedFrame
{
    quint8 op = 0;
    quint16 id = 0;
    quint16 value = 0;
};

class MicDaemon
{
public:
    MicDaemon()
        : m_socket(DeviceTestSupport::tempPath(QStringLiteral("mic-device.sock")))
    {
        qputenv("VELMORIX_DEVICE", QFile::encodeName(m_socket));
    }
    ~MicDaemon() { stop(); }

    // a fresh daemon with nothing plugged
    bool start()
    {
        m_daemon = std::make_unique<ChildProcess>();
        if (!m_daemon->start(TestPaths::binFile("velmorix-device"), {"--socket", m_socket}))
            return false;
        if (!QTest::qWaitFor([this] { return QFile::exists(m_socket); }, 10000))
            return false;
        return control({"unplug"}) && control({"fw-answer-delay", "0"});
    }
    bool stop()
    {
        if (!m_daemon)
            return true;
        const bool stopped = m_daemon->stop();
        m_daemon.reset();
        QFile::remove(m_socket);
        return stopped;
    }

    bool control(const QStringList &arguments, QByteArray *output = nullptr) const
    {
        return DeviceTestSupport::runControl(m_socket, arguments, output) == 0;
    }
    bool plug(quint16 productId, quint16 vendorId = 0x3A9E) const
    {
        return control({"hid-plug", QString::number(vendorId), QString::number(productId)});
    }
    bool unplug(quint16 productId, quint16 vendorId = 0x3A9E) const
    {
        return control({"hid-unplug", QString::number(vendorId), QString::number(productId)});
    }

    // the hid-log lines of an interface of one kind ("out" what the host wrote, "in" what the
    // device sent, "arrived", "removed")
    QStringList logLines(const QString &iface, const QString &kind) const
    {
        QByteArray output;
        if (!control({"hid-log", iface}, &output))
            return {};
        QStringList found;
        for (const QString &line : QString::fromLatin1(output).split('\n')) {
            if (line.section(' ', 2, 2) == kind)
                found.append(line);
        }
        return found;
    }
    // the parameter frames the host wrote to the microphone, in order
    QList<LoggedFrame> framesWritten(quint16 productId) const
    {
        QList<LoggedFrame> frames;
        for (const QString &line : logLines(interfaceName(productId), QStringLiteral("out"))) {
            const QByteArray bytes = QByteArray::fromHex(line.section(' ', 3).remove(' ').toLatin1());
            if (bytes.size() < 10 || quint8(bytes[0]) != 0x4B || quint8(bytes[1]) != 0xC4)
                continue;
            const quint8 op = quint8(bytes[5]);
            if (op != 3 && op != 4)
                continue;
            LoggedFrame frame;
            frame.op = op;
            frame.id = quint16(quint8(bytes[6]) | (quint8(bytes[7]) << 8));
            frame.value = op == 3 ? quint16(quint8(bytes[8]) | (quint8(bytes[9]) << 8)) : 0;
            frames.append(frame);
        }
        return frames;
    }
    // the values written to one parameter, in order
    QList<quint16> writes(quint16 productId, quint16 id) const
    {
        QList<quint16> values;
        for (const LoggedFrame &frame : framesWritten(productId)) {
            if (frame.op == 3 && frame.id == id)
                values.append(frame.value);
        }
        return values;
    }
    int reads(quint16 productId, quint16 id) const
    {
        int count = 0;
        for (const LoggedFrame &frame : framesWritten(productId))
            count += frame.op == 4 && frame.id == id ? 1 : 0;
        return count;
    }
    bool clearLog() const { return control({"hid-clear-log"}); }

    QString socket() const { return m_socket; }

private:
    QString m_socket;
    std::unique_ptr<ChildProcess> m_daemon;
};

// The model selector's share: the one operator in a thread of its own, its device manager made,
// g_dev_operator pointing at it. The windows start its pump and their receive threads.
class SelectorOperator
{
public:
    SelectorOperator()
        : op(std::make_unique<KavroFirmwareUpdata::DevOperator>())
    {
        op->moveToThread(&m_thread);
        m_thread.start();
        op->createDeviceManager();
        KavroFirmwareUpdata::g_dev_operator = op.get();
    }
    ~SelectorOperator()
    {
        KavroFirmwareUpdata::g_dev_operator = nullptr;
        op->requestStop();
        m_thread.quit();
        m_thread.wait();
        op.reset();
    }

    std::unique_ptr<KavroFirmwareUpdata::DevOperator> op;

private:
    QThread m_thread;
};

// The translator the selector installs for the language stored in language.dat (English: the
// catalogue of English texts; otherwise the empty one, so the Chinese sources show).
inline bool installStoredLanguage(QTranslator &translator)
{
    const int language = KavroFirmwareUpdata::common_funtion().read_language();
    KavroFirmwareUpdata::current_language = language == 1 ? 1 : 0;
    QCoreApplication::removeTranslator(&translator);
    const bool loaded = translator.load(language == 1 ? QStringLiteral(":/rv200_lang/rv200_zh.qm")
                                                      : QStringLiteral(":/rv200_lang/rv200_en.qm"));
    return loaded && QCoreApplication::installTranslator(&translator);
}

} // namespace MicTestSupport
