// A conversion without a joint solution is counted, not printed: the console of the daemon gets
// none of the solvers' texts, and the log gets at most one line per ten seconds with the number
// of failures since the last line.
#include <json/value.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "sample_cell_daemon.h"

namespace {

using daemontest::compact;

constexpr char kLine[] = "kinematics: ";

class KinFailureLogDaemon : public daemontest::SampleCellPendantTest {
protected:
    // Robot 1's base point far out of reach, converted to joints.
    void convertUnreachable()
    {
        Json::Value request;
        request["robot"] = 1;
        request["name"] = "P";
        request["targetCoord"] = 0;
        request["pos"] = Json::Value(Json::arrayValue);
        request["pos"].append(1);
        request["pos"].append(1);
        for (int i = 0; i < 5; ++i) request["pos"].append(0);
        for (double v : {5000.0, 0.0, 900.0, 3.14159, 0.0, 0.0, 0.0}) request["pos"].append(v);
        (void)ask(0x2a12, compact(request), 0x2a13);
    }
    // The failures the log lines of the reports count, summed.
    long reportedFailures() const
    {
        const std::string log = logSinceLaunch();
        long sum = 0;
        for (size_t at = log.find(kLine); at != std::string::npos; at = log.find(kLine, at + 1))
            sum += std::strtol(log.c_str() + at + sizeof kLine - 1, nullptr, 10);
        return sum;
    }
};

TEST_F(KinFailureLogDaemon, AFailedConversionReachesTheLogRateLimitedAndNeverTheConsole)
{
    start();
    if (HasFatalFailure()) return;
    const auto begin = std::chrono::steady_clock::now();
    for (int k = 0; k < 3; ++k) convertUnreachable();
    ASSERT_TRUE(waitForLog(kLine, 20000)) << logSinceLaunch();
    // The failures after the first line come in the next one, ten seconds after it.
    ASSERT_TRUE(daemontest::waitFor([&] { return reportedFailures() >= 3; }, 60000)) << logSinceLaunch();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(reportedFailures(), 3) << logSinceLaunch();
    EXPECT_LE(static_cast<long>(logCount(kLine)), 1 + elapsed / 10000) << logSinceLaunch();
    const std::string console = outputSinceLaunch();
    for (const char* text : {"exceeds pos", "can not be solved", "does not reach"})
        EXPECT_EQ(console.find(text), std::string::npos) << text << "\n" << console;

    pendant.disconnect();
    stopDaemon();
}

}  // namespace
