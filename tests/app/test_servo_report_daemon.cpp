// The servo status the pendant is shown, when the drives go off and on again faster than the
// status task looks at them, and when there are no drives at all.
#include <json/value.h>

#include <unistd.h>

#include <string>

#include "sample_cell_daemon.h"

namespace {

using daemontest::kWaitMs;
using daemontest::servoStatus;

class ServoReportDaemon : public daemontest::SampleCellPendantTest {};

// Run mode with the drives on, then teach mode, servo on and the deadman sent at once: the
// mode's power-off and the deadman's power-on may fall between two looks of the status task,
// which sees the drives on both times, while the servo-on's reply in between said "ready".
// The drives being on must still reach the pendant. Rounds, as one may fall either way.
TEST_F(ServoReportDaemon, DrivesOffAndOnAgainBetweenTwoLooksAreReportedOn)
{
    start();
    if (HasFatalFailure()) return;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        setMode(2);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
        size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(1), kWaitMs));
        // The pendant's move switches the drives on; they stay on after it.
        mark = pendant.count();
        const std::string joint1 = std::to_string(round % 2 == 0 ? 15 : 10);
        ASSERT_TRUE(pendant.send(0x3003, R"({"robot":1,"RobotPos":{"key":0,"ctype":80,"data":[0,0,0,0,0,0,0,)" +
                                             joint1 + ",20,30,40,50,60,0]}}"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(3), kWaitMs)) << logSinceLaunch();
        ASSERT_TRUE(jobStatusSeen(mark, 2, kWaitMs)) << logSinceLaunch();
        ASSERT_TRUE(jobStatusSeen(mark, 0, 60000)) << logSinceLaunch();

        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(3), kWaitMs)) << logSinceLaunch();
        // Released: the drives go off and the pendant is told "ready".
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(1), kWaitMs)) << logSinceLaunch();
        // The release's end, after which a press counts again.
        ASSERT_TRUE(pendant.waitFrame(
            0x2303, mark, [](const Json::Value& v) { return v["deadman"].asInt() == 0; }, kWaitMs));
    }
    pendant.disconnect();
    stopDaemon();
}

}  // namespace

namespace {

// The sample cell with its bus file taken away: the controller starts without drives. A servo
// ready in run mode and a job start are each refused with why (servo not connected, then the
// start-up's own error), the servo reported stopped, and nothing runs.
class NoBusDaemon : public daemontest::SampleCellPendantTest {};

TEST_F(NoBusDaemon, ServoReadyAndAJobStartSayThereAreNoDrives)
{
    ASSERT_EQ(::unlink(path(std::string("eni/") + daemontest::kEniName).c_str()), 0);
    start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("doThingWhenConnection() completed", kWaitMs)) << logSinceLaunch();
    setMode(2);
    if (HasFatalFailure()) return;
    constexpr int kNotConnected = 0x1201;
    constexpr int kNoEni = 0x2011;
    const auto heard = [&](size_t mark, int code) {
        return pendant.waitFrame(
            0x2b03, mark, [code](const Json::Value& v) { return v["code"].asInt() == code; }, kWaitMs);
    };

    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    EXPECT_TRUE(heard(mark, kNotConnected)) << logSinceLaunch();
    EXPECT_TRUE(heard(mark, kNoEni)) << logSinceLaunch();
    EXPECT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(0), kWaitMs)) << logSinceLaunch();
    EXPECT_FALSE(pendant.waitFrame(0x2003, mark, servoStatus(1), 0)) << logSinceLaunch();

    mark = startJob("DEMO");
    EXPECT_TRUE(heard(mark, kNotConnected)) << logSinceLaunch();
    EXPECT_TRUE(heard(mark, kNoEni)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("作业文件无法启动", kWaitMs)) << logSinceLaunch();
    EXPECT_FALSE(jobStatusSeen(mark, 2, 0)) << logSinceLaunch();
    EXPECT_EQ(logCount("执行启动作业文件命令"), 0u) << logSinceLaunch();
    pendant.disconnect();
    stopDaemon();
}

}  // namespace
