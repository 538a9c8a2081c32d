// The job editor used from several threads at once: the pendant's edits, the Modbus cursor
// operations and a run task's single-step loads of the edited program.
#include <json/value.h>

#include <atomic>
#include <thread>

#include "interpreter/cmd_run.h"
#include "interpreter/job_run.h"
#include "job_test_support.h"
#include "jobs/job_edit.h"

namespace {

class JobEditConcurrency : public jobtest::JobFixture {};

TEST_F(JobEditConcurrency, EditsCursorOperationsAndStepLoadsDoNotRace)
{
    JobEdit& edit = *JobEdit::getJobEdit(1);
    putJob("C", {"TIMER T = 0.01", "TIMER T = 0.02"});
    ASSERT_EQ(edit.openJob("C", ".JBR"), JobEdit::OPEN_DONE);
    constexpr int kRounds = 200;
    std::atomic<bool> editing{true};

    std::thread editor([&] {
        Json::Value cmd;
        cmd["type"] = 7;
        cmd["duration"] = 0.5;
        cmd["desType"] = 0;
        cmd["desValue"] = "";
        for (int i = 0; i < kRounds; ++i) {
            Json::Value r;
            r["pos"] = 1;
            r["cmd"] = cmd;
            r["time"] = "T";
            r["paraFlag"] = 0;
            edit.insertJobCommand(r);
            edit.modifyCommand(r);
            edit.deleteJobCommand(r);
        }
        editing = false;
    });
    std::thread remote([&] {
        while (editing.load()) {
            edit.insertTimerCommand(0.1f);
            edit.getCurrentLineText();
            edit.deleteCurrentLine();
            edit.syncRunLine("C", 2);
        }
    });
    int loads = 0;
    int failed = 0;
    while (editing.load() || loads == 0) {
        JobRun run(1, ".JBR", 0);
        edit.clearRunMarks();
        const JobEdit::StepLoad load = edit.loadStepRun(run, "C");
        failed += load == JobEdit::StepLoad::FAILED ? 1 : 0;
        ++loads;
        // A loaded run holds copies: the editor may change its program now.
        for (int i = 0; i < run.runSize(); ++i) EXPECT_EQ(run.entry(i)->type, 7);
    }
    editor.join();
    remote.join();
    EXPECT_EQ(failed, 0);
    EXPECT_GT(loads, 0);
}

}  // namespace
