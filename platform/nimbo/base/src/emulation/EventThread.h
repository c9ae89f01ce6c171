// A thread of the SDK that runs tasks one after the other: the event thread, which delivers notices
// (device removal) to the user, and any other that must keep its tasks off the threads of its callers.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Nimbo {
namespace emulation {

// Threads: post() from any thread; the tasks run on the event thread, which owns nothing else.
// m_tasks, m_stop and m_ended are guarded by m_mutex. Destroying it runs the tasks still posted first.
class EventThread {
public:
    // The event thread. It stops at exit, running the tasks posted until then, but is never destroyed:
    // Aravis' threads may still post to it while the devices are released at exit, after it stopped,
    // and what they post then never runs.
    static EventThread& instance();
    EventThread();
    void post(std::function<void()> task);
    // Waits until every task posted so far has run (for orderly shut-down and tests), or the thread
    // has ended.
    void drain();
    ~EventThread();

private:
    // Runs the tasks still posted, then ends the thread; once only.
    void stop();
    void run();
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_tasks;
    bool m_busy = false;
    bool m_stop = false;
    bool m_ended = false;
    std::thread m_thread;
};

} // namespace emulation
} // namespace Nimbo
