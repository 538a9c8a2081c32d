// Seam searches in jobs through the whole controller: a searched offset shifts the moves of its
// section, SEARCH_CALC turns stored points into an offset and a user frame, the checks refuse
// sections and sequences that cannot run, and the runs report what they cannot do.
#include <json/value.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../io/fake_exio_box.h"
#include "../remote/test_modbus_peers.h"
#include "laser_sensor_entry.h"
#include "robot_session.h"

namespace {

using daemontest::parse;
using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::RobotdEndToEnd;
using daemontest::writeJson;

// Writes the laser-sensor file under the craft folder craft, making its folders.
bool writeLaserTrackFile(const std::string& craft, const Json::Value& file)
{
    ::mkdir(craft.c_str(), 0755);
    ::mkdir((craft + "/seamtrack").c_str(), 0755);
    return writeJson(craft + "/seamtrack/lasertrack.json", file);
}

// A job of the six-axis cell: P001 and P002 of every job, extra position lines, then the body.
std::string seamSearchJob(const std::string& name, const std::string& positions, const std::string& body)
{
    return "//DIR\n//JOB\n//NAME " + name +
           "\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
           "P001 = 0,0,0,0,0,0,0,0,20,30,0,40,0,0\n"
           "P002 = 0,0,0,0,0,0,0,10,22,28,0,40,0,0\n" +
           positions +
           "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
           "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n" +
           body + "END\n";
}

// A base Cartesian position line (x, y, z in mm, no rotation).
std::string seamCartesian(const char* name, double x, double y, double z)
{
    return std::string(name) + " = 1,1,0,0,0,0,0," + std::to_string(x) + "," + std::to_string(y) + "," +
           std::to_string(z) + ",0,0,0,0\n";
}

// The log line of every job run's end, refused ones included.
const char* const kRunEnded = "机器人1循环运行作业文件结束";
const char* const kRunStarted = "机器人1开始循环运行作业文件";

const std::string kSeamSearchMove = "MOVL P002 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\n";

Json::Value seamBasePose(PendantSession& pendant)
{
    const size_t mark = pendant.count();
    Json::Value at;
    if (!pendant.send(0x2a02, R"({"robot":1,"coord":1})")) return at;
    pendant.waitFrame(
        0x2a03, mark, [](const Json::Value&) { return true; }, 10000);
    for (size_t i = mark; i < pendant.frames().size(); ++i)
        if (pendant.frames()[i].command == 0x2a03) at = parse(pendant.frames()[i].data);
    return at["pos"];
}

class SeamSearchDaemon : public RobotdEndToEnd {
protected:
    // The operator message of code among the frames from mark, or null.
    static Json::Value messageOf(PendantSession& pendant, size_t mark, int code)
    {
        const std::vector<daemontest::Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i) {
            if (all[i].command != 0x2b03) continue;
            const Json::Value v = parse(all[i].data);
            if (v["code"].asInt() == code) return v;
        }
        return Json::Value();
    }
    bool waitMessage(PendantSession& pendant, size_t mark, int code, int timeoutMs = 30000)
    {
        return daemontest::waitFor([&] { return !messageOf(pendant, mark, code).isNull(); }, timeoutMs);
    }
    // Starts the job in run mode from its first line (the servo is on).
    void startJob(PendantSession& pendant, const std::string& job)
    {
        // A start while the job before is still ending is refused: its stopped status comes
        // before its end. A paused job never ends; the wait then runs out and the start goes.
        (void)daemontest::waitFor(
            [&] {
                const std::string log = logSinceLaunch();
                return daemontest::occurrences(log, kRunStarted) <= daemontest::occurrences(log, kRunEnded);
            },
            30000);
        ASSERT_TRUE(
            pendant.send(0x2501, R"({"robot":1,"jobname":")" + job + R"(","suffixname":".JBR","line":1,"index":1})"));
    }
    void writeJob(const std::string& name, const std::string& positions, const std::string& body)
    {
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/" + name + ".JBR"), seamSearchJob(name, positions, body)));
    }
    // The job ran to its end: the moved pose relative to the plain move's.
    void expectShifted(const Json::Value& plain, const Json::Value& moved, const double shift[3])
    {
        ASSERT_GE(plain.size(), 6u) << logSinceLaunch();
        ASSERT_GE(moved.size(), 6u) << logSinceLaunch();
        for (Json::ArrayIndex i = 0; i < 6; ++i) {
            const double expected = plain[i].asDouble() + (i < 3 ? shift[i] : 0.0);
            EXPECT_NEAR(moved[i].asDouble(), expected, 0.05) << i;
        }
    }
};

TEST_F(SeamSearchDaemon, SearchedOffsetAndCalculatedOffsetShiftTheMovesOfTheirSection)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    writeJob("PLAIN", "", kSeamSearchMove);
    writeJob("SHIFT", seamCartesian("P005", 10, 0, 0), "SEARCH_OFFSET P005\n" + kSeamSearchMove + "SEARCH_OFFSETEND\n");
    writeJob("AFTER", seamCartesian("P005", 10, 0, 0), "SEARCH_OFFSET P005\nSEARCH_OFFSETEND\n" + kSeamSearchMove);
    // The two points moved by (+2, 0, +1) and (0, -3, +1) from their base points.
    writeJob("CALC",
             seamCartesian("P011", 102, 0, 51) + seamCartesian("P012", 0, 97, 51) + seamCartesian("P013", 0, 0, 0) +
                 seamCartesian("P021", 0, 0, 0) + seamCartesian("P022", 100, 0, 0) + seamCartesian("P023", 30, 50, 0),
             "SEARCH_CALC PART = 0 TYPE = 1 P011 P012 P013\nSEARCH_OFFSET P013\n" + kSeamSearchMove +
                 "SEARCH_OFFSETEND\nSEARCH_CALC PART = 0 TYPE = 5 P021 P022 P023 5\n");
    Json::Value points;
    points["controllerID"] = "x";
    points["basePoint"]["P011"] = parse("[1,1,0,0,0,0,0,100,0,50,0,0,0,0]");
    points["basePoint"]["P012"] = parse("[1,1,0,0,0,0,0,0,100,50,0,0,0,0]");
    ::mkdir(path("craft").c_str(), 0777);
    ::mkdir(path("craft/seamtrack").c_str(), 0777);
    ASSERT_TRUE(testsupport::writeFile(path("craft/seamtrack/searchPoints.json"), points.toStyledString()));
    // Frame 5 lies beyond the file's three entries.
    Json::Value user;
    ASSERT_TRUE(readJson(path("config/userFrame_A.json"), user));
    user["User"]["data"].resize(3);
    ASSERT_TRUE(writeJson(path("config/userFrame_A.json"), user));

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runJobToItsEnd(pendant, "PLAIN", mark);
    if (HasFatalFailure()) return;
    const Json::Value plain = seamBasePose(pendant);
    const double tenInX[3] = {10, 0, 0};
    const double none[3] = {0, 0, 0};
    const double calculated[3] = {2, -3, 1};
    struct Case {
        const char* job;
        const double* shift;
    };
    for (const Case& c : {Case{"SHIFT", tenInX}, Case{"AFTER", none}, Case{"CALC", calculated}}) {
        SCOPED_TRACE(c.job);
        mark = pendant.count();
        runJobToItsEnd(pendant, c.job, mark);
        if (HasFatalFailure()) return;
        expectShifted(plain, seamBasePose(pendant), c.shift);
    }
    EXPECT_TRUE(waitForLog("偏移点位 coord:1 pos:10.000000,0.000000,0.000000", 5000)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("垂直两边上两点计算偏移", 5000));

    // The frame from three points: origin at the foot of the perpendicular, X towards the first.
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            Json::Value v;
            if (!readJson(path("config/userFrame_A.json"), v)) return false;
            const Json::Value& data = v["User"]["data"];
            if (data.size() != 6) return false;
            const Json::Value& e = data[5];
            const double o[3] = {30, 0, 0}, x[3] = {0, 0, 0}, y[3] = {30, 1, 0};
            for (Json::ArrayIndex i = 0; i < 3; ++i) {
                if (std::fabs(e["O"][i].asDouble() - o[i]) > 1e-6 || std::fabs(e["X"][i].asDouble() - x[i]) > 1e-6 ||
                    std::fabs(e["Y"][i].asDouble() - y[i]) > 1e-6)
                    return false;
            }
            return e["result"]["O"].asBool() && data[4].isObject() && e["Calibration"].size() == 6;
        },
        15000))
        << testsupport::readFile(path("config/userFrame_A.json"));
    pendant.disconnect();
}

