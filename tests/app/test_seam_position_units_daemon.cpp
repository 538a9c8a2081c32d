// Job positions reach the seam searches in their own unit and frame: a laser search started
// from a position kept in degrees, in joints or in the user frame, and a calculation from such
// positions, give the points and orientations the moves to those positions give.
#include <json/value.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "laser_sensor_entry.h"
#include "seam_daemon_peers.h"

namespace seamunits {

using daemontest::PendantSession;
using seamdaemon::angleApart;
using seamdaemon::cellJob;
using seamdaemon::poseIn;

// A position line: coordinate type, angle unit (0 degrees), then seven values.
std::string positionLine(const char* name, int coord, int unit, const double v[7])
{
    std::string s = std::string(name) + " = " + std::to_string(coord) + "," + std::to_string(unit) + ",0,0,0,0,0";
    char buf[32];
    for (int i = 0; i < 7; ++i) {
        std::snprintf(buf, sizeof buf, ",%.6f", v[i]);
        s += buf;
    }
    return s + "\n";
}

// The values of a pose reply, padded with zeros to seven.
void valuesOf(const Json::Value& pos, double out[7])
{
    for (Json::ArrayIndex i = 0; i < 7; ++i) out[i] = i < pos.size() ? pos[i].asDouble() : 0.0;
}

// The six values of the last log line "<key>x,y,z,a,b,c", or false.
bool lastLogged(const std::string& log, const std::string& key, double out[6])
{
    const size_t at = log.rfind(key);
    return at != std::string::npos && std::sscanf(log.c_str() + at + key.size(), "%lf,%lf,%lf,%lf,%lf,%lf", &out[0],
                                                  &out[1], &out[2], &out[3], &out[4], &out[5]) == 6;
}

class SeamPositionUnits : public daemontest::RobotdEndToEnd {
protected:
    void writeJob(const std::string& name, const std::string& positions, const std::string& body)
    {
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/" + name + ".JBR"), cellJob(name, positions, body)));
    }
    // Runs the job to its end; the robot's pose in coord then.
    Json::Value runAndRead(PendantSession& pendant, const std::string& job, int coord)
    {
        size_t mark = pendant.count();
        runJobToItsEnd(pendant, job.c_str(), mark);
        if (HasFatalFailure()) return Json::Value();
        return poseIn(pendant, coord);
    }
    // The pose reached (base frame, radians) matches xyz and the turns abc.
    static void expectPose(const Json::Value& at, const double xyz[3], const double abc[3])
    {
        ASSERT_GE(at.size(), 6u);
        for (Json::ArrayIndex k = 0; k < 3; ++k) EXPECT_NEAR(at[k].asDouble(), xyz[k], 0.05) << k;
        for (Json::ArrayIndex k = 0; k < 3; ++k)
            EXPECT_NEAR(angleApart(at[k + 3].asDouble(), abc[k]), 0.0, 1e-3) << k + 3;
    }
};

// The search runs from P005 towards P006 (30 mm further in x, the tool turned half about A)
// and stores P007; the calculation puts P009 25 mm (25.9 in whole mm) from P005 towards P006 with P005's
// turns. Every kind of position must give what the base positions in radians give.
TEST_F(SeamPositionUnits, SearchesAndCalculationsTakeEachPositionInItsOwnUnitAndFrame)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    // Twenty valid readings after each start of a search, then the seam has ended.
    seamdaemon::ScriptedSensor scan("laser_scan_peer.py", path("laser_units.txt"), {"20", "0", "reset"});
    ASSERT_TRUE(scan.ready()) << scan.output();
    Json::Value root;
    daemontest::readJson(path("craft/seamtrack/lasertrack.json"), root);
    root["version"] = "1.0.8";
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, zero[3] = {0, 0, 0};
    testsupport::setLoopbackLaserSensor(root, 1, scan.port(), identity, zero);
    ASSERT_TRUE(seamdaemon::writeLaserFile(path("craft"), root));

