// The remote-IO control passes: PLC inputs to queued pendant commands, stations and their
// reservation queue, the reset move, the status outputs and the safe-position test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "remote_test_fixture.h"

using namespace remotetest;

namespace {

constexpr int START = 1, STOP = 2, PAUSE = 3, POS_RESET = 4, FAULT_RESET = 5, PROGRAM1 = 11;

struct ControlBed : RemoteBed {
    explicit ControlBed(int robotCount = 1, bool reserve = false) : RemoteBed(robotCount)
    {
        // The flag lives in a process-wide object, so each bed sets it explicitly and does not
        // rely on what the test before left there.
        StartupStatus::get().ioRemote.remoteUseReserveModeFlag = reserve;
        edit([](Json::Value& f) {
            Json::Value& r = f["RemoteIO"][0];
            r["inPort"]["start"] = START;
            r["inPort"]["stop"] = STOP;
            r["inPort"]["pause"] = PAUSE;
            r["inPort"]["posReset"] = POS_RESET;
            r["inPort"]["faultReset"] = FAULT_RESET;
            // Program k listens on input 11 + k, starts JOB(k + 1) for k + 2 cycles and reports on
            // output 30 + k. JOB1 therefore has port 11, 2 cycles and output 30.
            for (int k = 0; k < 3; ++k) {
                r["program"][k]["port"] = PROGRAM1 + k;
                r["program"][k]["name"] = "JOB" + std::to_string(k + 1);
                r["program"][k]["times"] = k + 2;
                r["outPort"]["program" + std::to_string(k + 1)] = 30 + k;
            }
            r["outPort"]["posReset"] = 20;
        });
        initAllIOControl();
    }
    void pass(int phase = 0) { ioControlPass(phase); }
    // The input stays set after the call, so every later pass sees it as held until release() is
    // called.
    void press(int port)
    {
        FakeIo::inputs()[port] = 1;
        pass();
    }
    void release(int port)
    {
        FakeIo::inputs()[port] = 0;
        pass();
    }
    // A tap takes two passes, one for each edge, which matters to tests that count passes.
    void tap(int port)
    {
        press(port);
        release(port);
    }
    // A program select held for ms, then released.
    void hold(int port, uint64_t ms)
    {
        // Time comes from the fake clock, so nothing really waits. No pass runs while the input is
        // held after the first one, so the length of the hold is judged in the pass that sees the
        // release.
        FakeIo::inputs()[port] = 1;
        pass();
        FakeIo::now() += ms;
        FakeIo::inputs()[port] = 0;
        pass();
    }
    std::vector<std::string> take()
    {
        // The lines are cleared once read, so the next call returns only the commands queued since
        // this one.
        std::vector<std::string> l = pendant.lines();
        pendant.clear();
        return l;
    }
};

}  // namespace

// Both inputs rise in the same pass and the stop wins. The expected list is complete, so it also
// proves that no job start was queued after the stop commands.
TEST(RemoteIoControl, StopAndStartInOnePassStopsAndDropsTheStart)
{
    ControlBed bed(2, true);
    ControllerState::get().m_teachState.store(MODE_TEACH);
    FakeIo::inputs()[STOP] = 1;
    FakeIo::inputs()[START] = 1;
    bed.pass();
    const std::vector<std::string> expected = {
        R"(0x2101 {"mode":1})",
        R"(0x5001 {"mode":1,"robot":1})",
        R"(0x2401 {"robot":1,"type":1})",
        R"(0x2001 {"robot":1,"status":0})",
        R"(0x2001 {"robot":1,"status":1})",
    };
    EXPECT_EQ(bed.take(), expected);
    EXPECT_EQ(bed.io()->robotRunStatus, REMOTE_IDLE);
}

TEST(RemoteIoControl, InputActiveAtActivationNeedsARelease)
{
    ControlBed bed;
    // Setting the input and initialising again makes the stop active at the moment of activation.
    // Such an input counts as already seen, so it acts only after a release and a new press.
    FakeIo::inputs()[STOP] = 1;
    initAllIOControl();
    bed.pass();
    EXPECT_TRUE(bed.take().empty());
    bed.release(STOP);
    bed.press(STOP);
    EXPECT_FALSE(bed.take().empty());
}

