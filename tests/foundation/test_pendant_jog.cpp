/*
 * Runs dotMoveTimerTask on a real task and checks when, and whether, it stops a jog. A recording
 * port is installed in place of the pendant link, so the stop arrives in
 * JogRecorder::giveSemForJog, which notes its argument, its time and the state of the jog mutex.
 * The test thread steers the task through PendantJog's keep-alive ticks and learns of its end from
 * a semaphore. Both threads share the recorder and KeepAlive, so a test must wait for the end
 * before the fixture is torn down.
 */
#include "foundation/tasks/pendant_jog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"

namespace {

using Steady = std::chrono::steady_clock;

// Records the jog stop as the pendant link would receive it.
class JogRecorder : public PendantPort {
public:
    void sendMsgToTeachBox(const MessageRecord&, bool) override {}
    void pushSendCmd(int, uint16_t, const char*, bool) override {}
    void pushRecvCmd(int, int, const char*, bool) override {}
    bool isConnected() override { return false; }
    void restartLink(int) override {}
    void deadmanOffHandle() override {}
    void giveSemForJog(void* arg) override
    {
        // try_lock never waits, so the recorder cannot hang here. The flag turns true only if the
        // mutex was obtained, which shows that the caller did not keep it locked.
        m_arg.store(arg);
        // The link posts its jog-release semaphore under the jog mutex.
        if (PendantJog::get().mutex().try_lock()) {
            m_mutexFree.store(true);
            PendantJog::get().mutex().unlock();
        }
        m_stoppedAt.store(Steady::now().time_since_epoch().count());
        // Counted last, so a reader that sees the call also sees the values stored before it.
        m_calls.fetch_add(1);
    }

    std::atomic<int> m_calls{0};
    // Starts as a non-null dummy, so a null argument can be told from no call at all.
    std::atomic<void*> m_arg{reinterpret_cast<void*>(1)};
    std::atomic<bool> m_mutexFree{false};
    std::atomic<Steady::rep> m_stoppedAt{0};
};

struct KeepAlive {
    sem_t ended;
    std::atomic<Steady::rep> endedAt{0};
};

void* runKeepAlive(void* p)
{
    auto* k = static_cast<KeepAlive*>(p);
    dotMoveTimerTask(nullptr);
    // The end time is stored before the semaphore is given, so it is ready once ended() returns
    // true.
    k->endedAt.store(Steady::now().time_since_epoch().count());
    giveSem(&k->ended);
    return nullptr;
}

int64_t msBetween(Steady::rep from, Steady::rep to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::duration(to - from)).count();
}

class JogKeepAlive : public ::testing::Test {
protected:
    void SetUp() override
    {
        installPendantPort(&m_recorder);
        ASSERT_EQ(initSem(&m_task.ended, 0, 0), 0);
    }
    void TearDown() override
    {
        // The port is removed first, because m_recorder is destroyed with the fixture and must not
        // stay installed.
        installPendantPort(nullptr);
        sem_destroy(&m_task.ended);
    }
    void start()
    {
        // Taken before the task exists, so the measured time cannot come out shorter than the
        // task's own run.
        m_startedAt = Steady::now().time_since_epoch().count();
        ASSERT_NE(createTask(TaskInfos::dotMoveTimerTask, runKeepAlive, &m_task), nullptr);
    }
    // A successful wait uses up the single post. A second call after true would wait for the whole
    // timeout and return false.
    bool ended(double seconds) { return takeSem(&m_task.ended, seconds) == 0; }

    JogRecorder m_recorder;
    KeepAlive m_task;
    Steady::rep m_startedAt = 0;
};

}  // namespace

TEST_F(JogKeepAlive, StopsTheJogAfter100Ticks)
{
    start();
    ASSERT_TRUE(ended(30.0));
    EXPECT_EQ(m_recorder.m_calls.load(), 1);
    EXPECT_EQ(m_recorder.m_arg.load(), nullptr);
    EXPECT_TRUE(m_recorder.m_mutexFree.load());
    // 100 ticks of at least 5 ms each.
    EXPECT_GE(msBetween(m_startedAt, m_recorder.m_stoppedAt.load()), 500);
}

TEST_F(JogKeepAlive, JogCommandsKeepItAlive)
{
    start();
    // 20 refreshes 50 ms apart last at least 1000 ms, twice the 500 ms minimum of an unrefreshed
    // run.
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PendantJog::get().setKeepAliveTicks(DOT_MOVE_KEEP_JOGGING);
    }
    const Steady::rep lastRefresh = Steady::now().time_since_epoch().count();
    EXPECT_EQ(m_recorder.m_calls.load(), 0);
    ASSERT_TRUE(ended(30.0));
    EXPECT_EQ(m_recorder.m_calls.load(), 1);
    // The stamp is taken after the last refresh, so part of the countdown may already have passed.
    // The bound is therefore 50 ms below the full 500 ms.
    EXPECT_GE(msBetween(lastRefresh, m_recorder.m_stoppedAt.load()), 450);
}

TEST_F(JogKeepAlive, EndsSilentlyWhenTheJogStoppedElsewhere)
{
    start();
    // Repeated, so a write that lands before the task's own reset to 0 is made good.
    bool done = false;
    for (int i = 0; i < 500 && !done; ++i) {
        PendantJog::get().setKeepAliveTicks(DOT_MOVE_END_QUIETLY);
        done = ended(0.01);
    }
    // If the loop saw the end, the post is already used up, so done must be tested before waiting
    // again.
    ASSERT_TRUE(done || ended(30.0));
    EXPECT_EQ(m_recorder.m_calls.load(), 0);
    EXPECT_LT(msBetween(m_startedAt, m_task.endedAt.load()), 20000);
}

TEST_F(JogKeepAlive, WithoutAPendantLinkTheStopIsANoOp)
{
    installPendantPort(nullptr);
    start();
    ASSERT_TRUE(ended(30.0));
    EXPECT_EQ(m_recorder.m_calls.load(), 0);
}