    const double degrees5[7] = {790, 0, 1070, 180, 0, 0, 0}, degrees6[7] = {820, 0, 1070, 180, 0, 0, 0};
    const double radians5[7] = {790, 0, 1070, M_PI, 0, 0, 0}, radians6[7] = {820, 0, 1070, M_PI, 0, 0, 0};
    writeJob("UNITTO5", positionLine("P005", 1, 0, degrees5), "MOVL P005 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n");
    writeJob("UNITTO6", positionLine("P006", 1, 0, degrees6), "MOVL P006 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n");

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    // The positions in joints and in the user frame are read where the moves took the robot.
    double base5[7], joints5[7], user5[7], base6[7], joints6[7], user6[7];
    valuesOf(runAndRead(pendant, "UNITTO5", 1), base5);
    if (HasFatalFailure()) return;
    valuesOf(poseIn(pendant, 0), joints5);
    valuesOf(poseIn(pendant, 3), user5);
    valuesOf(runAndRead(pendant, "UNITTO6", 1), base6);
    if (HasFatalFailure()) return;
    valuesOf(poseIn(pendant, 0), joints6);
    valuesOf(poseIn(pendant, 3), user6);
    for (int k = 0; k < 3; ++k) {
        ASSERT_NEAR(base5[k], degrees5[k], 0.05) << logSinceLaunch();
        ASSERT_NEAR(base6[k], degrees6[k], 0.05) << logSinceLaunch();
    }
    double user5deg[7], user6deg[7];
    for (int i = 0; i < 7; ++i) {
        const double f = i >= 3 && i < 6 ? 180.0 / M_PI : 1.0;
        user5deg[i] = user5[i] * f;
        user6deg[i] = user6[i] * f;
    }

    struct Case {
        const char* kind;
        int coord;
        int unit;
        const double* p5;
        const double* p6;
    };
    // Tool-frame positions are taken as base poses, as the moves take them.
    const Case cases[] = {
        {"base, radians", 1, 1, radians5, radians6}, {"base, degrees", 1, 0, degrees5, degrees6},
        {"joints, degrees", 0, 0, joints5, joints6}, {"user frame, degrees", 3, 0, user5deg, user6deg},
        {"user frame, radians", 3, 1, user5, user6}, {"tool frame, degrees", 2, 0, degrees5, degrees6},
    };
    const double turns[3] = {M_PI, 0, 0};
    const double d[3] = {1, 0, 0};
    double firstFound[3] = {0, 0, 0};
    bool haveFirst = false;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string id = std::to_string(++n);
        const std::string positions = positionLine("P005", c.coord, c.unit, c.p5) +
                                      positionLine("P006", c.coord, c.unit, c.p6) +
                                      positionLine("P007", 1, 1, radians5) + positionLine("P009", 1, 1, radians5);
        writeJob("UNITSRCH" + id, positions,
                 "SEARCH_START ID = 1 TYPE = 3\nSEARCH_DYNAMIC P005 ID = 1 TYPE = 0 V = 50 PL = 0 ACC = 100\n"
                 "SEARCH_DYNAMIC P006 ID = 1 1 TYPE = 1 P007 0.2\nSEARCH_END ID = 1\n"
                 "MOVL P007 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n");
        writeJob("UNITCALC" + id, positions,
                 "SEARCH_CALC PART = 0 TYPE = 9 P005 P006 25.9 P009\n"
                 "MOVL P009 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n");

        const std::string before = logSinceLaunch();
        const int ends = daemontest::occurrences(before, "激光寻位1结束");
        const int stored = daemontest::occurrences(before, "修正寻位P007: ");
        const Json::Value atFound = runAndRead(pendant, "UNITSRCH" + id, 1);
        if (HasFatalFailure()) return;
        // The log is written behind the status: on a loaded machine seconds behind.
        ASSERT_TRUE(daemontest::waitFor(
            [&] { return daemontest::occurrences(logSinceLaunch(), "激光寻位1结束") > ends; }, daemontest::kWaitMs))
            << logSinceLaunch();
        // This search's own point: an earlier search's line says nothing of it.
        ASSERT_TRUE(daemontest::waitFor(
            [&] { return daemontest::occurrences(logSinceLaunch(), "修正寻位P007: ") > stored; }, daemontest::kWaitMs))
            << logSinceLaunch();
        double found[6];
        ASSERT_TRUE(lastLogged(logSinceLaunch(), "修正寻位P007: ", found)) << logSinceLaunch();
        // The point keeps the tool's turns, and the reading's offset from the line the tool
        // ran along is the same for every kind: only the place along the line differs.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(angleApart(found[3 + k], turns[k]), 0.0, 1e-3) << found[3 + k];
        if (!haveFirst) {
            for (int k = 0; k < 3; ++k) firstFound[k] = found[k];
            haveFirst = true;
        }
        double along = 0, apart = 0;
        for (int k = 0; k < 3; ++k) along += (found[k] - firstFound[k]) * d[k];
        for (int k = 0; k < 3; ++k) apart += std::pow(found[k] - firstFound[k] - along * d[k], 2);
        EXPECT_LT(std::sqrt(apart), 0.05) << logSinceLaunch();
        expectPose(atFound, found, turns);

        const Json::Value atCalc = runAndRead(pendant, "UNITCALC" + id, 1);
        if (HasFatalFailure()) return;
        // The length counts in whole millimetres.
        const double calculated[3] = {base5[0] + 25, base5[1], base5[2]};
        expectPose(atCalc, calculated, turns);
    }
    pendant.disconnect();
}

}  // namespace seamunits
