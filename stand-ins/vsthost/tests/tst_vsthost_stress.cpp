// Loads, unloads, processes and reads parameters from several threads at once. Built twice:
// against the library, and with the library's sources under ThreadSanitizer.
#include "vsthosttestsupport.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

class TstVstHostStress : public QObject
{
    Q_OBJECT
private slots:
    void loadUnloadAndProcessAtOnce()
    {
        constexpr int kProcessors = 2;
        constexpr int kLoaders = 2;
        constexpr int kBlocks = 3000;
        std::atomic<bool> loadersRun{true};
        // The threads only count what goes wrong, and the main thread checks the sum at the end: a
        // failing QVERIFY inside a lambda would merely return from that lambda.
        std::atomic<int> failures{0};
        // The handle made last by either loader, 0 before the first. It may be unloaded by the
        // time it is read, which is what the poking thread is after.
        std::atomic<VstHandle> newest{0};

        std::vector<std::thread> threads;
        for (int p = 0; p < kProcessors; ++p) {
            threads.emplace_back([&] {
                const VstHandle gain = loadPlugin(testPluginPath8("Gain").constData());
                if (gain <= 0 || !setParameter(gain, 0, 2.0f)) {
                    ++failures;
                    return;
                }
                TestBlock block(2);
                for (int i = 0; i < kBlocks; ++i) {
                    if (!block.process(gain) || !block.outputIsAll(0.5f))
                        ++failures;
                }
                // Parameter 1 is Gain's block counter, so exactly 3000 shows that no block was
                // lost or counted twice. A float holds that number exactly.
                if (getParameter(gain, 1) != float(kBlocks) || !unloadPlugin(gain))
                    ++failures;
            });
        }
        for (int l = 0; l < kLoaders; ++l) {
            // The loop variable is captured by value because it changes while the thread starts;
            // the rest outlives the joins.
            threads.emplace_back([&, l] {
                const QByteArray path = testPluginPath8(l == 0 ? "Offset" : "NoParams");
                while (loadersRun) {
                    const VstHandle handle = loadPlugin(path.constData());
                    if (handle <= 0) {
                        ++failures;
                        continue;
                    }
                    // Published before the block and the unload, so that the poking overlaps both.
                    newest = handle;
                    TestBlock block(1);
                    if (!block.process(handle) || !unloadPlugin(handle))
                        ++failures;
                }
            });
        }
        // pokes at handles that come and go under it: refused or served, never a crash
        threads.emplace_back([&] {
            TestBlock block(1);
            while (loadersRun) {
                const VstHandle handle = newest.load();
                getParameterSize(handle);
                getParameter(handle, 0);
                int width = 0, height = 0;
                getEditorSize(handle, 0, &width, &height);
                block.process(handle);
            }
        });

        // The processors, first in the vector, have a fixed amount of work and set the length of
        // the test. The others stop only afterwards, so loading goes on beside the blocks.
        for (int p = 0; p < kProcessors; ++p)
            threads[size_t(p)].join();
        loadersRun = false;
        for (size_t t = kProcessors; t < threads.size(); ++t)
            threads[t].join();
        QCOMPARE(failures.load(), 0);
        QVERIFY(newest.load() > 0);
    }
};

QTEST_GUILESS_MAIN(TstVstHostStress)
#include "tst_vsthost_stress.moc"
