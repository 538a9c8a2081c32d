// A drive fault on the simulated bus, end to end: six drives in OP under a moving robot,
// one drive faults. The status task's drive supervision puts the robot into the servo-error
// state with the drive's code and powers it off; the operator's fault reset clears the
// drive and the next supervision round reports the error cleared.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/messages/message_table.h"
#include "robot_on_bus_fixture.h"
#include "source_paths.h"

namespace {

using namespace busrobot;

// Following-error limits as the model file gives them (0.0001 degree units), so that the lag
// of the simulated drives in a move stays below them.
class LimitRobot : public Robot {
public:
    using Robot::Robot;
    void setLimits(int limit)
    {
        m_dynamicTrackingError.assign(static_cast<size_t>(m_robotAxisNum), limit);
        m_staticTrackingError.assign(static_cast<size_t>(m_robotAxisNum), limit);
    }
};

class DriveFaultOnBus : public RobotOnBus {};

TEST_F(DriveFaultOnBus, FaultStopsTheRobotAndFaultResetClearsIt)
{
    testsupport::writeFile(std::string("eni/") + kEni,
                           testsupport::readFile(std::string(ROBOT_SOURCE_DIR) + "/eni/setups/" + kEni));
    ASSERT_EQ(startEcMaster(), 0);
    SlaveManager* sm = SlaveManager::getInstance();
    ASSERT_EQ(sm->servoList.size(), 6u);
    currentLanguage = 1;

    const RobotModelParam p = simpleModelParam(6, 0);
    auto robot = std::make_shared<LimitRobot>(createRobotModel(p), simpleRobotConfig(1, 1, 6, 0), p, sm);
    robot->setLimits(100000);
    robot->driveOutput().init(p);
    ASSERT_TRUE(robot->setAxisServoMap({1, 2, 3, 4, 5, 6}));
    for (int i = 0; i < 6; ++i) robot->driveOutput().maxMotorStep[static_cast<size_t>(i)] = 1e9;
    auto job = std::make_shared<CountingJob>();
    robot->setJobLink(job);
    installRobot(1, robot);
    StartupStatus::get().robotsReady = true;

    robot->setAxesCspMode();
    ASSERT_EQ(robot->powerOn(), 0);
    ASSERT_TRUE(waitUntil([&] { return robot->getServoDriveState() == 7; }));
    ASSERT_TRUE(passUntil([&] { return robot->getServoState() == 3; }, 50));
    planMove(*robot, 5000);
    const double before = driveActual(*robot, 0);
    ASSERT_TRUE(waitUntil([&] { return driveActual(*robot, 0) > before + 1.0; })) << "the robot does not move";

    passUntil([] { return false; }, 10);
    EXPECT_EQ(robot->getRunState(), RUN_RUNNING);
    EXPECT_TRUE(m_pendant.codes().empty());

    ASSERT_TRUE(m_bus.injectDriveFault(1, 0, 0x7305));
    EXPECT_TRUE(passUntil([&] { return robot->getRunState() == RUN_SERVO_ERROR; }, 40));
    EXPECT_EQ(robot->getServoState(), 2);
    std::vector<testsupport::SentMessage> sent = m_pendant.messages();
    auto isError = [](const testsupport::SentMessage& m) { return m.record.code == 0x2500; };
    ASSERT_EQ(std::count_if(sent.begin(), sent.end(), isError), 1);
    EXPECT_EQ(std::find_if(sent.begin(), sent.end(), isError)->record.text,
              "Robot 1 servo error(0000 7305 0000 0000 0000 0000)");
    EXPECT_TRUE(robot->jogState().manEndSeen.load());
    EXPECT_TRUE(waitUntil([&] { return robot->axis(0)->getControlWord() == 6; })) << "not powered off";

    robot->faultReset();
    ecat::DriveState state;
    EXPECT_TRUE(waitUntil([&] { return m_bus.driveState(1, 0, state) && state != ecat::DriveState::FAULT; }));
    EXPECT_TRUE(passUntil([&] { return robot->getRunState() == RUN_POWER_OFF; }, 40));
    EXPECT_EQ(robot->getServoState(), 0);
    const std::vector<int> codes = m_pendant.codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x1202), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x2500), 1);
    currentLanguage = 0;
}

}  // namespace