// Lines the check refuses before the job runs: the message names the robot and the search.
TEST_F(SeamSearchDaemon, TheCheckRefusesSearchSequencesAndOffsetSectionsThatCannotRun)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    const std::string points = seamCartesian("P005", 10, 0, 0) + seamCartesian("P003", 0, 0, 0);
    struct Case {
        const char* name;
        std::string body;
        int code;
        std::string positions;
    };
    const std::vector<Case> cases = {
        {"NOEND", "SEARCH_START ID = 1 TYPE = 2\n", 0x637b, points},
        {"NOSTART", "SEARCH_END ID = 2\n", 0x637e, points},
        {"NOPOINT",
         "SEARCH_START ID = 1 TYPE = 2\nSEARCH_DYNAMIC P001 ID = 1 TYPE = 0 V = 50 PL = 0 ACC = 100\n"
         "SEARCH_END ID = 1\n",
         0x637c, points},
        {"NOPREP", "SEARCH_START ID = 1 TYPE = 2\nSEARCH_DYNAMIC P002 ID = 1 1 TYPE = 1 P003 0\nSEARCH_END ID = 1\n",
         0x637d, points},
        {"OFFIF", "SEARCH_OFFSET P005\nIF (DIN3 >= 1)\n" + kSeamSearchMove + "ENDIF\nSEARCH_OFFSETEND\n", 0x6381,
         points},
        {"OFFTOFF", "SEARCH_OFFSET P005\nTOFFSETON BF 0 0 10 0 0 0 0\nSEARCH_OFFSETEND\n", 0x6382, points},
        {"OFFSTART", "SEARCH_OFFSET P005\nSEARCH_START ID = 1 TYPE = 2\nSEARCH_END ID = 1\nSEARCH_OFFSETEND\n", 0x6380,
         points},
        {"OFFNOEND", "SEARCH_OFFSET P005\n" + kSeamSearchMove, 0x637f, points},
        {"LONEEND", "SEARCH_OFFSETEND\n", 0x6383, points},
        {"FRAME0", "SEARCH_CALC PART = 0 TYPE = 5 P001 P002 P005 0\n", 0x1643, points},
        {"UNKNOWN", "SEARCH_CALC PART = 0 TYPE = 0 P009 P005\n", 0x1612, points},
        {"HBNOOFF", "SEARCH_INITIALIZE ID = 2 PRO = 1 CORR = 0\n", 0x6384, points},
        {"HBLONEOFF", "SEARCH_OFF ID = 2\n", 0x6385, points},
        {"HBTOOL",
         "SEARCH_INITIALIZE ID = 1 PRO = 1 CORR = 0\nSEARCH_CALBR ID = 1 USER = 1 PART = 1 TASK = 1 TOOL = 1000\n"
         "SEARCH_OFF ID = 1\n",
         0x1649, points},
        {"HBUSER0", "SEARCH_CANCELCORR ID = 1 USER = 0\n", 0x1643, points},
    };
    for (const Case& c : cases) writeJob(c.name, c.positions, c.body);
    // An ENDIF inside a section passes: the job runs to its end.
    writeJob("OFFENDIF", points, "IF (DIN3 >= 1)\nSEARCH_OFFSET P005\nENDIF\nSEARCH_OFFSETEND\n");

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mark = pendant.count();
        // A refused job switches the servo off: on again for the next.
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        const int ended = daemontest::occurrences(logSinceLaunch(), kRunEnded);
        startJob(pendant, c.name);
        EXPECT_TRUE(waitMessage(pendant, mark, c.code)) << std::hex << c.code << "\n" << logSinceLaunch();
        EXPECT_TRUE(
            daemontest::waitFor([&] { return daemontest::occurrences(logSinceLaunch(), kRunEnded) > ended; }, 20000));
        const Json::Value m = messageOf(pendant, mark, c.code);
        if (c.code == 0x637b || c.code == 0x637e || c.code == 0x6380) {
            EXPECT_NE(m["data"].asString().find("机器人1寻位"), std::string::npos) << m.toStyledString();
        }
        if (c.code == 0x6384 || c.code == 0x6385) {
            EXPECT_NE(m["data"].asString().find("机器人1寻位2"), std::string::npos) << m.toStyledString();
        }
        if (c.code == 0x1612) {
            EXPECT_NE(m["data"].asString().find("P009"), std::string::npos) << m.toStyledString();
        }
    }
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    startJob(pendant, "OFFENDIF");
    const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
    const auto running = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; };
    EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, running, 20000)) << logSinceLaunch();
    EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << logSinceLaunch();
    EXPECT_TRUE(messageOf(pendant, mark, 0x6381).isNull());
    pendant.disconnect();
}

// What the runs of a touch search report when a line cannot do its part.
TEST_F(SeamSearchDaemon, SearchRunsReportWhatTheyCannotDo)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    const std::string points = seamCartesian("P003", 0, 0, 0);
    struct Case {
        const char* name;
        const char* body;
        std::vector<int> codes;
        const char* log;
    };
    const std::vector<Case> cases = {
        {"LASER1", "SEARCH_START ID = 1 TYPE = 1\nSEARCH_END ID = 1\n", {0x636c}, "暂不支持该种类型激光器"},
        {"STATIC",
         "SEARCH_START ID = 1 TYPE = 2\nSEARCH_STATIC ID = 1 1 P003 0\nSEARCH_END ID = 1\n",
         {0x6372},
         "静态寻位1错误:-11"},
        // The prepare after the end goes on; the search after it has no start point.
        {"LATE",
         "SEARCH_START ID = 3 TYPE = 2\nSEARCH_END ID = 3\n"
         "SEARCH_DYNAMIC P001 ID = 3 TYPE = 0 V = 50 PL = 0 ACC = 100\nSEARCH_DYNAMIC P002 ID = 3 1 TYPE = 1 P003 0\n"
         "SEARCH_START ID = 3 TYPE = 2\nSEARCH_END ID = 3\n",
         {0x6355, 0x6356},
         "动态寻位3错误:-13"},
    };
    for (const Case& c : cases) writeJob(c.name, points, c.body);
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        startJob(pendant, c.name);
        for (int code : c.codes) EXPECT_TRUE(waitMessage(pendant, mark, code)) << std::hex << code << logSinceLaunch();
        EXPECT_TRUE(waitForLog(c.log, 30000)) << logSinceLaunch();
        EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << logSinceLaunch();
    }
    pendant.disconnect();
}

