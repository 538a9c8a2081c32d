// Laser-tracked jobs that are stopped on the way, through the whole controller against scripted
// tracking sensors on loopback: a job stopped and cleared, or one that quits, inside its tracking
// section switches the sensor's laser and tracking mode off and closes the link; a paused and
// resumed job follows the seam to its end.
#include <json/value.h>

#include <Eigen/Dense>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../remote/test_modbus_peers.h"
#include "kinematics/robot_model.h"
#include "laser_sensor_entry.h"
#include "robot_session.h"

namespace trackstops {

using daemontest::parse;
using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::writeJson;

const char* const kRunEnded = "机器人1循环运行作业文件结束";
// The scripted sensors are Python processes: beside real-time daemons on a loaded two-core
// machine one may answer later than the 0.3 s a sensor is given, and the laser would not go on.
// None of these sensors is silent, so the longer wait costs nothing.
constexpr double kScriptedSensorTimeoutS = 3.0;

// The scripted tracking sensor on a free loopback port; its record lists what it was asked.
class TrackingSensor {
public:
    TrackingSensor(const std::string& dir, const std::string& name, const Json::Value& control)
        : m_record(dir + "/" + name + ".txt"), m_port(mbtest::freeTcpPort())
    {
        const std::string file = dir + "/" + name + ".json";
        testsupport::writeFile(file, control.toStyledString());
        m_pid = mbtest::spawnProcess(
            {"/usr/bin/python3", std::string(ROBOT_SOURCE_DIR) + "/tests/seam/peers/tracking_sensor_peer.py", m_record,
             file, std::to_string(m_port)},
            m_record + ".out");
    }
    ~TrackingSensor() { mbtest::stopProcess(m_pid); }
    TrackingSensor(const TrackingSensor&) = delete;
    TrackingSensor& operator=(const TrackingSensor&) = delete;
    bool ready() const
    {
        return daemontest::waitFor([&] { return testsupport::readFile(m_record).find("port ") != std::string::npos; },
                                   30000);
    }
    int port() const { return m_port; }
    // The record's lines from line from on.
    std::vector<std::string> linesFrom(size_t from) const
    {
        std::vector<std::string> out;
        std::istringstream in(testsupport::readFile(m_record));
        std::string line;
        for (size_t i = 0; std::getline(in, line); ++i)
            if (i >= from) out.push_back(line);
        return out;
    }
    size_t lineCount() const { return linesFrom(0).size(); }
    int count(size_t from, const std::string& what) const
    {
        int n = 0;
        for (const std::string& l : linesFrom(from)) n += l == what ? 1 : 0;
        return n;
    }
    // The link was switched off from line from on: tracking mode and laser off, then closed.
    bool switchedOff(size_t from) const
    {
        const std::vector<std::string> lines = linesFrom(from);
        bool track = false, laser = false;
        for (const std::string& l : lines) {
            track = track || l == "write 3 0";
            laser = laser || l == "write 1 0";
            if (l == "closed") return track && laser;
        }
        return false;
    }

private:
    std::string m_record;
    int m_port;
    pid_t m_pid = 0;
};

Json::Value seamAt(int x, int z, int valid = 1)
{
    Json::Value c;
    c["x"] = x;
    c["z"] = z;
    c["valid"] = valid;
    return c;
}

class TrackStopsDaemon : public daemontest::RobotdEndToEnd {
protected:
    PendantSession pendant;
    Json::Value home;
    Eigen::Matrix3d r0 = Eigen::Matrix3d::Identity();

