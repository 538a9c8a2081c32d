/*
 * Turns the controller's start-up file into program state and writes a default file when there is
 * none to use. readControllerFile drives the reading: it loads the JSON, stops on a version error,
 * then copies the settings section by section into ControllerState and StartupStatus. The default
 * creator and the readers share member names and slot counts, so a change on one side needs the
 * same change on the other. Servo maps and slave names are appended to lists, so a second read
 * adds to them instead of replacing them. Replacing an unusable file also raises a flag that
 * takeControllerFileReplaced hands out once.
 */
#include "foundation/config/controller_file.h"

#include "foundation/log/ilog_msg.h"

#include <json/value.h>
#include <algorithm>
#include <atomic>

#include <string>
#include <vector>

#include "foundation/catalogue/robot_select.h"
#include "foundation/config/config_file_util.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/config/robot_file_check.h"
#include "foundation/controller_state.h"
#include "foundation/foundation_hooks.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"

namespace {

// Only sizes the default entries; readRobot loops over the axis count of the selected type
// instead.
constexpr int ROBOT_AXIS_SLOTS = 6;
// Sizes the default sync arrays and also caps the number of groups readRobot accepts.
constexpr int SYNC_GROUP_SLOTS = 3;
constexpr int SYNC_AXIS_SLOTS = 2;
constexpr int SLAVE_TYPE_SLOTS = 6;

// With num at 0 drivenShaftList returns an empty list, so the two zeros in map are not read.
Json::Value drivenShaftEntry()
{
    Json::Value entry;
    entry["num"] = 0;
    entry["map"] = jsonutil::jsonFilledArray(2, 0);
    return entry;
}

Json::Value robotEntry()
{
    Json::Value robot;
    robot["robotType"] = robotTypeTable[R_NULL].name;
    robot["masterServoMap"] = jsonutil::jsonFilledArray(ROBOT_AXIS_SLOTS, 0);
    for (int j = 0; j < ROBOT_AXIS_SLOTS; ++j) robot["drivenShaft"][j] = drivenShaftEntry();
    Json::Value& sync = robot["axesSync"];
    sync["syncSum"] = 0;
    sync["syncGroupSum"] = 0;
    sync["syncType"] = jsonutil::jsonFilledArray(SYNC_GROUP_SLOTS, 0);
    for (int g = 0; g < SYNC_GROUP_SLOTS; ++g) {
        sync["masterServoMap"][g] = jsonutil::jsonFilledArray(SYNC_AXIS_SLOTS, 0);
        for (int l = 0; l < SYNC_AXIS_SLOTS; ++l) sync["drivenShaft"][g][l] = drivenShaftEntry();
    }
    return robot;
}

// Ends up under "z_comment" as explanatory text; readControllerFile takes nothing from it.
Json::Value commentBlock()
{
    Json::Value c;
    c["0_explain"] = "这里是注释";
    Json::Value& robotType = c["robotType"];
    for (const RobotTypeRow& row : robotTypeTable)
        if (row.comment) robotType[row.name] = row.comment;
    Json::Value& servo = c["servoType"];
    servo["NULL"] = "无伺服";
    servo["DYNATRON_SERVO_R"] = "清能德创伺服R系列";
    servo["DYNATRON_SERVO_RC"] = "清能德创伺服RC系列";
    servo["ESTUN_SERVO"] = "埃斯顿伺服";
    servo["SERVOTRONIX_SERVO"] = "高创伺服";
    servo["STEP_SERVO_AS260_1"] = "新时达伺服一拖一";
    servo["DYNATRON_SERVO_A8"] = "清能德创伺服A8系列";
    servo["THINKVO_SERVO"] = "图科伺服";
    servo["TECO_SERVO_JSDG2"] = "东元伺服";
    servo["MAXSINE_SERVO"] = "迈信伺服";
    servo["THINKVO_SERVO_ONE"] = "图科单轴伺服";
    servo["STEP_SERVO_AS260_4"] = "新时达伺服一拖四";
    servo["ADTECH_SERVO_QXE"] = "众为兴伺服";
    servo["DELTA_SERVO_ASDA_A2"] = "台达伺服";
    servo["STEP_SERVO_AS260_3"] = "新时达伺服一拖三";
    Json::Value& ioType = c["IOType"];
    ioType["none"] = "无";
    ioType["serial"] = "串口IO";
    ioType["ethercat"] = "ETHERCAT IO";
    Json::Value& serial = c["serial"];
    serial["type"]["8_port"] = "赛伟8路数字IO板";
    serial["type"]["12_port"] = "赛伟12路数字IO板";
    serial["type"]["SUPER_DIGIN"] = "格控数字IO板";
    serial["select"] = "串口选择";
    serial["baudrate"] = "波特率";
    serial["stopBit"] = "停止位";
    serial["dataBit"] = "数据位";
    serial["pairity"]["none"] = "无";
    serial["pairity"]["even"] = "偶数校验位";
    serial["pairity"]["odd"] = "奇数校验位";
    c["analog"]["type"]["SUPER_ANAIO"] = "格控模拟IO板";
    c["analog"]["type"]["DAC_ANAIO"] = "DAC模拟IO板";
    c["pulse"]["type"]["HUATAI_PWM"] = "华太IO脉冲输出";
    c["pulse"]["type"]["PLC_PWM"] = "PLC脉冲输出";
    c["pulse"]["type"]["XYL_PWM"] = "XYL脉冲输出";
    c["ethercatIO"]["type"]["MECAT1000"] = "盟通16入16出IO";
    c["ethercatIO"]["type"]["ITEGVA"] = "成石16入16出IO";
    c["ethercatIO"]["type"]["KORVAL_IO_A1"] = "KorvalIO_A1";
    return c;
}

// The list "map"[0 .. num-1] of one driven-shaft entry; missing elements read as 0.
std::vector<int> drivenShaftList(const Json::Value& entry)
{
    // num decides the length, not the array: num 3 with map [5, 6] gives 5, 6, 0, and a num of 0
    // or less gives an empty list.
    std::vector<int> list;
    const int num = jsonInt(jsonMember(entry, "num"));
    const Json::Value& map = jsonMember(entry, "map");
    if (num > 0) list.reserve(static_cast<size_t>(std::min(num, 64)));  // a damaged count reserves little
    for (int k = 0; k < num; ++k) list.push_back(jsonInt(jsonElement(map, k)));
    return list;
}

// Types 1 and 2 have as many axes as their number, 3 and above have one, 0 and below none. The
// result never exceeds SYNC_AXIS_SLOTS, the width of the default rows.
int syncGroupAxisNum(int syncType)
{
    if (syncType <= 0) return 0;
    return syncType < 3 ? syncType : 1;
}

// Appends the robot axes first and the sync axes after them, always one servo number together with
// one driven-shaft list, so an axis has the same index in both lists. A six-axis type with
// syncGroupSum 2 and syncType [2, 1] adds 6 + 2 + 1 = 9 entries. The index i is not tested here;
// the caller keeps it below MAX_ROBOT_NUM.
void readRobot(const Json::Value& robot, int i)
{
    StartupStatus& status = StartupStatus::get();
    RobotConfig& config = status.robotConfigs[i];
    // The type name has to be stored first, since selectRobot takes no argument and works on the
    // record.
    config.typeName = jsonString(jsonMember(robot, "robotType"));
    // A refused type contributes no robot-axis servos, whatever axis count it left behind.
    if (config.selectRobot() == 0) {
        const Json::Value& servos = jsonMember(robot, "masterServoMap");
        const Json::Value& driven = jsonMember(robot, "drivenShaft");
        for (int j = 0; j < config.axisNum; ++j) {
            status.robotServoMaps[i].push_back(jsonInt(jsonElement(servos, j)));
            status.robotDrivenShaftMaps[i].push_back(drivenShaftList(jsonElement(driven, j)));
        }
    }

    const Json::Value& sync = jsonMember(robot, "axesSync");
    config.syncAxisNum = jsonInt(jsonMember(sync, "syncSum"));
    config.syncGroupNum = jsonInt(jsonMember(sync, "syncGroupSum"));
    // Follows syncSum alone, while the loop below is driven by syncGroupSum.
    config.hasSyncAxis = config.syncAxisNum != 0;
    // The record holds three group kinds; further groups cannot be described.
    const int groups = config.syncGroupNum < SYNC_GROUP_SLOTS ? config.syncGroupNum : SYNC_GROUP_SLOTS;
    const Json::Value& types = jsonMember(sync, "syncType");
    const Json::Value& servos = jsonMember(sync, "masterServoMap");
    const Json::Value& driven = jsonMember(sync, "drivenShaft");
    // A group count of 0 or less runs no pass, and syncType entries past the count keep the value
    // they had.
    for (int g = 0; g < groups; ++g) {
        const int t = jsonInt(jsonElement(types, g));
        config.syncType[g] = t;
        const int axes = syncGroupAxisNum(t);
        for (int l = 0; l < axes; ++l) {
            status.robotServoMaps[i].push_back(jsonInt(jsonElement(jsonElement(servos, g), l)));
            status.robotDrivenShaftMaps[i].push_back(drivenShaftList(jsonElement(jsonElement(driven, g), l)));
        }
    }
}

void readIo(const Json::Value& io)
{
    StartupStatus& status = StartupStatus::get();
    IoLayerSettings& s = status.ioLayer;
    const std::string ioType = jsonString(jsonMember(io, "IOType"));
    if (ioType == "serial") {
        s.serialExtension = true;
        s.ioKind = 1;
        const Json::Value& serial = jsonMember(io, "serial");
        s.serialBoardType = jsonString(jsonMember(serial, "type"));
        // The file counts ports from 1, the setting from 0: select 1 becomes index 0, and a
        // missing select reads as 0 and becomes -1.
        s.serialPortIndex = jsonInt(jsonMember(serial, "select")) - 1;
        s.serialBaudRate = jsonInt(jsonMember(serial, "baudrate"));
        s.serialStopBits = jsonInt(jsonMember(serial, "stopBit"));
        s.serialDataBits = jsonInt(jsonMember(serial, "dataBit"));
        const std::string parity = jsonString(jsonMember(serial, "pairity"));
        // A parity text other than these three leaves serialParity at its earlier value.
        if (parity == "none")
            s.serialParity = 0;
        else if (parity == "odd")
            s.serialParity = 1;
        else if (parity == "even")
            s.serialParity = 2;
    } else {
        // "none", "ethercat" and unknown names give kind 0, and the serial settings stay as they
        // were.
        s.ioKind = ioType == "custom" ? 3 : 0;
    }

    const Json::Value& pulse = jsonMember(io, "pulse");
    // pulseKind is touched only when pulse output exists and otherwise keeps its earlier value;
    // the analog settings below are read even when disabled.
    if (jsonBool(jsonMember(pulse, "exist"))) s.pulseKind = jsonString(jsonMember(pulse, "type"));

    const Json::Value& analog = jsonMember(io, "analog");
    s.analogEnable = jsonBool(jsonMember(analog, "enable"));
    s.analogPortIndex = jsonInt(jsonMember(analog, "port")) - 1;
    s.analogBaudRate = jsonInt(jsonMember(analog, "baudRate"));
    s.analogBoardType = jsonString(jsonMember(analog, "type"));

    status.simuIONum = jsonInt(jsonMember(io, "simuIONum"));
    s.exioAddress = jsonString(jsonMember(jsonMember(io, "exio"), "address"));
}

// "idleTimeout" in seconds, optional: a missing or unusable value (not above 0, over an hour)
// keeps the default.
int idleTimeoutMs(const Json::Value& parent, int fallbackMs)
{
    const double seconds = jsonDouble(jsonMember(parent, "idleTimeout"), 0.0);
    // Written as a negated range so that a NaN, which fails both comparisons, also gets the
    // fallback.
    if (!(seconds > 0.0 && seconds <= 3600.0)) return fallbackMs;
    // The fraction is cut off: 2.5 gives 2500, while 0.0004 would give 0 and is lifted to 1, so an
    // accepted value never ends up as 0.
    return std::max(1, static_cast<int>(seconds * 1000.0));
}

// Reads both the TCP and the RTU part, whatever the type says. Unknown texts get codes of their
// own, linkType 0 and role 2, which keeps them apart from the named choices.
ModbusSetting readModbus(const Json::Value& modbus)
{
    ModbusSetting m;
    const std::string type = jsonString(jsonMember(modbus, "type"));
    m.linkType = type == "TCP" ? 2 : (type == "RTU" ? 1 : 0);
    const std::string role = jsonString(jsonMember(modbus, "master-slave"));
    m.role = role == "master" ? 0 : (role == "slave" ? 1 : 2);
    m.enable = jsonBool(jsonMember(modbus, "enable"));
    const Json::Value& tcp = jsonMember(modbus, "TCP");
    m.ipAddress = jsonString(jsonMember(tcp, "IP"));
    m.tcpPort = jsonInt(jsonMember(tcp, "port"));
    // The fallback is the default of the fresh ModbusSetting, so a file without idleTimeout leaves
    // it unchanged.
    m.idleTimeoutMs = idleTimeoutMs(tcp, m.idleTimeoutMs);
    const Json::Value& rtu = jsonMember(modbus, "RTU");
    m.slaveId = jsonInt(jsonMember(rtu, "slaveId"));
    m.serialPortIndex = jsonInt(jsonMember(rtu, "port")) - 1;
    m.baudRate = jsonInt(jsonMember(rtu, "baudrate"));
    return m;
}

// Keeps the copy and hands the record to the remote library.
void handOverModbusSettings(const ModbusSetting& setting)
{
    // Stored before the hook runs, so a handler that looks at StartupStatus already finds the new
    // setting.
    StartupStatus::get().modbus = setting;
    FoundationHooks::onModbusSettings(setting);
}

}  // namespace

