#pragma once
// A robot on simulated drives for the bus-cycle tests, a job link that counts its calls, and
// a way to queue planned segments as a planner does.
#include <semaphore.h>

#include <atomic>
#include <memory>
#include <vector>

#include "ethercat/servo_axis.h"
#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "interpolation/robot_model_param.h"
#include "robot/cycle_service.h"
#include "robot/drive_output.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_factory.h"
#include "robot_records.h"

namespace steptest {

using testsupport::simpleModelParam;
using testsupport::simpleRobotConfig;

class CountingJob : public IRobotJob {
public:
    const JobRunState& jobRunState() const override { return state; }
    void sendDoneMsgNoDelay(int) override { ++doneReports; }
    void checkRunStatusChange() override { ++statusChecks; }

    JobRunState state;
    std::atomic<int> doneReports{0};
    std::atomic<int> statusChecks{0};
};

// A robot whose axes are bound to simulated drives, with a generous step limit.
inline std::shared_ptr<Robot> makeRobot(SlaveManager& slaves, int number = 1, int type = 1, int robotAxes = 6,
                                        int externalAxes = 0, const RobotModelParam* param = nullptr)
{
    const RobotModelParam p = param ? *param : simpleModelParam(robotAxes, externalAxes);
    auto robot = std::make_shared<Robot>(createRobotModel(p), simpleRobotConfig(number, type, robotAxes, externalAxes),
                                         p, &slaves);
    robot->driveOutput().init(p);
    robot->setAxisServoMap(std::vector<int>(static_cast<size_t>(robotAxes + externalAxes), 0));
    for (int i = 0; i < robotAxes + externalAxes; ++i) robot->driveOutput().maxMotorStep[static_cast<size_t>(i)] = 10.0;
    return robot;
}

// Point k of axis i: base + step * k + i.
inline double pointValue(double base, double step, size_t k, int i) { return base + step * static_cast<double>(k) + i; }

// Queues one segment as a planner does: token, count, fill, commit.
inline void planSegment(Robot& robot, size_t n, double base = 0.0, double step = 0.01, int axes = -1)
{
    if (axes < 0) axes = robot.totalAxisNum();
    sem_trywait(robot.ringSem(semFreeSegments));
    robot.setRunStateRunning();
    MotionSegment& seg = robot.beginPlannedSegment();
    if (seg.axisCount() != axes) seg.reset(axes);
    for (size_t k = 0; k < n; ++k)
        for (int i = 0; i < axes; ++i) seg.queues[static_cast<size_t>(i)]->push_back(pointValue(base, step, k, i));
    robot.commitPlannedSegment();
}

inline double driveTarget(const Robot& robot, int i) { return robot.axis(i)->getTargetPos(); }
inline double driveActual(const Robot& robot, int i) { return robot.axis(i)->getActPos(); }

// One count of a 17-bit encoder, in degrees.
constexpr double COUNT_DEG = 360.0 / 131072.0;

}  // namespace steptest
