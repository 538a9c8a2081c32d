#include "dispatcher/robot_type_map.h"

#include <json/value.h>

#include <algorithm>
#include <set>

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

constexpr int TRACK_KIND = 3;
constexpr int DUAL_AXIS_KIND = 2;

int arraySize(const Json::Value& v) { return v.isArray() ? static_cast<int>(v.size()) : 0; }

// Group i of the request whose group check failed, reported with the robot number.
bool groupsAcceptable(const Json::Value& robots, int sum)
{
    const int described = std::min(sum, arraySize(robots));
    for (int i = 0; i < described; ++i) {
        const Json::Value& robot = robots[i];
        const Json::Value& types = jsonMember(robot, "syncType");
        const int groups = std::min(jsonInt(jsonMember(robot, "syncGroupSum")), arraySize(types));
        int tracks = 0;
        int duals = 0;
        for (int g = 0; g < groups; ++g) {
            const int t = jsonInt(types[g]);
            if (t == TRACK_KIND) ++tracks;
            if (t == DUAL_AXIS_KIND) ++duals;
        }
        if (tracks > 1) {
            sendMsgToTeachBox(MessageRecord(MSG_TOO_MANY_TRACKS, i + 1), false);
            return false;
        }
        if (duals > 2) {
            sendMsgToTeachBox(MessageRecord(MSG_TOO_MANY_DUAL_AXES, i + 1), false);
            return false;
        }
    }
    return true;
}

// Every non-zero servo number of the described robots, their groups and driven shafts once,
// and each one a servo of the bus (any number while no servo is known, as without a bus).
bool servoNumbersValid(const Json::Value& robots, int sum, int servoSum)
{
    std::vector<int> numbers;
    const StartupStatus& status = StartupStatus::get();
    for (int i = 0; i < sum; ++i) {
        const Json::Value& robot = jsonElement(robots, i);
        const Json::Value& servoMap = jsonMember(robot, "servoMap");
        for (int k = 0; k < arraySize(servoMap); ++k) numbers.push_back(jsonInt(servoMap[k]));
        const Json::Value& types = jsonMember(robot, "syncType");
        const Json::Value& syncMap = jsonMember(robot, "syncMap");
        const int groups = std::min(jsonInt(jsonMember(robot, "syncGroupSum")), arraySize(types));
        for (int g = 0; g < groups; ++g) {
            const int axes = syncGroupAxisCount(jsonInt(types[g]));
            for (int m = 0; m < axes; ++m) numbers.push_back(jsonInt(jsonElement(jsonElement(syncMap, g), m)));
        }
        for (const std::vector<int>& shaft : status.robotDrivenShaftMaps[i])
            numbers.insert(numbers.end(), shaft.begin(), shaft.end());
    }
    std::set<int> seen;
    for (int n : numbers) {
        if (n < 0 || (servoSum > 0 && n > servoSum)) return false;
        if (n != 0 && !seen.insert(n).second) return false;
    }
    return true;
}

void applyRobot(const Json::Value& request, int i, Json::Value& fileRobot)
{
    StartupStatus& status = StartupStatus::get();
    RobotConfig& config = status.robotConfigs[i];
    const std::string typeName = jsonString(jsonMember(request, "robotType"));
    config.typeName = typeName;
    config.selectRobot();
    fileRobot["robotType"] = typeName;

    std::vector<int>& servos = status.robotServoMaps[i];
    servos.clear();
    const Json::Value& servoMap = jsonMember(request, "servoMap");
    for (int k = 0; k < config.axisNum; ++k) {
        const int n = jsonInt(jsonElement(servoMap, k));
        fileRobot["masterServoMap"][k] = n;
        servos.push_back(n);
    }

    const int syncSum = jsonInt(jsonMember(request, "syncSum"));
    const int groupSum = jsonInt(jsonMember(request, "syncGroupSum"));
    config.syncAxisNum = syncSum;
    config.syncGroupNum = groupSum;
    config.hasSyncAxis = syncSum != 0;
    Json::Value& sync = fileRobot["axesSync"];
    sync["syncSum"] = syncSum;
    sync["syncGroupSum"] = groupSum;
    for (int g = 0; g < SYNC_GROUP_NUM; ++g) {
        config.syncType[g] = 0;
        sync["syncType"][g] = 0;
    }

    // The record holds three groups; a larger count cannot be described.
    const int groups = std::min(groupSum, SYNC_GROUP_NUM);
    const Json::Value& types = jsonMember(request, "syncType");
    const Json::Value& syncMap = jsonMember(request, "syncMap");
    int total = 0;
    for (int g = 0; g < groups; ++g) {
        const int t = jsonInt(jsonElement(types, g));
        config.syncType[g] = t;
        sync["syncType"][g] = t;
        const int n = syncGroupAxisCount(t);
        total += n;
        for (int m = 0; m < n; ++m) {
            const int servo = jsonInt(jsonElement(jsonElement(syncMap, g), m));
            sync["masterServoMap"][g][m] = servo;
            servos.push_back(servo);
        }
        for (int m = n; m < SYNC_GROUP_AXES; ++m) sync["drivenShaft"][g][m]["num"] = 0;
    }
    config.syncAxisNum = total;
    sync["syncSum"] = total;
}

}  // namespace

