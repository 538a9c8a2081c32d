// Numbers beyond what a request or a file member is read as (2^31, 2^40, 2^63, 2^64) through
// the daemon: every code that once threw on them refuses them as a parameter error and the
// controller goes on serving; a controller file holding them still starts the controller.
#include <json/value.h>
#include <unistd.h>

#include <cstdint>
#include <string>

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

}  // namespace
