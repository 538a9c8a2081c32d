// Steps of the polishing file, the press-tending file and the Modbus address file.
#include <string>

#include "upgrade/settings_steps.h"
#include "upgrade/step_json.h"
#include "upgrade/upgrade_settings.h"

using step::at;
using step::peek;

namespace {

// Each step passes its own __func__, since used in here it would give the name of this helper. The
// steps do not write the version member in their bodies; they hand from and to over here, and from
// has to equal the chain entry that leads to the step.
void beginPolish(const char* func, const std::string& path, Json::Value& doc, const char* from, const char* to)
{
    step::begin("打磨配置文件", func, path, doc, from, to);
}

// At this version "polish" is still one list for the whole controller, indexed from 0.
void update_Polish_101_To_102(const std::string& path, Json::Value& doc)
{
    beginPolish(__func__, path, doc, "1.0.1", "1.0.2");
    for (Json::ArrayIndex i = 0; i < step::CRAFT_NUMBERS; ++i) {
        Json::Value& feed = at(at(at(doc, "polish"), i), "autoFeed");
        // 0.0 is stored as a real and 0 as an integer; jsoncpp keeps the two types apart, so the
        // literals decide the type in the file.
        at(feed, "value") = 0.0;
        at(feed, "cycle") = 0;
    }
}

void update_Polish_102_To_103(const std::string& path, Json::Value& doc)
{
    beginPolish(__func__, path, doc, "1.0.2", "1.0.3");
    for (Json::ArrayIndex i = 0; i < step::CRAFT_NUMBERS; ++i) {
        Json::Value& entry = at(at(doc, "polish"), i);
        // The end offsets are ints where the start offsets are reals: the format has them so.
        for (const char* axis : {"X", "Y", "Z"}) at(at(entry, "startToolOffset"), axis) = 0.0;
        for (const char* axis : {"X", "Y", "Z"}) at(at(entry, "endToolOffset"), axis) = 0;
        // The old offset is removed without being read: both new offsets start at zero and do not
        // take over its values.
        step::removeKey(entry, "toolOffset");
    }
}

// Turns the one list into an object with a member per robot. The list has to be taken out first,
// because jsoncpp does not let an array be indexed by name. Each robot gets a full copy, so later
// edits for one do not reach the others.
void update_Polish_103_To_104(const std::string& path, Json::Value& doc)
{
    beginPolish(__func__, path, doc, "1.0.3", "1.0.4");
    const Json::Value list = step::take(doc, "polish");
    for (int r = 1; r <= step::ROBOTS; ++r) at(at(doc, "polish"), step::robotKey(r)) = list;
}

// Below each robot the list becomes an object keyed by craft number as text. These keys count from
// 1, unlike the list indices of the earlier steps, and craftNum repeats the key: the entry under
// "3" gets craftNum 3.
void update_Polish_104_To_105(const std::string& path, Json::Value& doc)
{
    beginPolish(__func__, path, doc, "1.0.4", "1.0.5");
    Json::Value old = step::take(doc, "polish");
    for (int r = 1; r <= step::ROBOTS; ++r) {
        Json::Value keyed = step::keyedByNumber(step::take(old, step::robotKey(r)), step::CRAFT_NUMBERS);
        for (int c = 1; c <= step::CRAFT_NUMBERS; ++c) {
            at(at(keyed, std::to_string(c)), "craftNum") = static_cast<Json::UInt>(c);
        }
        // Stored once the craft numbers are in, as this assignment copies keyed and later changes
        // to it would not reach the document.
        at(at(doc, "polish"), step::robotKey(r)) = keyed;
    }
}

// Handles exactly two entries, and the second gets many more members than the first. Values are
// assigned without a look at what is there, so a member of the same name is overwritten.
void update_Punch_100_To_101(const std::string& path, Json::Value& doc)
{
    step::begin(UPGRADE_PUNCH_LOG_WORD, __func__, path, doc, "1.0.0", "1.0.1");
    Json::Value& first = at(at(doc, "punch"), 0);
    at(first, "nextController") = 0;
    at(first, "nextRobotNum") = 1;
    at(first, "escapeMode") = 0;
    at(first, "escapeMaxVelPer") = 99;
    Json::Value& second = at(at(doc, "punch"), 1);
    at(second, "nextController") = 0;
    at(second, "nextRobotNum") = 1;
    at(second, "robotMode") = 0;
    at(second, "robotType") = 1;
    at(second, "nextIP") = UPGRADE_NEXT_PRESS_CONTROLLER_IP;
    at(second, "PLGrade") = 0;
    at(second, "firstSpeed") = 15;
    at(second, "defaultName") = "";
    at(second, "escapeMode") = 0;
    at(second, "escapeMaxVelPer") = 99;
    at(second, "punchKeepTime") = 0;
    at(second, "useLowerLimit") = false;
    for (const char* timeout : {"punchTimeout", "punchPeriod", "2ndPunchTimeout", "pickTimeout", "layTimeout"}) {
        at(second, timeout) = 0;
    }
    // Only the second entry gets port numbers. Outputs and inputs have separate members, so the 4
    // in punchOut and the 4 in pickSuccessIn stand side by side.
    Json::Value& ports = at(second, "IO");
    at(ports, "gripperOut") = 3;
    at(ports, "punchOut") = 4;
    at(ports, "pickSuccessIn") = 4;
    at(ports, "upperLimitIn") = 5;
    at(ports, "lowerLimitIn") = 6;
}

// One named register of the Modbus slave register map.
struct RegisterRecord {
    const char* name;
    const char* explain;
    // Counted separately per area: 331 occurs in "4x" and, from the next table on, in "3x" as
    // another register.
    int addr;
    // Number of registers taken from addr on. Address 332 with size 18 covers 332 to 349, so the
    // next record of that area can start at 350.
    int size;
    // "4x" and "3x" are the usual Modbus names for holding and input registers.
    const char* area;
};

// Belongs to one version step. A file already past that step does not run it again, so a row added
// here would not reach it; new registers need a new table and step.
const RegisterRecord kRecords101[] = {
    {"jobCurrentLocalPosNext", "作业文件当前局部位置变量切换至下一个", 331, 1, "4x"},
    {"jobCurrentLocalPosPrev", "作业文件当前局部位置变量切换至上一个", 332, 1, "4x"},
    {"runToJobCurrentLocalPos", "运动至作业文件当前局部位置变量", 333, 1, "4x"},
    {"realPosWriteToJobCurLocalPos", "将当前位置写入作业文件当前局部位置变量", 335, 1, "4x"},
    {"jobCurLocalPosCoord", "作业文件当前局部位置变量的坐标系", 330, 1, "3x"},
    {"jobCurLocalPosAxisData", "作业文件当前局部位置变量的各轴坐标值", 332, 18, "3x"},
    {"jobCurLocalPosName", "作业文件当前局部位置变量的点位名称", 350, 10, "3x"},
};

// Partly fills gaps left by the table before: 334 in "4x" and 331 in "3x". The last row covers 342
// to 359.
const RegisterRecord kRecords102[] = {
    {"characterEncodingFormat", "字符编码格式", 141, 1, "4x"},
    {"jobCurrentLocalPosSelect", "作业文件选择当前局部位置变量", 334, 1, "4x"},
    {"jobCurPosConfiguration", "作业文件当前点位的左右手", 301, 1, "3x"},
    {"jobCurLocalPosConfiguration", "作业文件当前局部位置变量的左右手", 331, 1, "3x"},
    {"jobLocalPosSum", "作业文件局部位置变量总数", 360, 1, "3x"},
    {"teachModifyPosWriteToCurPos", "将示教点位修改值写入当前点位", 339, 1, "4x"},
    {"teachModifyPosCoord", "示教点位修改的坐标系修改值", 340, 1, "4x"},
    {"teachModifyPosConfiguration", "示教点位修改的左右手修改值", 341, 1, "4x"},
    {"teachModifyPosAxisData", "示教点位修改的各轴坐标值修改值", 342, 18, "4x"},
};

// The first row covers 161 to 164, well clear of 169.
const RegisterRecord kRecords103[] = {
    {"currentLineSetSingle", "单个机器人：当前行运行设置", 161, 4, "4x"},
    {"currentLineSetCurrent", "当前机器人：当前行运行设置", 169, 1, "4x"},
};

// 141 is also used by characterEncodingFormat, but that one is in "4x" and these are in "3x", so
// they do not collide.
const RegisterRecord kRecords104[] = {
    {"mainProgramFirstLine", "单个机器人：主程序首行状态", 131, 4, "3x"},
    {"continuable", "单个机器人：可继续执行状态", 141, 4, "3x"},
};

// N comes from the array's type, so a table can grow without a count to keep in step.
template <size_t N>
void appendRegisters(Json::Value& doc, const RegisterRecord (&records)[N])
{
    Json::Value& list = at(doc, "modbusAddr");
    // Taken once before the loop, since each record lengthens the list. With 100 records present,
    // the seven of kRecords101 go to indices 100 to 106. Nothing looks for a name already there,
    // so running a step twice would add its records twice.
    const Json::ArrayIndex n = step::arraySize(list);
    for (size_t i = 0; i < N; ++i) {
        Json::Value& record = at(list, n + static_cast<Json::ArrayIndex>(i));
        at(record, "addr") = records[i].addr;
        at(record, "cExplain") = records[i].explain;
        at(record, "cName") = records[i].name;
        at(record, "cSize") = records[i].size;
        at(record, "cType") = records[i].area;
    }
}

// Takes the step's name as a parameter for the same reason as beginPolish.
void beginModbus(const char* func, const std::string& path, Json::Value& doc, const char* from, const char* to)
{
    step::begin("Modbus地址码", func, path, doc, from, to);
}

void update_ModbusAddress_100_To_101(const std::string& path, Json::Value& doc)
{
    beginModbus(__func__, path, doc, "1.0.0", "1.0.1");
    appendRegisters(doc, kRecords101);
}

void update_ModbusAddress_101_To_102(const std::string& path, Json::Value& doc)
{
    beginModbus(__func__, path, doc, "1.0.1", "1.0.2");
    appendRegisters(doc, kRecords102);
}

void update_ModbusAddress_102_To_103(const std::string& path, Json::Value& doc)
{
    beginModbus(__func__, path, doc, "1.0.2", "1.0.3");
    appendRegisters(doc, kRecords103);
}

void update_ModbusAddress_103_To_104(const std::string& path, Json::Value& doc)
{
    beginModbus(__func__, path, doc, "1.0.3", "1.0.4");
    appendRegisters(doc, kRecords104);
}

// Touches the "config" member only; the register list stays as the step before left it.
void update_ModbusAddress_104_To_105(const std::string& path, Json::Value& doc)
{
    beginModbus(__func__, path, doc, "1.0.4", "1.0.5");
    at(at(doc, "config"), "coexistIOControl") = false;
}

}  // namespace

// Starts at "1.0.1" because the driver table deletes polish files of "1.0.0". The last step's
// target has to equal the kind's current version there, "1.0.5", or every upgraded file would be
// reported as a mismatch.
UpgradeChain polishChain()
{
    return {
        {"1.0.1", update_Polish_101_To_102},
        {"1.0.2", update_Polish_102_To_103},
        {"1.0.3", update_Polish_103_To_104},
        {"1.0.4", update_Polish_104_To_105},
    };
}

UpgradeChain punchChain() { return {{"1.0.0", update_Punch_100_To_101}}; }

// A file at "1.0.0" goes through all five steps and gains 7 + 9 + 2 + 2 = 20 records and the
// config switch; one at "1.0.3" gains the last two records and the switch.
UpgradeChain modbusAddressChain()
{
    return {
        {"1.0.0", update_ModbusAddress_100_To_101}, {"1.0.1", update_ModbusAddress_101_To_102},
        {"1.0.2", update_ModbusAddress_102_To_103}, {"1.0.3", update_ModbusAddress_103_To_104},
        {"1.0.4", update_ModbusAddress_104_To_105},
    };
}
