#pragma once
// A six-axis arm with real link lengths for the motion calculation and jog tests, with the
// drive state scripted, the pendant recorded and the robot's parameters settable.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "kinematics/error_cells.h"
#include "kinematics/kin_status.h"
#include "kinematics/robot_type.h"
#include "motion/motion_calc.h"
#include "motion/motion_calc_robot.h"
#include "pendant_recorder.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_factory.h"
#include "robot_records.h"
#include "temp_dir.h"

namespace motiontest {

constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;

// Gives tests the robot's parameter record.
class TestRobot : public Robot {
public:
    using Robot::Robot;
    RobotParams& mutableParams() { return m_params; }
};

inline ModelFileParam armParam(int type = R_GENERAL_6S) { return testsupport::armModelParam(type); }

inline RobotConfig armConfig(int type = R_GENERAL_6S)
{
    RobotConfig c;
    c.letter = "A";
    c.number = 1;
    c.robotType = static_cast<RobotType>(type);
    c.typeName = type == R_SCARA ? "R_SCARA" : "R_GENERAL_6S";
    c.axisNum = 6;
    return c;
}

// The robot's joint limits as the model file's loader would set them from p.
inline void applyJointLimits(RobotParams& rp, const ModelFileParam& p)
{
    for (size_t i = 0; i < p.axes.size() && i < rp.robotAxes.size(); ++i) {
        const AxisParam& a = p.axes[i];
        rp.robotAxes[i].joint = {a.PosSWLimit, a.NegSWLimit,  a.RatedVel,      a.DeRatedVel,    a.MaxAcc,
                                 a.MaxDecel,   a.MaxRotSpeed, a.MaxDeRotSpeed, a.RatedRotSpeed, a.RatedDeRotSpeed};
    }
}

// A move's request as the teach-move launcher builds it for robot.
inline MotionRequest moveRequest(const Robot& robot, const JointVector& target, int coordType,
                                 const MotionLimits& limits)
{
    MotionRequest r;
    r.target = target;
    r.coordType = coordType;
    r.limits = limits;
    setRobotTiming(r, robot);
    return r;
}

// The controller's operating mode as the launcher hands it to the calculation.
inline MotionCalcContext currentCalcContext()
{
    return MotionCalcContext{ControllerState::get().m_teachState.load() == 0};
}

class MotionFixture : public ::testing::Test {
protected:
    explicit MotionFixture(int type = R_GENERAL_6S) : m_dir(true)
    {
        ControllerState::get().m_controlCycleMs = 2;
        ControllerState::get().m_teachState = 0;
        setServoDriveStateSource([](Robot&) { return DRIVE_STATE_OPERATION_ENABLED; });
        const ModelFileParam p = armParam(type);
        robot.reset(new TestRobot(createRobotModel(p), armConfig(type), p, &slaves));
        applyJointLimits(robot->mutableParams(), p);
        robot->Robot_Group_State = RUN_STOPPED;
    }
    ~MotionFixture() override
    {
        // A jog's hand-over task may still be returning.
        for (int k = 0; k < 5000 && robot->jogState().handoverTasks.load() > 0; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        forgetMotionLibrary(*robot);
        robot.reset();
        setServoDriveStateSource(nullptr);
        ControllerState::get().resetToDefaults();
        overLimitAxis = 0;
        rectLimit = RANGE_NOOVERLIMIT;
        speedLimit = SPEED_NOOVERLIMIT;
    }

    std::vector<int> codes() { return pendant.codes(); }

    testsupport::TempDir m_dir;
    testsupport::PendantRecorder pendant;
    SlaveManager slaves;
    std::unique_ptr<TestRobot> robot;
};

// The bus cycle's side of the ring: one point per period through takeCyclePoint.
class RingConsumer {
public:
    explicit RingConsumer(Robot& robot, std::chrono::microseconds period = std::chrono::microseconds(500))
        : m_robot(robot), m_period(period), m_thread([this] { run(); })
    {}
    ~RingConsumer()
    {
        m_stop = true;
        m_thread.join();
    }
    std::vector<std::vector<double>> points()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_points;
    }
    // Waits (bounded) until the ring is drained and the motion ended.
    bool waitIdle()
    {
        for (int k = 0; k < 20000; ++k) {
            if (!m_robot.robotRunning.load() && m_robot.semValue(semAglSeqPtrInfo) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

private:
    void run()
    {
        double out[16];
        while (!m_stop) {
            {
                // A point is output and recorded in one step: the end of a teach step is
                // signalled while the last point is output, and points() must already see it.
                std::lock_guard<std::mutex> lock(m_mutex);
                const int n = m_robot.takeCyclePoint(out, 16);
                if (n > 0) m_points.emplace_back(out, out + n);
            }
            std::this_thread::sleep_for(m_period);
        }
    }
    Robot& m_robot;
    const std::chrono::microseconds m_period;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::vector<double>> m_points;
    std::thread m_thread;
};

// The job side of the calculations: its run state, and the line-done reports counted.
class JobRecorder : public IRobotJob {
public:
    const JobRunState& jobRunState() const override { return m_state; }
    void sendDoneMsg(int count) override { m_done += count; }
    std::atomic<int> m_done{0};
    JobRunState m_state;
};

}  // namespace motiontest
