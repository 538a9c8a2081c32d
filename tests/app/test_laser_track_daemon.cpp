// Laser seam tracking in jobs through the whole controller, against scripted sensors on
// loopback whose axes lie along the base axes: in absolute mode the robot follows the seam the
// sensor sees and stops at the programmed length; in incremental mode one reading aside shifts
// the programmed move; a sensor that cannot be switched on, whose status fails or that loses
// the seam makes the job quit with its message, and so does a seam out of the robot's reach.
#include <json/value.h>
#include <sys/stat.h>

#include <Eigen/Dense>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../remote/test_modbus_peers.h"
#include "kinematics/robot_model.h"
#include "laser_sensor_entry.h"
#include "robot_session.h"

namespace {

using daemontest::parse;
using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::RobotdEndToEnd;
using daemontest::writeJson;

const char* const kLaserRunEnded = "机器人1循环运行作业文件结束";
// The scripted sensors are Python processes: beside real-time daemons on a loaded two-core
// machine one may answer later than the 0.3 s a sensor is given, and the laser would not go on.
// The sensor whose status fails keeps the sensors' default: its failures take that time each, and
// three of them must come before its job's move ends.
constexpr double kScriptedSensorTimeoutS = 3.0;
constexpr double kFailingSensorTimeoutS = 0.3;
const char* const kLaserRunStarted = "机器人1开始循环运行作业文件";

// The scripted tracking sensor on a free loopback port, steered by its control file.
class LaserTrackSensor {
public:
    LaserTrackSensor(const std::string& dir, const std::string& name, const Json::Value& control)
        : m_status(dir + "/" + name + ".txt"), m_port(mbtest::freeTcpPort())
    {
        const std::string file = dir + "/" + name + ".json";
        testsupport::writeFile(file, control.toStyledString());
        m_pid = mbtest::spawnProcess(
            {"/usr/bin/python3", std::string(ROBOT_SOURCE_DIR) + "/tests/seam/peers/tracking_sensor_peer.py", m_status,
             file, std::to_string(m_port)},
            m_status + ".out");
    }
    ~LaserTrackSensor() { mbtest::stopProcess(m_pid); }
    bool ready() const
    {
        return daemontest::waitFor([&] { return testsupport::readFile(m_status).find("port ") != std::string::npos; },
                                   30000);
    }
    int port() const { return m_port; }

private:
    std::string m_status;
    int m_port;
    pid_t m_pid = 0;
};

Json::Value seamReading(int x, int z)
{
    Json::Value c;
    c["x"] = x;
    c["z"] = z;
    c["valid"] = 1;
    return c;
}

class LaserTrackDaemon : public RobotdEndToEnd {
protected:
    PendantSession pendant;

