// Background programs of a robot job: their registry, the pre-check, the PTHREAD
// instructions, the job's quit and clearing, the self-start global program, the job files
// that take their programs with them, and the no-file instruction of a running job.
#include <json/value.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "foundation/messages/message_codes.h"
#include "interpreter/job_run.h"
#include "job_test_support.h"
#include "joblang/flow_commands.h"
#include "jobs/background_programs.h"
#include "jobs/controller.h"
#include "jobs/job_edit.h"
#include "jobs/job_files.h"

using namespace jobtest;

namespace {

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class BackgroundPrograms : public JobFixture {
protected:
    ~BackgroundPrograms() override
    {
        job->stopAllPthread(true);
        job->stopAllLocalPthread();
        waitFor([this] { return !job->hasAnyGlobalPthread(); });
    }

    // Under the table's lock: the programs' tasks change it.
    bool localRegistered(const std::string& name)
    {
        std::shared_lock<std::shared_mutex> lock(job->localPthreadLock);
        return job->localPthreads.count(name) != 0;
    }
    bool anyLocal()
    {
        std::shared_lock<std::shared_mutex> lock(job->localPthreadLock);
        return !job->localPthreads.empty();
    }

    std::vector<int> codesSince(size_t before)
    {
        const std::vector<int> all = pendant.codes();
        return std::vector<int>(all.begin() + static_cast<long>(before), all.end());
    }
};

}  // namespace

TEST_F(BackgroundPrograms, AGlobalProgramPrintsRunsOnceAndLeavesItsTable)
{
    putJob("G", {"PRINTMSG #hello#", "TIMER T = 0.3"}, ".JBPG");
    ASSERT_TRUE(job->startOneGlobalPthread("G"));
    EXPECT_TRUE(job->hasAnyGlobalPthread());
    EXPECT_EQ(job->getGlobalPthreadNames(), std::vector<std::string>{"G"});
    EXPECT_EQ(job->getPthreadStatus(true, "G"), 2);
    // Started again while it runs: the running instance goes on.
    ASSERT_TRUE(job->startOneGlobalPthread("G"));
    ASSERT_TRUE(waitFor([this] { return !job->hasAnyGlobalPthread(); }, 3000));
    int prints = 0;
    for (const auto& m : pendant.messages()) {
        if (m.record.code != MSG_PRINT_TEXT) continue;
        ++prints;
        EXPECT_EQ(m.record.text, "hello");
    }
    EXPECT_EQ(prints, 1);
}

TEST_F(BackgroundPrograms, APausedOrStoppedProgramReportsItAndAStopEndsItSoon)
{
    putJob("G", {"TIMER T = 30"}, ".JBPG");
    ASSERT_TRUE(job->startOneGlobalPthread("G"));
    job->pauseOnePthread(true, "G");
    EXPECT_EQ(job->getPthreadStatus(true, "G"), 1);
    job->continueOnePthread(true, "G");
    EXPECT_EQ(job->getPthreadStatus(true, "G"), 2);
    const int64_t begun = nowMs();
    job->stopOnePthread(true, "G");
    EXPECT_EQ(job->getPthreadStatus(true, "G"), 0);
    ASSERT_TRUE(waitFor([this] { return !job->hasAnyGlobalPthread(); }, 2000));
    EXPECT_LT(nowMs() - begun, 1000);
    // Waiting on a program that is not registered returns at once.
    job->waitGlobalPthread(5.0, "G");
    EXPECT_LT(nowMs() - begun, 1500);
}

// Nothing is registered or started when a program fails its load or pre-check.
TEST_F(BackgroundPrograms, ThePreCheckRefusesWhatABackgroundProgramMayNotHold)
{
    putJob("sub", {"TIMER T = 0.01"});
    putJob("calls", {"CALL [$sub$]"}, ".JBPG");
    putJob("gl", {"PTHREAD_START [$loc$] LOCAL"}, ".JBPG");
    putJob("loc", {"TIMER T = 0.01"}, ".JBP");
    putJob("lg", {"PTHREAD_START [$gl$] GLOBAL"}, ".JBP");
    ASSERT_TRUE(testsupport::writeFile("job/R1/empty.JBPG", jobText({})));
    struct Case {
        const char* name;
        bool global;
        int code;
    };
    const Case cases[] = {
        {"calls", true, 0x330b},   {"gl", true, 0x3311},    {"lg", false, 0x3312},
        {"missing", true, 0x3306}, {"empty", true, 0x3307},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = pendant.codes().size();
        std::shared_ptr<JobRun> program;
        const bool loaded = job->loadPthreadProgram(c.global, c.name, program);
        const bool passed = loaded && interp::checkPthreadRunList(*program);
        EXPECT_FALSE(passed);
        EXPECT_EQ(codesSince(before), std::vector<int>{c.code});
        const size_t again = pendant.codes().size();
        job->startOneGlobalPthread(c.name);
        EXPECT_FALSE(job->hasAnyGlobalPthread());
        if (c.global) {
            EXPECT_EQ(codesSince(again), std::vector<int>{c.code});
        }
    }
    EXPECT_TRUE(job->globalPthreadRecords.empty());
}

