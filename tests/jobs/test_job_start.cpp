// From a start request through the start task and the run tasks to the lines shown on the
// pendant, with the refusals on the way and the call stack of called jobs.
#include <json/reader.h>
#include <json/value.h>
#include <sys/stat.h>
#include <unistd.h>

#include "interpreter/job_run.h"
#include "job_test_support.h"
#include "jobs/controller.h"
#include "jobs/job_edit.h"

using namespace jobtest;

namespace {

// Takes "num" out of each frame in the order sent and keeps repeats, so a line shown twice appears
// twice. The result compares directly with seqNums().
std::vector<int> lineNumbers(const std::vector<std::string>& frames)
{
    std::vector<int> out;
    for (const std::string& f : frames) out.push_back(parse(f)["num"].asInt());
    return out;
}

}  // namespace

// --- Check registries ---

TEST(RunCheckRegistry, RunsInNameOrderDropsOneShotsAndStopsAtTheFirstFailure)
{
    RunCheckRegistry reg;
    EXPECT_TRUE(reg.run(1, "", 0));  // empty passes
    std::vector<std::string> calls;
    // The hooks are added as b, a, c, so a registry that ran them in the order of adding would
    // record b first and fail the comparison below.
    reg.add(
        "b",
        [&](int, const std::string&, int) {
            calls.push_back("b");
            return false;
        },
        false);
    // The one-shot entry. It records its call text and argument, so "x" and 7 give "ax7", which
    // proves that both reach the hook unchanged.
    reg.add(
        "a",
        [&](int, const std::string& call, int arg) {
            calls.push_back("a" + call + std::to_string(arg));
            return true;
        },
        true);
    reg.add(
        "c",
        [&](int, const std::string&, int) {
            calls.push_back("c");
            return true;
        },
        false);
    // Trace: a runs first, passes and is dropped; b returns false and ends the run, so c leaves no
    // entry in calls although it is registered.
    EXPECT_FALSE(reg.run(1, "x", 7));
    EXPECT_EQ(calls, (std::vector<std::string>{"ax7", "b"}));
    calls.clear();
    EXPECT_FALSE(reg.run(1, "x", 7));  // the one-shot entry is gone
    EXPECT_EQ(calls, (std::vector<std::string>{"b"}));
    // With b removed and a already used up, c is the sole entry left. It is reached for the first
    // time and its result makes the run pass.
    reg.remove("b");
    calls.clear();
    EXPECT_TRUE(reg.run(1, "", 0));
    EXPECT_EQ(calls, (std::vector<std::string>{"c"}));
}

// --- Start checks ---

class StartChecks : public JobFixture {};

