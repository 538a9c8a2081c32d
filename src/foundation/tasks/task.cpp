#include "foundation/tasks/task.h"

#include "platform/os_thread.h"

TaskHandle createTask(const TaskInfo& info, TaskEntry entry, void* arg)
{
    os::ThreadParams params;
    params.name = info.name;
    params.priorityWord = static_cast<uint32_t>(info.priority);
    params.stackSize = info.stackSize;
    return os::Thread::start(params, entry, arg);
}
