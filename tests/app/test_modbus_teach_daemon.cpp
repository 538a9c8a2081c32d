// A PLC teaches the running daemon's robot without a pendant: pymodbus as master takes over
// once the pendant has left teach mode, opens a job by its number, steps to its first point,
// switches the servo on through the enabling switch, jogs a joint and inserts a TIMER line.
#include <fcntl.h>
#include <json/value.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../remote/test_modbus_peers.h"
#include "robot_session.h"
#include "source_paths.h"

extern char** environ;

namespace {

using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::writeJson;

// The line master of modbus_line_master.py as a child with its input and output piped.
class LineMaster {
public:
    ~LineMaster()
    {
        if (m_to >= 0) {
            (void)!::write(m_to, "q\n", 2);
            ::close(m_to);
        }
        if (m_from >= 0) ::close(m_from);
        if (m_pid > 0) (void)mbtest::waitExit(m_pid, 5000);
    }

    bool start(int port)
    {
        ::signal(SIGPIPE, SIG_IGN);
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return false;
        const std::string script = mbtest::peerScript("modbus_line_master.py");
        const std::string portText = std::to_string(port);
        std::vector<char*> argv = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()),
                                   const_cast<char*>("127.0.0.1"), const_cast<char*>(portText.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_to = toChild[1];
        m_from = fromChild[0];
        if (rc != 0) m_pid = 0;
        return rc == 0 && readLine(30000) == "connected";
    }

