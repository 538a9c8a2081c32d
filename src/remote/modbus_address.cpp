// The Modbus register map and the loader of config/modbusAddr.json.
#include "remote/modbus_address.h"

#include <json/value.h>

#include <cstring>
#include <map>
#include <string>

#include "foundation/config/config_file_util.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"

namespace {

// Holds the fixed table of Modbus rows and turns config/modbusAddr.json into one address per row.
// A row is identified by its position, which kMap, ModbusAddressTable and the MbRow enum share;
// names only match the elements of the file. Loading reads the file, created from the map's
// defaults if need be, checks its version, takes over the addresses, switches off rows that are
// absent or out of range, and last searches for overlaps. A wrong version or an overlap makes the
// load return false and is reported in the log and to the teach box.
constexpr const char* kAddrFile = "config/modbusAddr.json";
// The creator and the version check on reading share this constant, so the two cannot drift apart.
constexpr const char* kAddrVersion = "1.0.5";
constexpr int kAddrStatusText = 27;  // "Modbus地址码"
constexpr int kAddrFileGroup = 6;
constexpr int MSG_MODBUS_ADDR_CONFLICT = 0x434E;

// The rows must stand in exactly the order of MbRow::Row, because every access by position relies
// on it; a new row goes into both at the same place. If a row were missing here, the last element
// would be zero-filled and its null cName could not become a string in rowsByName. The same number
// may occur twice when the areas differ: robotSelect and currentRobot are both 5, one in "4x" and
// one in "3x".
const std::array<ModbusRegisterRecord, MODBUS_ROW_COUNT> kMap = {{
    {1, "controllerConnectState", "表示与控制器连接的状态", 1, "3x"},
    {5, "robotSelect", "选择机器人", 1, "4x"},
    {5, "currentRobot", "当前机器人", 1, "3x"},
    {6, "operationModeSelect", "选择操作模式", 1, "4x"},
    {6, "operationModeCurrent", "当前操作模式", 1, "3x"},
    {9, "robotSum", "机器人总数", 1, "3x"},
    {20, "serveControlAll", "全部机器人：伺服控制", 1, "4x"},
    {21, "serveControlSingle", "单个机器人：伺服控制", 4, "4x"},
    {29, "serveControlCurrent", "当前机器人：伺服控制", 1, "4x"},
    {21, "serveStateSingle", "单个机器人：伺服状态", 4, "3x"},
    {29, "serveStateCurrent", "当前机器人：伺服状态", 1, "3x"},
    {30, "clearErrorAll", "全部机器人：清除伺服报警", 1, "4x"},
    {31, "clearError", "单个机器人：清除伺服报警", 4, "4x"},
    {39, "clearErrorCurrent", "当前机器人：清除伺服报警", 1, "4x"},
    {131, "mainProgramFirstLine", "单个机器人：主程序首行状态", 4, "3x"},
    {141, "continuable", "单个机器人：可继续执行状态", 4, "3x"},
    {200, "coordStateCurrent", "获取当前坐标系", 1, "3x"},
    {202, "robotRealPosCurrent", "获取机器人在当前坐标系下的坐标值", 18, "3x"},
    {400, "allRobotAllJobNameList", "全部机器人：可选作业文件名称列表", 200, "3x"},
    {600, "curRobotAllJobNameList", "当前机器人：可选作业文件名称列表", 50, "3x"},
    {650, "jobNameCurrent", "全部机器人：当前选中作业文件名称", 40, "3x"},
    {690, "curRobotCurJobName", "当前机器人：当前选中作业文件名称", 10, "3x"},
    {401, "gBoolVarOppSet", "修改或获取BOOL型全局数值变量", 100, "4x"},
    {501, "gIntVarOppSet", "修改或获取INT型全局数值变量", 100, "4x"},
    {601, "gDoubleVarOppSet", "修改或获取DOUBLE型全局数值变量", 200, "4x"},
    {801, "gDoutPort", "修改或获取IO端口数字输出", 99, "4x"},
    {900, "gDoutCanSet", "是否允许修改IO端口输出值", 1, "4x"},
    {901, "IOMapMode", "IO端口地址映射方式", 1, "4x"},
    {901, "gDinPortStatus", "获取IO端口数字输入状态", 99, "3x"},
    {140, "errorMsgClear", "清空报错信息内容", 1, "4x"},
    {141, "characterEncodingFormat", "字符编码格式", 1, "4x"},
    {1000, "errorMsgContent", "控制器报错信息内容", 100, "3x"},
    {10, "runningControlAll", "全部机器人：程序启停", 1, "4x"},
    {11, "runningControlSingle", "单个机器人：程序启停", 4, "4x"},
    {19, "runningControlCurrent", "当前机器人：程序启停", 1, "4x"},
    {161, "currentLineSetSingle", "单个机器人：当前行运行设置", 4, "4x"},
    {169, "currentLineSetCurrent", "当前机器人：当前行运行设置", 1, "4x"},
    {41, "robotJobSelect ", "单个机器人：选择更改作业文件目标编号", 4, "4x"},
    {51, "robotJobConfirm", "单个机器人：确认更改作业文件", 4, "4x"},
    {41, "robotJobNum", "单个机器人：当前选中作业文件编号", 4, "3x"},
    {45, "robotJobSet ", "单个机器人：直接更改作业文件编号", 4, "4x"},
    {61, "robotIndexSelect", "单个机器人：设置程序目标运行次数", 4, "4x"},
    {71, "robotIndexConfirm", "单个机器人：确认设置的运行次数", 4, "4x"},
    {61, "robotIndexState", "单个机器人：获取程序目标运行次数", 4, "3x"},
    {71, "robotCountState", "单个机器人：获取程序当前已运行次数", 4, "3x"},
    {85, "runSpeedSetSingle", "单个机器人：设置运行速度", 4, "4x"},
    {81, "runSpeedAddSingle", "单个机器人：增加运行速度", 4, "4x"},
    {91, "runSpeedSubSingle", "单个机器人：减小运行速度", 4, "4x"},
    {81, "runSpeedRealSingle", "单个机器人：获取当前运行速度", 4, "3x"},
    {100, "robotResetPosAll", "全部机器人：触发复位，回到复位点", 1, "4x"},
    {101, "robotResetPosSingle", "单个机器人：触发复位，回到复位点", 4, "4x"},
    {101, "robotAtResetPos", "单个机器人：查看机器人当前是否在复位点", 4, "3x"},
    {51, "progRunStateSingle", "单个机器人：程序运行状态", 4, "3x"},
    {59, "progRunStateCurrent", "当前机器人：程序运行状态", 1, "3x"},
    {49, "robotJobSelectCurrent", "当前机器人：选择更改作业文件目标编号", 1, "4x"},
    {59, "robotJobConfirmCurrent", "当前机器人：确认更改作业文件", 1, "4x"},
    {49, "robotJobNumCurrent", "当前机器人：当前选中作业文件编号", 1, "3x"},
    {40, "robotJobSetCurrent", "当前机器人：直接更改作业文件编号", 1, "4x"},
    {80, "teachSpeedSetCurrent", "当前机器人：设置示教速度", 1, "4x"},
    {89, "teachSpeedAddCurrent", "当前机器人：增加示教速度", 1, "4x"},
    {99, "teachSpeedSubCurrent", "当前机器人：减小示教速度", 1, "4x"},
    {89, "teachSpeedRealCurrent", "当前机器人：获取当前示教速度", 1, "3x"},
    {110, "switchCoordCurrent", "切换当前坐标系", 1, "4x"},
    {111, "setCoordCurrent", "设置当前坐标系", 1, "4x"},
    {120, "powerEnableControl", "控制当前机器人上使能", 1, "4x"},
    {120, "powerEnableState", "获取当前机器人是否在使能状态", 1, "3x"},
    {121, "triggerStepRun", "触发一次作业文件单步运行", 1, "4x"},
    {125, "jogAxisControl", "点动机器人", 1, "4x"},
    {135, "toolCurrent", "选择及获取工具手", 1, "4x"},
    {235, "instrCanModify", "表示当前指令能否被修改", 1, "3x"},
    {240, "curInstrContent", "显示当前指令内容", 60, "3x"},
    {301, "jobCurrentPosNext", "作业文件当前点位切换至下一点", 1, "4x"},
    {302, "jobCurrentPosPrev", "作业文件当前点位切换至上一点", 1, "4x"},
    {303, "runToJobCurrentPos", "运动至作业文件当前点位", 1, "4x"},
    {305, "realPosWriteToJobCurPos", "将当前位置写入作业文件当前点位", 1, "4x"},
    {331, "jobCurrentLocalPosNext", "作业文件当前局部位置变量切换至下一个", 1, "4x"},
    {332, "jobCurrentLocalPosPrev", "作业文件当前局部位置变量切换至上一个", 1, "4x"},
    {333, "runToJobCurrentLocalPos", "运动至作业文件当前局部位置变量", 1, "4x"},
    {334, "jobCurrentLocalPosSelect", "作业文件选择当前局部位置变量", 1, "4x"},
    {335, "realPosWriteToJobCurLocalPos", "将当前位置写入作业文件当前局部位置变量", 1, "4x"},
    {310, "deleteCurrentInstr", "删除当前指令", 1, "4x"},
    {315, "insertMoveInstr", "作业文件插入一条MOV指令", 1, "4x"},
    {316, "moveInstrType", "插入的MOV指令的插补类型", 1, "4x"},
    {317, "moveInstrSpeed", "插入的MOV指令的速度", 1, "4x"},
    {318, "moveInstrPL", "插入的MOV指令的平滑等级", 1, "4x"},
    {320, "modifyInstrSetIOandTimer", "作业文件修改指令中的IO、Time参数", 1, "4x"},
    {321, "insertTimerInstr", "作业文件插入一条TIMER指令", 1, "4x"},
    {322, "insertDoutInstr", "作业文件插入一条DOUT指令", 1, "4x"},
    {323, "insertWaitInstr", "作业文件插入一条WAIT指令", 1, "4x"},
    {324, "insertTimerData", "插入或修改的指令的Time参数值", 2, "4x"},
    {326, "insertIOPort", "插入或修改的指令的IO参数的端口值", 1, "4x"},
    {327, "insertIOValue", "插入或修改的指令的IO参数的电平值", 1, "4x"},
    {300, "jobCurPosCoord", "作业文件当前点位的坐标系", 1, "3x"},
    {301, "jobCurPosConfiguration", "作业文件当前点位的左右手", 1, "3x"},
    {302, "jobCurPosAxisData", "作业文件当前点位的各轴坐标值", 18, "3x"},
    {320, "jobCurPosName", "作业文件当前点位的点位名称", 10, "3x"},
    {330, "jobCurLocalPosCoord", "作业文件当前局部位置变量的坐标系", 1, "3x"},
    {331, "jobCurLocalPosConfiguration", "作业文件当前局部位置变量的左右手", 1, "3x"},
    {332, "jobCurLocalPosAxisData", "作业文件当前局部位置变量的各轴坐标值", 18, "3x"},
    {350, "jobCurLocalPosName", "作业文件当前局部位置变量的点位名称", 10, "3x"},
    {360, "jobLocalPosSum", "作业文件局部位置变量总数", 1, "3x"},
    {339, "teachModifyPosWriteToCurPos", "将示教点位修改值写入当前点位", 1, "4x"},
    {340, "teachModifyPosCoord", "示教点位修改的坐标系修改值", 1, "4x"},
    {341, "teachModifyPosConfiguration", "示教点位修改的左右手修改值", 1, "4x"},
    {342, "teachModifyPosAxisData", "示教点位修改的各轴坐标值修改值", 18, "4x"},
    {1001, "commPosWholeFlag", "外部点位：全部点位发送标志", 1, "4x"},
    {1002, "commPosPartFlag", "外部点位：发送一次的发送标志", 1, "4x"},
    {1003, "commPosPartNum", "外部点位：发送一次的点位数量", 1, "4x"},
    {1004, "commPosPackNum", "外部点位：每帧数据的帧编号", 1, "4x"},
    {1005, "commPosClearQue", "外部点位：清空控制器点位队列标志", 1, "4x"},
    {1010, "commPosBuf", "外部点位：存放点位数据", 699, "4x"},
    {220, "commPosRunNum", "外部点位：movcomm运动点数", 1, "3x"},
}};

// Row lookup by name, byte-wise, for the file's elements only.
const std::map<std::string, int>& rowsByName()
{
    // Built once on the first call and only read afterwards; C++ guarantees that concurrent first
    // callers wait for this initialisation.
    static const std::map<std::string, int> index = [] {
        std::map<std::string, int> m;
        // emplace keeps the first entry for a repeated name, so the names in kMap have to be
        // unique, or the later row could not be reached from the file. The match is exact: a
        // trailing space in a name counts.
        for (int i = 0; i < MODBUS_ROW_COUNT; ++i) m.emplace(kMap[static_cast<size_t>(i)].cName, i);
        return m;
    }();
    return index;
}

}  // namespace