TEST_F(BackgroundPrograms, AnUnsafeNameOpensNothing)
{
    const size_t before = pendant.codes().size();
    PTHREADCommand command(88);
    command.jobName = "../../etc/G";
    command.localOrGlobal = 1;
    PTHREADCmdRun start(command);
    JobRun run(1, ".JBR", 0);
    EXPECT_FALSE(start.check(1, run));
    EXPECT_FALSE(start.program);
    EXPECT_EQ(codesSince(before), std::vector<int>{0x3306});
}

// A job that starts a local program twice, and ends it with PTHREAD_ENDALL.
TEST_F(BackgroundPrograms, AJobsLocalProgramIsLoadedOnceAndEndsWithTheJob)
{
    putJob("loc", {"TIMER T = 30"}, ".JBP");
    // As a start does before the run's checks.
    job->currentProgram = job->fileProgram;
    JobRun run(1, ".JBR", 0);
    PTHREADCommand command(88);
    command.jobName = "loc";
    PTHREADCmdRun first(command);
    PTHREADCmdRun second(command);
    ASSERT_TRUE(first.check(1, run));
    ASSERT_TRUE(second.check(1, run));
    EXPECT_EQ(first.program, second.program);
    ASSERT_TRUE(first.program);
    job->startOnePthread(false, "loc", first.program);
    job->startOnePthread(false, "loc", second.program);
    EXPECT_EQ(job->getPthreadStatus(false, "loc"), 2);

    const int64_t begun = nowMs();
    PTHREADCommand endAll(112);
    PTHREADCmdRun stopper(endAll);
    stopper.run(1, run);
    EXPECT_EQ(job->getPthreadStatus(false, "loc"), 0);
    EXPECT_FALSE(anyLocal());
    EXPECT_LT(nowMs() - begun, 1000);
    EXPECT_EQ(run.curEntry_.load(), 1);
    // The run state's clearing forgets the loaded program: the next run reads the file again.
    job->jobClearRunStatus();
    PTHREADCmdRun third(command);
    ASSERT_TRUE(third.check(1, run));
    EXPECT_NE(third.program, first.program);
}

TEST_F(BackgroundPrograms, AQuittingJobEndsItsLocalProgramsAndNotTheGlobalOnes)
{
    putJob("loc", std::vector<std::string>(40, "TIMER T = 0.05"), ".JBP");
    putJob("G", {"TIMER T = 30"}, ".JBPG");
    std::shared_ptr<JobRun> local;
    ASSERT_TRUE(job->loadPthreadProgram(false, "loc", local));
    ASSERT_TRUE(interp::checkPthreadRunList(*local));
    job->startOnePthread(false, "loc", local);
    ASSERT_TRUE(job->startOneGlobalPthread("G"));
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    const int64_t begun = nowMs();
    job->m_state.quitJob = true;
    ASSERT_TRUE(waitFor([&] { return !localRegistered("loc"); }, 2000));
    EXPECT_LT(nowMs() - begun, 300);
    // The program asked for the stop task, whose clearing put the flag back.
    ASSERT_TRUE(waitFor([&] { return !job->m_state.quitJob.load() && !job->stopping.busy(); }, 3000));
    EXPECT_EQ(job->getPthreadStatus(true, "G"), 2);
}

TEST_F(BackgroundPrograms, TheSelfStartProgramStartsOnlyWhenNamedAndAlone)
{
    putJob("S", {"TIMER T = 30"}, ".JBPG");
    putJob("other", {"TIMER T = 30"}, ".JBPG");
    job->setSelfStartPthreadName("");
    EXPECT_EQ(job->startGlobalPthread(), 0);
    EXPECT_FALSE(job->hasAnyGlobalPthread());
    job->setSelfStartPthreadName("S");
    EXPECT_EQ(job->getSelfStartPthreadName(), "S");
    ASSERT_TRUE(job->startOneGlobalPthread("other"));
    EXPECT_EQ(job->startGlobalPthread(), 0);
    EXPECT_EQ(job->getGlobalPthreadNames(), std::vector<std::string>{"other"});
    job->stopAllPthread(true);
    ASSERT_TRUE(waitFor([this] { return !job->hasAnyGlobalPthread(); }, 2000));
    EXPECT_EQ(job->startGlobalPthread(), 1);
    EXPECT_EQ(job->getGlobalPthreadNames(), std::vector<std::string>{"S"});
}