    static std::string job(const std::string& name, const std::string& positions, const std::string& body)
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
    void writeJob(const std::string& name, const std::string& positions, const std::string& body)
    {
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/" + name + ".JBR"), job(name, positions, body)));
    }
    // Starts the job once the one before has ended and waits for its end.
    void runJob(const std::string& name)
    {
        (void)daemontest::waitFor(
            [&] {
                const std::string log = logSinceLaunch();
                return daemontest::occurrences(log, kLaserRunStarted) <= daemontest::occurrences(log, kLaserRunEnded);
            },
            30000);
        const int ended = daemontest::occurrences(logSinceLaunch(), kLaserRunEnded);
        ASSERT_TRUE(pendant.send(
            0x2501, std::string(R"({"robot":1,"jobname":")") + name + R"(","suffixname":".JBR","line":1,"index":1})"));
        // A loaded machine runs the job longer than the pendant link's 20 s watchdog: the wait
        // keeps the link busy.
        ASSERT_TRUE(daemontest::waitFor(
            [&] {
                pendant.keepAlive();
                return daemontest::occurrences(logSinceLaunch(), kLaserRunEnded) > ended;
            },
            120000))
            << logSinceLaunch();
        // The robot has come to rest.
        Json::Value before = basePose();
        ASSERT_TRUE(daemontest::waitFor(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                const Json::Value now = basePose();
                bool same = now.size() >= 6 && before.size() >= 6;
                for (Json::ArrayIndex i = 0; same && i < 6; ++i)
                    same = std::fabs(now[i].asDouble() - before[i].asDouble()) < 1e-6;
                before = now;
                return same;
            },
            30000))
            << logSinceLaunch();
    }
    // x y z (mm), A B C (radians) of the base pose.
    Json::Value basePose()
    {
        const size_t mark = pendant.count();
        Json::Value at;
        if (!pendant.send(0x2a02, R"({"robot":1,"coord":1})")) return at;
        pendant.waitFrame(
            0x2a03, mark, [](const Json::Value&) { return true; }, daemontest::kWaitMs);
        for (size_t i = mark; i < pendant.frames().size(); ++i)
            if (pendant.frames()[i].command == 0x2a03) at = parse(pendant.frames()[i].data);
        return at["pos"];
    }
    // The message reaches the pendant on its own link: the log may tell the job's end before
    // the message sent ahead of it has come in.
    bool messageSeen(size_t mark, int code)
    {
        return pendant.waitFrame(
            0x2b03, mark, [code](const Json::Value& v) { return v["code"].asInt() == code; }, daemontest::kWaitMs);
    }
    // Sensor number of robot 1 on port with the hand-eye rotation r (row-major), tracking record
    // 1 in trackMode.
    static void setSensor(Json::Value& root, int number, int port, const Eigen::Matrix3d& r, int trackMode,
                          double timeoutS = kScriptedSensorTimeoutS)
    {
        double rows[9];
        for (int i = 0; i < 9; ++i) rows[i] = r(i / 3, i % 3);
        const double zero[3] = {0, 0, 0};
        Json::Value& set = testsupport::setLoopbackLaserSensor(root, number, port, rows, zero);
        set["laserParam"]["responseTimeout"] = timeoutS;
        testsupport::setLaserTrackRecord(set, 1, trackMode);
    }
    // A base Cartesian position line at pose + (dx, 0, 0), the orientation kept (radians).
    static std::string shifted(const char* name, const Json::Value& pose, double dx)
    {
        char line[256];
        std::snprintf(line, sizeof line, "%s = 1,1,0,0,0,0,0,%f,%f,%f,%f,%f,%f,0\n", name, pose[0].asDouble() + dx,
                      pose[1].asDouble(), pose[2].asDouble(), pose[3].asDouble(), pose[4].asDouble(),
                      pose[5].asDouble());
        return line;
    }
};

TEST_F(LaserTrackDaemon, TheSeamLeadsTheRobotInAbsoluteModeShiftsItInIncrementalModeAndFailuresQuitTheJob)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    // Sensors 1 (absolute) and 5 (incremental) see the seam; 2 loses it, 3 fails its status, 4
    // refuses the laser.
    LaserTrackSensor seam(path(""), "seam", seamReading(100, 30));
    Json::Value lost = seamReading(0, 0);
    lost["valid"] = 0;
    LaserTrackSensor blind(path(""), "blind", lost);
    Json::Value badStatus = seamReading(0, 0);
    badStatus["statusAfter"] = "exception";
    LaserTrackSensor failing(path(""), "failing", badStatus);
    Json::Value refusing = seamReading(0, 0);
    refusing["refuse"].append(1);
    LaserTrackSensor refused(path(""), "refused", refusing);
    Json::Value once = seamReading(0, 0);
    once["dataSequence"].append(parse("[1, 20, 0]"));
    LaserTrackSensor aside(path(""), "aside", once);
    // Sensor 6 sees the seam 3 m ahead, out of the robot's reach.
    LaserTrackSensor far(path(""), "far", seamReading(30000, 0));
    for (const LaserTrackSensor* s : {&seam, &blind, &failing, &refused, &aside, &far}) ASSERT_TRUE(s->ready());
    writeJob("HOME", "", "");

    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    runModeServoOn(pendant, pendant.count(), RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    runJob("HOME");
    if (HasFatalFailure()) return;
    const Json::Value home = basePose();
    ASSERT_GE(home.size(), 6u);

    // The sensor's axes along the base axes: its rotation into the tool frame is the tool's
    // orientation at the start, transposed.
    Json::Value model;
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
    const RobotModel kinematics("check", model["eulerAngle"].asString(), R_GENERAL_6S, 1000, 3, -3, 1000);
    const Eigen::Matrix3d r0 = kinematics.eulerToRotMatrix(home[3].asDouble(), home[4].asDouble(), home[5].asDouble());
    // No seam set has been used yet: the file is read at the first tracking line.
    Json::Value root;
    (void)readJson(path("craft/seamtrack/lasertrack.json"), root);
    root["version"] = "1.0.8";
    ::mkdir(path("craft").c_str(), 0755);
    ::mkdir(path("craft/seamtrack").c_str(), 0755);
    setSensor(root, 1, seam.port(), r0.transpose(), 0);
    setSensor(root, 2, blind.port(), r0.transpose(), 0);
    setSensor(root, 3, failing.port(), r0.transpose(), 1, kFailingSensorTimeoutS);
    setSensor(root, 4, refused.port(), r0.transpose(), 0);
    setSensor(root, 5, aside.port(), r0.transpose(), 1);
    setSensor(root, 6, far.port(), r0.transpose(), 0);
    ASSERT_TRUE(writeJson(path("craft/seamtrack/lasertrack.json"), root));
    const std::string positions = shifted("P003", home, 100) + shifted("P004", home, 60);
    const std::string move = "MOVL P003 V = 50 mm/s PL = 0 ACC = 50 DEC = 50 0\n";
    writeJob("PLAIN", positions, move);
    writeJob("ASIDE", positions, "LASERTRACK_ON ID = 5 1 0.2\n" + move + "LASERTRACK_OFF ID =  5\n");
    writeJob("ABSOLUTE", positions, "LASERTRACK_ON ID = 1 1 0.2\n" + move + "LASERTRACK_OFF ID =  1\n");
    const std::string back = "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n";
    writeJob("REFUSED", positions, "LASERTRACK_ON ID = 4 1 0.2\n" + move + "LASERTRACK_OFF ID =  4\n");
    writeJob("FAILING", positions,
             "LASERTRACK_ON ID = 3 1 0.2\nMOVL P004 V = 10 mm/s PL = 0 ACC = 50 DEC = 50 0\nLASERTRACK_OFF ID =  3\n" +
                 back);
    writeJob("LOST", positions, "LASERTRACK_ON ID = 2 1 0.2\n" + move + "LASERTRACK_OFF ID =  2\n");
    // Only the length of the programmed move counts in absolute mode: 3 m, so the point 3 m ahead
    // is not cut back into reach.
    writeJob("FAR", positions + shifted("P005", home, 3000),
             "LASERTRACK_ON ID = 6 1 0.2\nMOVL P005 V = 50 mm/s PL = 0 ACC = 50 DEC = 50 0\nLASERTRACK_OFF ID =  6\n");

    // Incremental: one reading 2 mm aside along the tool's x, the rest in the dead band.
    runJob("PLAIN");
    const Json::Value plain = basePose();
    runJob("ASIDE");
    const Json::Value moved = basePose();
    ASSERT_GE(plain.size(), 6u);
    ASSERT_GE(moved.size(), 6u);
    EXPECT_TRUE(waitForLog("激光跟踪5(增量式)开始操作完成", 1000)) << logSinceLaunch();
    for (Json::ArrayIndex i = 0; i < 3; ++i)
        EXPECT_NEAR(moved[i].asDouble() - plain[i].asDouble(), 2.0 * r0(static_cast<int>(i), 0), 0.1) << i;

    // Absolute: every point 10 mm ahead and 3 mm up of the tool, cut at 100 mm from the start.
    runJob("ABSOLUTE");
    const Json::Value end = basePose();
    ASSERT_GE(end.size(), 6u);
    EXPECT_TRUE(waitForLog("激光跟踪1(绝对式)开始操作完成", 1000)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("直线焊缝跟踪结束", 1000)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("激光跟踪1结束", 1000)) << logSinceLaunch();
    const double expected[3] = {95.78, 0.0, 28.73};
    for (Json::ArrayIndex i = 0; i < 3; ++i)
        EXPECT_NEAR(end[i].asDouble() - home[i].asDouble(), expected[i], 0.5) << i << "\n" << logSinceLaunch();
    for (Json::ArrayIndex i = 3; i < 6; ++i) EXPECT_NEAR(end[i].asDouble(), home[i].asDouble(), 0.05) << i;

    // The laser refused: the job quits at its start.
    size_t mark = pendant.count();
    runJob("REFUSED");
    EXPECT_TRUE(messageSeen(mark, 0x6367)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("传感器4激光初始化失败", 1000));
    EXPECT_EQ(logSinceLaunch().find("LASERTRACK_OFF (craftId=4)"), std::string::npos);

    // Three failed status readings: the job quits, the move back is never made.
    mark = pendant.count();
    runJob("FAILING");
    EXPECT_TRUE(messageSeen(mark, 0x6365)) << logSinceLaunch();
    const Json::Value stayed = basePose();
    ASSERT_GE(stayed.size(), 3u);
    EXPECT_GT(std::fabs(stayed[0].asDouble() - home[0].asDouble()), 30.0) << "the job went on after the quit";

    // The seam is never seen: ten failed readings, then the abnormal end and the quit.
    mark = pendant.count();
    runJob("LOST");
    EXPECT_TRUE(messageSeen(mark, 0x6354)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("跟踪异常结束", 1000));
    EXPECT_EQ(logSinceLaunch().find("LASERTRACK_OFF (craftId=2)"), std::string::npos);

    // A path point out of reach: the planner refuses it and the job quits; the controller goes on.
    runJob("FAR");
    EXPECT_TRUE(waitForLog("跟踪轨迹点规划失败", 1000)) << logSinceLaunch();
    EXPECT_EQ(logSinceLaunch().find("LASERTRACK_OFF (craftId=6)"), std::string::npos);
    EXPECT_GE(basePose().size(), 6u) << "the controller still answers";
    pendant.disconnect();
}

}  // namespace
