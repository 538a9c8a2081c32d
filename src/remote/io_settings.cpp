// The remote-IO settings of config/global.json: loading them into the records, the robots
// and the IO function registry, and the pendant's edits, each followed by a full re-load.
#include <json/value.h>

#include <cmath>
#include <cstdio>

#include "foundation/config/config_file_util.h"
#include "foundation/config/global_file.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/ports/pendant_port.h"
#include "io/io_function_table.h"
#include "remote/controller_numbers.h"
#include "remote/io_control.h"
#include "remote/remote_settings_file.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace {

constexpr int MSG_VERSION_MISMATCH = 0x4003;
// Caps the DIN and DOUT trigger tables both when they are loaded and when an edit is stored;
// entries from index 256 on are ignored.
constexpr unsigned TRIGGER_TABLE_SIZE = 256;

// Guards g_mode. It is held just long enough to copy the whole struct, so a reader gets the ports
// of one load and not a mix of two.
std::mutex g_modeLock;
ModeOutputs g_mode;

int portOf(const Json::Value& parent, const char* key) { return jsonInt(jsonMember(parent, key)); }
// Folds the stored flag to exactly 0 or 1, so a record's level can be compared directly with a
// one-bit input.
int levelOf(const Json::Value& parent, const char* key) { return jsonBool(jsonMember(parent, key)) ? 1 : 0; }

// The IO function text id formatted with the robot (and program) number; the formats are
// our own table's.
void registerPort(int textId, int kind, int port, int robot = 0, int program = 0)
{
    const std::string format = ioFunctionText(textId);
    // An id without a text registers nothing, so the function can be called for any id without a
    // check first.
    if (format.empty()) return;
    char name[160];
    // NOLINTNEXTLINE(clang-diagnostic-format-nonliteral)
    std::snprintf(name, sizeof name, format.c_str(), robot, program);
    // The low byte holds the port and the kind starts at bit 8: kind 1 with port 5 gives 0x105.
    // Surplus snprintf arguments are ignored, so the same call serves formats that use the robot
    // and program numbers, the robot alone, or neither.
    setIoFunction(name, (port & 0xff) | (kind << 8));
}

// N comes from the destination, so the record decides how many values are read, not the file.
// Every slot is assigned, which leaves no value from an earlier load behind.
template <size_t N>
void readValues(const Json::Value& array, std::array<double, N>& out)
{
    for (size_t i = 0; i < N; ++i) out[i] = jsonDouble(jsonElement(array, static_cast<Json::ArrayIndex>(i)));
}

// Fills the three lists to one common length, so index k means the same entry in each of them.
// That length is the size of the "enable" array of IOReset: with 16 entries there, switchmodeStop
// and proErrStop also get 16, whatever their own sizes. The caller must hold io.lock, as the lists
// are rebuilt in place.
void loadResetLists(IoControl& io, const Json::Value& remote)
{
    // The load runs again after each stored edit, so without clearing first the entries would pile
    // up behind the old ones.
    io.IOReset.clear();
    io.switchmodeStop.clear();
    io.proErrStop.clear();
    const Json::Value& reset = jsonMember(remote, "IOReset");
    const Json::Value& enables = jsonMember(reset, "enable");
    const Json::ArrayIndex count = enables.isArray() ? enables.size() : 0;
    const struct {
        const char* key;
        std::vector<IoResetEntry>* list;
    } lists[] = {{"IOReset", &io.IOReset}, {"switchmodeStop", &io.switchmodeStop}, {"proErrStop", &io.proErrStop}};
    for (const auto& l : lists) {
        const Json::Value& src = jsonMember(remote, l.key);
        for (Json::ArrayIndex k = 0; k < count; ++k) {
            IoResetEntry e;
            // Only the lowest bit counts for value and enable: 3 reads as 1 and 2 reads as 0.
            e.value = jsonInt(jsonElement(jsonMember(src, "value"), k)) & 1;
            e.enable = (jsonInt(jsonElement(jsonMember(src, "enable"), k)) & 1) != 0;
            l.list->push_back(e);
        }
    }
}