// The welder on the controller IO behind the EXIO box: the search output and the touch input.
class TouchSearchDaemon : public SeamSearchDaemon {
protected:
    static constexpr int kSearchOut = 5;
    static constexpr int kTouchIn = 2;
    void touchCell()
    {
        prepareSixAxisRobot();
        if (HasFatalFailure()) return;
        Json::Value craft;
        ASSERT_TRUE(readJson(path("craft/weld/weldcraft.json"), craft));
        craft["machineChoose"]["controlMode"] = 0;
        craft["IO"]["DO_searchmode"] = kSearchOut;
        craft["IO"]["DI_seeksuccess"] = kTouchIn;
        ASSERT_TRUE(writeJson(path("craft/weld/weldcraft.json"), craft));
        // The box on its fixed port, at a loopback address of this test's own.
        ASSERT_TRUE(daemontest::waitFor(
            [&] {
                box = std::make_unique<iotest::FakeExioBox>(5005, daemontest::exioLoopbackAddress());
                return box->ok();
            },
            daemontest::kWaitMs));
        Json::Value ctl;
        ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
        ctl["IO"]["exio"]["address"] = daemontest::exioLoopbackAddress();
        ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    }
    // The search output's states in the order the box saw them.
    std::vector<int> searchOutputStates()
    {
        std::vector<int> out;
        for (const auto& p : iotest::exioPackets(box->received())) {
            if (p.first != 50 || p.second.size() < 3) continue;
            if ((p.second[0] | (p.second[1] << 8)) == kSearchOut - 1) out.push_back(p.second[2]);
        }
        return out;
    }
    void setTouch(bool on)
    {
        const int bits = on ? 1 << (kTouchIn - 1) : 0;
        ASSERT_TRUE(box->send(iotest::exioPacket(256, {static_cast<uint8_t>(bits), 0})));
    }
    static double distance(const Json::Value& a, const Json::Value& b)
    {
        if (a.size() < 3 || b.size() < 3) return -1;
        double d = 0;
        for (Json::ArrayIndex i = 0; i < 3; ++i) d += std::pow(a[i].asDouble() - b[i].asDouble(), 2);
        return std::sqrt(d);
    }
    // The touch cell with the job that searches from P001 along P004 for P003 and moves there,
    // started in run mode with the servo on; stopTimeMs, when given, the robot's stop time.
    void pausedSearchCell(PendantSession& pendant, const std::string& job, int stopTimeMs = 0)
    {
        touchCell();
        if (HasFatalFailure()) return;
        if (stopTimeMs > 0) {
            Json::Value model;
            ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
            model["stopTime"] = stopTimeMs;
            ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));
        }
        writeJob(job, "P003 = 0,0,0,0,0,0,0,0,20,30,0,40,0,0\nP004 = 0,0,0,0,0,0,0,3,20,30,0,40,0,0\n",
                 "SEARCH_START ID = 1 TYPE = 2\nSEARCH_DYNAMIC P001 ID = 1 TYPE = 0 V = 50 PL = 0 ACC = 100\n"
                 "SEARCH_DYNAMIC P004 ID = 1 1 TYPE = 1 P003 0\nSEARCH_END ID = 1\n"
                 "MOVL P003 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n");
        launchWithPendant(pendant);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitForLog("exio IO模块已连接", 20000)) << logSinceLaunch();
        runModeServoOn(pendant, pendant.count(), RunSpeed::FullConfirmed);
    }
    // The search move's speed, mm/s, in the search's settings.
    void setSearchSpeed(PendantSession& pendant, double speed)
    {
        Json::Value set =
            parse(R"({"robot":1,"craftid":1,"touchSearch":{"baseFlag":false,"isChangePose":false,)"
                  R"("distance":100,"deviationLimit":500,"compensation":0,"autoReturn":true,)"
                  R"("autoDistance":20,"autoVel":100,"2ndSwitchon":false,"2ndDistance":50,"2ndVel":10,)"
                  R"("2ndDeviationLimit":500,"2ndAutoReturn":true,"2ndAutoDistance":20,"2ndAutoVel":100}})");
        set["touchSearch"]["vel"] = speed;
        const size_t asked = pendant.count();
        ASSERT_TRUE(pendant.send(0x4160, daemontest::compactOf(set)));
        ASSERT_TRUE(pendant.send(0x4161, R"({"robot":1,"craftid":1})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x4162, asked, [&](const Json::Value& v) { return v["touchSearch"]["vel"].asDouble() == speed; }, 10000))
            << logSinceLaunch();
    }
    // The pauses' stop ramps logged to their end so far.
    int stopsAtRest() { return daemontest::occurrences(logSinceLaunch(), "机器人1停止段输出结束"); }
    // After a continue: follows the arm (along the search direction, the farthest it came kept in
    // farthest) to the search's return and the return's first moments, where it backs off and no
    // further on; then ends the contact and waits for the job's end, with no failed search more.
    void followToTheJobsEnd(PendantSession& pendant, const std::function<double(const Json::Value&)>& along,
                            int returns, size_t resumed, int failed, double& farthest)
    {
        ASSERT_TRUE(daemontest::waitFor(
            [&] {
                farthest = std::max(farthest, along(seamBasePose(pendant)));
                return daemontest::occurrences(logSinceLaunch(), "动态一次寻位自动返回") > returns;
            },
            20000))
            << logSinceLaunch();
        for (int i = 0; i < 20; ++i) farthest = std::max(farthest, along(seamBasePose(pendant)));
        setTouch(false);
        ASSERT_TRUE(pendant.waitFrame(0x3d03, resumed, daemontest::servoStatus(0), 60000)) << logSinceLaunch();
        EXPECT_EQ(daemontest::occurrences(logSinceLaunch(), "动态寻位失败"), failed);
    }
    // Starts the job and pauses it 10 mm into its search move (searches: the search starts
    // logged before); start: the pose the search move set off from, at: where the arm rests,
    // or, atRest false, where it was when the pause was asked (the pause's stop not waited for).
    void pauseTheSearchMove(PendantSession& pendant, const std::string& job, int searches, Json::Value& start,
                            Json::Value& at, bool atRest = true)
    {
        startJob(pendant, job);
        ASSERT_TRUE(daemontest::waitFor(
            [&] { return daemontest::occurrences(logSinceLaunch(), "动态一次寻位开始") > searches; }, 30000))
            << logSinceLaunch();
        start = seamBasePose(pendant);
        ASSERT_TRUE(daemontest::waitFor(
            [&] {
                at = seamBasePose(pendant);
                return distance(at, start) >= 10.0;
            },
            30000));
        const int rests = stopsAtRest();
        const size_t paused = pendant.count();
        ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x3d03, paused, daemontest::servoStatus(1), 10000)) << logSinceLaunch();
        if (!atRest) return;
        // At rest once the stop ramp has ended: two poses alike are no sign of it, as two readings
        // within one bus cycle are alike while the arm still brakes.
        ASSERT_TRUE(daemontest::waitFor([&] { return stopsAtRest() > rests; }, 10000)) << logSinceLaunch();
        at = seamBasePose(pendant);
    }
    // A contact now, until the search has stopped on it (cuts: the stops logged before).
    void touchUntilTheSearchStops(int cuts)
    {
        setTouch(true);
        ASSERT_TRUE(daemontest::waitFor(
            [&] { return daemontest::occurrences(logSinceLaunch(), "touch search stop ******** 222") > cuts; }, 10000))
            << logSinceLaunch();
    }
    std::unique_ptr<iotest::FakeExioBox> box;
};

TEST_F(TouchSearchDaemon, ATouchStopsTheSearchMoveAndItsPoseBecomesThePosition)
{
    touchCell();
    if (HasFatalFailure()) return;
    const std::string search =
        "SEARCH_START ID = 1 TYPE = 2\n"
        "SEARCH_DYNAMIC P001 ID = 1 TYPE = 0 V = 50 PL = 0 ACC = 100\n"
        "SEARCH_DYNAMIC P004 ID = 1 1 TYPE = 1 P003 0\n"
        "SEARCH_END ID = 1\n";
    const std::string positions = "P003 = 0,0,0,0,0,0,0,0,20,30,0,40,0,0\nP004 = 0,0,0,0,0,0,0,3,20,30,0,40,0,0\n";
    writeJob("TOUCH", positions, search + "TIMER T = 3\nMOVL P003 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n");
    writeJob("NOTOUCH", positions, search);
    writeJob("SAME", positions,
             "SEARCH_START ID = 1 TYPE = 2\nSEARCH_DYNAMIC P001 ID = 1 TYPE = 0 V = 50 PL = 0 ACC = 100\n"
             "SEARCH_DYNAMIC P001 ID = 1 1 TYPE = 1 P003 0\nSEARCH_END ID = 1\n");

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("exio IO模块已连接", 20000)) << logSinceLaunch();
    size_t mark = pendant.count();
    runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;

    // The poses of the run, and the touch raised 30 mm into the search move.
    box->clearReceived();
    mark = pendant.count();
    startJob(pendant, "TOUCH");
    ASSERT_TRUE(
        daemontest::waitFor([&] { return logSinceLaunch().find("动态一次寻位开始") != std::string::npos; }, 30000))
        << logSinceLaunch();
    const Json::Value start = seamBasePose(pendant);
    std::vector<double> travel;
    bool touched = false;
    for (int i = 0; i < 2000 && !touched; ++i) {
        const double d = distance(seamBasePose(pendant), start);
        travel.push_back(d);
        if (d >= 30.0) {
            setTouch(true);
            touched = true;
        }
    }
    ASSERT_TRUE(touched) << logSinceLaunch();
    // The farthest point of the search move is where the robot stopped at the touch.
    double farthest = travel.back();
    for (int i = 0; i < 2000 && logSinceLaunch().find("动态一次寻位自动返回") == std::string::npos; ++i)
        farthest = std::max(farthest, distance(seamBasePose(pendant), start));
    ASSERT_TRUE(waitForLog("动态一次寻位自动返回", 20000)) << logSinceLaunch();
    setTouch(false);
    // The wire back off the contact by autoDistance (20 mm).
    ASSERT_TRUE(waitForLog("作业文件执行SEARCH_END", 30000)) << logSinceLaunch();
    const double returned = distance(seamBasePose(pendant), start);
    const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << logSinceLaunch();
    const double atP003 = distance(seamBasePose(pendant), start);
    EXPECT_GE(atP003, 30.0 - 0.5) << logSinceLaunch();
    EXPECT_LE(atP003, travel.back() + 2.0);
    EXPECT_NEAR(atP003, farthest, 0.5);
    EXPECT_NEAR(returned, atP003 - 20.0, 0.5) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("修正寻位P003", 5000));
    // On from SEARCH_START to SEARCH_END.
    const std::vector<int> states = searchOutputStates();
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states.front(), 1);
    EXPECT_EQ(states.back(), 0);
    Json::Value points;
    ASSERT_TRUE(readJson(path("craft/seamtrack/searchPoints.json"), points));
    EXPECT_TRUE(points["touchMovVector"].isMember("P003"));

    // The direction point on the start point: no move, the job ends.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    startJob(pendant, "SAME");
    EXPECT_TRUE(waitMessage(pendant, mark, 0x6357)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("动态寻位1错误:-11", 20000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << logSinceLaunch();

    // No touch: the job pauses, the touch vector is gone.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    startJob(pendant, "NOTOUCH");
    ASSERT_TRUE(waitForLog("动态寻位失败", 60000)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("机器人1程序运行暂停", 10000));
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            Json::Value v;
            return readJson(path("craft/seamtrack/searchPoints.json"), v) && !v["touchMovVector"].isMember("P003");
        },
        10000));
    pendant.disconnect();
}

