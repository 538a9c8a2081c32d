/*
 * Reports and changes the further servos that follow each robot axis and external axis. The data
 * is split over two places that share an index: the controller file holds the count and servo
 * numbers of a shaft, and the robot's model file holds encoder, gear ratio and direction of the
 * same motors. Reading joins the two into the pendant's layout, and writing splits that layout
 * again. A change is first checked for repeated servo numbers across all configured robots, then
 * applied to copies in memory, and reaches the files and the startup status after every robot went
 * through. The rebuild of the robots comes last.
 */
#include "dispatcher/driven_shafts.h"

#include <json/value.h>

#include <algorithm>
#include <set>
#include <vector>

#include "dispatcher/command_helpers.h"
#include "dispatcher/dispatch_robots.h"
#include "ethercat/slave_manager.h"
#include "foundation/config/controller_file.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "robot/robot_model_file.h"

namespace {

// The sync groups of a robot entry of the controller file, with their axis counts.
std::vector<int> groupAxes(const Json::Value& fileRobot)
{
    const Json::Value& sync = jsonMember(fileRobot, "axesSync");
    // The group count from the file is held between 0 and SYNC_GROUP_NUM: -1 gives no groups, and
    // a count above the limit gives exactly SYNC_GROUP_NUM. The reserve below and the callers'
    // loops depend on that.
    const int groups = std::min(std::max(jsonInt(jsonMember(sync, "syncGroupSum")), 0), SYNC_GROUP_NUM);
    std::vector<int> axes;
    axes.reserve(static_cast<size_t>(groups));
    for (int g = 0; g < groups; ++g)
        axes.push_back(syncGroupAxisCount(jsonInt(jsonElement(jsonMember(sync, "syncType"), idx(g)))));
    return axes;
}

// One driven-shaft entry of the request: its servo numbers, within the bus's servos.
bool drivenNumbers(const Json::Value& entry, int servoSum, std::vector<int>& out)
{
    const int sum = jsonInt(jsonMember(entry, "sum"));
    // The limit applies to the count, not to the servo numbers themselves: with 4 servos on the
    // bus, a "sum" of 5 is refused. With an empty servo list the upper limit is not applied.
    if (sum < 0 || (servoSum > 0 && sum > servoSum)) return false;
    const Json::Value& data = jsonMember(entry, "data");
    for (int k = 0; k < sum; ++k) out.push_back(jsonInt(jsonMember(jsonElement(data, idx(k)), "num")));
    return true;
}

// Gathers the numbers of all configured robots into one list before comparing, so a clash between
// two robots is found as well as one within a robot. It must pass before applyEntry runs, which
// takes "sum" without checking it again.
bool servoNumbersUnique(const Json::Value& request, const Json::Value& file)
{
    const int servoSum = static_cast<int>(SlaveManager::getInstance()->servoList.size());
    const StartupStatus& status = StartupStatus::get();
    std::vector<int> numbers;
    for (int i = 0; i < configuredRobots(); ++i) {
        const Json::Value& robot = jsonElement(jsonMember(request, "robot"), idx(i));
        const int axes = dispatchRobots().robotFacts(i + 1).axisNum;
        for (int j = 0; j < axes; ++j)
            if (!drivenNumbers(jsonElement(jsonMember(robot, "axis"), idx(j)), servoSum, numbers)) return false;
        // The shape of the external groups comes from the controller file, not from the request,
        // so entries the request holds beyond the configured groups are not looked at.
        const std::vector<int> groups = groupAxes(jsonElement(jsonMember(file, "robot"), idx(i)));
        for (size_t g = 0; g < groups.size(); ++g)
            for (int m = 0; m < groups[g]; ++m) {
                const Json::Value& entry =
                    jsonElement(jsonElement(jsonMember(robot, "sync"), static_cast<Json::ArrayIndex>(g)), idx(m));
                if (!drivenNumbers(entry, servoSum, numbers)) return false;
            }
        // The servos that drive the robot's axes directly join the same list; without them a
        // driven shaft could claim a servo that is already an axis.
        const std::vector<int>& own = status.robotServoMaps[static_cast<size_t>(i)];
        numbers.insert(numbers.end(), own.begin(), own.end());
    }
    std::set<int> seen;
    for (int n : numbers)
        if (n != 0 && !seen.insert(n).second) return false;
    return true;
}

// Copies one driven-shaft entry of the request into the controller file's entry and the
// model file's drive records; the servo numbers.
std::vector<int> applyEntry(const Json::Value& entry, Json::Value& fileEntry, Json::Value& modelDrives)
{
    const int n = jsonInt(jsonMember(entry, "sum"));
    std::vector<int> servos;
    // "num" decides how many entries count. Going from three motors to one overwrites index 0 and
    // leaves the older map entries behind it in the file, where reportEntry no longer reads them.
    fileEntry["num"] = n;
    const Json::Value& data = jsonMember(entry, "data");
    for (int k = 0; k < n; ++k) {
        const Json::Value& motor = jsonElement(data, idx(k));
        fileEntry["map"][idx(k)] = jsonMember(motor, "num");
        // Indexing with [] creates missing members, so a file without this shaft gets it. On a
        // value of another type jsoncpp throws instead, which setRobotDrivenShaft catches.
        Json::Value& drive = modelDrives[idx(k)];
        drive["EncoderResolution"] = jsonMember(motor, "encoder");
        drive["ReducRatio"] = jsonMember(motor, "reducRatio");
        drive["direction"] = jsonMember(motor, "dir");
        servos.push_back(jsonInt(jsonMember(motor, "num")));
    }
    return servos;
}

// The inverse of applyEntry: the same member names are mapped back, and the values are copied as
// JSON without conversion. A shaft without driven motors gets "sum" 0 and no "data".
void reportEntry(const Json::Value& fileEntry, const Json::Value& modelDrives, Json::Value& out)
{
    const int n = jsonInt(jsonMember(fileEntry, "num"));
    out["sum"] = n;
    for (int k = 0; k < n; ++k) {
        const Json::Value& drive = jsonElement(modelDrives, idx(k));
        Json::Value& motor = out["data"][idx(k)];
        motor["num"] = jsonElement(jsonMember(fileEntry, "map"), idx(k));
        motor["encoder"] = jsonMember(drive, "EncoderResolution");
        motor["reducRatio"] = jsonMember(drive, "ReducRatio");
        motor["dir"] = jsonMember(drive, "direction");
    }
}

}  // namespace