bool getRobotTypeAndAxismapToTeach(Json::Value& reply)
{
    log_i("file", "读取控制器启动配置参数文件");
    Json::Value file;
    if (jsonutil::readJsonFile(CONTROLLER_FILE_PATH, file) < 0) return false;

    reply["servoSum"] = static_cast<int>(SlaveManager::getInstance()->servoList.size());
    const int sum = jsonInt(jsonMember(jsonMember(file, "number"), "robotSum"));
    reply["sum"] = sum;
    const Json::Value& robots = jsonMember(file, "robot");
    const int described = std::min(sum, arraySize(robots));
    for (int i = 0; i < described; ++i) {
        const Json::Value& robot = robots[i];
        Json::Value& out = reply["robot"][i];
        out["robotType"] = jsonString(jsonMember(robot, "robotType"));
        out["servoMap"] = Json::Value(Json::arrayValue);
        const Json::Value& servoMap = jsonMember(robot, "masterServoMap");
        for (int k = 0; k < arraySize(servoMap); ++k) out["servoMap"][k] = jsonInt(servoMap[k]);
        const Json::Value& sync = jsonMember(robot, "axesSync");
        out["syncSum"] = jsonInt(jsonMember(sync, "syncSum"));
        const int groups = jsonInt(jsonMember(sync, "syncGroupSum"));
        out["syncGroupSum"] = groups;
        for (int g = 0; g < SYNC_GROUP_NUM; ++g) out["syncType"][g] = 0;
        out["syncMap"] = Json::Value(Json::arrayValue);
        const Json::Value& types = jsonMember(sync, "syncType");
        const Json::Value& syncMap = jsonMember(sync, "masterServoMap");
        for (int g = 0; g < std::min(groups, SYNC_GROUP_NUM); ++g) {
            const int t = jsonInt(jsonElement(types, g));
            out["syncType"][g] = t;
            out["syncMap"][g] = Json::Value(Json::arrayValue);
            for (int m = 0; m < syncGroupAxisCount(t); ++m)
                out["syncMap"][g][m] = jsonInt(jsonElement(jsonElement(syncMap, g), m));
        }
    }
    return true;
}

bool saveRobotTypeAndAxismapToFile(const Json::Value& request)
{
    log_i("file", "读取控制器启动配置参数文件");
    Json::Value file;
    if (jsonutil::readJsonFile(CONTROLLER_FILE_PATH, file) < 0) return true;

    const int sum = jsonInt(jsonMember(request, "sum"));
    const Json::Value& robots = jsonMember(request, "robot");
    if (!groupsAcceptable(robots, sum)) return false;

    if (sum >= 1 && sum <= MAX_ROBOT_NUM) {
        const int servoSum = static_cast<int>(SlaveManager::getInstance()->servoList.size());
        if (!servoNumbersValid(robots, sum, servoSum)) {
            MessageRecord record(MSG_SERVO_MAP_SETTINGS_ERROR, 0);
            ilog_msg("startup", record);
            sendMsgToTeachBox(record, false);
            return false;
        }
        try {
            file["number"]["robotSum"] = sum;
            for (int i = 0; i < sum; ++i) applyRobot(jsonElement(robots, i), i, file["robot"][i]);
        } catch (const Json::Exception& e) {
            // A controller file of the wrong shape is not rewritten.
            log_e("file", "控制器启动配置参数文件结构错误(%s)", e.what());
            return false;
        }
    }

    log_i("file", "修改控制器启动配置参数文件");
    jsonutil::writeJsonFile(CONTROLLER_FILE_PATH, file);
    return true;
}