// A touch search paused on its way keeps watching the wire: a contact while the arm stands in the
// pause, or after the continue, stops the search move there, and the job goes on with the contact.
TEST_F(TouchSearchDaemon, AContactInOrAfterAPauseOfTheSearchMoveStopsIt)
{
    PendantSession pendant;
    pausedSearchCell(pendant, "TOUCHP");
    if (HasFatalFailure()) return;
    for (const bool inPause : {true, false}) {
        SCOPED_TRACE(inPause ? "the contact in the pause" : "the contact after the continue");
        const int stored = daemontest::occurrences(logSinceLaunch(), "修正寻位P003");
        const int searches = daemontest::occurrences(logSinceLaunch(), "动态一次寻位开始");
        const int failed = daemontest::occurrences(logSinceLaunch(), "动态寻位失败");
        const int returns = daemontest::occurrences(logSinceLaunch(), "动态一次寻位自动返回");
        const int cuts = daemontest::occurrences(logSinceLaunch(), "touch search stop ******** 222");
        Json::Value start;
        Json::Value at;
        pauseTheSearchMove(pendant, "TOUCHP", searches, start, at);
        if (HasFatalFailure()) return;
        const double stood = distance(at, start);
        double touchedAt = stood;
        if (inPause) {
            touchUntilTheSearchStops(cuts);
            if (HasFatalFailure()) return;
        }
        const size_t resumed = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"TOUCHP","suffixname":".JBR","line":1,"index":1})"));
        if (!inPause) {
            ASSERT_TRUE(pendant.waitFrame(0x3d03, resumed, daemontest::servoStatus(2), 10000)) << logSinceLaunch();
            ASSERT_TRUE(daemontest::waitFor(
                [&] {
                    touchedAt = distance(seamBasePose(pendant), start);
                    return touchedAt >= stood + 10.0;
                },
                30000));
            setTouch(true);
        }
        ASSERT_TRUE(daemontest::waitFor(
            [&] { return daemontest::occurrences(logSinceLaunch(), "动态一次寻位自动返回") > returns; }, 20000))
            << logSinceLaunch();
        setTouch(false);
        ASSERT_TRUE(pendant.waitFrame(0x3d03, resumed, daemontest::servoStatus(0), 60000)) << logSinceLaunch();
        EXPECT_EQ(daemontest::occurrences(logSinceLaunch(), "动态寻位失败"), failed);
        ASSERT_TRUE(daemontest::waitFor(
            [&] { return daemontest::occurrences(logSinceLaunch(), "修正寻位P003") > stored; }, 20000))
            << logSinceLaunch();
        // The job ends on the contact: where the arm stood in the pause, or where it was at the
        // contact after the continue; the arm rejoins its path and brakes, no more.
        const double atP003 = distance(seamBasePose(pendant), start);
        EXPECT_GE(atP003, touchedAt - 0.5) << logSinceLaunch();
        EXPECT_LE(atP003, touchedAt + 2.0);
    }
    pendant.disconnect();
}

// A contact in a pause of the search move is where the search move ends: the continue goes to
// the search's return at once, and a contact while the continue ramps back onto the path stops
// the ramp there. The ramp ran the arm on along the search direction first, 1.8 mm past a contact in
// the pause at 15 mm/s and 4.9 mm at 40 mm/s, into the workpiece.
TEST_F(TouchSearchDaemon, AContactInAPauseIsWhereTheContinueReturnsFrom)
{
    PendantSession pendant;
    pausedSearchCell(pendant, "TOUCHR");
    if (HasFatalFailure()) return;
    struct Case {
        double speed;  // of the search move, mm/s
        bool inPause;  // the contact while the arm rests, else once the continue's ramp moves it
    };
    for (const Case c : {Case{15, true}, Case{40, true}, Case{15, false}, Case{40, false}}) {
        SCOPED_TRACE(std::string(c.inPause ? "the contact in the pause" : "the contact on the continue's ramp") +
                     ", at " + std::to_string(c.speed) + " mm/s");
        setSearchSpeed(pendant, c.speed);
        if (HasFatalFailure()) return;
        const int searches = daemontest::occurrences(logSinceLaunch(), "动态一次寻位开始");
        const int returns = daemontest::occurrences(logSinceLaunch(), "动态一次寻位自动返回");
        const int cuts = daemontest::occurrences(logSinceLaunch(), "touch search stop ******** 222");
        const int failed = daemontest::occurrences(logSinceLaunch(), "动态寻位失败");
        Json::Value start;
        Json::Value at;
        pauseTheSearchMove(pendant, "TOUCHR", searches, start, at);
        if (HasFatalFailure()) return;
        ASSERT_GE(distance(at, start), 10.0);
        if (c.inPause) {
            touchUntilTheSearchStops(cuts);
            if (HasFatalFailure()) return;
        }
        // How far the arm goes along the search direction past its rest, from the continue until
        // the search returns.
        double direction[3];
        for (Json::ArrayIndex i = 0; i < 3; ++i)
            direction[i] = (at[i].asDouble() - start[i].asDouble()) / distance(at, start);
        const auto along = [&](const Json::Value& pose) {
            double d = 0;
            for (Json::ArrayIndex i = 0; i < 3 && pose.size() >= 3; ++i)
                d += (pose[i].asDouble() - at[i].asDouble()) * direction[i];
            return d;
        };
        const size_t resumed = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"TOUCHR","suffixname":".JBR","line":1,"index":1})"));
        double farthest = 0;
        if (!c.inPause) {
            ASSERT_TRUE(daemontest::waitFor(
                [&] {
                    farthest = std::max(farthest, along(seamBasePose(pendant)));
                    return farthest >= 0.2;
                },
                10000))
                << logSinceLaunch();
            setTouch(true);
        }
        followToTheJobsEnd(pendant, along, returns, resumed, failed, farthest);
        if (HasFatalFailure()) return;
        // The job ends at the contact, P003 the pose the check task saw it at: the arm went no
        // further than two bus cycles past it.
        const double contact = along(seamBasePose(pendant));
        if (c.inPause) {
            EXPECT_NEAR(contact, 0.0, 0.5);
        }
        EXPECT_LE(farthest, contact + 0.5) << logSinceLaunch();
    }
    pendant.disconnect();
}

// A contact while the pause's stop still brakes the search move ends the stop there, as it ends
// the search move itself: the stop ramp ran on to its end first, past the contact into the
// workpiece. A stop of half a second here, so that the contact comes on the ramp; a run whose
// contact came late, once the arm was at rest, is run again.
TEST_F(TouchSearchDaemon, AContactWhileThePauseBrakesEndsTheStopThere)
{
    PendantSession pendant;
    pausedSearchCell(pendant, "TOUCHB", 500);
    if (HasFatalFailure()) return;
    for (const double speed : {15.0, 40.0}) {
        SCOPED_TRACE("at " + std::to_string(speed) + " mm/s");
        setSearchSpeed(pendant, speed);
        if (HasFatalFailure()) return;
        bool onTheRamp = false;
        for (int run = 0; run < 5 && !onTheRamp; ++run) {
            const int searches = daemontest::occurrences(logSinceLaunch(), "动态一次寻位开始");
            const int returns = daemontest::occurrences(logSinceLaunch(), "动态一次寻位自动返回");
            const int cuts = daemontest::occurrences(logSinceLaunch(), "touch search stop ******** 222");
            const int ramps = daemontest::occurrences(logSinceLaunch(), "held=on the stop ramp");
            const int failed = daemontest::occurrences(logSinceLaunch(), "动态寻位失败");
            const int rests = stopsAtRest();
            Json::Value start;
            Json::Value pausedAt;
            pauseTheSearchMove(pendant, "TOUCHB", searches, start, pausedAt, false);
            if (HasFatalFailure()) return;
            touchUntilTheSearchStops(cuts);
            if (HasFatalFailure()) return;
            onTheRamp = daemontest::occurrences(logSinceLaunch(), "held=on the stop ramp") > ramps;
            ASSERT_TRUE(daemontest::waitFor([&] { return stopsAtRest() > rests; }, 10000)) << logSinceLaunch();
            // How far along the search direction from the search move's start.
            double direction[3];
            for (Json::ArrayIndex i = 0; i < 3; ++i)
                direction[i] = (pausedAt[i].asDouble() - start[i].asDouble()) / distance(pausedAt, start);
            const auto along = [&](const Json::Value& pose) {
                double d = 0;
                for (Json::ArrayIndex i = 0; i < 3 && pose.size() >= 3; ++i)
                    d += (pose[i].asDouble() - start[i].asDouble()) * direction[i];
                return d;
            };
            const double rest = along(seamBasePose(pendant));
            const size_t resumed = pendant.count();
            ASSERT_TRUE(
                pendant.send(0x2501, R"({"robot":1,"jobname":"TOUCHB","suffixname":".JBR","line":1,"index":1})"));
            double farthest = rest;
            followToTheJobsEnd(pendant, along, returns, resumed, failed, farthest);
            if (HasFatalFailure()) return;
            // The job ends at the contact, P003 the pose the check task saw it at: the arm came to
            // rest no further than two bus cycles past it, and stayed there until the return.
            const double contact = along(seamBasePose(pendant));
            EXPECT_GE(contact, along(pausedAt));
            EXPECT_LE(rest, contact + 0.5) << logSinceLaunch();
            EXPECT_LE(farthest, contact + 0.5);
        }
        EXPECT_TRUE(onTheRamp) << logSinceLaunch();
    }
    pendant.disconnect();
}

}  // namespace

