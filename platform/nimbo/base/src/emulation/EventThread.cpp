// The SDK's event thread.
#include "EventThread.h"

namespace Nimbo {
namespace emulation {

EventThread& EventThread::instance()
{
    // Created with new and never deleted, so posts arriving during exit, after stop(), still reach
    // a live object.
    static auto* thread = new EventThread;
    // Stops the thread where a static event thread would have been destroyed; the object itself stays.
    static const struct StopAtExit {
        ~StopAtExit() { thread->stop(); }
    } stopAtExit;
    return *thread;
}

// m_thread is declared last, so it starts only after the mutex, condition variables, queue and
// flags that run() uses at once are constructed.
EventThread::EventThread() : m_thread([this] { run(); }) {}

EventThread::~EventThread()
{
    stop();
}

void EventThread::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A second call, such as the destructor's after stop(), returns here without joining
        // again.
        if (m_stop)
            return;
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void EventThread::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_all();
}

void EventThread::drain()
{
    // Waiting on the event thread would block the only thread that empties the queue.
    if (std::this_thread::get_id() == m_thread.get_id())
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    // m_busy covers a task already popped but still running; m_ended releases waiters once the
    // thread is gone.
    m_idle.wait(lock, [this] { return (m_tasks.empty() && !m_busy) || m_ended; });
}

void EventThread::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
        // After stop(), tasks still queued keep the loop running until the queue is empty.
        if (m_tasks.empty() && m_stop) {
            m_ended = true;
            m_idle.notify_all();
            return;
        }
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_busy = true;
        // The lock is released while the task runs, so post() and drain() from other threads are
        // not held up, and the task itself can post.
        lock.unlock();
        task();
        lock.lock();
        m_busy = false;
        m_idle.notify_all();
    }
}

} // namespace emulation
} // namespace Nimbo
