// The daemon against what a careless operator, a crash or an attacker leaves behind: a closed
// standard output, stray signals, damaged configuration files, links in the job folder and
// names with line feeds. After each the controller still runs and answers the pendant.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "robot_session.h"
#include "sample_cell.h"

namespace {

using daemontest::DaemonTest;
using daemontest::kCommandPort;
using daemontest::PendantSession;
using daemontest::RobotdEndToEnd;

// The liveness request: the operating mode, answered with 0x2103.
bool answersModeRequest()
{
    pendanttest::PendantClient pendant;
    if (!pendant.connectWithin(kCommandPort, 30000) || !pendant.sendFrame(0x2102, "")) return false;
    for (int i = 0; i < 200; ++i) {
        const pendanttest::Frame f = pendant.readFrame();
        if (f.ok && f.command == 0x2103) return f.data.find("\"mode\"") != std::string::npos;
    }
    return false;
}

std::vector<std::string> namesStartingWith(const std::string& dir, const std::string& prefix)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (std::string(e->d_name).rfind(prefix, 0) == 0) names.push_back(e->d_name);
        }
        ::closedir(d);
    }
    return names;
}

bool isLink(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class RobotdHardening : public DaemonTest {};

TEST_F(RobotdHardening, AClosedStandardOutputDoesNotEndTheController)
{
    // As "robotd | head -c 0": every write to standard output meets a closed pipe.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ::close(out[0]);
    launchUntilStarted({}, out[1]);
    ::close(out[1]);
    EXPECT_GT(daemonPid(), 0);
    EXPECT_TRUE(answersModeRequest());
    stopDaemon();
}

// Started from a terminal, the detached daemon writes its console lines into
// "robotd.console" of its working directory, and nothing into the terminal.
TEST_F(RobotdHardening, ConsoleLinesGoToAFileNotIntoTheStartingTerminal)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    launchUntilStarted({}, terminal);
    ::close(terminal);
    // Sandbox lines and the start-up's own prints come during every start.
    EXPECT_TRUE(daemontest::waitFor([&] { return !testsupport::readFile(path("robotd.console")).empty(); }, 15000));
    ASSERT_EQ(::fcntl(master, F_SETFL, O_NONBLOCK), 0);
    char buf[256];
    const ssize_t n = ::read(master, buf, sizeof buf);
    EXPECT_LE(n, 0) << std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
    ::close(master);
    EXPECT_TRUE(answersModeRequest());
    stopDaemon();
}

TEST_F(RobotdHardening, HangUpAndUserSignalsAreLoggedAndTheControllerGoesOn)
{
    launchUntilStarted();
    const pid_t pid = daemonPid();
    ASSERT_GT(pid, 0);
    for (int signal : {SIGHUP, SIGUSR1, SIGUSR2}) ASSERT_EQ(::kill(pid, signal), 0);
    for (const char* name : {"(SIGHUP)", "(SIGUSR1)", "(SIGUSR2)"})
        EXPECT_TRUE(waitForLog(std::string(name) + ",忽略并继续运行", 10000)) << name << logSinceLaunch();
    EXPECT_EQ(daemonPid(), pid);
    EXPECT_TRUE(answersModeRequest());
    stopDaemon();
}

