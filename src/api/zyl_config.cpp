// Robot type and servo maps in config/controller.json, the IO type, custom IO tables and the
// IO box switch, network settings, reboot and factory reset, and the interface's clock.
#include <json/json.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "api/zylAPI.h"
#include "api/zyl_internal.h"
#include "dispatcher/dispatch_robots.h"
#include "dispatcher/robot_type_map.h"
#include "ethercat/slave_manager.h"
#include "foundation/catalogue/device_catalogue.h"
#include "foundation/config/controller_file.h"
#include "foundation/config/json_file.h"
#include "io/logical_io.h"
#include "platform/net_interfaces.h"
#include "platform/os_clock.h"

namespace {

using namespace zylint;

constexpr int kCmdNetworkAddress = 0x4301;
constexpr int kCmdReboot = 0x5061;
constexpr int kCmdFactoryReset = 0x5064;
constexpr int kSystemPauseMs = 1000;
// The IO types the controller file's reader knows.
constexpr const char* kIoTypes[] = {"none", "serial", "ethercat", "custom"};

bool hasRepeatedServo(const std::vector<int>& map)
{
    std::set<int> seen;
    for (const int servo : map)
        if (servo != 0 && !seen.insert(servo).second) return true;
    return false;
}

bool anyNegative(const std::vector<int>& map)
{
    for (const int servo : map)
        if (servo < 0) return true;
    return false;
}

// -102 when config/controller.json cannot be read.
int readControllerJson(Json::Value& root)
{
    log_i("file", "读取控制器启动配置参数文件");
    return jsonutil::readJsonFile(CONTROLLER_FILE_PATH, root) < 0 ? MISSING : OK;
}

Json::Value servoMapMessage(const Json::Value& file, const std::vector<int>& servoMap)
{
    Json::Value message(Json::objectValue);
    message["sum"] = 1;
    Json::Value& robot = message["robot"][0];
    robot["robotType"] = file["robot"][0]["robotType"];
    robot["syncSum"] = file["robot"][0]["axesSync"]["syncSum"].isInt() ? file["robot"][0]["axesSync"]["syncSum"] : 0;
    Json::Value& map = robot["servoMap"];
    map = Json::Value(Json::arrayValue);
    for (const int servo : servoMap) map.append(servo);
    return message;
}

// The writer checks the whole map and tells the pendant of a refusal; the robots are re-created
// only with exactly one robot configured (else the pendant hears that a restart is needed).
// The writer also stores the message's robot count: the file's other robots go with robot 1 as
// the file has them, or the next start would drop them.
void storeServoMap(const Json::Value& message)
{
    Json::Value stored = message;
    Json::Value described;
    if (getRobotTypeAndAxismapToTeach(described)) {
        const int sum = described["sum"].isInt() ? described["sum"].asInt() : 1;
        const Json::Value& robots = described["robot"];
        if (sum > 1 && sum <= MAX_ROBOT_NUM && robots.isArray() &&
            robots.size() >= static_cast<Json::ArrayIndex>(sum)) {
            stored["sum"] = sum;
            for (Json::ArrayIndex i = 1; i < static_cast<Json::ArrayIndex>(sum); ++i) stored["robot"][i] = robots[i];
        }
    }
    (void)saveRobotTypeAndAxismapToFile(stored);
    dispatchRobots().recreateAllRobots(message);
}

void queueEmpty(int code) { pushRecvCmd(code, 0, "", false); }

// One servo per robot axis of robot 1, none negative.
bool servoMapFits(const std::vector<int>& servoMap)
{
    const std::shared_ptr<Robot> robot = robot1();
    if (robot && static_cast<int>(servoMap.size()) != robot->robotAxisNum()) return false;
    return !hasRepeatedServo(servoMap) && !anyNegative(servoMap);
}

int linkControllerRobot()
{
    if (linkMissing() || controller == nullptr || !robot1()) return MISSING;
    return OK;
}

}  // namespace

