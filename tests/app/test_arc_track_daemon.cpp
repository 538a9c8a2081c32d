// Arc tracking through the whole controller: a weaving weld on the bus welder between
// ARCTRACKON and ARCTRACKOFF. The test plays the groove: it reads the torch back through the
// pendant and sets the current the welder measures from the torch's distance to a seam that
// drifts off the programmed one part-way; the tracker's corrections move the torch after it.
#include <json/reader.h>
#include <json/value.h>
#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ecat/eni_file.h"
#include "robot_session.h"
#include "source_paths.h"

namespace {

using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::writeJson;

constexpr const char* kCraftFile = "craft/weld/weldcraft.json";
constexpr const char* kWeaveFile = "craft/weld/weavparameter.json";
constexpr char kWelderBus[] = "eni-tsino_R-6-korval_IO_A1-1-weld_AOTAI_8-1-1000.xml";

// The seam of the test: from the torch at the robot's start (joints 0 20 30 0 40 0 of the arm
// of prepareSixAxisRobot) 60 mm across the torch axis. Prints the start position, the seam's
// direction, the tracker's left (seam direction × torch axis) and the target pose (x y z, XYZ
// Euler degrees).
constexpr char kSeamGeometry[] = R"(import json, math
import numpy as np
import PyKDL
from scipy.spatial.transform import Rotation
links = [[150, 90, 450, 0], [570, 0, 0, 90], [130, 90, 0, 0], [0, 90, 640, 0], [0, -90, 0, 90], [0, 0, 100, 0]]
chain = PyKDL.Chain()
for a, alpha, d, theta in links:
    chain.addSegment(PyKDL.Segment(PyKDL.Joint(PyKDL.Joint.RotZ),
                                   PyKDL.Frame.DH(a, math.radians(alpha), d, math.radians(theta))))
j = PyKDL.JntArray(6)
for i, q in enumerate([0.0, 20.0, 30.0, 0.0, 40.0, 0.0]):
    j[i] = math.radians(q)
f = PyKDL.Frame()
PyKDL.ChainFkSolverPos_recursive(chain).JntToCart(j, f)
p0 = np.array([f.p[0], f.p[1], f.p[2]])
r0 = np.array([[f.M[r, c] for c in range(3)] for r in range(3)])
z = r0[:, 2]
d = np.cross(z, [0.0, 1.0, 0.0])
d /= np.linalg.norm(d)
left = np.cross(d, z)
left /= np.linalg.norm(left)
euler = list(np.degrees(Rotation.from_matrix(r0).as_euler("XYZ")))
print(json.dumps({"p0": list(p0), "d": list(d), "left": list(left), "target": list(p0 + 60.0 * d) + euler}))
)";

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// While it lives, this thread and the pendant's reader, which play the groove, run at the
// priority the simulated welder reads its panel at, the daemon's weld tasks' (when this process
// may). At a normal priority the real-time tasks of a loaded machine's daemons held them up for
// a second at a time: the welder measured the current of a torch position long gone (half-weave
// averages 25 A apart on the centred weave), the tracker learnt a skewed centre and corrected
// the wrong way.
class GrooveAtWeldPriority {
public:
    explicit GrooveAtWeldPriority(PendantSession& pendant) : m_pendant(pendant)
    {
        (void)daemontest::setThreadPriority(pthread_self(), kWeldTaskPriority);
        (void)m_pendant.setReaderPriority(kWeldTaskPriority);
    }
    ~GrooveAtWeldPriority()
    {
        (void)m_pendant.setReaderPriority(0);
        (void)daemontest::setThreadPriority(pthread_self(), 0);
    }
    GrooveAtWeldPriority(const GrooveAtWeldPriority&) = delete;
    GrooveAtWeldPriority& operator=(const GrooveAtWeldPriority&) = delete;

private:
    static constexpr int kWeldTaskPriority = 84;
    PendantSession& m_pendant;
};

