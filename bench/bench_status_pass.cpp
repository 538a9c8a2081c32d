// One pass of the robot status task over four robots of six arm axes and one external axis
// (7 axes each) with what the safety outputs and the encoder records add to it: nine enabled
// interference zones per robot (forward kinematics and their outputs), both IO quick-stop
// sources enabled and read, overflow counting on every axis. Target: under 2 % of the task's
// 10 ms cycle, i.e. 200 us per pass. "WithOverflowSave" changes one overflow count per pass,
// so every pass also writes a model file.
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ethercat/servo_axis.h"
#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "io/logical_io.h"
#include "motion/robot_status.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_factory.h"
#include "robot/robot_table.h"

namespace {

constexpr int ROBOTS = 4;
constexpr double kArmLinks[6][4] = {{150, 90, 450, 0}, {570, 0, 0, 90}, {130, 90, 0, 0},
                                    {0, 90, 640, 0},   {0, -90, 0, 90}, {0, 0, 100, 0}};

RobotConfig configFor(int n)
{
    RobotConfig c;
    c.letter = std::string(1, static_cast<char>('A' + n - 1));
    c.number = n;
    c.typeName = "R_GENERAL_6S";
    c.robotType = R_GENERAL_6S;
    c.axisNum = 6;
    c.syncAxisNum = 1;
    c.syncGroupNum = 1;
    c.syncType = {{1, 0, 0}};
    c.hasSyncAxis = true;
    return c;
}

// The model file of robot n with an arm's links, nine zones and overflow counting on.
int editModelFile(int n)
{
    Json::Value v;
    const int read = readRobotModelFile(n - 1, 0, v);
    if (read < 0) return read;
    const char* const keys[4] = {"a", "alpha", "d", "theta"};
    for (Json::ArrayIndex i = 0; i < 6; ++i)
        for (int k = 0; k < 4; ++k) v["Link&CoupleCoe"]["Link"][i][keys[k]] = kArmLinks[i][k];
    for (Json::ArrayIndex z = 0; z < 9; ++z) {
        Json::Value& r = v["Range"]["interferRange"][z];
        r["enable"] = true;
        r["port"] = static_cast<int>(z) + 1 + 9 * (n - 1);
        r["value"] = 1;
        const bool holds = z % 2 == 0;  // every other zone holds the flange
        for (const char* k : {"maxX", "maxY", "maxZ"}) r[k] = holds ? "5000" : "-4000";
        for (const char* k : {"minX", "minY", "minZ"}) r[k] = "-5000";
    }
    for (Json::ArrayIndex a = 0; a < 6; ++a) {
        Json::Value& o = v["encodeOverflow"]["robotAxis"][a][0];
        o["enable"] = 1;
        o["encoderValueMax"] = "2147483647";
        o["encoderValueMin"] = "-2147483648";
    }
    Json::Value& o = v["encodeOverflow"]["syncAxis"][0][0][0];
    o["enable"] = 1;
    o["encoderValueMax"] = "2147483647";
    o["encoderValueMin"] = "-2147483648";
    modifyRobotModelFile(n - 1, 0, v);
    return read;
}

struct StatusBench {
    StatusBench()
    {
        // The model files live in a directory of their own.
        char dirName[] = "/tmp/bench_status_XXXXXX";
        if (mkdtemp(dirName)) m_dir = dirName;
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) m_oldCwd = cwd;
        if (!m_dir.empty() && chdir(m_dir.c_str()) != 0) m_dir.clear();
        mkdir("config", 0755);
        ControllerState::get().m_controlCycleMs = 2;
        ControllerState::get().m_robotSum = ROBOTS;
        StartupStatus::get().robotsReady = true;
        ioLayerState().serialIoMode = SERIAL_IO_CUSTOM;
        setCustomIoOutputs(64, outputs);
        setCustomIoInputs(64, inputs);
        for (int n = 1; n <= ROBOTS; ++n) {
            const RobotConfig c = configFor(n);
            StartupStatus::get().robotConfigs[static_cast<size_t>(n - 1)] = c;
            StartupStatus::get().robotServoMaps[static_cast<size_t>(n - 1)] = std::vector<int>(7, 0);
            createRobot(c, &slaves);
            editModelFile(n);
            // Built and set up as the start-up does, from the edited file.
            std::shared_ptr<Robot> r = createRobotForSlot(robotSlotSetup(n - 1), nullptr, &slaves);
            const Robot::IoStopSettings stops[2] = {{40 + n, 1, 50 + n, 1}, {45 + n, 1, 55 + n, 1}};
            r->setQuickStopIOParam(true, stops, 100, 30);
            installRobot(n, r);
            robots.push_back(r);
        }
    }
    ~StatusBench()
    {
        for (int n = 1; n <= ROBOTS; ++n) installRobot(n, nullptr);
        robots.clear();
        resetIoLayer();
        StartupStatus::get().resetToDefaults();
        ControllerState::get().resetToDefaults();
        if (!m_oldCwd.empty() && chdir(m_oldCwd.c_str()) != 0) return;
        std::error_code ignored;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
    }
    StatusBench(const StatusBench&) = delete;
    StatusBench& operator=(const StatusBench&) = delete;

    // What the status task adds for the inputs of the quick stops: both sources read.
    void readQuickStopInputs()
    {
        for (const auto& r : robots) {
            benchmark::DoNotOptimize(r->ioStopTriggered(1));
            benchmark::DoNotOptimize(r->ioStopTriggered(2));
        }
    }

    std::string m_dir, m_oldCwd;
    int outputs[64] = {};
    int inputs[64] = {};
    SlaveManager slaves;
    std::vector<std::shared_ptr<Robot>> robots;
    RobotStatusTask status;
};

void BM_StatusPassFourRobotsSevenAxes(benchmark::State& state)
{
    StatusBench bench;
    for (auto _ : state) {
        bench.status.pass();
        bench.readQuickStopInputs();
    }
    int on = 0;
    for (int v : bench.outputs) on += v;
    state.counters["zone_outputs_on"] = on;
}
BENCHMARK(BM_StatusPassFourRobotsSevenAxes)->Unit(benchmark::kMicrosecond);

void BM_StatusPassFourRobotsSevenAxesWithOverflowSave(benchmark::State& state)
{
    StatusBench bench;
    double pos = 0;
    for (auto _ : state) {
        // One wrap of axis 1 of robot 1 per pass.
        ServoAxis* a = bench.robots[0]->axis(0);
        pos += 2.0 * 360.0 * 32768.0;
        a->setTargetPos(pos);
        bench.status.pass();
        bench.readQuickStopInputs();
    }
    Json::Value v;
    readRobotModelFile(0, 0, v);
    state.counters["saved_overflow_count"] = v["encodeOverflow"]["robotAxis"][0][0]["targetOverflowCount"].asDouble();
}
BENCHMARK(BM_StatusPassFourRobotsSevenAxesWithOverflowSave)->Unit(benchmark::kMicrosecond);

}  // namespace