// Copies one robot's RemoteIO section, plus two outputs of its safe section, into the live record
// and registers the names of its ports. It takes io.lock itself, so the caller must not already
// hold it.
void loadRecord(IoControl& io, int robot, const Json::Value& remote, const Json::Value& safe)
{
    const Json::Value& inPort = jsonMember(remote, "inPort");
    const Json::Value& inValue = jsonMember(remote, "inValue");
    const Json::Value& outPort = jsonMember(remote, "outPort");
    // Held to the end of the function, so code that takes the lock sees either the old settings or
    // the new ones. The port registrations below also run under it, so nothing they reach may lock
    // this record again.
    std::lock_guard<std::mutex> guard(io.lock);
    // Must come before the ports are overwritten further down, because it compares the file with
    // the values still in the record. Moving the fault output from port 3 to 5 clears the flag; a
    // reload that changes only the pause port leaves it as it was.
    if (portOf(outPort, "fault") != io.outPort("fault") || portOf(outPort, "faultIsFickler") != io.faultIsFickler)
        io.faultOutActive = false;
    // Each row ties a key, used both in the file and in the record, to the id of its text in the
    // IO function table. The two must be kept in step when a row is added.
    const struct {
        const char* name;
        int text;
    } inputs[] = {{"start", 6}, {"stop", 7}, {"pause", 8}, {"posReset", 9}, {"faultReset", 10}};
    for (const auto& in : inputs) {
        IoInputPort& p = io.inPorts[in.name];
        p.port = portOf(inPort, in.name);
        p.value = levelOf(inValue, in.name);
        registerPort(in.text, IO_FUNCTION_DIGITAL_INPUT, p.port, robot);
    }
    const struct {
        const char* name;
        int text;
    } outputs[] = {{"fault", 11}, {"posReset", 12}, {"run", 13}, {"stop", 14}, {"pause", 15}, {"IOenable", 16}};
    for (const auto& out : outputs) {
        io.outPorts[out.name] = portOf(outPort, out.name);
        registerPort(out.text, IO_FUNCTION_DIGITAL_OUTPUT, io.outPorts[out.name], robot);
    }
    io.faultIsFickler = portOf(outPort, "faultIsFickler");
    // The same file key also went into outPorts in the loop above; both copies are refreshed in
    // the same load and so agree.
    io.IOenable = portOf(outPort, "IOenable");
    io.reserveIsStart = jsonBool(jsonMember(remote, "reserveIsStart"));
    const Json::Value& trg = jsonMember(remote, "reserveTrgTime");
    int64_t trgTime = 0;
    // The bounds 0 and UINT32_MAX make the cast to unsigned lossless. A value that does not
    // convert within them, such as -1, loads as 0 instead of wrapping to a huge time.
    io.reserveTrgTime = jsonToInt64(trg, trgTime, 0, UINT32_MAX) ? static_cast<unsigned>(trgTime) : 0;
    const Json::Value& programs = jsonMember(remote, "program");
    // Stations count from 1 in the keys and registered names but from 0 in the arrays: program1
    // goes with programs[0], programPorts[0] and stations[0]. The output port comes from outPort
    // under "programN", while the input port, level, job name and repeat count come from the
    // program array.
    for (int n = 1; n <= REMOTE_STATION_NUM; ++n) {
        const std::string key = "program" + std::to_string(n);
        io.outPorts[key] = portOf(outPort, key.c_str());
        registerPort(17, IO_FUNCTION_DIGITAL_OUTPUT, io.outPorts[key], robot, n);
        const Json::Value& p = jsonElement(programs, static_cast<Json::ArrayIndex>(n - 1));
        IoInputPort& in = io.programPorts[static_cast<size_t>(n - 1)];
        in.port = portOf(p, "port");
        in.value = levelOf(p, "value");
        registerPort(18, IO_FUNCTION_DIGITAL_INPUT, in.port, robot, n);
        RemoteStation& s = io.stations[static_cast<size_t>(n - 1)];
        s.name = jsonString(jsonMember(p, "name"));
        s.times = jsonInt(jsonMember(p, "times"));
    }
    const Json::Value& reset = jsonMember(remote, "posReset");
    readValues(jsonMember(reset, "pos"), io.pos);
    readValues(jsonMember(reset, "deviation"), io.deviation);
    readValues(jsonMember(reset, "posSync"), io.posSync);
    readValues(jsonMember(reset, "deviationSync"), io.deviationSync);
    // modifyIOControlResetPos stores 1 here together with each reset position it accepts.
    io.ResetState = portOf(reset, "ResetState");
    io.externAxisNum = portOf(reset, "externAxisNum");
    io.safeEnable = jsonBool(jsonMember(reset, "safeEnable"));
    io.returnWay = portOf(reset, "returnWay");
    io.selectPiontOrFile = portOf(reset, "selectPiontOrFile");
    loadResetLists(io, remote);
    // These two ports are kept in the file's "safe" section, not in RemoteIO, which is why the
    // record is loaded from both sections.
    const Json::Value& safeOut = jsonMember(safe, "outPort");
    io.mainJobFirstLine = portOf(safeOut, "mainJobFirstLine");
    io.continuable = portOf(safeOut, "continuable");
}

