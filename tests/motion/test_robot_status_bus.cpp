// A drive fault on the simulated bus, end to end: six drives in OP under a moving robot,
// one drive faults. The status task's drive supervision puts the robot into the servo-error
// state with the drive's code and powers it off; the operator's fault reset clears the
// drive and the next supervision round reports the error cleared.
#include <gtest/gtest.h>

#include <semaphore.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../ethercat/ec_log_capture.h"
#include "../ethercat/test_ec_support.h"
#include "ethercat/ec_app.h"
#include "ethercat/ec_app_port.h"
#include "ethercat/ec_master_start.h"
#include "ethercat/eni_choice.h"
#include "ethercat/servo_axis.h"
#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "foundation/message_table.h"
#include "motion/cycle.h"
#include "motion/robot_status.h"
#include "pendant_recorder.h"
#include "platform/ecat/sim_slave.h"
#include "robot/bus_health.h"
#include "robot/robot_table.h"
#include "test_robot_step_support.h"

namespace {

using namespace steptest;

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

template <typename Pred>
bool waitUntil(Pred pred, int ms = 20000) {
    for (int i = 0; i < ms / 5; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

std::atomic<uint64_t> g_cycles{0};
int countedCycle() {
    ++g_cycles;
    return robotCycleCallback();
}

const char* const kEni = "eni-tsino_R-6-korval_IO_A1-1-1000.xml";

class DriveFaultOnBus : public ::testing::Test {
protected:
    DriveFaultOnBus() : m_dir(true) {
        ::mkdir("eni", 0755);
        ::mkdir("config", 0755);
        ControllerState& cs = ControllerState::get();
        cs.m_controlCycle = 1;
        cs.m_robotSum = 1;
        cs.m_robotNumber = 1;
        cs.m_robotMode = 0;
        StartupStatus::get().resetToDefaults();
        StartupStatus::get().slaveTypeNames = {"DYNATRON_SERVO_R", "DYNATRON_SERVO_R", "DYNATRON_SERVO_R",
                                               "DYNATRON_SERVO_R", "DYNATRON_SERVO_R", "DYNATRON_SERVO_R",
                                               "KORVAL_IO_A1"};
        setEcStartResultCallback(&ecStartResultCallback);
        ecatSetCyclicCallback(&countedCycle);
        ecatSetIdCompareCallback(nullptr);
        ecatSetLogCallback(&ectest::recordLog);
        ecatUseMaster(&m_bus);
        setEcStartWaitMs(20000);
        ecatSetFailurePauseMs(0);
        ecatRunFlag = 1;
        resetEniFileChoice();
        ecatOpenLogContext("");
        busSlaveCountOk = true;
        busSlavesInOp = true;
    }
    ~DriveFaultOnBus() override {
        StartupStatus::get().robotsReady = false;
        ecatRunFlag = 0;
        EXPECT_TRUE(waitUntil([] { return !ecatMasterActive.load(); }));
        while (sem_trywait(ecStartSem()) == 0) {
        }
        installRobot(1, nullptr);
        ecatCloseLogContext();
        ecatUseMaster(nullptr);
        ecatSetProgressCallback(nullptr);
        ecatSetCyclicCallback(nullptr);
        ecatSetLogCallback(nullptr);
        ecatSetFailurePauseMs(5000);
    }

    // Status passes (10 ms apart) until pred holds; false after maxPasses.
    template <typename Pred>
    bool passUntil(Pred pred, int maxPasses) {
        for (int i = 0; i < maxPasses; ++i) {
            m_status.pass();
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pred();
    }

    // One long segment from the drives' position, every axis 0.01 degree per cycle.
    void planMove(Robot& robot, size_t points) {
        sem_trywait(robot.ringSem(semFreeSegments));
        robot.setRunStateRunning();
        MotionSegment& seg = robot.beginPlannedSegment();
        const int axes = robot.totalAxisNum();
        if (seg.axisCount() != axes) seg.reset(axes);
        std::vector<double> start;
        for (int i = 0; i < axes; ++i) start.push_back(driveActual(robot, i));
        for (size_t k = 1; k <= points; ++k)
            for (int i = 0; i < axes; ++i)
                seg.queues[static_cast<size_t>(i)]->push_back(start[static_cast<size_t>(i)] + 0.01 * k);
        robot.commitPlannedSegment();
    }

    std::vector<double> targets(const Robot& robot) {
        std::vector<double> out;
        for (int i = 0; i < robot.totalAxisNum(); ++i) out.push_back(driveTarget(robot, i));
        return out;
    }

    testsupport::TempDir m_dir;
    ectest::LogCapture m_log;
    testsupport::PendantRecorder m_pendant;
    ecat::SimBus m_bus;
    RobotStatusTask m_status;
};

TEST_F(DriveFaultOnBus, FaultStopsTheRobotAndFaultResetClearsIt) {
    testsupport::writeFile(std::string("eni/") + kEni,
                           testsupport::readFile(std::string(ROBOT_SOURCE_DIR) + "/eni/setups/" + kEni));
    ASSERT_EQ(startEcMaster(), 0);
    SlaveManager* sm = SlaveManager::getInstance();
    ASSERT_EQ(sm->servoList.size(), 6u);
    currentLanguage = 1;

    const RobotModelParam p = simpleModelParam(6, 0);
    auto robot = std::make_shared<LimitRobot>(createRobotModel(p), simpleRobotConfig(1, 1, 6, 0), p, sm);
    robot->setLimits(100000);
    robot->initDriveOutput(p);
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