int Zyl_SetRobotTypeConfig(const std::string& robotType)
{
    return guardJson("Zyl_SetRobotTypeConfig", MISSING, [&]() -> int {
        if (notReady()) return REFUSED;
        // A name that builds no robot would have the rebuild replace robot 1's files.
        const RobotTypeRow* row = findRobotType(robotType);
        if (row == nullptr || !robotTypeChosen(row->type)) return RANGE;
        Json::Value root;
        if (const int code = readControllerJson(root); code != OK) return code;
        root["robot"][0]["robotType"] = robotType;
        log_i("file", "修改控制器启动配置参数文件");
        if (jsonutil::writeJsonFile(CONTROLLER_FILE_PATH, root) < 0) return MISSING;
        (void)rereadControllerFile();
        Json::Value request(Json::objectValue);
        request["sum"] = root["number"]["robotSum"];
        dispatchRobots().recreateAllRobots(request);
        return OK;
    });
}

int Zyl_SetServoMapRelation(const std::vector<int>& servoMap, const std::vector<int>& syncMap)
{
    return guardJson("Zyl_SetServoMapRelation", MISSING, [&]() -> int {
        if (notReady()) return REFUSED;
        if (!servoMapFits(servoMap) || hasRepeatedServo(syncMap) || anyNegative(syncMap) || syncMap.size() > 5)
            return RANGE;
        Json::Value root;
        if (const int code = readControllerJson(root); code != OK) return code;
        // The flat list carries no group types: storing it would drop robot 1's external-axis
        // groups, so with groups configured the grouped form must be used.
        const Json::Value& groups = root["robot"][0]["axesSync"]["syncGroupSum"];
        if (groups.isNumeric() && groups.asInt() > 0) return REFUSED;
        Json::Value message = servoMapMessage(root, servoMap);
        Json::Value& flat = message["robot"][0]["syncMap"];
        flat = Json::Value(Json::arrayValue);
        for (const int servo : syncMap) flat.append(servo);
        storeServoMap(message);
        return OK;
    });
}

int Zyl_SetAllServoMapRelation(const std::vector<int>& servoMap, int syncGroupSum, const int* syncType,
                               const std::vector<std::vector<int>>& syncMap)
{
    return guardJson("Zyl_SetAllServoMapRelation", MISSING, [&]() -> int {
        if (notReady()) return REFUSED;
        if (!servoMapFits(servoMap)) return RANGE;
        // The group tables are read only as far as the caller sized them.
        if (syncGroupSum < 0 || syncGroupSum > 3 || (syncGroupSum > 0 && syncType == nullptr) ||
            syncMap.size() < static_cast<size_t>(syncGroupSum))
            return RANGE;
        for (int g = 0; g < syncGroupSum; ++g) {
            const int type = syncType[g];
            // Group types 1 one axis, 2 two axes, 3 a track; no other builds a group.
            if (type < 1 || type > 3) return RANGE;
            const size_t need = type < 3 ? static_cast<size_t>(type) : 1;
            const std::vector<int>& group = syncMap[static_cast<size_t>(g)];
            if (group.size() < need) return RANGE;
            for (size_t k = 0; k < need; ++k)
                if (group[k] < 0) return RANGE;
        }
        Json::Value root;
        if (const int code = readControllerJson(root); code != OK) return code;
        Json::Value message = servoMapMessage(root, servoMap);
        Json::Value& robot = message["robot"][0];
        robot["syncGroupSum"] = syncGroupSum;
        robot["syncType"] = Json::Value(Json::arrayValue);
        robot["syncMap"] = Json::Value(Json::arrayValue);
        for (int g = 0; g < syncGroupSum; ++g) {
            const int type = syncType[g];
            robot["syncType"].append(type);
            Json::Value axes(Json::arrayValue);
            const size_t need = type < 3 ? static_cast<size_t>(type) : 1;
            for (size_t k = 0; k < need; ++k) axes.append(syncMap[static_cast<size_t>(g)][k]);
            robot["syncMap"].append(axes);
        }
        storeServoMap(message);
        return OK;
    });
}