namespace {

// A laser seam sensor on loopback (pymodbus): script in tests/seam/peers, its last argument
// arg (the fixed registers of the default script).
class LaserSearchSensor {
public:
    LaserSearchSensor(const std::string& record, const std::string& arg,
                      const std::string& script = "laser_sensor_peer.py", const std::vector<std::string>& more = {})
        : m_record(record)
    {
        m_port = mbtest::freeTcpPort();
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         std::string(ROBOT_SOURCE_DIR) + "/tests/seam/peers/" + script,
                                         std::to_string(m_port), record, arg};
        argv.insert(argv.end(), more.begin(), more.end());
        m_pid = mbtest::spawnProcess(argv, record + ".out");
    }
    ~LaserSearchSensor() { mbtest::stopProcess(m_pid); }
    bool ready()
    {
        return m_pid > 0 && mbtest::listensWithin(m_port, 30000) &&
               daemontest::waitFor([&] { return testsupport::readFile(m_record).find("ready") != std::string::npos; },
                                   30000);
    }
    int port() const { return m_port; }
    // What the peer printed: a failed start's reason.
    std::string output() const { return testsupport::readFile(m_record + ".out"); }

private:
    std::string m_record;
    int m_port = 0;
    pid_t m_pid = 0;
};

struct LaserStaticCase {
    const char* point;
    double rotation[9];
    double translation[3];
};

class LaserSearchDaemon : public SeamSearchDaemon {
protected:
    // Sensor settings number (1-based) of robot 1 on port, with its hand-eye calibration.
    static void setSensor(Json::Value& root, int number, int port, const double r[9], const double t[3])
    {
        testsupport::setLoopbackLaserSensor(root, number, port, r, t);
    }
    // x y z of the log line "修正寻位<point>: x,y,z,...".
    bool loggedPoint(const std::string& point, double xyz[3])
    {
        const std::string log = logSinceLaunch();
        const std::string key = "修正寻位" + point + ": ";
        const size_t at = log.find(key);
        return at != std::string::npos &&
               std::sscanf(log.c_str() + at + key.size(), "%lf,%lf,%lf", &xyz[0], &xyz[1], &xyz[2]) == 3;
    }
};

TEST_F(LaserSearchDaemon, AStaticReadingBecomesThePointThroughTheCalibrationAndFailuresStopOrPause)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    // The sensor reads x 123.4, z -56.7 (0.1 mm steps); a second one sees no seam.
    LaserSearchSensor seam(path("laser_seam.txt"), R"({"16":[1,0,1234,64969]})");
    LaserSearchSensor blind(path("laser_blind.txt"), R"({"16":[0,0,1234,64969]})");
    ASSERT_TRUE(seam.ready()) << seam.output();
    ASSERT_TRUE(blind.ready()) << blind.output();
    const LaserStaticCase cases[] = {
        {"P003", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}},
        {"P004", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {10, 0, 0}},
        // A quarter turn about z: the reading's x lands on y, beside the translation.
        {"P005", {0, -1, 0, 1, 0, 0, 0, 0, 1}, {10, 0, 0}},
    };
    Json::Value root;
    readJson(path("craft/seamtrack/lasertrack.json"), root);
    root["version"] = "1.0.8";
    std::string body;
    std::string positions;
    for (int i = 0; i < 3; ++i) {
        setSensor(root, i + 1, seam.port(), cases[i].rotation, cases[i].translation);
        const std::string id = std::to_string(i + 1);
        body += "SEARCH_START ID = " + id + " TYPE = 3\nSEARCH_STATIC ID = " + id + " 1 " + cases[i].point +
                " 0\nSEARCH_END ID = " + id + "\n";
        positions += seamCartesian(cases[i].point, 0, 0, 0);
    }
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, zero[3] = {0, 0, 0};
    setSensor(root, 4, blind.port(), identity, zero);
    // A peer held back by a loaded machine answers late, and a search start or reading that
    // times out fails: the peers are given time to answer.
    for (const char* number : {"1", "2", "3", "4"}) root["robot1"][number]["laserParam"]["responseTimeout"] = 5.0;
    // Nobody listens on the fifth sensor's port.
    setSensor(root, 5, mbtest::freeTcpPort(), identity, zero);
    ASSERT_TRUE(writeLaserTrackFile(path("craft"), root));
    writeJob("LASERSTATIC", positions, body);
    writeJob("LASERBLIND", positions,
             "SEARCH_START ID = 4 TYPE = 3\nSEARCH_STATIC ID = 4 1 P003 0\nSEARCH_END ID = 4\n");
    writeJob("LASERDOWN", positions, "SEARCH_START ID = 5 TYPE = 3\nSEARCH_END ID = 5\n");

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };

    mark = pendant.count();
    startJob(pendant, "LASERSTATIC");
    ASSERT_TRUE(waitForLog("激光寻位3结束", 60000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << logSinceLaunch();
    const Json::Value at = seamBasePose(pendant);
    ASSERT_GE(at.size(), 3u);
    const double s[3] = {123.4, 0.0, -56.7};
    for (const LaserStaticCase& c : cases) {
        SCOPED_TRACE(c.point);
        double q[3];
        ASSERT_TRUE(loggedPoint(c.point, q)) << logSinceLaunch();
        // The offset in the tool frame is R s + t; the tool's rotation keeps its length.
        double inTool = 0, moved = 0;
        for (int k = 0; k < 3; ++k) {
            const double v = c.rotation[3 * k] * s[0] + c.rotation[3 * k + 1] * s[1] + c.rotation[3 * k + 2] * s[2] +
                             c.translation[k];
            inTool += v * v;
            moved += std::pow(q[k] - at[static_cast<Json::ArrayIndex>(k)].asDouble(), 2);
        }
        EXPECT_NEAR(std::sqrt(moved), std::sqrt(inTool), 0.05);
    }
    EXPECT_TRUE(waitForLog("激光寻位1开始操作完成", 1000));
    EXPECT_TRUE(waitForLog("激光寻位1结束", 1000));

    // A sensor that cannot be reached: the start fails and the job quits.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    startJob(pendant, "LASERDOWN");
    EXPECT_TRUE(waitForLog("寻位5开始错误:-46", 60000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << logSinceLaunch();

    // No valid reading in three tries: the job pauses on its line.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    startJob(pendant, "LASERBLIND");
    ASSERT_TRUE(waitForLog("静态寻位失败3次", 60000)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("机器人1程序运行暂停", 10000)) << logSinceLaunch();
    pendant.disconnect();
}

TEST_F(LaserSearchDaemon, ADynamicSearchStopsTheRobotWhereTheSeamEndsAndKeepsTheChosenReading)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    // Twenty valid readings, then the seam has ended.
    LaserSearchSensor scan(path("laser_scan.txt"), "20", "laser_scan_peer.py");
    ASSERT_TRUE(scan.ready()) << scan.output();
    Json::Value root;
    readJson(path("craft/seamtrack/lasertrack.json"), root);
    root["version"] = "1.0.8";
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, zero[3] = {0, 0, 0};
    setSensor(root, 1, scan.port(), identity, zero);
    // A peer held back by a loaded machine answers late: a search start that times out quits
    // the job, a reading that times out counts as no seam. The sensor is given time to answer.
    root["robot1"]["1"]["laserParam"]["responseTimeout"] = 5.0;
    // The readings that find the seam's end must come in while the robot moves: at 2 mm/s the
    // search move takes half a minute, late answers included; the robot stops far before.
    root["robot1"]["1"]["searchParam"]["1"] =
        parse(R"({"laserTaskId":1,"storeType":1,"compensateX":0.0,"compensateY":0.0,"compensateZ":0.0,)"
              R"("dynamic":{"distance":50.0,"speed":2.0,"pointIndex":5}})");
    ASSERT_TRUE(writeLaserTrackFile(path("craft"), root));
    const std::string positions = "P003 = 0,0,0,0,0,0,0,0,20,30,0,40,0,0\nP004 = 0,0,0,0,0,0,0,3,20,30,0,40,0,0\n";
    writeJob("LASERSCAN", positions,
             "SEARCH_START ID = 1 TYPE = 3\nSEARCH_DYNAMIC P001 ID = 1 TYPE = 0 V = 50 PL = 0 ACC = 100\n"
             "SEARCH_DYNAMIC P004 ID = 1 1 TYPE = 1 P003 0\nSEARCH_END ID = 1\n");
    writeJob("LASERSAME", positions,
             "SEARCH_START ID = 1 TYPE = 3\nSEARCH_DYNAMIC P001 ID = 1 TYPE = 0 V = 50 PL = 0 ACC = 100\n"
             "SEARCH_DYNAMIC P001 ID = 1 1 TYPE = 1 P003 0\nSEARCH_END ID = 1\n");

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
    mark = pendant.count();
    startJob(pendant, "LASERSCAN");
    ASSERT_TRUE(waitForLog("激光寻位1结束", 120000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("搜索类型：结束点", 1000)) << logSinceLaunch();
    double q[3];
    ASSERT_TRUE(loggedPoint("P003", q)) << logSinceLaunch();
    // The search move's end, 50 mm beyond the direction point.
    const std::string log = logSinceLaunch();
    const size_t moveAt = log.rfind("动态寻位开始计算SEARCH_MOVL");
    ASSERT_NE(moveAt, std::string::npos);
    const size_t posAt = log.find("pos:", moveAt);
    ASSERT_NE(posAt, std::string::npos);
    double end[3];
    ASSERT_EQ(std::sscanf(log.c_str() + posAt + 4, "%lf, %lf, %lf", &end[0], &end[1], &end[2]), 3);
    const Json::Value at = seamBasePose(pendant);
    ASSERT_GE(at.size(), 3u);
    double toEnd = 0, toPoint = 0;
    for (Json::ArrayIndex k = 0; k < 3; ++k) {
        toEnd += std::pow(at[k].asDouble() - end[k], 2);
        toPoint += std::pow(at[k].asDouble() - q[k], 2);
    }
    // Stopped short of the move's end, right after the point was taken from its pose.
    EXPECT_GT(std::sqrt(toEnd), 5.0) << logSinceLaunch();
    EXPECT_NEAR(std::sqrt(toPoint), std::hypot(123.4, 56.7), 1.0);

    // The direction point on the start point: no direction, no move, the job ends.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    startJob(pendant, "LASERSAME");
    EXPECT_TRUE(waitMessage(pendant, mark, 0x6357)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("动态寻位1错误:-11", 20000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << logSinceLaunch();
    pendant.disconnect();
}

// The robot on a track whose rail runs along (0.5, 1, 0) and stands 100 from its zero: a
// laser point carries the rail's travel.
TEST_F(LaserSearchDaemon, OnAGroundRailTheSearchedPointCarriesTheRailsTravel)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    Json::Value& sync = ctl["robot"][0]["axesSync"];
    sync["syncSum"] = 1;
    sync["syncGroupSum"] = 1;
    sync["syncType"] = parse("[3,0,0]");
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    launchUntilStarted();
    stopDaemon();
    Json::Value model;
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
    model["SyncPositionerCoord"]["track"] =
        parse(R"({"calibrateResult":true,"xConversionRatio":0.5,"yConversionRatio":1,"zConversionRatio":0})");
    model["SyncPositioner"]["SingleTurn"][0][0] = -36000.0;
    ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));

    LaserSearchSensor seam(path("laser_rail.txt"), R"({"16":[1,0,1234,64969]})");
    ASSERT_TRUE(seam.ready()) << seam.output();
    Json::Value root;
    readJson(path("craft/seamtrack/lasertrack.json"), root);
    root["version"] = "1.0.8";
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, zero[3] = {0, 0, 0};
    setSensor(root, 1, seam.port(), identity, zero);
    root["robot1"]["groundAxle"] = 1;
    // Time for a peer held back by a loaded machine to answer the search start and the reading.
    root["robot1"]["1"]["laserParam"]["responseTimeout"] = 5.0;
    ASSERT_TRUE(writeLaserTrackFile(path("craft"), root));
    writeJob("LASERRAIL", seamCartesian("P003", 0, 0, 0),
             "SEARCH_START ID = 1 TYPE = 3\nSEARCH_STATIC ID = 1 1 P003 0\nSEARCH_END ID = 1\n");

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
    mark = pendant.count();
    startJob(pendant, "LASERRAIL");
    ASSERT_TRUE(waitForLog("激光寻位1结束", 60000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << logSinceLaunch();
    const Json::Value at = seamBasePose(pendant);
    ASSERT_GE(at.size(), 3u);
    double q[3];
    ASSERT_TRUE(loggedPoint("P003", q)) << logSinceLaunch();
    // Without the rail's (50, 100, 0) the point lies the reading's length from the tool.
    const double rail[3] = {50, 100, 0};
    double off = 0, onRail = 0;
    for (int k = 0; k < 3; ++k) {
        const double d = q[k] - at[static_cast<Json::ArrayIndex>(k)].asDouble();
        off += std::pow(d - rail[k], 2);
        onRail += d * d;
    }
    EXPECT_NEAR(std::sqrt(off), std::hypot(123.4, 56.7), 0.05) << logSinceLaunch();
    EXPECT_GT(std::fabs(std::sqrt(onRail) - std::hypot(123.4, 56.7)), 1.0);
    pendant.disconnect();
}

// In teach mode the lines run one step at a time, without the job check: a second search
// after one prepare has no start point (0x6356).
TEST_F(LaserSearchDaemon, InTeachModeASecondSearchAfterOnePrepareHasNoStartPoint)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    LaserSearchSensor scan(path("laser_teach.txt"), "20", "laser_scan_peer.py");
    ASSERT_TRUE(scan.ready()) << scan.output();
    Json::Value root;
    readJson(path("craft/seamtrack/lasertrack.json"), root);
    root["version"] = "1.0.8";
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, zero[3] = {0, 0, 0};
    setSensor(root, 1, scan.port(), identity, zero);
    // As in the run-mode search: time for a late peer's answers, and a search move slow
    // enough that the seam's end is seen during it.
    root["robot1"]["1"]["laserParam"]["responseTimeout"] = 5.0;
    root["robot1"]["1"]["searchParam"]["1"] =
        parse(R"({"laserTaskId":1,"storeType":1,"compensateX":0.0,"compensateY":0.0,"compensateZ":0.0,)"
              R"("dynamic":{"distance":50.0,"speed":2.0,"pointIndex":5}})");
    ASSERT_TRUE(writeLaserTrackFile(path("craft"), root));
    const std::string positions = "P003 = 0,0,0,0,0,0,0,0,20,30,0,40,0,0\nP004 = 0,0,0,0,0,0,0,3,20,30,0,40,0,0\n";
    // Lines 1 MOVJ, 2 start, 3 prepare, 4 and 5 the searches, 6 end.
    writeJob("LASERTWICE", positions,
             "SEARCH_START ID = 1 TYPE = 3\nSEARCH_DYNAMIC P001 ID = 1 TYPE = 0 V = 50 PL = 0 ACC = 100\n"
             "SEARCH_DYNAMIC P004 ID = 1 1 TYPE = 1 P003 0\nSEARCH_DYNAMIC P004 ID = 1 1 TYPE = 1 P003 0\n"
             "SEARCH_END ID = 1\n");

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 60000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
    ASSERT_TRUE(pendant.send(0x3114, R"({"robot":1,"suffixname":".JBR","jobName":"LASERTWICE"})"));
    pendant.ask(0x3118, R"({"robot":1})", 0x3119);
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(3), 60000)) << logSinceLaunch();
    const auto running = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; };
    const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
    for (int line = 1; line <= 5; ++line) {
        SCOPED_TRACE(line);
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"LASERTWICE","suffixname":".JBR","line":)" +
                                             std::to_string(line) + R"(,"index":0,"stepRunSum":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, running, 60000)) << logSinceLaunch();
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 120000)) << logSinceLaunch();
        // The first search found the seam; only the second one misses its start point.
        if (line == 4) {
            EXPECT_TRUE(messageOf(pendant, mark, 0x6356).isNull()) << logSinceLaunch();
            EXPECT_TRUE(waitForLog("搜索类型：结束点", 1000)) << logSinceLaunch();
        }
    }
    EXPECT_TRUE(waitMessage(pendant, mark, 0x6356)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("动态寻位1错误:-13", 20000)) << logSinceLaunch();
    pendant.disconnect();
}

