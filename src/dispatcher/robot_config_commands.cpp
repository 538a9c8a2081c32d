// Robot types and axis-to-servo maps of config/controller.json.
#include <json/value.h>

#include "dispatcher/cmd_parsing.h"
#include "dispatcher/dispatch_robots.h"
#include "dispatcher/robot_type_map.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/messages/message_codes.h"

namespace {

// Looks at the first count elements only, so a flag stored past the robot's axis count has no
// effect, and a count of 0 gives false.
bool anyTrue(const Json::Value& flags, int count)
{
    for (int i = 0; i < count; ++i)
        if (jsonBool(jsonElement(flags, static_cast<Json::ArrayIndex>(i)))) return true;
    return false;
}

// The highest robot with an encoder under-voltage flag on one of its axes, 0 for none.
int robotWithEncoderUndervoltage(Dispatcher& d)
{
    DispatchRobots& robots = dispatchRobots();
    int found = 0;
    for (int r = 1; r <= MAX_ROBOT_NUM; ++r) {
        const RobotFacts facts = robots.robotFacts(r);
        // d.fileJson serves as scratch space here: each robot's model replaces the one before it.
        if (!facts.exists || !robots.readModelFile(r, d.fileJson)) continue;
        const Json::Value& sync = jsonMember(jsonMember(d.fileJson, "SyncPositioner"), "encoderUndervoltageSync");
        if (anyTrue(jsonMember(d.fileJson, "encoderUndervoltage"), facts.axisNum) ||
            anyTrue(sync, facts.externalAxisNum))
            found = r;
    }
    return found;
}

void robotTypeMapSet(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    const int robot = robotWithEncoderUndervoltage(d);
    // Checked before saving, so a refused change leaves the stored types and axis maps as they
    // were.
    if (robot != 0) {
        d.sendMsg(MSG_ENCODER_UNDERVOLTAGE_NO_SLAVE_CHANGE, robot);
        return;
    }
    // The rebuild follows only a successful save. RobotTableAccess::recreateAllRobots then
    // compares "sum" with the running robot count and asks for a restart when they differ.
    if (saveRobotTypeAndAxismapToFile(d.requestJson)) dispatchRobots().recreateAllRobots(d.requestJson);
}

void robotTypeMapQuery(Dispatcher& d)
{
    // When the map cannot be collected, no reply goes out from here.
    if (getRobotTypeAndAxismapToTeach(d.replyJson)) d.sendReply(0x2e16);
}

}  // namespace

void registerRobotConfigCommands(Dispatcher& d)
{
    d.addHandler(0x2e14, robotTypeMapSet);
    d.addHandler(0x2e15, robotTypeMapQuery);
}