// Table of start conditions. Each case breaks one condition on an otherwise startable job and
// expects return value 2, exactly one status through the callback and either one pendant message
// or none.
TEST_F(StartChecks, EachRefusalReportsItsMessageAndStatus)
{
    struct Case {
        const char* name;
        // Applied after the reset in the loop, so it has to set just the condition under test.
        std::function<void(StartChecks&)> set;
        int status;
        int code;  // 0: no message
    };
    const std::vector<Case> cases = {
        {"custom check",
         [](StartChecks& t) {
             // Added as a one-shot because the loop does not empty the hook registry: a lasting
             // hook would refuse the later cases too and hide their own status.
             t.job->startCheckHooks.add(
                 "no", [](int, const std::string&, int) { return false; }, true);
         },
         START_CUSTOM_CHECK, 0},
        {"drag mode", [](StartChecks& t) { t.job->drag = true; }, START_DRAG_MODE, 0x433a},
        {"jogging", [](StartChecks& t) { t.robot->MotionState = 2; }, START_JOGGING, 0x1006},
        {"emergency stop", [](StartChecks& t) { t.job->quickStop = 2; }, START_EMERGENCY_STOP, 0x2401},
        {"light curtain", [](StartChecks& t) { t.job->curtain = 1; }, START_LIGHT_CURTAIN, 0x2411},
        {"cancel pending", [](StartChecks& t) { t.robot->cancelRobotTask = true; }, START_PREVIOUS_NOT_ENDED, 0x1003},
        {"stop task working", [](StartChecks& t) { t.job->stopping.take(); }, START_PREVIOUS_NOT_ENDED, 0x1003},
        {"servo off", [](StartChecks& t) { t.robot->servo = 0; }, START_NOT_READY, 0x1001},
        {"collision", [](StartChecks& t) { t.job->collision = true; }, START_COLLISION, 0x2432},
        {"append mode", [](StartChecks& t) { t.job->appendRunMode = true; }, START_APPEND_MODE, 0},
        {"running", [](StartChecks& t) { t.job->m_state.programRunStatus = JOB_RUNNING; }, START_ALREADY_RUNNING,
         0x1002},
        {"teach mode needs a stopped robot", [](StartChecks& t) { t.robot->runState = RUN_PAUSED; }, START_NOT_READY,
         0x1001},
        {"run mode needs the safe position",
         [](StartChecks& t) {
             // The safe position is asked for in run mode (2), while the loop puts every case into
             // teach mode (0) first, so this case has to switch the mode itself.
             ControllerState::get().m_teachState = 2;
             t.job->safePos = false;
         },
         START_NOT_SAFE_POS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one job and one robot, so everything a case can change is put back here.
        // A new case that touches another field needs its reset in this block, or it spoils the
        // cases after it.
        ControllerState::get().m_teachState = 0;
        robot->MotionState = 0;
        robot->cancelRobotTask = false;
        robot->servo = 3;
        robot->runState = RUN_STOPPED;
        job->drag = false;
        job->quickStop = 0;
        job->curtain = 0;
        job->collision = false;
        job->safePos = true;
        // Frees the slot that the "stop task working" case takes; left taken, it would make the
        // next starts look as if the previous one had not ended.
        job->stopping.release();
        job->appendRunMode = false;
        job->m_state.programRunStatus = JOB_STOPPED;
        CallbackLog::get().clear();
        // The recorder keeps the messages of earlier cases, so their number is noted and cut off
        // below to leave the codes of this case.
        const size_t before = pendant.codes().size();
        c.set(*this);
        EXPECT_EQ(job->judgeProgramRunStatus(request("a")), 2);
        EXPECT_EQ(CallbackLog::get().all(), std::vector<int>{c.status});
        std::vector<int> codes = pendant.codes();
        codes.erase(codes.begin(), codes.begin() + static_cast<long>(before));
        // The whole list is compared: a code of 0 demands that no message was sent, any other code
        // that it was sent once and alone.
        EXPECT_EQ(codes, c.code ? std::vector<int>{c.code} : std::vector<int>{});
    }
}

// The two answers besides a refusal: 1 sends the caller on to a resume, 0 to a new run. The paused
// case reports nothing from here; StartOfAPausedJobResumesIt sees START_OK once the whole start
// has run.
TEST_F(StartChecks, PausedJobResumesAndAcceptedStartResetsTheCounters)
{
    job->m_state.programRunStatus = JOB_PAUSED;
    EXPECT_EQ(job->judgeProgramRunStatus(request("a")), 1);
    EXPECT_TRUE(CallbackLog::get().all().empty());

    job->m_state.programRunStatus = JOB_STOPPED;
    // The counters start from values other than zero, so the zeros checked below can come from the
    // accepted start alone.
    job->m_state.cycleCount = 5;
    job->m_interp.cyclesDone = 5;
    job->m_interp.runTimeTicks = 99;
    EXPECT_EQ(job->judgeProgramRunStatus(request("a")), 0);
    // The judging itself sets the job running; no start or run task takes part in this test.
    EXPECT_EQ(job->m_state.programRunStatus.load(), JOB_RUNNING);
    EXPECT_EQ(job->m_state.cycleCount.load(), 0);
    EXPECT_EQ(job->m_interp.cyclesDone.load(), 0);
    EXPECT_EQ(job->m_interp.runTimeTicks.load(), 0);
}

// --- The whole road: Controller, start task, run tasks, shown lines ---

class StartRoad : public JobFixture {
protected:
    Controller ctl;

    // Starts a job and returns when it has ended. The start task is awaited first because it
    // launches the run tasks: asking for idle before that could succeed before the run has begun.
    // A failed ASSERT leaves this helper only, the test body goes on.
    void start(const JobStartRequest& r)
    {
        ctl.startRobotJobTask(r);
        ASSERT_TRUE(waitFor([this] { return !ctl.startJobTaskActive(1); }));
        ASSERT_TRUE(waitIdle());
    }
};

TEST_F(StartRoad, CycleRunInRunModeShowsEveryLineAndEnds)
{
    ControllerState::get().m_teachState = 2;
    putJob("main", {"TIMER T = 0.01", "TIMER T = 0.01", "TIMER T = 0.01"});
    start(request("main", 1));

    EXPECT_EQ(CallbackLog::get().all(), std::vector<int>{START_OK});
    // The start shows the first line, each finished timer the next; the last wraps to the top.
    const std::vector<int> seq = seqNums("main");
    ASSERT_EQ(seq.size(), 3u);
    EXPECT_EQ(lineNumbers(frames(0x3501)), (std::vector<int>{seq[0], seq[1], seq[2], seq[0]}));
    EXPECT_EQ(job->m_state.programRunStatus.load(), JOB_STOPPED);
    EXPECT_EQ(robot->servoOns.load(), 1);
    EXPECT_GE(robot->servoOffs.load(), 1);  // a job-file run outside teach mode ends servo off
    const std::vector<std::string> counts = frames(0x5013);
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(parse(counts.back())["count"].asInt(), 1);
    // The history holds the same four entries as the frames: three lines and the wrap back to the
    // first.
    EXPECT_EQ(job->runLineHistory().size(), 4u);
    EXPECT_FALSE(robot->cancelRobotTask.load());
}

TEST_F(StartRoad, CountedCyclesRunThatOftenAndACycleLimitStopsAnEndlessRun)
{
    ControllerState::get().m_teachState = 2;
    putJob("main", {"TIMER T = 0.01"});
    // A limit of 0 does not cut the run short: the three requested cycles all count.
    job->setCycleIndex(0);
    start(request("main", 3));
    std::vector<std::string> counts = frames(0x5013);
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(parse(counts.back())["count"].asInt(), 3);

    // Without end, but at most two cycles: the third one shown complete stops the job.
    job->setCycleIndex(2);
    start(request("main", 0));
    // The frames of the first run are still in the list, so the last one is read: it must tell two
    // cycles done and give the limit of two as its index.
    counts = frames(0x5013);
    EXPECT_EQ(parse(counts.back())["count"].asInt(), 2);
    EXPECT_EQ(parse(counts.back())["index"].asInt(), 2);
    EXPECT_EQ(job->fullEnd.load(), 1);
}

// A cycle count of -1 is still answered with START_OK, but the timers do not run: a finished first
// timer would have shown the second line as well.
TEST_F(StartRoad, NegativeCycleCountPreparesWithoutRunning)
{
    ControllerState::get().m_teachState = 2;
    putJob("main", {"TIMER T = 0.01", "TIMER T = 0.01"});
    start(request("main", -1));
    EXPECT_EQ(CallbackLog::get().all(), std::vector<int>{START_OK});
    EXPECT_EQ(lineNumbers(frames(0x3501)), std::vector<int>{seqNums("main").at(0)});  // only the start line
}

// Failures that appear after the start was accepted for judging, when the job is opened and its
// line looked up. Each must report, switch the servo off and leave the job ready for another
// start.
TEST_F(StartRoad, RunTaskFailuresReportAndTurnTheServoOff)
{
    struct Case {
        const char* name;
        std::string job;
        std::string suffix;
        // Lines count from 1: for the one-line job "main", 0 lies before the job and 9 behind its
        // end.
        int line;
        int status;
        int code;
    };
    putJob("main", {"TIMER T = 0.01"});
    putJob("empty", {});
    // A complete, runnable job placed outside the robot's folder, so a failure to open it comes
    // from where it lies and not from its content.
    ASSERT_TRUE(testsupport::writeFile("secret.JBR", jobText({"TIMER T = 0.01"})));
    // A link in the folder is never followed, to a job outside it or to a folder.
    char cwd[4096];
    // The links need absolute targets, since a relative one would be resolved from the folder that
    // holds the link and not from the working directory.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(symlink((std::string(cwd) + "/secret.JBR").c_str(), "job/R1/linked.JBR"), 0);
    ASSERT_EQ(mkdir("folder.JBR", 0777), 0);
    ASSERT_EQ(symlink((std::string(cwd) + "/folder.JBR").c_str(), "job/R1/folder.JBR"), 0);
    const std::vector<Case> cases = {
        {"link to a job outside", "linked", ".JBR", 1, START_OPEN_FAILED, 0x3002},
        {"link to a folder", "folder", ".JBR", 1, START_OPEN_FAILED, 0x3002},
        {"missing file", "nothere", ".JBR", 1, START_OPEN_FAILED, 0x3002},
        {"empty job", "empty", ".JBR", 1, START_EMPTY_JOB, 0x3003},
        {"line 0", "main", ".JBR", 0, START_BAD_LINE, 0x3007},
        {"beyond the end", "main", ".JBR", 9, START_BAD_LINE, 0x3007},
        // Names and suffixes from outside never reach a file outside the robot's folder.
        {"name leaving the folder", "../../secret", ".JBR", 1, START_OPEN_FAILED, 0x3002},
        {"suffix leaving the folder", "main", "/../../../secret.JBR", 1, START_OPEN_FAILED, 0x3002},
    };
    ControllerState::get().m_teachState = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallbackLog::get().clear();
        // The servo-off counter runs on through all cases, so a case is judged by its increase.
        const int offs = robot->servoOffs.load();
        const size_t before = pendant.codes().size();
        JobStartRequest r = request(c.job, 1, c.line);
        r.suffix = c.suffix;
        start(r);
        EXPECT_EQ(CallbackLog::get().all(), std::vector<int>{c.status});
        std::vector<int> codes = pendant.codes();
        // Looks for the expected code among the new ones instead of comparing the list, so further
        // messages of the same failure do no harm.
        EXPECT_NE(std::find(codes.begin() + static_cast<long>(before), codes.end(), c.code), codes.end());
        if (c.code == 0x3002) {
            // The open failure names the job it could not open.
            std::string text;
            // Messages of earlier cases are still in the list; the last match wins, which is the
            // one of this case.
            for (const testsupport::SentMessage& m : pendant.messages())
                if (m.record.code == 0x3002) text = m.record.text;
            // The name appears as it was requested, so the third-last-but-one kind of input, a
            // name with a path, is shown whole as <../../secret>, while the case with the odd
            // suffix shows just <main>.
            EXPECT_EQ(text, "机器人1作业文件<" + c.job + ">打开失败");
        }
        EXPECT_GT(robot->servoOffs.load(), offs);
        EXPECT_EQ(job->m_state.programRunStatus.load(), JOB_STOPPED);
        // A quit flag left set would carry over into the next start.
        EXPECT_FALSE(job->m_state.quitJob.load());
    }
}

