// A dynamic laser search over a seam's end finds the end where the robot was at the last
// reading that saw the seam, not where it stood once the search had decided, whatever the
// search speed and with a pause inside the seam; a job paused in the search goes on with the
// point found when continued. The sensor stamps each reading with the monotonic clock; the test
// samples the robot's pose on the same clock.
#include <json/value.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cycle_record.h"
#include "laser_sensor_entry.h"
#include "seam_daemon_peers.h"

namespace seamend {

using Clock = std::chrono::steady_clock;
using daemontest::PendantSession;
using seamdaemon::cellJob;

// The seam the sensor sees for its first readings after each start of a search.
constexpr int kSeamReadings = 40;

struct Sample {
    double t;  // seconds of the monotonic clock
    double xyz[3];
};

double secondsOf(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// The clock time of the reading number n of the sensor's record after offset (the last one of
// that number); negative when there is none.
double readingTime(const std::string& record, size_t offset, int n)
{
    const std::string key = "read " + std::to_string(n) + " ";
    const size_t at = record.rfind(key);
    return at == std::string::npos || at < offset ? -1.0 : std::atof(record.c_str() + at + key.size());
}

// The highest reading number after offset.
int lastReading(const std::string& record, size_t offset)
{
    const size_t at = record.rfind("read ");
    return at == std::string::npos || at < offset ? 0 : std::atoi(record.c_str() + at + 5);
}

// The position at t, between the samples that enclose it; false outside them.
bool positionAt(const std::vector<Sample>& samples, double t, double out[3])
{
    for (size_t i = 1; i < samples.size(); ++i) {
        const Sample& a = samples[i - 1];
        const Sample& b = samples[i];
        if (t < a.t || t > b.t) continue;
        const double f = b.t > a.t ? (t - a.t) / (b.t - a.t) : 0.0;
        for (int k = 0; k < 3; ++k) out[k] = a.xyz[k] + f * (b.xyz[k] - a.xyz[k]);
        return true;
    }
    return false;
}

// The largest change of a joint's step from one commanded cycle to the next, from robot 1's
// per-cycle record: a jump of the arm shows there (a step far from the steps around it), between
// two poses the pendant would read.
class JointSteps {
public:
    bool start(int port) { return m_record.start(port, daemontest::kWaitMs); }
    void stop() { m_record.stop(); }
    void reset()
    {
        m_record.locked([this] {
            m_largest = 0.0;
            m_longestGap = 0.0;
        });
    }
    // Degrees a cycle.
    double largestChange()
    {
        return m_record.locked([this] { return m_largest; });
    }
    // Seconds between two records: the record holds the last second, so a gap of that length
    // means records were lost before they were read.
    double longestGap()
    {
        return m_record.locked([this] { return m_longestGap; });
    }

private:
    void take(const Json::Value& r)
    {
        if (r["ACS"].size() < 6) return;
        const double at = r["time"][0].asDouble() + r["time"][1].asDouble() * 1e-9;
        for (Json::ArrayIndex k = 0; k < 6; ++k) {
            const double v = r["ACS"][k].asDouble();
            const double step = v - m_last[k];
            if (m_seen >= 2) m_largest = std::max(m_largest, std::fabs(step - m_step[k]));
            m_step[k] = step;
            m_last[k] = v;
        }
        if (m_seen > 0) m_longestGap = std::max(m_longestGap, at - m_lastAt);
        m_lastAt = at;
        ++m_seen;
    }
    double m_last[6] = {};
    double m_step[6] = {};
    int m_seen = 0;
    double m_lastAt = 0.0;
    double m_largest = 0.0;
    double m_longestGap = 0.0;
    // Last, so that its reader ends before the values it writes go.
    daemontest::CycleRecord m_record{"\"time\",\"ACS\"", [this](const Json::Value& r) { take(r); }};
};

// The start, direction and output points of the searches.
const std::string kPositions =
    "P005 = 1,1,0,0,0,0,0,650,0,1070,3.141593,0,0,0\n"
    "P006 = 1,1,0,0,0,0,0,680,0,1070,3.141593,0,0,0\n"
    "P007 = 1,1,0,0,0,0,0,650,0,1070,3.141593,0,0,0\n";

class SeamEndDaemon : public daemontest::RobotdEndToEnd {
protected:
    // Sensor 1 on the peer's port, its search tables 1, 2, ... at the speeds given.
    void writeSearchSettings(int port, const std::vector<double>& speeds)
    {
        Json::Value root;
        daemontest::readJson(path("craft/seamtrack/lasertrack.json"), root);
        root["version"] = "1.0.8";
        // The reading (x 123.4, z -56.7) lands on the tool point: the point found is the pose the
        // search took it at.
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, back[3] = {-123.4, 0, 56.7};
        Json::Value& set = testsupport::setLoopbackLaserSensor(root, 1, port, identity, back);
        // A peer held back by a loaded machine answers late; a start that times out quits the job.
        set["laserParam"]["responseTimeout"] = 5.0;
        for (size_t i = 0; i < speeds.size(); ++i)
            set["searchParam"][std::to_string(i + 1)] = daemontest::parse(
                R"({"laserTaskId":1,"storeType":1,"compensateX":0.0,"compensateY":0.0,"compensateZ":0.0,)"
                R"("dynamic":{"distance":200.0,"speed":)" +
                std::to_string(speeds[i]) + R"(,"pointIndex":5}})");
        ASSERT_TRUE(seamdaemon::writeLaserFile(path("craft"), root));
    }
    // One pose of the robot in the base frame, stamped halfway between request and reply.
    bool sample(PendantSession& pendant, std::vector<Sample>& samples)
    {
        const size_t mark = pendant.count();
        const Clock::time_point sent = Clock::now();
        if (!pendant.send(0x2a02, R"({"robot":1,"coord":1})")) return false;
        Json::Value pos;
        Clock::time_point arrived;
        if (!pendant.waitFrame(
                0x2a03, mark,
                [&](const Json::Value& v) {
                    pos = v["pos"];
                    return true;
                },
                10000, &arrived) ||
            pos.size() < 3)
            return false;
        Sample s{};
        s.t = 0.5 * (secondsOf(sent) + secondsOf(arrived));
        for (Json::ArrayIndex k = 0; k < 3; ++k) s.xyz[k] = pos[k].asDouble();
        samples.push_back(s);
        return true;
    }
    // x y z of the last log line "修正寻位<point>: x,y,z,...".
    bool lastFound(const std::string& point, double xyz[3])
    {
        const std::string log = logSinceLaunch();
        const std::string key = "修正寻位" + point + ": ";
        const size_t at = log.rfind(key);
        return at != std::string::npos &&
               std::sscanf(log.c_str() + at + key.size(), "%lf,%lf,%lf", &xyz[0], &xyz[1], &xyz[2]) == 3;
    }
};

TEST_F(SeamEndDaemon, TheSeamEndIsWhereTheLastReadingThatSawTheSeamWasTaken)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    seamdaemon::ScriptedSensor scan("laser_scan_peer.py", path("laser_end.txt"),
                                    {std::to_string(kSeamReadings), "0", "reset"});
    ASSERT_TRUE(scan.ready()) << scan.output();
    const double speeds[] = {2.0, 10.0, 20.0};
    writeSearchSettings(scan.port(), {speeds[0], speeds[1], speeds[2]});
    if (HasFatalFailure()) return;
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "SEAMEND" + std::to_string(i);
        ASSERT_TRUE(testsupport::writeFile(
            path("job/R1/" + name + ".JBR"),
            cellJob(name, kPositions,
                    "SEARCH_START ID = 1 TYPE = 3\nSEARCH_DYNAMIC P005 ID = 1 TYPE = 0 V = 50 PL = 0 ACC = 100\n"
                    "SEARCH_DYNAMIC P006 ID = 1 " +
                        std::to_string(i) + " TYPE = 1 P007 0\nSEARCH_END ID = 1\n")));
    }

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    runModeServoOn(pendant, pendant.count(), RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    for (int i = 0; i < 3; ++i) {
        for (const bool paused : {false, true}) {
            SCOPED_TRACE(std::to_string(speeds[i]) + " mm/s" + (paused ? ", paused inside the seam" : ""));
            const std::string job = "SEAMEND" + std::to_string(i + 1);
            const std::string start =
                R"({"robot":1,"jobname":")" + job + R"(","suffixname":".JBR","line":1,"index":1})";
            const int ends = daemontest::occurrences(logSinceLaunch(), "激光寻位1结束");
            const size_t offset = scan.record().size();
            waitForJobsEnded();
            ASSERT_TRUE(pendant.send(0x2501, start));
            std::vector<Sample> samples;
            bool pauseSent = false, resumed = !paused;
            const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
            for (int n = 0; Clock::now() < deadline; ++n) {
                ASSERT_TRUE(sample(pendant, samples)) << logSinceLaunch();
                const int reading = lastReading(scan.record(), offset);
                // Paused halfway along the seam, held until the sensor has seen its end.
                if (!pauseSent && paused && reading >= kSeamReadings / 2) {
                    ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":1})"));
                    pauseSent = true;
                }
                if (pauseSent && !resumed && reading > kSeamReadings + 5) {
                    ASSERT_TRUE(pendant.send(0x2501, start));
                    resumed = true;
                }
                if (n % 5 == 0 && daemontest::occurrences(logSinceLaunch(), "激光寻位1结束") > ends) break;
            }
            ASSERT_GT(daemontest::occurrences(logSinceLaunch(), "激光寻位1结束"), ends) << logSinceLaunch();
            const double seamEnd = readingTime(scan.record(), offset, kSeamReadings);
            ASSERT_GT(seamEnd, 0.0) << scan.record().substr(offset);
            double expected[3], found[3];
            ASSERT_TRUE(positionAt(samples, seamEnd, expected)) << seamEnd << " outside the samples";
            ASSERT_TRUE(lastFound("P007", found)) << logSinceLaunch();
            const double apart = std::hypot(found[0] - expected[0], found[1] - expected[1], found[2] - expected[2]);
            EXPECT_LT(apart, 1.0) << "found " << found[0] << "," << found[1] << "," << found[2] << ", the end at "
                                  << expected[0] << "," << expected[1] << "," << expected[2];
        }
    }
    pendant.disconnect();
}

