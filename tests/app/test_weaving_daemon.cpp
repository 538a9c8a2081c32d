// Weaving through the whole controller: WVON #n selects a weave set of the weld craft's file,
// the MOVL and MOVC between it and WVOFF lay the weave across the seam on the simulated
// drives. The joints sampled during the move are read back through an independent kinematics
// chain (PyKDL, numpy) against the seam, the torch axis and the weave the set asks for.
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

constexpr const char* kWeaveFile = "craft/weld/weavparameter.json";
// What the drives' position resolution (about 0.003 degree a count) may add to a tool
// position read back (mm).
constexpr double kReadBack = 0.07;
// A drive that follows a late cycle may run past an edge for a moment on a loaded machine.
constexpr double kLateCycle = 0.25;

// Forward kinematics of the arm of prepareSixAxisRobot and the analysis of the sampled joints.
// "target": the pose 60 mm from the start across the torch axis (x y z, XYZ Euler degrees).
// "line": the samples against the seam from start to end: the largest deviation of the
// lateral offset from a sin(2 pi N u), the largest offset along the torch axis, the largest
// orientation change, the largest lateral offset, how long the edges were held (samples) and
// whether the travel stood still at an edge.
constexpr char kWeaveReference[] = R"(import json, math, sys
import numpy as np
import PyKDL
from scipy.spatial.transform import Rotation
links = [[150, 90, 450, 0], [570, 0, 0, 90], [130, 90, 0, 0], [0, 90, 640, 0], [0, -90, 0, 90], [0, 0, 100, 0]]
chain = PyKDL.Chain()
for a, alpha, d, theta in links:
    chain.addSegment(PyKDL.Segment(PyKDL.Joint(PyKDL.Joint.RotZ),
                                   PyKDL.Frame.DH(a, math.radians(alpha), d, math.radians(theta))))
def fk(q):
    j = PyKDL.JntArray(6)
    for i in range(6):
        j[i] = math.radians(q[i])
    f = PyKDL.Frame()
    PyKDL.ChainFkSolverPos_recursive(chain).JntToCart(j, f)
    return np.array([f.p[0], f.p[1], f.p[2]]), np.array([[f.M[r, c] for c in range(3)] for r in range(3)])
