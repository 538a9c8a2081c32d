// The brake check at power-on on simulated drives: the axes of brake type 1 are enabled by
// it, a torque over the limit fails it only while the brake is commanded open, and a deadman
// release aborts it in teach mode only.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ethercat/servo_axis.h"
#include "ethercat/slave_base.h"
#include "foundation/controller_state.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "robot_file_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

class BrakeCheckTest : public robottest::RobotFileTest {
protected:
    // Needs no counterpart below, as the base destructor resets the start-up status.
    BrakeCheckTest() { StartupStatus::get().robotsReady = true; }
    ~BrakeCheckTest() override
    {
        // Destroying a thread that is still joinable ends the process. Joining here also comes
        // before the base class destroys the slaves.
        if (m_torque.joinable()) m_torque.join();
    }

    // Axes 2 and 3 (indexes 1 and 2) with brake type 1; torque limit 100 on both.
    std::shared_ptr<Robot> brakeRobot(double enableDelay, double brakeOnDelay)
    {
        const RobotConfig c = robottest::configOf("A", 1, "R_GENERAL_6S", 1, 6, 0, {{0, 0, 0}}, 0);
        // Writes a model file with the link parameters entered; without them the servos would stay
        // off and no brake check could run.
        readyRobot(c);
        Json::Value v = file();
        Json::Value& b = v["brakeAvoidCrushed"];
        b["enableDelay"] = enableDelay;
        b["brakeOnDelay"] = brakeOnDelay;
        for (int i : {1, 2}) {
            b["brakeType"][i] = 1;
            b["checkTorq"][i] = 100;
            b["distance"][i] = 200;
            b["checkDistance"][i] = 1000;
        }
        store(v);
        // Built a second time because the brake settings were changed only in the file, after the
        // first robot had been made from it.
        std::shared_ptr<Robot> robot = createRobot(c, &slaves);
        robot->getRobotPara();  // as the start-up loads the parameters
        EXPECT_TRUE(robot->paramsReady());
        return robot;
    }
    // Sets the torque of axis i's drive to value for the first seconds, then to after.
    void torqueFor(Robot& robot, int i, uint16_t value, double seconds, uint16_t after)
    {
        uint16_t* cell = robot.axis(i)->getDrive(0)->TorqueActualValue;
        // Stored atomically, as the helper thread changes this cell while powerOn runs on the
        // test's thread. Relaxed order is enough because no other data depends on it.
        __atomic_store_n(cell, value, __ATOMIC_RELAXED);
        // Captures by value, since the parameters are gone when the sleep ends. Call it once per
        // test at most: assigning over a thread still joinable ends the process.
        m_torque = std::thread([cell, seconds, after] {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            __atomic_store_n(cell, after, __ATOMIC_RELAXED);
        });
    }
    std::vector<std::string> texts(size_t from)
    {
        std::vector<std::string> out;
        const std::vector<testsupport::SentMessage> all = pendant.messages();
        for (size_t i = from; i < all.size(); ++i) out.push_back(all[i].record.text);
        return out;
    }

    std::thread m_torque;
};

// Torque 3000 is far over the limit of 100 but drops to 0 after half a second, and the check still
// passes.
TEST_F(BrakeCheckTest, ATorqueInTheFirstMoveOnlyHoldsTheAxisAndAPassTakesItsDelaysAndFourSeconds)
{
    std::shared_ptr<Robot> robot = brakeRobot(0.0015, 0.2);
    torqueFor(*robot, 1, 3000, 0.5, 0);
    const auto start = Clock::now();
    EXPECT_EQ(robot->powerOn(), 0);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    // The least time is 0.0015 + 0.2 + 4.1 = 4.3015 s. There is no upper bound, so a slow machine
    // cannot fail the test.
    EXPECT_GE(took, 0.0015 + 0.2 + 4.1);
    EXPECT_EQ(robot->getRunState(), RUN_STOPPED);
    // Covers all six axes, not only the two that the brake check enables itself.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(robot->axis(i)->getControlWord(), 15) << i;
    robot->powerOff();
}

TEST_F(BrakeCheckTest, ABrakeThatDoesNotOpenFailsItsJointAndPowersTheRobotOff)
{
    std::shared_ptr<Robot> robot = brakeRobot(0, 0);
    // Unlike in the test before, the torque stays for the whole check. The cell is unsigned, so
    // -500 is held as 65036; its magnitude is over the limit of 100.
    __atomic_store_n(robot->axis(2)->getDrive(0)->TorqueActualValue, static_cast<uint16_t>(-500), __ATOMIC_RELAXED);
    const size_t before = pendant.messages().size();
    EXPECT_EQ(robot->powerOn(), -1);
    EXPECT_EQ(codesFrom(before), std::vector<int>({0x63B7}));
    const std::vector<std::string> t = texts(before);
    ASSERT_EQ(t.size(), 1u);
    // Messages count joints from 1, so axis index 2 is reported as joint 3.
    EXPECT_NE(t[0].find("关节3"), std::string::npos) << t[0];
    EXPECT_EQ(robot->getRunState(), RUN_POWER_OFF);
    // One failed brake takes down every axis, including those with no brake check.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(robot->axis(i)->getControlWord(), 6) << i;
}

TEST_F(BrakeCheckTest, ADeadmanReleaseAbortsInTeachModeOnly)
{
    // The switch is released in both rows; only the mode differs. Teach state 0 aborts with -1,
    // state 2 lets the power-on finish.
    struct Case {
        int teachState;
        int result;
    } cases[] = {{0, -1}, {2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.teachState);
        // A new robot for each row, so that the second does not start from what an aborted
        // power-on left behind.
        std::shared_ptr<Robot> robot = brakeRobot(0, 0);
        ControllerState::get().m_teachState = c.teachState;
        ControllerState::get().deadmanSwitchOff = 1;
        const size_t before = pendant.messages().size();
        EXPECT_EQ(robot->powerOn(), c.result);
        // The abort is silent: powerOn's result is the only sign of it.
        EXPECT_TRUE(codesFrom(before).empty());
        robot->powerOff();
    }
}

}  // namespace
