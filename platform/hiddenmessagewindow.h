#pragma once

#include <QString>

#include <functional>

// A hidden window used only to receive messages: post() from any thread queues a message,
// and the handler runs on the thread that created the window, from that thread's Qt event
// loop or from processMessages() on a thread that runs its own loop. Messages are handled one
// at a time, in the order they were posted.
// post() leaves only data behind: the message's numbers in the window's queue and a plain
// QEvent that wakes the owner's loop. Nothing queued refers to code of the library that
// posted, so a library with its own copy of this class's code (a driver library posting to
// the window of its caller) may be unloaded while its messages wait.
class HiddenMessageWindow
{
public:
    using Handler = std::function<void(quint32 message, quintptr wParam, qintptr lParam)>;

    explicit HiddenMessageWindow(Handler handler);
    // On the owner thread, or on any thread once the owner thread has ended. Waits for a
    // post() in progress on another thread; posting after that is refused.
    ~HiddenMessageWindow();

    HiddenMessageWindow(const HiddenMessageWindow &) = delete;
    HiddenMessageWindow &operator=(const HiddenMessageWindow &) = delete;

    // Safe from any thread while the window exists; once it returns it no longer touches the
    // window, so the owner may handle the message and destroy the window at any time.
    bool post(quint32 message, quintptr wParam = 0, qintptr lParam = 0);

    // On the owner thread only: handles the messages waiting, waiting up to timeoutMs for the
    // first when none is (0 does not wait). Returns how many were handled; -1 on another thread.
    int processMessages(int timeoutMs = 0);

    // False on every thread once the thread that created the window has ended, even when a
    // new thread reuses the old one's QThread address.
    bool isOwnerThread() const;

private:
    struct State;
    State *const d;
};
