// Serial device paths longer than the Modbus engine's device names (ROBOTD_SERIAL_PREFIX):
// one that leads to a device opens, one that cannot be used is reported once at start.
#include <json/value.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../io/serial_peer.h"
#include "robot_session.h"
#include "source_paths.h"

extern char** environ;

namespace serialpathtest {
namespace {

using daemontest::readJson;
using daemontest::writeJson;

constexpr const char* kCraftFile = "craft/weld/weldcraft.json";
constexpr size_t kLongPath = 40;

// A serial prefix whose device 2 is a path of exactly kLongPath characters in /tmp.
std::string longPrefix()
{
    std::string prefix = "/tmp/serial-" + std::to_string(::getpid()) + "-";
    prefix.append(kLongPath - 1 - prefix.size() - 4, 'x');
    return prefix + "ttyS";
}

class SerialPathDaemon : public daemontest::DaemonTest {
protected:
    void TearDown() override
    {
        ::unlink((longPrefix() + "2").c_str());
        ::unsetenv("ROBOTD_SERIAL_PREFIX");
        if (m_peer > 0) {
            ::kill(m_peer, SIGTERM);
            ::waitpid(m_peer, nullptr, 0);
        }
        DaemonTest::TearDown();
    }
    // The craft files of a first start, then the AOTAI machine on Modbus RTU serial device 2.
    void chooseModbusWelder()
    {
        launchUntilStarted();
        stopDaemon();
        Json::Value craft;
        ASSERT_TRUE(readJson(path(kCraftFile), craft));
        craft["machineChoose"]["controlMode"] = 1;
        craft["machineChoose"]["monufactor"] = "AOTAI";
        craft["machineChoose"]["commMode"] = "ModBus RTU";
        craft["machineChoose"]["ModBusRTU"]["port"] = 3;
        craft["machineChoose"]["ModBusRTU"]["baudRate"] = 115200;
        ASSERT_TRUE(writeJson(path(kCraftFile), craft));
        ASSERT_EQ(::setenv("ROBOTD_SERIAL_PREFIX", longPrefix().c_str(), 1), 0);
    }
    bool startWelder(const std::string& device)
    {
        const std::string script = std::string(ROBOT_SOURCE_DIR) + "/tests/app/peers/weld_modbus_peer.py";
        const std::vector<std::string> args = {"/usr/bin/python3",   script, device, "115200", "1", path("status.json"),
                                               path("commands.json")};
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        return posix_spawn(&m_peer, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
    }
    pid_t m_peer = 0;
};

TEST_F(SerialPathDaemon, ALinkOnADevicePathOfFortyCharactersOpens)
{
    chooseModbusWelder();
    if (HasFatalFailure()) return;
    ASSERT_EQ(::mkdir(path("pty").c_str(), 0755), 0);
    iotest::SerialPeer line(path("pty"), 2);
    ASSERT_TRUE(line.ok());
    ASSERT_TRUE(startWelder(path("pty/peer2")));
    const std::string device = longPrefix() + "2";
    ASSERT_EQ(device.size(), kLongPath);
    ASSERT_EQ(::symlink(path("pty/ttyS2").c_str(), device.c_str()), 0);
    launchUntilStarted();
    EXPECT_TRUE(waitForLog("奥太焊机MODBUS:与焊机通讯连接成功", daemontest::kWaitMs))
        << outputSinceLaunch() << logSinceLaunch();
    EXPECT_EQ(outputSinceLaunch().find("truncated"), std::string::npos) << outputSinceLaunch();
    EXPECT_EQ(logSinceLaunch().find(device), std::string::npos) << logSinceLaunch();
}

TEST_F(SerialPathDaemon, ADevicePathThatCannotBeUsedIsReportedOnceInTheLogAndOnStandardError)
{
    chooseModbusWelder();
    if (HasFatalFailure()) return;
    const std::string device = longPrefix() + "2";  // nothing there
    launchUntilStarted();
    ASSERT_TRUE(waitForLog("开始AOTAI-MODBUS通讯焊机轮询读取任务", daemontest::kWaitMs)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog(device, daemontest::kWaitMs)) << logSinceLaunch();
    EXPECT_TRUE(waitForOutput(device, daemontest::kWaitMs)) << outputSinceLaunch();
    // The link tries again about three times a second: no second report comes meanwhile.
    EXPECT_FALSE(daemontest::waitFor(
        [&] {
            return daemontest::occurrences(logSinceLaunch(), device) > 1 ||
                   daemontest::occurrences(outputSinceLaunch(), device) > 1;
        },
        3000))
        << outputSinceLaunch() << logSinceLaunch();
    EXPECT_EQ(outputSinceLaunch().find("truncated"), std::string::npos) << outputSinceLaunch();
}

// A path that leads to no serial device (a directory, a regular file) or round in a loop: once,
// with what it is, and never the engine's own line of a failed open at every poll.
TEST_F(SerialPathDaemon, APathToNoSerialDeviceIsReportedOnceWithWhatItLeadsTo)
{
    chooseModbusWelder();
    if (HasFatalFailure()) return;
    const std::string device = longPrefix() + "2";
    // Names the engine would take (at most 15 characters).
    const std::string folder = "/tmp/sd" + std::to_string(::getpid());
    const std::string plain = "/tmp/sf" + std::to_string(::getpid());
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(testsupport::writeFile(plain, "not a serial line\n"));
    struct Case {
        const char* what;
        std::string target;  // the link's target
        const char* reason;  // in the report
    };
    const std::vector<Case> cases = {
        {"directory", folder, "directory"},
        {"regular file", plain, "regular file"},
        {"loop", device, "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(device.c_str());
        ASSERT_EQ(::symlink(c.target.c_str(), device.c_str()), 0);
        launchUntilStarted();
        ASSERT_TRUE(waitForLog("开始AOTAI-MODBUS通讯焊机轮询读取任务", daemontest::kWaitMs)) << logSinceLaunch();
        EXPECT_TRUE(waitForOutput(device, daemontest::kWaitMs)) << outputSinceLaunch();
        EXPECT_TRUE(waitForLog(device, daemontest::kWaitMs)) << logSinceLaunch();
        const auto reported = [&](const std::string& text) {
            const size_t at = text.find(device);
            const size_t end = text.find('\n', at);
            return at == std::string::npos ? std::string() : text.substr(at, end - at);
        };
        EXPECT_NE(reported(outputSinceLaunch()).find(c.reason), std::string::npos) << outputSinceLaunch();
        // The link tries again about three times a second: no second report comes meanwhile.
        EXPECT_FALSE(daemontest::waitFor(
            [&] {
                return daemontest::occurrences(logSinceLaunch(), device) > 1 ||
                       daemontest::occurrences(outputSinceLaunch(), device) > 1 ||
                       outputSinceLaunch().find("Can't open the device") != std::string::npos;
            },
            3000))
            << outputSinceLaunch() << logSinceLaunch();
        stopDaemon();
    }
    ::rmdir(folder.c_str());
    ::unlink(plain.c_str());
}

}  // namespace
}  // namespace serialpathtest
