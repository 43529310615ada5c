// Sound pad playback without any audio server: play requests are dropped, nothing waits for an
// output that never comes, and quitting ends the device search at once.
#include "audiomanager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

class TstAudioManagerNoServer : public QObject
{
    Q_OBJECT
private slots:
    void playRequestsAreDropped();
};

void TstAudioManagerNoServer::playRequestsAreDropped()
{
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/tone.XXXXXX.wav"));
    QVERIFY(file.open());
    file.write(QByteArray(64, '\0'));
    file.flush();
    AudioManager *manager = AudioManager::instance();
    QSignalSpy states(manager, &AudioManager::playbackStateChanged);
    SoundPad::Preset preset;
    preset.id = 1;
    preset.audioFilePath = file.fileName();
    QElapsedTimer clock;
    clock.start();
    manager->playPreset(preset);
    manager->playPreset(preset);
    QVERIFY(clock.elapsed() < 500); // the search runs on its own thread
    QTest::qWait(1000);
    QVERIFY(states.isEmpty());
    QVERIFY(manager->fxDevice().isNull());
    QVERIFY(!manager->isPresetPlaying(1));
}

int main(int argc, char **argv)
{
    qputenv("PULSE_SERVER", "unix:/nonexistent/velmorix-no-audio-server");
    QApplication app(argc, argv);
    TstAudioManagerNoServer test;
    const int rc = QTest::qExec(&test, argc, argv);
    QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    app.exec();
    return rc;
}

#include "tst_audiomanagernoserver.moc"
