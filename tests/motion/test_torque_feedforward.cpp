// Torque feed-forward on the simulated bus: while a job runs outside teach mode every drive's
// TargetTorque takes the dynamics' model torque of its joint, and 0 when the dynamics feed
// nothing forward. A joint whose model torque passes the most torque its drive gives (the
// drive's 0x6072 read at servo on: 3000 thousandths of the rated, 1500 on joint 3's drive here,
// and at most the 16-bit object's range) gets that most with the torque's sign, the others
// their own; a cycle whose torques hold one that is not a number feeds every drive 0.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "robot/axis_monitors.h"
#include "robot_on_bus_fixture.h"
#include "source_paths.h"

namespace {

using namespace busrobot;

class FeedForwardSource : public CycleDynamics {
public:
    int recordingMode() const override { return 0; }
    bool collisionDetect() const override { return false; }
    bool collisionRestart() const override { return false; }
    bool torqueFeedback() const override { return on.load(); }
    bool identificationRunning() const override { return false; }
    bool dragTeaching() const override { return false; }
    void recordCycleData() override {}
    void sampleJointPos(int) override {}
    int sampleCount(int) const override { return 0; }
    void calcJointVelAcc() override {}
    bool feedForwardTorque(int robot, double* out) override
    {
        if (robot != 1 || !on.load()) return false;
        const int k = set.load();
        for (int j = 0; j < 6; ++j) out[j] = sets[k][j];
        return true;
    }
    std::atomic<bool> on{true};
    std::atomic<int> set{0};
    // Set 0 is one the drives take, above their rated torque too; each other one holds a torque
    // they may not, fed as its case says.
    static constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    static constexpr double kInf = std::numeric_limits<double>::infinity();
    static constexpr double sets[][6] = {
        {100.7, -2999.5, 1500.0, 3000.0, -5.5, 1200.0},  {100.7, -2999.5, kNan, 3000.0, -5.5, 1200.0},
        {100.7, -3000.5, 1500.0, 3000.0, -5.5, 1200.0},  {101.7, -2999.5, 1500.0, 40000.0, -5.5, 1200.0},
        {100.7, -2999.5, 1500.0, 3000.0, -5.5, kInf},    {-kInf, -2999.5, 1500.0, 3000.0, -5.5, 1200.0},
        {100.7, -2999.5, -1500.5, 3000.0, -5.5, 1200.0}, {-9e9, 2999.5, 1500.0, -3000.5, 50000.0, 1200.0},
    };
    // What the drives take of each set (joint 5's drive gives more than a 16-bit torque holds).
    static constexpr int64_t fed[][6] = {
        {100, -2999, 1500, 3000, -5, 1200},
        {0, 0, 0, 0, 0, 0},
        {100, -3000, 1500, 3000, -5, 1200},
        {101, -2999, 1500, 3000, -5, 1200},
        {0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0},
        {100, -2999, -1500, 3000, -5, 1200},
        {-3000, 2999, 1500, -3000, 32767, 1200},
    };
};

class TorqueFeedForward : public RobotOnBus {};

TEST_F(TorqueFeedForward, DrivesTakeTheModelTorqueWhileTheJobRuns)
{
    testsupport::writeFile(std::string("eni/") + kEni,
                           testsupport::readFile(std::string(ROBOT_SOURCE_DIR) + "/eni/setups/" + kEni));
    ASSERT_EQ(startEcMaster(), 0);
    SlaveManager* sm = SlaveManager::getInstance();
    ASSERT_EQ(sm->servoList.size(), 6u);
    const RobotModelParam p = simpleModelParam(6, 0);
    auto robot = std::make_shared<Robot>(createRobotModel(p), simpleRobotConfig(1, 1, 6, 0), p, sm);
    robot->driveOutput().init(p);
    ASSERT_TRUE(robot->setAxisServoMap({1, 2, 3, 4, 5, 6}));
    for (int i = 0; i < 6; ++i) robot->driveOutput().maxMotorStep[static_cast<size_t>(i)] = 1e9;
    auto job = std::make_shared<CountingJob>();
    job->state.programRunStatus = JOB_RUNNING;
    robot->setJobLink(job);
    installRobot(1, robot);
    // The cycle may still be inside the hook when it is uninstalled: the source is never freed.
    static auto* const source = new FeedForwardSource();
    source->on = true;
    installCycleDynamics(source);
    ControllerState::get().m_teachState = 2;
    StartupStatus::get().robotsReady = true;
    EXPECT_FALSE(robot->monitorState().isTargetTorqueMissing());

    // Joint 3's drive gives half the others' most, joint 5's more than the torque objects hold.
    ASSERT_TRUE(m_bus.setObject(2, 0x6072, 0, 1500));
    ASSERT_TRUE(m_bus.setObject(4, 0x6072, 0, 60000));
    robot->setAxesCspMode();
    ASSERT_EQ(robot->powerOn(), 0);
    ASSERT_TRUE(waitUntil([&] { return robot->getServoDriveState() == 7; }));
    planMove(*robot, 20000);
    const int64_t zero[6] = {};
    auto targetTorques = [&](const int64_t* want) {
        for (size_t i = 0; i < 6; ++i) {
            int64_t v = 0;
            if (!m_bus.getObject(i, 0x6071, 0, v) || v != want[i]) return false;
        }
        return true;
    };
    // Between the cases a set of whole torques the drives take as they are, seen arriving.
    const int sets = static_cast<int>(sizeof FeedForwardSource::sets / sizeof FeedForwardSource::sets[0]);
    for (int k = 1; k < sets; ++k) {
        SCOPED_TRACE(k);
        source->set = 0;
        EXPECT_TRUE(waitUntil([&] { return targetTorques(FeedForwardSource::fed[0]); }));
        source->set = k;
        EXPECT_TRUE(waitUntil([&] { return targetTorques(FeedForwardSource::fed[k]); }));
    }
    source->set = 0;
    EXPECT_TRUE(waitUntil([&] { return targetTorques(FeedForwardSource::fed[0]); }));
    source->on = false;
    EXPECT_TRUE(waitUntil([&] { return targetTorques(zero); }));
    installCycleDynamics(nullptr);
    ControllerState::get().m_teachState = 0;
}

}  // namespace