    bool write(int address, const std::vector<int>& values)
    {
        std::string cmd = "w " + std::to_string(address);
        for (int v : values) cmd += " " + std::to_string(v);
        return call(cmd) == "ok";
    }
    // Input ('i') or holding ('h') registers; empty on an error.
    std::vector<int> read(char area, int address, int count)
    {
        const std::string reply =
            call(std::string(1, area) + " " + std::to_string(address) + " " + std::to_string(count));
        std::istringstream words(reply);
        std::string word;
        std::vector<int> out;
        if (!(words >> word) || word != "regs") return out;
        for (int v; words >> v;) out.push_back(v);
        return out;
    }
    // The bytes of the registers, first byte low, up to the first zero.
    std::string text(int address, int registers)
    {
        std::string out;
        for (int v : read('i', address, registers)) {
            for (int b : {v & 0xFF, v >> 8}) {
                if (b == 0) return out;
                out.push_back(static_cast<char>(b));
            }
        }
        return out;
    }
    float inputFloat(int address)
    {
        const std::vector<int> r = read('i', address, 2);
        if (r.size() != 2) return -1e9f;
        const uint32_t bits = static_cast<uint32_t>(r[0]) | (static_cast<uint32_t>(r[1]) << 16);
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // Polls every 50 ms for at most limitMs.
    template <typename F>
    bool waitUntil(F done, int limitMs)
    {
        for (int waited = 0; waited < limitMs; waited += 50) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }

private:
    std::string call(const std::string& cmd)
    {
        const std::string line = cmd + "\n";
        if (::write(m_to, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return std::string();
        return readLine(10000);
    }
    std::string readLine(int limitMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            const size_t nl = m_buffer.find('\n');
            if (nl != std::string::npos) {
                const std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::string();
            pollfd p{m_from, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[512];
            const ssize_t n = ::read(m_from, chunk, sizeof chunk);
            if (n <= 0) return std::string();
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    pid_t m_pid = 0;
    int m_to = -1;
    int m_from = -1;
    std::string m_buffer;
};

// Register-map addresses of the default address file.
constexpr int SERVE_CONTROL_CURRENT = 29;  // holding
constexpr int ROBOT_JOB_SET_CURRENT = 40;
constexpr int POWER_ENABLE_CONTROL = 120;
constexpr int JOG_AXIS_CONTROL = 125;
constexpr int JOB_CURRENT_POS_NEXT = 301;
constexpr int INSERT_TIMER_INSTR = 321;
constexpr int INSERT_TIMER_DATA = 324;
constexpr int SERVE_STATE_CURRENT = 29;  // input
constexpr int ROBOT_JOB_NUM_CURRENT = 49;
constexpr int POWER_ENABLE_STATE = 120;
constexpr int ROBOT_REAL_POS_CURRENT = 202;
constexpr int CUR_INSTR_CONTENT = 240;
constexpr int JOB_CUR_POS_AXIS_DATA = 302;
constexpr int JOB_CUR_POS_NAME = 320;
constexpr int CUR_ROBOT_CUR_JOB_NAME = 690;

class ModbusTeachDaemon : public daemontest::RobotdEndToEnd {
protected:
    // The six-axis robot, the Modbus slave on a free port and MAIN as job 1 of robot 1.
    void prepare(int port)
    {
        prepareSixAxisRobot();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(daemontest::enableModbusTcpSlave(path("config/controller.json"), "127.0.0.1", port));
        Json::Value programs;
        ASSERT_TRUE(readJson(path("config/externProgram.json"), programs));
        programs["externProgram"][0][0] = "MAIN";
        ASSERT_TRUE(writeJson(path("config/externProgram.json"), programs));
    }
};

TEST_F(ModbusTeachDaemon, APlcTeachesOnceThePendantHasLeft)
{
    const int port = mbtest::freeTcpPort();
    prepare(port);
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    LineMaster plc;
    ASSERT_TRUE(plc.start(port));
    ASSERT_TRUE(waitForLog("modbusRobotState:modbus已连接", 10000)) << logSinceLaunch();

    // In teach mode the pendant keeps the teach task waiting; leaving hands it over.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(logSinceLaunch().find("modbusRobotTeach:modbus已连接"), std::string::npos);
    pendant.disconnect();
    ASSERT_TRUE(waitForLog("socket网络已断开。", 30000)) << logSinceLaunch();
    ASSERT_TRUE(waitForLog("modbusRobotTeach:modbus已连接", 1000)) << logSinceLaunch();

    // Job 1 by its number: its name, then its first point.
    ASSERT_TRUE(plc.write(ROBOT_JOB_SET_CURRENT, {1}));
    ASSERT_TRUE(plc.waitUntil([&] { return plc.read('i', ROBOT_JOB_NUM_CURRENT, 1) == std::vector<int>{1}; }, 10000))
        << logSinceLaunch();
    EXPECT_EQ(plc.text(CUR_ROBOT_CUR_JOB_NAME, 5), "MAIN");
    EXPECT_EQ(plc.text(JOB_CUR_POS_NAME, 5), "NAN");
    EXPECT_EQ(plc.text(CUR_INSTR_CONTENT, 30), "NOP");
    ASSERT_TRUE(plc.write(JOB_CURRENT_POS_NEXT, {1}));
    ASSERT_TRUE(plc.waitUntil([&] { return plc.text(JOB_CUR_POS_NAME, 5) == "P001"; }, 10000)) << logSinceLaunch();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(plc.inputFloat(JOB_CUR_POS_AXIS_DATA + 2 * i), 10.0f * static_cast<float>(i + 1)) << i;

    // Servo ready, then running while the enabling switch is held; the jog moves joint 1.
    ASSERT_TRUE(plc.write(SERVE_CONTROL_CURRENT, {1}));
    ASSERT_TRUE(plc.waitUntil([&] { return plc.read('i', SERVE_STATE_CURRENT, 1) == std::vector<int>{1}; }, 15000))
        << logSinceLaunch();
    ASSERT_TRUE(plc.write(POWER_ENABLE_CONTROL, {1}));
    ASSERT_TRUE(plc.waitUntil([&] { return plc.read('i', SERVE_STATE_CURRENT, 1) == std::vector<int>{3}; }, 15000))
        << logSinceLaunch();
    EXPECT_TRUE(plc.waitUntil([&] { return plc.read('i', POWER_ENABLE_STATE, 1) == std::vector<int>{1}; }, 5000));
    const float before = plc.inputFloat(ROBOT_REAL_POS_CURRENT);
    // On a loaded machine the jog's planner may fall behind the cycle, which then ends the jog
    // ("jog output ran dry"); the key's repeats only keep a running jog going, so the PLC lets
    // go and presses again, as an operator would.
    bool moved = false;
    for (int press = 0; press < 4 && !moved; ++press) {
        if (press > 0) {
            ASSERT_TRUE(plc.write(JOG_AXIS_CONTROL, {0}));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        ASSERT_TRUE(plc.write(JOG_AXIS_CONTROL, {1}));
        moved = plc.waitUntil([&] { return plc.inputFloat(ROBOT_REAL_POS_CURRENT) > before + 1.0f; }, 10000);
    }
    EXPECT_TRUE(moved) << before << " " << logSinceLaunch();
    ASSERT_TRUE(plc.write(JOG_AXIS_CONTROL, {0}));
    EXPECT_TRUE(plc.waitUntil([&] { return plc.read('h', JOG_AXIS_CONTROL, 1) == std::vector<int>{64}; }, 5000));
    EXPECT_TRUE(waitForLog("modbus控制:触发点动停止", 5000));
    const float stopped = plc.inputFloat(ROBOT_REAL_POS_CURRENT);
    EXPECT_TRUE(plc.waitUntil(
        [&] {
            const float now = plc.inputFloat(ROBOT_REAL_POS_CURRENT);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return plc.inputFloat(ROBOT_REAL_POS_CURRENT) == now;
        },
        10000))
        << stopped;

    // A TIMER line of 1.5 s after the current line reaches the job file.
    ASSERT_TRUE(plc.write(INSERT_TIMER_DATA, {0x0000, 0x3FC0}));
    ASSERT_TRUE(plc.write(INSERT_TIMER_INSTR, {1}));
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            return testsupport::readFile(path("job/R1/MAIN.JBR")).find("NOP\nTIMER T = 1.5\n") != std::string::npos;
        },
        10000))
        << testsupport::readFile(path("job/R1/MAIN.JBR")) << logSinceLaunch();
    EXPECT_TRUE(plc.waitUntil([&] { return plc.text(CUR_INSTR_CONTENT, 30) == "TIMER T = 1.5"; }, 5000));
    EXPECT_TRUE(waitForLog("modbus:当前机器人插入TIMER指令(time=1.500000)", 5000)) << logSinceLaunch();
    stopDaemon();
}

}  // namespace
