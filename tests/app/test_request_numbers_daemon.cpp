// Requests the pendant should not have sent, through the daemon: numbers beyond what a request
// or a file member is read as (2^31, 2^40, 2^63, 2^64), which every code that once threw on them
// refuses as a parameter error, a controller file holding them, and a flood of random frames
// faster than the controller handles them, which must not grow its memory.
#include <json/value.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>

#include "robot_session.h"
#include "sample_cell.h"
#include "sample_cell_daemon.h"

namespace {

using daemontest::SampleCellPendantTest;

// The payload is before + the number + after.
struct NumberCase {
    uint16_t code;
    const char* before;
    const char* after;
};

const NumberCase kNumberCases[] = {
    {0x2403, R"({"switch":)", "}"},
    {0x5081, R"({"robot":1,"enable":)", R"(,"count":1,"speed":10,"jobname":"MAIN"})"},
    {0x50b1, R"({"open":)", "}"},
    {0x50c4, R"({"robot":1,"type":)", "}"},
    {0x50c5, R"({"robot":1,"hasRun":)", "}"},
    {0x5507, R"({"isExport":)", "}"},
    {0x5714, R"({"enable":)", "}"},
    {0x7701, R"({"enable":)", "}"},
    {0x7307, R"({"axis":)", "}"},
    {0x7301, R"({"ABC":)", "}"},
    {0x2c01, R"({"robot":)", R"(,"jobFile":[]})"},
    {0x2c02, R"({"robot":)", "}"},
    {0x50a1, R"({"defaultRunningSpeed":)", "}"},
    {0x50a4, R"({"isDeg":)", "}"},
    {0x5727, R"({"robot":1,"format":"%Y","type":)", "}"},
    {0x5728, R"({"robot":1,"type":)", "}"},
    // Read with intArg: the robot number of a request.
    {0x2002, R"({"robot":)", "}"},
};

const char* const kBigNumbers[] = {"2147483648", "1099511627776", "9223372036854775808", "-9223372036854775809",
                                   "18446744073709551616"};

class RequestNumbersDaemon : public SampleCellPendantTest {};

TEST_F(RequestNumbersDaemon, NumbersOutOfRangeAreAParameterErrorAndTheControllerGoesOnServing)
{
    start();
    if (HasFatalFailure()) return;
    const pid_t pid = daemonPid();
    for (const NumberCase& c : kNumberCases) {
        for (const char* number : kBigNumbers) {
            const std::string payload = std::string(c.before) + number + c.after;
            SCOPED_TRACE(payload);
            SCOPED_TRACE(c.code);
            const size_t mark = pendant.count();
            ASSERT_TRUE(pendant.send(c.code, payload));
            EXPECT_TRUE(pendant.waitFrame(
                0x2b03, mark,
                [&](const Json::Value& m) {
                    return m["code"].asInt() == 0x63b4 && m["param"].size() == 3 && m["param"][0].asInt() == c.code &&
                           m["param"][2].asInt() == 2;
                },
                10000))
                << logSinceLaunch();
            // The next request is still answered, by the same process.
            ASSERT_FALSE(ask(0x2102, "", 0x2103).isNull()) << logSinceLaunch();
            ASSERT_EQ(daemonPid(), pid);
        }
    }
    pendant.disconnect();
    stopDaemon();
}

TEST_F(RequestNumbersDaemon, AControllerFileWithNumbersOutOfRangeStartsWithTheDefaults)
{
    start();
    if (HasFatalFailure()) return;
    pendant.disconnect();
    stopDaemon();

    Json::Value ctl;
    ASSERT_TRUE(daemontest::readJson(path("config/controller.json"), ctl));
    const Json::Value huge(Json::UInt64{1} << 63);
    ctl["hostComputerService"]["checkCRC"] = huge;
    ctl["deadmanMode"] = huge;
    ctl["cooperativeRobot"] = Json::Value(Json::UInt64{1} << 40);
    ctl["IO"]["simuIONum"] = huge;
    ctl["IO"]["analog"]["port"] = Json::Value(Json::Int64{1} << 31);
    ctl["modbus"]["TCP"]["port"] = huge;
    ctl["modbus"]["RTU"]["slaveId"] = huge;
    ctl["3DMouse"]["ABC"] = huge;
    ASSERT_TRUE(daemontest::writeJson(path("config/controller.json"), ctl));

    launchUntilStarted();
    const pid_t pid = daemonPid();
    ASSERT_GT(pid, 0);
    daemontest::PendantSession again;
    ASSERT_TRUE(again.connect(30000));
    EXPECT_FALSE(again.ask(0x2102, "", 0x2103).isNull()) << logSinceLaunch();
    EXPECT_EQ(daemonPid(), pid);
    again.disconnect();
    stopDaemon();
}

// Resident memory of the process, in KiB (0 when it cannot be read).
long residentKiB(pid_t pid)
{
    const std::string status = testsupport::readFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::stol(status.substr(at + 6));
}

// A pendant that sends as fast as the link takes and drops what comes back, counting the
// answers to the mode query (0x2102, answered with 0x2103, which nothing else sends here).
class FloodingPendant {
public:
    bool connect() { return m_client.connectWithin(daemontest::kCommandPort, 30000) && start(); }
    ~FloodingPendant()
    {
        m_stop = true;
        m_client.shutdownBoth();
        if (m_reader.joinable()) m_reader.join();
        m_client.close();
    }
    bool send(uint16_t code, const std::string& data) { return m_client.sendFrame(code, data); }
    // Sends a mode query and waits for its answer: every frame sent before it has been handled.
    bool sync(int timeoutMs)
    {
        const int before = m_modeAnswers.load();
        return send(0x2102, "") && daemontest::waitFor([&] { return m_modeAnswers.load() > before; }, timeoutMs);
    }

private:
    bool start()
    {
        m_reader = std::thread([this] {
            while (!m_stop.load()) {
                const pendanttest::Frame f = m_client.readFrame();
                if (!f.ok) {
                    if (m_client.closedByPeer()) return;
                    continue;
                }
                if (f.command == 0x2103) ++m_modeAnswers;
            }
        });
        return true;
    }
    pendanttest::PendantClient m_client;
    std::thread m_reader;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_modeAnswers{0};
};

// Codes across the groups, queries and settings, and codes no group serves; none that
// restarts the controller, changes its mode or answers with 0x2103.
const uint16_t kFloodCodes[] = {
    0x2002, 0x2202, 0x2403, 0x2602, 0x2605, 0x2802, 0x2a02, 0x2c02, 0x2e05, 0x2f12, 0x3002, 0x3112, 0x3122,
    0x3301, 0x3309, 0x3602, 0x3802, 0x3b02, 0x3c03, 0x3e01, 0x4102, 0x5032, 0x5082, 0x50a2, 0x50a4, 0x50c5,
    0x5507, 0x5602, 0x5612, 0x5714, 0x5728, 0x7028, 0x7105, 0x7302, 0x7307, 0x7702, 0x1234, 0x9fff,
};
const char* const kFloodKeys[] = {"robot", "axis", "type", "enable", "name", "value", "index", "line", "isDeg"};
const char* const kFloodValues[] = {"1",
                                    "0",
                                    "2",
                                    "-1",
                                    "true",
                                    "\"MAIN\"",
                                    "[1,2,3]",
                                    "{}",
                                    "null",
                                    "2147483648",
                                    "9223372036854775808",
                                    "1e300",
                                    "\"xxxxxxxxxxxxxxxx\""};

std::string randomBody(std::mt19937& random)
{
    std::string body = "{\"robot\":1";
    for (int n = static_cast<int>(random() % 5); n > 0; --n) {
        body += std::string(",\"") + kFloodKeys[random() % (sizeof kFloodKeys / sizeof kFloodKeys[0])] + "\":";
        body += kFloodValues[random() % (sizeof kFloodValues / sizeof kFloodValues[0])];
    }
    // Now and then a long one, beyond the dispatcher's fixed payload area.
    if (random() % 8 == 0) body += ",\"pad\":\"" + std::string(random() % 3000, 'p') + "\"";
    return body + "}";
}

TEST_F(RequestNumbersDaemon, ResidentMemoryStaysFlatUnder120000RandomFrames)
{
    start();
    if (HasFatalFailure()) return;
    pendant.disconnect();
    const pid_t pid = daemonPid();
    ASSERT_GT(pid, 0);
    FloodingPendant flood;
    ASSERT_TRUE(flood.connect());
    std::mt19937 random(52);
    const auto sendRandom = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            const uint16_t code = kFloodCodes[random() % (sizeof kFloodCodes / sizeof kFloodCodes[0])];
            if (!flood.send(code, randomBody(random))) return false;
        }
        return true;
    };
    // The warm-up fills the caches, logs and allocator pools that a long run keeps.
    ASSERT_TRUE(sendRandom(20000));
    ASSERT_TRUE(flood.sync(120000)) << logSinceLaunch();
    const long warm = residentKiB(pid);
    ASSERT_GT(warm, 0);
    ASSERT_TRUE(sendRandom(100000));
    ASSERT_TRUE(flood.sync(120000)) << logSinceLaunch();
    const long after = residentKiB(pid);
    EXPECT_LE(after - warm, 2048) << "resident " << warm << " KiB after the warm-up, " << after << " KiB at the end";
    EXPECT_EQ(daemonPid(), pid);
    stopDaemon();
}

}  // namespace
