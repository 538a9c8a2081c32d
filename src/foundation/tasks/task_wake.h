#pragma once
// Where a task sleeps while it has nothing to do, and what wakes it. A waker holds the lock as
// it notifies, so a change made just before cannot slip between the sleeper's test of its
// condition and its sleep.
#include <condition_variable>
#include <mutex>

class TaskWake {
public:
    template <class Condition>
    void waitUntil(Condition condition)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_cv.wait(lock, condition);
    }
    void notify()
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_cv.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
};
