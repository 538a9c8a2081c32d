// Pass counts of spray rasters and polishing edges through the running controller: the
// largest count taken runs without the controller's memory growing with it, the first count
// above is refused with the instruction's parameter message before anything moves.
#include <json/value.h>
#include <json/writer.h>
#include <sys/types.h>

#include <algorithm>
#include <string>
#include <vector>

#include "robot_session.h"
#include "sample_cell_daemon.h"

namespace {

using daemontest::parse;
using pendanttest::Frame;

constexpr int kTrajectoryParamError = 0x63A7;
constexpr long kGrowthLimitKiB = 100 * 1024;

long passResidentKiB(pid_t pid)
{
    const std::string status = testsupport::readFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::stol(status.substr(at + 6));
}

std::string passCompact(const Json::Value& v)
{
    Json::FastWriter w;
    w.omitEndingLineFeed();
    return w.write(v);
}

class PassCountDaemon : public daemontest::SampleCellPendantTest {
protected:
    int countCode(size_t mark, int code)
    {
        int n = 0;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command >= 0x2b03 && all[i].command <= 0x2b05 && parse(all[i].data)["code"].asInt() == code) ++n;
        return n;
    }
    // The trajectory refusals from mark on, once one has come: the message goes out on the
    // pendant's send queue and may come in after the run's end is logged.
    int refusals(size_t mark)
    {
        (void)daemontest::waitFor([&] { return countCode(mark, kTrajectoryParamError) > 0; }, daemontest::kWaitMs);
        return countCode(mark, kTrajectoryParamError);
    }
    // P001 the start, P002 five degrees of axis 1 away.
    void job(const std::string& name, const std::string& body)
    {
        const std::string text = "//DIR\n//JOB\n//NAME " + name +
                                 "\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                                 "P001 = 0,0,0,0,0,0,0,0,10,20,0,30,0,0\n"
                                 "P002 = 0,0,0,0,0,0,0,5,10,20,0,30,0,0\n"
                                 "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                                 "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
                                 body + "END\n";
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/" + name + ".JBR"), text));
    }
    size_t runEnds() const { return logCount("机器人1循环运行作业文件结束"); }
    // Run mode, servo on, the job from its first line; returns once its run task ended (also
    // after its check refused it), or once it runs.
    void runJob(const std::string& name, size_t& mark, bool awaitEnd = true)
    {
        const size_t ends = runEnds();
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, daemontest::kWaitMs));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(
            0x2501, std::string(R"({"robot":1,"jobname":")") + name + R"(","suffixname":".JBR","line":1,"index":1})"));
        if (awaitEnd) {
            ASSERT_TRUE(daemontest::waitFor([&] { return runEnds() > ends; }, 60000)) << name << logTail();
        } else {
            ASSERT_TRUE(pendant.waitFrame(
                0x3d03, mark, [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; },
                daemontest::kWaitMs))
                << name;
        }
    }
    void stopJob()
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":2})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x3d03, mark, [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; },
            daemontest::kWaitMs))
            << logTail();
    }
    std::string logTail() const
    {
        const std::string log = logSinceLaunch();
        return log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    }
    double joint1() { return ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03)["pos"][0].asDouble(); }
    // Trajectory 1: a 20 by 10 mm plane raster of lines from the pose, in its orientation.
    void writeTrajectory(const Json::Value& pose, int layers, int append)
    {
        Json::Value t(Json::objectValue);
        t["robot"] = 1;
        t["ID"] = 1;
        t["type"] = 0;
        t["kind"] = 1;
        t["layer"] = layers;
        t["append"] = append;
        const double area[4][3] = {{0, 0, 0}, {20, 0, 0}, {20, 10, 0}, {0, 10, 0}};
        for (const auto& corner : area) {
            Json::Value p(Json::arrayValue);
            for (int k = 0; k < 6; ++k) p.append(pose[k].asDouble() + (k < 3 ? corner[k] : 0.0));
            t["pos"].append(p);
        }
        ASSERT_TRUE(pendant.send(0x470a, passCompact(t)));
        Json::Value stored;
        ASSERT_TRUE(daemontest::waitFor(
            [&] {
                return daemontest::readJson(path("craft/spray/R1spray.json"), stored) &&
                       stored["spray"]["Trajectory"]["1"]["layerNum"].asInt() == layers &&
                       stored["spray"]["Trajectory"]["1"]["append"].asInt() == append;
            },
            daemontest::kWaitMs));
    }
    // Runs the job while the controller takes moves, then stops it: the controller answers and
    // its memory has not grown with the count.
    void runsWithinMemory(const std::string& name, const std::string& firstMove)
    {
        const pid_t pid = daemonPid();
        ASSERT_GT(pid, 0);
        const long before = passResidentKiB(pid);
        const size_t logged = logCount(firstMove);
        size_t mark = 0;
        runJob(name, mark, false);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(daemontest::waitFor([&] { return logCount(firstMove) >= logged + 3; }, 60000)) << logTail();
        long most = 0;
        for (int i = 0; i < 5; ++i) {
            EXPECT_FALSE(ask(0x5052, "", 0x5053).isNull());
            most = std::max(most, passResidentKiB(pid));
        }
        EXPECT_LT(most - before, kGrowthLimitKiB) << before << " KiB before";
        EXPECT_EQ(countCode(mark, kTrajectoryParamError), 0);
        stopJob();
        EXPECT_FALSE(ask(0x5052, "", 0x5053).isNull());
    }
};