int Zyl_SetIOTypeConfig(const std::string& ioType)
{
    // Any other text would be read back as no IO type at all.
    if (std::find(std::begin(kIoTypes), std::end(kIoTypes), ioType) == std::end(kIoTypes)) return RANGE;
    return guardJson("Zyl_SetIOTypeConfig", MISSING, [&]() -> int {
        Json::Value root;
        if (const int code = readControllerJson(root); code != OK) return code;
        root["IO"]["IOType"] = ioType;
        log_i("file", "修改控制器启动配置参数文件");
        return jsonutil::writeJsonFile(CONTROLLER_FILE_PATH, root) < 0 ? MISSING : OK;
    });
}

int Zyl_GetIOTypeConfig(std::string& ioType)
{
    const IoLayerState& io = ioLayerState();
    if (io.ethercatIoPresent)
        ioType = "ethercat";
    else if (io.serialIoMode == SERIAL_IO_CUSTOM)
        ioType = "custom";
    else
        ioType = "none";
    return OK;
}

int Zyl_GetEthercatIOConfig(int* num, std::string& type1, std::string& type2)
{
    if (num == nullptr) return RANGE;
    return guardJson("Zyl_GetEthercatIOConfig", MISSING, [&]() -> int {
        Json::Value root;
        if (const int code = readControllerJson(root); code != OK) return code;
        const Json::Value& ec = root["IO"]["ethercat"];
        const Json::Value& types = ec["type"];
        *num = ec["num"].isInt() ? ec["num"].asInt() : 0;
        type1 = types.isArray() && types.size() > 0 && types[0].isString() ? types[0].asString() : "";
        type2 = types.isArray() && types.size() > 1 && types[1].isString() ? types[1].asString() : "";
        return OK;
    });
}

int Zyl_SetCustomDigitalOutputs(int count, int* table) { return setCustomIoOutputs(count, table); }
int Zyl_SetCustomDigitalInputs(int count, int* table) { return setCustomIoInputs(count, table); }

int Zyl_SetExioEnable(int enable)
{
    setExioEnabled(enable & 0xFF);
    return enable;
}

std::vector<std::string> Zyl_GetSlaveTypeNames(int nameKind)
{
    SlaveManager* slaves = SlaveManager::getInstance();
    return slaves ? slaves->getSlaveTypeNames(nameKind) : std::vector<std::string>{};
}

int Zyl_SetNetworkAddress(const std::string& name, const std::string& address, const std::string& gateway,
                          const std::string& dns)
{
    if (const int code = linkControllerRobot(); code != OK) return code;
    // The command task would refuse these without a word to the caller.
    const auto optionalAddress = [](const std::string& text) { return text.empty() || checkIpAddress(text); };
    if (!sys::validInterfaceName(name) || !checkIpAddress(address) || !optionalAddress(gateway) ||
        !optionalAddress(dns))
        return RANGE;
    Json::Value payload(Json::objectValue);
    payload["address"] = address;
    payload["dns"] = dns;
    payload["gateway"] = gateway;
    payload["name"] = name;
    queueJson(kCmdNetworkAddress, payload);
    sleepMs(kSystemPauseMs);
    return OK;
}

int Zyl_RestoreFactorySettings()
{
    if (const int code = linkControllerRobot(); code != OK) return code;
    queueEmpty(kCmdFactoryReset);
    sleepMs(kSystemPauseMs);
    return OK;
}

int Zyl_RebootController()
{
    if (const int code = linkControllerRobot(); code != OK) return code;
    queueEmpty(kCmdReboot);
    sleepMs(kSystemPauseMs);
    return OK;
}

Zyl_DateTime Zyl_GetCurrentTime()
{
    const os::WallTime now = os::wallTime();
    const std::time_t seconds = static_cast<std::time_t>(now.sec);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    Zyl_DateTime t;
    t.year = utc.tm_year + 1900;
    t.month = utc.tm_mon + 1;
    t.day = utc.tm_mday;
    t.hour = utc.tm_hour;
    t.minute = utc.tm_min;
    t.second = utc.tm_sec;
    t.millisecond = static_cast<int>(now.usec / 1000);
    return t;
}