    static std::string job(const std::string& name, const std::string& positions, const std::string& body)
    {
        return "//DIR\n//JOB\n//NAME " + name +
               "\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
               "P001 = 0,0,0,0,0,0,0,0,20,30,0,40,0,0\n" +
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
    int runsEnded() { return daemontest::occurrences(logSinceLaunch(), kRunEnded); }
    // Starts the job once the one before has stopped (a cleared run stops without its end);
    // returns the count of ended runs before it.
    int startJob(const std::string& name)
    {
        (void)waitBusy([&] { return runStatus() <= 0; }, 60000);
        const int ended = runsEnded();
        EXPECT_TRUE(pendant.send(
            0x2501, std::string(R"({"robot":1,"jobname":")") + name + R"(","suffixname":".JBR","line":1,"index":1})"));
        return ended;
    }
    // Waits with the pendant link kept busy (a loaded machine outlasts its watchdog).
    bool waitBusy(const std::function<bool()>& done, int ms)
    {
        return daemontest::waitFor(
            [&] {
                pendant.keepAlive();
                return done();
            },
            ms);
    }
    // x y z (mm), A B C (radians) of the base pose.
    Json::Value basePose()
    {
        const size_t mark = pendant.count();
        Json::Value at;
        if (!pendant.send(0x2a02, R"({"robot":1,"coord":1})")) return at;
        pendant.waitFrame(
            0x2a03, mark, [](const Json::Value&) { return true; }, daemontest::kWaitMs);
        const std::vector<daemontest::Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command == 0x2a03) at = parse(all[i].data);
        return at["pos"];
    }
    // Waits until two base poses 200 ms apart are the same; that pose.
    Json::Value restingPose()
    {
        Json::Value before = basePose();
        Json::Value now;
        const bool rested = waitBusy(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                now = basePose();
                bool same = now.size() >= 6 && before.size() >= 6;
                for (Json::ArrayIndex i = 0; same && i < 6; ++i)
                    same = std::fabs(now[i].asDouble() - before[i].asDouble()) < 1e-6;
                before = now;
                return same;
            },
            30000);
        EXPECT_TRUE(rested) << logSinceLaunch();
        return now;
    }
    double travelled(const Json::Value& pose) const
    {
        if (pose.size() < 3 || home.size() < 3) return 0;
        double s = 0;
        for (Json::ArrayIndex i = 0; i < 3; ++i) s += std::pow(pose[i].asDouble() - home[i].asDouble(), 2);
        return std::sqrt(s);
    }
    // The 0x3d03 run status of robot 1 last reported.
    int runStatus()
    {
        int status = -1;
        const std::vector<daemontest::Frame> all = pendant.frames();
        for (const daemontest::Frame& f : all) {
            if (f.command != 0x3d03) continue;
            const Json::Value v = parse(f.data);
            if (v["robot"].asInt() == 1) status = v["status"].asInt();
        }
        return status;
    }
    // The lines the pendant was shown for robot 1 from mark on, a repeated line once.
    std::vector<int> shownLines(size_t mark)
    {
        std::vector<int> lines;
        const std::vector<daemontest::Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i) {
            if (all[i].command != 0x3501) continue;
            const Json::Value v = parse(all[i].data);
            if (v["robot"].asInt() == 1 && (lines.empty() || lines.back() != v["num"].asInt()))
                lines.push_back(v["num"].asInt());
        }
        return lines;
    }
    bool messageSeen(size_t mark, int code)
    {
        const std::vector<daemontest::Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command == 0x2b03 && parse(all[i].data)["code"].asInt() == code) return true;
        return false;
    }
    // Run mode with the servo on, the robot at P001; home is its base pose there, r0 the tool's
    // orientation in it (the sensors' axes are set along the base axes).
    void launchAtHome()
    {
        writeJob("HOME", "", "");
        launchWithPendant(pendant);
        if (HasFatalFailure()) return;
        runModeServoOn(pendant, pendant.count(), RunSpeed::FullConfirmed);
        if (HasFatalFailure()) return;
        const int ended = startJob("HOME");
        ASSERT_TRUE(waitBusy([&] { return runsEnded() > ended; }, 120000)) << logSinceLaunch();
        home = restingPose();
        ASSERT_GE(home.size(), 6u);
        Json::Value model;
        ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
        const RobotModel kinematics("check", model["eulerAngle"].asString(), R_GENERAL_6S, 1000, 3, -3, 1000);
        r0 = kinematics.eulerToRotMatrix(home[3].asDouble(), home[4].asDouble(), home[5].asDouble());
    }
    // Sensor entries 1.. of robot 1 on the sensors' ports, tracking record 1 in the modes given.
    void writeSensors(const std::vector<std::pair<const TrackingSensor*, int>>& sensors)
    {
        Json::Value root;
        (void)readJson(path("craft/seamtrack/lasertrack.json"), root);
        root["version"] = "1.0.8";
        ::mkdir(path("craft").c_str(), 0755);
        ::mkdir(path("craft/seamtrack").c_str(), 0755);
        double rows[9];
        const Eigen::Matrix3d r = r0.transpose();
        for (int i = 0; i < 9; ++i) rows[i] = r(i / 3, i % 3);
        const double zero[3] = {0, 0, 0};
        int number = 1;
        for (const auto& s : sensors) {
            Json::Value& set = testsupport::setLoopbackLaserSensor(root, number++, s.first->port(), rows, zero);
            set["laserParam"]["responseTimeout"] = kScriptedSensorTimeoutS;
            testsupport::setLaserTrackRecord(set, 1, s.second);
        }
        ASSERT_TRUE(writeJson(path("craft/seamtrack/lasertrack.json"), root));
    }
    // A base Cartesian position line at home + (dx, 0, 0), the orientation kept (radians).
    std::string shifted(const char* name, double dx) const
    {
        char line[256];
        std::snprintf(line, sizeof line, "%s = 1,1,0,0,0,0,0,%f,%f,%f,%f,%f,%f,0\n", name, home[0].asDouble() + dx,
                      home[1].asDouble(), home[2].asDouble(), home[3].asDouble(), home[4].asDouble(),
                      home[5].asDouble());
        return line;
    }
    std::string trackedJob(int id, const std::string& move) const
    {
        const std::string n = std::to_string(id);
        return "LASERTRACK_ON ID = " + n + " 1 0.2\n" + move + "LASERTRACK_OFF ID =  " + n + "\n";
    }
};

