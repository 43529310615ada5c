/*
 * Sets up a private environment for a test and collects what DeviceManage reports. The fixture
 * points two environment variables at files in its temporary folder; a test then installs a fake
 * backend, starts probe copies and reads the recorder. The recorder is one object for the whole
 * process, so events left by one test stay until take() is called.
 */
#pragma once

// What the tests of DeviceManage share: the fake audio system installed as the process's
// audio system, a folder with copies of the probe program (real processes give the display
// names), and a recorder of the four callbacks.
#include "devicemanage.h"
#include "fakeaudiobackend.h"

#include "childprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <mutex>
#include <vector>

struct CallbackEvent
{
    // The order must match the names in toString, which uses the kind as an index.
    enum Kind { Disconnect, Add, StateChange, DefaultChanged };
    Kind kind;
    std::wstring deviceId;
    uint32_t processId = 0;
    std::wstring name;
    // -1 marks an event that carries no state, such as Disconnect.
    int state = -1;
    bool operator==(const CallbackEvent &) const = default;
};

// Gives QTest readable text when a comparison fails, for example "Add(dev, 42, app, 1)". QTest
// frees the returned string with delete[], hence qstrdup.
inline char *toString(const CallbackEvent &e)
{
    static const char *kinds[] = {"Disconnect", "Add", "StateChange", "DefaultChanged"};
    return qstrdup(QStringLiteral("%1(%2, %3, %4, %5)")
                       .arg(kinds[e.kind], QString::fromStdWString(e.deviceId))
                       .arg(e.processId)
                       .arg(QString::fromStdWString(e.name))
                       .arg(e.state)
                       .toUtf8()
                       .constData());
}

// The process-wide callbacks record here.
class CallbackRecorder
{
public:
    static CallbackRecorder &instance()
    {
        static CallbackRecorder recorder;
        return recorder;
    }
    static void install()
    {
        // The lambdas capture nothing and reach the recorder through instance(). The id is copied
        // into a std::wstring, so the event does not depend on the pointer after the call.
        DeviceManage::SetSessionDisconnectCallback([](const wchar_t *id, uint32_t pid) {
            instance().add({CallbackEvent::Disconnect, id, pid, {}, -1});
        });
        DeviceManage::SetSessionAddCallback([](const wchar_t *id, uint32_t pid, std::wstring name, int state) {
            instance().add({CallbackEvent::Add, id, pid, name, state});
        });
        DeviceManage::SetStateChangeCallback([](const wchar_t *id, uint32_t pid, int state) {
            instance().add({CallbackEvent::StateChange, id, pid, {}, state});
        });
        DeviceManage::SetDefaultDeviceChangedCallback([] { instance().add({CallbackEvent::DefaultChanged, {}, 0, {}, -1}); });
    }
    void add(const CallbackEvent &event)
    {
        // The lock lets callbacks arrive on another thread while the test reads.
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    }
    std::vector<CallbackEvent> take()
    {
        std::lock_guard lock(m_mutex);
        std::vector<CallbackEvent> events;
        // Swapping hands over the events and empties the recorder in one step under the lock, so
        // no event is lost or returned twice.
        events.swap(m_events);
        return events;
    }
    size_t count()
    {
        std::lock_guard lock(m_mutex);
        return m_events.size();
    }

private:
    std::mutex m_mutex;
    std::vector<CallbackEvent> m_events;
};

class DeviceManageFixture
{
public:
    DeviceManageFixture()
    {
        // Must be set before writeSettings, which builds its paths from it.
        m_root = m_dir.path();
        writeSettings({});
        qputenv("VELMORIX_IDENTITY", (m_root + "/identity.json").toLocal8Bit());
        qputenv("VELMORIX_REGISTRY", (m_root + "/registry.json").toLocal8Bit());
    }

    // A new fake, installed as what connections are made to.
    std::shared_ptr<FakeAudioBackend> newFake()
    {
        auto fake = std::make_shared<FakeAudioBackend>();
        // The factory holds a share of the fake, so every connection gets this same object and it
        // lives at least until the factory is replaced.
        AudioSystem::setFactory([fake] { return fake; });
        return fake;
    }

    // A running copy of the probe under folder/name; its display name is the name.
    std::unique_ptr<ChildProcess> start(const QString &name, const QString &folder = QStringLiteral("apps"))
    {
        const QString program = m_root + "/" + folder + "/" + name;
        // A second start with the same name and folder runs the copy already there.
        if (!QFile::exists(program)) {
            QDir().mkpath(m_root + "/" + folder);
            QFile::copy(QCoreApplication::applicationDirPath() + "/velmorix-process-probe", program);
            QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
        }
        auto child = std::make_unique<ChildProcess>();
        // A failed start gives null, so the caller has to check; otherwise the caller owns the
        // process object.
        if (!child->start(program, {"sleep"}))
            return nullptr;
        return child;
    }

    void writeSettings(const QJsonObject &extra)
    {
        QJsonObject settings{{"desktop", m_root + "/Desktop"},
                             {"iconFolders", QJsonArray{m_root + "/icons"}},
                             {"windowsFolder", m_root + "/Windows"}};
        // Extra keys replace the defaults whole: passing "iconFolders" drops the default array.
        // Each call begins from the defaults again, not from what an earlier call wrote.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            settings[it.key()] = it.value();
        // The target is replaced only at commit, so a reader never meets a half-written file.
        QSaveFile file(m_root + "/identity.json");
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(settings).toJson());
        file.commit();
    }

    QString root() const { return m_root; }

private:
    // Its destructor deletes the folder with the settings and the probe copies, so the fixture
    // must outlive their use.
    QTemporaryDir m_dir;
    QString m_root;
};