// Only registers port names and touches no record, so it needs no lock and also runs for a robot
// that has no record.
void registerSafetyPorts(int robot, const Json::Value& safe)
{
    const Json::Value& screen = jsonMember(safe, "safeScreen");
    registerPort(19, IO_FUNCTION_DIGITAL_INPUT, portOf(screen, "port1"), robot);
    registerPort(20, IO_FUNCTION_DIGITAL_INPUT, portOf(screen, "port2"), robot);
    const Json::Value& stop = jsonMember(safe, "quickStop");
    registerPort(21, IO_FUNCTION_DIGITAL_INPUT, portOf(stop, "port1"), robot);
    registerPort(22, IO_FUNCTION_DIGITAL_INPUT, portOf(stop, "port2"), robot);
    registerPort(23, IO_FUNCTION_DIGITAL_OUTPUT, portOf(stop, "quickStopOut1"), robot);
    registerPort(24, IO_FUNCTION_DIGITAL_OUTPUT, portOf(stop, "quickStopOut2"), robot);
    const Json::Value& safeOut = jsonMember(safe, "outPort");
    registerPort(25, IO_FUNCTION_DIGITAL_OUTPUT, portOf(safeOut, "mainJobFirstLine"), robot);
    registerPort(26, IO_FUNCTION_DIGITAL_OUTPUT, portOf(safeOut, "continuable"), robot);
    registerPort(27, IO_FUNCTION_DIGITAL_OUTPUT, portOf(jsonMember(safe, "teachBoxState"), "teachBoxStateOut"), robot);
}

// 1..robot count, else 0.
int requestRobot(const Json::Value& request)
{
    const Json::Value& v = jsonMember(request, "robot");
    // 0 is free to mean "refused" because robots count from 1. Callers must test for it before
    // remoteOf or safeOf, which index the file with robot - 1.
    return jsonIntIn(v, 1, configuredRobotCount(), 0);
}

// Needs every element to be a number. With minSize 0 an empty array passes, but a missing member
// or a single number does not.
bool isNumberArray(const Json::Value& v, Json::ArrayIndex minSize)
{
    if (!v.isArray() || v.size() < minSize) return false;
    for (const Json::Value& e : v)
        if (!e.isNumeric()) return false;
    return true;
}

bool isIntMember(const Json::Value& parent, const char* key)
{
    const Json::Value& v = jsonMember(parent, key);
    int n = 0;
    // Only the success of the conversion matters; n is thrown away. Booleans are let through too,
    // so a flag may arrive as true or as 1.
    return jsonToInt(v, n) || v.isBool();
}

// Refuses anything but an object before looking at the keys. This lets callers index the checked
// members directly afterwards.
bool hasIntMembers(const Json::Value& parent, std::initializer_list<const char*> keys)
{
    if (!parent.isObject()) return false;
    for (const char* key : keys)
        if (!isIntMember(parent, key)) return false;
    return true;
}