// SIGTERM, SIGINT and SIGQUIT end the controller in order whatever it does: a running job
// stopped, the drives powered off, a variable the pendant set in the file and no journal of
// it left, the log drained, exit status 0. QUIT is tried with the Modbus slave on, whose start
// used to replace the handlers by empty ones.
TEST_F(RobotdHardening, EndingSignalsStopTheJobPowerOffWriteTheFilesAndExitZero)
{
    ASSERT_TRUE(samplecell::seed(m_root));
    struct Case {
        int signal;
        const char* name;
        bool modbus;
    };
    const Case cases[] = {{SIGTERM, "SIGTERM", false}, {SIGINT, "SIGINT", false}, {SIGQUIT, "SIGQUIT", true}};
    int value = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int modbusPort = c.modbus ? daemontest::pickCommandPort(kCommandPort) : 0;
        if (c.modbus) {
            ASSERT_TRUE(daemontest::enableModbusTcpSlave(path("config/controller.json"), "127.0.0.1", modbusPort));
        }
        launchUntilStarted();
        if (c.modbus) {
            ASSERT_TRUE(
                waitForLog("Modbus:开始启动Modbus模块(TCP,127.0.0.1:" + std::to_string(modbusPort) + ")", 20000))
                << logSinceLaunch();
        }
        PendantSession pendant;
        ASSERT_TRUE(pendant.connect(30000));
        ASSERT_FALSE(pendant.ask(0x2101, R"({"mode":2})", 0x2103).isNull());
        ASSERT_FALSE(pendant.ask(0x2001, R"({"robot":1,"status":1})", 0x2003).isNull());
        size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"DEMO","suffixname":".JBR","line":1,"index":1})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x3d03, mark, [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; },
            30000))
            << logSinceLaunch();
        ++value;
        ASSERT_TRUE(pendant.send(0x5607, R"({"varName":"GI007","varValue":)" + std::to_string(value) + "}"));
        const Json::Value read = pendant.ask(0x560b, R"({"varName":"GI007","varType":2})", 0x560c);
        ASSERT_EQ(read["varValue"].asInt(), value);

        int status = 0;
        ASSERT_TRUE(signalDaemon(c.signal, status)) << logSinceLaunch();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        pendant.disconnect();
        EXPECT_TRUE(daemontest::waitFor([&] { return daemontest::processesIn(m_root).empty(); }, 15000));
        const std::string log = logSinceLaunch();
        const size_t received = log.find(std::string("(") + c.name + "),控制器按序退出");
        ASSERT_NE(received, std::string::npos) << log;
        const size_t stopped = log.find("执行robotJobStop命令", received);
        const size_t poweredOff = log.find("执行PowerOff命令", received);
        const size_t written = log.find("退出:文件已写入", received);
        EXPECT_NE(stopped, std::string::npos) << log.substr(received);
        EXPECT_NE(poweredOff, std::string::npos) << log.substr(received);
        EXPECT_LT(poweredOff, written) << log.substr(received);
        // Said once the drives are off, and only then.
        EXPECT_NE(log.find("退出:1台机器人已停止并断电", poweredOff), std::string::npos) << log.substr(received);
        EXPECT_EQ(log.find("退出:伺服未在", received), std::string::npos) << log.substr(received);
        EXPECT_NE(log.find("控制器已按序退出。", written), std::string::npos);
        Json::Value file;
        ASSERT_TRUE(daemontest::readJson(path("variant/variant.json"), file));
        EXPECT_EQ(file["varType"][1]["varValue"][6].asInt(), value);
        EXPECT_FALSE(daemontest::exists(path("variant/variant.journal")));
    }
}

// A damaged controller file is set aside and replaced by the defaults, which name no robot:
// the intact robot model and frame files stay as they are (the defaults cannot tell which
// robot they were made for), and the operator hears of the damaged file, not of missing ones.
TEST_F(RobotdHardening, ADamagedControllerFileLeavesTheRobotFilesAsTheyAre)
{
    ASSERT_TRUE(samplecell::seed(m_root));
    launchUntilStarted();
    stopDaemon();
    const std::vector<std::string> robotFiles = {"config/Robot_A.json", "config/userFrame_A.json",
                                                 "config/toolFrame_A.json"};
    std::vector<std::string> before;
    for (const std::string& f : robotFiles) {
        before.push_back(testsupport::readFile(path(f)));
        ASSERT_FALSE(before.back().empty()) << f;
    }
    const std::string good = testsupport::readFile(path("config/controller.json"));
    ASSERT_TRUE(testsupport::writeFile(path("config/controller.json"), good.substr(0, good.size() / 2)));

    launchUntilStarted();
    PendantSession pendant;
    ASSERT_TRUE(pendant.connect(30000));
    const auto messages = [&](int code) {
        std::vector<std::string> texts;
        for (const pendanttest::Frame& f : pendant.framesOf(0x2b03)) {
            const Json::Value v = daemontest::parse(f.data);
            if (v["code"].asInt() == code) texts.push_back(v["data"].asString());
        }
        return texts;
    };
    ASSERT_TRUE(daemontest::waitFor([&] { return !messages(0x4002).empty(); }, 15000)) << logSinceLaunch();
    EXPECT_EQ(messages(0x4002), std::vector<std::string>{"控制器启动配置文件格式错误"});
    EXPECT_EQ(messages(0x4001), std::vector<std::string>{});
    EXPECT_EQ(namesStartingWith(path("config"), "controller.json.damaged-").size(), 1u);
    EXPECT_EQ(logSinceLaunch().find("删除错误机器人类型文件"), std::string::npos) << logSinceLaunch();
    pendant.disconnect();
    stopDaemon();
    for (size_t i = 0; i < robotFiles.size(); ++i)
        EXPECT_EQ(testsupport::readFile(path(robotFiles[i])), before[i]) << robotFiles[i];
}