// The job's clear and its quit end the trackers the job started: tracking mode and laser off,
// the link closed, in both tracking modes; a plain run through the section still ends its
// tracker at its closer only.
TEST_F(TrackStopsDaemon, AJobClearedOrQuitInsideItsTrackingSectionSwitchesTheSensorOff)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    TrackingSensor absolute(path(""), "absolute", seamAt(100, 30));
    TrackingSensor incremental(path(""), "incremental", seamAt(0, 0));
    TrackingSensor blind(path(""), "blind", seamAt(0, 0, 0));
    for (const TrackingSensor* s : {&absolute, &incremental, &blind}) ASSERT_TRUE(s->ready());
    launchAtHome();
    if (HasFatalFailure()) return;
    writeSensors({{&absolute, 0}, {&incremental, 1}, {&blind, 0}});
    if (HasFatalFailure()) return;
    const std::string positions = shifted("P003", 100);
    const std::string slow = "MOVL P003 V = 10 mm/s PL = 0 ACC = 50 DEC = 50 0\n";
    writeJob("ABSCLEAR", positions, trackedJob(1, slow));
    writeJob("INCCLEAR", positions, trackedJob(2, slow));
    writeJob("LOSTQUIT", positions, trackedJob(3, slow));

    struct Case {
        const char* job;
        const TrackingSensor* sensor;
        bool clear;  // 0x2503 once the robot moves; else the job quits by itself
        int message;  // the job's message (0: none)
    };
    const Case cases[] = {
        {"ABSCLEAR", &absolute, true, 0},
        {"INCCLEAR", &incremental, true, 0},
        {"LOSTQUIT", &blind, false, 0x6354},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        const size_t from = c.sensor->lineCount();
        const size_t mark = pendant.count();
        (void)startJob(c.job);
        ASSERT_TRUE(waitBusy([&] { return c.sensor->count(from, "write 3 1") > 0; }, 60000)) << logSinceLaunch();
        if (c.clear) {
            // Well inside the move: the robot has gone 5 mm.
            ASSERT_TRUE(waitBusy([&] { return travelled(basePose()) > 5.0; }, 60000)) << logSinceLaunch();
            ASSERT_TRUE(pendant.send(0x2503, R"({"robot":1})"));
        } else {
            EXPECT_TRUE(waitBusy([&] { return messageSeen(mark, c.message); }, 120000)) << logSinceLaunch();
        }
        EXPECT_TRUE(waitBusy([&] { return c.sensor->switchedOff(from); }, 30000))
            << testsupport::readFile(path(std::string(c.job) + ".txt")) << "\n"
            << logSinceLaunch();
        EXPECT_EQ(logSinceLaunch().find(std::string("LASERTRACK_OFF (craftId=") + (c.sensor == &absolute      ? "1"
                                                                                   : c.sensor == &incremental ? "2"
                                                                                                              : "3")),
                  std::string::npos);
        (void)restingPose();
    }
    pendant.disconnect();
}

