#pragma once

#include <QtGlobal>

#include <initializer_list>

// An event object as the Windows kernel has it: set, reset, and waits that return when it is
// set. An auto-reset event wakes one waiter and resets itself as that wait returns; a
// manual-reset event stays set until reset. Every member is safe from any thread.
// All state lives in the object, so code of this class linked into two libraries of one
// process (the caller and a loaded driver library) works on the same event.
class WaitableEvent
{
public:
    enum class Reset { Manual, Automatic };
    static constexpr int kInfinite = -1;
    static constexpr int kTimedOut = -1;

    explicit WaitableEvent(Reset reset, bool initiallySet = false);
    ~WaitableEvent();

    WaitableEvent(const WaitableEvent &) = delete;
    WaitableEvent &operator=(const WaitableEvent &) = delete;

    void set();
    void reset();
    bool isSet() const;

    // True when the event was (or became) set within the time; kInfinite waits without limit.
    bool wait(int timeoutMs = kInfinite);

    // Waits until any of the events is set; returns the index of the first set one in the
    // list (consuming it when it resets itself), or kTimedOut.
    static int waitForAny(std::initializer_list<WaitableEvent *> events, int timeoutMs = kInfinite);

private:
    struct State;
    State *const d;
};
