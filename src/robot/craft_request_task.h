#pragma once
// A craft's own task for the pendant requests that wait on a device, so that no device holds
// the dispatcher's task (and with it every stop request) for the length of its time-outs.
//
// A request that talks to the device is queued and answered from the task when its exchange
// ends; one that does not runs at once on the dispatcher's task, unless requests of the craft
// are still queued: it then queues behind them, which keeps the craft's answers in the order
// of its requests. A queued request never runs beside another of the same task, nor beside one
// that runs at once.
#include <json/value.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/tasks/task.h"
#include "robot/craft_commands.h"

class CraftRequestTask {
public:
    // The work of one request: its replies and its result go to answer.
    using Work = std::function<CraftCommandResult(ICraftAnswer& answer)>;

    // capacity: the requests queued at most; one more never reaches the device and is refused
    // at once, told to the pendant as the device being busy.
    CraftRequestTask(const TaskInfo& info, size_t capacity);
    CraftRequestTask(const CraftRequestTask&) = delete;
    CraftRequestTask& operator=(const CraftRequestTask&) = delete;

    // What the handler returns for the request: work's result when it ran at once, OK when it
    // was queued (the answer follows from the task).
    CraftCommandResult handle(ICraftRequest& request, bool talksToDevice, const Work& work);

    // Requests queued or running (tests).
    size_t pending();

private:
    struct Job {
        std::shared_ptr<ICraftAnswer> answer;
        Work work;
    };
    static void* entry(void* self);
    void serve();
    void finish(Job& job);

    TaskInfo m_info;
    const size_t m_capacity;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    size_t m_pending = 0;  // queued and running, under m_lock
    bool m_started = false;
    // Held while a request runs at once and while a queued one sends its answer.
    std::mutex m_answerLock;
};