// A sensor that sees no seam at the start of the move, then reaches it: the search is a
// start-point search and keeps a reading of the seam; a sensor whose status stays bad stops
// the job at the third status check.
TEST_F(LaserSearchDaemon, AStartPointSearchAndABadSensorStatus)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    // Two readings without the seam (three tries each), then twenty with it.
    LaserSearchSensor scan(path("laser_start.txt"), "20", "laser_scan_peer.py", {"6"});
    // A vendor whose status word tells laser, readiness and temperature: all clear here.
    LaserSearchSensor dark(path("laser_dark.txt"), R"({"16":[1,0,1234,64969]})");
    ASSERT_TRUE(scan.ready()) << scan.output();
    ASSERT_TRUE(dark.ready()) << dark.output();
    Json::Value root;
    readJson(path("craft/seamtrack/lasertrack.json"), root);
    root["version"] = "1.0.8";
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, zero[3] = {0, 0, 0};
    setSensor(root, 1, scan.port(), identity, zero);
    setSensor(root, 2, dark.port(), identity, zero);
    root["robot1"]["2"]["laserParam"]["vendor"] = "中科宏伟";
    // A peer held back by a loaded machine answers late, and a reading that times out is no
    // status at all: the sensors are given time to answer.
    for (const char* number : {"1", "2"}) root["robot1"][number]["laserParam"]["responseTimeout"] = 5.0;
    ASSERT_TRUE(writeLaserTrackFile(path("craft"), root));
    const std::string positions = "P003 = 0,0,0,0,0,0,0,0,20,30,0,40,0,0\nP004 = 0,0,0,0,0,0,0,3,20,30,0,40,0,0\n";
    writeJob("LASERSTART", positions,
             "SEARCH_START ID = 1 TYPE = 3\nSEARCH_DYNAMIC P001 ID = 1 TYPE = 0 V = 50 PL = 0 ACC = 100\n"
             "SEARCH_DYNAMIC P004 ID = 1 1 TYPE = 1 P003 0\nSEARCH_END ID = 1\n");
    // Long enough for three checks with slow answers; the timer runs to its end.
    writeJob("LASERDARK", positions, "SEARCH_START ID = 2 TYPE = 3\nTIMER T = 20\nSEARCH_END ID = 2\n");

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
    mark = pendant.count();
    startJob(pendant, "LASERSTART");
    ASSERT_TRUE(waitForLog("激光寻位1结束", 120000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("搜索类型：起始点", 1000)) << logSinceLaunch();
    EXPECT_EQ(logSinceLaunch().find("搜索类型：结束点"), std::string::npos);
    double q[3];
    EXPECT_TRUE(loggedPoint("P003", q)) << logSinceLaunch();

    // Three bad status checks (one each 1.51 s) within the timer: 0x6365, and the job stops at
    // the timer's end, before its SEARCH_END.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    startJob(pendant, "LASERDARK");
    EXPECT_TRUE(waitMessage(pendant, mark, 0x6365, 60000)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("传感器2状态校验异常", 10000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << logSinceLaunch();
    EXPECT_EQ(daemontest::occurrences(logSinceLaunch(), "laseron:0,ready:0,temperature:0"), 3) << logSinceLaunch();
    EXPECT_EQ(logSinceLaunch().find("作业文件执行SEARCH_END(craftId=2)"), std::string::npos) << logSinceLaunch();
    pendant.disconnect();
}

}  // namespace

namespace {

// A self-correcting laser sensor on loopback (tests/seam/peers/hb_sensor_peer.py) in mode,
// replying corr to a correction.
class HbDaemonSensor {
public:
    HbDaemonSensor(const std::string& record, const std::string& mode, const std::string& corr,
                   const std::string& tool = "0,0,0,0,0,0")
        : m_record(record)
    {
        m_pid = mbtest::spawnProcess(
            {"/usr/bin/python3", std::string(ROBOT_SOURCE_DIR) + "/tests/seam/peers/hb_sensor_peer.py", record, mode,
             corr, tool},
            record + ".out");
    }
    ~HbDaemonSensor() { mbtest::stopProcess(m_pid); }
    int port() const
    {
        const std::string text = testsupport::readFile(m_record);
        const size_t at = text.find("port ");
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 5);
    }
    bool ready()
    {
        return m_pid > 0 && daemontest::waitFor([&] { return port() > 0; }, 30000);
    }
    // The "recv ..." lines of the commands the sensor got.
    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        const std::string text = testsupport::readFile(m_record);
        for (size_t at = text.find("recv "); at != std::string::npos; at = text.find("recv ", at + 1))
            out.push_back(text.substr(at, text.find('\n', at) - at));
        return out;
    }

private:
    std::string m_record;
    pid_t m_pid = 0;
};