bool getRobotDrivenShaftToTeach(Json::Value& reply)
{
    log_i("file", "读取控制器启动配置参数文件");
    Json::Value file;
    if (jsonutil::readJsonFile(CONTROLLER_FILE_PATH, file) < 0) return false;
    DispatchRobots& robots = dispatchRobots();
    for (int i = 0; i < configuredRobots(); ++i) {
        Json::Value model;
        // Skipping happens before the reply entry is created, yet the positions hold: if robot 1
        // has no readable model file and robot 2 has one, the array has null at index 0 and robot
        // 2 at index 1.
        if (!robots.readModelFile(i + 1, model)) continue;
        const Json::Value& fileRobot = jsonElement(jsonMember(file, "robot"), idx(i));
        const Json::Value& shafts = jsonMember(model, "drivenShaft");
        Json::Value& out = reply["robot"][idx(i)];
        const int axes = robots.robotFacts(i + 1).axisNum;
        for (int j = 0; j < axes; ++j)
            reportEntry(jsonElement(jsonMember(fileRobot, "drivenShaft"), idx(j)),
                        jsonElement(jsonMember(shafts, "robotAxis"), idx(j)), out["axis"][idx(j)]);
        const std::vector<int> groups = groupAxes(fileRobot);
        const Json::Value& syncShafts = jsonMember(jsonMember(fileRobot, "axesSync"), "drivenShaft");
        for (size_t g = 0; g < groups.size(); ++g)
            for (int m = 0; m < groups[g]; ++m) {
                const Json::ArrayIndex gi = static_cast<Json::ArrayIndex>(g);
                reportEntry(jsonElement(jsonElement(syncShafts, gi), idx(m)),
                            jsonElement(jsonElement(jsonMember(shafts, "syncAxis"), gi), idx(m)),
                            out["sync"][gi][idx(m)]);
            }
    }
    return true;
}

