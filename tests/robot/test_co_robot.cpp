// A fitting pair makes robot 2 the external axes of robot 1 and gives them back; a pair that
// cannot work is refused and cooperation switched off in the controller file and flag.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <vector>

#include "foundation/config/json_file.h"
#include "interpolation/robot_model_proxy.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "robot/robot_table.h"
#include "robot_file_fixture.h"

namespace {

class CoRobotTest : public robottest::RobotFileTest {
protected:
    // Cooperation starts switched on in both the file and the flag, so a refusal shows as a change
    // in each.
    CoRobotTest()
    {
        Json::Value ctl;
        ctl["version"] = "2.1.8";
        ctl["cooperativeRobot"] = 1;
        jsonutil::writeJsonFile("config/controller.json", ctl);
        ControllerState::get().m_cooperative = true;
        ControllerState::get().m_robotSum = 2;
        StartupStatus::get().robotsReady = true;
    }

    // A robot bound to simulated drives (servo number 0 for every axis).
    std::shared_ptr<Robot> mapped(const RobotConfig& c)
    {
        // Entered before the robot is built, because a model file created for it follows this
        // entry.
        StartupStatus::get().robotConfigs[static_cast<size_t>(c.number - 1)] = c;
        RobotSlotSetup setup;
        setup.config = c;
        // One servo number for each robot axis and each external axis: 6 + 1 = 7 for the partner
        // in the first test. A robot without this map is not mapped and cannot cooperate.
        setup.servoMap = std::vector<int>(static_cast<size_t>(c.axisNum + c.syncAxisNum), 0);
        std::shared_ptr<Robot> r = createRobotForSlot(setup, nullptr, &slaves, false);
        EXPECT_TRUE(r && r->axesMapped());
        return r;
    }

    // Reads the file from disk each time, as the flag in memory could be switched off without the
    // file following.
    static int cooperationInFile()
    {
        Json::Value ctl;
        jsonutil::readJsonFile("config/controller.json", ctl);
        return ctl["cooperativeRobot"].asInt();
    }
};

// Robot 2 is to become the external axes of robot 1, so it may not bring external axes of its own.
TEST_F(CoRobotTest, APartnerWithExternalAxesIsRefused)
{
    const std::shared_ptr<Robot> r1 = mapped(robottest::configOf("A", 1, "R_GENERAL_6S", 1, 6));
    const std::shared_ptr<Robot> r2 = mapped(robottest::configOf("B", 2, "R_GENERAL_6S", 1, 6, 1, {{1, 0, 0}}, 1));
    ASSERT_TRUE(r1 && r2);
    ASSERT_GT(r2->externalAxisNum(), 0);
    // Taken after both robots are built, so messages from building them are not counted.
    const size_t mark = pendant.codes().size();
    Robot::createCoRobot(r1, r2);
    EXPECT_EQ(codesFrom(mark), std::vector<int>{0x63AF});
    EXPECT_EQ(cooperationInFile(), 0);
    EXPECT_FALSE(ControllerState::get().m_cooperative.load());
    // The refusal leaves robot 1 as it was, with no borrowed axes half added.
    EXPECT_EQ(r1->totalAxisNum(), 6);
    // Only cooperation is switched off; the robots themselves stay ready for use.
    EXPECT_TRUE(StartupStatus::get().robotsReady.load());
}

TEST_F(CoRobotTest, AFittingPairMakesRobotTwoTheExternalAxesOfRobotOne)
{
    const std::shared_ptr<Robot> r1 = mapped(robottest::configOf("A", 1, "R_GENERAL_6S", 1, 6));
    const std::shared_ptr<Robot> r2 = mapped(robottest::configOf("B", 2, "R_GENERAL_6S", 1, 6));
    ASSERT_TRUE(r1 && r2);
    // Robot 1's parameters come from the robot in slot 2.
    installRobot(1, r1);
    // Both slots are filled before pairing, since createCoRobot is given the robots but looks up
    // parameters through the table.
    installRobot(2, r2);
    const size_t mark = pendant.codes().size();
    Robot::createCoRobot(r1, r2);
    EXPECT_TRUE(codesFrom(mark).empty());
    EXPECT_EQ(cooperationInFile(), 1);
    EXPECT_TRUE(ControllerState::get().m_cooperative.load());
    EXPECT_TRUE(StartupStatus::get().robotsReady.load());
    // 6 own axes plus 6 borrowed ones. Robot 2 keeps its own count of 6 below, so the axes are
    // shared, not moved.
    ASSERT_EQ(r1->totalAxisNum(), 12);
    EXPECT_EQ(r1->robotAxisNum(), 6);
    EXPECT_EQ(r1->externalAxisNum(), 6);
    EXPECT_TRUE(r1->modelProxy() && r1->modelProxy()->hasSlaveModel());
    EXPECT_EQ(r2->totalAxisNum(), 6);
    // Axis k of robot 2 appears as axis 6 + k of robot 1, but as entry k of its external
    // parameters, which are counted separately from 0.
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        // The same drive objects, not copies: a command through robot 1 moves robot 2's arm.
        EXPECT_EQ(r1->axis(6 + k), r2->axis(k));
        const AxisTable& own = r2->params().robotAxes[static_cast<size_t>(k)];
        const AxisTable& ext = r1->params().externalAxes[static_cast<size_t>(k)];
        // The limits, rated speed and gear ratio must match robot 2's own; otherwise the same
        // drive would be held to different values depending on which robot commands it.
        EXPECT_EQ(ext.joint.PosSWLimit, own.joint.PosSWLimit);
        EXPECT_EQ(ext.joint.NegSWLimit, own.joint.NegSWLimit);
        EXPECT_EQ(ext.joint.RatedVel, own.joint.RatedVel);
        EXPECT_EQ(ext.reducRatio, own.reducRatio);
    }

