// The light curtain check of the cycle over a fake IO layer, and the drive collision check's
// vendor gate.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/controller_state.h"
#include "robot/cycle_service.h"
#include "robot/job_link.h"
#include "robot/remote_hooks.h"
#include "robot/safety_checks.h"
#include "test_motion_calc_fixture.h"

namespace {

using namespace motiontest;

// Keeps the commands pushed into the pendant's receive queue as "code data".
class ReceivingPendant : public testsupport::PendantRecorder {
public:
    // The text is built from data and len, so data need not end in a null byte. The helper task
    // can push while the test reads, hence the lock.
    void pushRecvCmd(int code, int len, const char* data, bool) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_received.push_back(std::to_string(code) + " " + std::string(data, static_cast<size_t>(len)));
    }
    std::vector<std::string> received()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_received;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_received;
};

// Claims a trigger message for a single input state, kind 0 with port 12 at value 1; ports 10 and
// 11 are never claimed.
class TriggerHooks : public IRemoteHooks {
public:
    bool isIOTriggerMsgSet(int kind, int port, int value) override { return kind == 0 && port == 12 && value == 1; }
};

class CurtainCheck : public MotionFixture {
protected:
    CurtainCheck()
    {
        // A port absent from the map reads as -1, which equals neither interrupt value, 1 or 0.
        // The lambda captures this, so the destructor has to take it out again.
        setCurtainInputReader([this](int port) {
            std::lock_guard<std::mutex> lock(m_lock);
            auto it = m_inputs.find(port);
            return it == m_inputs.end() ? -1 : it->second;
        });
        robot->setJobLink(job);
        job->m_state.programRunStatus = JOB_RUNNING;
        // Port 10 interrupts at 1 and port 11 at 0, so the starting inputs, 10 at 0 and 11 at 1,
        // leave both curtains clear.
        robot->setSafeScreenParam(1, 10, 1, 11, 0);
    }
    ~CurtainCheck() override
    {
        // Queued requests are finished first, while the reader, the hooks and the recorders still
        // exist; the reader goes next because it uses this object's map and lock.
        flushCycleRequests();
        setCurtainInputReader(nullptr);
        installRemoteHooks(nullptr);
    }
    void set(int port, int value)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_inputs[port] = value;
    }
    // n cycles of the check, then what the helper task did for them.
    void cycles(int n)
    {
        for (int k = 0; k < n; ++k) robot->checkSafeScreen();
        flushCycleRequests();
    }
    int count(int code)
    {
        int c = 0;
        for (int x : rx.codes()) c += x == code;
        return c;
    }
    int pauses()
    {
        int c = 0;
        // The trailing space keeps a longer code that starts with 9217 from counting.
        for (const std::string& f : rx.received()) c += f.rfind("9217 ", 0) == 0;  // 0x2401
        return c;
    }

    ReceivingPendant rx;
    std::mutex m_lock;
    std::map<int, int> m_inputs{{10, 0}, {11, 1}};
    std::shared_ptr<JobRecorder> job = std::make_shared<JobRecorder>();
};

TEST_F(CurtainCheck, InterruptionsPauseTheJobOnceAndAreReportedAsATable)
{
    struct Step {
        const char* what;
        int status;
        int in10, in11;
        int cycles;
        int pauses, triggered, restored;  // totals after the step
    };
    // The rows share one fixture and the totals carry over, so their order matters. An
    // interruption while the job is stopped is neither reported nor answered by a pause; both
    // follow in the next row, once the job runs. In the fifth row 25 running cycles add a single
    // pause, from 1 to 2, and no new report.
    const Step steps[] = {
        {"clear at the first check", JOB_RUNNING, 0, 1, 3, 0, 0, 0},
        {"job stopped, curtain 1 interrupted", JOB_STOPPED, 1, 1, 3, 0, 0, 0},
        {"running, curtain 1 interrupted", JOB_RUNNING, 1, 1, 1, 1, 1, 0},
        {"curtain 2 too", JOB_PAUSED, 1, 0, 5, 1, 2, 0},
        {"resumed while interrupted", JOB_RUNNING, 1, 0, 25, 2, 2, 0},
        {"curtain 1 restored", JOB_PAUSED, 0, 0, 1, 2, 2, 1},
        {"curtain 2 restored", JOB_PAUSED, 0, 1, 1, 2, 2, 2},
        {"a port that does not exist never matches", JOB_RUNNING, -1, 7, 3, 2, 2, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        job->m_state.programRunStatus = s.status;
        if (s.in10 >= 0) {
            set(10, s.in10);
        } else {
            std::lock_guard<std::mutex> lock(m_lock);
            m_inputs.erase(10);
        }
        set(11, s.in11);
        cycles(s.cycles);
        EXPECT_EQ(pauses(), s.pauses);
        EXPECT_EQ(count(0x2411), s.triggered);
        EXPECT_EQ(count(0x2413), s.restored);
    }
    // The pause is the pendant's own command, compact with its keys sorted.
    ASSERT_FALSE(rx.received().empty());
    EXPECT_EQ(rx.received().front(), "9217 {\"robot\":1,\"type\":1}");
    for (const testsupport::SentMessage& m : rx.messages()) EXPECT_EQ(m.record.robot, 1);
}

TEST_F(CurtainCheck, MultiRobotModeSelectsTheRobotFirst)
{
    ControllerState::get().m_robotMode = 1;
    set(10, 1);
    cycles(1);
    // Comparing the whole list checks the order too: the robot selection has to come before the
    // pause.
    EXPECT_EQ(rx.received(),
              (std::vector<std::string>{"20481 {\"mode\":1,\"robot\":1}", "9217 {\"robot\":1,\"type\":1}"}));
}

TEST_F(CurtainCheck, AnInputWithItsOwnTriggerMessageIsNotReportedAgain)
{
    // The hooks live on this test's stack, so they are uninstalled at the end of the body, before
    // the fixture's destructor runs.
    TriggerHooks hooks;
    installRemoteHooks(&hooks);
    robot->setSafeScreenParam(1, 12, 1, 11, 0);
    set(12, 1);
    cycles(2);
    // The pause is still sent; what the hook suppresses is the 0x2411 report.
    EXPECT_EQ(pauses(), 1);
    EXPECT_EQ(count(0x2411), 0);
    installRemoteHooks(nullptr);
}

TEST_F(CurtainCheck, DrivesOfAnotherVendorOrNoneAreNotWatchedForCollisions)
{
    // The test arm has no drives: the first axis has no vendor 153, nothing is latched.
    robot->checkNepCollision();
    EXPECT_FALSE(robot->nepCollisionLatched());
    EXPECT_FALSE(robot->collisionPending.load());
}

}  // namespace
