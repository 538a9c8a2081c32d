// The dispatcher over the real robot table: a six-axis robot on simulated drives made by
// createNewRobot, the bus cycle simulated, and the pendant's requests on loopback.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../pendant/command_channel_fixture.h"
#include "dispatcher/cmd_parsing.h"
#include "dispatcher/robot_table_access.h"
#include "dispatcher_fixture.h"
#include "ethercat/servo_axis.h"
#include "foundation/messages/message_table.h"
#include "foundation/tasks/pendant_jog.h"
#include "jobs/robot_job.h"
#include "motion/cycle.h"
#include "pendant/deadman.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_factory.h"
#include "robot/robot_table.h"
#include "robot_records.h"
#include "temp_dir.h"

namespace {

using dsptest::parse;
using pendanttest::Frame;
using pendanttest::PendantClient;
using pendanttest::waitUntil;

constexpr int MODE_TEACH = 0;
constexpr int MODE_RUN = 2;

// Runs the dispatcher on a real robot and job manager. Requests are handled on the channel's side,
// a cycle thread plays the bus, some tests add a status thread, and the test thread looks on.
// cycleMutex keeps bus steps, status rounds and drive reads apart.
class RobotTableAccessTest : public pendanttest::CommandChannelTestT<RobotTableAccess> {
protected:
    void SetUp() override
    {
        CommandChannelTestT<RobotTableAccess>::SetUp();
        currentLanguage = 1;
        mkdir("config", 0755);
        ControllerState& cs = ControllerState::get();
        // The cycle thread below sleeps the same 2 ms, so simulated motion runs at roughly real
        // speed.
        cs.m_controlCycleMs = 2;
        cs.m_robotSum = 1;
        cs.m_robotNumber = 1;
        cs.m_teachState = MODE_TEACH;
        StartupStatus& st = StartupStatus::get();
        st.robotsReady = true;
        st.robotConfigs[0] = testsupport::simpleRobotConfig();
        // Servo number 0: a simulated drive per axis.
        st.robotServoMaps[0] = std::vector<int>(6, 0);
        st.robotDrivenShaftMaps[0].clear();
        // Done before the robot is created, so that it starts out with usable link lengths and
        // joint limits.
        enterLinkParameters();

        createNewRobot(robotSlot, robotJobs[0], robotSlotSetup(0), false);
        // A failed ASSERT here ends SetUp and skips the test body, but TearDown still runs. That
        // is why TearDown tests its pointers and whether the threads are joinable.
        ASSERT_TRUE(robotSlot);
        ASSERT_FALSE(robotSlot->isVirtual());
        ASSERT_TRUE(robotSlot->paramsReady());
        installDispatchRobots(&robots);

        // The simulated bus cycle, one step per control cycle under the cycle lock so that the
        // test can read the drives between two steps.
        cycleThread = std::thread([this] {
            while (!stopThreads.load()) {
                {
                    std::lock_guard<std::mutex> lock(cycleMutex);
                    robotCycleCallback();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        // The connection notice is kept from the dispatcher; every other command goes to it as in
        // the controller.
        startChannel([](CmdNode* node) {
            if (node->command != CMD_PENDANT_CONNECTED) cmdParsing(node);
        });
        connect(client);
    }

    void TearDown() override
    {
        if (robotSlot) {
            // Zero commands let the jog task come to its end. This and the wait for the job need
            // bus cycles, so both come before the cycle thread is stopped.
            for (std::atomic<double>& c : robotSlot->jogState().jogCommand) c.store(0.0);
            EXPECT_TRUE(waitUntil([this] { return !robots.jogTaskRunning(); }, 20000));
        }
        if (robotJobs[0]) {
            EXPECT_TRUE(waitUntil([] { return jobIdle(); }, 20000));
        }
        // Released here, the disconnect below finds no servo-on to undo on the supervision's
        // task (which would outlive this test's robots).
        if (deadmanHeld) deadman(0);
        // Both thread bodies work on the robot, so they must have ended before it is released.
        stopThreads = true;
        if (statusThread.joinable()) statusThread.join();
        if (cycleThread.joinable()) cycleThread.join();
        CommandChannelTestT<RobotTableAccess>::TearDown();
        installDispatchRobots(nullptr);
        installRobot(1, nullptr);
        // Robot and job manager refer to each other; both links are cut before either is released.
        if (robotSlot) robotSlot->setJobLink(nullptr);
        if (robotJobs[0]) robotJobs[0]->setRobot(nullptr);
        robotJobs[0].reset();
        robotSlot.reset();
        ControllerState::get().resetToDefaults();
        StartupStatus::get().resetToDefaults();
    }

    // A new model file has no link lengths; servo power is refused until they are entered.
    void enterLinkParameters()
    {
        const RobotConfig c = testsupport::simpleRobotConfig();
        createRobot(c);
        Json::Value v;
        // The number here counts from 0, unlike robots.readModelFile(), which takes 1 for the same
        // robot. A failed ASSERT leaves only this helper, not SetUp.
        ASSERT_GT(readRobotModelFile(0, 0, v), 0);
        for (Json::Value& row : v["Link&CoupleCoe"]["Link"]) {
            row["a"] = 0.0;
            row["d"] = 0.0;
        }
        // The new file's placeholder joint limits (1 degree, 1 degree per second) stop
        // every move; an arm's own values replace them.
        for (Json::Value& joint : v["Joint"]) {
            // Wide enough for the moves in these tests; the longest stated target is the job's 5
            // degrees.
            joint["PosSWLimit"] = 170.0;
            joint["NegSWLimit"] = -170.0;
            joint["RatedVel"] = 180.0;
            joint["DeRatedVel"] = -180.0;
            joint["MaxRotSpeed"] = 2.0;
            joint["MaxDeRotSpeed"] = -2.0;
            joint["MaxAcc"] = 5.0;
            joint["MaxDecel"] = -5.0;
        }
        modifyRobotModelFile(0, 0, v);
    }

    static bool jobIdle()
    {
        // Holds its own reference, so the job manager cannot vanish between the checks if the slot
        // is replaced. No job manager counts as idle.
        std::shared_ptr<RobotJob> job = robotJobs[0];
        return !job || (job->liveTasks.load() == 0 && !job->cycleRunTask.busy() && !job->singleRunTask.busy() &&
                        !job->postTreatmentTask.busy() && !job->stopping.busy());
    }

    // The status task's servo-state round, done between requests.
    void refreshServoState()
    {
        // Waits for the handlers before taking the lock, so the round sees the effect of the last
        // request.
        syncWithHandlers();
        std::lock_guard<std::mutex> lock(cycleMutex);
        robotSlot->refreshServoState();
    }

    // The status task's rounds on their own thread, for runs that switch the servo on.
    void startStatusRounds()
    {
        // Needed where the servo state must advance while the test thread is busy waiting. The
        // lock is held for the round only, not for the sleep, so the bus cycle can run in between.
        statusThread = std::thread([this] {
            while (!stopThreads.load()) {
                {
                    std::lock_guard<std::mutex> lock(cycleMutex);
                    robotSlot->refreshServoState();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }

    std::vector<Frame> exchange(int code, const std::string& data)
    {
        // Earlier requests are finished first, so that their handlers do not run alongside this
        // one.
        syncWithHandlers();
        client.sendFrame(static_cast<uint16_t>(code), data);
        return framesBeforeProbe(client);
    }

    // Looks for the refusal message by its code, so other messages in the same exchange do not
    // count as a refusal.
    static bool refused(const std::vector<Frame>& frames)
    {
        for (const Frame& f : frames)
            if (f.command == 0x2b03 && parse(f.data)["code"].asInt() == MSG_COMMAND_REFUSED) return true;
        return false;
    }

    // Keeps the order and the number of reports, so comparing with {1} demands exactly one report.
    static std::vector<int> servoReports(const std::vector<Frame>& frames)
    {
        std::vector<int> out;
        for (const Frame& f : frames)
            if (f.command == 0x2003) out.push_back(parse(f.data)["status"].asInt());
        return out;
    }

    // Brings the servo to running as the operator does in teach mode.
    void servoOnInTeachMode()
    {
        // Two steps are needed: the request makes the servo ready (1), and the deadman press then
        // brings it to running (3). The state is read only after a status round has refreshed it.
        EXPECT_EQ(servoReports(exchange(0x2001, R"({"robot":1,"status":1})")), std::vector<int>{1});
        deadman(1);
        refreshServoState();
        ASSERT_EQ(robots.robotStatus(1).servoState, 3);
    }

    // The pendant's deadman event; returns once the supervision's servo task has acted.
    void deadman(int pressed)
    {
        DeadmanSupervisor& s = DeadmanSupervisor::get();
        ASSERT_TRUE(s.startServoOnTask());
        ASSERT_TRUE(s.startServoOffTask());
        // Both counts are taken before the event is sent. Taken afterwards, they could already
        // include the task's action, and the wait would then run to its time limit.
        const int ons = s.servoOnCount();
        const int offs = s.servoOffCount();
        exchange(0x2301, pressed ? R"({"deadman":1})" : R"({"deadman":0})");
        // Set before the wait, so that TearDown releases the deadman even if the wait fails.
        deadmanHeld = pressed != 0;
        if (pressed) {
            ASSERT_TRUE(waitUntil([&] { return s.servoOnCount() > ons; }, 10000));
        } else {
            ASSERT_TRUE(waitUntil([&] { return s.servoOffCount() > offs; }, 10000));
        }
        syncWithHandlers();
    }

    double target(int axis)
    {
        // Read between two bus steps, as the cycle thread may be changing the target.
        std::lock_guard<std::mutex> lock(cycleMutex);
        return robotSlot->axis(axis)->getTargetPos();
    }

    // Declared first, so among these members it is destroyed last.
    testsupport::TempDir dir{true};
    PendantClient client;
    std::shared_ptr<Robot> robotSlot;
    // Ends both the cycle thread and the status thread.
    std::atomic<bool> stopThreads{false};
    std::mutex cycleMutex;
    bool deadmanHeld = false;
    std::thread cycleThread;
    std::thread statusThread;
};

TEST_F(RobotTableAccessTest, CreatedRobotIsInTheTable)
{
    // The same object, not an equal one: requests by number reach the robot that the fixture
    // holds.
    EXPECT_EQ(robotOfNumber(1), robotSlot);
    EXPECT_TRUE(robots.robotFacts(1).exists);
    EXPECT_TRUE(robots.robotFacts(1).jobExists);
    EXPECT_EQ(robots.robotFacts(1).axisNum, 6);
    EXPECT_EQ(robots.robotType(1), 1);
    EXPECT_TRUE(robots.robotFacts(1).servoMapValid);
}

TEST_F(RobotTableAccessTest, DeadmanSwitchesTheServoOnAndOffInTeachMode)
{
    servoOnInTeachMode();
    EXPECT_EQ(robots.robotStatus(1).runState, RUN_STOPPED);
    // The drive's own state is checked beside the robot's: 7 while the servo runs, something else
    // once the deadman is released.
    EXPECT_EQ(robotSlot->getServoDriveState(), 7);

    deadman(0);
    refreshServoState();
    EXPECT_EQ(robots.robotStatus(1).runState, RUN_POWER_OFF);
    EXPECT_NE(robotSlot->getServoDriveState(), 7);
    EXPECT_EQ(robots.robotStatus(1).servoState, 1);  // ready again for the next press

    // Takes the servo from ready to stopped. The press below still makes the servo task count a
    // round, so deadman() returns, but no power follows.
    EXPECT_EQ(servoReports(exchange(0x2001, R"({"robot":1,"status":0})")), std::vector<int>{0});
    deadman(1);
    EXPECT_EQ(robots.robotStatus(1).runState, RUN_POWER_OFF);  // a stopped servo ignores the deadman
    EXPECT_NE(robotSlot->getServoDriveState(), 7);
}

TEST_F(RobotTableAccessTest, JogMovesTheRobotUntilTheStopRequest)
{
    servoOnInTeachMode();
    const double start = target(0);
    // The pendant numbers axes from 1, so axis 1 here is index 0 in target() and in cmdJointPos().
    exchange(0x2901, R"({"axis":1,"direction":1})");
    EXPECT_FALSE(PendantJog::get().stopped(1));
    // The pendant repeats the jog command while the key is held.
    const bool moved = waitUntil(
        [&] {
            exchange(0x2901, R"({"axis":1,"direction":1})");
            return std::fabs(target(0) - start) > 0.01;
        },
        10000);
    ASSERT_TRUE(moved);
    // Checked while the key still counts as held, so that the later wait for jogFinished sees a
    // real change.
    EXPECT_FALSE(robots.robotStatus(1).jogFinished);

    exchange(0x2902, R"({"axis":1})");
    EXPECT_TRUE(PendantJog::get().stopped(1));
    // The stop request only asks for the end; the robot may still be slowing down. Its resting
    // position is taken once the task has ended and the motion is reported finished.
    ASSERT_TRUE(waitUntil([&] { return !robots.jogTaskRunning() && robots.robotStatus(1).jogFinished; }, 10000));
    const double stoppedAt = target(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The 100 ms leave time for dozens of bus steps, and none may shift the target, hence the
    // exact comparison.
    EXPECT_EQ(target(0), stoppedAt);
    EXPECT_GT(std::fabs(stoppedAt - start), 0.01);
    // The joint moved in the commanded direction (the command position is in degrees).
    EXPECT_GT(robotSlot->cmdJointPos()[0], 0.0);
}

TEST_F(RobotTableAccessTest, JogWithoutRunningServoStartsNothing)
{
    exchange(0x2901, R"({"axis":1,"direction":1})");
    // Something that must not happen cannot be waited for, so the test gives a wrongly started
    // task 50 ms to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(robots.jogTaskRunning());
    EXPECT_EQ(robotSlot->MotionState.load(), 0);
}

TEST_F(RobotTableAccessTest, JogOfAServoNotRunningIsRefusedWithItsMessage)
{
    framesBeforeProbe(client);  // the reports of the robot's start
    // Calls the table access directly instead of sending a jog request, so the message comes from
    // there and not from the handling of a command.
    robots.dotMove(0, 1, 0);
    std::vector<int> codes;
    for (const Frame& f : framesBeforeProbe(client))
        if (f.command >= 0x2b03 && f.command <= 0x2b05) codes.push_back(parse(f.data)["code"].asInt());
    // Three frame codes are collected, so a second message of another of these kinds would fail
    // the test too.
    EXPECT_EQ(codes, std::vector<int>{0x1005});
    EXPECT_FALSE(robots.jogTaskRunning());
}

TEST_F(RobotTableAccessTest, JobStartRunsTheJobAndReportsItsDoneLines)
{
    ASSERT_TRUE(
        testsupport::writeFile("job/R1/MAIN.JBR",
                               "//DIR\n//JOB\n//NAME MAIN\n//POS\n///NPOS 1,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                               "P001 = 0,0,0,0,0,0,0,5,0,0,0,0,0,0\n"
                               "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                               "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                               "MOVJ P001 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0\nEND\n"));
    // In run mode the servo goes on without a deadman press, so the status rounds have to be
    // running before the request.
    ControllerState::get().m_teachState = MODE_RUN;
    startStatusRounds();
    exchange(0x2001, R"({"robot":1,"status":1})");
    std::vector<Frame> frames =
        exchange(0x2501, R"({"robot":1,"jobname":"MAIN","suffixname":".JBR","line":1,"index":1})");
    EXPECT_FALSE(refused(frames));

    std::vector<int> done;
    // Done lines arrive over many polls and are gathered across them. An idle job alone is not
    // enough: before the start it looks just the same, so at least one done line must have come
    // and the motion must be over.
    const bool ended = waitUntil(
        [&] {
            for (const Frame& f : framesBeforeProbe(client))
                if (f.command == 0x3501) done.push_back(parse(f.data)["num"].asInt());
            return jobIdle() && robots.robotStatus(1).jobRunStatus == 0 && !done.empty() &&
                   robotSlot->MotionState.load() == 0;
        },
        20000);
    ASSERT_TRUE(ended);
    EXPECT_NE(std::find(done.begin(), done.end(), 1), done.end());  // the MOVJ line
    EXPECT_NEAR(robotSlot->cmdJointPos()[0], 5.0, 0.01);
}

// The same command sets one of two speeds depending on the mode. The last check shows that the 40
// sent in teach mode leaves the run speed at 30.
TEST_F(RobotTableAccessTest, SpeedChangeReachesTheRobotInEachMode)
{
    ControllerState::get().m_teachState = 2;  // run mode sets the job run speed
    exchange(0x2601, R"({"robot":1,"speed":30})");
    EXPECT_EQ(robotOfNumber(1)->params().runSpeedStage, 30);
    ControllerState::get().m_teachState = 0;  // teach mode sets the jog speed
    exchange(0x2601, R"({"robot":1,"speed":40})");
    EXPECT_EQ(robotOfNumber(1)->jogState().jogSpeedStage.load(), 40);
    EXPECT_EQ(robotOfNumber(1)->params().runSpeedStage, 30);
}

TEST_F(RobotTableAccessTest, RobotNumbersWithoutRobotAreRefused)
{
    // Covers numbers below the range, such as 0 and -1, and robots that do not exist: with one
    // robot set up, even 2 is refused.
    struct Case {
        int code;
        const char* data;
    };
    const Case cases[] = {
        {0x2001, R"({"robot":0,"status":1})"}, {0x2001, R"({"robot":2,"status":1})"},
        {0x2001, R"({"robot":5,"status":1})"}, {0x2311, R"({"robot":2})"},
        {0x2311, R"({"robot":-1})"},           {0x2501, R"({"robot":3,"jobname":"MAIN","suffixname":".JBR","line":1})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_TRUE(refused(exchange(c.code, c.data)));
    }
    // The refused requests must not have reached the one robot there is.
    EXPECT_EQ(robots.robotStatus(1).servoState, 0);
    EXPECT_EQ(robots.robotStatus(1).runState, RUN_POWER_OFF);
}

TEST_F(RobotTableAccessTest, NumbersWithoutRobotAnswerLikeNoRobot)
{
    for (int n : {0, 2, 4, 5}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(robots.robotFacts(n).exists);
        EXPECT_FALSE(robots.robotFacts(n).jobExists);
        EXPECT_EQ(robots.robotStatus(n).servoState, 0);
        EXPECT_EQ(robots.robotStatus(n).runState, 0);
        // A number without a robot counts as finished and stopped, so a wait for the end of its
        // jog returns at once.
        EXPECT_TRUE(robots.robotStatus(n).jogFinished);
        EXPECT_TRUE(PendantJog::get().stopped(n));
        EXPECT_EQ(robots.robotStatus(n).jobRunStatus, 0);
        Json::Value v;
        EXPECT_FALSE(robots.readModelFile(n, v));
        EXPECT_FALSE(robots.modifyModelFile(n, v));
        // These give no result to compare; what counts is that they return without a robot behind
        // them.
        robots.manBeg(n);
        robots.setJogCommand(n, 0, 0, 1.0);
        robots.jobClear(n);
    }
    // The same read succeeds for robot 1, so the failures above come from the numbers and not from
    // the model files.
    Json::Value model;
    EXPECT_TRUE(robots.readModelFile(1, model));
    EXPECT_TRUE(model.isMember("Link&CoupleCoe"));
}

}  // namespace

namespace {

// A rebuilt robot replaces the old one in the table and its job manager, keeps its servo
// state (running becomes ready) and its parameter check; a request for another robot count
// rebuilds nothing.
TEST_F(RobotTableAccessTest, RecreationReplacesTheRobotAndKeepsWhatMustSurvive)
{
    struct Case {
        int before, after;
        bool paramValid;
    };
    // Running (3) comes back as ready (1), while 2 and 0 stay as they are. The parameter flag is
    // tried with both values, so a fixed result would fail.
    for (const Case& c : {Case{3, 1, false}, Case{2, 2, true}, Case{0, 0, false}}) {
        // Holding the old robot keeps its memory in use, so the new one cannot get the same
        // address and the inequality below means something.
        const std::shared_ptr<Robot> old = robotOfNumber(1);
        ASSERT_TRUE(old);
        old->setServoState(c.before);
        old->setParamValidFlag(c.paramValid);
        robots.recreateRobot(0);
        // Fetched from the table again, because the fixture's pointer still refers to the replaced
        // robot.
        robotSlot = robotOfNumber(1);
        ASSERT_TRUE(robotSlot);
        EXPECT_NE(robotSlot, old);
        EXPECT_EQ(robotSlot->getServoState(), c.after) << c.before;
        EXPECT_EQ(robotSlot->getParamValidFlag(), c.paramValid);
        EXPECT_EQ(robotJobs[0]->getRobot(), robotSlot);
        EXPECT_TRUE(StartupStatus::get().robotsReady.load());
    }
    const std::shared_ptr<Robot> kept = robotOfNumber(1);
    // The sum must match the one robot set up: 2 leaves the same object in the table, 1 puts a new
    // one there.
    robots.recreateAllRobots(parse(R"({"sum":2})"));
    EXPECT_EQ(robotOfNumber(1), kept);
    robots.recreateAllRobots(parse(R"({"sum":1})"));
    robotSlot = robotOfNumber(1);
    EXPECT_NE(robotSlot, kept);
    EXPECT_EQ(robotJobs[0]->getRobot(), robotSlot);
}

}  // namespace

namespace {

// A robot whose global background programs ran is rebuilt with them stopped, and the new job
// manager starts the self-start program of the model file again.
TEST_F(RobotTableAccessTest, RecreationRestartsTheSelfStartProgramWhenGlobalProgramsRan)
{
    // The TIMER line keeps the program going long enough to be still running when the robot is
    // rebuilt.
    ASSERT_TRUE(testsupport::writeFile("job/R1/S.JBPG",
                                       "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\n"
                                       "ROBOTTYPE = [R_GENERAL_6S]\nDOUBLEROBOT = [NoCooperative]\n"
                                       "PROVERSION = [1.0.2]\nNOP\nTIMER T = 30\nEND\n"));
    Json::Value model;
    ASSERT_TRUE(robots.readModelFile(1, model));
    // The old job manager gets the name through its setter below; the new one has only this entry
    // to take it from.
    model["globalPthread"]["jobname"] = "S";
    ASSERT_TRUE(robots.modifyModelFile(1, model));
    const std::shared_ptr<RobotJob> oldJob = robotJobs[0];
    oldJob->setSelfStartPthreadName("S");
    ASSERT_EQ(oldJob->startGlobalPthread(), 1);
    robots.recreateRobot(0);
    const std::shared_ptr<RobotJob> newJob = robotJobs[0];
    ASSERT_NE(newJob, oldJob);
    // Checked right after the rebuild, without a wait: the old programs must have ended by the
    // time recreateRobot() returns.
    EXPECT_FALSE(oldJob->hasAnyGlobalPthread());
    EXPECT_EQ(newJob->getGlobalPthreadNames(), std::vector<std::string>{"S"});
    // Stopped here, or the timer would carry the program on into TearDown.
    newJob->stopAllPthread(true);
    EXPECT_TRUE(waitUntil([&] { return !newJob->hasAnyGlobalPthread() && !oldJob->hasAnyGlobalPthread(); }, 5000));
}

}  // namespace