const std::array<ModbusRegisterRecord, MODBUS_ROW_COUNT>& modbusRegisterMap() { return kMap; }

ModbusAddressTable defaultModbusAddresses()
{
    // These addresses hold until a file has been applied; the ModbusComm constructor starts from
    // them.
    ModbusAddressTable t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = kMap[i].addr;
    return t;
}

// Writes each row with its explanation, size and type, but applyModbusAddrFile takes only addr and
// cName back. Editing cSize or cType in the file therefore changes nothing; both always come from
// kMap.
void createModbusAddress(const char* path)
{
    Json::Value root = jsonutil::configFileHeader(kAddrVersion);
    root["config"]["coexistIOControl"] = false;
    // A reference into root, so the elements appended below become part of the document that is
    // written at the end.
    Json::Value& list = root["modbusAddr"];
    list = Json::Value(Json::arrayValue);
    for (const ModbusRegisterRecord& r : kMap) {
        Json::Value e;
        e["addr"] = r.addr;
        e["cExplain"] = r.cExplain;
        e["cName"] = r.cName;
        e["cSize"] = r.cSize;
        e["cType"] = r.cType;
        list.append(e);
    }
    log_i("file", "创建Modbus地址码配置文件。");
    jsonutil::writeJsonFile(path, root);
}