TEST(RemoteIoControl, ProgramSelectCountsOnlyAfterMoreThanTheHoldTime)
{
    ControlBed bed;
    // The limit is strict: exactly 500 ms is still ignored, and 501 ms selects the program.
    bed.hold(PROGRAM1, 500);
    EXPECT_TRUE(bed.take().empty());
    bed.robots_.s.jobRunStatus = 2;
    bed.hold(PROGRAM1, 501);
    const std::vector<std::string> l = bed.take();
    // This must be an ASSERT, because size() is unsigned and l.size() - 2 would wrap around for a
    // shorter list.
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l[l.size() - 2], R"(0x5011 {"index":2,"robot":1})");
    EXPECT_NE(l.back().find(R"("jobname":"JOB1")"), std::string::npos);
    EXPECT_NE(l.back().find(R"("teachState":1)"), std::string::npos);
    EXPECT_EQ(bed.io()->curStation, 1);
    // Without reservation mode the physical start input does nothing, and a second program
    // while one runs is dropped.
    bed.tap(START);
    bed.hold(PROGRAM1 + 1, 600);
    EXPECT_TRUE(bed.take().empty());
}

// In reservation mode a program select only queues its station. Input 12 belongs to station 2,
// kept at stations[1], whose status goes from 0 to 1 and back to 0 when the same input is used
// again.
TEST(RemoteIoControl, ReservationSecondPressCancels)
{
    ControlBed bed(1, true);
    bed.hold(PROGRAM1 + 1, 600);
    {
        // The lock covers only the comparison and is released at the end of the block, so it is
        // not held while the next hold() runs its passes.
        std::lock_guard<std::mutex> guard(bed.io()->lock);
        EXPECT_EQ(bed.io()->reserveQueue, std::list<int>{2});
        EXPECT_EQ(bed.io()->stations[1].status, 1);
    }
    bed.hold(PROGRAM1 + 1, 600);
    std::lock_guard<std::mutex> guard(bed.io()->lock);
    EXPECT_TRUE(bed.io()->reserveQueue.empty());
    EXPECT_EQ(bed.io()->stations[1].status, 0);
}

TEST(RemoteIoControl, ReserveIsStartReservesAndStarts)
{
    ControlBed bed(1, true);
    // With this setting the select input alone both reserves the station and starts it, so START
    // is never pressed here.
    bed.edit([](Json::Value& f) { f["RemoteIO"][0]["reserveIsStart"] = true; });
    bed.robots_.s.servoState = 0;
    bed.hold(PROGRAM1 + 2, 600);
    const std::vector<std::string> l = bed.take();
    ASSERT_FALSE(l.empty());
    // The servo state was set to 0 above, so the servo command has to come before the job start,
    // which is the last line.
    EXPECT_EQ(l.front(), R"(0x2001 {"robot":1,"status":1})");
    EXPECT_NE(l.back().find(R"("jobname":"JOB3")"), std::string::npos);
    EXPECT_EQ(bed.io()->curStation, 3);
    EXPECT_EQ(bed.io()->robotRunStatus, REMOTE_RUNNING);
}

// Stations 1 and 2 are reserved and START begins the first. Once its job has ended with all cycles
// done, a single pass moves station 1 to the finished queue with status 3 and starts station 2.
TEST(RemoteIoControl, NextReservedStationStartsAfterAllCycles)
{
    ControlBed bed(1, true);
    bed.hold(PROGRAM1, 600);
    bed.hold(PROGRAM1 + 1, 600);
    bed.press(START);
    EXPECT_EQ(bed.io()->curStation, 1);
    bed.take();
    bed.robots_.s.servoState = 3;
    bed.robots_.s.jobRunStatus = 2;
    // This pass runs with the job status at 2, so the control sees the job running before it sees
    // it ended.
    bed.release(START);
    bed.robots_.s.jobRunStatus = 0;
    bed.robots_.s.fullEnd = true;
    bed.pass();
    const std::vector<std::string> l = bed.take();
    ASSERT_FALSE(l.empty());
    EXPECT_NE(l.back().find(R"("jobname":"JOB2")"), std::string::npos);
    std::lock_guard<std::mutex> guard(bed.io()->lock);
    EXPECT_EQ(bed.io()->curStation, 2);
    EXPECT_EQ(bed.io()->finishedQueue, std::list<int>{1});
    EXPECT_EQ(bed.io()->stations[0].status, 3);
    EXPECT_EQ(bed.io()->robotRunStatus, REMOTE_RUNNING);
}