TEST_F(PassCountDaemon, SprayRastersAboveTheMoveBoundAreRefusedAndTheLargestRuns)
{
    job("GO", "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n");
    job("PAINT",
        "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
        "SPRAY_MOVE ID = 1 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\nMOVJ P002 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n");
    start();
    if (HasFatalFailure()) return;
    size_t mark = 0;
    runJob("GO", mark);
    if (HasFatalFailure()) return;
    const Json::Value at = ask(0x2a02, R"({"robot":1,"coord":1})", 0x2a03)["pos"];
    ASSERT_GE(at.size(), 6u);
    // Layers times (extra passes + 2) moves, at most a million.
    const struct {
        int layers, append;
    } refused[] = {{500001, 0}, {1, 999999}, {10000000, 0}, {2147483647, 2147483647}};
    for (const auto& r : refused) {
        SCOPED_TRACE(std::to_string(r.layers) + " layers, " + std::to_string(r.append) + " extra");
        writeTrajectory(at, r.layers, r.append);
        if (HasFatalFailure()) return;
        runJob("PAINT", mark);
        if (HasFatalFailure()) return;
        EXPECT_EQ(refusals(mark), 1);
        // The move after the raster was not made.
        EXPECT_NEAR(joint1(), 0, 0.05);
    }

    // A raster run to its end logs its first moves and one summary, not a line a move.
    writeTrajectory(at, 10, 0);
    if (HasFatalFailure()) return;
    const size_t movesLogged = logCount("开始计算指令SPRAY_MOVL");
    runJob("PAINT", mark);
    if (HasFatalFailure()) return;
    EXPECT_EQ(countCode(mark, kTrajectoryParamError), 0);
    EXPECT_EQ(logCount("指令SPRAY_MOVE (ID=1)计算19段"), 1u) << logTail();
    EXPECT_EQ(logCount("开始计算指令SPRAY_MOVL") - movesLogged, 16u);

    writeTrajectory(at, 500000, 0);
    if (HasFatalFailure()) return;
    runsWithinMemory("PAINT", "开始计算指令SPRAY_MOVL");
}

TEST_F(PassCountDaemon, PolishingPassesAboveTheBoundAreRefusedAndTheLargestRuns)
{
    job("GO", "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n");
    const auto edge = [](int passes, int more) {
        return "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
               "POLISH_EDGE P002 V = 200 mm/s PL = 0 ACC = 30 DEC = 30 T = " +
               std::to_string(passes) + " ID = 1 ANGLE = 0 0\nPOLISH_CONTINUE ID = 1 TIMES = " + std::to_string(more) +
               " ANGLE = 0 0\nPOLISH_OFF ID = 1\n";
    };
    job("EDGE", edge(100001, 1));
    job("CONTINUE", edge(1, 100001));
    job("HUGE", edge(100000000, 1));
    job("LARGEST", edge(100000, 100000));
    start();
    if (HasFatalFailure()) return;
    size_t mark = 0;
    runJob("GO", mark);
    if (HasFatalFailure()) return;
    for (const char* name : {"EDGE", "CONTINUE", "HUGE"}) {
        SCOPED_TRACE(name);
        runJob(name, mark);
        if (HasFatalFailure()) return;
        EXPECT_EQ(refusals(mark), 1);
        EXPECT_NEAR(joint1(), 0, 0.05);
    }
    runsWithinMemory("LARGEST", "targetPos[");
}

}  // namespace
