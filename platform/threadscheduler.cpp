#include "threadscheduler.h"

#include <atomic>
#include <cerrno>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<int> g_registered{0};

// Low in the real-time range: above every normal thread, below the system's own real-time work.
constexpr int kRealTimePriority = 10;
// The nice value asked for when real-time scheduling is refused.
constexpr int kRaisedNice = -11;

struct Registration
{
    pid_t tid = 0;
    int policy = SCHED_OTHER;
    sched_param param{};
    int nice = 0;
    ThreadScheduler::Raise raise = ThreadScheduler::Raise::None;
};

} // namespace

namespace ThreadScheduler {

void *registerProAudioThread(unsigned long *taskIndex, int *error)
{
    *error = 0;
    auto *registration = new Registration;
    registration->tid = pid_t(syscall(SYS_gettid));
    registration->policy = sched_getscheduler(registration->tid);
    sched_getparam(registration->tid, &registration->param);
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(registration->tid));
    registration->nice = errno == 0 ? nice : 0;
    ++g_registered;
    *taskIndex = 1;
    return registration;
}

bool setHighPriority(void *registration, int *error)
{
    auto *r = static_cast<Registration *>(registration);
    if (!r) {
        *error = EINVAL;
        return false;
    }
    *error = 0;
    if (r->raise != Raise::None)
        return true;
    sched_param param{};
    param.sched_priority = kRealTimePriority;
    if (sched_setscheduler(r->tid, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) {
        r->raise = Raise::RealTime;
        return true;
    }
    // refused (no privilege, or a container without it): a lower nice value where the limit allows
    if (setpriority(PRIO_PROCESS, id_t(r->tid), kRaisedNice) == 0) {
        r->raise = Raise::Nice;
        return true;
    }
    return true; // the thread runs as before, as on a system without the service
}

void revert(void *registration)
{
    auto *r = static_cast<Registration *>(registration);
    if (!r)
        return;
    if (r->raise == Raise::RealTime)
        sched_setscheduler(r->tid, r->policy, &r->param);
    if (r->raise != Raise::None)
        setpriority(PRIO_PROCESS, id_t(r->tid), r->nice);
    delete r;
    --g_registered;
}

int registeredThreads()
{
    return g_registered.load();
}

Raise raiseOf(void *registration)
{
    const auto *r = static_cast<const Registration *>(registration);
    return r ? r->raise : Raise::None;
}

} // namespace ThreadScheduler