def trim(samples, start):
    # The seam begins where the move to its start ended: the sample nearest to the start in the
    # first half (a full circle comes back to it at the end).
    dist = [max(abs(a_ - b_) for a_, b_ in zip(q, start)) for q in samples]
    i = min(range(max(1, len(samples) // 2)), key=lambda k: dist[k])
    return samples[i:]
req = json.load(open(sys.argv[1]))
p0, r0 = fk(req["start"])
z = r0[:, 2]
d = np.cross(z, [0.0, 1.0, 0.0])
d /= np.linalg.norm(d)
L = 60.0
euler = list(np.degrees(Rotation.from_matrix(r0).as_euler("XYZ")))
across0 = np.cross(z, d)
across0 /= np.linalg.norm(across0)
if req["kind"] == "target":
    e = p0 + L * d
    print(json.dumps(list(e) + euler))
    sys.exit(0)
if req["kind"] == "arcpoints":
    # Circles across the torch through the start: a quarter of radius 40 (mid at 45 degrees),
    # a full circle of radius 20 (through 90 and 180 degrees), and three points on the seam.
    def on(R, deg):
        c = p0 - R * d
        t = math.radians(deg)
        return list(c + R * (math.cos(t) * d + math.sin(t) * across0)) + euler
    print(json.dumps({"mid": on(40, 45), "end": on(40, 90), "fmid": on(20, 90), "fend": on(20, 180),
                      "lmid": list(p0 + 30 * d) + euler, "lend": list(p0 + 60 * d) + euler}))
    sys.exit(0)
if req["kind"] == "arc":
    # Samples against the circle of the given radius: the offset from the circle across the
    # tangent and the torch axis.
    samples = trim(req["samples"], req["start"])
    R, a = req["radius"], req["ampli"]
    c = p0 - R * d
    n = np.cross(d, across0)
    axial = skew = peak = 0.0
    for q in samples:
        p, _ = fk(q)
        o = p - c
        ip = o - np.dot(o, n) * n
        radial = R * ip / np.linalg.norm(ip)
        off = o - radial
        t = np.cross(n, radial)
        t /= np.linalg.norm(t)
        w = np.cross(z, t)
        w /= np.linalg.norm(w)
        axial = max(axial, abs(np.dot(off, z)))
        skew = max(skew, np.linalg.norm(off - np.dot(off, w) * w))
        peak = max(peak, np.linalg.norm(off))
    end, _ = fk(samples[-1])
    print(json.dumps({"used": len(samples), "axial": axial, "skew": skew, "peak": peak,
                      "end": float(np.linalg.norm(end - np.array(req["target"][:3])))}))
    sys.exit(0)
# The seam runs from the start to the target.
samples = trim(req["samples"], req["start"])
e = np.array(req["target"][:3])
L = np.linalg.norm(e - p0)
d = (e - p0) / L
across = np.cross(z, d)
across /= np.linalg.norm(across)
a, N = req["ampli"], req["N"]
worst = axial = turn = peak = 0.0
held = longest = still = stood = 0
prev = None
for q in samples:
    p, r = fk(q)
    u = np.dot(p - p0, d) / L
    lat = np.dot(p - p0, across)
    if N > 0:
        worst = max(worst, abs(lat - a * math.sin(2 * math.pi * N * u)))
    axial = max(axial, abs(np.dot(p - p0, z)))
    turn = max(turn, np.linalg.norm(r - r0))
    peak = max(peak, abs(lat))
    held = held + 1 if abs(abs(lat) - a) < 0.03 else 0
    longest = max(longest, held)
    still = still + 1 if prev is not None and abs(abs(lat) - a) < 0.03 and np.linalg.norm(p - prev) < 1e-6 else 0
    stood = max(stood, still)
    prev = p
end, _ = fk(samples[-1])
print(json.dumps({"used": len(samples), "worst": worst, "axial": axial, "turn": turn, "peak": peak, "longest": longest,
                  "stood": stood, "end": float(np.linalg.norm(end - e))}))
)";

class WeavingDaemon : public RobotdEndToEnd {
protected:
    Json::Value python(const Json::Value& request)
    {
        const std::string script = path("weave_reference.py");
        const std::string input = path("weave_request.json");
        EXPECT_TRUE(testsupport::writeFile(script, kWeaveReference));
        EXPECT_TRUE(writeJson(input, request));
        const std::string out = daemontest::pythonOutput(script, input);
        Json::Value v;
        EXPECT_TRUE(Json::Reader().parse(out, v)) << out;
        return v;
    }

    // Weave sets 2 to 5: sine 1 Hz 2 mm; strokes with dwells while travelling; stop and dwell;
    // a set whose frequency 0 the pendant would never have stored.
    void weaveSets()
    {
        Json::Value file;
        ASSERT_TRUE(readJson(path(kWeaveFile), file));
        ASSERT_GE(file["parameter"].size(), 5u);
        const auto set = [&](int n, int type, bool isMove, double freq, double ampli, double up, double down) {
            Json::Value& s = file["parameter"][static_cast<Json::ArrayIndex>(n - 1)];
            s["weavingType"] = type;
            s["isMove"] = isMove;
            s["weavingFreq"] = freq;
            s["weavingAmpli"] = ampli;
            s["initDirection"] = 0;
            s["horizontalAngle"] = 0;
            s["verticalAngle"] = 0;
            s["upStandingTime"] = up;
            s["downStandingTime"] = down;
        };
        set(2, 0, true, 1.0, 2.0, 1.0, 1.0);
        set(3, 1, true, 1.0, 2.0, 0.3, 0.2);
        set(4, 1, false, 1.0, 2.0, 0.3, 0.2);
        set(5, 0, true, 0.0, 2.0, 0.0, 0.0);
        ASSERT_TRUE(writeJson(path(kWeaveFile), file));
    }

    // The seam job: to the start, then WVON #set, the MOVL across the torch, WVOFF.
    void seamJob(const char* name, int set, const std::vector<double>& target)
    {
        char p2[256];
        std::snprintf(p2, sizeof p2, "P002 = 1,0,0,0,0,0,0,%.9f,%.9f,%.9f,%.9f,%.9f,%.9f,0\n", target[0], target[1],
                      target[2], target[3], target[4], target[5]);
        ASSERT_TRUE(
            testsupport::writeFile(path(std::string("job/R1/") + name + ".JBR"),
                                   std::string("//DIR\n//JOB\n//NAME ") + name +
                                       "\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                                       "P001 = 0,0,0,0,0,0,0,0,20,30,0,40,0,0\n" +
                                       p2 +
                                       "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                                       "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                                       "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                       "WVON #" +
                                       std::to_string(set) +
                                       "\n"
                                       "MOVL P002 V = 10 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                                       "WVOFF\nEND\n"));
    }

    // A job of the given lines after the move to the start; P002 and P003 base-frame poses.
    void arcJob(const char* name, const std::string& lines, const Json::Value& p2, const Json::Value& p3)
    {
        const auto point = [](const char* label, const Json::Value& v) {
            char text[256];
            std::snprintf(text, sizeof text, "%s = 1,0,0,0,0,0,0,%.9f,%.9f,%.9f,%.9f,%.9f,%.9f,0\n", label,
                          v[0].asDouble(), v[1].asDouble(), v[2].asDouble(), v[3].asDouble(), v[4].asDouble(),
                          v[5].asDouble());
            return std::string(text);
        };
        ASSERT_TRUE(
            testsupport::writeFile(path(std::string("job/R1/") + name + ".JBR"),
                                   std::string("//DIR\n//JOB\n//NAME ") + name +
                                       "\n//POS\n///NPOS 3,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                                       "P001 = 0,0,0,0,0,0,0,0,20,30,0,40,0,0\n" +
                                       point("P002", p2) + point("P003", p3) +
                                       "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                                       "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                                       "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n" +
                                       lines + "END\n"));
    }

    Json::Value analyseArc(const std::vector<std::vector<double>>& samples, double radius, const Json::Value& target)
    {
        Json::Value req;
        req["kind"] = "arc";
        for (const double v : {0.0, 20.0, 30.0, 0.0, 40.0, 0.0}) req["start"].append(v);
        req["radius"] = radius;
        req["ampli"] = 2.0;
        req["target"] = target;
        req["samples"] = Json::Value(Json::arrayValue);
        for (const auto& q : samples) {
            Json::Value row(Json::arrayValue);
            for (const double v : q) row.append(v);
            req["samples"].append(row);
        }
        return python(req);
    }

    // Runs the job until it stops again; the joints sampled meanwhile.
    std::vector<std::vector<double>> run(PendantSession& pendant, const char* name, size_t& from)
    {
        std::vector<std::vector<double>> samples;
        from = pendant.count();
        EXPECT_TRUE(pendant.send(
            0x2501, std::string(R"({"robot":1,"jobname":")") + name + R"(","suffixname":".JBR","line":1,"index":1})"));
        const auto running = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; };
        const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
        EXPECT_TRUE(pendant.waitFrame(0x3d03, from, running, 20000)) << name << logSinceLaunch();
        size_t after = from;
        const std::vector<pendanttest::Frame> frames = pendant.frames();
        while (after < frames.size() && !(frames[after].command == 0x3d03 && running(parse(frames[after].data))))
            ++after;
        // From the move to the seam's start on: the analysis finds where the seam begins.
        for (int i = 0; i < 20000 && !pendant.waitFrame(0x3d03, after, stopped, 1); ++i) {
            const Json::Value v = pendant.ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03);
            std::vector<double> q;
            for (Json::ArrayIndex k = 0; k < 6 && k < v["pos"].size(); ++k) q.push_back(v["pos"][k].asDouble());
            if (q.size() == 6) samples.push_back(q);
        }
        EXPECT_TRUE(pendant.waitFrame(0x3d03, after, stopped, 60000)) << name << logSinceLaunch();
        // Where it came to rest.
        const Json::Value v = pendant.ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03);
        std::vector<double> q;
        for (Json::ArrayIndex k = 0; k < 6 && k < v["pos"].size(); ++k) q.push_back(v["pos"][k].asDouble());
        if (q.size() == 6) samples.push_back(q);
        return samples;
    }

    // The points of the last weaving plan and the cycle, from the planner's log line.
    bool plannedSize(int& size, double& cycle)
    {
        const std::string log = logSinceLaunch();
        const size_t at = log.rfind("MOVL weaving size=");
        if (at == std::string::npos) return false;
        return std::sscanf(log.c_str() + at, "MOVL weaving size=%d cycle=%lf", &size, &cycle) == 2;
    }

    Json::Value analyse(const std::vector<std::vector<double>>& samples, double ampli, int N)
    {
        Json::Value req;
        req["kind"] = "line";
        for (const double v : m_target) req["target"].append(v);
        for (const double v : {0.0, 20.0, 30.0, 0.0, 40.0, 0.0}) req["start"].append(v);
        req["ampli"] = ampli;
        req["N"] = N;
        req["samples"] = Json::Value(Json::arrayValue);
        for (const auto& q : samples) {
            Json::Value row(Json::arrayValue);
            for (const double v : q) row.append(v);
            req["samples"].append(row);
        }
        return python(req);
    }

    std::vector<double> m_target;
};

TEST_F(WeavingDaemon, WvonWeavesTheSeamOfAMovlInEachPattern)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    weaveSets();
    if (HasFatalFailure()) return;
    Json::Value req;
    req["kind"] = "target";
    for (const double v : {0.0, 20.0, 30.0, 0.0, 40.0, 0.0}) req["start"].append(v);
    const Json::Value t = python(req);
    ASSERT_EQ(t.size(), 6u);
    std::vector<double> target;
    for (const Json::Value& v : t) target.push_back(v.asDouble());
    m_target = target;
    seamJob("SINE", 2, target);
    seamJob("STROKE", 3, target);
    seamJob("STOP", 4, target);
    seamJob("NOFREQ", 5, target);
    if (HasFatalFailure()) return;

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 20000)) << logSinceLaunch();

    // Sine: every sample on 2 sin(2 pi N u), N as the weave timing gives it. The positions are
    // read back from the drives, whose resolution adds to the deviations; the planned points
    // themselves hold 0.05 mm and 0.02 mm (the interpolation tests).
    std::vector<std::vector<double>> samples = run(pendant, "SINE", mark);
    ASSERT_GT(samples.size(), 50u) << logSinceLaunch();
    EXPECT_NE(logSinceLaunch().find("WVON (paraNum=2)"), std::string::npos);
    int size = 0;
    double cycle = 0.0;
    ASSERT_TRUE(plannedSize(size, cycle)) << logSinceLaunch();
    const int quarter = static_cast<int>(0.25 / (1.0 * cycle));
    const int S = 2 * ((quarter & ~1) + 1) + 1;
    const int N = (size - S) / (2 * S);
    ASSERT_GT(N, 0);
    Json::Value r = analyse(samples, 2.0, N);
    EXPECT_LT(r["worst"].asDouble(), 0.05 + kReadBack) << r;
    EXPECT_LT(r["axial"].asDouble(), 0.02 + kReadBack) << r;
    EXPECT_LT(r["turn"].asDouble(), 3e-4) << r;
    EXPECT_GT(r["used"].asInt(), 50) << r;
    EXPECT_GT(r["peak"].asDouble(), 1.9) << r;
    EXPECT_LT(r["end"].asDouble(), kReadBack) << r;
    EXPECT_TRUE(pendant.framesOf(0x2b03).empty()) << logSinceLaunch();

    // Strokes and dwells while travelling: the edges are held, the travel goes on.
    samples = run(pendant, "STROKE", mark);
    ASSERT_GT(samples.size(), 50u) << logSinceLaunch();
    r = analyse(samples, 2.0, 0);
    EXPECT_LT(r["axial"].asDouble(), 0.02 + kReadBack) << r;
    EXPECT_GT(r["peak"].asDouble(), 2.0 - kReadBack) << r;
    EXPECT_LT(r["peak"].asDouble(), 2.0 + kLateCycle) << r;
    EXPECT_GE(r["longest"].asInt(), 3) << r;
    EXPECT_LT(r["end"].asDouble(), kReadBack) << r;

    // Stop and dwell: the torch stands at the edges.
    samples = run(pendant, "STOP", mark);
    ASSERT_GT(samples.size(), 50u) << logSinceLaunch();
    r = analyse(samples, 2.0, 0);
    EXPECT_LT(r["axial"].asDouble(), 0.02 + kReadBack) << r;
    EXPECT_GT(r["peak"].asDouble(), 2.0 - kReadBack) << r;
    EXPECT_LT(r["peak"].asDouble(), 2.0 + kLateCycle) << r;
    EXPECT_GE(r["stood"].asInt(), 5) << r;
    EXPECT_LT(r["end"].asDouble(), kReadBack) << r;

    // A set with frequency 0: the planner refuses it, the job quits, the robot stays put.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"NOFREQ","suffixname":".JBR","line":1,"index":1})"));
    ASSERT_TRUE(daemontest::waitFor(
        [&] { return logSinceLaunch().find("焊接计算任务结果为0xe002000d") != std::string::npos; }, 30000))
        << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(
        0x3d03, mark, [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; }, 30000));
    const Json::Value after = pendant.ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03);
    // The MOVJ to the start ran; the seam did not.
    const double start[6] = {0, 20, 30, 0, 40, 0};
    ASSERT_GE(after["pos"].size(), 6u);
    for (Json::ArrayIndex k = 0; k < 6; ++k) EXPECT_NEAR(after["pos"][k].asDouble(), start[k], 0.01) << k;
    pendant.disconnect();
}