TEST_F(BackgroundPrograms, RemovingAProgramsFileOrTheFolderStopsIt)
{
    putJob("G", {"TIMER T = 30"}, ".JBPG");
    putJob("H", {"TIMER T = 30"}, ".JBPG");
    ASSERT_TRUE(job->startOneGlobalPthread("G"));
    ASSERT_TRUE(job->startOneGlobalPthread("H"));
    ASSERT_TRUE(removeJobFile(1, "job/R1/", "G", ".JBPG"));
    EXPECT_EQ(job->getPthreadStatus(true, "G"), 0);
    EXPECT_EQ(job->getPthreadStatus(true, "H"), 2);
    JobEdit* edit = JobEdit::getJobEdit(1);
    ASSERT_TRUE(edit);
    edit->clearJobFile();
    EXPECT_EQ(job->getPthreadStatus(true, "H"), 0);
    ASSERT_TRUE(waitFor([this] { return !job->hasAnyGlobalPthread(); }, 2000));
}

TEST_F(BackgroundPrograms, ContinueMainInTeachModeLeavesAPausedJobPaused)
{
    putJob("G", {"CONTINUERUN MAIN"}, ".JBPG");
    ControllerState::get().m_teachState = 0;
    job->m_state.programRunStatus = JOB_PAUSED;
    std::shared_ptr<JobRun> program;
    ASSERT_TRUE(job->loadPthreadProgram(true, "G", program));
    ASSERT_TRUE(interp::checkPthreadRunList(*program));
    program->curEntry_ = 0;
    program->entry(0)->pthreadRun(1, *program);
    EXPECT_EQ(program->curEntry_.load(), 1);
    EXPECT_EQ(job->m_state.programRunStatus.load(), JOB_PAUSED);
    job->m_state.programRunStatus = JOB_STOPPED;
}

TEST_F(BackgroundPrograms, ANoFileInstructionIsRefusedWhileAJobRuns)
{
    Json::Value timer;
    timer["type"] = 7;
    timer["duration"] = 0.1;
    job->m_state.programRunStatus = JOB_RUNNING;
    EXPECT_EQ(job->FileInstruction(timer), 0);
    EXPECT_TRUE(job->noFileCommands.empty());
    job->m_state.programRunStatus = JOB_STOPPED;
    Json::Value bogus;
    bogus["type"] = 9999;
    EXPECT_EQ(job->FileInstruction(bogus), 0);
    EXPECT_TRUE(job->noFileCommands.empty());
}

// A job starts its local program twice and a global one; the end of the job ends the local
// program and leaves the global one running.
TEST_F(BackgroundPrograms, AJobStartsBothKindsAndItsEndStopsOnlyTheLocalOne)
{
    ControllerState::get().m_teachState = 2;
    putJob("loc", {"PRINTMSG #local#", "TIMER T = 30"}, ".JBP");
    putJob("G", {"TIMER T = 30"}, ".JBPG");
    putJob("main", {"PTHREAD_START [$loc$] LOCAL", "PTHREAD_START [$G$] GLOBAL", "TIMER T = 0.2",
                    "PTHREAD_START [$loc$] LOCAL", "TIMER T = 0.2"});
    Controller ctl;
    ctl.startRobotJobTask(request("main", 1));
    ASSERT_TRUE(waitFor([this] { return job->getPthreadStatus(false, "loc") == 2; }, 5000));
    ASSERT_TRUE(waitFor([this] { return job->getPthreadStatus(true, "G") == 2; }, 5000));
    ASSERT_TRUE(waitFor([&] { return !ctl.startJobTaskActive(1); }));
    // Every task but the global program's ends.
    ASSERT_TRUE(waitFor([this] {
        return job->liveTasks.load() == 1 && !job->cycleRunTask.busy() && !job->postTreatmentTask.busy() &&
               !job->stopping.busy() && job->m_state.programRunStatus.load() == JOB_STOPPED;
    }));
    EXPECT_EQ(CallbackLog::get().all(), std::vector<int>{START_OK});
    EXPECT_FALSE(anyLocal());
    EXPECT_EQ(job->getPthreadStatus(true, "G"), 2);
    int shown = 0;
    for (const auto& m : pendant.messages()) shown += m.record.code == MSG_PRINT_TEXT ? 1 : 0;
    // The second start found the program running: it printed once.
    EXPECT_EQ(shown, 1);
}
