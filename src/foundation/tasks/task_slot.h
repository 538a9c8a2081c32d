#pragma once
// The place of one task that must not run twice: a start takes the slot before the task
// exists and fails while it is taken; whoever owns the end (mostly the task itself) frees
// it. The slot can hold the task's handle once it is known; a task that ends before its
// handle is published leaves the slot free behind it.
#include <atomic>
#include <cstdint>

#include "foundation/tasks/task.h"

class TaskSlot {
public:
    // Takes the free slot; false while a task holds it or is being started.
    bool tryTake()
    {
        TaskHandle expected = nullptr;
        return m_handle.compare_exchange_strong(expected, starting());
    }
    // Takes the slot whatever it holds: for starts that replace a task already let go.
    void take() { m_handle.store(starting()); }
    // The started task's handle, unless the task has freed the slot already.
    void publish(TaskHandle handle)
    {
        TaskHandle expected = starting();
        m_handle.compare_exchange_strong(expected, handle);
    }
    void release() { m_handle.store(nullptr); }

    bool busy() const { return m_handle.load() != nullptr; }
    // Null when free; a handle no task has while the start is under way.
    TaskHandle handle() const { return m_handle.load(); }

private:
    static TaskHandle starting() { return reinterpret_cast<TaskHandle>(static_cast<intptr_t>(-1)); }

    std::atomic<TaskHandle> m_handle{nullptr};
};
