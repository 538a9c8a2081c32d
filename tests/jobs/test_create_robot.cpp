// Robot slots made usable: job manager and robot linked both ways, the job folder with its
// reset program, and a second creation that replaces both.
#include "foundation/controller_state.h"
#include "jobs/robot_job.h"
#include "pendant_recorder.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

using testsupport::fileExists;

class CreateRobot : public ::testing::Test {
protected:
    // The startup status is shared by the process, so each slot is replaced by a fresh RobotConfig
    // before its identity is set. Index 2, for example, becomes number 3 with letter C.
    CreateRobot() : m_dir(true)
    {
        ControllerState::get().m_controlCycleMs = 2;
        StartupStatus& st = StartupStatus::get();
        for (int i = 0; i < 4; ++i) {
            RobotConfig& c = st.robotConfigs[static_cast<size_t>(i)];
            c = RobotConfig();
            c.number = i + 1;
            c.letter = std::string(1, static_cast<char>('A' + i));
        }
    }
    // A linked robot and job manager hold each other, so both links are cut before the members go;
    // otherwise neither would be freed. Slots a case did not fill are null and skipped.
    ~CreateRobot() override
    {
        for (size_t i = 0; i < 4; ++i) {
            if (robots[i]) robots[i]->setJobLink(nullptr);
            if (jobs[i]) jobs[i]->setRobot(nullptr);
        }
        ControllerState::get().resetToDefaults();
        StartupStatus::get().resetToDefaults();
    }

    testsupport::TempDir m_dir;
    testsupport::PendantRecorder pendant;
    std::shared_ptr<Robot> robots[4];
    std::shared_ptr<RobotJob> jobs[4];
};

TEST_F(CreateRobot, EachConfiguredSlotGetsALinkedVirtualRobotAndItsJobFolder)
{
    // Slot 2 is left out on purpose: the missing job/R2 folder shows that creating its neighbours
    // does not touch it.
    for (int n : {1, 3}) {
        const size_t i = static_cast<size_t>(n - 1);
        createNewRobot(robots[i], jobs[i], robotSlotSetup(n - 1), false);
        ASSERT_TRUE(robots[i]);
        ASSERT_TRUE(jobs[i]);
        EXPECT_TRUE(robots[i]->isVirtual());  // no robot type: no servos
        EXPECT_EQ(jobs[i]->getRobot(), robots[i]);
        EXPECT_EQ(jobs[i]->getRobotNumber(), n);
        EXPECT_EQ(jobs[i]->getJobFolder(), "job/R" + std::to_string(n) + "/");
        EXPECT_TRUE(fileExists("job/R" + std::to_string(n) + "/RobotResetProgram.ResetPro"));
    }
    EXPECT_FALSE(fileExists("job/R2"));
}

TEST_F(CreateRobot, SecondCreationReplacesRobotAndJobManager)
{
    createNewRobot(robots[0], jobs[0], robotSlotSetup(0), false);
    // Weak pointers observe the old pair without keeping it alive, so expired() proves that the
    // second call released both objects.
    std::weak_ptr<Robot> oldRobot = robots[0];
    std::weak_ptr<RobotJob> oldJob = jobs[0];
    createNewRobot(robots[0], jobs[0], robotSlotSetup(0), false);
    EXPECT_TRUE(oldRobot.expired());
    EXPECT_TRUE(oldJob.expired());  // the two old objects no longer hold each other
    EXPECT_EQ(jobs[0]->getRobot(), robots[0]);
}

TEST_F(CreateRobot, UnusableConfigurationVersionLinksButLoadsNothing)
{
    StartupStatus& st = StartupStatus::get();
    // With this flag set the pair is still created and linked, but no job folder appears.
    st.configFileVersionMismatch = true;
    createNewRobot(robots[1], jobs[1], robotSlotSetup(1), false);
    ASSERT_TRUE(robots[1]);
    EXPECT_EQ(jobs[1]->getRobot(), robots[1]);
    EXPECT_FALSE(fileExists("job/R2"));
}