// MOVC and MOVCA under WVON: the weave turns with the seam's tangent, across the torch; three
// points on one line weld a straight seam with the warning 0x2622 and the job goes on.
TEST_F(WeavingDaemon, WvonWeavesCircularSeams)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    weaveSets();
    if (HasFatalFailure()) return;
    Json::Value req;
    req["kind"] = "arcpoints";
    for (const double v : {0.0, 20.0, 30.0, 0.0, 40.0, 0.0}) req["start"].append(v);
    const Json::Value pts = python(req);
    ASSERT_TRUE(pts.isMember("mid")) << pts;
    const std::string movc =
        "MOVC P002 V = 10 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
        "MOVC P003 V = 10 mm/s PL = 0 ACC = 50 DEC = 50 0\n";
    const std::string movca =
        "MOVCA P002 V = 20 mm/s PL = 0 ACC = 50 DEC = 50 SPIN = 0 0\n"
        "MOVCA P003 V = 20 mm/s PL = 0 ACC = 50 DEC = 50 SPIN = 0 0\n";
    arcJob("ARC", "WVON #2\n" + movc + "WVOFF\n", pts["mid"], pts["end"]);
    arcJob("FULL", "WVON #2\n" + movca + "WVOFF\n", pts["fmid"], pts["fend"]);
    arcJob("FLAT", "WVON #2\n" + movc + "WVOFF\n", pts["lmid"], pts["lend"]);
    if (HasFatalFailure()) return;

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 20000)) << logSinceLaunch();

    std::vector<std::vector<double>> samples = run(pendant, "ARC", mark);
    ASSERT_GT(samples.size(), 50u) << logSinceLaunch();
    EXPECT_NE(logSinceLaunch().find("MOVC weaving size="), std::string::npos);
    Json::Value r = analyseArc(samples, 40.0, pts["end"]);
    EXPECT_GT(r["used"].asInt(), 50) << r;
    EXPECT_LT(r["axial"].asDouble(), 0.02 + kReadBack) << r;
    EXPECT_LT(r["skew"].asDouble(), 0.02 + kReadBack) << r;
    EXPECT_GT(r["peak"].asDouble(), 2.0 - kReadBack) << r;
    EXPECT_LT(r["peak"].asDouble(), 2.0 + kLateCycle) << r;
    EXPECT_LT(r["end"].asDouble(), kReadBack) << r;

    // Three points on one line: a straight weaving seam to the end, the warning, the job's end.
    mark = pendant.count();
    samples = run(pendant, "FLAT", mark);
    ASSERT_TRUE(pendant.waitFrame(
        0x2b04, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x2622; }, 10000))
        << logSinceLaunch();
    m_target.clear();
    for (Json::ArrayIndex k = 0; k < 6; ++k) m_target.push_back(pts["lend"][k].asDouble());
    r = analyse(samples, 2.0, 0);
    EXPECT_LT(r["axial"].asDouble(), 0.02 + kReadBack) << r;
    EXPECT_GT(r["peak"].asDouble(), 2.0 - kReadBack) << r;
    EXPECT_LT(r["peak"].asDouble(), 2.0 + kLateCycle) << r;
    EXPECT_LT(r["end"].asDouble(), kReadBack) << r;
    EXPECT_TRUE(waitForLog("循环运行作业文件结束", 10000)) << logSinceLaunch();

    // The full circle ends back on its start.
    samples = run(pendant, "FULL", mark);
    ASSERT_GT(samples.size(), 50u) << logSinceLaunch();
    EXPECT_NE(logSinceLaunch().find("MOVCA weaving size="), std::string::npos);
    Json::Value start;
    for (Json::ArrayIndex k = 0; k < 3; ++k) start.append(pts["lmid"][k].asDouble() * 2 - pts["lend"][k].asDouble());
    r = analyseArc(samples, 20.0, start);
    EXPECT_LT(r["axial"].asDouble(), 0.02 + kReadBack) << r;
    EXPECT_LT(r["skew"].asDouble(), 0.02 + kReadBack) << r;
    EXPECT_GT(r["peak"].asDouble(), 2.0 - kReadBack) << r;
    EXPECT_LT(r["peak"].asDouble(), 2.0 + kLateCycle) << r;
    EXPECT_LT(r["end"].asDouble(), kReadBack) << r;
    EXPECT_TRUE(pendant.framesOf(0x2b03).empty()) << logSinceLaunch();

    pendant.disconnect();
}

}  // namespace