// A stop counts the running station as finished even though its cycles are not complete, and
// clears both curStation and lastStation, so the station is not taken up again by itself.
TEST(RemoteIoControl, StopDuringAStationFinishesIt)
{
    ControlBed bed(1, true);
    bed.hold(PROGRAM1, 600);
    bed.tap(START);
    bed.tap(STOP);
    std::lock_guard<std::mutex> guard(bed.io()->lock);
    EXPECT_EQ(bed.io()->curStation, 0);
    EXPECT_EQ(bed.io()->lastStation, 0);
    EXPECT_EQ(bed.io()->finishedQueue, std::list<int>{1});
    EXPECT_EQ(bed.io()->stations[0].status, 3);
}

TEST(RemoteIoControl, PositionResetWithWrongExternalAxisCountIsRefused)
{
    ControlBed bed;
    // The robot now reports one external axis more than the reset position was set up for. The
    // move is refused before any instruction is built, and the record stays idle so that other
    // commands are still accepted.
    bed.robots_.s.externalAxes = 1;
    bed.tap(POS_RESET);
    EXPECT_EQ(bed.io()->robotRunStatus, REMOTE_IDLE);
    EXPECT_FALSE(bed.io()->resetting);
    EXPECT_EQ(bed.pendant.codes().back(), 0x1601);
    EXPECT_TRUE(bed.robots_.instructions.empty());
    // The pendant's reset (0x2F17) applies the same check.
    moveToResetPos(0);
    EXPECT_TRUE(bed.robots_.instructions.empty());
}

TEST(RemoteIoControl, ResetMoveCompletesAfterSixUnpausedPasses)
{
    ControlBed bed;
    bed.edit([](Json::Value& f) {
        // Index 6 of the IOReset lists stands for output 7, which is checked at the end of the
        // test.
        f["RemoteIO"][0]["IOReset"]["enable"][6] = 1;
        f["RemoteIO"][0]["IOReset"]["value"][6] = 1;
    });
    // The output is set beforehand, so the 0 read after the tap proves that starting the move
    // clears it. It returns to 1 only when the move has completed.
    FakeIo::outputs()[20] = 1;
    bed.tap(POS_RESET);
    ASSERT_TRUE(bed.io()->resetting);
    EXPECT_EQ(FakeIo::outputs()[20], 0);
    ASSERT_EQ(bed.robots_.instructions.size(), 1u);
    const std::vector<std::string> started = bed.take();
    EXPECT_NE(started.back().find(R"("noFileRun":true)"), std::string::npos);
    // The release pass counts one; four more leave it running, the sixth completes it.
    for (int i = 0; i < 4; ++i) bed.pass();
    EXPECT_TRUE(bed.io()->resetting);
    bed.pass();
    EXPECT_FALSE(bed.io()->resetting);
    const std::vector<std::string> expected = {R"(0x2314 {"robot":1})", R"(0x5011 {"index":0,"robot":1})"};
    EXPECT_EQ(bed.take(), expected);
    EXPECT_EQ(FakeIo::outputs()[20], 1);
    EXPECT_EQ(FakeIo::outputs()[7], 1);
}

// The fake robot turns the move down. The record must then fall back to idle at once, since it
// would otherwise wait for the end of a move that never began.
TEST(RemoteIoControl, ResetNotStartedWhenTheMoveIsNotTaken)
{
    ControlBed bed;
    bed.robots_.taken = false;
    bed.tap(POS_RESET);
    EXPECT_FALSE(bed.io()->resetting);
    EXPECT_EQ(bed.io()->robotRunStatus, REMOTE_IDLE);
}

