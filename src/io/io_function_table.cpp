/*
 * Names the functions that IO ports serve and lists them per port for the pendant. A text row is
 * formatted with robot and other numbers, and the result is the key under which a port code is
 * registered. A list request first refreshes the vision entries from their file, then walks the
 * registry and sorts each entry to its port by decoding the code. The registry is shared by all
 * callers and is reached only with its mutex held.
 */
#include "io/io_function_table.h"

#include <json/value.h>

#include <map>
#include <mutex>
#include <vector>

#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "io/logical_io.h"

namespace {

constexpr const char* kVisionFile = "craft/vision/vision.json";

// Callers pass the same arguments whatever the language, so both texts of a row need the same
// placeholders in the same order.
struct FunctionText {
    const char* chinese;
    const char* english;
};

// Row id = index.
constexpr FunctionText kTexts[IO_FUNCTION_TEXT_COUNT] = {
    {"传送带跟踪：工件检测信号", "Conveyor track : Work piece detect signal"},
    {"视觉:机器人%i触发端口", "Vision:robot%i port triggered"},
    {"IO状态提示:开机", "IO status:start up"},
    {"IO状态提示:示教模式", "IO status:teach mode"},
    {"IO状态提示:运行模式", "IO status:run mode"},
    {"IO状态提示:远程模式", "IO status:remote mode"},
    {"远程:机器人%i启动", "Remote:robot%i start up"},
    {"远程:机器人%i停止", "Remote:robot%i stop"},
    {"远程:机器人%i暂停", "Remote:robot%i pause"},
    {"远程:机器人%i复位", "Remote:robot%i reset"},
    {"远程:机器人%i清除错误", "Remote:robot%i clear error"},
    {"远程:机器人%i错误输出", "Remote:robot%i error report"},
    {"远程:机器人%i复位完成", "Remote:robot%i reset success"},
    {"远程:机器人%i程序运行", "Remote:robot%i program run"},
    {"远程:机器人%i程序停止", "Remote:robot%i program stop"},
    {"远程:机器人%i程序暂停", "Remote:robot%i program pause"},
    {"远程:机器人%i使能状态输出", "Remote:robot%i enable status report"},
    {"远程:机器人%i程序%i预约输出", "Remote:robot%i program%i reserve"},
    {"远程:机器人%i程序%i选择", "Remote:robot%i program%i selected"},
    {"安全:机器人%i安全光幕1", "Safety:robot%i safe screen 1"},
    {"安全:机器人%i安全光幕2", "Safety:robot%i safe screen 2"},
    {"安全:机器人%i急停1", "Safety:robot%i emergency stop 1"},
    {"安全:机器人%i急停2", "Safety:robot%i emergency stop 2"},
    {"安全:机器人%i急停输出信号1", "Safety:robot%i emergency stop output signal 1"},
    {"安全:机器人%i急停输出信号2", "Safety:robot%i emergency stop output signal 2"},
    {"安全:机器人%i主程序首行", "Safety:robot%i the first line of the main job"},
    {"安全:机器人%i可继续运行", "Safety:robot%i continable"},
    {"安全:机器人%i示教盒断开", "Safety:robot%i techbox disconnect"},
    {"激光切割:回中", "LaserCut: move to the center"},
    {"激光切割:抬升", "LaserCut: move up"},
    {"激光切割:跟随", "LaserCut: follow"},
    {"激光切割:激光开关", "LaserCut: switch of laser"},
    {"激光切割:吹气", "LaserCut: blow"},
    {"激光切割:抬升到顶", "LaserCut: move up to the ceiling"},
    {"激光切割:回中完成", "LaserCut: move to the center finish"},
    {"激光切割:跟随完成", "LaserCut: follow finish"},
    {"激光切割:穿孔成功", "LaserCut: piercing success"},
    {"激光切割:激光器故障", "LaserCut: laser device error"},
    {"激光切割:调高器故障", "LaserCut: raise device error"},
    {"激光切割:水冷机故", "LaserCut: cooler error"},
    {"激光切割:气压故障", "LaserCut: pressure error"},
    {"激光切割:气压", "LaserCut: pressuer"},
    {"激光切割:激光功率", "LaserCut: laser power"},
    {"干涉区:机器人%i触发%i", "Interference: robot%i trigger%i"},
    {"喷涂:流量模拟量", "Spray: flux analog"},
    {"喷涂:扇幅模拟量", "Spray: sector analog"},
    {"喷涂:雾化模拟量", "Spray: atomization analog"},
    {"喷涂:机器人%i喷枪%i开枪", "Spray: robot%i gun%i open"},
    {"喷涂:机器人%i喷枪%i流量", "Spray: robot%i gun%i flux"},
    {"喷涂:机器人%i喷枪%i扇幅", "Spray: robot%i gun%i sector"},
    {"喷涂:机器人%i喷枪%i雾化", "Spray: robot%i gun%i atomization"},
    {"喷涂:机器人%i喷枪%i吹气清洗", "Spray: robot%i gun%i clear by air"},
    {"喷涂:机器人%i喷枪%i溶剂清洗", "Spray: robot%i gun%i clear solvent"},
    {"喷涂:机器人%i喷枪%i颜色%i", "Spray: robot%i gun%i color%i"},
    {"焊接:检气", "Weld: gas check"},
    {"焊接:送丝", "Weld: feed wire"},
    {"焊接:退丝", "Weld: return wire"},
    {"焊接:起弧", "Weld: arc on"},
    {"焊接:寻位模式", "Weld: search mode"},
    {"焊接:起弧成功", "Weld: arc stable"},
    {"焊接:寻位成功", "Weld: seek success"},
    {"焊接:设定电流", "Weld: set current"},
    {"焊接:设定电压", "Weld: set voltage"},
    {"焊接:实际电流", "Weld: fact current"},
    {"焊接:实际电压", "Weld: fact voltage"},
    {"焊接:防碰撞触发", "Weld: anti collision tigger"},
    {"焊接:防碰撞输出", "Weld: anti collision output"},
};

// Guards the map behind table(). It is not recursive, so a function that holds it must not call
// setIoFunction or ioFunctionCode.
std::mutex tableMutex;
std::map<std::string, int>& table()
{
    // Built at the first call, so a registration does not depend on the order in which static
    // objects are set up.
    static std::map<std::string, int> entries;
    return entries;
}

}  // namespace

