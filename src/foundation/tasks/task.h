#pragma once
// Every long-running activity is a named task started from a TaskInfo record of the task
// table (foundation/tasks/task_table.h). Per-robot or per-object tasks copy the record and append
// a suffix to the copy's name; priority and stack stay those of the record.
#include <functional>
#include <string>

struct TaskInfo {
    std::string name;
    int priority;  // low 16 bits SCHED_FIFO priority, high 16 bits CPU mask (0 = any CPU)
    int stackSize;  // requested bytes: below 65536 raised to 65536, else rounded up to 4096
};

using TaskEntry = void* (*)(void*);
using TaskHandle = void*;

// Starts a detached thread named by the first 15 characters of the record's name that runs
// entry(arg); the entry's result is ignored. Null (reason on standard output) when the
// thread cannot be created; a refused CPU mask or SCHED_FIFO only prints a line.
TaskHandle createTask(const TaskInfo& info, TaskEntry entry, void* arg);

// A task its owner waits for (the tasks of a link that its close and restart end in order),
// started from a task record like createTask. join() must be called once a start succeeded;
// the destructor does it for a task still joinable.
class JoinableTask {
public:
    JoinableTask() = default;
    ~JoinableTask() { join(); }
    JoinableTask(JoinableTask&& other) noexcept : m_handle(other.m_handle) { other.m_handle = nullptr; }
    JoinableTask& operator=(JoinableTask&& other) noexcept;
    JoinableTask(const JoinableTask&) = delete;
    JoinableTask& operator=(const JoinableTask&) = delete;

    // False (reason on standard output) when the thread cannot be created, or while this one
    // still holds a task that was not joined.
    bool start(const TaskInfo& info, std::function<void()> body);
    bool joinable() const { return m_handle != nullptr; }
    void join();

private:
    TaskHandle m_handle = nullptr;
};