TEST(RemoteIoControl, ResetMoveInstructionByWayAndExternalAxes)
{
    IoControl io(0);
    // The values 1 to 7 and 10 to 14 differ from one another, so a value written to the wrong
    // place in the instruction shows up.
    for (int i = 0; i < 7; ++i) io.pos[static_cast<size_t>(i)] = i + 1;
    for (int j = 0; j < 5; ++j) io.posSync[static_cast<size_t>(j)] = 10 + j;
    const struct {
        int returnWay, externalAxes, type;
        double velocity;
    } cases[] = {{0, 0, 1, 10.0}, {0, 2, 32, 10.0}, {1, 0, 2, 100.0}, {1, 2, 33, 100.0}};
    // Way 0 gives type 1 at velocity 10 and way 1 gives type 2 at velocity 100. External axes
    // change the type only, to 32 and 33.
    for (const auto& c : cases) {
        io.returnWay = c.returnWay;
        const Json::Value m = resetMoveInstruction(io, c.externalAxes);
        EXPECT_EQ(m["type"].asInt(), c.type);
        EXPECT_DOUBLE_EQ(m["velocity"].asDouble(), c.velocity);
        const Json::Value& data = m["RobotPos"]["data"];
        ASSERT_GE(data.size(), 19u) << writeFastJson(m);
        // The seven axis values fill entries 7 to 13 and the five external ones entries 14 to 18.
        // The first entries are a header that stays apart from the position.
        EXPECT_DOUBLE_EQ(data[7].asDouble(), 1.0);
        EXPECT_DOUBLE_EQ(data[13].asDouble(), 7.0);
        EXPECT_DOUBLE_EQ(data[14].asDouble(), 10.0);
        EXPECT_DOUBLE_EQ(data[18].asDouble(), 14.0);
        EXPECT_DOUBLE_EQ(data[0].asDouble(), 0.0);
    }
}

TEST(RemoteIoControl, ModbusStationAboveTenIgnored)
{
    ControlBed bed(1, true);
    // Only stations 1 to 10 exist, so 11 starts nothing and does not block the valid request for
    // station 2 that follows.
    setRemoteStartTrigger(*bed.io(), 11);
    bed.pass();
    EXPECT_TRUE(bed.take().empty());
    setRemoteStartTrigger(*bed.io(), 2);
    bed.pass();
    EXPECT_EQ(bed.io()->curStation, 2);
}

// Run mode turns the control off, teach mode allows it only without a connected pendant, and a
// Modbus connection turns it off in a state that was active just before.
TEST(RemoteIoControl, InactiveWhileModbusOrRunModeOrTeachWithPendant)
{
    ControlBed bed;
    ControllerState& cs = ControllerState::get();
    cs.m_teachState.store(MODE_RUN);
    EXPECT_FALSE(ioControlActive());
    cs.m_teachState.store(MODE_TEACH);
    cs.m_teachBoxConnected.store(true);
    EXPECT_FALSE(ioControlActive());
    cs.m_teachBoxConnected.store(false);
    EXPECT_TRUE(ioControlActive());
    setModbusConnectedProbe([] { return true; });
    EXPECT_FALSE(ioControlActive());
    // A null probe counts as not connected. Setting it here also keeps the probe from staying in
    // force for later tests.
    setModbusConnectedProbe(nullptr);
    cs.m_teachState.store(MODE_REMOTE);
    EXPECT_TRUE(ioControlActive());
}

// The job of a robot that is still ending when the control starts over.
FakeRobots* g_settlingRobots = nullptr;
// settlingSleep receives nothing but the time, so the robot and its next state are handed over
// through these globals.
int g_settledStatus = 0;
// The job state changes only during the sleep, so an initialisation that read it just once
// beforehand would keep the old value.
void settlingSleep(int ms)
{
    FakeIo::sleepMs(ms);
    if (g_settlingRobots) g_settlingRobots->s.jobRunStatus = g_settledStatus;
}

