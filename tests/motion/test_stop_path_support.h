#pragma once
// A smooth planned path queued in the ring of a simulated robot, and stepping helpers for the
// pause, quick-stop and continue-run tests.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "motion/robot_step.h"
#include "pendant_recorder.h"
#include "robot/robot_table.h"
#include "robot/stop_path_state.h"
#include "temp_dir.h"
#include "test_robot_step_support.h"

namespace stoptest {

using namespace steptest;

constexpr double PI = 3.14159265358979323846;
constexpr double VMAX = 0.2;  // cruise step of axis 0, degrees per cycle

// Points of a move of n cycles per axis: smooth speed-up over `ramp` cycles, cruise, smooth
// slow-down. Axis i cruises at vmax x (1 + 0.3 i), alternating in sign.
inline std::vector<std::vector<double>> smoothPath(int axes, size_t n, double vmax, size_t ramp = 100)
{
    std::vector<std::vector<double>> path(n, std::vector<double>(static_cast<size_t>(axes), 0.0));
    std::vector<double> pos(static_cast<size_t>(axes), 0.0);
    for (size_t k = 0; k < n; ++k) {
        double s = 1.0;
        if (k < ramp) s = 0.5 - 0.5 * std::cos(PI * static_cast<double>(k) / static_cast<double>(ramp));
        if (n - 1 - k < ramp) s = 0.5 - 0.5 * std::cos(PI * static_cast<double>(n - 1 - k) / static_cast<double>(ramp));
        for (int i = 0; i < axes; ++i) {
            const double v = vmax * (1.0 + 0.3 * i) * (i % 2 ? -1.0 : 1.0);
            pos[static_cast<size_t>(i)] += v * s;
            path[k][static_cast<size_t>(i)] = pos[static_cast<size_t>(i)];
        }
    }
    return path;
}

inline double axisSpeed(double vmax, int i) { return vmax * (1.0 + 0.3 * i); }

// Queues points [from, to) of path as one segment, as a planner does.
inline void queuePoints(Robot& robot, const std::vector<std::vector<double>>& path, size_t from, size_t to)
{
    const int axes = static_cast<int>(path[0].size());
    sem_trywait(robot.ringSem(semFreeSegments));
    robot.setRunStateRunning();
    MotionSegment& seg = robot.beginPlannedSegment();
    if (seg.axisCount() != axes) seg.reset(axes);
    for (size_t k = from; k < to; ++k)
        for (int i = 0; i < axes; ++i) seg.queues[static_cast<size_t>(i)]->push_back(path[k][static_cast<size_t>(i)]);
    robot.commitPlannedSegment();
}

// Waits (bounded) until no stop-path and no job-stop task of the robot runs.
inline bool waitTasks(Robot& robot)
{
    StopPathState& s = robot.stopPathState();
    for (int k = 0; k < 10000; ++k) {
        if (!s.stopCalcRunning.busy() && s.jobStopTasksRunning.load() == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A job link that also counts the stop, clear and resume operations.
class StopJob : public CountingJob {
public:
    int robotJobStop() override
    {
        ++stops;
        return 0;
    }
    void jobClear() override { ++clears; }
    int robotJobRestartOperation() override
    {
        ++restarts;
        return 0;
    }
    void continueAllLocalPthread() override { ++backgroundResumes; }

    std::atomic<int> stops{0};
    std::atomic<int> clears{0};
    std::atomic<int> restarts{0};
    std::atomic<int> backgroundResumes{0};
};

// A robot on simulated drives in run mode with a job link whose job runs.
class StopFixture : public ::testing::Test {
protected:
    explicit StopFixture(int externalAxes = 0) : m_dir(true)
    {
        ControllerState::get().m_controlCycleMs = 2;
        ControllerState::get().m_teachState = 2;
        robot = makeRobot(slaves, 1, 1, 6, externalAxes);
        robot->setJobLink(std::shared_ptr<IRobotJob>(&job, [](IRobotJob*) {}));
        robot->Robot_Group_State = RUN_STOPPED;
        job.state.programRunStatus = 2;
        // The robot's tasks work only on a robot of the table.
        installRobot(1, robot);
    }
    ~StopFixture() override
    {
        waitTasks(*robot);
        installRobot(1, nullptr);
        robot.reset();
        ControllerState::get().resetToDefaults();
    }
    DriveOutputState& out() { return robot->driveOutput(); }
    StopPathState& stop() { return robot->stopPathState(); }
    int a() const { return robot->halfStopCycles(); }
    // The joint-side target of the last cycle (exact, unlike the drives' encoder counts).
    std::vector<double> targets()
    {
        std::vector<double> v;
        for (int i = 0; i < robot->totalAxisNum(); ++i) v.push_back(out().cycleTarget[static_cast<size_t>(i)]);
        return v;
    }
    std::vector<double> driveTargets() const
    {
        std::vector<double> v;
        for (int i = 0; i < robot->totalAxisNum(); ++i) v.push_back(driveTarget(*robot, i));
        return v;
    }
    // Limits the drives to `margin` x each axis's cruise step: a jump trips the step check.
    void limitSteps(double vmax, double margin)
    {
        for (int i = 0; i < robot->totalAxisNum(); ++i)
            out().maxMotorStep[static_cast<size_t>(i)] = axisSpeed(vmax, i) * margin;
    }

    testsupport::TempDir m_dir;
    testsupport::PendantRecorder pendant;
    SlaveManager slaves;
    StopJob job;
    std::shared_ptr<Robot> robot;
};

}  // namespace stoptest