// The non-const operator[] of JsonCpp creates what is missing, so for a robot without a section
// the reference leads to a fresh one that can be filled in. It points into file and must not
// outlive it. robot must be at least 1.
Json::Value& remoteOf(Json::Value& file, int robot) { return file["RemoteIO"][robot - 1]; }
Json::Value& safeOf(Json::Value& file, int robot) { return file["safe"][robot - 1]; }

// Last step of the edits: writes the changed document, then reloads everything from the file, so
// the records follow what was stored. If the write fails the reload is skipped and the records
// keep their settings. The reload takes the record locks and g_modeLock, so none of them may be
// held here.
bool finish(const char* writeLog, const Json::Value& file)
{
    log_i("ioControl", "%s", writeLog);
    if (!writeGlobalSettings(file)) return false;
    loadIOControlData();
    return true;
}

// A job file name of a station: no path, no control characters.
bool isPlainName(const std::string& name)
{
    if (name == "." || name == "..") return false;
    // The cast matters where char is signed: the bytes of a UTF-8 name above 0x7f would otherwise
    // be negative, compare below 0x20 and be refused as control characters. An empty name passes.
    for (char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace

ModeOutputs modeOutputs()
{
    std::lock_guard<std::mutex> guard(g_modeLock);
    return g_mode;
}

// Brings the running controller in line with the file: first the controller-wide mode outputs and
// trigger tables, then each robot's record, safety port names and safety settings. It runs in full
// after every stored edit, so each step replaces earlier values instead of adding to them.
void loadIOControlData()
{
    log_i("ioControl", "检测并读取远程IO配置参数文件(读取全部参数)");
    Json::Value file;
    readGlobalSettings(file, true);
    // On a version mismatch the problem is logged and sent to the pendant, and the function
    // returns before anything is changed, so the settings of the last good load stay in force.
    if (!jsonutil::hasConfigVersion(file, GLOBAL_FILE_VERSION)) {
        MessageRecord record = jsonutil::configFileRecord(MSG_VERSION_MISMATCH, 2, 16);
        ilog_msg("ioControl", record);
        sendMsgToTeachBox(record, false);
        return;
    }
    // Filled without the lock and then assigned in one go, which keeps the JSON lookups out of the
    // locked section.
    ModeOutputs mode;
    mode.startupOut = portOf(file, "startupOut");
    mode.teachOut = portOf(file, "teachOut");
    mode.runOut = portOf(file, "runOut");
    mode.remoteOut = portOf(file, "remoteOut");
    {
        std::lock_guard<std::mutex> guard(g_modeLock);
        g_mode = mode;
    }
    registerPort(2, IO_FUNCTION_DIGITAL_OUTPUT, mode.startupOut);
    registerPort(3, IO_FUNCTION_DIGITAL_OUTPUT, mode.teachOut);
    registerPort(4, IO_FUNCTION_DIGITAL_OUTPUT, mode.runOut);
    registerPort(5, IO_FUNCTION_DIGITAL_OUTPUT, mode.remoteOut);

    const Json::Value& trigger = jsonMember(file, "IOTriggerMsg");
    const Json::Value& din = jsonMember(trigger, "DIN");
    // The DOUT table is read for as many ports as DIN has.
    const unsigned count = std::min<unsigned>(din.isArray() ? din.size() : 0, TRIGGER_TABLE_SIZE);
    loadIOTriggerTable(0, din, count);
    loadIOTriggerTable(1, jsonMember(trigger, "DOUT"), count);

    // r counts from 1, as robotOfNumber and the registered names expect, while the file arrays and
    // ioControlOf count from 0.
    for (int r = 1; r <= configuredRobotCount(); ++r) {
        const Json::Value& remote = jsonElement(jsonMember(file, "RemoteIO"), static_cast<Json::ArrayIndex>(r - 1));
        const Json::Value& safe = jsonElement(jsonMember(file, "safe"), static_cast<Json::ArrayIndex>(r - 1));
        // The shared_ptr keeps the record alive while it is filled. Without a record this step is
        // skipped, and the robot's safety ports and settings are still handled.
        if (const std::shared_ptr<IoControl> io = ioControlOf(r - 1)) loadRecord(*io, r, remote, safe);
        registerSafetyPorts(r, safe);
        if (const std::shared_ptr<Robot> robot = robotOfNumber(r)) applyRobotSafeSettings(*robot, safe);
    }
}

// Stores the start, stop, pause and fault reset inputs, the station inputs and the reserve
// settings of one robot. The whole request is checked before the document is changed, so a refused
// one leaves file and records alone. Station names and repeat counts belong to
// modifyRemoteJobFileName and stay as stored.
bool modifyIOControlData(const Json::Value& request)
{
    log_i("ioControl", "检测并读取远程IO配置参数文件(读取IO控制功能参数)");
    Json::Value file;
    readGlobalSettings(file, false);
    const int robot = requestRobot(request);
    const Json::Value& programs = jsonMember(request, "program");
    // posReset is absent because modifyIOControlResetPort stores that input.
    const char* const inputs[] = {"start", "stop", "pause", "faultReset"};
    // The order of the tests matters: isIntMember must succeed before request["reserveTrgTime"] is
    // indexed and compared with 0.
    if (robot == 0 || !isIntMember(request, "reserveTrgTime") || jsonInt(request["reserveTrgTime"]) < 0 ||
        !isIntMember(request, "reserveIsStart") ||
        !hasIntMembers(jsonMember(request, "inPort"), {"start", "stop", "pause", "faultReset"}) ||
        !hasIntMembers(jsonMember(request, "inValue"), {"start", "stop", "pause", "faultReset"}) ||
        !programs.isArray() || programs.size() < REMOTE_STATION_NUM)
        return false;
    for (Json::ArrayIndex i = 0; i < REMOTE_STATION_NUM; ++i)
        if (!hasIntMembers(programs[i], {"port", "value"})) return false;
    Json::Value& remote = remoteOf(file, robot);
    remote["reserveTrgTime"] = request["reserveTrgTime"];
    remote["reserveIsStart"] = request["reserveIsStart"];
    for (const char* key : inputs) {
        remote["inPort"][key] = request["inPort"][key];
        remote["inValue"][key] = request["inValue"][key];
    }
    for (Json::ArrayIndex i = 0; i < REMOTE_STATION_NUM; ++i) {
        remote["program"][i]["port"] = programs[i]["port"];
        remote["program"][i]["value"] = programs[i]["value"];
    }
    return finish("修改远程IO配置参数文件(修改IO控制功能参数)", file);
}

bool modifyIOControlResetPos(const Json::Value& request)
{
    log_i("ioControl", "检测并读取远程IO配置参数文件(读取复位点位置参数)");
    Json::Value file;
    readGlobalSettings(file, false);
    const int robot = requestRobot(request);
    if (robot == 0 || !isNumberArray(jsonMember(request, "pos"), 0) ||
        !isNumberArray(jsonMember(request, "posSync"), 0))
        return false;
    // The axis count is taken from the live robot, not from the request, and is 0 when the robot
    // does not exist.
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    const int externAxes = r ? r->externalAxisNum() : 0;
    log_d("ioControl", "externAxisNum=%d", externAxes);
    Json::Value& reset = remoteOf(file, robot)["posReset"];
    reset["pos"] = request["pos"];
    reset["posSync"] = request["posSync"];
    reset["externAxisNum"] = static_cast<unsigned>(externAxes);
    // Each accepted position is marked as set; loadRecord hands this flag to the record.
    reset["ResetState"] = 1;
    return finish("修改远程IO配置参数文件(修改复位点位置参数)", file);
}

bool modifyIOControlResetSafeDeviation(const Json::Value& request)
{
    const int robot = requestRobot(request);
    if (robot == 0) return false;
    log_i("ioControl", "检测并读取远程IO配置参数文件(读取安全点误差参数)");
    const Json::Value& deviation = jsonMember(request, "deviation");
    if (!isNumberArray(deviation, 0) || !isNumberArray(jsonMember(request, "deviationSync"), 0)) return false;
    // Checks the first nine deviations and counts missing ones as 0, so a shorter array is
    // accepted.
    for (Json::ArrayIndex i = 0; i < 9; ++i) {
        const double v = i < deviation.size() ? deviation[i].asDouble() : 0.0;
        // Written as a negated <= so that NaN is refused too, since any comparison with NaN is
        // false. 10.0 and -10.0 pass, -10.5 does not.
        if (!(std::fabs(v) <= 10.0)) return false;
    }
    Json::Value file;
    readGlobalSettings(file, false);
    Json::Value& reset = remoteOf(file, robot)["posReset"];
    reset["deviation"] = deviation;
    reset["deviationSync"] = request["deviationSync"];
    return finish("修改远程IO配置参数文件(读取安全点误差参数)", file);
}

// Here inPort, inValue and outPort are single numbers for the position reset, not objects with one
// member per signal as in modifyIOControlData. They are stored under "posReset" beside the other
// signals, which stay untouched.
bool modifyIOControlResetPort(const Json::Value& request)
{
    log_i("ioControl", "检测并读取远程IO配置参数文件(读取复位点IO参数)");
    Json::Value file;
    readGlobalSettings(file, false);
    const int robot = requestRobot(request);
    if (robot == 0 ||
        !hasIntMembers(request, {"inPort", "inValue", "outPort", "safeEnable", "returnway", "selectPiontOrFile"}))
        return false;
    Json::Value& remote = remoteOf(file, robot);
    remote["inPort"]["posReset"] = request["inPort"];
    remote["inValue"]["posReset"] = request["inValue"];
    remote["outPort"]["posReset"] = request["outPort"];
    remote["posReset"]["safeEnable"] = request["safeEnable"];
    // The request spells the key "returnway" and the file "returnWay"; loadRecord reads the file's
    // spelling, so the two must not be unified on one side only.
    remote["posReset"]["returnWay"] = request["returnway"];
    remote["posReset"]["selectPiontOrFile"] = request["selectPiontOrFile"];
    return finish("修改远程IO配置参数文件(修改复位点IO参数)", file);
}

bool modifyIOControlIOResetData(const Json::Value& request)
{
    log_i("ioControl", "检测并读取远程IO配置参数文件(读取IO口复位参数)");
    Json::Value file;
    readGlobalSettings(file, false);
    const int robot = requestRobot(request);
    // A missing or non-integer type becomes 0, which the range check below refuses.
    const int type = isIntMember(request, "type") ? jsonInt(request["type"]) : 0;
    if (robot == 0 || type < 1 || type > 3 || !isNumberArray(jsonMember(request, "value"), 0) ||
        !jsonMember(request, "enable").isArray())
        return false;
    const char* const names[] = {"IOReset", "switchmodeStop", "proErrStop"};
    // Types 1 to 3 pick names[0] to names[2], so type 2 replaces switchmodeStop. The range check
    // above keeps the index inside the array.
    Json::Value& list = remoteOf(file, robot)[names[type - 1]];
    list["value"] = request["value"];
    list["enable"] = request["enable"];
    return finish("修改远程IO配置参数文件(修改IO复位参数)", file);
}

// Unlike the other edits this one names no robot: "outPut" must hold one entry for each configured
// robot, in robot order, and entries beyond that count are ignored.
bool modifyIOControlOutputData(const Json::Value& request)
{
    log_i("ioControl", "检测并读取远程IO配置参数文件(读取IO输出端口参数)");
    Json::Value file;
    readGlobalSettings(file, false);
    const Json::Value& outputs = jsonMember(request, "outPut");
    if (!hasIntMembers(request, {"startUp", "teachOut", "runOut", "remoteOut"}) || !outputs.isArray() ||
        outputs.size() < static_cast<Json::ArrayIndex>(configuredRobotCount()))
        return false;
    file["startupOut"] = request["startUp"];
    for (const char* key : {"teachOut", "runOut", "remoteOut"}) file[key] = request[key];
    for (int i = 0; i < configuredRobotCount(); ++i) {
        const Json::Value& o = outputs[static_cast<Json::ArrayIndex>(i)];
        if (!o.isObject()) return false;
        Json::Value& out = remoteOf(file, i + 1)["outPort"];
        for (const char* key : {"faultIsFickler", "fault", "stop", "pause", "IOenable"}) out[key] = o[key];
        // Request and file use different keys for this output: "running" is stored as "run", just
        // as "startUp" became "startupOut" above.
        out["run"] = o["running"];
        Json::Value& safe = safeOf(file, i + 1);
        // Read before the new port is stored below, since the old one is needed to move the
        // signal.
        const int oldPort = jsonInt(safe["outPort"]["mainJobFirstLine"]);
        const int newPort = jsonInt(jsonMember(o, "mainJobFirstLine"));
        if (oldPort != newPort) {
            // The old output shows the robot's first-line state: it moves to the new port.
            const int state = oldPort != 0 && remoteIo().readOut(oldPort) == 1 ? 1 : 0;
            remoteIo().write(oldPort, 0);
            remoteIo().write(newPort, state);
        }
        safe["outPort"]["mainJobFirstLine"] = o["mainJobFirstLine"];
        safe["outPort"]["continuable"] = o["continuable"];
        for (const char* key : {"quickStopOut1", "quickStopOutValue1", "quickStopOut2", "quickStopOutValue2"})
            safe["quickStop"][key] = o[key];
        for (const char* key : {"teachBoxStateOut", "teachBoxStateOutValue"}) safe["teachBoxState"][key] = o[key];
        for (int n = 1; n <= REMOTE_STATION_NUM; ++n) {
            // Builds the same "program1", "program2" keys that loadRecord looks up in outPort.
            const std::string key = "program" + std::to_string(n);
            out[key] = o[key];
        }
    }
    return finish("修改远程IO配置参数文件(修改IO输出端口参数)", file);
}

// Does two separate jobs: it stores the safety screen and quick stop settings when the request has
// "safeScreen", and it passes the shield flags to the running robot. The flags are not written to
// the file.
bool modifyIOSafeCheck(const Json::Value& request)
{
    const int robot = requestRobot(request);
    if (robot == 0) return false;
    const Json::Value& screen = jsonMember(request, "safeScreen");
    const Json::Value& stop = jsonMember(request, "quickStop");
    // A request without "safeScreen" is valid: it skips the checks and the file and only changes
    // shield flags. Once "safeScreen" is present, "quickStop" must be complete as well.
    if (!screen.isNull()) {
        if (!hasIntMembers(screen, {"enable", "port1", "value1", "port2", "value2"}) ||
            !hasIntMembers(stop, {"enable", "port1", "value1", "port2", "value2", "time", "shieldTime"}))
            return false;
        log_i("ioControl", "检测并读取IO安全监测配置参数文件");
        Json::Value file;
        readGlobalSettings(file, false);
        Json::Value& safe = safeOf(file, robot);
        // Values are converted before they are stored, so the file holds a boolean for enable and
        // integers for the rest, even if the request sent 1 or true.
        safe["safeScreen"]["enable"] = jsonBool(screen["enable"]);
        for (const char* key : {"port1", "value1", "port2", "value2"}) safe["safeScreen"][key] = jsonInt(screen[key]);
        safe["quickStop"]["enable"] = jsonBool(stop["enable"]);
        for (const char* key : {"port1", "value1", "port2", "value2", "time", "shieldTime"})
            safe["quickStop"][key] = jsonInt(stop[key]);
        // A failed write ends the call here, so the shield flags of that request are not applied
        // either.
        if (!finish("修改IO安全监测配置参数文件", file)) return false;
    }
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    for (int n = 1; n <= 2; ++n) {
        // Each flag is optional, and an absent one leaves that shield as it is. This runs after
        // the reload in finish, which applies the stored safety settings to the same robot.
        const Json::Value& flag = jsonMember(stop, n == 1 ? "shieldFlag1" : "shieldFlag2");
        if (r && !flag.isNull()) r->setQuickStopShield(n, jsonBool(flag));
    }
    return true;
}

// Replaces the leading entries of one trigger table: kind 0 is DIN and kind 1 is DOUT.
bool modifyIOTriggerMsg(int kind, const Json::Value& request)
{
    const char* const readLog[] = {"检测并读取DIN触发消息配置参数文件", "检测并读取DOUT触发消息配置参数文件"};
    const char* const writeLog[] = {"修改DIN触发消息配置参数文件", "修改DOUT触发消息配置参数文件"};
    // Must come before readLog and writeLog are indexed, as they have just two entries.
    if (kind != 0 && kind != 1) return false;
    log_i("ioControl", "%s", readLog[kind]);
    const Json::Value& enables = jsonMember(request, "enable");
    const Json::Value& values = jsonMember(request, "value");
    const Json::Value& texts = jsonMember(request, "msg");
    if (!enables.isArray() || !values.isArray() || !texts.isArray()) return false;
    // The length of "enable" sets the count; "value" and "msg" may be longer but not shorter. With
    // 300 enables the count is 256, and 256 values and texts are enough.
    const Json::ArrayIndex count = std::min<Json::ArrayIndex>(enables.size(), TRIGGER_TABLE_SIZE);
    if (values.size() < count || texts.size() < count) return false;
    // Every entry is checked before the file is read, so one bad entry refuses the whole request
    // and no half-edited table is stored.
    for (Json::ArrayIndex i = 0; i < count; ++i)
        if (!(enables[i].isNumeric() || enables[i].isBool()) || !values[i].isNumeric() || !texts[i].isString())
            return false;
    Json::Value file;
    readGlobalSettings(file, false);
    Json::Value& table = file["IOTriggerMsg"][kind == 0 ? "DIN" : "DOUT"];
    // Stored entries from index count on are left as they are, so a short request does not shorten
    // the table.
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        table[i]["enable"] = jsonBool(enables[i]);
        table[i]["value"] = jsonInt(values[i]);
        table[i]["msg"] = texts[i].asString();
    }
    return finish(writeLog[kind], file);
}

bool modifyRemoteJobFileName(const Json::Value& request)
{
    const int robot = requestRobot(request);
    const Json::Value& jobs = jsonMember(request, "jobFile");
    if (robot == 0 || !jobs.isArray() || jobs.size() < REMOTE_STATION_NUM) return false;
    for (Json::ArrayIndex i = 0; i < REMOTE_STATION_NUM; ++i) {
        // The name must be known to be a string before asString is called on it for the plain-name
        // check.
        if (!jsonMember(jobs[i], "name").isString() || !isIntMember(jobs[i], "times")) return false;
        if (!isPlainName(jobs[i]["name"].asString())) return false;
    }
    log_i("ioControl", "检测并读取远程作业文件配置参数文件");
    Json::Value file;
    readGlobalSettings(file, false);
    Json::Value& programs = remoteOf(file, robot)["program"];
    // Sets only the name and repeat count, so the port and level that modifyIOControlData stored
    // in the same entries survive.
    for (Json::ArrayIndex i = 0; i < REMOTE_STATION_NUM; ++i) {
        programs[i]["name"] = jobs[i]["name"];
        programs[i]["times"] = jobs[i]["times"];
    }
    return finish("修改远程作业文件配置参数文件", file);
}

// Answers from the live record, not from the file, so it shows the names now in use. An invalid
// robot number or a robot without a record returns false before reply is touched.
bool sendRemoteJobFileName(const Json::Value& request, Json::Value& reply)
{
    const int robot = requestRobot(request);
    const std::shared_ptr<IoControl> io = robot ? ioControlOf(robot - 1) : nullptr;
    if (!io) return false;
    // Held while the stations are copied, so a reload cannot change names halfway through the
    // list.
    std::lock_guard<std::mutex> guard(io->lock);
    // Created as an array explicitly, so "jobFile" is an array in the reply whatever the stations
    // hold.
    Json::Value jobs(Json::arrayValue);
    for (const RemoteStation& s : io->stations) {
        Json::Value e;
        e["name"] = s.name;
        e["times"] = s.times;
        jobs.append(e);
    }
    reply["jobFile"] = jobs;
    reply["robot"] = request["robot"];
    return true;
}