bool setRobotDrivenShaft(const Json::Value& request)
{
    log_i("file", "读取控制器启动配置参数文件");
    Json::Value file;
    // As the result is true here too, a caller cannot tell from it whether anything was changed. A
    // refusal for servo numbers reaches the pendant as a message instead.
    if (jsonutil::readJsonFile(CONTROLLER_FILE_PATH, file) < 0) return true;
    if (!servoNumbersUnique(request, file)) {
        MessageRecord record;
        record.setMsg(MSG_SERVO_MAP_SETTINGS_ERROR, 0);
        ilog_msg("startup", record);
        sendMsgToTeachBox(record, false);
        return true;
    }
    DispatchRobots& robots = dispatchRobots();
    StartupStatus& status = StartupStatus::get();
    // Edits go into this copy, so leaving early discards them all.
    Json::Value changed = file;
    std::vector<Json::Value> models(static_cast<size_t>(configuredRobots()));
    // Per robot, one list of servo numbers for each shaft: the robot's axes first, then the
    // external axes group by group. With six axes and one group of two, the external shafts are at
    // indices 6 and 7.
    std::vector<std::vector<std::vector<int>>> maps(models.size());
    std::vector<bool> written(models.size(), false);
    // Covers all robots in one block: if the last one fails on a wrong type, the changes prepared
    // for the earlier ones are dropped too, and no file has been written yet.
    try {
        for (int i = 0; i < configuredRobots(); ++i) {
            Json::Value& model = models[static_cast<size_t>(i)];
            // Comes before the first access to the copy, so a robot without a readable model file
            // keeps its controller file entry, its model file and its status map.
            if (!robots.readModelFile(i + 1, model)) continue;
            const Json::Value& robot = jsonElement(jsonMember(request, "robot"), idx(i));
            Json::Value& fileRobot = changed["robot"][idx(i)];
            std::vector<std::vector<int>>& map = maps[static_cast<size_t>(i)];
            const int axes = robots.robotFacts(i + 1).axisNum;
            for (int j = 0; j < axes; ++j)
                map.push_back(applyEntry(jsonElement(jsonMember(robot, "axis"), idx(j)),
                                         fileRobot["drivenShaft"][idx(j)], model["drivenShaft"]["robotAxis"][idx(j)]));
            const std::vector<int> groups = groupAxes(fileRobot);
            for (size_t g = 0; g < groups.size(); ++g)
                for (int m = 0; m < groups[g]; ++m) {
                    const Json::ArrayIndex gi = static_cast<Json::ArrayIndex>(g);
                    map.push_back(applyEntry(jsonElement(jsonElement(jsonMember(robot, "sync"), gi), idx(m)),
                                             fileRobot["axesSync"]["drivenShaft"][gi][idx(m)],
                                             model["drivenShaft"]["syncAxis"][gi][idx(m)]));
                }
            // Set after the robot's last entry, so the flag stands for a complete model and a
            // complete map.
            written[static_cast<size_t>(i)] = true;
        }
    } catch (const Json::Exception&) {
        // A file whose members have other types than their layout says is left as it is.
        log_e("file", "驱动轴配置与文件格式不符,未修改");
        return true;
    }
    // Writing starts after all robots were prepared. The model files and the startup status are
    // handled per robot, the controller file once for all of them.
    for (size_t i = 0; i < models.size(); ++i) {
        if (!written[i]) continue;
        (void)robots.modifyModelFile(static_cast<int>(i) + 1, models[i]);
        status.robotDrivenShaftMaps[i] = maps[i];
    }
    log_i("file", "修改控制器启动配置参数文件");
    (void)jsonutil::writeJsonFile(CONTROLLER_FILE_PATH, changed);
    // Must stay behind the writes, so that the robots are rebuilt when the files and the status
    // maps have been brought up to date.
    robots.rebuildAllRobots();
    return true;
}