// A one-shot hook holds the first start inside its judging, which gives the second start a fixed
// moment to arrive, without relying on timing.
TEST_F(StartRoad, SecondStartWhileTheFirstIsJudgedIsRefused)
{
    std::atomic<bool> release{false};
    std::atomic<bool> entered{false};
    job->startCheckHooks.add(
        "hold",
        [&](int, const std::string&, int) {
            // Set before the wait, so the test sends its second request only when the start task
            // is surely inside the check.
            entered = true;
            waitFor([&] { return release.load(); });
            // Refuses the first start in the end, so it finishes as START_CUSTOM_CHECK and no job
            // runs.
            return false;
        },
        true);
    ctl.startRobotJobTask(request("a"));
    ASSERT_TRUE(waitFor([&] { return entered.load(); }));
    ctl.startRobotJobTask(request("a"));
    // Checked without waiting: the refusal is reported within the call itself, and the held first
    // start has reported nothing yet.
    EXPECT_EQ(CallbackLog::get().all(), std::vector<int>{START_PREVIOUS_NOT_ENDED});
    EXPECT_EQ(pendant.codes().back(), 0x1003);
    release = true;
    ASSERT_TRUE(waitFor([this] { return !ctl.startJobTaskActive(1); }));
    EXPECT_EQ(CallbackLog::get().all(), (std::vector<int>{START_PREVIOUS_NOT_ENDED, START_CUSTOM_CHECK}));
    // The slot is free again: a further start is judged and goes on to its run task, which
    // finds no job file.
    start(request("a"));
    EXPECT_EQ(CallbackLog::get().all(),
              (std::vector<int>{START_PREVIOUS_NOT_ENDED, START_CUSTOM_CHECK, START_OPEN_FAILED}));
}