// What a crash, a hand edit or a careless copy leaves at a configuration path.
struct Damage {
    const char* name;
    // Plants the damage at path from its good content; the bytes (or the link target) that
    // must be kept.
    std::string (*plant)(const std::string& path, const std::string& good, const std::string& outside);
};

std::string plantText(const std::string& path, const std::string& text)
{
    ::unlink(path.c_str());
    EXPECT_TRUE(testsupport::writeFile(path, text));
    return text;
}

std::string plantLink(const std::string& path, const std::string& target)
{
    ::unlink(path.c_str());
    EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    return target;
}

const Damage kDamages[] = {
    {"cut_in_half", [](const std::string& p, const std::string& good,
                       const std::string&) { return plantText(p, good.substr(0, good.size() / 2)); }},
    {"invalid_json", [](const std::string& p, const std::string&,
                        const std::string&) { return plantText(p, "{\"version\": \"2.1.8\",, }"); }},
    {"empty", [](const std::string& p, const std::string&, const std::string&) { return plantText(p, ""); }},
    {"empty_array", [](const std::string& p, const std::string&, const std::string&) { return plantText(p, "[]"); }},
    {"dangling_link",
     [](const std::string& p, const std::string&, const std::string& o) { return plantLink(p, o + "/gone.json"); }},
    {"link_outside",
     [](const std::string& p, const std::string& good, const std::string& o) {
         const std::string target = o + "/" + p.substr(p.rfind('/') + 1);
         EXPECT_TRUE(testsupport::writeFile(target, good));
         return plantLink(p, target);
     }},
};

class RobotdDamagedConfig : public DaemonTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(RobotdDamagedConfig, IsKeptBesideTheDefaultsAndReportedAsUnusable)
{
    launchUntilStarted();
    stopDaemon();
    testsupport::TempDir outside;
    const std::vector<std::string> files = {"controller.json", "global.json", "Robot_A.json"};
    std::vector<std::string> planted;
    std::vector<std::string> outsideBefore;
    for (const std::string& name : files) {
        const std::string good = testsupport::readFile(path("config/" + name));
        ASSERT_FALSE(good.empty()) << name;
        planted.push_back(GetParam().plant(path("config/" + name), good, outside.path()));
        outsideBefore.push_back(testsupport::readFile(outside.file(name)));
    }

    launchUntilStarted();
    PendantSession pendant;
    ASSERT_TRUE(pendant.connect(30000));
    // The kept messages come on connection: the three files as unusable, none as missing.
    const auto codeCount = [&](int code) {
        int n = 0;
        for (const pendanttest::Frame& f : pendant.framesOf(0x2b03))
            if (daemontest::parse(f.data)["code"].asInt() == code) ++n;
        return n;
    };
    EXPECT_TRUE(daemontest::waitFor([&] { return codeCount(0x4002) >= 3; }, 15000)) << logSinceLaunch();
    EXPECT_EQ(codeCount(0x4001), 0);
    pendant.disconnect();

    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const std::string file = path("config/" + files[i]);
        Json::Value now;
        EXPECT_FALSE(isLink(file));
        EXPECT_TRUE(daemontest::readJson(file, now) && now.isObject() && now.size() > 0);
        const std::vector<std::string> kept = namesStartingWith(path("config"), files[i] + ".damaged-");
        ASSERT_EQ(kept.size(), 1u);
        const std::string copy = path("config/" + kept[0]);
        if (isLink(copy)) {
            EXPECT_EQ(daemontest::linkTarget(copy), planted[i]);
        } else {
            EXPECT_EQ(testsupport::readFile(copy), planted[i]);
        }
        // Nothing outside the working directory was written through a link.
        EXPECT_EQ(testsupport::readFile(outside.file(files[i])), outsideBefore[i]);
    }
    EXPECT_TRUE(answersModeRequest());
    stopDaemon();
}

