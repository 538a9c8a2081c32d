/*
 * Turns task records into thread parameters and starts detached or joinable threads; a joinable
 * task's body travels to its thread as a heap-allocated function.
 */
#include "foundation/tasks/task.h"

#include "platform/os_thread.h"

#include <memory>
#include <utility>

namespace {

os::ThreadParams paramsOf(const TaskInfo& info)
{
    os::ThreadParams params;
    params.name = info.name;
    params.priorityWord = static_cast<uint32_t>(info.priority);
    params.stackSize = info.stackSize;
    return params;
}

void* runBody(void* arg)
{
    // Owns the body from here on and frees it in the new thread when the call ends.
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    (*body)();
    return nullptr;
}

}  // namespace

JoinableTask& JoinableTask::operator=(JoinableTask&& other) noexcept
{
    if (this != &other) {
        // Waits for the task held so far; overwriting its handle would leave that thread unjoined.
        join();
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

bool JoinableTask::start(const TaskInfo& info, std::function<void()> body)
{
    if (m_handle != nullptr || !body) return false;
    auto* owned = new std::function<void()>(std::move(body));
    m_handle = os::Thread::startJoinable(paramsOf(info), runBody, owned);
    // Without a thread runBody never takes ownership, so the body is freed here.
    if (m_handle == nullptr) delete owned;
    return m_handle != nullptr;
}

// Clearing the handle as it is passed on prevents a second join of the same thread and lets start
// be used again.
void JoinableTask::join() { os::Thread::join(std::exchange(m_handle, nullptr)); }

TaskHandle createTask(const TaskInfo& info, TaskEntry entry, void* arg)
{
    return os::Thread::start(paramsOf(info), entry, arg);
}