// Leaves out the exio address and both idleTimeout members. The readers allow for that: the
// address reads as empty and the time-outs keep their defaults.
void createControllerFile(const char* path)
{
    const std::string address = StartupStatus::get().controllerAddress();
    Json::Value root = jsonutil::configFileHeader(CONTROLLER_FILE_VERSION);
    root["controllerIP"] = address;
    root["controlCycle"] = 1;
    root["deadmanMode"] = 0;
    root["deadmanPortOne"] = 14;
    root["deadmanPortTwo"] = 0;
    root["teachBoxConnectState"] = true;
    root["cooperativeRobot"] = 0;

    root["slave"]["num"] = 0;
    for (int k = 0; k < SLAVE_TYPE_SLOTS; ++k) root["slave"]["type"][k] = "";
    root["number"]["robotSum"] = 1;
    // Every slot is written although robotSum is 1, so raising robotSum later finds a complete
    // entry for the next robot.
    for (int i = 0; i < MAX_ROBOT_NUM; ++i) root["robot"][i] = robotEntry();

    Json::Value& io = root["IO"];
    io["IOType"] = "none";
    io["simuIONum"] = 0;
    io["serial"]["type"] = "8_port";
    io["serial"]["select"] = 1;
    io["serial"]["baudrate"] = 9600;
    io["serial"]["stopBit"] = 1;
    io["serial"]["dataBit"] = 8;
    io["serial"]["pairity"] = "none";
    io["analog"]["enable"] = false;
    io["analog"]["type"] = "SUPER_ANAIO";
    // Becomes index 1 when read, because readIo subtracts one.
    io["analog"]["port"] = 2;
    io["analog"]["baudRate"] = 115200;
    io["pulse"]["exist"] = false;
    io["pulse"]["type"] = "HUATAI_PWM";

    Json::Value& modbus = root["modbus"];
    modbus["enable"] = false;
    modbus["type"] = "TCP";
    modbus["master-slave"] = "slave";
    modbus["TCP"]["IP"] = address;
    modbus["TCP"]["port"] = 502;
    modbus["RTU"]["slaveId"] = 1;
    modbus["RTU"]["port"] = 2;
    modbus["RTU"]["baudrate"] = 115200;

    // readControllerFile does not read this block.
    Json::Value& mouse = root["3DMouse"];
    mouse["enable"] = false;
    mouse["ABC"] = 4;
    mouse["zeroTagged"] = 0;
    mouse["xTagged"] = 0;
    mouse["yTagged"] = 0;
    mouse["zTagged"] = 0;
    mouse["mouseSen"] = jsonutil::jsonFilledArray(4, 128);
    mouse["Port"] = 0;
    mouse["Baudrate"] = 38400;
    mouse["StopBit"] = 1;
    mouse["DataBit"] = 8;
    mouse["Pairity"] = 0;
    mouse["Flow"] = 0;

    root["hostComputerService"]["socketType"] = "TCP";
    root["hostComputerService"]["checkCRC"] = true;
    root["z_comment"] = commentBlock();

    log_i("file", "创建控制器启动参数配置文件。");
    jsonutil::writeJsonFile(path, root);
}

