// The running controller reports where its robot is: joint values read back through the drive
// signs and the mechanical coupling, base, tool and user coordinates equal to an independent
// kinematics chain (PyKDL, Euler angles from SciPy), the conversion of a taught point, and the
// drive monitors.
#include <json/reader.h>
#include <json/value.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "robot_session.h"

namespace {

using daemontest::parse;
using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::RobotdEndToEnd;
using daemontest::writeJson;
using pendanttest::Frame;

constexpr double kDegPerRad = 57.29577951308232;

// Forward kinematics of the arm of prepareSixAxisRobot: x y z and XYZ Euler angles (radians).
constexpr char kReference[] = R"(import json, math, sys
import PyKDL
from scipy.spatial.transform import Rotation
links = [[150, 90, 450, 0], [570, 0, 0, 90], [130, 90, 0, 0], [0, 90, 640, 0], [0, -90, 0, 90], [0, 0, 100, 0]]
q = json.loads(sys.argv[1])
chain = PyKDL.Chain()
for a, alpha, d, theta in links:
    chain.addSegment(PyKDL.Segment(PyKDL.Joint(PyKDL.Joint.RotZ),
                                   PyKDL.Frame.DH(a, math.radians(alpha), d, math.radians(theta))))
joints = PyKDL.JntArray(6)
for i in range(6):
    joints[i] = math.radians(q[i])
f = PyKDL.Frame()
PyKDL.ChainFkSolverPos_recursive(chain).JntToCart(joints, f)
m = [[f.M[r, c] for c in range(3)] for r in range(3)]
print(json.dumps([f.p[0], f.p[1], f.p[2]] + list(Rotation.from_matrix(m).as_euler("XYZ"))))
)";

class PositionsDaemon : public RobotdEndToEnd {
protected:
    // The reference pose of joint values (degrees).
    std::vector<double> reference(const Json::Value& joints)
    {
        const std::string script = path("fk_reference.py");
        EXPECT_TRUE(testsupport::writeFile(script, kReference));
        std::string args = "[";
        for (Json::ArrayIndex i = 0; i < 6; ++i) {
            char v[40];
            std::snprintf(v, sizeof v, "%s%.17g", i ? "," : "", joints[i].asDouble());
            args += v;
        }
        args += "]";
        const std::string out = daemontest::pythonOutput(script, "'" + args + "'");
        Json::Value v;
        std::vector<double> pose;
        if (Json::Reader().parse(out, v) && v.isArray())
            for (const Json::Value& e : v) pose.push_back(e.asDouble());
        EXPECT_EQ(pose.size(), 6u) << out;
        return pose;
    }

    // Sends the request and returns the first reply of the code after it.
    Json::Value ask(PendantSession& pendant, uint16_t code, const std::string& data, uint16_t reply)
    {
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(code, data));
        Json::Value found;
        EXPECT_TRUE(pendant.waitFrame(
            reply, mark,
            [&found](const Json::Value& v) {
                found = v;
                return true;
            },
            10000))
            << std::hex << code;
        return found;
    }

    void expectCartesian(const Json::Value& reply, const std::vector<double>& want, const char* what)
    {
        ASSERT_EQ(reply["pos"].size(), 7u) << what;
        ASSERT_EQ(want.size(), 6u);
        for (Json::ArrayIndex i = 0; i < 6; ++i) {
            EXPECT_NEAR(reply["pos"][i].asDouble(), want[i], 1e-6) << what << " [" << i << "]";
            const double deg = i >= 3 ? want[i] * kDegPerRad : want[i];
            EXPECT_NEAR(reply["posDeg"][i].asDouble(), deg, 1e-6) << what << " posDeg [" << i << "]";
        }
    }
};