class HbSearchDaemon : public SeamSearchDaemon {
protected:
    // Sensor settings 1 of robot 1: the self-correcting vendor on port, answering within
    // timeLimitMs; user frame 1, all zero, is the current one.
    void setUpHbCell(int port, double timeLimitMs = 500.0)
    {
        Json::Value root;
        readJson(path("craft/seamtrack/lasertrack.json"), root);
        root["version"] = "1.0.8";
        Json::Value& l = root["robot1"]["1"]["laserParam"];
        l["vendor"] = "锐博视";
        l["ip"] = "127.0.0.1";
        l["port"] = port;
        l["devid"] = 1;
        l["timePeriod"] = 50;
        l["timeLimit"] = timeLimitMs;
        l["scaleFactor"] = 0.1;
        l["responseTimeout"] = 0.3;
        ASSERT_TRUE(writeLaserTrackFile(path("craft"), root));
        Json::Value user;
        ASSERT_TRUE(readJson(path("config/userFrame_A.json"), user));
        user["User"]["curUserNum"] = 1;
        Json::Value& calib = user["User"]["data"][1]["Calibration"];
        for (Json::ArrayIndex i = 0; i < 6; ++i) calib[i] = 0.0;
        ASSERT_TRUE(writeJson(path("config/userFrame_A.json"), user));
        Json::Value tool;
        ASSERT_TRUE(readJson(path("config/toolFrame_A.json"), tool));
        tool["Tool"]["curToolNum"] = 0;
        ASSERT_TRUE(writeJson(path("config/toolFrame_A.json"), tool));
    }
    static Json::Value poseIn(PendantSession& pendant, int coord)
    {
        const Json::Value reply = pendant.ask(0x2a02, R"({"robot":1,"coord":)" + std::to_string(coord) + "}", 0x2a03);
        return reply["pos"];
    }
    static bool hasField(const std::string& line, const std::string& field)
    {
        return (line + " ").find(" " + field + " ") != std::string::npos;
    }
    // The commands the sensor got, each once: a command not answered in time goes out again
    // unchanged, and the daemon logs every such send; as many repeats as logged are dropped.
    std::vector<std::string> commandsOnce(const HbDaemonSensor& sensor)
    {
        std::vector<std::string> all, once;
        size_t resent = 0;
        const bool matched = daemontest::waitFor(
            [&] {
                all = sensor.commands();
                once.clear();
                for (const std::string& c : all)
                    if (once.empty() || once.back() != c) once.push_back(c);
                // The sensor may record a repeat after the daemon has gone on.
                resent = static_cast<size_t>(daemontest::occurrences(logSinceLaunch(), kSentAgain));
                return all.size() - once.size() == resent;
            },
            10000);
        EXPECT_TRUE(matched) << all.size() - once.size() << " repeats, " << resent << " logged\n"
                             << ::testing::PrintToString(all);
        return once;
    }
    static constexpr const char* kSentAgain = "发送等待响应0.5s超时";
    // The x y z of the "pos=" field of a command line.
    static bool posOf(const std::string& line, double xyz[3])
    {
        const size_t at = line.find("pos=");
        return at != std::string::npos &&
               std::sscanf(line.c_str() + at + 4, "%lf,%lf,%lf", &xyz[0], &xyz[1], &xyz[2]) == 3;
    }
};

TEST_F(HbSearchDaemon, TheSensorsCorrectionMovesTheMovesInTheCurrentUserFrameUntilItIsCancelled)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    // The workpiece lies 10 mm along x and turned by 0.5 degrees about z.
    HbDaemonSensor sensor(path("hb_sensor.txt"), "ok", "10,0,0,0,0,0.5");
    ASSERT_TRUE(sensor.ready());
    // Time for a peer held back by a loaded machine to answer before a command goes out again.
    setUpHbCell(sensor.port(), 5000.0);
    if (HasFatalFailure()) return;
    writeJob("HBSTART", "", "");

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runJobToItsEnd(pendant, "HBSTART", mark);
    if (HasFatalFailure()) return;
    const Json::Value start = poseIn(pendant, 1);
    ASSERT_GE(start.size(), 6u);
    // 20 mm below the start, taught in user frame 1 (still the base frame); angles in radians.
    std::string target = "P003 = 3,1,0,0,1,0,0";
    for (Json::ArrayIndex k = 0; k < 6; ++k)
        target += "," + std::to_string(start[k].asDouble() - (k == 2 ? 20.0 : 0.0));
    target += ",0\n";
    const std::string move = "MOVL P003 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n";
    const std::string measure =
        "SEARCH_INITIALIZE ID = 1 PRO = 3 CORR = 0\nSEARCH_MEASURE ID = 1 POINT = 2 PART = 4 TASK = 5\n"
        "SEARCH_CORR ID = 1 POINTA = 1 POINTB = 2 POINTC = 3\n";
    writeJob("HBREF", target, move);
    writeJob("HBCORR", target, measure + move + "SEARCH_OFF ID = 1\n");
    writeJob("HBCANCEL", target, measure + "SEARCH_CANCELCORR ID = 1 USER = 1\n" + move + "SEARCH_OFF ID = 1\n");

    mark = pendant.count();
    runJobToItsEnd(pendant, "HBREF", mark);
    if (HasFatalFailure()) return;
    const Json::Value plain = poseIn(pendant, 1);
    mark = pendant.count();
    runJobToItsEnd(pendant, "HBCORR", mark);
    if (HasFatalFailure()) return;
    const Json::Value moved = poseIn(pendant, 1);
    EXPECT_TRUE(waitForLog("corrUCS_rad_double:10.000000,0.000000,0.000000,0.000000,0.000000,0.008727", 5000))
        << logSinceLaunch();
    EXPECT_TRUE(waitForLog("传感器1连接成功", 5000)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("激光器(1)网络关闭", 10000)) << logSinceLaunch();
    ASSERT_GE(plain.size(), 3u);
    ASSERT_GE(moved.size(), 3u);
    // The target in the corrected frame: turned about z, then shifted along x.
    const double c = std::cos(0.5 * M_PI / 180.0), s = std::sin(0.5 * M_PI / 180.0);
    const double px = plain[0].asDouble(), py = plain[1].asDouble();
    EXPECT_NEAR(moved[0].asDouble(), c * px - s * py + 10.0, 0.05) << logSinceLaunch();
    EXPECT_NEAR(moved[1].asDouble(), s * px + c * py, 0.05);
    EXPECT_NEAR(moved[2].asDouble(), plain[2].asDouble(), 0.05);

    const std::vector<std::string> sent = commandsOnce(sensor);
    ASSERT_EQ(sent.size(), 3u) << testsupport::readFile(path("hb_sensor.txt"));
    EXPECT_TRUE(hasField(sent[0], "cmd=1") && hasField(sent[0], "program=3")) << sent[0];
    EXPECT_TRUE(hasField(sent[1], "cmd=21") && hasField(sent[1], "point=2") && hasField(sent[1], "part=4") &&
                hasField(sent[1], "task=5") && hasField(sent[1], "base=0.000,0.000,0.000,0.000,0.000,0.000"))
        << sent[1];
    EXPECT_TRUE(hasField(sent[2], "cmd=31") && hasField(sent[2], "a=1") && hasField(sent[2], "b=2") &&
                hasField(sent[2], "c=3"))
        << sent[2];
    // The measured pose: where the robot stood, in the uncorrected frame 1 (the base).
    double measured[3];
    ASSERT_TRUE(posOf(sent[1], measured)) << sent[1];
    for (Json::ArrayIndex k = 0; k < 3; ++k) EXPECT_NEAR(measured[k], start[k].asDouble(), 0.05) << k;

    // Cancelled before the move: frame 1 is the file's again and the move lands on the target.
    mark = pendant.count();
    runJobToItsEnd(pendant, "HBCANCEL", mark);
    if (HasFatalFailure()) return;
    const Json::Value back = poseIn(pendant, 1);
    ASSERT_GE(back.size(), 3u);
    for (Json::ArrayIndex k = 0; k < 3; ++k) EXPECT_NEAR(back[k].asDouble(), plain[k].asDouble(), 0.05) << k;
    EXPECT_EQ(commandsOnce(sensor).size(), 6u);
    pendant.disconnect();
}

