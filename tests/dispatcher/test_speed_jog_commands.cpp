/*
 * Drives the speed, jog and jog-parameter commands of the pendant through the dispatcher and
 * checks what comes back and what reaches the robots. A test arranges the fake robots and the
 * controller state, sends a command with exchange(), then compares the returned frames and the
 * call log from robots.callsCopy(). That log keeps growing until clearCalls(), so a test either
 * clears it between commands or expects the accumulated list. Whether a jog is active is held in
 * PendantJog, reached through get() and not part of the fake, so the jog tests set or end that
 * state themselves.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher_fixture.h"
#include "foundation/tasks/pendant_jog.h"

using namespace dsptest;

namespace {

using Calls = std::vector<std::string>;

// One row: the stages in force before the command, the speed requested, the exact calls in order,
// and the refusal text, where an empty string means no refusal.
struct SpeedCase {
    const char* name;
    int teachState;
    int jogSpeed;
    int runSpeed;
    int speed;
    Calls calls;
    const char* refusal;
};

class SpeedTest : public DispatcherTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(SpeedTest, SpeedChangesFollowTheModeAndEndWithTheSpeedReport)
{
    const SpeedCase& c = GetParam();
    ControllerState::get().m_teachState = c.teachState;
    // The fake's speeds are indexed from 0, while the command and the logged calls number robots
    // from 1, so entry 0 belongs to robot 1.
    robots.speeds[0].jog = c.jogSpeed;
    robots.speeds[0].run = c.runSpeed;
    const std::vector<Frame> frames = exchange({0x2601, "{\"robot\":1,\"speed\":" + std::to_string(c.speed) + "}"});
    // The order counts too: sendSpeed comes last in all the rows, refused ones included, so the
    // pendant again shows the speed really in force.
    EXPECT_EQ(robots.callsCopy(), c.calls);
    EXPECT_EQ(refusal(frames), c.refusal);
}

// Teach state 0 compares the request with the jog stage, states 1 and 2 with the run stage. In
// teach, 101 to 103 mean inching: 102 gives stage 1 and micro-dot level 100 - 102 = -2. With stage
// 1 already set, 103 writes just the level -3 and starts no adjust task. Because inching also
// stores stage 1, a plain speed of 1 is written even when the stage is already 1, which puts the
// level back to 0. An unchanged run speed still calls punchSyncRunSpeed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpeedTest,
    ::testing::Values(
        SpeedCase{"teachNew",
                  0,
                  10,
                  10,
                  50,
                  {"setJogSpeedStage(1,50)", "setMicroDotSpeed(1,0)", "startAdjustSpeedTask(1)", "sendSpeed(1)"},
                  ""},
        SpeedCase{"teachUnchanged", 0, 50, 10, 50, {"sendSpeed(1)"}, ""},
        SpeedCase{"teachOneAlwaysWritten",
                  0,
                  1,
                  10,
                  1,
                  {"setJogSpeedStage(1,1)", "setMicroDotSpeed(1,0)", "startAdjustSpeedTask(1)", "sendSpeed(1)"},
                  ""},
        SpeedCase{"inching",
                  0,
                  20,
                  10,
                  102,
                  {"setJogSpeedStage(1,1)", "setMicroDotSpeed(1,-2)", "startAdjustSpeedTask(1)", "sendSpeed(1)"},
                  ""},
        SpeedCase{"inchingLevelOnly", 0, 1, 10, 103, {"setMicroDotSpeed(1,-3)", "sendSpeed(1)"}, ""},
        SpeedCase{"teachZero", 0, 10, 10, 0, {"sendSpeed(1)"}, "Command [0x2601]Param error"},
        SpeedCase{"teach104", 0, 10, 10, 104, {"sendSpeed(1)"}, "Command [0x2601]Param error"},
        SpeedCase{"runNew",
                  2,
                  10,
                  10,
                  70,
                  {"setRunSpeedStage(1,70)", "punchSyncRunSpeed(1)", "startAdjustSpeedTask(1)", "sendSpeed(1)"},
                  ""},
        SpeedCase{"runUnchanged", 1, 10, 70, 70, {"punchSyncRunSpeed(1)", "sendSpeed(1)"}, ""},
        SpeedCase{"runInchingRefused", 2, 10, 10, 101, {"sendSpeed(1)"}, "Command [0x2601]Param error"}),
    [](const ::testing::TestParamInfo<SpeedCase>& info) { return std::string(info.param.name); });

TEST_F(DispatcherTest, SpeedChangeIsRefusedWhileAdjustingOrJogging)
{
    // A running adjustment refuses the change with message 0x3310, but the speed report is still
    // sent.
    robots.adjusting = true;
    std::vector<Frame> frames = exchange({0x2601, "{\"robot\":1,\"speed\":30}"});
    EXPECT_EQ(messageCodes(frames), std::vector<int>{0x3310});
    EXPECT_EQ(robots.callsCopy(), Calls{"sendSpeed(1)"});

    robots.adjusting = false;
    // Here the command is dropped silently: neither a message nor the closing speed report. The
    // adjusting flag is cleared first so that this check alone decides.
    robots.speedModifiable = false;
    robots.clearCalls();
    EXPECT_TRUE(exchange({0x2601, "{\"robot\":1,\"speed\":30}"}).empty());
    EXPECT_TRUE(robots.callsCopy().empty());

    // In append-run mode neither check applies and no adjust task starts.
    robots.appendRun = true;
    // speedModifiable is still false from the step above, so it is append-run alone that lets the
    // write through.
    exchange({0x2601, "{\"robot\":1,\"speed\":30}"});
    EXPECT_EQ(robots.callsCopy(), (Calls{"setJogSpeedStage(1,30)", "setMicroDotSpeed(1,0)", "sendSpeed(1)"}));

    robots.clearCalls();
    // Append-run stays on, which shows that it does not lift the refusal for motion kind 2.
    robots.at(1).motionKind = 2;
    frames = exchange({0x2601, "{\"robot\":1,\"speed\":40}"});
    EXPECT_EQ(messageCodes(frames), std::vector<int>{0x1009});
    EXPECT_EQ(robots.callsCopy(), Calls{"sendSpeed(1)"});

    robots.clearCalls();
    robots.at(1).motionKind = 0;
    // The two refusals leave a single speed report between them, unlike an out-of-range speed for
    // robot 1, which always brings its own.
    EXPECT_EQ(refusal(exchange({0x2601, "{\"robot\":5,\"speed\":40}"})), "Command [0x2601]Param error");
    EXPECT_EQ(refusal(exchange({0x2601, "{\"robot\":1,\"speed\":\"fast\"}"})), "Command [0x2601]Param error");
    EXPECT_EQ(robots.callsCopy(), Calls{"sendSpeed(1)"});
    // 0x2602 just reports the speed and changes nothing. The log was not cleared, so the earlier
    // report for robot 1 still stands before it.
    exchange({0x2602, "{\"robot\":2}"});
    EXPECT_EQ(robots.callsCopy(), (Calls{"sendSpeed(1)", "sendSpeed(2)"}));
}

// Starts from a state in which a jog is accepted, so a test needs to change just the condition it
// is about.
class JogTest : public DispatcherTest {
protected:
    void SetUp() override
    {
        DispatcherTest::SetUp();
        // Jogging is allowed: deadman pressed, robot stopped and idle.
        ControllerState::get().deadmanPressArmed = 0;
        robots.at(1).runState = 1;
        // Two external axes make axes 8 and 9 valid and leave 10 out of range.
        robots.at(1).externalAxisNum = 2;
    }
    void TearDown() override
    {
        // Ends a jog that a test left running while the fixture is still set up, hence before the
        // base teardown.
        PendantJog::get().setKeepAliveTicks(DOT_MOVE_END_QUIETLY);
        DispatcherTest::TearDown();
    }
};

// Used for both the start and the stop command; data is the raw payload, so it may be incomplete
// or not JSON at all.
struct JogCase {
    const char* data;
    Calls calls;
    const char* refusal;
};

TEST_F(JogTest, JogStartChecksAxisAndDirection)
{
    // Joint axes 1 to 6 are passed on counted from 0, so axis 3 becomes 2; external axes count
    // from 100, so axis 8 becomes 100. Axis 7 lies between the two groups and is refused. A
    // direction as small as 0.005 is refused as well, before the jog semaphore is tried.
    const JogCase cases[] = {
        {"{\"axis\":3,\"direction\":-1}", {"tryTakeJogSem(0)", "setJogCommand(1,2)", "dotMove(2,-1)"}, ""},
        {"{\"axis\":8,\"direction\":1}", {"tryTakeJogSem(0)", "setJogCommand(1,100)", "dotMove(0,101)"}, ""},
        {"{\"axis\":3,\"direction\":0.005}", {}, "Command [0x2901]Param error"},
        {"{\"axis\":7,\"direction\":1}", {}, "Command [0x2901]Param error"},
        {"{\"axis\":10,\"direction\":1}", {}, "Command [0x2901]Param error"},
        {"{\"axis\":0,\"direction\":1}", {}, "Command [0x2901]Param error"},
        {"{\"axis\":1}", {}, "Command [0x2901]Param error"},
        {"{\"axis\":1,\"direction\":\"up\"}", {}, "Command [0x2901]Param error"},
    };
    for (const JogCase& c : cases) {
        robots.clearCalls();
        // Makes the command a fresh start. If the jog of an earlier row still counted as active,
        // this one would pass as its repetition and log no semaphore or dotMove call.
        PendantJog::get().setStopped(1, true);
        EXPECT_EQ(refusal(exchange({0x2901, c.data})), c.refusal) << c.data;
        EXPECT_EQ(robots.callsCopy(), c.calls) << c.data;
        // A started jog is active; a refused one leaves the robot stopped.
        EXPECT_EQ(PendantJog::get().stopped(1), std::string(c.refusal) != "") << c.data;
        PendantJog::get().setKeepAliveTicks(DOT_MOVE_END_QUIETLY);
    }
}

TEST_F(JogTest, ExternalAxisNeedsExternalAxes)
{
    // The same command is accepted when the robot has two external axes, so the count alone causes
    // the refusal.
    robots.at(1).externalAxisNum = 0;
    EXPECT_EQ(refusal(exchange({0x2901, "{\"axis\":8,\"direction\":1}"})), "Command [0x2901]Param error");
}

TEST_F(JogTest, RepeatedJogKeepsTheRunningJogAliveAndStopEndsIt)
{
    exchange({0x2901, "{\"axis\":2,\"direction\":1}"});
    EXPECT_FALSE(PendantJog::get().stopped(1));
    robots.clearCalls();
    // Eight repeats 100 ms apart span about 800 ms, longer than the 0.5 s keep-alive, so the jog
    // survives only if the repeats renew it. They send 0.5 instead of the initial 1 to show that
    // the newest value is taken over.
    for (int i = 0; i < 8; ++i) {
        exchange({0x2901, "{\"axis\":2,\"direction\":0.5}"});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Repeated within 0.5 s: only the jog command is refreshed, the keep-alive never ran out.
    EXPECT_EQ(robots.callsCopy(), Calls(8, "setJogCommand(1,1)"));
    EXPECT_DOUBLE_EQ(robots.lastJogValue, 0.5);
    EXPECT_FALSE(PendantJog::get().stopped(1));
    robots.clearCalls();
    exchange({0x2902, "{\"axis\":2}"});
    EXPECT_EQ(robots.callsCopy(), (Calls{"setJogCommand(1,1)"}));
    EXPECT_TRUE(PendantJog::get().stopped(1));
    // Waits past the 0.5 s keep-alive, so a late stop from it would show up as a second call.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // A jog stopped by 0x2902 never runs the keep-alive's stop.
    EXPECT_EQ(robots.callsCopy().size(), 1u);
}

TEST_F(JogTest, JogWhoseRepetitionsStopEndsAfterHalfASecond)
{
    installPendantLink();
    exchange({0x2901, "{\"axis\":1,\"direction\":1}"});
    EXPECT_FALSE(PendantJog::get().stopped(1));
    // No repeat follows the start, so the keep-alive has to end the jog; 5000 ms is a generous
    // upper bound for a slow machine.
    EXPECT_TRUE(pendanttest::waitUntil([&] { return PendantJog::get().stopped(1); }, 5000));
}

// arrange is a plain function pointer, so its lambdas cannot capture: the fake comes in as the
// argument and the controller state is reached through get().
struct RefusedCase {
    const char* name;
    void (*arrange)(FakeDispatch&);
    std::vector<int> codes;  // the message of the first command of a key press; none at its repeats
};

// A refused jog starts nothing; the operator is told why unless the pendant shows that state
// already (a quick stop, the deadman let go, a jog held at a limit until the key is let go).
TEST_F(JogTest, ARefusedJogStartsNothingAndNamesTheStateOncePerKeyPress)
{
    const RefusedCase cases[] = {
        {"quickStop", [](FakeDispatch& f) { f.quickStop = true; }, {}},
        {"deadmanReleased", [](FakeDispatch&) { ControllerState::get().deadmanPressArmed = 1; }, {}},
        {"blocked", [](FakeDispatch& f) { f.blocked = true; }, {}},
        {"jobRuns", [](FakeDispatch& f) { f.at(1).jobRunStatus = 1; }, {0x1002}},
        {"jobMotion", [](FakeDispatch& f) { f.at(1).motionKind = 1; }, {0x1003}},
        {"notStopped", [](FakeDispatch& f) { f.at(1).runState = 2; }, {0x1003}},
    };
    for (const RefusedCase& c : cases) {
        FakeDispatch& f = robots;
        // Undoes the previous row's change so that exactly one condition forbids the jog.
        f.quickStop = f.blocked = false;
        f.at(1).jobRunStatus = 0;
        f.at(1).motionKind = 0;
        f.at(1).runState = 1;
        ControllerState::get().deadmanPressArmed = 0;
        c.arrange(f);
        robots.clearCalls();
        // A new key press: longer than the keep-alive's time since the last refused command.
        std::this_thread::sleep_for(std::chrono::milliseconds(DOT_MOVE_STOP_TICKS * 5 + 50));
        // Axis 10 would be a parameter error on this robot, yet no such refusal appears: the state
        // checks come before the axis check.
        EXPECT_EQ(messageCodes(exchange({0x2901, "{\"axis\":10,\"direction\":1}"})), c.codes) << c.name;
        EXPECT_TRUE(exchange({0x2901, "{\"axis\":10,\"direction\":1}"}).empty()) << c.name << ": a repeat";
        EXPECT_TRUE(robots.callsCopy().empty()) << c.name;
    }
    ControllerState::get().deadmanPressArmed = 0;
    robots.at(1).runState = 1;
    // The last row left the run state at 2, so it is restored first; then the teach type alone
    // causes message 0x433a.
    robots.teachTypes[0] = 1;
    EXPECT_EQ(messageCodes(exchange({0x2901, "{\"axis\":1,\"direction\":1}"})), std::vector<int>{0x433a});
}

TEST_F(JogTest, JogStopZeroesTheNamedAxisOrEveryAxis)
{
    // A valid axis zeroes just its own command: 6 becomes 5, and 9 becomes 100 + (9 - 8) = 101.
    // Anything that names no axis clears them all, even an unreadable payload, because a stop must
    // work regardless. Axes 0 and 7 do so without a refusal.
    const JogCase cases[] = {
        {"{\"axis\":6}", {"setJogCommand(1,5)"}, ""},
        {"{\"axis\":9}", {"setJogCommand(1,101)"}, ""},
        {"{\"axis\":0}", {"clearJogCommands(1)"}, ""},
        {"{\"axis\":7}", {"clearJogCommands(1)"}, ""},
        {"{}", {"clearJogCommands(1)"}, "Command [0x2902]Param error"},
        {"garbage", {"clearJogCommands(1)"}, "Command [0x2902]Format error"},
    };
    for (const JogCase& c : cases) {
        robots.clearCalls();
        // Marks the jog as running, so the stopped state checked below can only come from this
        // command.
        PendantJog::get().setStopped(1, false);
        EXPECT_EQ(refusal(exchange({0x2902, c.data})), c.refusal) << c.data;
        EXPECT_EQ(robots.callsCopy(), c.calls) << c.data;
        // A stop always stops.
        EXPECT_TRUE(PendantJog::get().stopped(1)) << c.data;
    }
}

Json::Value jogModelFile()
{
    Json::Value f;
    f["totalAxisNum"] = 6;
    f["interpolationMethod"] = 2;
    f["absolutePosResolution"] = 0.5;
    f["runDelayTime"] = 300;
    f["stopTime"] = 100;
    for (int i = 0; i < 6; ++i) {
        // A different speed per joint lets a reply show which entry was read.
        f["Jog"]["Joint"][i]["MaxSpeed"] = 10 + i;
        f["Jog"]["Joint"][i]["MaxAcc"] = 100;
    }
    f["Jog"]["Rect"]["MaxSpeed"] = 200;
    f["Jog"]["Rect"]["MaxAcc"] = 1000;
    f["Jog"]["Sensitivity"] = 0.001;
    return f;
}

TEST_F(DispatcherTest, JogParameterBlocksAreCheckedStoredAndQueried)
{
    robots.modelFiles[0] = jogModelFile();
    // AxisNum counts from 1 and the array from 0: axis 3 reads entry 2, whose speed is 10 + 2 =
    // 12.
    EXPECT_EQ(parse(replies(exchange({0x2605, "{\"AxisNum\":3}"}))[0].data)["MaxSpeed"].asInt(), 12);
    EXPECT_EQ(refusal(exchange({0x2605, "{\"AxisNum\":7}"})), "Command [0x2605]Param error");
    EXPECT_EQ(refusal(exchange({0x2604, "{\"AxisNum\":0,\"MaxSpeed\":5,\"MaxAcc\":5}"})),
              "Command [0x2604]Param error");

    exchange({0x2604, "{\"AxisNum\":2,\"MaxSpeed\":50,\"MaxAcc\":500}"});
    // The file is changed before the robot is recreated. Note the numbering: the first call takes
    // robot 1, the second index 0.
    EXPECT_EQ(robots.callsCopy(), (Calls{"modifyModelFile(1)", "recreateRobot(0)"}));
    EXPECT_EQ(robots.modelFiles[0]["Jog"]["Joint"][1]["MaxSpeed"].asInt(), 50);
    // The stored block carries its axis number, which the initial file did not have.
    EXPECT_EQ(robots.modelFiles[0]["Jog"]["Joint"][1]["AxisNum"].asInt(), 2);

    robots.clearCalls();
    // The three blocks have a message of their own when the values are rejected, and nothing is
    // written to the file.
    robots.jogParamAccepted = false;
    EXPECT_EQ(messageCodes(exchange({0x2604, "{\"AxisNum\":2,\"MaxSpeed\":150,\"MaxAcc\":500}"})),
              std::vector<int>{0x4216});
    EXPECT_EQ(messageCodes(exchange({0x2607, "{\"MaxSpeed\":300,\"MaxAcc\":500}"})), std::vector<int>{0x4217});
    EXPECT_EQ(messageCodes(exchange({0x260a, "{\"Sensitivity\":2}"})), std::vector<int>{0x4218});
    EXPECT_TRUE(robots.callsCopy().empty());

    robots.jogParamAccepted = true;
    exchange({0x2607, "{\"MaxSpeed\":150,\"MaxAcc\":500}"});
    exchange({0x260a, "{\"Sensitivity\":0.01}"});
    // A new sensitivity only refreshes the parameters, whereas new speed limits recreate the
    // robot.
    EXPECT_EQ(robots.callsCopy(),
              (Calls{"modifyModelFile(1)", "recreateRobot(0)", "modifyModelFile(1)", "refreshRobotParameter(1)"}));
    EXPECT_EQ(replies(exchange({0x2608, ""}))[0].data, "{\"MaxAcc\":500,\"MaxSpeed\":150}\n");
    const Frame sensitivity = replies(exchange({0x260b, ""}))[0];
    // The reply's command is the query's plus one.
    EXPECT_EQ(sensitivity.command, 0x260c);
    EXPECT_DOUBLE_EQ(parse(sensitivity.data)["Sensitivity"].asDouble(), 0.01);
    const Json::Value params = parse(replies(exchange({0x2802, ""}))[0].data);
    EXPECT_EQ(params["interpolationMethod"].asInt(), 2);
    EXPECT_EQ(params["runDelayTime"].asInt(), 300);
    EXPECT_EQ(params["stopTime"].asInt(), 100);
    EXPECT_DOUBLE_EQ(params["absolutePosResolution"].asDouble(), 0.5);
}

TEST_F(DispatcherTest, UnreadableModelFileGivesMessage4111AndNoReply)
{
    robots.modelFileReadable = false;
    // Several payloads are incomplete, such as 0x2604 without its limits, and still get just
    // 0x4111: the unreadable file is reported before the contents matter.
    const Request requests[] = {{0x2604, "{\"AxisNum\":1}"},
                                {0x2605, "{\"AxisNum\":1}"},
                                {0x2607, "{\"MaxSpeed\":1}"},
                                {0x2608, ""},
                                {0x260a, "{\"Sensitivity\":0.1}"},
                                {0x260b, ""},
                                {0x2801, "{}"},
                                {0x2802, ""}};
    for (const Request& r : requests) {
        const std::vector<Frame> frames = exchange(r);
        EXPECT_EQ(messageCodes(frames), std::vector<int>{0x4111}) << r.code;
        EXPECT_TRUE(replies(frames).empty()) << r.code;
    }
    EXPECT_TRUE(robots.callsCopy().empty());
}

}  // namespace
