// The README's "Try it" teaches a job with tools/pendant.py alone and runs it; the client's
// failures end it with one line and status 1.
#include <json/value.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "daemon_fixture.h"
#include "pendant_tool.h"
#include "robot_session.h"
#include "sample_cell.h"

namespace readmeteachtest {
namespace {

using daemontest::DaemonTest;

// The pendant lines of the README's "Try it" that name the job, as argument lists.
std::vector<std::vector<std::string>> readmeLines(const std::string& job)
{
    std::ifstream in(std::string(ROBOT_SOURCE_DIR) + "/README.md");
    const std::string prefix = "    python3 tools/pendant.py ";
    std::vector<std::vector<std::string>> lines;
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) inSection = line == "## Try it";
        if (!inSection || line.rfind(prefix, 0) != 0 || line.find(" " + job) == std::string::npos) continue;
        std::istringstream words(line.substr(prefix.size()));
        std::vector<std::string> args;
        for (std::string w; words >> w;) args.push_back(w);
        lines.push_back(args);
    }
    return lines;
}

// The 14 values of a point line of a job file, empty when there is none.
std::vector<double> pointValues(const std::string& jobText, const std::string& point)
{
    const size_t at = jobText.find("\n" + point + " = ");
    std::vector<double> values;
    if (at == std::string::npos) return values;
    std::istringstream in(jobText.substr(at + point.size() + 4, jobText.find('\n', at + 1) - at - point.size() - 4));
    for (std::string v; std::getline(in, v, ',');) values.push_back(std::atof(v.c_str()));
    return values;
}

class ReadmeTeachDaemon : public DaemonTest {
protected:
    void SetUp() override
    {
        DaemonTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(samplecell::seed(m_root));
    }
    pendanttool::Result pendant(const std::vector<std::string>& actions)
    {
        std::vector<std::string> args{"--timeout", "15", "--connect-timeout", "30"};
        args.insert(args.end(), actions.begin(), actions.end());
        return pendanttool::run(args, 90000);
    }
};

TEST_F(ReadmeTeachDaemon, TheTryItLinesTeachTwoPointsSaveAndRunTheJob)
{
    const std::vector<std::vector<std::string>> lines = readmeLines("PICK");
    ASSERT_EQ(lines.size(), 2u) << "the README's teaching lines";
    launchUntilStarted();

    const pendanttool::Result taught = pendant(lines[0]);
    ASSERT_EQ(taught.exitCode, 0) << taught.err << taught.out;
    const std::string job = testsupport::readFile(path("job/R1/PICK.JBR"));
    const std::vector<double> p1 = pointValues(job, "P001");
    const std::vector<double> p2 = pointValues(job, "P002");
    ASSERT_EQ(p1.size(), 14u) << job;
    ASSERT_EQ(p2.size(), 14u) << job;
    // P001 after turning axis 1, P002 after turning axis 2 as well.
    EXPECT_GT(std::fabs(p1[7]), 0.1) << job;
    EXPECT_NEAR(p1[8], 0.0, 1e-6) << job;
    EXPECT_NEAR(p2[7], p1[7], 1e-6) << job;
    EXPECT_GT(std::fabs(p2[8]), 0.1) << job;
    EXPECT_NE(job.find("\nNOP\nMOVJ P001 VJ = 20 % "), std::string::npos) << job;
    EXPECT_NE(job.find("\nMOVL P002 V = 100 mm/s "), std::string::npos) << job;
    EXPECT_NE(job.find("\nEND\n"), std::string::npos) << job;

    const pendanttool::Result ran = pendant(lines[1]);
    ASSERT_EQ(ran.exitCode, 0) << ran.err << ran.out;
    std::vector<int> done;
    for (const Json::Value& d : ran.dataOf("0x3501"))
        if (d["jobname"].asString() == "PICK") done.push_back(d["num"].asInt());
    EXPECT_NE(std::find(done.begin(), done.end(), 1), done.end()) << ran.out;
    EXPECT_NE(std::find(done.begin(), done.end(), 2), done.end()) << ran.out;
    EXPECT_TRUE(ran.dataOf("0x2b03").empty()) << ran.out;
    EXPECT_TRUE(waitForLog("机器人1循环运行作业文件结束", daemontest::kWaitMs)) << logSinceLaunch();
    // The job ends where it was taught to: at P002.
    const pendanttool::Result at = pendant({"pos"});
    ASSERT_EQ(at.exitCode, 0) << at.err;
    const Json::Value pos = at.dataOf("0x2a03").at(0)["pos"];
    for (Json::ArrayIndex i = 0; i < 6; ++i) EXPECT_NEAR(pos[i].asDouble(), p2[7 + i], 0.01) << "axis " << i + 1;
    stopDaemon();
}

// Runs the client with its standard output a pipe nobody reads any more.
pendanttool::Result runWithClosedOutput(const std::vector<std::string>& actions, const std::string& errFile)
{
    pendanttool::Result r;
    const pid_t child = ::fork();
    if (child == 0) {
        int out[2];
        if (::pipe(out) != 0) ::_exit(126);
        ::close(out[0]);
        ::dup2(out[1], STDOUT_FILENO);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) ::dup2(err, STDERR_FILENO);
        std::vector<std::string> argv{
            "/usr/bin/python3", pendanttool::scriptPath(), "--timeout", "15", "--connect-timeout", "30"};
        argv.insert(argv.end(), actions.begin(), actions.end());
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(&a[0]);
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    r.err = testsupport::readFile(errFile);
    return r;
}

