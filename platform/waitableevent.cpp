/*
 * Lets a thread sleep until one of several events is set. A wait keeps a Waiter on its own stack,
 * registers it with each event, then alternates between looking for a set event and sleeping;
 * set() marks the event and wakes the registered waiters, which look again for themselves. An
 * event's lock may be held while a waiter's is taken, never the reverse, or set() and a wait could
 * deadlock.
 */
#include "waitableevent.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

struct WaitableEvent::State
{
    // One per waiting call: every event it waits on wakes it when set.
    struct Waiter
    {
        std::mutex lock;
        std::condition_variable woken;
        bool signalled = false;
    };

    Reset reset;
    std::mutex lock;
    bool set = false;
    std::vector<Waiter *> waiters;
};

WaitableEvent::WaitableEvent(Reset reset, bool initiallySet)
    : d(new State{reset, {}, initiallySet, {}})
{
}

WaitableEvent::~WaitableEvent()
{
    delete d;
}

void WaitableEvent::set()
{
    std::lock_guard guard(d->lock);
    d->set = true;
    // Holding the event's lock keeps these pointers valid, since a wait must take the same lock to
    // unregister before its Waiter goes away.
    for (State::Waiter *waiter : d->waiters) {
        std::lock_guard waiterGuard(waiter->lock);
        waiter->signalled = true;
        waiter->woken.notify_all();
    }
}

void WaitableEvent::reset()
{
    std::lock_guard guard(d->lock);
    d->set = false;
}

bool WaitableEvent::isSet() const
{
    std::lock_guard guard(d->lock);
    return d->set;
}

bool WaitableEvent::wait(int timeoutMs)
{
    return waitForAny({this}, timeoutMs) == 0;
}

int WaitableEvent::waitForAny(std::initializer_list<WaitableEvent *> events, int timeoutMs)
{
    const std::vector<WaitableEvent *> list(events);
    // A negative timeout other than kInfinite counts as 0: one look, then one more as the wait
    // expires.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    State::Waiter waiter;
    // register first, so that a set between the look and the sleep still wakes us
    for (WaitableEvent *event : list) {
        if (!event)
            continue;
        std::lock_guard guard(event->d->lock);
        event->d->waiters.push_back(&waiter);
    }
    // index of the first set event, consumed when it resets itself; kTimedOut when none is set
    const auto takeFirstSet = [&list] {
        for (size_t i = 0; i < list.size(); ++i) {
            if (!list[i])
                continue;
            std::lock_guard guard(list[i]->d->lock);
            if (list[i]->d->set) {
                // Looking and clearing happen under one lock, so of several woken waiters just one
                // takes an automatic event; the others find it clear and sleep again.
                if (list[i]->d->reset == Reset::Automatic)
                    list[i]->d->set = false;
                return int(i);
            }
        }
        return kTimedOut;
    };
    int result = kTimedOut;
    for (;;) {
        {
            std::lock_guard guard(waiter.lock);
            // Cleared before the look, not after it: a set that lands during the look then leaves
            // the flag true and the sleep ends at once.
            waiter.signalled = false;
        }
        result = takeFirstSet();
        if (result != kTimedOut)
            break;
        std::unique_lock guard(waiter.lock);
        if (timeoutMs == kInfinite) {
            waiter.woken.wait(guard, [&] { return waiter.signalled; });
        } else if (!waiter.woken.wait_until(guard, deadline, [&] { return waiter.signalled; })) {
            // takeFirstSet() locks the events, so the waiter's lock has to go first.
            guard.unlock();
            result = takeFirstSet(); // a set may have landed with the timeout
            break;
        }
    }
    for (WaitableEvent *event : list) {
        if (!event)
            continue;
        std::lock_guard guard(event->d->lock);
        auto &waiters = event->d->waiters;
        waiters.erase(std::remove(waiters.begin(), waiters.end(), &waiter), waiters.end());
    }
    return result;
}
