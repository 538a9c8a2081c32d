// The sample cell is data in the controller's own formats at their current versions: the
// start-up check and upgrade leave every file as it is, the robot files match the
// configured type, and each job file reads back to exactly its own text.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "../foundation/test_elog_env.h"
#include "app/config_check.h"
#include "foundation/config/controller_file.h"
#include "foundation/controller_state.h"
#include "joblang/job_file.h"
#include "joblang/program_job.h"
#include "sample_cell.h"

namespace {

class SampleCell : public elogtest::ElogTest {
protected:
    void SetUp() override
    {
        ElogTest::SetUp();
        startDirect();
        ASSERT_TRUE(samplecell::seed(m_dir.path()));
        // The controller's state starts as in a fresh process, whatever ran before.
        StartupStatus::get().resetToDefaults();
        ControllerState::get().resetToDefaults();
    }
};

TEST_F(SampleCell, StartUpCheckAndUpgradeChangeNoFile)
{
    std::map<std::string, std::string> before;
    samplecell::snapshot(".", before, {"log"});
    ASSERT_TRUE(before.count("config/controller.json"));

    EXPECT_EQ(checkDirectoryAndConfig(), 0);
    EXPECT_FALSE(StartupStatus::get().configFileVersionMismatch);
    EXPECT_EQ(ControllerState::get().m_startupError.load(), 0);
    EXPECT_EQ(readControllerFile(), 0);
    EXPECT_EQ(ControllerState::get().m_robotSum.load(), 1);

    std::map<std::string, std::string> after;
    samplecell::snapshot(".", after, {"log"});
    // The check creates the folder tree; every file of the cell stays byte for byte.
    EXPECT_EQ(after, before);
    const std::string log = elogtest::logText();
    EXPECT_EQ(log.find("删除错误机器人类型文件"), std::string::npos) << log;
    EXPECT_EQ(log.find("\nE/"), std::string::npos) << log;
}

TEST_F(SampleCell, JobFilesReadBackToTheirOwnText)
{
    for (const char* name : {"DEMO.JBR", "TOUR.JBR", "RobotResetProgram.ResetPro"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string("job/R1/") + name;
        const std::string text = testsupport::readFile(path);
        ASSERT_FALSE(text.empty());
        int status = 0;
        std::unique_ptr<ProgramJOB> program(
            joblang::readJobFile(path.c_str(), "R_GENERAL_6S", &status, "NoCooperative"));
        ASSERT_NE(program, nullptr) << status;
        EXPECT_EQ(program->getProVersion(), "1.0.2");
        const std::string dateMark = "///DATE ";
        const size_t at = text.find(dateMark);
        ASSERT_NE(at, std::string::npos);
        const std::string date = text.substr(at + dateMark.size(), text.find('\n', at) - at - dateMark.size());
        std::string written;
        ASSERT_TRUE(program->jobFileText(date.c_str(), written));
        EXPECT_EQ(written, text);
    }
}

}  // namespace