TEST(RemoteIoControl, InitWaitsForAJobThatHasNotStoppedAndTakesItsStateAgain)
{
    struct Case {
        int before;
        int after;
        int settleMs;  // 0: the default
        uint64_t waitedMs;
    };
    // An idle job costs no wait. Any other state costs exactly one settle time, after which the
    // state is read again and taken as it is: a job still at 1 gives 1 after 1000 ms, without a
    // second wait.
    const Case cases[] = {{0, 0, 0, 0}, {2, 0, 0, 1000}, {1, 1, 0, 1000}, {2, 0, 250, 250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " -> " << c.after << " settle " << c.settleMs);
        ControlBed bed;
        if (c.settleMs != 0) setIoControlInitSettleMs(c.settleMs);
        remoteIo().sleepMs = settlingSleep;
        g_settlingRobots = &bed.robots_;
        g_settledStatus = c.after;
        bed.robots_.s.jobRunStatus = c.before;
        const uint64_t t0 = FakeIo::now();
        initAllIOControl();
        // The bed is destroyed at the end of each round, so the pointer to its robots must not
        // outlive it.
        g_settlingRobots = nullptr;
        // The settle time is a process-wide setting and goes back to its default for the next case
        // and for later tests.
        setIoControlInitSettleMs(1000);
        EXPECT_EQ(FakeIo::now() - t0, c.waitedMs);
        std::lock_guard<std::mutex> guard(bed.io()->lock);
        EXPECT_EQ(bed.io()->robotRunStatus, c.after);
    }
}

void realSleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(RemoteIoControl, CheckTaskWakesTheControlOnlyOnceActiveAndInitialisesTheRecords)
{
    ControlBed bed;
    // The control runs in a thread of its own here, so it has to sleep for real. The fake sleep
    // would only move the fake clock.
    remoteIo().sleepMs = realSleep;
    setIoControlCheckPeriodMs(5);
    ControllerState::get().m_teachState.store(MODE_RUN);
    FakeIo::outputs()[20] = 1;
    FakeIo::outputs()[30] = 1;
    FakeIo::inputs()[STOP] = 1;  // held while the control comes back
    {
        std::lock_guard<std::mutex> guard(bed.io()->lock);
        // These leftovers of an earlier run, like the two outputs set above, must be gone once the
        // control has been activated.
        bed.io()->robotRunStatus = REMOTE_RUNNING;
        bed.io()->curStation = 1;
    }
    std::atomic<bool> woken{false};
    std::future<void> control = std::async(std::launch::async, [&] {
        awaitIoControlActivation();
        woken = true;
    });
    // At a check period of 5 ms this leaves room for about twenty checks, so a control that
    // ignored the run mode would have woken by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(woken.load());  // run mode: the control stays asleep

    ControllerState::get().m_teachState.store(MODE_REMOTE);
    // The generous limit is there for slow machines, as the change is normally noticed within a
    // few check periods.
    ASSERT_EQ(control.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    setIoControlCheckPeriodMs(1000);
    EXPECT_EQ(FakeIo::outputs()[20], 0);
    EXPECT_EQ(FakeIo::outputs()[30], 0);
    {
        std::lock_guard<std::mutex> guard(bed.io()->lock);
        EXPECT_EQ(bed.io()->robotRunStatus, REMOTE_IDLE);
        EXPECT_EQ(bed.io()->curStation, 0);
    }
    // The stop input held at activation must be released first.
    bed.pass();
    EXPECT_TRUE(bed.take().empty());
    bed.release(STOP);
    bed.press(STOP);
    EXPECT_FALSE(bed.take().empty());
}

TEST(RemoteIoControl, ProgramOutputsSteadyForCurrentBlinkingForReserved)
{
    ControlBed bed(1, true);
    bed.hold(PROGRAM1, 600);
    bed.hold(PROGRAM1 + 1, 600);
    bed.robots_.s.jobRunStatus = 2;
    bed.tap(START);
    std::vector<int> second;
    for (int phase = 0; phase < 6; ++phase) {
        bed.pass(phase);
        EXPECT_EQ(FakeIo::outputs()[30], 1);
        second.push_back(FakeIo::outputs()[31]);
    }
    // The blink follows the phase passed to the control: on for phases 0 to 2 and off for 3 to 5.
    // The output of the current station is not affected by it.
    EXPECT_EQ(second, (std::vector<int>{1, 1, 1, 0, 0, 0}));
}

TEST(RemoteIoControl, QueueReportOrder)
{
    ControlBed bed(1, true);
    bed.edit([](Json::Value& f) { f["RemoteIO"][0]["program"][5]["name"] = "OTHER"; });
    bed.hold(PROGRAM1 + 2, 600);
    bed.hold(PROGRAM1, 600);
    Json::Value reply;
    ASSERT_TRUE(sendRemoteProgQueueStatus(0, reply));
    EXPECT_EQ(reply["current"]["station"].asInt(), 0);
    std::vector<int> order;
    for (const Json::Value& e : reply["queue"]) order.push_back(e["station"].asInt());
    // Reserved stations come first in the order they were selected, 3 before 1. The other named
    // stations follow by number, 2 and then 6, the latter being program[5].
    EXPECT_EQ(order, (std::vector<int>{3, 1, 2, 6}));
    EXPECT_TRUE(reply["queue"][0].isMember("status"));

    StartupStatus::get().ioRemote.remoteUseReserveModeFlag = false;
    Json::Value plain;
    sendRemoteProgQueueStatus(0, plain);
    // Without reservation mode the entries carry no status, so a reader must not expect that
    // member.
    EXPECT_FALSE(plain["queue"][0].isMember("status"));
    EXPECT_FALSE(sendRemoteProgQueueStatus(2, plain));
}

// A job is continued only if it is the one started last. The name is compared at each start, so
// after another job has run the command carries 0 although the flag in the record stays true.
TEST(RemoteIoControl, ContinueRunFollowsTheFlagAndTheLastJob)
{
    ControlBed bed;
    bed.robots_.s.lastStartName = "JOB1";
    bed.hold(PROGRAM1, 600);
    EXPECT_NE(bed.take().back().find(R"("continueRun":1)"), std::string::npos);
    // The stop ends the first run, because a program selected while another is running would be
    // dropped.
    bed.tap(STOP);
    bed.take();
    bed.robots_.s.lastStartName = "OTHER";
    bed.hold(PROGRAM1, 600);
    EXPECT_NE(bed.take().back().find(R"("continueRun":0)"), std::string::npos);
    EXPECT_TRUE(bed.io()->continueRun);
}

TEST(RemoteIoCheck, SafePositionWithinDeviationPasses)
{
    ControlBed bed;
    bed.edit([](Json::Value& f) {
        Json::Value& p = f["RemoteIO"][0]["posReset"];
        p["safeEnable"] = true;
        for (int i = 0; i < 7; ++i) {
            p["pos"][i] = 10.0;
            p["deviation"][i] = 1.0;
        }
    });
    const struct {
        // With the position at 10 and a deviation of 1, both limits still pass: 9.0 and 11.0 are
        // accepted, 11.0001 and 8.9 are not. NaN fails every comparison, so the test has to ask
        // whether a value is inside; asking whether it is outside would let NaN pass.
        double value;
        bool passes;
    } cases[] = {{9.0, true}, {11.0, true}, {11.0001, false}, {8.9, false}, {std::nan(""), false}};
    for (const auto& c : cases) {
        for (double& j : bed.robots_.joints) j = 10.0;
        // Six joints stay exactly in position and one is moved, so a single joint out of range is
        // enough for a refusal.
        bed.robots_.joints[2] = c.value;
        EXPECT_EQ(checkRobotSafePos(0), c.passes) << c.value;
        EXPECT_EQ(isRobotAtResetPos(0), c.passes) << c.value;
    }
    const std::vector<std::string> frames = bed.pendant.frames();
    ASSERT_FALSE(frames.empty());
    // rfind with position 0 matches only at the start, so this checks that the last frame begins
    // with the code written in decimal.
    EXPECT_EQ(frames.back().rfind(std::to_string(0x2f16) + " ", 0), 0u);
    // In remote mode a refusal also stops; in teach mode it does not.
    EXPECT_TRUE(bed.io()->inPorts["stop"].triggered);
    // The trigger is cleared by hand, as it would otherwise still be set from remote mode and hide
    // what teach mode does.
    bed.io()->inPorts["stop"].triggered = false;
    ControllerState::get().m_teachState.store(MODE_TEACH);
    EXPECT_FALSE(checkRobotSafePos(0));
    EXPECT_FALSE(bed.io()->inPorts["stop"].triggered);
    EXPECT_FALSE(checkRobotSafePos(3));
}

TEST(RemoteIoCheck, SafeEnableOffOrResetByFilePassesAnywhere)
{
    ControlBed bed;
    // The joints are far from any reset position, so the checks can pass only because the test is
    // switched off or the reset is done by file.
    for (double& j : bed.robots_.joints) j = 500.0;
    EXPECT_TRUE(checkRobotSafePos(0));
    EXPECT_TRUE(checkRobotStartPos(0));
    bed.edit([](Json::Value& f) {
        f["RemoteIO"][0]["posReset"]["safeEnable"] = true;
        f["RemoteIO"][0]["posReset"]["selectPiontOrFile"] = 1;
    });
    EXPECT_TRUE(checkRobotSafePos(0));
}

TEST(RemoteIoCheck, ServoErrorDrivesTheFaultOutputOnce)
{
    ControlBed bed;
    bed.edit([](Json::Value& f) { f["RemoteIO"][0]["outPort"]["fault"] = 8; });
    bed.robots_.s.servoState = 2;
    checkservoErrorStatus(0);
    // Each state is checked twice, and the four calls may produce only two writes: 1 when the
    // error appears and 0 when it has gone.
    checkservoErrorStatus(0);
    bed.robots_.s.servoState = 1;
    checkservoErrorStatus(0);
    checkservoErrorStatus(0);
    const std::vector<std::pair<int, int>> expected = {{8, 1}, {8, 0}};
    EXPECT_EQ(FakeIo::writes(), expected);
}

TEST(RemoteIoCheck, RunStatusOutputsWrittenOnChangeOnly)
{
    ControlBed bed;
    bed.edit([](Json::Value& f) {
        f["RemoteIO"][0]["outPort"]["run"] = 40;
        f["RemoteIO"][0]["outPort"]["stop"] = 41;
        f["RemoteIO"][0]["outPort"]["pause"] = 42;
    });
    // Drops the writes made while the bed was set up, so the list compared below holds only those
    // of the status update.
    FakeIo::writes().clear();
    bed.robots_.s.jobRunStatus = 2;
    updateRunStatusOutput();
    updateRunStatusOutput();
    EXPECT_EQ(FakeIo::writes(), (std::vector<std::pair<int, int>>{{40, 1}}));
    // Going from status 2 to 1 has to clear the run output as well as set the pause output, so
    // that the two are never left on together.
    bed.robots_.s.jobRunStatus = 1;
    updateRunStatusOutput();
    EXPECT_EQ(FakeIo::outputs()[40], 0);
    EXPECT_EQ(FakeIo::outputs()[42], 1);
}

TEST(RemoteIoPrograms, CountsCyclesAndNamesStations)
{
    ControlBed bed;
    bed.hold(PROGRAM1, 600);
    addRemoteProgCount(1);
    addRemoteProgCount(1);
    EXPECT_EQ(bed.io()->stations[0].count, 2);
    EXPECT_EQ(getStationName(*bed.io(), 1), "JOB1");
    // Station 0 stands for none and 11 is past the last one. Both give an empty name and are not
    // used as an index.
    EXPECT_EQ(getStationName(*bed.io(), 0), "");
    EXPECT_EQ(getStationName(*bed.io(), 11), "");
    resetRemoteProgQueue();
    EXPECT_EQ(bed.io()->curStation, 0);
    // Resetting the queue clears the current station but keeps the cycle counts.
    EXPECT_EQ(bed.io()->stations[0].count, 2);
}