// Compares each pair once, since j starts after i, and stops at the first overlap, so the log
// names one pair even when there are several.
bool addrConflictCheck(const ModbusAddressTable& table)
{
    for (size_t i = 0; i < kMap.size(); ++i) {
        const int a = table[i];
        // A row that is off occupies no registers and cannot collide with anything.
        if (a <= 0) continue;
        for (size_t j = i + 1; j < kMap.size(); ++j) {
            const int b = table[j];
            // Input and holding registers are separate areas, so equal numbers in different areas
            // are no conflict.
            if (b <= 0 || std::strcmp(kMap[i].cType, kMap[j].cType) != 0) continue;
            // Two ranges overlap when one starts inside the other, and both directions are tested
            // because rows are not sorted by address. With a = 401 and size 100 the row covers 401
            // to 500: b = 500 overlaps, b = 501 does not.
            const bool overlap = (b >= a && b < a + kMap[i].cSize) || (b < a && a < b + kMap[j].cSize);
            if (overlap) {
                log_e("modbus", "Modbus:地址码冲突检测 (%s)(%d)(%d) (%s)(%d)(%d)", kMap[i].cExplain, a, kMap[i].cSize,
                      kMap[j].cExplain, b, kMap[j].cSize);
                return false;
            }
        }
    }
    return true;
}

