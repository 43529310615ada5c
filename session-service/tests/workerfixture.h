/*
 * Runs the worker under test on its own thread and gathers its signals on the test's thread.
 * WorkerHarness owns the fake audio system, thread, worker and collector: newPlatform comes first,
 * startWorker connects the collector and starts the thread, call runs a worker method and waits
 * for it, and stopWorker takes everything down. The free functions help tests to look up a record
 * and to write or decode an icon.
 */
#pragma once

// What the worker's tests share: the worker on a thread of its own over the in-memory audio
// system (DeviceManageFixture: real processes give names and icons), and a collector of what
// it emits.
#include "audiosessionworkerisolated.h"
#include "devicemanagefixture.h"

#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QThread>

inline const std::wstring kPlayback12 = L"{0.0.0.00000000}.{p12}";
inline const std::wstring kPlayback34 = L"{0.0.0.00000000}.{p34}";
inline const std::wstring kSpeakers = L"{0.0.0.00000000}.{spk}";
inline const std::wstring kMicrophone = L"{0.0.1.00000000}.{mic}";

// What the worker emitted, in order, on the test's thread.
class Collector : public QObject
{
    Q_OBJECT
public:
    QStringList order;
    QList<QList<AudioSession>> lists;
    QList<QPair<QString, QString>> defaults;

    void watch(AudioSessionWorkerIsolated *worker)
    {
        // The collector stays on the test's thread, so these default connections are queued and
        // its public lists need no lock.
        connect(worker, &AudioSessionWorkerIsolated::sessionsListUpdated, this, &Collector::onList);
        connect(worker, &AudioSessionWorkerIsolated::defaultAudioDevicesUpdated, this, &Collector::onDefaults);
        connect(worker, &AudioSessionWorkerIsolated::initialized, this, [this] { order << "initialized"; });
        // Where each list was built.
        connect(
            worker, &AudioSessionWorkerIsolated::sessionsListUpdated, this,
            [this](const QList<AudioSession> &) {
                // A direct connection runs on the thread that emits, hence the lock around
                // m_threads.
                QMutexLocker locker(&m_threadsMutex);
                m_threads << QThread::currentThread();
            },
            Qt::DirectConnection);
    }
    QList<QThread *> threads()
    {
        QMutexLocker locker(&m_threadsMutex);
        return m_threads;
    }
    // Leaves the recorded threads alone. A signal still queued at this moment is recorded
    // afterwards, so wait for expected ones first.
    void clear()
    {
        order.clear();
        lists.clear();
        defaults.clear();
    }

private slots:
    void onList(const QList<AudioSession> &sessions)
    {
        order << "list";
        lists << sessions;
    }
    void onDefaults(const QString &input, const QString &output)
    {
        order << "defaults";
        defaults << qMakePair(input, output);
    }

private:
    QMutex m_threadsMutex;
    QList<QThread *> m_threads;
};

// Returns the first match, or a default record whose empty sessionName tells the caller that
// nothing was found.
inline AudioSession find(const QList<AudioSession> &sessions, const QString &name)
{
    for (const AudioSession &session : sessions) {
        if (session.sessionName == name)
            return session;
    }
    return {};
}

inline QImage decodeDataUrl(const QString &url)
{
    const QString prefix = QStringLiteral("data:image/png;base64,");
    if (!url.startsWith(prefix))
        return {};
    return QImage::fromData(QByteArray::fromBase64(url.mid(prefix.size()).toLatin1()), "PNG");
}

inline void writeIcon(const QString &path, QColor colour)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(colour);
    QDir().mkpath(QFileInfo(path).path());
    // On failure this returns from writeIcon only; the test is marked as failed but its caller
    // carries on.
    QVERIFY(image.save(path, "PNG"));
}



// Not a QObject, so that a test class can derive from QObject and from this as well.
class WorkerHarness
{
public:
    virtual ~WorkerHarness() = default;

protected:
    DeviceManageFixture m_fixture;
    std::shared_ptr<FakeAudioBackend> m_fake;
    QThread *m_thread = nullptr;
    AudioSessionWorkerIsolated *m_worker = nullptr;
    Collector *m_collector = nullptr;

    // A fake with the interface's first two channels and the computer's own devices.
    void newPlatform()
    {
        m_fake = m_fixture.newFake();
        m_fake->addEndpoint(kPlayback12, L"Playback 1/2 (Kavro Velmorix 2)", L"Kavro Velmorix 2");
        m_fake->addEndpoint(kPlayback34, L"Playback 3/4 (Kavro Velmorix 2)", L"Kavro Velmorix 2");
        m_fake->addEndpoint(kSpeakers, L"Speakers (Built-in Audio)", L"Built-in Audio");
        m_fake->addEndpoint(kMicrophone, L"Microphone (Built-in Audio)", L"Built-in Audio", {48000, 2, 16},
                            AudioSystem::Flow::Capture);
        m_fake->setDefaultEndpoint(AudioSystem::Flow::Render, kSpeakers);
        m_fake->setDefaultEndpoint(AudioSystem::Flow::Capture, kMicrophone);
    }
    void startWorker()
    {
        m_thread = new QThread;
        m_worker = new AudioSessionWorkerIsolated;
        m_worker->moveToThread(m_thread);
        m_collector = new Collector;
        // Connected before the thread starts, so no signal can be missed.
        m_collector->watch(m_worker);
        m_thread->start();
    }
    void call(const char *method)
    {
        // Blocks until the method has returned, so the thread must be running and the caller must
        // not be on it. Signals emitted meanwhile wait in the queue until the test runs its event
        // loop.
        QMetaObject::invokeMethod(m_worker, method, Qt::BlockingQueuedConnection);
    }
    uint32_t pid(const std::unique_ptr<ChildProcess> &child) const { return uint32_t(child->pid()); }


    static void prepare()
    {
        // Queued signals can carry only argument types known to Qt's meta-type system.
        AudioSessionProtocol::registerMetaTypes();
        DeviceManage::sessionCreatedDelayMs = 50;
        DeviceManage::SetTraceOutput([](const std::wstring &) {});
    }
    void stopWorker()
    {
        // There is no thread when a test never started the worker, as in iconEncoding.
        if (m_thread) {
            // Must come before quit: the call needs the thread's event loop, and the worker is
            // deleted only after wait has seen the thread end.
            call("cleanup");
            m_thread->quit();
            m_thread->wait();
        }
        delete m_worker;
        delete m_thread;
        delete m_collector;
        m_worker = nullptr;
        m_thread = nullptr;
        m_collector = nullptr;
    }
};