// The sensor's tool frame becomes tool frame 9 of the file; with a tool selected the
// calibration is refused.
TEST_F(HbSearchDaemon, ACalibrationWithoutToolStoresTheSensorsToolFrame)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    HbDaemonSensor sensor(path("hb_sensor.txt"), "ok", "0,0,0,0,0,0", "1,2,3,0,0,90");
    ASSERT_TRUE(sensor.ready());
    setUpHbCell(sensor.port());
    if (HasFatalFailure()) return;
    const std::string calibrate =
        "SEARCH_INITIALIZE ID = 1 PRO = 1 CORR = 1\nSEARCH_CALBR ID = 1 USER = 1 PART = 2 TASK = 3 TOOL = 9\n"
        "SEARCH_OFF ID = 1\n";
    writeJob("HBCALIB", "", calibrate);
    writeJob("HBTOOL3", "", "SWITCHTOOL (3)\n" + calibrate);

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runJobToItsEnd(pendant, "HBCALIB", mark);
    if (HasFatalFailure()) return;
    const Json::Value at = poseIn(pendant, 1);
    ASSERT_GE(at.size(), 3u);
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            Json::Value v;
            if (!readJson(path("config/toolFrame_A.json"), v)) return false;
            const Json::Value& e = v["Tool"]["data"][9];
            return std::fabs(e["x"].asDouble() - 1) < 1e-4 && std::fabs(e["y"].asDouble() - 2) < 1e-4 &&
                   std::fabs(e["z"].asDouble() - 3) < 1e-4 && std::fabs(e["C"].asDouble() - M_PI / 2) < 1e-4;
        },
        15000))
        << testsupport::readFile(path("config/toolFrame_A.json"));
    std::vector<std::string> sent = sensor.commands();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(hasField(sent[1], "cmd=5") && hasField(sent[1], "part=2") && hasField(sent[1], "task=3") &&
                hasField(sent[1], "base=0.000,0.000,0.000,0.000,0.000,0.000"))
        << sent[1];
    // The flange in user frame 1 (the base): where the robot stands without a tool.
    double flange[3];
    ASSERT_TRUE(posOf(sent[1], flange)) << sent[1];
    for (Json::ArrayIndex k = 0; k < 3; ++k) EXPECT_NEAR(flange[k], at[k].asDouble(), 0.05) << k;

    mark = pendant.count();
    const int ended = daemontest::occurrences(logSinceLaunch(), kRunEnded);
    startJob(pendant, "HBTOOL3");
    EXPECT_TRUE(waitForLog("传感器1标定应选择无工具手", 30000)) << logSinceLaunch();
    EXPECT_TRUE(
        daemontest::waitFor([&] { return daemontest::occurrences(logSinceLaunch(), kRunEnded) > ended; }, 30000));
    // Only the initialisation went out.
    EXPECT_EQ(sensor.commands().size(), 3u);
    pendant.disconnect();
}

struct HbFaultCase {
    const char* mode;
    std::vector<int> codes;
    const char* log;
    // The pendant's sensor query shows the link up while the job is paused.
    bool linkUp;
};

void PrintTo(const HbFaultCase& c, std::ostream* os) { *os << c.mode; }

class HbFaultDaemon : public HbSearchDaemon, public ::testing::WithParamInterface<HbFaultCase> {};

// A sensor that stops answering properly: the job pauses on the line, the link reports why.
TEST_P(HbFaultDaemon, ASensorThatDoesNotAnswerPausesTheJobOnItsLine)
{
    const HbFaultCase& c = GetParam();
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    HbDaemonSensor sensor(path("hb_sensor.txt"), c.mode, "0,0,0,0,0,0");
    ASSERT_TRUE(sensor.ready());
    setUpHbCell(sensor.port());
    if (HasFatalFailure()) return;
    writeJob("HBFAULT", "",
             "SEARCH_INITIALIZE ID = 1 PRO = 1 CORR = 1\nSEARCH_MEASURE ID = 1 POINT = 1 PART = 1 TASK = 1\n"
             "SEARCH_OFF ID = 1\n");
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    mark = pendant.count();
    startJob(pendant, "HBFAULT");
    EXPECT_TRUE(waitForLog(c.log, 30000)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("机器人1程序运行暂停", 30000)) << logSinceLaunch();
    for (int code : c.codes) EXPECT_TRUE(waitMessage(pendant, mark, code)) << std::hex << code << logSinceLaunch();
    if (c.linkUp) {
        const Json::Value reply = pendant.ask(0x4131, R"({"robot":1,"fileNum":1})", 0x4132);
        EXPECT_TRUE(reply["laserParam"]["netstate"].asBool()) << reply.toStyledString();
    } else {
        EXPECT_TRUE(waitForLog("激光器(1)网络关闭", 30000)) << logSinceLaunch();
    }
    // Paused on its line, the job never got to SEARCH_OFF.
    EXPECT_EQ(logSinceLaunch().find("结束激光器(1)寻位"), std::string::npos);
    pendant.disconnect();
}

// A sensor that floods replies of another command: the pendant hears of it once, the log grows
// by a bounded amount, and the controller still answers.
TEST_F(HbSearchDaemon, AFloodOfWrongRepliesIsToldOnceAndGrowsTheLogByABoundedAmount)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    HbDaemonSensor sensor(path("hb_sensor.txt"), "flood@2", "0,0,0,0,0,0");
    ASSERT_TRUE(sensor.ready());
    // The initialisation's answer must come in time, also from a peer held back by a loaded
    // machine: the measurement then waits as long for an answer that never comes.
    setUpHbCell(sensor.port(), 5000.0);
    if (HasFatalFailure()) return;
    writeJob("HBFLOOD", "",
             "SEARCH_INITIALIZE ID = 1 PRO = 1 CORR = 1\nSEARCH_MEASURE ID = 1 POINT = 1 PART = 1 TASK = 1\n"
             "SEARCH_OFF ID = 1\n");
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    const auto logBytes = [&] {
        size_t total = 0;
        for (int n = 0; n < 500; ++n) {
            struct stat st {};
            if (::stat(path("log/logInfo." + std::to_string(n)).c_str(), &st) == 0)
                total += static_cast<size_t>(st.st_size);
        }
        return total;
    };
    const size_t before = logBytes();
    mark = pendant.count();
    startJob(pendant, "HBFLOOD");
    EXPECT_TRUE(waitForLog("激光器(1)测量指令响应错误", 60000)) << logSinceLaunch().substr(0, 20000);
    EXPECT_TRUE(waitForLog("机器人1程序运行暂停", 30000));
    // Three sends of the measurement, 150 000 wrong replies: told once.
    (void)pendant.ask(0x5052, "", 0x5053);
    size_t told = 0;
    for (const daemontest::Frame& f : pendant.frames())
        if (f.command >= 0x2b03 && f.command <= 0x2b05 && parse(f.data)["code"].asInt() == 0x6370) ++told;
    EXPECT_EQ(told, 1u);
    const size_t grown = logBytes() - before;
    EXPECT_LT(grown, 64u * 1024) << "the log grew by " << grown << " bytes";
    pendant.disconnect();
}

INSTANTIATE_TEST_SUITE_P(Faults, HbFaultDaemon,
                         ::testing::Values(
                             // Silent from the start: the three sends of the initialisation go unanswered.
                             HbFaultCase{"silence", {0x6371}, "激光器(1)初始化指令响应错误", false},
                             // Noise instead of the measurement's reply; the link stays up.
                             HbFaultCase{"garbage@2", {0x6370}, "激光器(1)测量指令响应错误", true},
                             HbFaultCase{"error@2", {0x636f}, "激光器(1)测量指令响应错误", true},
                             // The sensor hangs up on the measurement, at once or inside its reply.
                             HbFaultCase{"disconnect@2", {0x6371}, "激光器(1)测量指令响应错误", false},
                             HbFaultCase{"cut@2", {0x6371}, "激光器(1)测量指令响应错误", false}),
                         [](const ::testing::TestParamInfo<HbFaultCase>& info) {
                             std::string name = info.param.mode;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