class ArcTrackDaemon : public daemontest::RobotdEndToEnd {
protected:
    // The six-axis robot, the welder on the bus after it, the craft file choosing it with craft
    // 1 welding at 200 A, and weave set 1 a 1 Hz sine of 2 mm.
    void weldingCell()
    {
        prepareSixAxisRobot();
        if (HasFatalFailure()) return;
        Json::Value ctl;
        ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
        ctl["slave"]["num"] = 8;
        ctl["slave"]["type"][7] = "WELD_AOTAI_8";
        ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
        ASSERT_TRUE(
            testsupport::writeFile(path(std::string("eni/") + kWelderBus),
                                   testsupport::readFile(std::string(ROBOT_SOURCE_DIR) + "/eni/setups/" + kWelderBus)));
        Json::Value craft;
        ASSERT_TRUE(readJson(path(kCraftFile), craft));
        craft["machineChoose"]["controlMode"] = 1;
        craft["machineChoose"]["monufactor"] = "AOTAI";
        craft["machineChoose"]["commMode"] = "EtherCAT";
        Json::Value& time = craft["time"];
        time["preAspirated"] = 0.1;
        time["arconConfirm"] = 0.1;
        time["arconDetect"] = 2.0;
        time["arcoffDetect"] = 2.0;
        time["delAspirated"] = 0.1;
        Json::Value& c = craft["weldParm"]["1"];
        c["craftNum"] = 1;
        c["arcOnCur"] = 150;
        c["arcOnVol"] = 1;
        c["arcOnTime"] = 0.1;
        c["weldingCur"] = 200;
        c["weldingVol"] = 2;
        c["arcOffCur"] = 100;
        c["arcOffVol"] = -1;
        c["arcOffTime"] = 0.1;
        ASSERT_TRUE(writeJson(path(kCraftFile), craft));
        Json::Value weave;
        ASSERT_TRUE(readJson(path(kWeaveFile), weave));
        ASSERT_GE(weave["parameter"].size(), 1u);
        Json::Value& s = weave["parameter"][0];
        s["weavingType"] = 0;
        s["isMove"] = true;
        s["weavingFreq"] = 1.0;
        s["weavingAmpli"] = 2.0;
        s["initDirection"] = 0;
        s["horizontalAngle"] = 0;
        s["verticalAngle"] = 0;
        s["upStandingTime"] = 0;
        s["downStandingTime"] = 0;
        ASSERT_TRUE(writeJson(path(kWeaveFile), weave));
        // Arc-tracking set 1 of robot 1: lateral corrections from 5 A on, so that a loaded
        // machine's late samples still leave the tracker enough to act on; no vertical ones.
        Json::Value arc;
        const auto channel = [](bool on, double threshold, double maxSingleLen) {
            Json::Value c;
            c["switchon"] = on;
            c["algorithmType"] = 0;
            c["beginCycleNum"] = 4;
            c["threshold"] = threshold;
            c["maxSingleLen"] = maxSingleLen;
            c["factor"] = 0.01;
            c["accFactor"] = 1.0;
            return c;
        };
        arc["version"] = "1.0.2";
        Json::Value& set = arc["arcTrack"]["robot1"]["1"];
        set["sampling"]["period"] = 20;
        set["sampling"]["dataType"] = 0;
        set["lateralCompensation"] = channel(true, 5.0, 2.0);
        set["verticalCompensation"] = channel(false, 5.0, 0.5);
        ASSERT_TRUE(writeJson(path("craft/seamtrack/arctrack.json"), arc));
    }
    Json::Value geometry()
    {
        const std::string script = path("seam_geometry.py");
        EXPECT_TRUE(testsupport::writeFile(script, kSeamGeometry));
        const std::string out = daemontest::pythonOutput(script);
        Json::Value v;
        EXPECT_TRUE(Json::Reader().parse(out, v)) << out;
        return v;
    }
    void job(const Json::Value& target)
    {
        char p2[256];
        std::snprintf(p2, sizeof p2, "P002 = 1,0,0,0,0,0,0,%.9f,%.9f,%.9f,%.9f,%.9f,%.9f,0\n", target[0].asDouble(),
                      target[1].asDouble(), target[2].asDouble(), target[3].asDouble(), target[4].asDouble(),
                      target[5].asDouble());
        ASSERT_TRUE(testsupport::writeFile(
            path("job/R1/ARCTRACK.JBR"),
            std::string("//DIR\n//JOB\n//NAME ARCTRACK\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                        "P001 = 0,0,0,0,0,0,0,0,20,30,0,40,0,0\n") +
                p2 +
                "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                "ARCON # 1\nARCTRACKON ID = 1\nWVON #1\n"
                "MOVL P002 V = 5 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                "WVOFF\nARCTRACKOFF ID = 1\nARCOFF \nEND\n"));
    }
    // What the welder measures from now on while the arc burns.
    void measure(int amperes)
    {
        const std::string ctl = path("welder.ctl");
        EXPECT_TRUE(testsupport::writeFile(ctl + ".tmp", "current " + std::to_string(amperes) + "\n"));
        EXPECT_EQ(std::rename((ctl + ".tmp").c_str(), ctl.c_str()), 0);
    }
    std::vector<double> values(const char* file)
    {
        std::istringstream in(testsupport::readFile(path(std::string("arcTrackData/") + file)));
        std::vector<double> out;
        for (double v; in >> v;) out.push_back(v);
        return out;
    }
    static double sum(const std::vector<double>& v)
    {
        double s = 0;
        for (double x : v) s += x;
        return s;
    }
};

TEST_F(ArcTrackDaemon, WeavingWeldFollowsTheSeamThatDriftsOffItsPath)
{
    weldingCell();
    if (HasFatalFailure()) return;
    const Json::Value g = geometry();
    ASSERT_TRUE(g.isMember("target")) << g;
    job(g["target"]);
    if (HasFatalFailure()) return;
    double p0[3], d[3], left[3];
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        p0[i] = g["p0"][i].asDouble();
        d[i] = g["d"][i].asDouble();
        left[i] = g["left"][i].asDouble();
    }

    PendantSession pendant;
    ASSERT_EQ(::setenv("ROBOTD_SIM_WELDER", path("welder").c_str(), 1), 0);
    launchWithPendant(pendant);
    ::unsetenv("ROBOTD_SIM_WELDER");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("启动数字控制奥太EtherCat通讯焊机任务成功", 20000)) << logSinceLaunch();
    ASSERT_TRUE(daemontest::waitFor([&] { return pendant.ask(0x4022, "", 0x4023)["status"].asInt() == 1; },
                                    daemontest::kWaitMs));
    ASSERT_TRUE(pendant.send(0x401a, R"({"type":1,"value":1})"));  // the weld switch
    ASSERT_TRUE(daemontest::waitFor([&] { return pendant.ask(0x401b, "", 0x401c)["weldEnabled"].asInt() == 1; },
                                    daemontest::kWaitMs));
    size_t mark = pendant.count();
    runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 20000)) << logSinceLaunch();

    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"ARCTRACK","suffixname":".JBR","line":1,"index":1})"));
    const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
    const auto running = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; };
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, running, 20000)) << logSinceLaunch();
    // The groove: 20 A more per mm off the real seam, which leaves the programmed one 25 mm
    // along (after the tracker has learnt the centred weave) at 0.06 mm per mm, to the left.
    double furthest = 0;
    {
        const GrooveAtWeldPriority groove(pendant);
        for (int i = 0; i < 30000 && !pendant.waitFrame(0x3d03, mark, stopped, 1); ++i) {
            const Json::Value v = pendant.ask(0x2a02, R"({"robot":1,"coord":1})", 0x2a03);
            if (v["pos"].size() < 3) continue;
            const double off[3] = {v["pos"][0].asDouble() - p0[0], v["pos"][1].asDouble() - p0[1],
                                   v["pos"][2].asDouble() - p0[2]};
            const double along = dot(off, d);
            furthest = std::max(furthest, along);
            const double seam = along > 25 ? 0.06 * (along - 25) : 0.0;
            measure(static_cast<int>(std::lround(200 + 20 * std::fabs(dot(off, left) - seam))));
        }
    }
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << logSinceLaunch();
    EXPECT_GT(furthest, 55) << "the seam was welded";
    ASSERT_TRUE(waitForLog("电弧跟踪输出数据任务结束", daemontest::kWaitMs)) << logSinceLaunch();
    const std::string log = logSinceLaunch();
    for (const char* line : {"电弧跟踪开始采集数据", "电弧跟踪采集数据结束", "电弧跟踪输出数据任务开始", "MOVL-WVON"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("tracker is not built"), std::string::npos);

    // Samples of both sides: the robot's position was judged against the seam.
    const std::vector<double> currents = values("current");
    const std::vector<double> lefts = values("lcurrent");
    const std::vector<double> rights = values("rcurrent");
    EXPECT_GT(currents.size(), 100u);
    EXPECT_EQ(lefts.size(), currents.size());
    EXPECT_EQ(rights.size(), currents.size());
    int onLeft = 0, onRight = 0;
    for (size_t i = 0; i < lefts.size() && i < rights.size(); ++i) {
        onLeft += lefts[i] > 0;
        onRight += rights[i] > 0;
    }
    EXPECT_GT(onLeft, 30);
    EXPECT_GT(onRight, 30);

    // The increments the cycle applied add up to an offset to the left, across the seam.
    const double offset[3] = {sum(values("compenVerticalVec1")), sum(values("compenVerticalVec2")),
                              sum(values("compenVerticalVec3"))};
    EXPECT_GT(dot(offset, left), 0.5) << offset[0] << " " << offset[1] << " " << offset[2];
    EXPECT_LT(std::fabs(dot(offset, d)), 0.1);
    EXPECT_FALSE(values("compenLateralLen").empty());

    // The torch ended that far left of the programmed end.
    const Json::Value end = pendant.ask(0x2a02, R"({"robot":1,"coord":1})", 0x2a03);
    ASSERT_GE(end["pos"].size(), 3u);
    const double fromTarget[3] = {end["pos"][0].asDouble() - g["target"][0].asDouble(),
                                  end["pos"][1].asDouble() - g["target"][1].asDouble(),
                                  end["pos"][2].asDouble() - g["target"][2].asDouble()};
    EXPECT_NEAR(dot(fromTarget, left), dot(offset, left), 0.2);
    pendant.disconnect();
    stopDaemon();
}

}  // namespace