// A job paused inside the search goes on with the point found when it is continued: before the
// search has decided, after it decided while the arm stood, or when it decided while the arm
// braked. The job's next move then ends on the point found, the job ends, and no cycle of it
// makes the arm jump.
TEST_F(SeamEndDaemon, APausedSearchGoesOnWithItsPointWhenContinued)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    seamdaemon::ScriptedSensor scan("laser_scan_peer.py", path("laser_end.txt"),
                                    {std::to_string(kSeamReadings), "0", "reset"});
    ASSERT_TRUE(scan.ready()) << scan.output();
    writeSearchSettings(scan.port(), {10.0});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/SEAMCONT.JBR"),
        cellJob("SEAMCONT", kPositions,
                "SEARCH_START ID = 1 TYPE = 3\nSEARCH_DYNAMIC P005 ID = 1 TYPE = 0 V = 50 PL = 0 ACC = 100\n"
                "SEARCH_DYNAMIC P006 ID = 1 1 TYPE = 1 P007 0.2\nSEARCH_END ID = 1\n"
                // A pause sent late, once the search has ended, still finds the job running.
                "TIMER T = 1\nMOVL P007 V = 50 mm/s PL = 0 ACC = 50 DEC = 50 0\n")));

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    JointSteps steps;
    ASSERT_TRUE(steps.start(daemontest::kHostPort)) << "no cycle record\n" << logSinceLaunch();
    runModeServoOn(pendant, pendant.count(), RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    const auto status = [](int n) {
        return [n](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == n; };
    };
    const std::string start = R"({"robot":1,"jobname":"SEAMCONT","suffixname":".JBR","line":1,"index":1})";
    const std::string resume =
        R"({"robot":1,"jobname":"SEAMCONT","suffixname":".JBR","line":1,"index":1,"continueRun":1})";
    // The search decides at the fifth reading without the seam, each of three tries: at reading
    // kSeamReadings + 15. The stop and the way back to the path take a quarter of a second, five
    // readings.
    constexpr int kDecided = 0;
    struct Case {
        const char* name;
        int pauseAt;  // the sensor's reading the pause is sent after
        int continueAt;  // and the continue, or kDecided: once the search has decided
    };
    const Case cases[] = {
        {"paused inside the seam, continued before the search decides", kSeamReadings / 2, kSeamReadings + 3},
        {"paused inside the seam, continued after it decided in the pause", kSeamReadings / 2, kDecided},
        {"paused as the search decides: inside the stop or just after it", kSeamReadings + 13, kDecided},
        {"continued as the search decides: on the way back to the path", kSeamReadings / 2, kSeamReadings + 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t offset = scan.record().size();
        const int decided = daemontest::occurrences(logSinceLaunch(), "动态寻位结束");
        const int stored = daemontest::occurrences(logSinceLaunch(), "修正寻位P007");
        waitForJobsEnded();
        steps.reset();
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, start));
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(2), 20000)) << logSinceLaunch();
        ASSERT_TRUE(daemontest::waitFor([&] { return lastReading(scan.record(), offset) >= c.pauseAt; }, 60000))
            << scan.record().substr(offset);
        const size_t paused = pendant.count();
        ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x3d03, paused, status(1), 10000)) << logSinceLaunch();
        if (c.continueAt == kDecided) {
            // The sensor loses the seam while the arm stands or brakes; the search decides then.
            ASSERT_TRUE(daemontest::waitFor(
                [&] { return daemontest::occurrences(logSinceLaunch(), "动态寻位结束") > decided; }, 60000))
                << logSinceLaunch();
        } else {
            // The sensor reads on in the pause.
            ASSERT_TRUE(daemontest::waitFor([&] { return lastReading(scan.record(), offset) >= c.continueAt; }, 60000))
                << scan.record().substr(offset);
        }
        ASSERT_FALSE(pendant.waitFrame(0x3d03, paused, status(0), 0)) << "the job ended in its pause";
        const size_t resumed = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, resume));
        ASSERT_TRUE(pendant.waitFrame(0x3d03, resumed, status(0), 60000)) << "the continue was not carried out\n"
                                                                          << logSinceLaunch();
        // The log is written behind the status.
        ASSERT_TRUE(daemontest::waitFor(
            [&] { return daemontest::occurrences(logSinceLaunch(), "修正寻位P007") > stored; }, 20000))
            << logSinceLaunch();
        double found[3];
        ASSERT_TRUE(lastFound("P007", found)) << logSinceLaunch();
        // The seam end is past where the search started, along the search's direction.
        EXPECT_GT(found[0], 650.0);
        EXPECT_NEAR(found[1], 0.0, 0.5);
        EXPECT_NEAR(found[2], 1070.0, 0.5);
        const Json::Value at = seamdaemon::poseIn(pendant, 1);
        ASSERT_GE(at.size(), 3u);
        EXPECT_LT(std::hypot(at[0].asDouble() - found[0], at[1].asDouble() - found[1], at[2].asDouble() - found[2]),
                  0.1)
            << "the job ended at " << at[0].asDouble() << "," << at[1].asDouble() << "," << at[2].asDouble()
            << ", the point found " << found[0] << "," << found[1] << "," << found[2];
        EXPECT_LT(steps.longestGap(), 0.5);
        EXPECT_LT(steps.largestChange(), 0.01) << "a joint jumped (degrees in one cycle)";
    }
    steps.stop();
    pendant.disconnect();
}

}  // namespace seamend
