// DeviceManage under load from several threads, built with a sanitizer (ThreadSanitizer or
// AddressSanitizer): notifications on several threads at once, a callback that asks for the
// copies, the owner asking for copies and routing, and sessions created while Uninit runs.
#include "devicemanagefixture.h"

#include <QElapsedTimer>

#include <atomic>
#include <random>
#include <thread>

#include <unistd.h>

using namespace AudioSystem;

namespace {

// Callbacks receive no object pointer, so they reach the running DeviceManage through this one. It
// is set after Init and cleared before the object is destroyed. Being atomic, it can be read by
// notifying threads while the owner changes it.
std::atomic<DeviceManage *> current{nullptr};
// Proves at the end that callbacks really asked for copies. Without it the test could pass with no
// callback having run.
std::atomic<int> copiesFromCallbacks{0};

// Calls back into the object from inside one of its callbacks, while other threads may be
// notifying it or the owner may be copying. Before Init has finished and after the round has ended
// the pointer is null and nothing is done.
void copyFromCallback()
{
    if (DeviceManage *manage = current.load()) {
        DeviceManage::EndpointList list;
        manage->GetDeviceinfoList(list);
        ++copiesFromCallbacks;
    }
}

} // namespace

class TstDeviceManageStress : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_fixture = std::make_unique<DeviceManageFixture>();
        // Processes that exist without a fork (a fork blinds ThreadSanitizer): this one and
        // its parent.
        m_pids = {uint32_t(::getpid()), uint32_t(::getppid())};
        // Both processes need a readable name, since sessions of unreadable processes are not
        // tracked and the load would then reach no callback.
        for (const uint32_t pid : m_pids)
            QVERIFY(!DeviceManage::GetProcessDisplayName(pid).empty());
        DeviceManage::SetTraceOutput([](const std::wstring &) {});
        DeviceManage::SetSessionDisconnectCallback([](const wchar_t *, uint32_t) { copyFromCallback(); });
        DeviceManage::SetSessionAddCallback([](const wchar_t *, uint32_t, std::wstring, int) { copyFromCallback(); });
        DeviceManage::SetStateChangeCallback([](const wchar_t *, uint32_t, int) { copyFromCallback(); });
        DeviceManage::SetDefaultDeviceChangedCallback([] { copyFromCallback(); });
    }

    void notificationsOwnerAndUninitTogether()
    {
        DeviceManage::sessionCreatedDelayMs = 5;
        // Each round builds a new backend and a new object, so starting and closing are exercised
        // four times under load.
        for (int round = 0; round < 4; ++round) {
            auto fake = m_fixture->newFake();
            fake->setRoutingDelay(std::chrono::milliseconds(1));
            std::vector<std::shared_ptr<FakeAudioBackend::FakeEndpoint>> endpoints;
            for (const wchar_t *id : {L"a", L"b", L"c"}) {
                endpoints.push_back(fake->addEndpoint(id, std::wstring(L"Endpoint ") + id, L"Iface"));
                for (const uint32_t pid : m_pids)
                    endpoints.back()->addSession(pid, Inactive);
            }
            fake->setDefaultEndpoint(Flow::Render, L"a");

            auto manage = std::make_unique<DeviceManage>();
            QCOMPARE(manage->Init(), 0);
            current = manage.get();
            std::atomic<bool> stop{false};
            std::vector<std::thread> threads;
            // one notifying thread per endpoint, and one more on the first endpoint
            for (size_t i = 0; i < endpoints.size() + 1; ++i) {
                threads.emplace_back([&, i] {
                    // Each thread owns its generator, so none is shared. The factor 17 exceeds the
                    // four thread indexes, which keeps the seeds distinct across rounds: round 1
                    // uses 17 to 20 and round 2 uses 34 to 37. The choices repeat between runs,
                    // but the timing does not.
                    std::mt19937 random(unsigned(i + 17 * round));
                    const auto &endpoint = endpoints[i % endpoints.size()];
                    while (!stop) {
                        // The list is fetched again on each pass because sessions are created
                        // while the threads run.
                        const auto sessions = endpoint->fakeSessions();
                        const auto &session = sessions[random() % sessions.size()];
                        // Of eight equally likely values, one each creates a session, disconnects
                        // one or changes the default device. The other five set a state, so state
                        // changes make up the bulk of the load.
                        switch (random() % 8) {
                        case 0:
                            endpoint->createSession(m_pids[random() % m_pids.size()],
                                                    int(random() % 3));
                            break;
                        case 1:
                            session->disconnect(int(random() % 6));
                            break;
                        case 2:
                            fake->setDefaultEndpoint(Flow::Render, endpoint->endpointId());
                            break;
                        default:
                            session->setState(int(random() % 3));
                        }
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    }
                });
            }
            // the owner
            QElapsedTimer timer;
            timer.start();
            std::mt19937 random{unsigned(round)};
            while (timer.elapsed() < 400) {
                DeviceManage::EndpointList list;
                manage->GetDeviceinfoList(list);
                const uint32_t pid = m_pids[random() % m_pids.size()];
                // Results are not checked here, because the calls are only meant to overlap with
                // the notifications.
                manage->SetProcessEndpoint(pid, endpoints[random() % endpoints.size()]->endpointId());
                manage->SetProcessDefaultEndpoint(pid, 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // sessions keep coming while Uninit runs
            DeviceManage::sessionCreatedDelayMs = DeviceManage::kSessionCreatedDelayMs;
            endpoints[0]->createSession(m_pids[0], Active);
            QElapsedTimer uninit;
            uninit.start();
            QCOMPARE(manage->Uninit(), 0);
            QVERIFY2(uninit.elapsed() < 500, qPrintable(QString::number(uninit.elapsed())));
            // The threads are stopped only after Uninit has returned, so notifications keep
            // arriving during the whole call. They must be joined before the pointer is cleared
            // and the object destroyed, as a callback may still be using it.
            stop = true;
            for (std::thread &thread : threads)
                thread.join();
            current = nullptr;
            manage.reset();
            // Delayed moves from the routing calls must end before this round's backend goes out
            // of scope.
            fake->waitForMoves();
            DeviceManage::sessionCreatedDelayMs = 5;
        }
        QVERIFY(copiesFromCallbacks > 0);
    }

private:
    std::unique_ptr<DeviceManageFixture> m_fixture;
    std::vector<uint32_t> m_pids;
};

QTEST_GUILESS_MAIN(TstDeviceManageStress)
#include "tst_devicemanage_stress.moc"
