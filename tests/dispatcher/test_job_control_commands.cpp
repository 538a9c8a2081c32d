/*
 * Drives the dispatcher with job stop, clear, jog-speed, reverse-run and start commands, and
 * compares what the fake robots recorded with what came back to the client. A request goes in
 * through exchange(), which returns the resulting frames; refusal(), replies() and messageCodes()
 * pick the refusal text, the answers and the message codes out of them. The fake's call log and
 * its list of starts grow from one exchange to the next, so a test clears the log or counts on
 * from the entries already there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatcher_fixture.h"

using namespace dsptest;

namespace {

using Calls = std::vector<std::string>;

// One request with the whole call log it must leave, in order. An empty refusal means that no
// refusal message may come back, which also covers requests that are accepted without doing
// anything.
struct StopCase {
    const char* data;
    int teachState;
    Calls calls;
    const char* refusal;
};

TEST_F(DispatcherTest, StopRequestsActOnTheNamedRobotOrOnEveryRobot)
{
    // Robot 0 spreads a stop over robots 1 and 2, finishing robot 1 before robot 2 begins. With
    // type 5 the welding stop comes first and does not depend on the robot number: robot 9 still
    // gets that one call and no refusal, while types 0 and 1 refuse an unknown robot. In teach
    // state 2 the type 5 stop leaves out jobClearRunStatus.
    const StopCase cases[] = {
        {"{\"robot\":2,\"type\":0}", 0, {"setReportResetLine(2)"}, ""},
        {"{\"robot\":5,\"type\":0}", 0, {}, "Command [0x2401]Param error"},
        // Every stop also ends the robot's drag and identification: a stop holds the arm.
        {"{\"robot\":1,\"type\":1}", 0, {"jobStop(1)", "leaveDynamicsModes(1)", "stopIdentification(0)"}, ""},
        {"{\"robot\":0,\"type\":1}",
         0,
         {"jobStop(1)", "leaveDynamicsModes(1)", "jobStop(2)", "leaveDynamicsModes(2)"},
         ""},
        {"{\"robot\":3,\"type\":1}", 0, {}, "Command [0x2401]Param error"},
        {"{\"robot\":2,\"type\":2}", 0, {"jobStop(2)", "jobClear(2)", "leaveDynamicsModes(2)"}, ""},
        {"{\"robot\":0,\"type\":2}",
         0,
         {"jobStop(1)", "jobClear(1)", "leaveDynamicsModes(1)", "jobStop(2)", "jobClear(2)", "leaveDynamicsModes(2)"},
         ""},
        {"{\"robot\":0,\"type\":5}",
         0,
         {"stopWeldingAndLaserCut(0)", "jobStop(1)", "jobClear(1)", "jobClearRunStatus(1)", "leaveDynamicsModes(1)",
          "jobStop(2)", "jobClear(2)", "jobClearRunStatus(2)", "leaveDynamicsModes(2)"},
         ""},
        {"{\"robot\":1,\"type\":5}",
         2,
         {"stopWeldingAndLaserCut(0)", "jobStop(1)", "jobClear(1)", "leaveDynamicsModes(1)"},
         ""},
        {"{\"robot\":9,\"type\":5}", 0, {"stopWeldingAndLaserCut(0)"}, ""},
        {"{\"robot\":1,\"type\":3}", 0, {}, "Command [0x2401]Param error"},
        {"{\"robot\":1}", 0, {}, "Command [0x2401]Param error"},
    };
    for (const StopCase& c : cases) {
        // The log is compared as a whole, so calls left from the row before would fail this one.
        robots.clearCalls();
        ControllerState::get().m_teachState = c.teachState;
        const std::vector<Frame> frames = exchange({0x2401, c.data});
        EXPECT_EQ(robots.callsCopy(), c.calls) << c.data;
        EXPECT_EQ(refusal(frames), c.refusal) << c.data;
        // A stop has no answer frame, whether it was carried out or refused.
        EXPECT_TRUE(replies(frames).empty()) << c.data;
    }
}

TEST_F(DispatcherTest, ClearAndJogSpeedRunNeedARobotOfTheController)
{
    exchange({0x2503, "{\"robot\":1}"});
    EXPECT_TRUE(robots.callsCopy().empty());  // its job is stopped
    // With the default run status the clear reached no robot. At status 1 the same command must
    // stop the job before clearing it.
    robots.at(2).jobRunStatus = 1;
    exchange({0x2503, "{\"robot\":2}"});
    EXPECT_EQ(robots.callsCopy(), (Calls{"jobStop(2)", "jobClear(2)"}));
    EXPECT_EQ(refusal(exchange({0x2503, "{\"robot\":3}"})), "Command [0x2503]Param error");
    // Removes the stop and clear recorded above, since the next check expects a log of exactly one
    // call.
    robots.clearCalls();
    exchange({0x2402, "{\"robot\":2}"});
    EXPECT_EQ(robots.callsCopy(), Calls{"setJogSpeedRun(2)"});
    // Robot 0 does not stand for both robots here, unlike in the stop command.
    EXPECT_EQ(refusal(exchange({0x2402, "{\"robot\":0}"})), "Command [0x2402]Param error");
}

TEST_F(DispatcherTest, ReverseRunSwitchIsRefusedWhileTheCurrentJobRunsAndAlwaysAnswered)
{
    EXPECT_EQ(replies(exchange({0x2403, "{\"switch\":true}"}))[0].data, "{\"switch\":true}\n");
    // Robot 1 is the current robot, so its running job blocks the switch although the request
    // names no robot.
    robots.at(1).jobRunStatus = 1;
    std::vector<Frame> frames = exchange({0x2403, "{\"switch\":false}"});
    EXPECT_EQ(messageCodes(frames), std::vector<int>{0x1002});
    ASSERT_EQ(replies(frames).size(), 1u);
    EXPECT_EQ(replies(frames)[0].command, 0x2406);
    // The refused request asked for false; the answer carries the value still in force, true, so
    // the client can put its display right.
    EXPECT_EQ(replies(frames)[0].data, "{\"switch\":true}\n");
    robots.at(1).jobRunStatus = 0;
    frames = exchange({0x2403, "switch"});
    EXPECT_EQ(refusal(frames), "Command [0x2403]Format error");
    EXPECT_EQ(replies(frames).size(), 1u);
    // The query confirms that neither the blocked nor the unreadable request changed the stored
    // value.
    EXPECT_EQ(replies(exchange({0x2405, ""}))[0].data, "{\"switch\":true}\n");
}

TEST_F(DispatcherTest, JobStartFillsTheRequestWithItsDefaults)
{
    exchange({0x2501, "{\"robot\":2,\"jobname\":\"WELD\",\"suffixname\":\".JBR\",\"line\":4,\"index\":3}"});
    ASSERT_EQ(robots.starts.size(), 1u);
    // Read only until the next start is appended to the same list.
    const JobStartRequest& q = robots.starts[0];
    EXPECT_EQ(q.robot, 2);
    EXPECT_EQ(q.jobName, "WELD");
    EXPECT_EQ(q.suffix, ".JBR");
    EXPECT_EQ(q.line, 4);
    // The request names no stepRunSum, so this 1 is the default, as are the two false flags,
    // judgeSafePos and teach below.
    EXPECT_EQ(q.stepRunSum, 1);
    EXPECT_EQ(q.index, 3);
    EXPECT_FALSE(q.continueRun);
    EXPECT_FALSE(q.noFileRun);
    EXPECT_TRUE(q.judgeSafePos);
    EXPECT_EQ(q.teach, -1);

    exchange({0x2501,
              "{\"robot\":1,\"jobname\":\"A\",\"suffixname\":\".JBR\",\"line\":1,\"stepRunSum\":5,"
              "\"continueRun\":2,\"noFileRun\":true,\"notJudgeSafePos\":true}"});
    ASSERT_EQ(robots.starts.size(), 2u);
    EXPECT_EQ(robots.starts[1].stepRunSum, 5);
    // A number is accepted for this flag: the 2 in the request counts as true.
    EXPECT_TRUE(robots.starts[1].continueRun);
    EXPECT_TRUE(robots.starts[1].noFileRun);
    // The request carries the negated form, so notJudgeSafePos true becomes judgeSafePos false.
    EXPECT_FALSE(robots.starts[1].judgeSafePos);

    // The remote control's run without a job file has no suffix.
    exchange({0x2501, R"({"robot":1,"jobname":"","line":1,"index":1,"noFileRun":true,"notJudgeSafePos":true})"});
    ASSERT_EQ(robots.starts.size(), 3u);
    EXPECT_EQ(robots.starts[2].suffix, "");
    EXPECT_TRUE(robots.starts[2].noFileRun);
    // The PLC's and the IO remote control's starts name no suffix: the run's own is taken.
    exchange({0x2501, "{\"robot\":1,\"jobname\":\"A\",\"line\":1,\"index\":0,\"continueRun\":true}"});
    ASSERT_EQ(robots.starts.size(), 4u);
    EXPECT_EQ(robots.starts[3].suffix, "");
    EXPECT_TRUE(robots.starts[3].continueRun);
}

struct StartRefusal {
    const char* data;
    const char* refusal;
};

TEST_F(DispatcherTest, JobStartRefusalsStartNothing)
{
    // The first row is dropped silently: it asks for teach state 1 while the controller is in
    // another state, which is no error. The last row is cut-off JSON and gives a format error,
    // whereas readable JSON with a missing or mistyped field gives a parameter error.
    const StartRefusal cases[] = {
        {"{\"robot\":1,\"teachState\":1,\"jobname\":\"A\",\"suffixname\":\".JBR\",\"line\":1}", ""},
        {"{\"robot\":0,\"jobname\":\"A\",\"suffixname\":\".JBR\",\"line\":1}", "Command [0x2501]Param error"},
        {"{\"robot\":3,\"jobname\":\"A\",\"suffixname\":\".JBR\",\"line\":1}", "Command [0x2501]Param error"},
        {"{\"robot\":1,\"jobname\":7,\"suffixname\":\".JBR\",\"line\":1}", "Command [0x2501]Param error"},
        {"{\"robot\":1,\"jobname\":\"A\",\"suffixname\":\".JBR\"}", "Command [0x2501]Param error"},
        {"{\"robot\":1,\"jobname\":\"A\",\"suffixname\":5,\"line\":1}", "Command [0x2501]Param error"},
        {"{\"robot\":1,\"jobname\":\"A\",\"suffixname\":\".JBR\",\"line\":1,\"stepRunSum\":\"x\"}",
         "Command [0x2501]Param error"},
        {"{\"robot\":1,", "Command [0x2501]Format error"},
    };
    for (const StartRefusal& c : cases) {
        const std::vector<Frame> frames = exchange({0x2501, c.data});
        EXPECT_EQ(refusal(frames), c.refusal) << c.data;
        EXPECT_TRUE(replies(frames).empty()) << c.data;
    }
    // Checked once after the loop, because the list is not cleared between rows and would show a
    // start from any of them.
    EXPECT_TRUE(robots.starts.empty());
    // In remote mode a start meant for remote mode goes through.
    ControllerState::get().m_teachState = 1;
    exchange({0x2501, cases[0].data});
    EXPECT_EQ(robots.starts.size(), 1u);
}

}  // namespace