// A pause holds the tracker and the start again goes on with it: the robot follows the seam to
// the same end as a run without a pause, wherever along the seam the pause came.
TEST_F(TrackStopsDaemon, APausedAndResumedTrackedJobFollowsTheSeamToItsEnd)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    TrackingSensor seam(path(""), "seam", seamAt(100, 30));
    ASSERT_TRUE(seam.ready());
    launchAtHome();
    if (HasFatalFailure()) return;
    writeSensors({{&seam, 0}});
    if (HasFatalFailure()) return;
    writeJob("PAUSED", shifted("P003", 100), trackedJob(1, "MOVL P003 V = 20 mm/s PL = 0 ACC = 50 DEC = 50 0\n"));

    std::vector<int> unpausedLines;
    const auto runToEnd = [&](double pauseAfterMm) {
        const size_t mark = pendant.count();
        const size_t from = seam.lineCount();
        const int ended = startJob("PAUSED");
        if (pauseAfterMm > 0) {
            // Tracking mode goes on with the robot at home, where the tracked move starts.
            ASSERT_TRUE(waitBusy([&] { return seam.count(from, "write 3 1") > 0; }, 60000)) << logSinceLaunch();
            ASSERT_TRUE(waitBusy([&] { return travelled(basePose()) > pauseAfterMm; }, 60000)) << logSinceLaunch();
            ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":1})"));
            const Json::Value held = restingPose();
            EXPECT_LT(travelled(held), 99.0) << "the pause came after the end";
            EXPECT_EQ(runsEnded(), ended) << "the pause ended the job";
            ASSERT_TRUE(
                pendant.send(0x2501, R"({"robot":1,"jobname":"PAUSED","suffixname":".JBR","line":1,"index":1})"));
        }
        EXPECT_TRUE(waitBusy([&] { return runsEnded() > ended; }, 120000)) << logSinceLaunch();
        EXPECT_FALSE(messageSeen(mark, 0x6354));
        // The segments the tracker had planned beyond the pause belong to the tracked move: the
        // pendant is shown its next line once, when the whole move is done, as without a pause
        // (each segment counted as a line would move the display on and end the cycle early).
        // The run's end shows its first line again with the cycle count; the frames may come in
        // after the log tells the end.
        (void)waitBusy(
            [&] {
                const std::vector<daemontest::Frame> all = pendant.frames();
                for (size_t i = mark; i < all.size(); ++i)
                    if (all[i].command == 0x5013 && parse(all[i].data)["count"].asInt() >= 1) return true;
                return false;
            },
            10000);
        if (pauseAfterMm > 0)
            EXPECT_EQ(shownLines(mark), unpausedLines) << logSinceLaunch();
        else
            unpausedLines = shownLines(mark);
    };
    runToEnd(0);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(unpausedLines.empty()) << logSinceLaunch();
    const Json::Value unpaused = restingPose();
    ASSERT_GE(unpaused.size(), 6u);
    ASSERT_GT(travelled(unpaused), 90.0) << logSinceLaunch();
    for (const double at : {3.0, 45.0, 85.0}) {
        SCOPED_TRACE(at);
        const int ends = daemontest::occurrences(logSinceLaunch(), "激光跟踪1结束");
        runToEnd(at);
        if (HasFatalFailure()) return;
        const Json::Value end = restingPose();
        ASSERT_GE(end.size(), 6u);
        for (Json::ArrayIndex i = 0; i < 3; ++i)
            EXPECT_NEAR(end[i].asDouble(), unpaused[i].asDouble(), 1.0) << i << "\n" << logSinceLaunch();
        for (Json::ArrayIndex i = 3; i < 6; ++i) EXPECT_NEAR(end[i].asDouble(), unpaused[i].asDouble(), 0.01) << i;
        // The section's closer ended the tracker.
        EXPECT_GT(daemontest::occurrences(logSinceLaunch(), "激光跟踪1结束"), ends);
    }
    pendant.disconnect();
}

}  // namespace trackstops
