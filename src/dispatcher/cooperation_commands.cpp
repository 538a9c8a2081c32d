// Two-robot cooperation, the pendant's attached state and the link's time echo.
#include <json/value.h>

#include <memory>

#include "dispatcher/cmd_parsing.h"
#include "dispatcher/command_helpers.h"
#include "dispatcher/dispatch_robots.h"
#include "foundation/config/controller_file.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace {

// Content that is no JSON object counts as unreadable, because the callers assign by key and
// JsonCpp raises an error for that on an array or a number.
bool readControllerFile(Dispatcher& d)
{
    return jsonutil::readJsonFile(CONTROLLER_FILE_PATH, d.fileJson) >= 0 && d.fileJson.isObject();
}

void writeControllerFile(Dispatcher& d)
{
    log_i("file", "修改控制器启动配置参数文件");
    jsonutil::writeJsonFile(CONTROLLER_FILE_PATH, d.fileJson);
}

// A robot that does not exist has 0 axes, so it fails the axis checks without a null test in the
// caller.
int ownAxes(int robot)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r ? r->totalAxisNum() : 0;
}

void cooperationSet(Dispatcher& d)
{
    int on;
    if (!d.parseRequest() || !d.intArg("cooperativeRobot", on)) return;
    if (on != 0 && on != 1) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    ControllerState& cs = ControllerState::get();
    const int robotSum = cs.m_robotSum.load();
    if (on == 1) {
        // Needs exactly two robots with at least 6 axes each: 6 and 6 pass, 6 and 4 are refused
        // with the message and nothing is written.
        if (robotSum != 2 || ownAxes(1) < COOPERATION_MIN_AXES || ownAxes(2) < COOPERATION_MIN_AXES) {
            d.sendMsg(0x1011, 0);
            return;
        }
        // The file is read before the flag changes, so a failed read leaves both as they were. A
        // pair that already cooperates is not coupled again.
        if (!readControllerFile(d) || cs.m_cooperative.load()) return;
        d.fileJson["cooperativeRobot"] = on;
        // Flag and file are set before createCoRobot because a refused pair clears them in there;
        // setting them afterwards would undo that.
        cs.m_cooperative.store(true);
        writeControllerFile(d);
        std::shared_ptr<Robot> first = robotOfNumber(1);
        std::shared_ptr<Robot> second = robotOfNumber(2);
        if (first && second) Robot::createCoRobot(first, second);
        // A refused pair has switched cooperation off in the flag and the file itself.
        if ((!first || !second) && readControllerFile(d)) {
            // Takes the switch back when a robot has gone since the axis check. The file is read
            // afresh just before, so its current content is what gets changed.
            d.fileJson["cooperativeRobot"] = 0;
            cs.m_cooperative.store(false);
            writeControllerFile(d);
        }
        return;
    }
    // Switching off goes by the file, not the flag: unless the file holds 1, nothing happens.
    if (!readControllerFile(d) || jsonInt(jsonMember(d.fileJson, "cooperativeRobot")) != 1) return;
    d.fileJson["cooperativeRobot"] = 0;
    cs.m_cooperative.store(false);
    writeControllerFile(d);
    // Only a 12 and 6 axis pair has its sync axes removed and both robots rebuilt; a 6 and 6 pair
    // just has flag and file cleared.
    if (robotSum == 2 && ownAxes(1) == 12 && ownAxes(2) == 6) {
        std::shared_ptr<Robot> first = robotOfNumber(1);
        std::shared_ptr<Robot> second = robotOfNumber(2);
        if (first && second) Robot::removeSyncAxes(first, second);
        // recreateRobot takes an index from 0, so robot 2 is rebuilt first, then robot 1.
        dispatchRobots().recreateRobot(1);
        dispatchRobots().recreateRobot(0);
    }
}

void cooperationQuery(Dispatcher& d)
{
    // Answers from the live flag, whereas 0x2e12 reports what the file holds.
    d.replyJson["cooperativeRobot"] = ControllerState::get().m_cooperative.load() ? 1 : 0;
    d.sendReply(0x7017);
}

void timeEcho(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    d.replyJson["time"] = jsonMember(d.requestJson, "time");
    d.sendReply(0x7267);
}

// The file records the state; the outputs are written every time.
void setPendantAttached(Dispatcher& d, bool attached)
{
    // An unreadable file ends the change here, with flag and outputs untouched.
    if (!readControllerFile(d)) return;
    if (jsonBool(jsonMember(d.fileJson, "teachBoxConnectState")) != attached ||
        !jsonMember(d.fileJson, "teachBoxConnectState").isBool()) {
        // Also reached when the stored value is no boolean: a number 1 is replaced by true. An
        // unchanged boolean skips the file write.
        d.fileJson["teachBoxConnectState"] = attached;
        writeControllerFile(d);
    }
    ControllerState::get().m_teachBoxConnectState.store(attached);
    const int robotSum = ControllerState::get().m_robotSum.load();
    // The output is the inverse of the state: attaching passes false to each robot, detaching
    // true.
    for (int n = 1; n <= robotSum && n <= MAX_ROBOT_NUM; ++n)
        if (std::shared_ptr<Robot> r = robotOfNumber(n)) r->outputTeachBoxState(!attached);
}

void pendantDetached(Dispatcher& d) { setPendantAttached(d, false); }
void pendantAttached(Dispatcher& d) { setPendantAttached(d, true); }

}  // namespace

void registerCooperationCommands(Dispatcher& dispatcher)
{
    dispatcher.addHandler(0x7015, cooperationSet);
    dispatcher.addHandler(0x7016, cooperationQuery);
    dispatcher.addHandler(0x7266, timeEcho);
    dispatcher.addHandler(0x7277, pendantDetached);
    dispatcher.addHandler(0x7278, pendantAttached);
}