TEST_F(PositionsDaemon, PositionsConversionsAndMonitorsOfTheRunningRobot)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    // Joint 2 turns its motor the other way, joint 3 is coupled to joint 2.
    Json::Value model;
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
    model["Joint"][1]["Direction"] = -1;
    model["Link&CoupleCoe"]["CoupleCoe"]["Couple_Coe_2_3"] = 0.1;
    ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;

    // At rest on the drives' zero counts: every joint 0, the arm posture 8.
    Json::Value at = ask(pendant, 0x2a02, R"({"robot":1,"coord":0})", 0x2a03);
    EXPECT_EQ(at["configuration"].asInt(), 8);
    EXPECT_EQ(at["deg"].asInt(), 0);
    for (const Json::Value& v : at["pos"]) EXPECT_EQ(v.asDouble(), 0.0);
    expectCartesian(ask(pendant, 0x2a02, R"({"robot":1,"coord":1})", 0x2a03), reference(at["pos"]), "zero joints");

    // After a job's moves the robot stands at the last target, read back through the sign and
    // the coupling of the drive output.
    size_t mark = pendant.count();
    runJobToItsEnd(pendant, "MAIN", mark);
    if (HasFatalFailure()) return;
    const double target[6] = {5, 25, 35, 40, 50, 60};
    const Json::Value joints = ask(pendant, 0x2a02, R"({"robot":1,"coord":0})", 0x2a03);
    ASSERT_EQ(joints["pos"].size(), 7u);
    for (Json::ArrayIndex i = 0; i < 6; ++i) EXPECT_NEAR(joints["pos"][i].asDouble(), target[i], 0.01) << i;
    EXPECT_EQ(joints["posDeg"], joints["pos"]);
    const std::vector<double> pose = reference(joints["pos"]);
    for (const char* request : {R"({"robot":1,"coord":1})", R"({"robot":1,"coord":2})", R"({"robot":1,"coord":3})"}) {
        const Json::Value v = ask(pendant, 0x2a02, request, 0x2a03);
        EXPECT_EQ(v["deg"].asInt(), 1);
        EXPECT_EQ(v["configuration"].asInt(), 8);
        expectCartesian(v, pose, request);
    }
    // The jog coordinates (joints unless changed) and the query of a named robot.
    EXPECT_EQ(ask(pendant, 0x2a02, R"({"robot":1,"coord":-1})", 0x2a03)["coord"].asInt(), 0);
    const Json::Value named = ask(pendant, 0x2f07, R"({"robot":1,"coord":1})", 0x2f08);
    EXPECT_EQ(named["robot"].asInt(), 1);
    expectCartesian(named, pose, "0x2f07");

    // The taught joint point converted to base coordinates, and a point out of reach.
    std::string point = R"({"robot":1,"name":"P001","targetCoord":1,"pos":[0,0,0,0,0,0,0)";
    for (Json::ArrayIndex i = 0; i < 7; ++i) point += "," + Json::valueToString(joints["pos"][i].asDouble());
    point += "]}";
    const Json::Value converted = ask(pendant, 0x2a12, point, 0x2a13);
    EXPECT_EQ(converted["name"].asString(), "P001");
    ASSERT_EQ(converted["pos"].size(), 14u);
    EXPECT_EQ(converted["pos"][0].asInt(), 1);
    EXPECT_EQ(converted["pos"][1].asInt(), 1);
    for (Json::ArrayIndex i = 0; i < 6; ++i) EXPECT_NEAR(converted["pos"][7 + i].asDouble(), pose[i], 1e-6) << i;
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(
        0x2a12, R"({"robot":1,"name":"FAR","targetCoord":0,"pos":[1,1,0,0,0,0,0,6000,0,0,3.14159,0,0,0]})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2a13, mark, [](const Json::Value& v) { return v["name"].asString() == "FAR"; }, 10000));
    bool unreachable = false;
    for (const Frame& f : pendant.frames())
        if (f.command == 0x2b03 && parse(f.data)["code"].asInt() == 0x2618) unreachable = true;
    EXPECT_TRUE(unreachable);

    // Drive monitors: seven robot and five external values each.
    struct Monitor {
        uint16_t code;
        const char* robotKey;
        const char* syncKey;
    } monitors[] = {{0x2a04, "vel", "velSync"},
                    {0x2a06, "torq", "torqSync"},
                    {0x2a08, "trackingError", "trackingErrorSync"},
                    {0x2a0a, "motorOverload", "motorOverloadSync"}};
    for (const Monitor& m : monitors) {
        const Json::Value v = ask(pendant, m.code, R"({"robot":1})", static_cast<uint16_t>(m.code + 1));
        EXPECT_EQ(v["robot"].asInt(), 1) << std::hex << m.code;
        EXPECT_EQ(v[m.robotKey].size(), 7u) << m.robotKey;
        EXPECT_EQ(v[m.syncKey].size(), 5u) << m.syncKey;
    }

    pendant.disconnect();
    stopDaemon();
}

}  // namespace