    // Built again (robot 2 re-created): the borrowed axes are replaced, never appended twice.
    Robot::createCoRobot(r1, r2);
    EXPECT_EQ(r1->totalAxisNum(), 12);
    // Looks at the list itself as well as the count, since a second pairing could leave 18 entries
    // behind a count of 12.
    EXPECT_EQ(r1->axes().size(), 12u);

    // Gives the axes back: robot 1 returns to 6 while robot 2 still holds all of its own.
    Robot::removeSyncAxes(r1, r2);
    EXPECT_EQ(r1->totalAxisNum(), 6);
    EXPECT_EQ(r1->externalAxisNum(), 0);
    EXPECT_EQ(r1->axes().size(), 6u);
    EXPECT_EQ(r2->axes().size(), 6u);
    EXPECT_TRUE(StartupStatus::get().robotsReady.load());
    // The table outlives the test, so the slots are emptied before the slaves in the fixture go
    // away.
    installRobot(1, nullptr);
    installRobot(2, nullptr);
}

// createRobot is given no servo map, so these axes are not bound to drives. This has its own code,
// 0x63AE, apart from the 0x63AF for a partner with external axes.
TEST_F(CoRobotTest, RobotsWithoutTheirServosAreRefused)
{
    const std::shared_ptr<Robot> r1 = createRobot(robottest::configOf("A", 1, "R_GENERAL_6S", 1, 6), &slaves);
    const std::shared_ptr<Robot> r2 = createRobot(robottest::configOf("B", 2, "R_GENERAL_6S", 1, 6), &slaves);
    ASSERT_TRUE(r1 && r2);
    // Confirms the precondition; with mapped axes this pair would fit and nothing would be
    // refused.
    ASSERT_FALSE(r1->axesMapped());
    const size_t mark = pendant.codes().size();
    Robot::createCoRobot(r1, r2);
    EXPECT_EQ(codesFrom(mark), std::vector<int>{0x63AE});
    EXPECT_EQ(cooperationInFile(), 0);
    EXPECT_FALSE(ControllerState::get().m_cooperative.load());
}

}  // namespace
