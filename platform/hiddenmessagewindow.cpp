#include "hiddenmessagewindow.h"

#include <QObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

struct Message
{
    quint32 message;
    quintptr wParam;
    qintptr lParam;
};

} // namespace

struct HiddenMessageWindow::State
{
    Handler handler;
    QObject *receiver = nullptr; // lives on the owner thread; its queued calls drain the queue
    QThread *owner = nullptr;
    std::mutex lock;
    std::condition_variable posted;
    std::deque<Message> queue;
    bool handling = false;

    // Runs the handler for each waiting message, on the owner thread.
    int drain()
    {
        int handled = 0;
        for (;;) {
            Message next{};
            {
                std::lock_guard guard(lock);
                if (queue.empty() || handling)
                    return handled;
                next = queue.front();
                queue.pop_front();
                handling = true;
            }
            if (handler)
                handler(next.message, next.wParam, next.lParam);
            {
                std::lock_guard guard(lock);
                handling = false;
            }
            ++handled;
        }
    }
};

HiddenMessageWindow::HiddenMessageWindow(Handler handler)
    : d(new State)
{
    d->handler = std::move(handler);
    d->receiver = new QObject;
    d->owner = QThread::currentThread();
}

HiddenMessageWindow::~HiddenMessageWindow()
{
    // calls queued for the receiver die with it
    delete d->receiver;
    delete d;
}

bool HiddenMessageWindow::post(quint32 message, quintptr wParam, qintptr lParam)
{
    {
        std::lock_guard guard(d->lock);
        d->queue.push_back({message, wParam, lParam});
    }
    d->posted.notify_all();
    State *state = d;
    return QMetaObject::invokeMethod(d->receiver, [state] { state->drain(); }, Qt::QueuedConnection);
}

int HiddenMessageWindow::processMessages(int timeoutMs)
{
    if (!isOwnerThread())
        return -1;
    {
        std::unique_lock guard(d->lock);
        if (d->queue.empty() && timeoutMs > 0)
            d->posted.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return !d->queue.empty(); });
    }
    return d->drain();
}

bool HiddenMessageWindow::isOwnerThread() const
{
    return QThread::currentThread() == d->owner;
}
