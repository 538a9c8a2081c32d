/*
 * Connects the EtherCAT application to a simulated master through process-wide callbacks, flags
 * and singletons, and takes the connection apart again after each test. The test itself supplies
 * the ENI file, starts the master and installs a robot; planMove then queues motion that the bus
 * cycle puts out while the test waits. Because the state is shared by the whole process, only one
 * such fixture can be alive at a time.
 */
#pragma once
// Six drives and an IO module of the shipped set-up in OP on the simulated bus, the bus
// cycle driving the robot table, and a status task the test steps by hand.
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
#include "motion/cycle.h"
#include "motion/robot_status.h"
#include "pendant_recorder.h"
#include "platform/ecat/sim_slave.h"
#include "robot/bus_health.h"
#include "robot/robot_table.h"
#include "temp_dir.h"
#include "test_robot_step_support.h"

namespace busrobot {

using namespace steptest;

// Polls every 5 ms, 4000 times by default, and asks once more after the last sleep. It does not
// step the status task, so conditions that depend on that task need passUntil instead.
template <typename Pred>
bool waitUntil(Pred pred, int ms = 20000)
{
    for (int i = 0; i < ms / 5; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

// Not reset between tests, so compare it with an earlier reading, never with a fixed number.
inline std::atomic<uint64_t> g_cycles{0};
inline int countedCycle()
{
    ++g_cycles;
    return robotCycleCallback();
}

constexpr const char* kEni = "eni-tsino_R-6-korval_IO_A1-1-1000.xml";

class RobotOnBus : public ::testing::Test {
protected:
    RobotOnBus() : m_dir(true)
    {
        ::mkdir("eni", 0755);
        ::mkdir("config", 0755);
        ControllerState& cs = ControllerState::get();
        cs.m_controlCycleMs = 1;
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
        // The master keeps using this member of the fixture, so the destructor has to see it
        // stopped before the members go.
        ecatUseMaster(&m_bus);
        // A sanitized bus on a loaded two-core machine needs more than 20 s to come up.
        setEcStartWaitMs(45000);
        ecatSetFailurePauseMs(0);
        ecatRunFlag = 1;
        resetEniFileChoice();
        ecatOpenLogContext("");
        busSlaveCountOk = true;
        busSlavesInOp = true;
    }
    // The order matters: the run flag is cleared and the master seen inactive before the robot and
    // the bus are taken away, since a cycle could otherwise still be using them.
    ~RobotOnBus() override
    {
        StartupStatus::get().robotsReady = false;
        ecatRunFlag = 0;
        EXPECT_TRUE(waitUntil([] { return !ecatMasterActive.load(); }));
        // Takes back leftover posts so that the next test's start does not find one from this bus.
        while (sem_trywait(ecStartSem()) == 0) {}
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
    bool passUntil(Pred pred, int maxPasses)
    {
        // The pass comes before the check, so the predicate sees the result of at least one pass
        // unless maxPasses is 0.
        for (int i = 0; i < maxPasses; ++i) {
            m_status.pass();
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pred();
    }

    // One long segment from the drives' position, every axis 0.01 degree per cycle.
    void planMove(Robot& robot, size_t points)
    {
        sem_trywait(robot.ringSem(semFreeSegments));
        robot.setRunStateRunning();
        MotionSegment& seg = robot.beginPlannedSegment();
        const int axes = robot.totalAxisNum();
        if (seg.axisCount() != axes) seg.reset(axes);
        std::vector<double> start;
        for (int i = 0; i < axes; ++i) start.push_back(driveActual(robot, i));
        // Starting at k = 1 keeps the first point one step from the drive: an axis standing at 30
        // gets 30.01, 30.02 and so on. 5000 points make 50 degrees.
        for (size_t k = 1; k <= points; ++k)
            for (int i = 0; i < axes; ++i)
                seg.queues[static_cast<size_t>(i)]->push_back(start[static_cast<size_t>(i)] + 0.01 * k);
        robot.commitPlannedSegment();
    }

    std::vector<double> targets(const Robot& robot)
    {
        std::vector<double> out;
        for (int i = 0; i < robot.totalAxisNum(); ++i) out.push_back(driveTarget(robot, i));
        return out;
    }

    // Declared first and so destroyed last, after the log, the bus and the status task.
    testsupport::TempDir m_dir;
    ectest::LogCapture m_log;
    testsupport::PendantRecorder m_pendant;
    ecat::SimBus m_bus;
    RobotStatusTask m_status;
};

}  // namespace busrobot
