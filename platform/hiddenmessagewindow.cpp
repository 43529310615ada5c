#include "hiddenmessagewindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// The wake-up event: a plain QEvent, whose code lives in Qt, never in the posting library.
constexpr QEvent::Type kMessagesWaiting = QEvent::Type(QEvent::User + 0x805);

} // namespace

struct HiddenMessageWindow::State
{
    class Receiver;
    struct Message
    {
        quint32 message;
        quintptr wParam;
        qintptr lParam;
    };

    Handler handler;
    QObject *receiver = nullptr; // lives on the owner thread; its wake-up events drain the queue
    QPointer<QThread> owner;     // null once the owner thread's QThread is gone
    std::mutex lock;
    std::condition_variable posted;
    std::deque<Message> queue;
    bool handling = false;
    bool closed = false;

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

// Built by the window's constructor, so its code is that of the window's own library.
class HiddenMessageWindow::State::Receiver : public QObject
{
public:
    explicit Receiver(State *state) : m_state(state) {}

    bool event(QEvent *event) override
    {
        if (event->type() != kMessagesWaiting)
            return QObject::event(event);
        m_state->drain();
        return true;
    }

private:
    State *m_state;
};

HiddenMessageWindow::HiddenMessageWindow(Handler handler)
    : d(new State)
{
    d->handler = std::move(handler);
    d->receiver = new State::Receiver(d);
    d->owner = QThread::currentThread();
}

HiddenMessageWindow::~HiddenMessageWindow()
{
    {
        // a post() in progress finishes first; later ones are refused
        std::lock_guard guard(d->lock);
        d->closed = true;
        d->queue.clear();
    }
    // wake-up events still queued for the receiver die with it
    delete d->receiver;
    delete d;
}

bool HiddenMessageWindow::post(quint32 message, quintptr wParam, qintptr lParam)
{
    // Everything under the lock: the owner cannot take the message, nor destroy the window,
    // before this call is done with it.
    std::lock_guard guard(d->lock);
    if (d->closed)
        return false;
    d->queue.push_back({message, wParam, lParam});
    QCoreApplication::postEvent(d->receiver, new QEvent(kMessagesWaiting));
    d->posted.notify_all();
    return true;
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
    const QThread *owner = d->owner.data();
    return owner && owner == QThread::currentThread();
}
