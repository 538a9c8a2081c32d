// The real daemon binary in a directory of its own: it comes up, answers the pendant on its
// command port, and leaves nothing running once stopped.
#include <dirent.h>
#include <sys/sem.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "daemon_fixture.h"

namespace {

using daemontest::DaemonTest;
using daemontest::kCommandPort;

class RobotdTest : public DaemonTest {};

TEST_F(RobotdTest, AnswersThePendantAndLeavesNothingBehindWhenStopped)
{
    ASSERT_TRUE(launch());
    ASSERT_FALSE(daemontest::processesIn(m_root).empty());

    pendanttest::PendantClient pendant;
    ASSERT_TRUE(pendant.connectWithin(kCommandPort, 60000)) << outputSinceLaunch();
    ASSERT_TRUE(pendant.sendFrame(0x2202, R"({"robot":1})"));
    pendanttest::Frame reply;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        pendanttest::Frame f = pendant.readFrame();
        if (f.ok && f.command == 0x2203) {
            reply = f;
            break;
        }
    }
    ASSERT_TRUE(reply.ok);
    EXPECT_NE(reply.data.find("\"coord\""), std::string::npos) << reply.data;
    EXPECT_TRUE(daemontest::exists(path("config/controller.json")));
    EXPECT_TRUE(daemontest::exists(path("job/R1")));
    // Its log writer works through the objects named for this test, not the defaults.
    EXPECT_GE(::semget(sys::logShm().fileLockKey, 0, 0), 0);
    EXPECT_TRUE(daemontest::exists("/dev/shm/sem." + sys::logShm().noticeName.substr(1)));

    pendant.close();
    stopDaemon();
}

// Positions of the texts in the log, in the order given; npos for a missing one.
std::vector<size_t> positions(const std::string& log, const std::vector<std::string>& texts)
{
    std::vector<size_t> out;
    for (const std::string& t : texts) out.push_back(log.find(t));
    return out;
}

TEST_F(RobotdTest, StartsInAnEmptyDirectoryInTheFixedOrder)
{
    launchUntilStarted();
    const std::string log = logSinceLaunch();
    const std::vector<std::string> order = {
        "****************控制器开始初始化。********************",
        "BIOS TIME : ",
        "获取本机唯一标识符为\"",
        "本机版本号为\"rc1-20.10.139-g7d1cd50-",
        "创建文件夹<config>",
        "创建文件夹<craft/punch>",
        "检测并读取控制器启动配置参数文件",
        "startEcMasterOver",
        "Start_Up_start",
        "伺服未连接。",
        "控制器初始化完成。",
    };
    const std::vector<size_t> at = positions(log, order);
    for (size_t i = 0; i < at.size(); ++i) {
        ASSERT_NE(at[i], std::string::npos) << order[i] << "\n" << log;
        if (i > 0) {
            EXPECT_LT(at[i - 1], at[i]) << order[i - 1] << " / " << order[i];
        }
    }
    // The main thread logs the memory figures once the start-up task exists, beside it.
    const size_t memory = log.find("SYSINFO:uptime:");
    ASSERT_NE(memory, std::string::npos);
    EXPECT_GT(memory, at[7]);
    int folders = 0;
    for (size_t p = log.find("创建文件夹<"); p != std::string::npos; p = log.find("创建文件夹<", p + 1)) ++folders;
    EXPECT_EQ(folders, 20);
    // The daemon kept the directory it was started in.
    for (const char* name : {"dump_log", "config/controller.json", "craft/punch", "log/logInfo.0", "job/R1"})
        EXPECT_TRUE(daemontest::exists(path(name))) << name;
    pendanttest::PendantClient pendant;
    EXPECT_TRUE(pendant.connectWithin(kCommandPort, 30000));
    pendant.close();
    stopDaemon();

    // A second start finds its tree: no folder is created again.
    launchUntilStarted();
    EXPECT_EQ(logSinceLaunch().find("创建文件夹<"), std::string::npos);
    stopDaemon();
}

// Files of a folder, without "." and "..".
std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    return names;
}

TEST_F(RobotdTest, AFatalSignalLeavesADumpAndItsPathOnStandardOutput)
{
    launchUntilStarted();
    const pid_t pid = daemonPid();
    ASSERT_GT(pid, 0);
    struct stat folder {};
    ASSERT_EQ(::stat(path("dump_log").c_str(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_TRUE(filesIn(path("dump_log")).empty());

    ASSERT_EQ(::kill(pid, SIGSEGV), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;

    const std::vector<std::string> dumps = filesIn(path("dump_log"));
    ASSERT_EQ(dumps.size(), 1u);
    const std::string out = outputSinceLaunch();
    const size_t line = out.find("Dump path: ");
    ASSERT_NE(line, std::string::npos) << out;
    const size_t end = out.find('\n', line);
    ASSERT_NE(end, std::string::npos);
    const std::string dumpPath = out.substr(line + 11, end - line - 11);
    EXPECT_NE(dumpPath.find("dump_log/"), std::string::npos) << dumpPath;
    EXPECT_EQ(dumpPath.substr(dumpPath.rfind('/') + 1), dumps[0]);
    EXPECT_FALSE(testsupport::readFile(path("dump_log/" + dumps[0])).empty());
    // The log writer notices its controller is gone and ends by itself.
    EXPECT_TRUE(daemontest::waitFor([&] { return daemontest::processesIn(m_root).empty(); }, 15000));
}

TEST_F(RobotdTest, ARestartKeepsAnExistingDumpFolderAsItIs)
{
    ASSERT_EQ(::mkdir(path("dump_log").c_str(), 0750), 0);
    ASSERT_EQ(::chmod(path("dump_log").c_str(), 0750), 0);
    launchUntilStarted();
    struct stat folder {};
    ASSERT_EQ(::stat(path("dump_log").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0750u);
    stopDaemon();
}

struct OverrideCase {
    const char* name;
    std::vector<std::string> args;
    const char* logged;  // the override line, or null for none
};

class RobotdOverrideTest : public DaemonTest, public ::testing::WithParamInterface<OverrideCase> {};

// Only the log line shows the override here: the address itself goes to the unbind seam,
// which the unit tests of the unbind record.
TEST_P(RobotdOverrideTest, LogsTheBusOverrideOnlyWithExactlyTwoArguments)
{
    const OverrideCase& c = GetParam();
    launchUntilStarted(c.args);
    const std::string log = logSinceLaunch();
    if (c.logged == nullptr) {
        EXPECT_EQ(log.find("upLoadType="), std::string::npos);
    } else {
        const size_t line = log.find(c.logged);
        ASSERT_NE(line, std::string::npos) << log.substr(0, 2000);
        // Logged by the unbind step, after the start banner and before the folder check.
        EXPECT_GT(line, log.find("本机版本号为"));
        EXPECT_LT(line, log.find("startEcMasterOver"));
    }
    stopDaemon();
}

INSTANTIATE_TEST_SUITE_P(Arguments, RobotdOverrideTest,
                         ::testing::Values(OverrideCase{"None", {}, nullptr}, OverrideCase{"One", {"5"}, nullptr},
                                           OverrideCase{"Three", {"a", "5", "b"}, nullptr},
                                           OverrideCase{"HexDigit", {"a", "5"}, "upLoadType=5\r\n"},
                                           OverrideCase{"NotHex", {"a", "zz"}, "upLoadType=zz\r\n"}),
                         [](const ::testing::TestParamInfo<OverrideCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
