#pragma once

#include <QString>

#include <functional>

// A hidden window used only to receive messages: post() from any thread queues a message,
// and the handler runs on the thread that created the window, from that thread's Qt event
// loop or from processMessages() on a thread that runs its own loop. Messages are handled one
// at a time, in the order they were posted.
// All state lives in the object, so code of this class linked into two libraries of one
// process (the window's owner and a driver library that posts to it) works on one window.
class HiddenMessageWindow
{
public:
    using Handler = std::function<void(quint32 message, quintptr wParam, qintptr lParam)>;

    explicit HiddenMessageWindow(Handler handler);
    ~HiddenMessageWindow();

    HiddenMessageWindow(const HiddenMessageWindow &) = delete;
    HiddenMessageWindow &operator=(const HiddenMessageWindow &) = delete;

    // Safe from any thread while the window exists.
    bool post(quint32 message, quintptr wParam = 0, qintptr lParam = 0);

    // On the owner thread only: handles the messages waiting, waiting up to timeoutMs for the
    // first when none is (0 does not wait). Returns how many were handled; -1 on another thread.
    int processMessages(int timeoutMs = 0);

    bool isOwnerThread() const;

private:
    struct State;
    State *const d;
};
