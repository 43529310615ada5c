// Recording in the host program, driven over the protocol, on a private audio server of the
// test's own: StartRecording and StopRecording give the states, the durations, the progress
// and the waveform at the client, and the channel's file; a reset empties the waveform.
#include "appdatafolder.h"
#include "childprocess.h"
#include "hostlog.h"
#include "privateaudio.h"
#include "protocoltestclient.h"
#include "recordingfile.h"
#include "vsthostprotocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>
#include <QtEndian>

using namespace VstHostProtocol;

namespace {

QByteArray hostLog()
{
    QFile file(HostLog::logFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TstHostRecording : public QObject
{
    Q_OBJECT
private slots:
    void recordingOverTheProtocol()
    {
        QDir(AppDataFolder::path()).removeRecursively();
        ChildProcess host;
        TestClient client;
        const QString name = QStringLiteral("VstHostRec_%1").arg(QCoreApplication::applicationPid());
        QVERIFY(host.start(PLUGIN_HOST, {name, QString::number(QCoreApplication::applicationPid())}));
        QTRY_VERIFY_WITH_TIMEOUT(hostLog().contains("Ready and waiting for connections"), 10000);
        QVERIFY(client.connectTo(name));
        // Ready only once the record thread runs
        QTRY_COMPARE_WITH_TIMEOUT(client.count(Ready), 1, 5000);

        AudioDevicesPayload devices;
        devices.inputDeviceName = "In 1";
        devices.outputDeviceName = "Fx 3/4";
        devices.channelStyle = 2;
        devices.sampleRate = 48000;
        devices.bufferSize = 480;
        devices.channelName = "In 1/2";
        devices.deviceType = "N6";
        client.send(SetAudioDevices, 1, devices.encode());
        QTRY_VERIFY_WITH_TIMEOUT(hostLog().contains("Devices set successfully (no plugins loaded yet)"), 5000);

        client.send(StartRecording, 2);
        QTRY_COMPARE_WITH_TIMEOUT(client.count(RecordingState), 1, 5000);
        QCOMPARE(decodeBool(client.ofType(RecordingState).at(0).payload), true);
        QTRY_VERIFY_WITH_TIMEOUT(client.count(RecordDuration) >= 5 && client.count(RecordProgress) >= 5
                                     && client.count(WaveformData) >= 10, 5000);
        QCOMPARE(decodeDoubleList(client.ofType(WaveformData).last().payload).size(), 60);
        // samples after the header while recording (an idle input of the stand-in can take up to 2 s)
        const QString path = RecordingFile::folder() + "/In 1_2.wav";
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 44, 10000);
        client.send(StopRecording, 3);
        QTRY_COMPARE_WITH_TIMEOUT(client.count(RecordingState), 2, 5000);
        QCOMPARE(decodeBool(client.ofType(RecordingState).at(1).payload), false);
        const qint32 lastDuration = decodeInt32(client.ofType(RecordDuration).last().payload);
        QVERIFY2(lastDuration >= 300, qPrintable(QString::number(lastDuration))); // 4 ticks of 100 ms after the first, a coarse timer early

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.size() > 44);
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 40), quint32(bytes.size() - 44));

        // a reset sends an empty waveform
        const int waveforms = client.count(WaveformData);
        client.send(ResetToCleanState, 4);
        QTRY_VERIFY_WITH_TIMEOUT(client.count(WaveformData) > waveforms, 5000);
        QVERIFY(decodeDoubleList(client.ofType(WaveformData).last().payload).isEmpty());
        QVERIFY(host.stop());
    }
};

int main(int argc, char **argv)
{
    PrivateAudioServer server(QStringLiteral(AUDIO_STANDIN_DIR),
                              qEnvironmentVariable("VELMORIX_TEST_TMP", QDir::tempPath()) + "/pulse-hostrecording");
    if (!server.start()) {
        qCritical("could not start a private audio server");
        return 1;
    }
    int rc;
    {
        QGuiApplication app(argc, argv);
        TstHostRecording test;
        rc = QTest::qExec(&test, argc, argv);
    }
    server.stop();
    return rc;
}

#include "tst_hostrecording.moc"