TEST_F(StartRoad, StartMeantForAnotherModeIsRefusedAndCleared)
{
    putJob("main", {"TIMER T = 0.01"});
    JobStartRequest r = request("main", 1);
    r.teach = 2;  // the controller is in teach mode
    start(r);
    EXPECT_EQ(CallbackLog::get().all(), std::vector<int>{START_WRONG_MODE});
    // The status must be back at stopped, otherwise the next start would be refused as
    // START_ALREADY_RUNNING.
    EXPECT_EQ(job->m_state.programRunStatus.load(), JOB_STOPPED);
    EXPECT_EQ(robot->servoOffs.load(), 1);
    EXPECT_TRUE(frames(0x3501).empty());
}

TEST_F(StartRoad, StartOfAPausedJobResumesIt)
{
    job->m_state.programRunStatus = JOB_PAUSED;
    // Set beforehand so that the check below proves that the resume clears it; a request left
    // standing could stop the resumed job.
    job->m_state.stopRequest = true;
    start(request("main"));
    EXPECT_EQ(CallbackLog::get().all(), std::vector<int>{START_OK});
    EXPECT_EQ(job->m_state.programRunStatus.load(), JOB_RUNNING);
    EXPECT_FALSE(job->m_state.stopRequest.load());
    // Only the status said paused and no run stands behind it, so nothing else would take it back
    // from running.
    job->m_state.programRunStatus = JOB_STOPPED;
}

