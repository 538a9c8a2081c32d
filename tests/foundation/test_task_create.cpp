#include "foundation/tasks/task.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstring>
#include <string>

#include "foundation/tasks/sem.h"
#include "foundation/tasks/task_table.h"
#include "platform/os_thread.h"

namespace {

// What a task sees of itself; filled inside the task, read after `done` was given.
struct Seen {
    sem_t done;
    void* arg = nullptr;
    char name[32] = {};
    size_t stackSize = 0;
    int policy = -1;
    int priority = -1;
    pthread_t self{};
};

void* recordSelf(void* p)
{
    auto* seen = static_cast<Seen*>(p);
    seen->arg = p;
    pthread_getname_np(pthread_self(), seen->name, sizeof(seen->name));
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &seen->stackSize);
        pthread_attr_destroy(&attr);
    }
    sched_param param{};
    pthread_getschedparam(pthread_self(), &seen->policy, &param);
    seen->priority = param.sched_priority;
    seen->self = pthread_self();
    giveSem(&seen->done);
    return nullptr;
}

class CreateTask : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(initSem(&m_seen.done, 0, 0), 0); }
    void TearDown() override { sem_destroy(&m_seen.done); }

    // Runs a task from the record and waits until it has looked at itself.
    void run(const TaskInfo& info)
    {
        TaskHandle handle = createTask(info, recordSelf, &m_seen);
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(takeSem(&m_seen.done, 20.0), 0);
        EXPECT_EQ(reinterpret_cast<TaskHandle>(m_seen.self), handle);
        EXPECT_EQ(m_seen.arg, &m_seen);
    }

    Seen m_seen;
};

TaskInfo withSuffix(const TaskInfo& record, const std::string& suffix)
{
    TaskInfo copy = record;
    copy.name += suffix;
    return copy;
}

}  // namespace

TEST_F(CreateTask, ThreadNameIsTheFirst15CharactersOfTheRecordName)
{
    const struct {
        TaskInfo info;
        const char* shown;
    } cases[] = {
        {TaskInfos::Start_UP, "Start_UP"},
        {TaskInfos::CfgFileBuff_PollingSaveFile, "CfgFileBuff_Pol"},
        // A robot-name suffix does not fit behind a 15-character record name.
        {withSuffix(TaskInfos::stopRunRobotJob, "Robot_C"), "stopRunRobotJob"},
        {withSuffix(TaskInfos::startRobotJob, "2"), "startRobotJob2"},
        {withSuffix(TaskInfos::TeachMoveLinear, "Robot_A"), "TeachMoveLinear"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info.name);
        run(c.info);
        EXPECT_STREQ(m_seen.name, c.shown);
    }
}

TEST_F(CreateTask, StackOfTheRecordIsRaisedOrRounded)
{
    // Exact size in the attributes that createTask passes on.
    EXPECT_EQ(os::Thread::attrStackSize(TaskInfos::CfgFileBuff_PollingSaveFile.stackSize),
              65536 * static_cast<int64_t>(os::kSanitizerStackFactor));
    EXPECT_EQ(os::Thread::attrStackSize(TaskInfos::Dynamic_Identity.stackSize),
              4915200 * static_cast<int64_t>(os::kSanitizerStackFactor));
    const struct {
        TaskInfo info;
        size_t stack;
    } cases[] = {
        {TaskInfos::CfgFileBuff_PollingSaveFile, 65536},
        {TaskInfos::restart_running, 65536},
        {TaskInfos::ServoOff, 65536},
        {TaskInfos::Start_UP, 81920},
        {TaskInfos::Dynamic_Identity, 4915200},
        {TaskInfo{"small", 50, 4096}, 65536},
        {TaskInfo{"odd", 50, 70000}, 73728},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info.name);
        run(c.info);
        // At least: the C library may hand out a larger cached stack, and the thread
        // sanitizer enlarges small ones. The exact attribute is checked by the platform test.
        EXPECT_GE(m_seen.stackSize, c.stack);
    }
}

TEST_F(CreateTask, RunsAtTheRecordPriorityWhenAllowed)
{
    run(TaskInfos::NetSocket_CheckLink);
    if (m_seen.policy == SCHED_FIFO) {
        EXPECT_EQ(m_seen.priority, TaskInfos::NetSocket_CheckLink.priority);
    } else {
        EXPECT_EQ(m_seen.policy, SCHED_OTHER);  // no real-time rights here: runs on regardless
    }
}

TEST_F(CreateTask, NoEntryGivesNull) { EXPECT_EQ(createTask(TaskInfos::Jog, nullptr, nullptr), nullptr); }

// A joinable task runs its body with the record's name and stack; join() returns once the body
// has ended, and a moved task is joined by its new owner.
TEST_F(CreateTask, AJoinableTaskEndsBeforeItsJoinReturns)
{
    std::atomic<bool> ended{false};
    JoinableTask task;
    EXPECT_FALSE(task.joinable());
    ASSERT_TRUE(task.start(withSuffix(TaskInfos::TcpComm_Recv, "3"), [&] {
        recordSelf(&m_seen);
        ended = true;
    }));
    EXPECT_TRUE(task.joinable());
    // A second start while the first task is held is refused.
    EXPECT_FALSE(task.start(TaskInfos::TcpComm_Recv, [] {}));
    JoinableTask moved(std::move(task));
    moved.join();
    EXPECT_TRUE(ended.load());
    EXPECT_FALSE(moved.joinable());
    EXPECT_STREQ(m_seen.name, "TcpComm_Recv3");
    EXPECT_GE(m_seen.stackSize, static_cast<size_t>(TaskInfos::TcpComm_Recv.stackSize));
    // The stack is the record's, not the 8 MB thread default.
    EXPECT_LT(m_seen.stackSize, static_cast<size_t>(1) << 20);

    // Joined again after it ended: a new start is allowed; the destructor joins it.
    std::atomic<int> runs{0};
    {
        JoinableTask again;
        ASSERT_TRUE(again.start(TaskInfos::TcpComm_Check, [&] { ++runs; }));
    }
    EXPECT_EQ(runs.load(), 1);
    EXPECT_FALSE(JoinableTask().start(TaskInfos::TcpComm_Check, nullptr));
}
