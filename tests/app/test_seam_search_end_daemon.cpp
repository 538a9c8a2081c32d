// A dynamic laser search over a seam's end finds the end where the robot was at the last
// reading that saw the seam, not where it stood once the search had decided, whatever the
// search speed and with a pause inside the seam. The sensor stamps each reading with the
// monotonic clock; the test samples the robot's pose on the same clock.
#include <json/value.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

class SeamEndDaemon : public daemontest::RobotdEndToEnd {
protected:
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
    Json::Value root;
    daemontest::readJson(path("craft/seamtrack/lasertrack.json"), root);
    root["version"] = "1.0.8";
    // The reading (x 123.4, z -56.7) lands on the tool point: the point found is the pose the
    // search took it at.
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, back[3] = {-123.4, 0, 56.7};
    Json::Value& set = testsupport::setLoopbackLaserSensor(root, 1, scan.port(), identity, back);
    // A peer held back by a loaded machine answers late; a start that times out quits the job.
    set["laserParam"]["responseTimeout"] = 5.0;
    const double speeds[] = {2.0, 10.0, 20.0};
    for (int i = 0; i < 3; ++i)
        set["searchParam"][std::to_string(i + 1)] =
            daemontest::parse(R"({"laserTaskId":1,"storeType":1,"compensateX":0.0,"compensateY":0.0,"compensateZ":0.0,)"
                              R"("dynamic":{"distance":200.0,"speed":)" +
                              std::to_string(speeds[i]) + R"(,"pointIndex":5}})");
    ASSERT_TRUE(seamdaemon::writeLaserFile(path("craft"), root));
    const std::string positions =
        "P005 = 1,1,0,0,0,0,0,650,0,1070,3.141593,0,0,0\n"
        "P006 = 1,1,0,0,0,0,0,680,0,1070,3.141593,0,0,0\n"
        "P007 = 1,1,0,0,0,0,0,650,0,1070,3.141593,0,0,0\n";
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "SEAMEND" + std::to_string(i);
        ASSERT_TRUE(testsupport::writeFile(
            path("job/R1/" + name + ".JBR"),
            cellJob(name, positions,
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

}  // namespace seamend
