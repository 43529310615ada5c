// An audio thread's registration: raised as far as the process may (real-time, else a lower nice
// value, else not at all), and put back exactly as it was by the revert.
#include "threadscheduler.h"

#include <QTest>

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <thread>

using ThreadScheduler::Raise;

// Lets QTest carry the enum as a data column.
Q_DECLARE_METATYPE(ThreadScheduler::Raise)

enum class Allowed { RealTime, NiceOnly, Nothing };

namespace {

// Takes the privilege to set any scheduling away from the calling thread only (capabilities
// are per thread), so that the process's limits decide.
bool dropNicePrivilegeOfThisThread()
{
    // Pid 0 means the calling thread. Version 3 of the interface splits the capability sets over
    // two 32-bit entries, hence an array for data.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    // The present sets are read first so that the other capabilities are written back unchanged.
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    data[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
    // Left in the permitted set, the capability could be switched on again.
    data[CAP_TO_INDEX(CAP_SYS_NICE)].permitted &= ~CAP_TO_MASK(CAP_SYS_NICE);
    return syscall(SYS_capset, &header, data) == 0;
}

// The process's limits for the case, set for its duration and put back after.
class Limits
{
public:
    Limits(rlim_t realTimePriority, rlim_t niceCeiling)
    {
        getrlimit(RLIMIT_RTPRIO, &m_rtprio);
        getrlimit(RLIMIT_NICE, &m_nice);
        // within the hard limits only: raising them takes a privilege a container may lack
        const rlimit rt{realTimePriority, m_rtprio.rlim_max};
        const rlimit nice{niceCeiling, m_nice.rlim_max};
        // Fails when a wanted soft limit lies above the hard one, for example 31 with a hard nice
        // limit of 0.
        m_ok = setrlimit(RLIMIT_RTPRIO, &rt) == 0 && setrlimit(RLIMIT_NICE, &nice) == 0;
    }
    ~Limits()
    {
        setrlimit(RLIMIT_RTPRIO, &m_rtprio);
        setrlimit(RLIMIT_NICE, &m_nice);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_rtprio{};
    rlimit m_nice{};
    bool m_ok = false;
};

} // namespace

// What the worker thread saw, checked on the test's own thread after the join. The numeric
// defaults are values no good reading gives: nice values run from -20 to 19, so 99 means not
// filled in. dropped starts as true because the real-time case keeps its privilege and skips that
// step.
struct Observed
{
    bool dropped = true;
    bool registered = false;
    bool highPriority = false;
    Raise raise = Raise::None;
    int policyRaised = -1;
    int niceRaised = 99;
    int policyAfter = -1;
    int niceAfter = 99;
    int policyBefore = -1;
    int niceBefore = 99;
};

static int niceOfThisThread()
{
    // Linux keeps a nice value per thread, so the thread id is passed where a process id is usual.
    return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
}

Q_DECLARE_METATYPE(Allowed)

class TestThreadScheduler : public QObject
{
    Q_OBJECT

private slots:
    void raisesAsFarAsAllowedAndRevertsExactly_data()
    {
        QTest::addColumn<Allowed>("allowed");
        QTest::addColumn<Raise>("expected");
        QTest::newRow("real-time allowed") << Allowed::RealTime << Raise::RealTime;
        QTest::newRow("only a lower nice value") << Allowed::NiceOnly << Raise::Nice;
        QTest::newRow("nothing allowed: registered all the same") << Allowed::Nothing << Raise::None;
    }

    void raisesAsFarAsAllowedAndRevertsExactly()
    {
        QFETCH(Allowed, allowed);
        QFETCH(Raise, expected);
        if (allowed == Allowed::RealTime) {
            sched_param probe{};
            probe.sched_priority = 1;
            // Tried on a throwaway thread so that the test's own thread keeps its policy.
            // Afterwards sched_priority holds the answer, 1 for allowed and 0 for refused.
            std::thread([&probe] {
                probe.sched_priority = sched_setscheduler(0, SCHED_RR, &probe) == 0 ? 1 : 0;
            }).join();
            if (probe.sched_priority == 0)
                QSKIP("this process may not use real-time scheduling");
        }
        // the lowest nice value allowed is 20 - RLIMIT_NICE: 31 allows -11, 0 allows no lowering
        Limits limits(0, allowed == Allowed::NiceOnly ? 31 : 0);
        if (!limits.ok() && allowed == Allowed::NiceOnly)
            QSKIP("the process's hard limit allows no lower nice value");
        QVERIFY(limits.ok());

        Observed seen;
        const int before = ThreadScheduler::registeredThreads();
        std::thread thread([&] {
            // With the privilege the limits would not bind, and the two lesser cases could be
            // raised further than they expect.
            if (allowed != Allowed::RealTime)
                seen.dropped = dropNicePrivilegeOfThisThread();
            seen.policyBefore = sched_getscheduler(0);
            seen.niceBefore = niceOfThisThread();
            unsigned long taskIndex = 0;
            // Starts non-zero so that a success has to write 0.
            int error = -1;
            void *registration = ThreadScheduler::registerProAudioThread(&taskIndex, &error);
            seen.registered = registration != nullptr && error == 0 && taskIndex == 1;
            seen.highPriority = ThreadScheduler::setHighPriority(registration, &error) && error == 0;
            seen.raise = ThreadScheduler::raiseOf(registration);
            // The kernel reports reset-on-fork as an extra bit in the policy, which would spoil
            // the comparison with SCHED_RR. The readings before and after keep the bit, so the
            // revert must restore that as well.
            seen.policyRaised = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
            seen.niceRaised = niceOfThisThread();
            ThreadScheduler::revert(registration);
            seen.policyAfter = sched_getscheduler(0);
            seen.niceAfter = niceOfThisThread();
        });
        // Nothing else guards seen: the join is what makes the worker's writes complete and
        // visible here.
        thread.join();
        QVERIFY(seen.dropped);
        QVERIFY(seen.registered);
        QVERIFY(seen.highPriority);
        QCOMPARE(seen.raise, expected);
        switch (expected) {
        case Raise::RealTime:
            QCOMPARE(seen.policyRaised, SCHED_RR);
            break;
        case Raise::Nice:
            QCOMPARE(seen.policyRaised, seen.policyBefore);
            // A lower number is a higher priority: starting from 0, the limit of 31 lets the
            // thread go down to -11 at the lowest.
            QVERIFY2(seen.niceRaised < seen.niceBefore, qPrintable(QString::number(seen.niceRaised)));
            break;
        case Raise::None:
            QCOMPARE(seen.policyRaised, seen.policyBefore);
            QCOMPARE(seen.niceRaised, seen.niceBefore);
            break;
        }
        QCOMPARE(seen.policyAfter, seen.policyBefore);
        QCOMPARE(seen.niceAfter, seen.niceBefore);
        // The revert must also take the thread off the count.
        QCOMPARE(ThreadScheduler::registeredThreads(), before);
    }

    void nullRegistration()
    {
        // Starts at 0, so the refusal has to set it.
        int error = 0;
        QVERIFY(!ThreadScheduler::setHighPriority(nullptr, &error));
        QVERIFY(error != 0);
        QCOMPARE(ThreadScheduler::raiseOf(nullptr), Raise::None);
        ThreadScheduler::revert(nullptr); // nothing to put back, and no crash
    }
};

QTEST_GUILESS_MAIN(TestThreadScheduler)
#include "tst_threadscheduler.moc"