INSTANTIATE_TEST_SUITE_P(Damages, RobotdDamagedConfig, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST_F(RobotdHardening, TemporariesOfInterruptedSavesAreRemovedAtStartUp)
{
    launchUntilStarted();
    stopDaemon();
    const std::vector<std::string> stale = {"config/controller.json.4242.0.tmp", "config/Robot_A.json.17.3.tmp",
                                            "variant/variant.json.99.1.tmp"};
    for (const std::string& name : stale) ASSERT_TRUE(testsupport::writeFile(path(name), "{\"half"));
    ASSERT_TRUE(testsupport::writeFile(path("config/notes.tmp"), "mine"));
    launchUntilStarted();
    const std::string log = logSinceLaunch();
    for (const std::string& name : stale) {
        EXPECT_FALSE(daemontest::exists(path(name))) << name;
        const size_t line = log.find("删除中断保存留下的临时文件<" + name + ">");
        EXPECT_NE(line, std::string::npos) << name;
        // Before the first configuration file is read.
        EXPECT_LT(line, log.find("检测并读取控制器启动配置参数文件"));
    }
    EXPECT_TRUE(daemontest::exists(path("config/notes.tmp")));
    stopDaemon();
}

// Job files behind links, and a job name with a line feed, through the pendant's job start.
class RobotdJobLinks : public RobotdEndToEnd {};

TEST_F(RobotdJobLinks, AJobBehindALinkIsNeverOpenedAndANameCannotSplitALogLine)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    testsupport::TempDir outside;
    // A job that would move the robot, outside the working directory.
    const std::string outsideJob = outside.file("MAIN.JBR");
    ASSERT_TRUE(testsupport::writeFile(outsideJob, testsupport::readFile(path("job/R1/MAIN.JBR"))));
    ASSERT_EQ(::mkdir(outside.file("folder.JBR").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(outsideJob.c_str(), path("job/R1/link.JBR").c_str()), 0);
    ASSERT_EQ(::symlink("/etc/shadow", path("job/R1/shadow.JBR").c_str()), 0);
    ASSERT_EQ(::symlink(outside.file("folder.JBR").c_str(), path("job/R1/folder.JBR").c_str()), 0);

    launchUntilStarted();
    PendantSession pendant;
    ASSERT_TRUE(pendant.connect(30000));
    size_t mark = pendant.count();
    runModeServoOn(pendant, mark, RunSpeed::Kept);
    if (HasFatalFailure()) return;
    for (const std::string name : {"link", "shadow", "folder"}) {
        SCOPED_TRACE(name);
        mark = pendant.count();
        ASSERT_TRUE(
            pendant.send(0x2501, R"({"robot":1,"jobname":")" + name + R"(","suffixname":".JBR","line":1,"index":1})"));
        const std::string refused = "机器人1作业文件<" + name + ">打开失败";
        EXPECT_TRUE(pendant.waitFrame(
            0x2b03, mark, [&](const Json::Value& v) { return v["code"].asInt() == 0x3002; }, 15000))
            << logSinceLaunch();
        EXPECT_TRUE(waitForLog(refused, 10000)) << logSinceLaunch();
        // The refused start ends its task before the next one is asked for.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        EXPECT_TRUE(pendant.framesOf(0x3501).empty()) << "a line of the linked job ran";
    }

    // A name with a line feed stays on its own log line (the name check refuses it later).
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"a\nb","suffixname":".JBR","line":1,"index":1})"));
    ASSERT_TRUE(waitForLog("name=a\\nb,", 15000)) << logSinceLaunch();
    const std::string log = logSinceLaunch();
    for (size_t at = log.find('\n'); at != std::string::npos && at + 1 < log.size(); at = log.find('\n', at + 1)) {
        EXPECT_NE(log.compare(at + 1, 2, "b,"), 0) << "a line begins with the name's second half";
    }
    pendant.disconnect();
    EXPECT_TRUE(answersModeRequest());
    stopDaemon();
}

}  // namespace
