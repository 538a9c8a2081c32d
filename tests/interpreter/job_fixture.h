#pragma once
// Jobs written as files into a private job folder, opened into run contexts for robot 1,
// with the pendant recorded and a fake job manager installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "fake_run_host.h"
#include "foundation/controller_state.h"
#include "interpreter/cmd_run.h"
#include "interpreter/job_run.h"
#include "interpreter/run_loop.h"
#include "joblang/command.h"
#include "joblang/job_text.h"
#include "pendant_recorder.h"
#include "temp_dir.h"

namespace testsupport {

class JobFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        joblang::setJobConsoleEnabled(false);
        ControllerState::get().resetToDefaults();
        setMode(2);
        ::mkdir("job", 0755);
        ::mkdir("job/R1", 0755);
    }

    static void setMode(int mode) { ControllerState::get().m_teachState = mode; }

    // A job file of body lines between the program marks, with position lines first.
    static std::string jobText(const std::string& body, const std::string& positions = "")
    {
        return "//DIR\n//JOB\n//NAME j\n//POS\n///NPOS 1,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n" + positions +
               "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
               "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
               body + "END\n";
    }

    void writeJob(const std::string& name, const std::string& body, const std::string& positions = "",
                  const std::string& suffix = ".JBR")
    {
        ASSERT_TRUE(writeFile("job/R1/" + name + suffix, jobText(body, positions)));
    }

    std::shared_ptr<JobRun> open(const std::string& name, const std::string& suffix = ".JBR", int mode = 0)
    {
        auto run = std::make_shared<JobRun>(1, suffix, mode);
        EXPECT_TRUE(run->openJob(name)) << name;
        return run;
    }

    // Writes, opens and pre-checks a job; the check's result in ok.
    std::shared_ptr<JobRun> prepare(const std::string& body, bool& ok, const std::string& positions = "")
    {
        writeJob("main", body, positions);
        auto run = open("main");
        ok = interp::preCheckRunList(*run);
        return run;
    }

    // Checks and runs the job to its end; false when the check refused it.
    bool runJob(const std::string& body)
    {
        bool ok = false;
        auto run = prepare(body, ok);
        if (ok) interp::jobRun(*run, 1);
        return ok;
    }

    std::vector<int> codes() { return pendant.codes(); }

    TempDir dir{true};
    PendantRecorder pendant;
    FakeRunHost host;
};

// A bare instruction of any type id, for lists the parser cannot produce.
struct BareCommand : Command {
    explicit BareCommand(int type, bool disabled = false) : Command(type) { logout = disabled; }
    std::string toString() const override { return ""; }
};

}  // namespace testsupport
