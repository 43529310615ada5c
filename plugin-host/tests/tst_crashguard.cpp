// Faults inside guarded calls come back as failed calls with their codes, on any thread, while
// other threads name plug-ins and write "CrashVst.json". Built twice: plainly, and with the
// crash capture and "CrashVst.json" sources under ThreadSanitizer.
#include "appdatafolder.h"
#include "crashcapture.h"
#include "crashcontext.h"
#include "crashvstfile.h"

#include <QDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

extern "C" {

// the deliberate faults are left to the signal, not reported first by the undefined-behaviour checker
__attribute__((noinline, no_sanitize("undefined"))) void guardNullWrite()
{
    // The pointer itself is volatile, so the compiler must load it and cannot see that it is null.
    // Otherwise it could drop the store or put another trap in its place, and a different code
    // would come back.
    volatile int *volatile pointer = nullptr;
    *pointer = 1;
}

__attribute__((noinline, no_sanitize("undefined"))) void guardDivide()
{
    // Volatile operands keep the division from being folded at compile time, so the processor's
    // divide instruction runs and faults.
    volatile int zero = 0;
    volatile int seven = 7;
    volatile int result = seven / zero;
    (void)result;
}

__attribute__((noinline)) void guardIllegal()
{
    asm volatile("ud2");
}

__attribute__((noinline)) void guardTrap()
{
    asm volatile("int3");
}

__attribute__((noinline)) int guardRecurse(int depth)
{
    // Each frame takes at least 512 bytes, so an 8 MiB stack is used up in fewer than 16384 calls,
    // long before depth could overflow. Reading pad after the inner call keeps the recursion from
    // becoming a loop that needs no stack.
    volatile char pad[512];
    pad[0] = char(depth);
    return guardRecurse(depth + 1) + pad[0];
}

__attribute__((noinline)) void guardNothing() {}

} // extern "C"

class TstCrashGuard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        CrashContext::instance()->setLogDirectory(AppDataFolder::logFolder());
        CrashContext::instance()->install();
    }

    void faultsComeBackWithTheirCodes_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("returns normally") << 0 << quint32(0) << "";
        QTest::newRow("null write") << 1 << quint32(CrashCapture::kAccessViolation) << "Access Violation";
        QTest::newRow("integer division by zero") << 2 << quint32(CrashCapture::kIntegerDivideByZero) << "Integer Divide By Zero";
        QTest::newRow("illegal instruction") << 3 << quint32(CrashCapture::kIllegalInstruction) << "Illegal Instruction";
        // This row expects the text to carry the bare number, where the other faults have a name.
        QTest::newRow("trap") << 4 << quint32(CrashCapture::kBreakpoint) << "Exception Code: 0x80000003";
        QTest::newRow("unbounded recursion") << 5 << quint32(CrashCapture::kStackOverflow) << "Stack Overflow";
    }

    void faultsComeBackWithTheirCodes()
    {
        QFETCH(int, fault);
        QFETCH(quint32, code);
        QFETCH(QString, text);
        // on a thread of its own, as the processing thread
        quint32 seen = 0xFFFFFFFF;
        // seen starts at a value no row expects, so a thread that never stores a result fails the
        // comparison. It is read only after join(), so it needs no lock.
        std::thread thread([&] {
            CrashCapture::prepareThread();
            auto call = [fault] {
                switch (fault) {
                case 1: guardNullWrite(); break;
                case 2: guardDivide(); break;
                case 3: guardIllegal(); break;
                case 4: guardTrap(); break;
                case 5: guardRecurse(0); break;
                default: guardNothing(); break;
                }
            };
            // Both calls must give the same code. If the second differs, seen becomes 0xFFFFFFFE,
            // which no row expects either.
            seen = CrashCapture::guarded(call);
            // the thread goes on, and guards again
            if (CrashCapture::guarded(call) != seen)
                seen = 0xFFFFFFFE;
        });
        thread.join();
        QCOMPARE(seen, code);
        if (code != 0)
            QCOMPARE(CrashCapture::errorText(code), text);
        // A fault that was guarded must leave no crash report in the log folder.
        QVERIFY(QDir(AppDataFolder::logFolder()).entryList({"crash_*"}).isEmpty());
    }

    void threadsFaultAndWriteAtOnce()
    {
        constexpr int kThreads = 4;
        constexpr int kRounds = 150;
        std::atomic<int> wrongCodes{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is copied because the loop goes on changing it; the locals taken by reference
            // outlive the threads, which are joined below.
            threads.emplace_back([&, t] {
                CrashCapture::prepareThread();
#if defined(__SANITIZE_THREAD__)
                // the sanitizer's own signal handling does not hand a fault to ours at once:
                // here the threads only go through the guard
                auto fault = [] { guardNothing(); };
                constexpr quint32 kExpected = 0;
#else
                auto fault = [] { guardNullWrite(); };
                constexpr quint32 kExpected = CrashCapture::kAccessViolation;
#endif
                for (int i = 0; i < kRounds; ++i) {
                    const QByteArray path = "/thread" + QByteArray::number(t) + "/" + QByteArray::number(i) + ".dll";
                    CrashContext::instance()->setCurrentPluginPath(QString::fromUtf8(path));
                    if (const quint32 code = CrashCapture::guarded(fault); code != kExpected) {
                        // The increment is atomic, so just one thread sees 1 and a broken guard
                        // warns once, not up to 600 times.
                        if (++wrongCodes == 1)
                            qWarning("guarded fault came back with code 0x%08x", code);
                    }
                    // Threads 1 and 3 write a stage in every round, alternating between two so
                    // that it keeps changing. Threads 0 and 2 write a plug-in in rounds 0, 10, ...
                    // 140, 15 times each.
                    if (t % 2)
                        writeCrashStage(i % 2 ? "before_loadPlugin" : "before_safeProcessAudio");
                    else if (i % 10 == 0)
                        writeCrashPlugin(path.constData());
                }
            });
        }
        for (auto &thread : threads)
            thread.join();
        waitForCrashFileWrites();
        QCOMPARE(wrongCodes.load(), 0);
        // Whichever thread set the path last did so in its own final round, so the path ends in
        // "/149.dll" whatever the thread number.
        QVERIFY(CrashContext::instance()->currentPluginPath().endsWith(QStringLiteral("/%1.dll").arg(kRounds - 1)));
        const QJsonObject object = CrashVstFile::read();
        QVERIFY(object.value("currentVst").toString().startsWith("/thread"));
        QVERIFY(object.contains("currentStage"));
    }
};

QTEST_GUILESS_MAIN(TstCrashGuard)
#include "tst_crashguard.moc"