TEST_F(StartRoad, TeachModeStartWaitsForTheStartDelay)
{
    putJob("main", {"TIMER T = 0.01"});
    job->delayMs = 300;
    // Taken before the request, while start() returns after the job has ended. The span therefore
    // also holds the run itself, and only a lower bound can be checked.
    const int64_t begin = getTimeMs();
    start(request("main", 1));
    EXPECT_EQ(CallbackLog::get().all(), std::vector<int>{START_OK});
    EXPECT_GE(getTimeMs() - begin, 300);
}

TEST_F(StartRoad, SingleStepsRunTheRequestedLines)
{
    putJob("main", {"TIMER T = 0.01", "TIMER T = 0.01", "TIMER T = 0.01", "TIMER T = 0.01"});
    // A single step runs the job as the editor holds it.
    ASSERT_EQ(JobEdit::getJobEdit(1)->openJob("main", ".JBR"), JobEdit::OPEN_DONE);
    JobStartRequest r = request("main", 0, seqNums("main").at(2));
    // Two steps from the third entry: entries three and four run. The first step then shows
    // seq[3], and the second wraps to seq[0].
    r.stepRunSum = 2;
    start(r);
    EXPECT_EQ(CallbackLog::get().all(), std::vector<int>{START_OK});
    EXPECT_EQ(job->m_state.programRunStatus.load(), JOB_STOPPED);
    // In teach mode every finished step shows its following line at once; after the last
    // entry the first one is shown.
    const std::vector<int> seq = seqNums("main");
    ASSERT_EQ(seq.size(), 4u);
    EXPECT_EQ(lineNumbers(frames(0x3501)), (std::vector<int>{seq[3], seq[0]}));
}

// --- Call stack ---

class CallStack : public JobFixture {
protected:
    // A program with a name and no opened file, which is enough here because the call stack tests
    // go by names.
    std::shared_ptr<JobRun> program(const std::string& name)
    {
        auto run = std::make_shared<JobRun>(1, ".JBR", 0);
        run->jobName_ = name;
        return run;
    }
};