namespace {

// Set by readOrCreateControllerFile and cleared by takeControllerFileReplaced; being atomic, it
// allows the two to run on different threads.
std::atomic<bool> g_controllerFileReplaced{false};

}  // namespace

int readOrCreateControllerFile(Json::Value& root)
{
    MessageRecord missing = jsonutil::configFileRecord(MSG_CONFIG_FILE_CREATED, 0, CONTROLLER_STATUS_TEXT);
    MessageRecord bad = jsonutil::configFileRecord(MSG_CONFIG_FILE_FORMAT_ERROR, 0, CONTROLLER_STATUS_TEXT);
    // Must be asked before the read, which may create the file; afterwards a file that had been
    // missing would look like one that was there and would raise the flag.
    const bool present = jsonutil::pathTaken(CONTROLLER_FILE_PATH);
    const int count = jsonutil::readOrCreateJsonFile(createControllerFile, CONTROLLER_FILE_PATH, &missing, &bad, root);
    if (count < 0 && present) g_controllerFileReplaced.store(true);
    return count;
}

// exchange reads and clears in one step, so one replacement is reported to a single caller.
bool takeControllerFileReplaced() { return g_controllerFileReplaced.exchange(false); }

bool checkControllerFileVersion(const Json::Value& root)
{
    // The texts must be equal: "2.1.7" fails just like "2.1.9", and so does a missing version,
    // which reads as empty.
    if (jsonutil::hasConfigVersion(root, CONTROLLER_FILE_VERSION)) return true;
    MessageRecord record = jsonutil::configFileRecord(MSG_CONFIG_VERSION_MISMATCH, 0, CONTROLLER_STATUS_TEXT);
    ilog_msg("startup", record);
    sendMsgToTeachBox(record, true);
    StartupStatus::get().setStartupErrorMsg(record);
    ControllerState::get().m_startupError = 1;
    return false;
}

