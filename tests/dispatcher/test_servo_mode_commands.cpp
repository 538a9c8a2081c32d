/*
 * Sends pendant commands for servo power, operating mode, coordinates, the deadman switch and
 * teach type through the dispatcher, then checks both the frames that come back and the calls made
 * on the robots. exchange() delivers one command and returns its frames, which replies(),
 * refusal() and messageCodes() sort by kind. The recorded call lists are compared whole in many
 * tests, so they fix the order of the steps as well as their presence. State carries over between
 * the rows of several tables, so moving or removing a row can change what later rows must expect.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dispatcher_fixture.h"
#include "foundation/config/controller_file.h"
#include "foundation/config/json_file.h"
#include "pendant/deadman.h"

using namespace dsptest;

namespace {

using Calls = std::vector<std::string>;

// An empty refusal means that none is expected. A refused request also appears in messages as
// MSG_COMMAND_REFUSED, so both fields must agree.
struct ServoCase {
    const char* data;
    int jobStatus;
    Calls calls;
    std::vector<int> messages;
    const char* refusal;
};

TEST_F(DispatcherTest, ServoStatusRequestsSwitchTheServoUnlessAJobRuns)
{
    // Switching off clears the job and ends manual operation before the servo request; switching
    // on goes straight to the request. With job status 2 the switch-off is dropped with message
    // 0x1004, yet the servo status is still sent. Status 1 does not block it.
    const ServoCase cases[] = {
        {"{\"robot\":1,\"status\":1}", 0, {"requestServoStatus(1,1)", "sendServoStatus(1)"}, {}, ""},
        {"{\"robot\":2,\"status\":0}",
         0,
         {"jobClear(2)", "manEnd(2)", "requestServoStatus(2,0)", "sendServoStatus(2)"},
         {},
         ""},
        {"{\"robot\":1,\"status\":0}", 2, {"sendServoStatus(1)"}, {0x1004}, ""},
        {"{\"robot\":1,\"status\":0}",
         1,
         {"jobClear(1)", "manEnd(1)", "requestServoStatus(1,0)", "sendServoStatus(1)"},
         {},
         ""},
        {"{\"robot\":3,\"status\":1}", 0, {}, {MSG_COMMAND_REFUSED}, "Command [0x2001]Param error"},
        {"{\"robot\":1}", 0, {}, {MSG_COMMAND_REFUSED}, "Command [0x2001]Param error"},
    };
    for (const ServoCase& c : cases) {
        robots.clearCalls();
        // Set on robot 1 in each pass, also for rows that address robot 2, so no status is left
        // over from the row before.
        robots.at(1).jobRunStatus = c.jobStatus;
        const std::vector<Frame> frames = exchange({0x2001, c.data});
        EXPECT_EQ(robots.callsCopy(), c.calls) << c.data;
        EXPECT_EQ(messageCodes(frames), c.messages) << c.data;
        EXPECT_EQ(refusal(frames), c.refusal) << c.data;
    }
    robots.clearCalls();
    exchange({0x2002, "{\"robot\":2}"});
    EXPECT_EQ(robots.callsCopy(), Calls{"sendServoStatus(2)"});
}

TEST_F(DispatcherTest, ModeChangeToTheSameModeOnlyReplies)
{
    const std::vector<Frame> frames = exchange({0x2101, "{\"mode\":0}"});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].command, 0x2103);
    // Compared as raw text, so the key layout and the closing newline are part of what is checked.
    EXPECT_EQ(frames[0].data, "{\"mode\":0}\n");
    EXPECT_TRUE(robots.callsCopy().empty());
}

TEST_F(DispatcherTest, ModeChangeToRemoteClearsEveryRobotAndSetsItsRemoteSpeed)
{
    // The fraction is cut off, not rounded: 25.7 must reach setRunSpeedStage() as 25.
    robots.speeds[0].remoteDefault = 25.7;
    robots.speeds[1].remoteDefault = 40.0;
    // Only robot 2 gets this servo state, and only its part of the call list holds
    // requestJogStop().
    robots.at(2).servoState = 2;
    robots.at(1).jobRunStatus = 1;  // the current robot's job: noted for every robot
    robots.ioResetEnabled = true;
    const std::vector<Frame> frames = exchange({0x2101, "{\"mode\":1}"});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].data, "{\"mode\":1}\n");
    EXPECT_EQ(ControllerState::get().m_teachState, 1);
    // Once the change is done, the requested state reads -1 and no longer the mode that was asked
    // for.
    EXPECT_EQ(ControllerState::get().m_requestedTeachState, -1);
    // Robot 1 is finished completely before robot 2 starts. jobClearRunStatus() appears for robot
    // 1 alone, the one whose job status was set above.
    EXPECT_EQ(robots.callsCopy(),
              (Calls{"leaveDynamicsModes(1)", "setTeachType(1,0)", "cancelAppendRun(1)", "jobClear(1)", "manEnd(1)",
                     "jobClearRunStatus(1)", "setMotionHold(1,0)", "setRunSpeedStage(1,25)", "setIOResetOutput(1,2)",
                     "punchModeChanged(1,1)", "leaveDynamicsModes(2)", "setTeachType(1,0)", "cancelAppendRun(2)",
                     "jobClear(2)", "manEnd(2)", "setMotionHold(2,0)", "requestJogStop(2)", "setRunSpeedStage(2,40)",
                     "punchModeChanged(2,1)"}));
}

TEST_F(DispatcherTest, LeavingRemoteResetsTheQueuesAndRunModePressesEveryDeadman)
{
    // Mode 1 is the remote mode, and leaving it must reset the program queue before any other
    // call.
    ControllerState::get().m_teachState = 1;
    ControllerState::get().m_runModeAutoManBegFlag = true;
    exchange({0x2101, "{\"mode\":2}"});
    const Calls calls = robots.callsCopy();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "resetRemoteProgQueue(0)");
    // Guards the iterator arithmetic below, since end() - 2 is undefined on a shorter list.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(Calls(calls.end() - 2, calls.end()), (Calls{"manBeg(1)", "manBeg(2)"}));
    EXPECT_EQ(ControllerState::get().m_teachState, 2);
}

TEST_F(DispatcherTest, ModeChangeOfAMultiRobotSetupLastHandsTheCurrentRobotBack)
{
    struct Case {
        int robotMode;
        bool handsBack;
    };
    for (Case c : {Case{0, false}, Case{1, true}}) {
        // The previous pass ended in mode 2. Without this reset the second request would ask for
        // the mode already set, which only replies and records no calls.
        ControllerState::get().m_teachState = 0;
        ControllerState::get().m_robotMode = c.robotMode;
        ControllerState::get().m_robotNumber = 2;
        robots.clearCalls();
        exchange({0x2101, "{\"mode\":2}"});
        const Calls calls = robots.callsCopy();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back() == "setRobotModeAndNumber(2,0)", c.handsBack) << c.robotMode;
        // Together with the check above this covers both halves: in multi-robot mode the call
        // comes last, and in single mode it appears nowhere in the list.
        EXPECT_EQ(robots.called("setRobotModeAndNumber(2,0)"), c.handsBack) << c.robotMode;
        EXPECT_EQ(ControllerState::get().m_teachState, 2) << c.robotMode;
    }
}

struct ModeRefusal {
    const char* data;
    const char* refusal;
};

TEST_F(DispatcherTest, BadModeRequestsAreRefusedAndStillAnswerWithTheUnchangedMode)
{
    // 3 and -1 lie just outside the valid modes 0 to 2. A wrong type or a missing key counts as a
    // parameter error, while text that is not JSON is a format error.
    const ModeRefusal cases[] = {{"{\"mode\":3}", "Command [0x2101]Param error"},
                                 {"{\"mode\":-1}", "Command [0x2101]Param error"},
                                 {"{\"mode\":\"run\"}", "Command [0x2101]Param error"},
                                 {"{}", "Command [0x2101]Param error"},
                                 {"mode=2", "Command [0x2101]Format error"}};
    for (const ModeRefusal& c : cases) {
        const std::vector<Frame> frames = exchange({0x2101, c.data});
        EXPECT_EQ(refusal(frames), c.refusal) << c.data;
        const std::vector<Frame> answer = replies(frames);
        ASSERT_EQ(answer.size(), 1u) << c.data;
        EXPECT_EQ(answer[0].data, "{\"mode\":0}\n");
    }
    // Checked once after the loop, as no bad request may touch a robot.
    EXPECT_TRUE(robots.callsCopy().empty());
    EXPECT_EQ(exchange({0x2102, ""})[0].data, "{\"mode\":0}\n");
}

// A null reply marks a request for which only the refusal is expected.
struct CoordCase {
    const char* data;
    const char* reply;
    const char* refusal;
};

TEST_F(DispatcherTest, CoordinateSelectionIsCheckedAndAlwaysAnswered)
{
    // The rows build on each other. The first stores 3 for robot 2, so the refused 4 in the second
    // is answered with 3, and the query at the end still finds it. Robot 7 does not exist, so
    // there is no selection to report.
    const CoordCase cases[] = {
        {"{\"robot\":2,\"coord\":3}", "{\"coord\":3,\"robot\":2}\n", ""},
        {"{\"robot\":2,\"coord\":4}", "{\"coord\":3,\"robot\":2}\n", "Command [0x2201]Param error"},
        {"{\"robot\":1,\"coord\":-1}", "{\"coord\":0,\"robot\":1}\n", "Command [0x2201]Param error"},
        {"{\"robot\":1}", "{\"coord\":0,\"robot\":1}\n", "Command [0x2201]Param error"},
        {"{\"robot\":7,\"coord\":1}", nullptr, "Command [0x2201]Param error"},
    };
    for (const CoordCase& c : cases) {
        const std::vector<Frame> frames = exchange({0x2201, c.data});
        EXPECT_EQ(refusal(frames), c.refusal) << c.data;
        const std::vector<Frame> answer = replies(frames);
        // Has to come first, because comparing a std::string with a null pointer is undefined.
        if (c.reply == nullptr) {
            EXPECT_TRUE(answer.empty()) << c.data;
        } else {
            ASSERT_EQ(answer.size(), 1u) << c.data;
            EXPECT_EQ(answer[0].command, 0x2203);
            EXPECT_EQ(answer[0].data, c.reply) << c.data;
        }
    }
    EXPECT_EQ(replies(exchange({0x2202, "{\"robot\":2}"}))[0].data, "{\"coord\":3,\"robot\":2}\n");
}

// replyState is the switch state the controller holds afterwards, which can differ from the value
// sent.
struct DeadmanCase {
    int teachState;
    const char* data;
    int replyState;
    const char* refusal;
};

TEST_F(DispatcherTest, DeadmanEventsActInTeachModeOnlyAndAlwaysAnswer)
{
    // The order matters. The press in run mode leaves the state at 0, the first press in teach
    // mode sets it to 1, and the rows after that show that neither bad input nor an early release
    // changes it.
    const DeadmanCase cases[] = {
        {2, "{\"deadman\":1}", 0, ""},  // run mode: not read
        {0, "{\"deadman\":1}", 1, ""},
        {0, "{\"deadman\":1}", 1, ""},  // repeated press: taken once
        {0, "{\"deadman\":2}", 1, "Command [0x2301]Param error"},
        {0, "{deadman}", 1, "Command [0x2301]Format error"},
        {0, "{\"deadman\":0}", 1, ""},  // no servo-on completed: the release re-arms
    };
    for (const DeadmanCase& c : cases) {
        // Written directly and not through command 0x2101, so no mode change runs between the
        // rows.
        ControllerState::get().m_teachState = c.teachState;
        const std::vector<Frame> frames = exchange({0x2301, c.data});
        EXPECT_EQ(refusal(frames), c.refusal) << c.data;
        const std::vector<Frame> answer = replies(frames);
        ASSERT_EQ(answer.size(), 1u) << c.data;
        EXPECT_EQ(answer[0].command, 0x2303);
        EXPECT_EQ(parse(answer[0].data)["deadman"].asInt(), c.replyState) << c.data;
    }
    EXPECT_EQ(ControllerState::get().deadmanSwitchOff, 1);
    // The release left the press armed again, while the query below still reports the switch as 1.
    EXPECT_TRUE(ControllerState::get().m_deadmanOffArmed);
    EXPECT_EQ(parse(replies(exchange({0x2302, ""}))[0].data)["deadman"].asInt(), 1);
}

TEST_F(DispatcherTest, DeadmanPressAndReleaseSwitchTheServoThroughTheTasks)
{
    // Both tasks must run before the press, since they carry out the servo sequences and move the
    // counters waited for below.
    ASSERT_TRUE(DeadmanSupervisor::get().startServoOnTask());
    ASSERT_TRUE(DeadmanSupervisor::get().startServoOffTask());
    // The supervisor is a singleton whose counters may already have moved, so the test waits for
    // growth and not for a fixed value.
    const int onsBefore = DeadmanSupervisor::get().servoOnCount();
    const int offsBefore = DeadmanSupervisor::get().servoOffCount();
    exchange({0x2301, "{\"deadman\":1}"});
    // The release may only follow a completed servo-on. Sent earlier, it would just re-arm the
    // press and no servo-off would run.
    ASSERT_TRUE(pendanttest::waitUntil([&] { return DeadmanSupervisor::get().servoOnCount() > onsBefore; }, 5000));
    std::vector<Frame> frames = exchange({0x2301, "{\"deadman\":0}"});
    ASSERT_TRUE(pendanttest::waitUntil([&] { return DeadmanSupervisor::get().servoOffCount() > offsBefore; }, 5000));
    // The servo-off task sends its report on its own, possibly after exchange() has returned, so
    // late frames are collected and added here.
    const std::vector<Frame> more = framesBeforeProbe(client);
    frames.insert(frames.end(), more.begin(), more.end());
    // The answer (1 or 0: the servo-off task may already have re-armed the press) and the
    // servo-off sequence's own report, which is always 0.
    ASSERT_EQ(frames.size(), 2u);
    int zeros = 0;
    for (const Frame& f : frames) {
        EXPECT_EQ(f.command, CMD_DEADMAN_STATE);
        zeros += f.data == "{\"deadman\":0}\n" ? 1 : 0;
    }
    // The two frames carry either 1 and 0 or 0 and 0, depending on which side is faster, so one
    // zero is the most that can be demanded.
    EXPECT_GE(zeros, 1);
    EXPECT_EQ(robots.callsCopy(), (Calls{"manBeg(1)", "manEnd(1)", "pauseLocalBackgroundPrograms(1)"}));
}

TEST_F(DispatcherTest, RobotDeadmanCommandsAndRobotQueries)
{
    exchange({0x2311, "{\"robot\":2}"});
    exchange({0x2314, "{\"robot\":1}"});
    EXPECT_EQ(robots.callsCopy(), (Calls{"manBeg(2)", "manEnd(1)"}));
    robots.at(1).type = 7;
    EXPECT_EQ(replies(exchange({0x2e02, ""}))[0].data, "{\"type\":7}\n");
    EXPECT_EQ(replies(exchange({0x2e05, ""}))[0].data, "{\"sum\":2}\n");
    // Index 0 is robot 1. The query carries no robot number and is answered for the current robot.
    robots.teachTypes[0] = 1;
    const std::vector<Frame> teach = replies(exchange({0x2105, ""}));
    ASSERT_EQ(teach.size(), 1u);
    EXPECT_EQ(teach[0].command, 0x2106);
    EXPECT_EQ(teach[0].data, "{\"teachType\":1}\n");
}

TEST_F(DispatcherTest, DeadmanWiringIsStoredInTheControllerFile)
{
    // Unreadable file: the change ends silently and the query answers an empty object.
    EXPECT_TRUE(exchange({0x2304, "{\"deadmanMode\":1,\"deadmanPortOne\":3,\"deadmanPortTwo\":4}"}).empty());
    EXPECT_EQ(replies(exchange({0x2305, ""}))[0].data, "{}\n");

    ::mkdir("config", 0755);
    createControllerFile(CONTROLLER_FILE_PATH);
    // A stored change is as silent as a failed one, so the empty result proves nothing by itself.
    // The state check and the later query show that the ports arrived.
    EXPECT_TRUE(exchange({0x2304, "{\"deadmanMode\":1,\"deadmanPortOne\":3,\"deadmanPortTwo\":4}"}).empty());
    EXPECT_EQ(ControllerState::get().m_deadmanPortTwo, 4);
    // Mode 0 keeps the ports.
    exchange({0x2304, "{\"deadmanMode\":0,\"deadmanPortOne\":9,\"deadmanPortTwo\":9}"});
    const std::vector<Frame> answer = replies(exchange({0x2305, ""}));
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].command, 0x2306);
    // The ports are still 3 and 4 although the second change sent 9 and 9; only the mode was taken
    // over.
    EXPECT_EQ(answer[0].data, "{\"deadmanMode\":0,\"deadmanPortOne\":3,\"deadmanPortTwo\":4}\n");
    EXPECT_EQ(ControllerState::get().m_deadmanMode, 0);
    // A port given as a string is refused even though the other two values are valid.
    EXPECT_EQ(refusal(exchange({0x2304, "{\"deadmanMode\":1,\"deadmanPortOne\":\"x\",\"deadmanPortTwo\":4}"})),
              "Command [0x2304]Param error");
}

// dragMode, robotType and identified describe robot 1, whichever robot is current. teachType is
// the value expected after the request, and name becomes part of the test name, so it has to be
// unique and made of letters, digits or underscores.
struct TeachTypeCase {
    const char* name;
    int currentRobot;
    int dragMode;
    int robotType;
    bool identified;
    int request;
    Calls calls;
    std::vector<int> messages;
    int teachType;
};

class TeachTypeTest : public DispatcherTest, public ::testing::WithParamInterface<TeachTypeCase> {};

TEST_P(TeachTypeTest, TeachTypeFollowsTheModelFilesDragMode)
{
    const TeachTypeCase& c = GetParam();
    ::mkdir("config", 0755);
    createControllerFile(CONTROLLER_FILE_PATH);
    // With robot 2 current, the request ends in message 0x4345 even though robot 1's model file
    // would allow the 3D mouse.
    ControllerState::get().m_robotNumber = c.currentRobot;
    robots.modelFiles[0]["drag_mode"] = c.dragMode;
    robots.at(1).type = c.robotType;
    robots.identified = c.identified;
    const std::vector<Frame> frames = exchange({0x2104, "{\"teachType\":" + std::to_string(c.request) + "}"});
    EXPECT_EQ(robots.callsCopy(), c.calls);
    EXPECT_EQ(messageCodes(frames), c.messages);
    // A change is never confirmed with a reply. The sender sees a message when it is turned down
    // and nothing when it succeeds.
    EXPECT_TRUE(replies(frames).empty());
    EXPECT_EQ(robots.teachTypes[0], c.teachType);
    // Only the 3D mouse path, drag mode 1 with request 0 or 1, has its setting checked in the
    // file. The row with request 5 is left out, as it changes nothing.
    if (c.dragMode == 1 && c.currentRobot == 1 && (c.request == 0 || c.request == 1)) {
        Json::Value file;
        ASSERT_GT(jsonutil::readJsonFile(CONTROLLER_FILE_PATH, file), 0);
        EXPECT_EQ(file["3DMouse"]["enable"].asBool(), c.request == 1);
    }
}

// Drag mode 1 leads to the 3D mouse, 2 to dragging by hand and 0 to message 0x4331. Dragging also
// needs a suitable robot type and an identified robot, each with its own message. Mind the
// numbering: for the same robot setDragMode() and startDragTeach() record 0, while setTeachType()
// records 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, TeachTypeTest,
    ::testing::Values(
        TeachTypeCase{"secondRobot", 2, 1, 1, false, 1, {}, {0x4345}, 0},
        TeachTypeCase{"mouseOn", 1, 1, 1, false, 1, {"setTeachType(1,1)", "initThreeDMouse(0)"}, {}, 1},
        TeachTypeCase{"mouseOff", 1, 1, 1, false, 0, {"threeDMouseReadParams(0)", "setTeachType(1,0)"}, {}, 0},
        TeachTypeCase{"dragNotUr", 1, 2, 1, true, 1, {}, {0x4332}, 0},
        TeachTypeCase{"dragNotIdentified", 1, 2, 7, false, 1, {}, {0x4342}, 0},
        TeachTypeCase{
            "dragOn", 1, 2, 7, true, 1, {"setDragMode(0,1)", "setTeachType(1,1)", "startDragTeach(0)"}, {}, 1},
        TeachTypeCase{"dragOff", 1, 2, 7, true, 0, {"setDragMode(0,0)", "setTeachType(1,0)"}, {}, 0},
        TeachTypeCase{"noDragMode", 1, 0, 7, true, 1, {}, {0x4331}, 0},
        TeachTypeCase{"otherType", 1, 1, 7, true, 5, {}, {}, 0}),
    [](const ::testing::TestParamInfo<TeachTypeCase>& info) { return std::string(info.param.name); });

}  // namespace