TEST_F(ReadmeTeachDaemon, ARefusedRawRequestAndAClosedOutputEndTheClientWithOneLineAndStatusOne)
{
    launchUntilStarted();
    struct Case {
        const char* what;
        std::vector<std::string> actions;
        bool closedOutput;
        const char* says;
    };
    const Case cases[] = {
        {"a raw request the controller refuses", {"raw", "0x3121", "{}"}, false, "refused 0x3121"},
        {"a line without a job", {"movj", "1"}, false, "no job"},
        {"a point while the editor holds no job", {"point", "1"}, false, "0x3305"},
        {"a closed standard output", {"status"}, true, "standard output closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pendanttool::Result r =
            c.closedOutput ? runWithClosedOutput(c.actions, path("client.err")) : pendant(c.actions);
        EXPECT_EQ(r.exitCode, 1) << r.err << r.out;
        EXPECT_EQ(daemontest::occurrences(r.err, "\n"), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Traceback"), std::string::npos) << r.err;
    }
    stopDaemon();
}

// The payload of the README's continue line (the raw 0x2501 request with "continueRun"), as
// written there; empty when there is none.
std::string readmeContinuePayload()
{
    std::ifstream in(std::string(ROBOT_SOURCE_DIR) + "/README.md");
    const std::string prefix = "    python3 tools/pendant.py raw 0x2501 '";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) != 0 || line.find("\"continueRun\"") == std::string::npos) continue;
        const size_t end = line.rfind('\'');
        if (end > prefix.size()) return line.substr(prefix.size(), end - prefix.size());
    }
    return {};
}

// The README's continue, sent as written: a paused DEMO goes on from its breakpoint; after a
// servo-off it is answered with message 0x1001, and once the servo is on again it goes on.
TEST_F(ReadmeTeachDaemon, TheReadmeContinueGoesOnFromTheBreakpointAndAfterAServoOffIsTold0x1001)
{
    const std::string continueRun = readmeContinuePayload();
    ASSERT_FALSE(continueRun.empty()) << "no continue line in the README";
    launchUntilStarted();
    daemontest::PendantSession pendant;
    ASSERT_TRUE(pendant.connect(30000));
    const auto robot1 = [](int status) {
        return [status](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == status; };
    };
    // Ready (1) in run mode: the job's start switches the drives on.
    const auto servoOn = [&] {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, robot1(1), daemontest::kWaitMs));
    };
    const auto pause = [&] {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, robot1(1), daemontest::kWaitMs)) << logSinceLaunch();
    };
    const auto doneLine = [](const Json::Value& v) { return v["jobname"].asString() == "DEMO"; };
    // A continue that is taken: the run goes on, and its first done line is where it broke off.
    const auto continueTaken = [&] {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, continueRun));
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, robot1(2), daemontest::kWaitMs)) << logSinceLaunch();
        Json::Value first;
        ASSERT_TRUE(pendant.waitFrame(
            0x3501, mark,
            [&](const Json::Value& v) {
                first = v;
                return doneLine(v);
            },
            daemontest::kWaitMs));
        EXPECT_NE(first["num"].asInt(), 1) << "the run began anew";
        for (const pendanttest::Frame& f : pendant.framesOf(0x2b03))
            EXPECT_EQ(f.data.find("0x2501"), std::string::npos) << f.data;
    };

    ASSERT_TRUE(pendant.ask(0x2101, R"({"mode":2})", 0x2103)["mode"].asInt() == 2);
    servoOn();
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"DEMO","suffixname":".JBR","line":1,"index":1})"));
    // Paused in its first straight move, once the joint move before it is done.
    ASSERT_TRUE(pendant.waitFrame(
        0x3501, mark, [&](const Json::Value& v) { return doneLine(v) && v["num"].asInt() == 2; }, daemontest::kWaitMs))
        << logSinceLaunch();
    pause();
    continueTaken();
    pause();

    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":0})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, robot1(0), daemontest::kWaitMs));
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, continueRun));
    EXPECT_TRUE(pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x1001 && v["robot"].asInt() == 1; },
        daemontest::kWaitMs))
        << logSinceLaunch();

    servoOn();
    continueTaken();
    ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":2})"));
    stopDaemon();
}

// A servo-off of a servo that is off already (or ready, its deadman not held) is done at once
// in either mode: the controller sends no new state then, and the client used to wait for one.
TEST_F(ReadmeTeachDaemon, AServoOffOfAServoThatIsNotOnIsDoneAtOnce)
{
    launchUntilStarted();
    for (const std::vector<std::string>& actions : std::vector<std::vector<std::string>>{
             {"teach", "servo-off"},
             {"teach", "servo-on", "servo-off", "servo-off"},
             {"teach", "raw", "0x2001", R"({"robot":1,"status":1})", "servo-off"},
             {"run", "servo-off"},
             {"run", "servo-on", "servo-off", "servo-off"},
         }) {
        SCOPED_TRACE(actions.back() + " after " + actions[actions.size() - 2]);
        const pendanttool::Result r = pendant(actions);
        EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
        ASSERT_FALSE(r.dataOf("0x2003").empty()) << r.out;
        EXPECT_EQ(r.dataOf("0x2003").back()["status"].asInt(), 0) << r.out;
    }
    stopDaemon();
}

}  // namespace
}  // namespace readmeteachtest
