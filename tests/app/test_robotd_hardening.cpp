// The daemon against what a careless operator, a crash or an attacker leaves behind: a closed
// standard output, stray signals, damaged configuration files, links in the job folder and
// names with line feeds. After each the controller still runs and answers the pendant.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "robot_session.h"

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
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, 10000));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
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