// Depth by depth: main, sub1 and sub2 make 3. A return gives the depth from before it, so the
// calls yield 3, 2 and 1, and the last one leaves main in place.
TEST_F(CallStack, CallsPushAndReturnsPopDownToTheMainProgram)
{
    job->currentProgram = job->fileProgram;
    job->fileProgram->callStack.push_back(program("main"));
    EXPECT_TRUE(job->intoJobByCall(program("sub1")));
    EXPECT_TRUE(job->intoJobByCall(program("sub2")));
    EXPECT_EQ(job->callDepth(), 3);
    EXPECT_EQ(job->fileProgram->current->jobName_, "sub2");
    EXPECT_EQ(job->getBreakpoint().jobName, "sub2");
    // The breakpoint follows the call: it names the callee and its first line, not the place of
    // the call.
    EXPECT_EQ(job->getBreakpoint().line, 1);
    EXPECT_EQ(job->quitJobFromCall(), 3);
    EXPECT_EQ(job->fileProgram->current->jobName_, "sub1");
    // Both pointers must move back together, or the job would run one program and report another.
    EXPECT_EQ(job->fileProgram->program, job->fileProgram->current);
    EXPECT_EQ(job->quitJobFromCall(), 2);
    EXPECT_EQ(job->quitJobFromCall(), 1);  // the main program stays
    EXPECT_EQ(job->callDepth(), 1);
}

// program() makes a new object each time, so the callee is never the same object as the stack
// entry and the loop has to be found by name, at any depth of the stack.
TEST_F(CallStack, ACallOfAProgramAlreadyOnTheStackEndsTheJob)
{
    struct Case {
        const char* name;
        std::vector<std::string> stack;
        std::string callee;
    };
    const std::vector<Case> cases = {
        {"direct", {"main"}, "main"},
        {"through another", {"main", "sub"}, "main"},
        {"inner loop", {"main", "a", "b"}, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        job->currentProgram = job->fileProgram;
        job->fileProgram->callStack.clear();
        for (const std::string& n : c.stack) job->fileProgram->callStack.push_back(program(n));
        // Cleared so that a set flag below comes from this call and not from the case before.
        job->m_state.quitJob = false;
        EXPECT_FALSE(job->intoJobByCall(program(c.callee)));
        EXPECT_TRUE(job->m_state.quitJob.load());
        EXPECT_EQ(pendant.codes().back(), 0x3103);
        // The job's end has to be through before the next case rebuilds the stack it works on.
        ASSERT_TRUE(waitIdle());
        job->currentProgram = job->fileProgram;
    }
}

TEST_F(StartRoad, RunModeContinuesFromTheBreakpointOnlyWhenAsked)
{
    ControllerState::get().m_teachState = 2;
    putJob("main", {"TIMER T = 0.01", "TIMER T = 0.01", "TIMER T = 0.01"});
    const std::vector<int> seq = seqNums("main");
    ASSERT_EQ(seq.size(), 3u);
    // A run that stopped after its second line left its breakpoint there.
    job->currentProgram = job->fileProgram;
    job->fileProgram->mainName = "main";
    job->setBreakpoint(RunBreakpoint{"main", seq[1], 2});

    JobStartRequest r = request("main", 1);
    r.continueRun = true;
    start(r);
    // A continued start reports START_OK twice, while the plain start further down reports it
    // once.
    EXPECT_EQ(CallbackLog::get().all(), (std::vector<int>{START_OK, START_OK}));
    // The breakpoint line, then the job from that line on to its end.
    EXPECT_EQ(lineNumbers(frames(0x3501)), (std::vector<int>{seq[1], seq[1], seq[2], seq[0]}));
    EXPECT_EQ(job->m_state.programRunStatus.load(), JOB_STOPPED);

    // Without continueRun the breakpoint is cleared and the job starts at its line.
    job->currentProgram = job->fileProgram;
    // The first run has moved on from the breakpoint, so it is set again; otherwise starting at
    // seq[0] would prove nothing about clearing it.
    job->setBreakpoint(RunBreakpoint{"main", seq[1], 2});
    // Frames of the first run stay in the list. Its four frames make this 4, the index of the
    // first line shown by the second run.
    const size_t before = frames(0x3501).size();
    CallbackLog::get().clear();
    start(request("main", 1));
    EXPECT_EQ(CallbackLog::get().all(), std::vector<int>{START_OK});
    EXPECT_EQ(lineNumbers(frames(0x3501)).at(before), seq[0]);
    EXPECT_EQ(job->m_state.programRunStatus.load(), JOB_STOPPED);
}