int readControllerFile()
{
    log_i("file", "检测并读取控制器启动配置参数文件");
    Json::Value root;
    // The result can be ignored: if root stayed empty, its version would read as "" and the check
    // below would refuse it. This runs before the mismatch test, so a missing file is created even
    // after an earlier file's version error.
    readOrCreateControllerFile(root);

    ControllerState& controller = ControllerState::get();
    StartupStatus& status = StartupStatus::get();
    // An earlier file's version error has been reported already.
    if (status.configFileVersionMismatch) {
        controller.m_startupError = 1;
        return -1;
    }
    if (!checkControllerFileVersion(root)) return -1;

    controller.m_controlCycleMs = jsonInt(jsonMember(root, "controlCycle"));
    controller.m_teachBoxConnectState = jsonBool(jsonMember(root, "teachBoxConnectState"));

    const Json::Value& slave = jsonMember(root, "slave");
    const int slaveNum = jsonInt(jsonMember(slave, "num"));
    const Json::Value& slaveTypes = jsonMember(slave, "type");
    // num sets the count: num 3 with two names appends those two and one empty string.
    for (int k = 0; k < slaveNum; ++k) status.slaveTypeNames.push_back(jsonString(jsonElement(slaveTypes, k)));

    const int robotSum = jsonInt(jsonMember(jsonMember(root, "number"), "robotSum"));
    // Kept as the file gives it, without a limit, so loops over the robots need their own
    // MAX_ROBOT_NUM bound.
    controller.m_robotSum = robotSum;

    controller.m_deadmanMode = jsonInt(jsonMember(root, "deadmanMode"));
    controller.m_deadmanPortOne = jsonInt(jsonMember(root, "deadmanPortOne"));
    controller.m_deadmanPortTwo = jsonInt(jsonMember(root, "deadmanPortTwo"));
    // This can only set the flag; a 0 leaves m_cooperative as it was.
    if (jsonInt(jsonMember(root, "cooperativeRobot")) != 0) controller.m_cooperative = true;

    // Only four robot slots exist, whatever count the file claims.
    const Json::Value& robots = jsonMember(root, "robot");
    for (int i = 0; i < robotSum && i < MAX_ROBOT_NUM; ++i) readRobot(jsonElement(robots, i), i);

    readIo(jsonMember(root, "IO"));
    handOverModbusSettings(readModbus(jsonMember(root, "modbus")));

    const Json::Value& host = jsonMember(root, "hostComputerService");
    // Only the exact text "UDP" selects UDP, and a missing checkCRC counts as true.
    status.hostService.udp = jsonString(jsonMember(host, "socketType")) == "UDP";
    status.hostService.checkCrc = jsonBool(jsonMember(host, "checkCRC"), true);
    // The fallback comes from a newly built HostServiceSettings, not from the value the status
    // holds at this moment.
    status.hostService.idleTimeoutMs = idleTimeoutMs(host, HostServiceSettings().idleTimeoutMs);

    // Called once the robot records above are filled; a version error returns earlier and skips
    // it.
    checkRobotFileMatch();
    return 0;
}
