/*
 * Gives the motion calculations a robot's library, drive state, jog speed check and message
 * sending. The library can be replaced for one robot and the drive state source for all robots at
 * once; without a replacement the robot's own is used. Each replacement is a function-local static
 * guarded by its own mutex, which callers of the accessor must hold.
 */
#include "motion/motion_calc_robot.h"

#include <map>
#include <mutex>

#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/kin_status.h"
#include "robot/robot.h"

namespace {

// A library set in place of the robot's own (tests; null: the robot has none).
struct LibraryEntry {
    // An entry holding null is not the same as no entry: the first means no library, the second
    // the robot's own.
    std::shared_ptr<RobotModelProxy> library;
};

std::mutex& libraryMutex()
{
    static std::mutex m;
    return m;
}

std::map<const Robot*, LibraryEntry>& libraries()
{
    static std::map<const Robot*, LibraryEntry> m;
    return m;
}

std::mutex& stateSourceMutex()
{
    static std::mutex m;
    return m;
}

std::function<int(Robot&)>& stateSource()
{
    static std::function<int(Robot&)> f;
    return f;
}

}  // namespace

RobotModelProxy* motionLibrary(Robot& robot)
{
    {
        // The lock covers the lookup only. The raw pointer returned lives as long as the library's
        // owner, so a library must not be replaced or forgotten while a calculation uses it.
        std::lock_guard<std::mutex> lock(libraryMutex());
        auto it = libraries().find(&robot);
        if (it != libraries().end()) return it->second.library.get();
    }
    return robot.modelProxy();
}

void setMotionLibrary(Robot& robot, std::shared_ptr<RobotModelProxy> library)
{
    std::lock_guard<std::mutex> lock(libraryMutex());
    libraries()[&robot].library = std::move(library);
}

void forgetMotionLibrary(Robot& robot)
{
    std::lock_guard<std::mutex> lock(libraryMutex());
    // Entries are keyed by address, so one left behind would apply to a later Robot at the same
    // address.
    libraries().erase(&robot);
}

int servoDriveState(Robot& robot)
{
    std::function<int(Robot&)> f;
    {
        std::lock_guard<std::mutex> lock(stateSourceMutex());
        // Copied under the lock and called outside it, so a source may itself set another source
        // without a deadlock.
        f = stateSource();
    }
    return f ? f(robot) : robot.getServoDriveState();
}

void setServoDriveStateSource(std::function<int(Robot&)> source)
{
    std::lock_guard<std::mutex> lock(stateSourceMutex());
    stateSource() = std::move(source);
}

uint32_t checkJogJointLimit(Robot& robot, const JointVector& prev, const JointVector& next, double cycle, int n,
                            bool robotSync)
{
    RobotModelProxy* lib = motionLibrary(robot);
    // Compared by pointer: a robot without a replacement gets its own check, even when its model
    // is null.
    if (lib == robot.modelProxy()) return robot.checkJogJointSpeed(prev, next, cycle, n, robotSync);
    // A library set in place of the robot's own.
    if (!lib) return SPEED_NOOVERLIMIT;
    return lib->checkJointSpeed(prev, next, cycle, n, robotSync);
}

void sendRobotMessage(Robot& robot, int code, const char* tag, bool log)
{
    const MessageRecord rec(code, robot.robotNum());
    // The flag governs the log alone; the pendant gets the message either way.
    if (log) ilog_msg(tag, rec);
    sendMsgToTeachBox(rec, true);
}

void sendRobotMessage(Robot& robot, int code, int param, const char* tag, bool log)
{
    const MessageRecord rec(code, robot.robotNum(), param);
    if (log) ilog_msg(tag, rec);
    sendMsgToTeachBox(rec, true);
}
