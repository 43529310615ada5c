// Run by hand (bash scripts/test-env.sh build/bin/bench_devicemanage): one GetDeviceinfoList
// with 3 endpoints and 20 sessions on the fake audio system, each copy with a new icon from
// the default icon folders, as the session list asks for it twice a second.
#include "devicemanage.h"
#include "fakeaudiobackend.h"

#include <QCoreApplication>
#include <QTest>

class BenchDeviceManage : public QObject
{
    Q_OBJECT
private slots:
    void copies()
    {
        qunsetenv("VELMORIX_IDENTITY");
        auto fake = std::make_shared<FakeAudioBackend>();
        AudioSystem::setFactory([fake] { return fake; });
        const uint32_t pid = uint32_t(QCoreApplication::applicationPid());
        for (int endpoint = 0; endpoint < 3; ++endpoint) {
            auto added = fake->addEndpoint(L"endpoint" + std::to_wstring(endpoint), L"Endpoint", L"Iface");
            for (int session = 0; session < (endpoint == 0 ? 8 : 6); ++session)
                added->addSession(pid, AudioSystem::Active);
        }
        DeviceManage manage;
        QCOMPARE(manage.Init(), 0);
        size_t sessions = 0;
        QBENCHMARK {
            DeviceManage::EndpointList list;
            manage.GetDeviceinfoList(list);
            sessions = 0;
            for (const auto &endpoint : list)
                sessions += endpoint->sessions.size();
        }
        QCOMPARE(sessions, size_t(20));
    }
};

QTEST_GUILESS_MAIN(BenchDeviceManage)
#include "bench_devicemanage.moc"
