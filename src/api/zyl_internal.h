#pragma once
// What the configuration, parameter, frame, range and pallet functions share: robot 1 and
// its job manager, the common checks and the two forms of a queued pendant command.
#include <json/value.h>

#include <stdexcept>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "api/zylAPI.h"
#include "foundation/config/controller_file.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "joblang/robot_pos.h"
#include "jobs/controller.h"
#include "jobs/job_start_request.h"
#include "jobs/robot_job.h"
#include "robot/robot.h"

namespace zylint {

constexpr const char* SOURCE_UNIT = "Api/zylAPI";
constexpr int OK = 0;
constexpr int RANGE = -101;
constexpr int MISSING = -102;
constexpr int REFUSED = -103;
constexpr int SERVO_RUNNING_STATE = 3;

inline std::shared_ptr<RobotJob> job1() { return robotJobs[0]; }
inline std::shared_ptr<Robot> robot1()
{
    const std::shared_ptr<RobotJob> job = robotJobs[0];
    return job ? job->getRobot() : nullptr;
}
inline bool linkMissing() { return pendantPort() == nullptr; }
inline bool notReady() { return !StartupStatus::get().robotsReady.load(); }
inline bool servoRunning(const Robot& robot) { return robot.getServoState() == SERVO_RUNNING_STATE; }

// Checks L, C, R and Y in this order; robot is robot 1 when they pass.
inline int linkControllerRobotReady(std::shared_ptr<Robot>& robot)
{
    robot = robot1();
    if (linkMissing() || controller == nullptr || !robot) return MISSING;
    if (notReady()) return REFUSED;
    return OK;
}

// The controller file read again while the controller runs. The reader appends the servo maps
// and slave types to what the start-up read: emptied first, the lists hold the file's new
// content instead of the old followed by the new (robots would bind the old servos). A
// refused reading leaves them as they were.
inline int rereadControllerFile()
{
    StartupStatus& status = StartupStatus::get();
    auto servos = status.robotServoMaps;
    auto driven = status.robotDrivenShaftMaps;
    auto slaves = status.slaveTypeNames;
    for (auto& list : status.robotServoMaps) list.clear();
    for (auto& list : status.robotDrivenShaftMaps) list.clear();
    status.slaveTypeNames.clear();
    const int result = readControllerFile();
    if (result < 0) {
        status.robotServoMaps = std::move(servos);
        status.robotDrivenShaftMaps = std::move(driven);
        status.slaveTypeNames = std::move(slaves);
    }
    return result;
}

// Starts a job of robot 1's controller and waits until the start is answered: its status
// (START_OK when the checks passed), NO_START_ANSWER when none came.
constexpr int NO_START_ANSWER = -1;
// The library's own hands on robot 1's list of instructions without a job file, one at a time.
inline std::mutex& noFileQueueLock()
{
    static std::mutex lock;
    return lock;
}
int startAndAwait(const JobStartRequest& request);

inline bool finite(std::initializer_list<double> values)
{
    for (const double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// The largest magnitude of a position value (mm, degrees) the library passes on, the bound of
// the pendant's own position checks.
constexpr double POSITION_VALUE_MAX = kPositionValueMax;

inline bool bounded(const double* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!(std::fabs(values[i]) <= POSITION_VALUE_MAX)) return false;
    return true;
}

// The first count values of a position finite and within the bound.
inline bool positionBounded(const Zyl_Position& pos, int count = 7) { return bounded(pos.values, count); }

// The limit test of Zyl_PosReachable: OK with reachable set, RANGE for a target it cannot
// test, REFUSED while the robots are re-created, MISSING without robot 1.
int testReachable(const Zyl_Position& pos, const Zyl_SyncPosition& ext, bool& reachable);

// A move's target checked as Zyl_PosReachable checks it: OK only when reachable, else its
// code (RANGE for a target out of reach).
inline int reachableTarget(const Zyl_Position& pos, const Zyl_SyncPosition& ext)
{
    bool reachable = false;
    const int code = testReachable(pos, ext, reachable);
    if (code != OK) return code;
    return reachable ? OK : RANGE;
}

// The command queued as the pendant would send it: compact JSON, keys in order, one line feed.
inline void queueJson(int code, const Json::Value& payload)
{
    const std::string text = writeFastJson(payload);
    pushRecvCmd(code, static_cast<int>(text.size()), text.data(), false);
}

// A command of the dispatcher that re-creates robot 1 when it accepts the values: waits up to
// 2 s in 5 ms steps, and returns as soon as a new robot 1 stands ready. A refusal is told to
// the pendant only, so it costs the whole wait.
inline void queueAndAwaitRecreation(int code, const Json::Value& payload)
{
    // Watched without a share of it: the old robot must go when the rebuild releases it.
    const std::weak_ptr<Robot> before = robot1();
    queueJson(code, payload);
    for (int i = 0; i < 400; ++i) {
        sleepMs(5);
        const std::shared_ptr<Robot> now = robot1();
        const bool same = !before.owner_before(now) && !now.owner_before(before);
        if (now && !same && !notReady()) return;
    }
}

// Runs body, which edits a file's JSON value: a file of another shape (a text where an object
// or a number stands) gives onError instead of an exception into the caller's program.
template <typename Body>
int guardJson(const char* func, int onError, Body body)
{
    try {
        return body();
    } catch (const Json::Exception& e) {
        elog_output(ELOG_LVL_ERROR, "debug", SOURCE_UNIT, func, __LINE__, "%s: 文件内容格式错误(%s)", func, e.what());
        return onError;
    }
}

}  // namespace zylint

#define ZYL_INFO(func, ...) elog_output(ELOG_LVL_INFO, "debug", zylint::SOURCE_UNIT, func, __LINE__, __VA_ARGS__)