bool applyModbusAddrFile(const Json::Value& file, ModbusAddressTable& table, bool& coexistIOControl)
{
    // Checked before anything is written, so a refused file leaves both table and coexistIOControl
    // as the caller passed them.
    if (!jsonutil::hasConfigVersion(file, kAddrVersion)) {
        MessageRecord record = jsonutil::configFileRecord(MSG_CONFIG_VERSION_MISMATCH, kAddrFileGroup, kAddrStatusText);
        log_e("modbus", "%s", record.text.c_str());
        sendMsgToTeachBox(record, true);
        return false;
    }
    // Taken before the conflict check, so the flag follows the file even when the function returns
    // false because of an overlap.
    coexistIOControl = jsonBool(jsonMember(jsonMember(file, "config"), "coexistIOControl"));
    const std::map<std::string, int>& index = rowsByName();
    std::array<bool, MODBUS_ROW_COUNT> seen{};
    const Json::Value& list = jsonMember(file, "modbusAddr");
    // When modbusAddr is absent or no array, no row counts as seen and the loop further down
    // switches all of them off.
    if (list.isArray()) {
        for (Json::ArrayIndex k = 0; k < list.size(); ++k) {
            const Json::Value& e = list[k];
            const auto found = index.find(jsonString(jsonMember(e, "cName")));
            // Elements with a name the map does not know are passed over without an error.
            if (found == index.end()) continue;
            const size_t row = static_cast<size_t>(found->second);
            // A value that is no 32-bit integer (text, 2^31) switches the row off like 0.
            int addr = jsonInt(jsonMember(e, "addr"));
            // The row must lie completely within registers 1 to 2000. The 699 registers of
            // commPosBuf may start at 1302, since 1302 + 699 = 2001 is still accepted and the last
            // register is 2000; a start at 1303 switches the row off.
            if (addr < 1 || addr + kMap[row].cSize > MODBUS_AREA_SIZE + 1) addr = 0;
            // If the file names a row twice, the later element wins.
            table[row] = addr;
            // Also set for a row just switched off by its range, so the log below lists only rows
            // the file does not name.
            seen[row] = true;
        }
    }
    // A row the file leaves out becomes 0 and does not fall back to its default address, so a
    // shortened file deliberately disables rows.
    for (const auto& entry : index) {
        const size_t row = static_cast<size_t>(entry.second);
        if (seen[row]) continue;
        log_i("modbus", "Modbus地址码%s未设置", entry.first.c_str());
        table[row] = 0;
    }
    // Runs last because it needs the final addresses, with absent rows already at 0. When it
    // fails, table already holds the new, overlapping addresses, so the caller has to act on the
    // return value.
    if (!addrConflictCheck(table)) {
        log_e("modbus", "Modbus地址码冲突,无法使用Modbus功能!");
        sendMsgToTeachBox(MessageRecord(MSG_MODBUS_ADDR_CONFLICT, 0), true);
        return false;
    }
    return true;
}

bool loadModbusAddrFile(ModbusAddressTable& table, bool& coexistIOControl)
{
    // Both messages are prepared up front because readOrCreateJsonFile receives them as pointers,
    // one for a created file and one for a format error.
    MessageRecord missing = jsonutil::configFileRecord(MSG_CONFIG_FILE_CREATED, kAddrFileGroup, kAddrStatusText);
    MessageRecord bad = jsonutil::configFileRecord(MSG_CONFIG_FILE_FORMAT_ERROR, kAddrFileGroup, kAddrStatusText);
    Json::Value file;
    // createModbusAddress is passed as the maker of the default content, so a first run without a
    // file takes the same path through applyModbusAddrFile as a configured one.
    jsonutil::readOrCreateJsonFile(createModbusAddress, kAddrFile, &missing, &bad, file);
    return applyModbusAddrFile(file, table, coexistIOControl);
}
