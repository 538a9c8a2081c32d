// Fuzzes the pendant dispatcher's request readers: the first two bytes pick one of the
// registered command codes (the core's and every craft's, registered as the daemon's start
// registers them), the third how the rest becomes the payload (the raw bytes, or a
// JSON object built from them with the keys the handlers read and numbers at and beyond
// every integer width). No request may crash, leak or throw out of the dispatcher. It runs
// in a sandboxed scratch folder with one robot and its job reported, so that the handlers
// get past the robot check; the robot objects themselves are absent, as the stand-in says.
#include <json/value.h>
#include <json/writer.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/craft_libraries.h"
#include "dispatcher/cmd_parsing.h"
#include "dispatcher/dispatch_robots.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "pendant/cmd_list.h"
#include "platform/sandbox.h"
#include "robot/craft_commands.h"

namespace {

// Codes whose handlers end or pause the controller on purpose (reboot, factory reset,
// restoring a backup, re-configuring the network interface): they sleep before the restart.
const int kSkipped[] = {0x5061, 0x5064, 0x5067, 0x4301};

class OneRobot : public DispatchRobots {
public:
    RobotFacts robotFacts(int robot) override
    {
        RobotFacts f;
        f.exists = robot == 1;
        f.jobExists = robot == 1;
        f.axisNum = 6;
        return f;
    }
};

std::vector<int>& codes()
{
    static std::vector<int> all;
    return all;
}

const char* const kKeys[] = {
    "robot",
    "axis",
    "type",
    "enable",
    "switch",
    "open",
    "isExport",
    "isDeg",
    "ABC",
    "mouseSen",
    "name",
    "jobname",
    "line",
    "index",
    "num",
    "value",
    "values",
    "mode",
    "status",
    "speed",
    "count",
    "format",
    "serverPort",
    "port",
    "hasRun",
    "runName",
    "defaultRunningSpeed",
    "keepStepRunFlag",
    "varType",
    "varName",
    "varValue",
    "jobFile",
    "times",
    "simuNum",
    "serialAnalog",
    "baudRate",
    "coord",
    "vel",
    "data",
    "pos",
    "servoNum",
    "size",
    "group",
    "id",
    "tool",
    "user",
    "noFileRun",
    "notJudgeSafePos",
    "suffixname",
    "deadman",
    "clearEncoder",
    "interpolationMethod",
    "remoteDefaultSpeed",
    "runDelayTime",
    "stopTime",
    "reserveTrgTime",
    "reserveIsStart",
    "inPort",
    "inValue",
    "program",
    "key",
    "intValue",
    "portId",
    "portValue",
    "delay",
    "time",
    "presetRobotName",
    "address",
    "ip",
    "password",
    "uploadMode",
    "dataCollectTime",
    "sendInfoFileFlag",
    "calibrateNum",
    "point",
    "zone",
    "range",
    // Keys of the crafts' requests.
    "pallet",
    "IO",
    "graphic",
    "punch",
    "craftID",
    "craftNum",
    "workPieceNum",
    "Dynamic",
    "spray",
    "parameter",
    "gripper",
    "gripperNum",
    "layer",
    "net",
    "prevIP",
    "nextIP",
    "selfIP",
    "weldParm",
    "weldCurrent",
    "weldVoltage",
    "param",
    "target",
    "version",
    "pointArray",
    "eachVec",
    "drag_mode",
    "TrajName",
    "commMode",
    "slaveid",
    "controlMode",
    "numX",
    "numY",
    "sumLayer",
};

const char* const kNumbers[] = {
    "0",
    "1",
    "-1",
    "2",
    "7",
    "100",
    "2147483647",
    "2147483648",
    "-2147483649",
    "4294967295",
    "4294967296",
    "1099511627776",
    "9223372036854775807",
    "9223372036854775808",
    "-9223372036854775808",
    "-9223372036854775809",
    "18446744073709551615",
    "18446744073709551616",
    "1e300",
    "-1e300",
    "0.5",
    "1.0",
    "1e19",
    "-0.0",
};

struct Bytes {
    const uint8_t* p;
    size_t n;
    uint8_t take() { return n > 0 ? (--n, *p++) : 0; }
};

std::string valueText(Bytes& in, int depth)
{
    const uint8_t kind = in.take() % 8;
    switch (kind) {
    case 0:
    case 1: return kNumbers[in.take() % (sizeof kNumbers / sizeof kNumbers[0])];
    case 2: return std::to_string(static_cast<int8_t>(in.take()));
    case 3: return (in.take() & 1) ? "true" : "false";
    case 4: {
        std::string s = "\"";
        for (int len = in.take() % 12; len > 0; --len) {
            const char c = static_cast<char>(in.take() % 64 + ' ');
            if (c == '"' || c == '\\') s += '\\';
            s += c;
        }
        return s + "\"";
    }
    case 5:
        if (depth < 3) {
            std::string s = "[";
            for (int n = in.take() % 8; n > 0; --n) s += valueText(in, depth + 1) + (n > 1 ? "," : "");
            return s + "]";
        }
        return "null";
    case 6:
        if (depth < 3) {
            std::string s = "{";
            for (int n = in.take() % 5; n > 0; --n)
                s += std::string("\"") + kKeys[in.take() % (sizeof kKeys / sizeof kKeys[0])] +
                     "\":" + valueText(in, depth + 1) + (n > 1 ? "," : "");
            return s + "}";
        }
        return "null";
    default: return "null";
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // In memory where there is a memory file system: the settings writers sync every file.
    char inMemory[] = "/dev/shm/fuzz_dispatcher.XXXXXX";
    char onDisk[] = "/tmp/fuzz_dispatcher.XXXXXX";
    char* dir = ::mkdtemp(inMemory);
    if (dir == nullptr) dir = ::mkdtemp(onDisk);
    if (dir == nullptr || ::chdir(dir) != 0) std::abort();
    ::setenv(sys::SANDBOX_VARIABLE, "1", 1);
    sys::enterSandbox(dir);
    elog_set_output_on(false);
    ControllerState::get().m_robotSum = 1;
    ControllerState::get().m_robotNumber = 1;
    static OneRobot robots;
    installDispatchRobots(&robots);
    // Before the dispatcher exists, as in the daemon: its construction withdraws craft
    // registrations of its own codes.
    registerCraftLibraries();
    Dispatcher& d = Dispatcher::get();
    const CraftCommands& crafts = CraftCommands::get();
    size_t craftCodes = 0;
    auto skipped = [](int code) {
        for (int s : kSkipped)
            if (s == code) return true;
        return false;
    };
    for (int code = 0x2000; code <= 0x9fff; ++code)
        if (d.hasHandler(code) && !skipped(code)) codes().push_back(code);
    for (int i = 0; i < crafts.count(); ++i) {
        const int code = crafts.codeAt(i);
        if (crafts.find(code) == nullptr || d.hasHandler(code) || skipped(code)) continue;
        codes().push_back(code);
        ++craftCodes;
    }
    if (codes().empty() || craftCodes == 0) std::abort();
    std::fprintf(stderr, "fuzz_dispatcher: %zu codes (%zu of crafts) in %s\n", codes().size(), craftCodes, dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > 8192) return 0;
    const int code = codes()[(static_cast<size_t>(data[0]) << 8 | data[1]) % codes().size()];
    const bool raw = (data[2] & 1) != 0;
    Bytes in{data + 3, size - 3};
    std::string payload;
    if (raw) {
        payload.assign(reinterpret_cast<const char*>(in.p), in.n);
    } else {
        payload = "{";
        for (int n = in.take() % 7; n > 0; --n)
            payload += std::string("\"") + kKeys[in.take() % (sizeof kKeys / sizeof kKeys[0])] +
                       "\":" + valueText(in, 1) + (n > 1 ? "," : "");
        payload += "}";
    }
    CmdNode node;
    node.command = code;
    node.length = static_cast<int>(payload.size());
    node.data.reset(new char[payload.size() + 1]);
    std::memcpy(node.data.get(), payload.data(), payload.size());
    // The dispatcher refuses a request whose handler threw; its readers must not throw at all.
    Dispatcher& d = Dispatcher::get();
    const unsigned long thrown = d.thrownCount();
    d.dispatch(node);
    if (d.thrownCount() != thrown) {
        std::fprintf(stderr, "handler of 0x%04x threw on: %s\n", code, payload.c_str());
        std::abort();
    }
    return 0;
}
