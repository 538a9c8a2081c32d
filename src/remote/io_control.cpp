// The remote-IO record, its table, the IO it uses and the pendant's queries of it.
#include "remote/io_control.h"

#include <json/value.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/config/global_file.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_table.h"
#include "io/logical_io.h"
#include "remote/remote_settings_file.h"

namespace {

std::mutex g_tableLock;
// Never destroyed: the status task still reads it while the process exits.
std::array<std::shared_ptr<IoControl>, 4>& g_table = *new std::array<std::shared_ptr<IoControl>, 4>;

uint64_t steadyMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void sleepFor(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

RemoteIoAccess g_io{Dig_IO_Read_In, Dig_IO_Read_Out, Dig_IO_Out, steadyMs, sleepFor};

const char* const kNamedInputs[] = {"faultReset", "pause", "posReset", "start", "stop"};

// "robot" within 1 .. the robot count; its record (null when out of range or missing).
std::shared_ptr<IoControl> requestedRecord(const Json::Value& request)
{
    const int robot = jsonInt(jsonMember(request, "robot"));
    if (robot < 1 || robot > ControllerState::get().m_robotSum.load()) return nullptr;
    return ioControlOf(robot - 1);
}

template <size_t N>
Json::Value arrayOf(const std::array<double, N>& values)
{
    Json::Value out(Json::arrayValue);
    for (double v : values) out.append(v);
    return out;
}

}  // namespace

IoControl::IoControl(int index) : robotIndex(index)
{
    for (const char* name : kNamedInputs) inPorts[name] = IoInputPort();
    for (IoInputPort& p : programPorts) p.isHoldInput = true;
    for (const char* name : {"run", "posReset", "stop", "pause", "fault"}) outPorts[name] = 0;
    for (int k = 1; k <= REMOTE_STATION_NUM; ++k) outPorts["program" + std::to_string(k)] = 0;
}

int IoControl::outPort(const std::string& name) const
{
    const auto it = outPorts.find(name);
    return it == outPorts.end() ? 0 : it->second;
}

IoInputPort* IoControl::input(const std::string& name)
{
    const auto it = inPorts.find(name);
    return it == inPorts.end() ? nullptr : &it->second;
}

const std::vector<IoResetEntry>* IoControl::resetList(int type) const
{
    switch (type) {
    case IO_RESET_ON_RESET: return &IOReset;
    case IO_RESET_ON_MODE_SWITCH: return &switchmodeStop;
    case IO_RESET_ON_PROGRAM_ERROR: return &proErrStop;
    default: return nullptr;
    }
}

std::shared_ptr<IoControl> ioControlOf(int robotIndex)
{
    if (robotIndex < 0 || robotIndex >= static_cast<int>(g_table.size())) return nullptr;
    std::lock_guard<std::mutex> guard(g_tableLock);
    return g_table[static_cast<size_t>(robotIndex)];
}

void createIoControlRecords(int count)
{
    std::lock_guard<std::mutex> guard(g_tableLock);
    for (int i = 0; i < count && i < static_cast<int>(g_table.size()); ++i)
        if (!g_table[static_cast<size_t>(i)]) g_table[static_cast<size_t>(i)] = std::make_shared<IoControl>(i);
}

void clearIoControlRecords()
{
    std::lock_guard<std::mutex> guard(g_tableLock);
    for (auto& entry : g_table) entry.reset();
}

RemoteIoAccess& remoteIo() { return g_io; }

void resetRemoteIo() { g_io = RemoteIoAccess{Dig_IO_Read_In, Dig_IO_Read_Out, Dig_IO_Out, steadyMs, sleepFor}; }

void resetIOControlState(IoControl& io)
{
    for (auto& entry : io.inPorts) entry.second.triggered = false;
    for (IoInputPort& p : io.programPorts) {
        p.triggered = false;
        if (p.edge == IoInputPort::Edge::ACTIVE) p.edge = IoInputPort::Edge::BLOCKED;
    }
    io.curStation = 0;
    io.lastStation = 0;
    io.reserveQueue.clear();
    io.finishedQueue.clear();
    for (RemoteStation& s : io.stations) s.status = 0;
    io.resetting = false;
    io.resetTicks = 0;
}

void setIOControlFaultOutput(int robotIndex, int value)
{
    const std::shared_ptr<IoControl> io = ioControlOf(robotIndex);
    if (!io) return;
    int port = 0;
    {
        std::lock_guard<std::mutex> guard(io->lock);
        port = io->outPort("fault");
    }
    remoteIo().write(port, value);
}

bool sendIOControlData(const Json::Value& request, Json::Value& reply)
{
    const std::shared_ptr<IoControl> io = requestedRecord(request);
    if (!io) return false;
    std::lock_guard<std::mutex> guard(io->lock);
    reply["reserveTrgTime"] = io->reserveTrgTime;
    reply["reserveIsStart"] = io->reserveIsStart;
    for (const char* name : {"start", "stop", "pause", "faultReset"}) {
        const IoInputPort* p = io->input(name);
        reply["inPort"][name] = p ? p->port : 0;
        reply["inValue"][name] = p ? p->value : 1;
    }
    Json::Value programs(Json::arrayValue);
    for (int k = 0; k < REMOTE_STATION_NUM; ++k) {
        Json::Value e;
        e["port"] = io->programPorts[static_cast<size_t>(k)].port;
        e["value"] = io->programPorts[static_cast<size_t>(k)].value;
        e["name"] = io->stations[static_cast<size_t>(k)].name;
        programs.append(e);
    }
    reply["program"] = programs;
    reply["robot"] = request["robot"];
    return true;
}

bool sendIOControlPosReset(const Json::Value& request, Json::Value& reply)
{
    const std::shared_ptr<IoControl> io = requestedRecord(request);
    if (!io) return false;
    std::lock_guard<std::mutex> guard(io->lock);
    const IoInputPort* p = io->input("posReset");
    reply["inPort"] = p ? p->port : 0;
    reply["inValue"] = p ? p->value : 1;
    reply["outPort"] = io->outPort("posReset");
    reply["safeEnable"] = io->safeEnable;
    reply["selectPiontOrFile"] = io->selectPiontOrFile;
    reply["returnWay"] = io->returnWay;
    reply["robot"] = request["robot"];
    reply["pos"] = arrayOf(io->pos);
    reply["deviation"] = arrayOf(io->deviation);
    reply["posSync"] = arrayOf(io->posSync);
    reply["deviationSync"] = arrayOf(io->deviationSync);
    return true;
}

bool sendIOControlOutputData(const Json::Value&, Json::Value& reply)
{
    log_i("ioControl", "检测并读取IO功能选择配置参数文件");
    Json::Value file;
    readGlobalSettings(file, false);
    const ModeOutputs mode = modeOutputs();
    reply["startUp"] = mode.startupOut;
    reply["teachOut"] = mode.teachOut;
    reply["runOut"] = mode.runOut;
    reply["remoteOut"] = mode.remoteOut;
    Json::Value outputs(Json::arrayValue);
    const int count = ControllerState::get().m_robotSum.load();
    for (int i = 0; i < count; ++i) {
        Json::Value o(Json::objectValue);
        const Json::Value& safe = jsonElement(jsonMember(file, "safe"), static_cast<Json::ArrayIndex>(i));
        const std::shared_ptr<IoControl> io = ioControlOf(i);
        if (io) {
            std::lock_guard<std::mutex> guard(io->lock);
            o["faultIsFickler"] = io->faultIsFickler;
            for (const char* key : {"fault", "stop", "pause", "IOenable"}) o[key] = io->outPort(key);
            o["running"] = io->outPort("run");
            o["mainJobFirstLine"] = io->mainJobFirstLine;
            o["continuable"] = io->continuable;
            for (int k = 1; k <= REMOTE_STATION_NUM; ++k) {
                const std::string key = "program" + std::to_string(k);
                o[key] = io->outPort(key);
            }
        }
        const Json::Value& stop = jsonMember(safe, "quickStop");
        for (const char* key : {"quickStopOut1", "quickStopOutValue1", "quickStopOut2", "quickStopOutValue2"})
            o[key] = jsonMember(stop, key);
        const Json::Value& box = jsonMember(safe, "teachBoxState");
        for (const char* key : {"teachBoxStateOut", "teachBoxStateOutValue"}) o[key] = jsonMember(box, key);
        outputs.append(o);
    }
    reply["outPut"] = outputs;
    return true;
}

bool sendIOControlIOResetData(const Json::Value& request, Json::Value& reply)
{
    const std::shared_ptr<IoControl> io = requestedRecord(request);
    const int type = jsonInt(jsonMember(request, "type"));
    if (!io || type < 1 || type > 3) return false;
    std::lock_guard<std::mutex> guard(io->lock);
    Json::Value values(Json::arrayValue), enables(Json::arrayValue);
    for (const IoResetEntry& e : *io->resetList(type)) {
        values.append(e.value);
        enables.append(e.enable ? 1 : 0);
    }
    reply["robot"] = request["robot"];
    reply["type"] = request["type"];
    reply["value"] = values;
    reply["enable"] = enables;
    return true;
}

void setIOResetOutput(int robot, int type)
{
    if (robot < 1 || robot > ControllerState::get().m_robotSum.load()) return;
    const std::shared_ptr<IoControl> io = ioControlOf(robot - 1);
    if (!io) return;
    std::vector<IoResetEntry> list;
    {
        std::lock_guard<std::mutex> guard(io->lock);
        const std::vector<IoResetEntry>* l = io->resetList(type);
        if (!l) return;
        list = *l;
    }
    for (size_t k = 0; k < list.size(); ++k)
        if (list[k].enable) remoteIo().write(static_cast<int>(k) + 1, list[k].value);
}

bool checkIOResetEnable(int robot, int type)
{
    if (robot < 1 || robot > ControllerState::get().m_robotSum.load()) return false;
    const std::shared_ptr<IoControl> io = ioControlOf(robot - 1);
    if (!io) return false;
    std::lock_guard<std::mutex> guard(io->lock);
    const std::vector<IoResetEntry>* l = io->resetList(type);
    if (!l) return false;
    for (const IoResetEntry& e : *l)
        if (e.enable) return true;
    return false;
}

void updateOperationModeOutput()
{
    const ModeOutputs ports = modeOutputs();
    const int mode = ControllerState::get().m_teachState.load();
    const struct {
        int port;
        int mode;
    } outs[] = {{ports.teachOut, MODE_TEACH}, {ports.remoteOut, MODE_REMOTE}, {ports.runOut, MODE_RUN}};
    for (const auto& o : outs) {
        if (o.port == 0) continue;
        const int now = remoteIo().readOut(o.port);
        if (o.mode == mode && now != 1) remoteIo().write(o.port, 1);
        if (o.mode != mode && now == 1) remoteIo().write(o.port, 0);
    }
}

std::string globalParamDisplayName() { return getStatusText(16); }