std::string ioFunctionText(int id)
{
    if (id < 0 || id >= IO_FUNCTION_TEXT_COUNT) return std::string();
    const FunctionText& t = kTexts[id];
    // Any language setting other than 1 gives the Chinese text.
    return currentLanguage.load() == 1 ? t.english : t.chinese;
}

void setIoFunction(const std::string& name, int code)
{
    std::lock_guard<std::mutex> lock(tableMutex);
    // The key is the formatted text, so a function registered under both languages has two
    // entries, one for each text.
    table()[name] = code;
}

int ioFunctionCode(const std::string& name)
{
    std::lock_guard<std::mutex> lock(tableMutex);
    // Uses find rather than the index operator, which would create an entry with code 0 for an
    // unknown name and make it show up in later walks.
    const auto it = table().find(name);
    return it == table().end() ? -1 : it->second;
}

void clearIoFunctions()
{
    std::lock_guard<std::mutex> lock(tableMutex);
    table().clear();
}

std::string interferenceFunctionName(int robot, int zone)
{
    std::string out;
    // The robot fills the first placeholder and the zone the second: robot 2, zone 3 in English
    // gives "Interference: robot2 trigger3". Neither number is checked against its range here.
    formatMessage(out, ioFunctionText(IO_FUNCTION_TEXT_INTERFERENCE), robot, zone);
    return out;
}

void IO_Update_VisionFunction()
{
    Json::Value file;
    // On a read failure the entries of an earlier refresh stay as they are.
    if (jsonutil::readJsonFile(kVisionFile, file) < 0) return;
    const Json::Value& vision = file["vision"];
    const int robots = ControllerState::get().m_robotSum.load();
    for (int r = 1; r <= robots; ++r) {
        // The array is indexed by robot number minus 1. A missing array, a short one or an entry
        // that is no object yields a null value here instead of an access past the end, so each
        // robot still gets its registration.
        const Json::Value& entry = vision.isArray() && static_cast<Json::ArrayIndex>(r - 1) < vision.size()
                                       ? vision[static_cast<Json::ArrayIndex>(r - 1)]
                                       : Json::Value::nullSingleton();
        const Json::Value& port = entry.isObject() ? entry["IOPort"] : Json::Value::nullSingleton();
        const int p = jsonIntIn(port, INT_MIN, INT_MAX, 0);
        std::string text;
        formatMessage(text, ioFunctionText(IO_FUNCTION_TEXT_VISION_TRIGGER), r);
        // The kind goes above the port byte: port 5 becomes 5 | 256 = 261. Port 0 becomes 256, an
        // entry that belongs to no port and is left out of the list.
        setIoFunction(text, p | (IO_FUNCTION_DIGITAL_INPUT << 8));
    }
}

bool IO_Get_FunctionList(int kind, Json::Value& reply)
{
    // Kinds count from 1 here but from 0 in the port map, hence the minus 1 below.
    if (kind < 1 || kind > 4) return false;
    // Must stay outside the locked block below, because it takes the same mutex through
    // setIoFunction and would block itself.
    IO_Update_VisionFunction();
    const size_t n = ioLayerState().map.entries[kind - 1].size();
    std::vector<std::string> ports(n);
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        for (const auto& entry : table()) {
            const int code = entry.second;
            const int port = code & 0xFF;
            // Undoes the packing: 261 >> 8 is kind 1 and 261 & 0xFF is port 5. Entries of another
            // kind, with port 0 or with a port beyond the map are passed over; without the range
            // test the index below would leave the vector.
            if ((code >> 8) != kind || port < 1 || static_cast<size_t>(port) > n) continue;
            // Several functions may share a port. Their texts are joined in the map's key order,
            // not in the order of registration.
            ports[static_cast<size_t>(port) - 1] += entry.first + " ";
        }
    }
    // Created as an array so that a kind without ports is answered with an empty list rather than
    // null.
    Json::Value list(Json::arrayValue);
    for (const std::string& p : ports) list.append(p);
    reply["IOFunction"] = list;
    reply["type"] = kind;
    return true;
}
