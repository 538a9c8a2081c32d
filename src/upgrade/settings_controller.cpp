// Steps of "config/controller.json", "2.0.0" to "2.1.8".
#include <algorithm>
#include <string>
#include <vector>

#include "foundation/log/elog.h"
#include "upgrade/settings_steps.h"
#include "upgrade/step_json.h"
#include "upgrade/upgrade_settings.h"

using step::at;
using step::peek;

namespace {

constexpr int ROBOT_SLOTS = 4;
constexpr int SERVO_TYPES = 6;  // servo drive types per robot in the 2.1.3 layout
constexpr int SYNC_AXES = 6;  // three sync groups of two axes
constexpr int GROUP_AXES = 2;
constexpr int ETHERCAT_IO_TYPES = 10;
constexpr int SLAVE_RANKS = 38;

void beginController(const char* func, const std::string& path, Json::Value& doc, const char* from, const char* to)
{
    step::begin("启动参数文件", func, path, doc, from, to);
}

Json::Value& io(Json::Value& doc) { return at(doc, "IO"); }
Json::Value& mouse(Json::Value& doc) { return at(doc, "3DMouse"); }

void update_Controller_200_To_201(const std::string& path, Json::Value& doc)
{
    beginController(__func__, path, doc, "2.0.0", "2.0.1");
    at(doc, "controlCycle") = 1;
    at(at(io(doc), "analog"), "port") = 2;
    at(at(io(doc), "analog"), "baudRate") = 115200;
}

void update_Controller_201_To_202(const std::string& path, Json::Value& doc)
{
    beginController(__func__, path, doc, "2.0.1", "2.0.2");
    at(at(io(doc), "pulse"), "exist") = false;
    at(at(io(doc), "pulse"), "type") = "HUATAI_PWM";
}

void update_Controller_202_To_203(const std::string& path, Json::Value& doc)
{
    beginController(__func__, path, doc, "2.0.2", "2.0.3");
    at(doc, "controllerIP") = UPGRADE_CONTROLLER_IP;
}

void update_Controller_203_To_204(const std::string& path, Json::Value& doc)
{
    beginController(__func__, path, doc, "2.0.3", "2.0.4");
    at(at(io(doc), "analog"), "type") = "SUPER_ANAIO";
    Json::Value& types = at(at(at(doc, "z_comment"), "analog"), "type");
    at(types, "SUPER_ANAIO") = "格控模拟IO板";
    at(types, "DAC_ANAIO") = "DAC模拟IO板";
}

void update_Controller_204_To_205(const std::string& path, Json::Value& doc)
{
    beginController(__func__, path, doc, "2.0.4", "2.0.5");
    at(doc, "cooperativeRobot") = 0;
}

void update_Controller_205_To_206(const std::string& path, Json::Value& doc)
{
    beginController(__func__, path, doc, "2.0.5", "2.0.6");
    const std::string ioType = step::toText(at(io(doc), "IOType"));
    const Json::Value& old = peek(io(doc), "ethercat");
    const std::string moduleType = step::toText(peek(old, "type"));
    const int num = step::toInt(peek(old, "num"));
    step::removeKey(io(doc), "ethercat");
    Json::Value& ethercat = at(io(doc), "ethercat");
    at(ethercat, "num") = num;
    for (int k = 0; k < ETHERCAT_IO_TYPES; ++k) at(at(ethercat, "type"), k) = "";
    Json::Value& huatai = at(ethercat, "huatai");
    at(huatai, "use") = false;
    for (const char* kind : {"DI", "DO", "AI", "AO"}) at(huatai, kind) = 0;
    if (ioType != "ethercat") return;
    if (moduleType == "HUATAI_8DI_8DO" || moduleType == "HUATAI_16DI_16DO") {
        const int boards = moduleType == "HUATAI_8DI_8DO" ? 1 : 2;
        at(huatai, "use") = true;
        at(huatai, "DI") = boards;
        at(huatai, "DO") = boards;
    } else {
        at(at(ethercat, "type"), 0) = moduleType;
    }
}

void update_Controller_206_To_207(const std::string& path, Json::Value& doc)
{
    beginController(__func__, path, doc, "2.0.6", "2.0.7");
    for (int k = 0; k < SLAVE_RANKS; ++k) at(at(doc, "slaveRank"), k) = k + 1;
}

void update_Controller_207_To_208(const std::string& path, Json::Value& doc)
{
    beginController(__func__, path, doc, "2.0.7", "2.0.8");
    at(doc, "deadmanMode") = 0;
    at(doc, "deadmanPort") = 14;
}

void update_Controller_208_To_209(const std::string& path, Json::Value& doc)
{
    beginController(__func__, path, doc, "2.0.8", "2.0.9");
    Json::Value& modbus = at(doc, "modbus");
    at(modbus, "enable") = false;
    at(modbus, "type") = "TCP";
    at(modbus, "master-slave") = "slave";
    at(at(modbus, "TCP"), "IP") = UPGRADE_MODBUS_TCP_IP;
    at(at(modbus, "TCP"), "port") = 502;
    at(at(modbus, "RTU"), "slaveId") = 1;
    at(at(modbus, "RTU"), "port") = 2;
    at(at(modbus, "RTU"), "baudrate") = 115200;
}

void update_Controller_209_To_210(const std::string& path, Json::Value& doc)
{
    beginController(__func__, path, doc, "2.0.9", "2.1.0");
    const Json::Value rank = step::take(doc, "slaveRank");
    for (Json::ArrayIndex k = 0; k < SLAVE_RANKS; ++k) {
        Json::Value& entry = at(at(doc, "slaveMap"), k);
        at(entry, "slaveNum") = peek(rank, k);
        at(entry, "simu") = step::toInt(peek(rank, k)) == -1;
    }
}

void update_Controller_210_To_211(const std::string& path, Json::Value& doc)
{
    beginController(__func__, path, doc, "2.1.0", "2.1.1");
    at(mouse(doc), "enable") = false;
    at(mouse(doc), "ABC") = 4;
}

void update_Controller_211_To_212(const std::string& path, Json::Value& doc)
{
    beginController(__func__, path, doc, "2.1.1", "2.1.2");
    at(doc, "TEACHTYPE") = 0;
}

void update_Controller_212_To_213(const std::string& path, Json::Value& doc)
{
    beginController(__func__, path, doc, "2.1.2", "2.1.3");
    Json::Value& m = mouse(doc);
    at(m, "enable") = false;
    at(m, "ABC") = 4;
    for (const char* tag : {"zeroTagged", "xTagged", "yTagged", "zTagged"}) at(m, tag) = 0;
    for (int k = 0; k < 4; ++k) at(at(m, "mouseSen"), k) = 128;
    at(m, "Port") = 0;
    at(m, "Baudrate") = 38400;
    at(m, "StopBit") = 1;
    at(m, "DataBit") = 8;
    at(m, "Pairity") = 0;
    at(m, "Flow") = 0;
}

// An axis's place in the servo maps: its slave number and an unused driven shaft.
void writeServoMapEntry(Json::Value& masterServoMap, Json::Value& drivenShaft, int k, int slaveNumber)
{
    at(masterServoMap, k) = slaveNumber;
    Json::Value& shaft = at(drivenShaft, k);
    at(shaft, "num") = 0;
    at(at(shaft, "map"), 0) = 0;
    at(at(shaft, "map"), 1) = 0;
}

struct OldRobot {
    std::string robotType;
    int servos = 0;
    int syncServos = 0;
};

void update_Controller_213_To_214(const std::string& path, Json::Value& doc)
{
    beginController(__func__, path, doc, "2.1.3", "2.1.4");
    // The robot count drives the loops: held to the robots the controller has.
    const int n = std::clamp(step::toInt(at(at(doc, "number"), "robotSum")), 0, ROBOT_SLOTS);
    std::vector<OldRobot> robots(n);
    std::vector<std::string> slaveTypes;
    const Json::Value& oldRobots = peek(doc, "robot");
    for (int i = 0; i < n; ++i) {
        const Json::Value& robot = peek(oldRobots, i);
        robots[i].robotType = step::toText(peek(robot, "robotType"));
        for (int k = 0; k < SERVO_TYPES; ++k) {
            const std::string t = step::toText(peek(peek(robot, "servoType"), k));
            if (t.size() > 2 && t != "NULL") {
                ++robots[i].servos;
                slaveTypes.push_back(t);
            }
        }
        robots[i].syncServos = std::clamp(step::toInt(peek(robot, "syncServoSum")), 0, SYNC_AXES);
        for (int k = 0; k < robots[i].syncServos; ++k) {
            slaveTypes.push_back(step::toText(peek(peek(robot, "syncServoType"), k)));
        }
    }
    const Json::Value& oldEthercat = peek(io(doc), "ethercat");
    const int modules = std::clamp(step::toInt(peek(oldEthercat, "num")), 0,
                                   std::max<int>(ETHERCAT_IO_TYPES, step::arraySize(peek(oldEthercat, "type"))));
    if (step::toText(at(io(doc), "IOType")) == "ethercat") {
        for (int k = 0; k < modules; ++k) slaveTypes.push_back(step::toText(peek(peek(oldEthercat, "type"), k)));
    }
    std::vector<int> slaveNumbers;
    const Json::Value& slaveMap = peek(doc, "slaveMap");
    for (Json::ArrayIndex m = 0; m < step::arraySize(slaveMap); ++m) {
        const Json::Value& entry = slaveMap[m];
        slaveNumbers.push_back(step::toBool(peek(entry, "simu")) ? 0 : step::toInt(peek(entry, "slaveNum")));
    }

    step::removeKey(doc, "robot");
    step::removeKey(doc, "servoConnect");
    step::removeKey(doc, "slaveMap");
    step::removeKey(io(doc), "ethercat");
    at(io(doc), "simuIONum") = 0;
    Json::Value& slave = at(doc, "slave");
    at(slave, "num") = static_cast<Json::UInt>(slaveTypes.size());
    for (size_t k = 0; k < slaveTypes.size(); ++k)
        at(at(slave, "type"), static_cast<Json::ArrayIndex>(k)) = slaveTypes[k];
    at(at(doc, "number"), "robotSum") = n;

    // An axis without a slave number of its own runs simulated (slave number 0).
    size_t q = 0;
    int unnumbered = 0;
    auto nextSlave = [&]() {
        if (q < slaveNumbers.size()) return slaveNumbers[q++];
        ++unnumbered;
        return 0;
    };
    for (int i = 0; i < n; ++i) {
        Json::Value& robot = at(at(doc, "robot"), i);
        at(robot, "robotType") = robots[i].robotType;
        for (int k = 0; k < robots[i].servos; ++k) {
            writeServoMapEntry(at(robot, "masterServoMap"), at(robot, "drivenShaft"), k, nextSlave());
        }
        Json::Value& sync = at(robot, "axesSync");
        at(sync, "syncSum") = robots[i].syncServos;
        for (int k = 0; k < robots[i].syncServos; ++k) {
            writeServoMapEntry(at(sync, "masterServoMap"), at(sync, "drivenShaft"), k, nextSlave());
        }
    }
    if (unnumbered > 0) {
        log_w("startup", "启动参数文件<%s>从站编号不足,%d个伺服轴设为仿真(0)", path.c_str(), unnumbered);
    }
}

void update_Controller_214_To_215(const std::string& path, Json::Value& doc)
{
    beginController(__func__, path, doc, "2.1.4", "2.1.5");
    at(doc, "teachBoxConnectState") = true;
}

// One sync group: its type and the servo map of its two axes.
void writeSyncGroup(Json::Value& sync, int g, int type, const int (&master)[GROUP_AXES],
                    const int (&shaft)[GROUP_AXES][3])
{
    at(at(sync, "syncType"), g) = type;
    for (int k = 0; k < GROUP_AXES; ++k) {
        at(at(at(sync, "masterServoMap"), g), k) = master[k];
        Json::Value& driven = at(at(at(sync, "drivenShaft"), g), k);
        at(driven, "num") = shaft[k][0];
        at(at(driven, "map"), 0) = shaft[k][1];
        at(at(driven, "map"), 1) = shaft[k][2];
    }
}

void update_Controller_215_To_216(const std::string& path, Json::Value& doc)
{
    beginController(__func__, path, doc, "2.1.5", "2.1.6");
    const int none[GROUP_AXES] = {};
    const int noShaft[GROUP_AXES][3] = {};
    for (int r = 0; r < ROBOT_SLOTS; ++r) {
        Json::Value& robot = at(at(doc, "robot"), r);
        const int s = step::toInt(at(at(robot, "axesSync"), "syncSum"));
        Json::Value& sync = at(robot, "axesSync");
        if (s <= 0) {
            step::removeKey(robot, "axesSync");
            Json::Value& fresh = at(robot, "axesSync");
            at(fresh, "syncGroupSum") = 0;
            at(fresh, "syncSum") = 0;
            for (int g = 0; g < step::SYNC_GROUPS; ++g) writeSyncGroup(fresh, g, 0, none, noShaft);
            continue;
        }
        at(sync, "syncGroupSum") = 1;
        // Group 0 takes the first two axes; the axes past them are dropped.
        int master[GROUP_AXES] = {};
        int shaft[GROUP_AXES][3] = {};
        for (int k = 0; k < std::min(s, GROUP_AXES); ++k) {
            const Json::Value& driven = peek(peek(sync, "drivenShaft"), k);
            master[k] = step::toInt(peek(peek(sync, "masterServoMap"), k));
            shaft[k][0] = step::toInt(peek(driven, "num"));
            shaft[k][1] = step::toInt(peek(peek(driven, "map"), 0));
            shaft[k][2] = step::toInt(peek(peek(driven, "map"), 1));
        }
        step::removeKey(sync, "masterServoMap");
        step::removeKey(sync, "drivenShaft");
        writeSyncGroup(sync, 0, s, master, shaft);
        for (int g = 1; g < step::SYNC_GROUPS; ++g) writeSyncGroup(sync, g, 0, none, noShaft);
    }
}

void update_Controller_216_To_217(const std::string& path, Json::Value& doc)
{
    beginController(__func__, path, doc, "2.1.6", "2.1.7");
    at(at(doc, "hostComputerService"), "socketType") = "TCP";
    at(at(doc, "hostComputerService"), "checkCRC") = true;
}

void update_Controller_217_To_218(const std::string& path, Json::Value& doc)
{
    beginController(__func__, path, doc, "2.1.7", "2.1.8");
    at(doc, "deadmanPortOne") = step::take(doc, "deadmanPort");
    at(doc, "deadmanPortTwo") = 0;
}

}  // namespace

UpgradeChain controllerChain()
{
    return {
        {"2.0.0", update_Controller_200_To_201}, {"2.0.1", update_Controller_201_To_202},
        {"2.0.2", update_Controller_202_To_203}, {"2.0.3", update_Controller_203_To_204},
        {"2.0.4", update_Controller_204_To_205}, {"2.0.5", update_Controller_205_To_206},
        {"2.0.6", update_Controller_206_To_207}, {"2.0.7", update_Controller_207_To_208},
        {"2.0.8", update_Controller_208_To_209}, {"2.0.9", update_Controller_209_To_210},
        {"2.1.0", update_Controller_210_To_211}, {"2.1.1", update_Controller_211_To_212},
        {"2.1.2", update_Controller_212_To_213}, {"2.1.3", update_Controller_213_To_214},
        {"2.1.4", update_Controller_214_To_215}, {"2.1.5", update_Controller_215_To_216},
        {"2.1.6", update_Controller_216_To_217}, {"2.1.7", update_Controller_217_To_218},
    };
}
