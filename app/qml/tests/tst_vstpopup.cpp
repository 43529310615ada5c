// The plug-in popup in Qt Quick Test, offscreen, over the application's real plug-in manager
// whose pool runs the scripted host (this test lies in the folder that holds it under the
// host's name) and the real recorder worker: the tests click the popup, emit the host's news
// through the proxy and read what reached the host.
#include "appdatafolder.h"
#include "audiorecorderworker.h"
#include "configmanager.h"
#include "languagemanager.h"
#include "qmlregistration.h"
#include "quicktestmain.h"
#include "recordingfile.h"
#include "resizeqmlwindow.h"
#include "vsthostproxy.h"
#include "vstmanage.h"

#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>

#include "proxytestkit.h"

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        m_record = m_dir.filePath(QStringLiteral("hosts.txt"));
        qputenv("VELMORIX_FAKEHOST_RECORD", m_record.toUtf8());
        VstHostProxy::timing.connectAfterStartMs = 50;
        QmlRegistration::registerStyle();
        QmlRegistration::registerListModels();
        ConfigManager *config = ConfigManager::instance();
        config->setChannel(QStringLiteral("In 1/2"), AudioChannelInfo());
        for (const char *name : {"Alpha", "Beta", "Gamma"}) {
            VstInfo info;
            info.vstName = QLatin1String(name);
            info.vstFilePath = pluginPath(info.vstName);
            QFile file(info.vstFilePath);
            file.open(QIODevice::WriteOnly);
            config->setVst(info.vstFilePath, info);
        }
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        m_manager = new VstManage(engine);
        auto *languages = new LanguageManager(engine);
        connect(languages, &LanguageManager::languageChanged, engine, &QQmlEngine::retranslate);
        QQmlContext *context = engine->rootContext();
        context->setContextProperty(QStringLiteral("vstManager"), m_manager);
        context->setContextProperty(QStringLiteral("recorderWorker"), new AudioRecorderWorker(engine));
        context->setContextProperty(QStringLiteral("languageManager"), languages);
        context->setContextProperty(QStringLiteral("Resize"), new ResizeQmlWindow(engine));
        context->setContextProperty(QStringLiteral("popupTest"), this);
        m_manager->startUp();
    }

    // A plug-in file stored (again) and the manager's list read anew.
    Q_INVOKABLE void relist(const QString &name)
    {
        VstInfo info;
        info.vstName = name;
        info.vstFilePath = pluginPath(name);
        QFile file(info.vstFilePath);
        file.open(QIODevice::WriteOnly);
        ConfigManager::instance()->setVst(info.vstFilePath, info);
        m_manager->initVstContainer();
    }
    Q_INVOKABLE QString pluginPath(const QString &name) const { return m_dir.filePath(name + QStringLiteral(".dll")); }
    Q_INVOKABLE bool hostReady() const
    {
        VstHostProxy *proxy = m_manager->hostForChannel(QStringLiteral("In 1/2"));
        return proxy && proxy->isHostReady();
    }
    // The host of "In 1/2" reports its recording and playback states.
    Q_INVOKABLE void hostRecording(bool recording) { emit m_manager->hostForChannel(QStringLiteral("In 1/2"))->recordingStateChanged(recording); }
    Q_INVOKABLE void hostPlaying(bool playing) { emit m_manager->hostForChannel(QStringLiteral("In 1/2"))->playbackStateChanged(playing); }
    // How many messages of a type the host of "In 1/2" has received.
    Q_INVOKABLE int heard(int type) const
    {
        VstHostProxy *proxy = m_manager->hostForChannel(QStringLiteral("In 1/2"));
        int n = 0;
        for (const HostEvent &e : received(m_record, quint32(type)))
            n += e.pid == proxy->hostProcessId() ? 1 : 0;
        return n;
    }
    // A recording of the channel holding this many ms at 48000 Hz, stereo, 16 bits.
    Q_INVOKABLE void writeRecording(const QString &channel, int ms)
    {
        QAudioFormat format;
        format.setSampleRate(48000);
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Int16);
        const quint32 bytes = quint32(format.bytesForDuration(qint64(ms) * 1000));
        QFile file(RecordingFile::pathFor(channel));
        file.open(QIODevice::WriteOnly);
        file.write(RecordingFile::header(format, bytes));
        file.write(QByteArray(int(bytes), '\0'));
    }

private:
    QTemporaryDir m_dir;
    QString m_record;
    VstManage *m_manager = nullptr;
};

VELMORIX_QUICK_TEST_MAIN(tst_vstpopup, Setup, "app/qml/tests/vstpopup")
#include "tst_vstpopup.moc"
