// Two R_GENERAL_6S robots of the sample cell switched into a cooperating pair from the pendant:
// robot 1 then drives robot 2's six axes as its external axes, the choice is kept in the
// controller file over a restart, and switching it off gives the axes back. A partner with a
// positioner or without its drives is refused and cooperation stays off.
#include <json/reader.h>
#include <json/value.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "robot_session.h"
#include "sample_cell_daemon.h"

namespace {

using daemontest::kWaitMs;
using daemontest::parse;
using daemontest::readJson;
using daemontest::writeJson;
using pendanttest::Frame;

class CooperativePairDaemon : public daemontest::SampleCellPendantTest {
protected:
    // Robot 2 of robot 1's type and model on simulated drives; edit changes its entry of the
    // controller file before the start.
    void prepare(const std::function<void(Json::Value&)>& edit = nullptr)
    {
        Json::Value ctl;
        ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
        ctl["number"]["robotSum"] = 2;
        ctl["robot"][1]["robotType"] = "R_GENERAL_6S";
        if (edit) edit(ctl["robot"][1]);
        ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
        ASSERT_TRUE(
            testsupport::writeFile(path("config/Robot_B.json"), testsupport::readFile(path("config/Robot_A.json"))));
        start();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitForLog("socket网络已连接。", kWaitMs));
    }

    static std::vector<int> messageCodes(const std::vector<Frame>& frames)
    {
        std::vector<int> out;
        for (const Frame& f : frames)
            if (f.command == 0x2b03) out.push_back(parse(f.data)["code"].asInt());
        return out;
    }

    // The pair's refusals among the operator messages (others of the start may arrive meanwhile).
    static std::vector<int> pairRefusals(const std::vector<Frame>& frames)
    {
        std::vector<int> out;
        for (int code : messageCodes(frames))
            if (code == 0x63AE || code == 0x63AF || code == 0x1011) out.push_back(code);
        return out;
    }

    static bool paramRefused(const std::vector<Frame>& frames)
    {
        for (const Frame& f : frames) {
            if (f.command != 0x2b03) continue;
            const Json::Value m = parse(f.data);
            if (m["code"].asInt() == 0x63b4 && m["param"][0].asInt() == 0x7015 && m["param"][2].asInt() == 2)
                return true;
        }
        return false;
    }

    int cooperation() { return ask(0x7016, "", 0x7017)["cooperativeRobot"].asInt(); }

    int cooperationInFile()
    {
        Json::Value ctl;
        EXPECT_TRUE(readJson(path("config/controller.json"), ctl));
        return ctl["cooperativeRobot"].asInt();
    }

    // Robot 1's external-axis positions as the pendant sees them (none without external axes).
    Json::Value externalOfRobotOne() { return ask(0x7012, R"({"robot":1,"coord":0})", 0x7013)["posSync"]; }

    std::vector<double> jointsOf(int robot)
    {
        const Json::Value v = ask(0x2f07, R"({"robot":)" + std::to_string(robot) + R"(,"coord":0})", 0x2f08);
        std::vector<double> out;
        for (Json::ArrayIndex i = 0; i < v["pos"].size(); ++i) out.push_back(v["pos"][i].asDouble());
        return out;
    }

    // Robot 1 drives six more axes, and they stand where robot 2's joints stand.
    void expectPair()
    {
        const Json::Value ext = externalOfRobotOne();
        ASSERT_TRUE(ext.isArray()) << logSinceLaunch();
        ASSERT_GE(ext.size(), 6u);
        const std::vector<double> second = jointsOf(2);
        ASSERT_GE(second.size(), 6u);
        for (Json::ArrayIndex k = 0; k < 6; ++k) EXPECT_NEAR(ext[k].asDouble(), second[k], 1e-6) << k;
    }
};

// A job of E positions: robot 1's joints, then robot 2's joints (degrees).
std::string pairJob(const std::string& name, const std::vector<std::vector<double>>& points, const std::string& body,
                    bool cooperative = true)
{
    std::string text = "//DIR\n//JOB\n//NAME " + name + "\n//POS\n///NPOS 0,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n";
    for (size_t k = 0; k < points.size(); ++k) {
        const std::vector<double>& q = points[k];
        char line[512];
        std::snprintf(line, sizeof line,
                      "E%03d = 0,0,0,0,0,0,0,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,0,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,0\n",
                      static_cast<int>(k + 1), q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], q[8], q[9], q[10],
                      q[11]);
        text += line;
    }
    return text +
           "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [" +
           (cooperative ? "Cooperative" : "NoCooperative") + "]\nPROVERSION = [1.0.2]\nNOP\n" + body + "END\n";
}

// Robot 1's twelve axes (its own, then robot 2's) read in one answer.
std::vector<double> pairSample(const Json::Value& v)
{
    std::vector<double> out;
    for (Json::ArrayIndex i = 0; i < 6 && i < v["pos"].size(); ++i) out.push_back(v["pos"][i].asDouble());
    for (Json::ArrayIndex i = 0; i < 6 && i < v["posSync"].size(); ++i) out.push_back(v["posSync"][i].asDouble());
    return out;
}

TEST_F(CooperativePairDaemon, MovjdoubleTakesBothRobotsToTheirTargetsLeavingAndArrivingTogether)
{
    const std::vector<double> start{0, 10, -10, 0, 40, 0, 0, 5, -5, 0, 30, 0};
    const std::vector<double> target{30, 20, -20, 10, 50, 20, -20, 15, -15, 20, 45, -30};
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/DBL.JBR"),
                                       pairJob("DBL", {start, target},
                                               "MOVJDOUBLE E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                               "MOVJDOUBLE E002 VJ = 20 % PL = 0 ACC = 50 DEC = 50 0\n")));
    // The same lines in a job of robots that do not cooperate.
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/DBLN.JBR"),
        pairJob("DBLN", {start, target}, "MOVJDOUBLE E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n", false)));
    prepare();
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, kWaitMs));
    ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));

    const auto runJob = [&](std::vector<std::vector<double>>& samples) {
        const size_t at = pendant.count();
        EXPECT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"DBL","suffixname":".JBR","line":1,"index":1})"));
        const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
        for (int i = 0; i < 3000; ++i) {
            samples.push_back(pairSample(ask(0x7012, R"({"robot":1,"coord":0})", 0x7013)));
            if (pendant.waitFrame(0x3d03, at, stopped, 1)) break;
        }
        EXPECT_TRUE(pendant.waitFrame(0x3d03, at, stopped, 60000)) << logSinceLaunch();
        samples.push_back(pairSample(ask(0x7012, R"({"robot":1,"coord":0})", 0x7013)));
    };

    // Without the pair the line has no second robot: refused, nothing moves.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), kWaitMs)) << logSinceLaunch();
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"DBLN","suffixname":".JBR","line":1,"index":1})"));
    EXPECT_TRUE(pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x1619; }, kWaitMs))
        << logSinceLaunch();
    EXPECT_EQ(logSinceLaunch().find("开始计算指令MOVJDOUBLE"), std::string::npos);
    // The refusal switches the drives off; the servo-off that follows finds them off (status 0)
    // or, when it comes while they are still switching off, sees the drives' on state turned
    // into ready (status 1) once they are off.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":0})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2003, mark, [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() <= 1; },
        kWaitMs))
        << logSinceLaunch();

    EXPECT_TRUE(pairRefusals(exchange(0x7015, R"({"cooperativeRobot":1})")).empty()) << logSinceLaunch();
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), kWaitMs)) << logSinceLaunch();

    std::vector<std::vector<double>> samples;
    runJob(samples);
    ASSERT_GE(samples.size(), 2u);
    const std::vector<double>& end = samples.back();
    ASSERT_EQ(end.size(), 12u) << logSinceLaunch();
    for (size_t i = 0; i < 12; ++i) EXPECT_NEAR(end[i], target[i], 0.01) << i << logSinceLaunch();
    // Robot 2 by its own reading stands where robot 1 took it.
    const std::vector<double> second = jointsOf(2);
    ASSERT_GE(second.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(second[i], target[6 + i], 0.01) << i;
    // The second move: at every sample each of the twelve axes has covered joint 1's share of
    // its way, so all leave and arrive together.
    int inMotion = 0;
    for (const std::vector<double>& s : samples) {
        if (s.size() != 12) continue;
        const double share = (s[0] - start[0]) / (target[0] - start[0]);
        if (share <= 0.02 || share >= 0.98) continue;
        ++inMotion;
        for (size_t i = 1; i < 12; ++i)
            // One answer reads the axes a cycle or two apart.
            EXPECT_NEAR((s[i] - start[i]) / (target[i] - start[i]), share, 0.03) << i;
    }
    EXPECT_GT(inMotion, 3) << "too few samples in motion";
    EXPECT_TRUE(waitForLog("MOVJDOUBLE计算任务结果为0x20000000", kWaitMs)) << logSinceLaunch();
    pendant.disconnect();
    stopDaemon();
}

// Each robot's tool point by an independent chain of the sample arm (PyKDL, numpy) over the sampled
// joints (robot 1's six, then robot 2's). "line": the distance of each tool from its own
// straight line and its share of the way; "arc" and "full": from the circle through its start
// and its two taught points, the share of its sweep (a full circle sweeps 2 pi). Both: how far
// the two shares part, each tool's end and its fastest speed over half a second: the least it
// must have run, as each reading was taken between its request's sending and its answer's
// arrival, which a loaded machine holds apart by up to 0.4 s now and then.
constexpr char kPairReference[] = R"(import json, math, sys
import numpy as np
import PyKDL
links = [[150, 90, 450, 0], [570, 0, 0, 90], [130, 90, 0, 0], [0, 90, 640, 0], [0, -90, 0, 90], [0, 0, 100, 0]]
chain = PyKDL.Chain()
for a, alpha, d, theta in links:
    chain.addSegment(PyKDL.Segment(PyKDL.Joint(PyKDL.Joint.RotZ),
                                   PyKDL.Frame.DH(a, math.radians(alpha), d, math.radians(theta))))
def fk(q, tool):
    j = PyKDL.JntArray(6)
    for i in range(6):
        j[i] = math.radians(q[i])
    f = PyKDL.Frame()
    PyKDL.ChainFkSolverPos_recursive(chain).JntToCart(j, f)
    f = f * PyKDL.Frame(PyKDL.Vector(0, 0, tool))
    return np.array([f.p[0], f.p[1], f.p[2]])
req = json.load(open(sys.argv[1]))
kind = req["kind"]
samples, sent, arrived = req["samples"], req["sent"], req["arrived"]
out = {"robots": []}
shares = []
for r in range(2):
    part = lambda q: q[6 * r:6 * r + 6]
    tool = req["tools"][r]
    S = fk(part(req["start"]), tool)
    E = fk(part(req["end"]), tool)
    pts = [fk(part(q), tool) for q in samples]
    dev, share = 0.0, []
    if kind == "line":
        L = np.linalg.norm(E - S)
        d = (E - S) / L
        for p in pts:
            u = np.dot(p - S, d)
            dev = max(dev, np.linalg.norm(p - S - u * d))
            share.append(u / L)
    else:
        M = fk(part(req["mid"]), tool)
        n = np.cross(M - S, E - S)
        # The centre: equidistant from S, M, E in their plane.
        A = np.array([2 * (M - S), 2 * (E - S), n])
        rhs = np.array([np.dot(M, M) - np.dot(S, S), np.dot(E, E) - np.dot(S, S), np.dot(n, S)])
        C = np.linalg.solve(A, rhs)
        R = np.linalg.norm(S - C)
        N = n / np.linalg.norm(n)
        x = (S - C) / R
        y = np.cross(N, x)
        ang = lambda p: math.atan2(np.dot(p - C, y), np.dot(p - C, x)) % (2 * math.pi)
        sweep = 2 * math.pi if kind == "full" else ang(E)
        prev, turns = 0.0, 0.0
        for p in pts:
            o = p - C
            off = np.dot(o, N)
            dev = max(dev, math.hypot(off, np.linalg.norm(o - off * N) - R))
            t = ang(p)
            if t < prev - math.pi:
                turns += 2 * math.pi
            elif t > prev + math.pi:
                turns -= 2 * math.pi
            prev = t
            share.append((t + turns) / sweep)
    fastest = 0.0
    j = 0
    for i in range(len(pts)):
        while j < len(pts) and arrived[j] - arrived[i] < 0.5:
            j += 1
        if j == len(pts):
            break
        fastest = max(fastest, np.linalg.norm(pts[j] - pts[i]) / (arrived[j] - sent[i]))
    shares.append(share)
    target = S if kind == "full" else E
    out["robots"].append({"dev": dev, "end": float(np.linalg.norm(pts[-1] - target)), "fastest": fastest,
                          "reached": max(share)})
moving = [k for k in range(len(samples)) if 0.02 < shares[0][k] < 0.98]
out["moving"] = len(moving)
out["apart"] = max([abs(shares[0][k] - shares[1][k]) for k in moving] + [0.0])
print(json.dumps(out))
)";

// Robot 1's taught joints, then robot 2's (degrees): the starts, a line's ends, and each
// tool's circle (robot 1 radius 100 mm level, robot 2 radius 40 mm upright) at 60 and 120
// degrees, and at 90 and 180 degrees for the full circles.
const std::vector<double> kPairStart{0, 10, -10, 0, 40, 0, 0, 5, -5, 0, 30, 0};
const std::vector<double> kLineEnd{30, 20, -20, 10, 50, 20, -10, 10, -10, 10, 40, -15};
const std::vector<double> kArcMid{7.698865, 14.346229, -13.52846, 6.450395, 40.380826, 10.085091,
                                  0,        6.185327,  -2.957368, 0,        33.180801, 0};
const std::vector<double> kArcEnd{9.100765, 24.062656, -20.376107, 7.948838, 43.050309, 12.422572,
                                  0,        10.097263, -6.369532,  0,        33.688366, 0};
const std::vector<double> kFullMid{9.608574, 19.004274, -16.989869, 8.172229, 41.323414, 12.789678,
                                   0,        8.002967,  -4.086159,  0,        33.881072, 0};
const std::vector<double> kFullEnd{0, 29.651664, -23.665709, 0, 45.940496, 0,
                                   0, 12.876842, -11.789037, 0, 31.132435, 0};

TEST_F(CooperativePairDaemon, LineAndArcMovesOfThePairKeepEachToolOnItsOwnPathTimedByTheLongerOne)
{
    // Robot 2's second joint past its limit (120 degrees): a point robot 2 cannot take.
    std::vector<double> beyond = kLineEnd;
    beyond[7] = 130;
    // Robot 1's first joint half a degree on: less than the position resolution (0.01) in
    // radians, yet a move to make in degrees.
    std::vector<double> half = kPairStart;
    half[0] += 0.5;
    const std::vector<std::vector<double>> points{kPairStart, kLineEnd, kArcMid, kArcEnd,
                                                  kFullMid,   kFullEnd, beyond,  half};
    const std::string toStart = "MOVJDOUBLE E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n";
    const auto job = [&](const std::string& name, const std::string& body, bool cooperative = true,
                         bool fromStart = true) {
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/" + name + ".JBR"),
                                           pairJob(name, points, (fromStart ? toStart : "") + body, cooperative)));
    };
    // To the start alone, before each of the runs below.
    job("DSTA", "");
    // The start again is no motion and the line is done; then the line itself.
    job("DLIN",
        "MOVLDOUBLE E001 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
        "MOVLDOUBLE E002 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n");
    job("DARC",
        "MOVCDOUBLE E003 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
        "MOVCDOUBLE E004 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n");
    job("DFUL",
        "MOVCADOUBLE E005 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 SPIN = 0 0\n"
        "MOVCADOUBLE E006 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 SPIN = 0 0\n");
    job("DFAR", "MOVLDOUBLE E007 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n");
    // An arc line without its partner, and an arc as the job's first move.
    job("DISO", "MOVCDOUBLE E003 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n");
    job("DFST",
        "MOVCADOUBLE E005 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 SPIN = 0 0\n"
        "MOVCADOUBLE E006 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 SPIN = 0 0\n",
        true, false);
    job("DHLF", "MOVLDOUBLE E008 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n");
    job("DLNO", "MOVLDOUBLE E002 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n", false);
    job("DCNO",
        "MOVCDOUBLE E003 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
        "MOVCDOUBLE E004 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n",
        false);
    prepare();
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, kWaitMs));
    ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
    const auto servo = [&](int on) {
        const size_t at = pendant.count();
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":)" + std::to_string(on) + "}"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, at, daemontest::servoStatus(on), kWaitMs)) << logSinceLaunch();
    };
    // A start while the job before is still ending is refused: its stopped status comes before
    // its end, which the log (which may lag) counts.
    int started = 0;
    const auto jobEnded = [&] {
        EXPECT_TRUE(daemontest::waitFor(
            [&] { return daemontest::occurrences(logSinceLaunch(), "机器人1循环运行作业文件结束") >= started; }, 30000))
            << logSinceLaunch();
    };
    // When a reading was asked for and when its answer arrived (seconds from the job's start).
    struct ReadTime {
        double sent;
        double arrived;
    };
    // Samples (with their times) until the job has stopped.
    const auto runJob = [&](const std::string& name, std::vector<std::vector<double>>& samples,
                            std::vector<ReadTime>* times = nullptr) {
        jobEnded();
        const size_t at = pendant.count();
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(
            pendant.send(0x2501, R"({"robot":1,"jobname":")" + name + R"(","suffixname":".JBR","line":1,"index":1})"));
        ++started;
        const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
        // From before the request to the answer's arrival as the reader took it in (the test's
        // own poll for it comes up to 20 ms later): the reading was taken in between.
        const auto sample = [&] {
            const auto sent = std::chrono::steady_clock::now();
            std::chrono::steady_clock::time_point arrived = sent;
            samples.push_back(pairSample(ask(0x7012, R"({"robot":1,"coord":0})", 0x7013, kWaitMs, &arrived)));
            const auto since = [&](std::chrono::steady_clock::time_point t) {
                return std::chrono::duration<double>(t - t0).count();
            };
            if (times) times->push_back({since(sent), since(arrived)});
        };
        for (int i = 0; i < 6000; ++i) {
            sample();
            if (pendant.waitFrame(0x3d03, at, stopped, 1)) break;
        }
        EXPECT_TRUE(pendant.waitFrame(0x3d03, at, stopped, 60000)) << logSinceLaunch();
        sample();
    };
    const auto reference = [&](const std::string& kind, const std::vector<double>& mid, const std::vector<double>& end,
                               const std::vector<std::vector<double>>& samples, const std::vector<ReadTime>& times) {
        Json::Value req;
        req["kind"] = kind;
        const auto arr = [](const std::vector<double>& v) {
            Json::Value a(Json::arrayValue);
            for (double x : v) a.append(x);
            return a;
        };
        // Robot 1's current tool of the sample cell is 150 mm along the flange axis; robot 2 has none.
        req["tools"] = arr({150, 0});
        req["start"] = arr(kPairStart);
        req["mid"] = arr(mid);
        req["end"] = arr(end);
        req["samples"] = Json::Value(Json::arrayValue);
        req["sent"] = Json::Value(Json::arrayValue);
        req["arrived"] = Json::Value(Json::arrayValue);
        // The run begins at the start: its own move there is no motion.
        EXPECT_TRUE(!samples.empty() && samples[0].size() == 12u);
        for (size_t i = 0; !samples.empty() && i < samples[0].size() && i < 12; ++i)
            EXPECT_NEAR(samples[0][i], kPairStart[i], 0.01) << i;
        for (size_t k = 0; k < samples.size(); ++k) {
            if (samples[k].size() != 12) continue;
            req["samples"].append(arr(samples[k]));
            req["sent"].append(times[k].sent);
            req["arrived"].append(times[k].arrived);
        }
        EXPECT_TRUE(writeJson(path("pair_request.json"), req));
        EXPECT_TRUE(testsupport::writeFile(path("pair_reference.py"), kPairReference));
        const std::string out = daemontest::pythonOutput(path("pair_reference.py"), path("pair_request.json"));
        Json::Value v;
        EXPECT_TRUE(Json::Reader().parse(out, v)) << out;
        return v;
    };

    // Without the pair the lines have no second robot: refused, nothing is calculated.
    servo(1);
    if (HasFatalFailure()) return;
    for (const std::string name : {"DLNO", "DCNO"}) {
        jobEnded();
        mark = pendant.count();
        ASSERT_TRUE(
            pendant.send(0x2501, R"({"robot":1,"jobname":")" + name + R"(","suffixname":".JBR","line":1,"index":1})"));
        ++started;
        EXPECT_TRUE(pendant.waitFrame(
            0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x1619; }, kWaitMs))
            << name << logSinceLaunch();
    }
    EXPECT_EQ(logSinceLaunch().find("开始计算指令MOVLDOUBLE"), std::string::npos);
    EXPECT_EQ(logSinceLaunch().find("开始计算指令MOVCDOUBLE"), std::string::npos);
    jobEnded();
    servo(0);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(pairRefusals(exchange(0x7015, R"({"cooperativeRobot":1})")).empty()) << logSinceLaunch();
    servo(1);
    if (HasFatalFailure()) return;

    struct Case {
        const char* job;
        const char* kind;
        const std::vector<double>* mid;
        const std::vector<double>* end;
        double speed;
    };
    // The tools' read-back adds to what the plan holds (0.01 mm): one answer reads the joints a
    // cycle or two apart, up to 0.2 mm of travel at these speeds.
    constexpr double kOnPath = 0.2;
    const Case cases[] = {{"DLIN", "line", &kLineEnd, &kLineEnd, 100},
                          {"DARC", "arc", &kArcMid, &kArcEnd, 100},
                          {"DFUL", "full", &kFullMid, &kFullEnd, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        // To the start in a run of its own first, so that every sample of the case's run belongs
        // to its moves: on a loaded machine an answer may take 0.4 s, and no sample need fall in
        // the moment the arm passes the start between a joint move there and the case's moves.
        std::vector<std::vector<double>> samples;
        runJob("DSTA", samples);
        samples.clear();
        std::vector<ReadTime> times;
        runJob(c.job, samples, &times);
        const Json::Value v = reference(c.kind, *c.mid, *c.end, samples, times);
        ASSERT_EQ(v["robots"].size(), 2u) << v.toStyledString();
        EXPECT_GT(v["moving"].asInt(), 20) << "too few samples in motion";
        // One path parameter for both: the shares part only by the read-back.
        EXPECT_LT(v["apart"].asDouble(), 0.02) << v.toStyledString();
        for (Json::ArrayIndex r = 0; r < 2; ++r) {
            const Json::Value& t = v["robots"][r];
            EXPECT_LT(t["dev"].asDouble(), kOnPath) << r << v.toStyledString();
            EXPECT_LT(t["end"].asDouble(), kOnPath) << r << v.toStyledString();
            EXPECT_GT(t["reached"].asDouble(), 0.99) << r << v.toStyledString();
            // Neither tool runs faster than programmed.
            EXPECT_LT(t["fastest"].asDouble(), c.speed * 1.08) << r << v.toStyledString();
        }
        // Robot 1's path is the longer: it cruises at the programmed speed.
        EXPECT_GT(v["robots"][0]["fastest"].asDouble(), c.speed * 0.8) << v.toStyledString();
    }
    const std::string log = logSinceLaunch();
    EXPECT_NE(log.find("MOVLDOUBLE计算任务结果为0xe0060003"), std::string::npos) << log;
    EXPECT_NE(log.find("MOVLDOUBLE计算任务结果为0x20000000"), std::string::npos) << log;
    EXPECT_NE(log.find("MOVCDOUBLE计算任务结果为0x20000000"), std::string::npos) << log;
    EXPECT_NE(log.find("MOVCADOUBLE计算任务结果为0x20000000"), std::string::npos) << log;

    for (const auto& refused :
         {std::make_pair(std::string("DISO"), 0x1621), std::make_pair(std::string("DFST"), 0x1624)}) {
        jobEnded();
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(
            0x2501, R"({"robot":1,"jobname":")" + refused.first + R"(","suffixname":".JBR","line":1,"index":1})"));
        ++started;
        const int code = refused.second;
        EXPECT_TRUE(pendant.waitFrame(
            0x2b03, mark, [code](const Json::Value& v) { return v["code"].asInt() == code; }, kWaitMs))
            << refused.first << logSinceLaunch();
    }

    // Half a degree is moved: both robots end where the line's end is taught.
    std::vector<std::vector<double>> samples;
    const int linesBefore = daemontest::occurrences(logSinceLaunch(), "MOVLDOUBLE计算任务结果为0x20000000");
    runJob("DHLF", samples);
    ASSERT_FALSE(samples.empty());
    ASSERT_EQ(samples.back().size(), 12u);
    for (size_t i = 0; i < 12; ++i) EXPECT_NEAR(samples.back()[i], half[i], 0.01) << i;
    EXPECT_TRUE(daemontest::waitFor(
        [&] { return daemontest::occurrences(logSinceLaunch(), "MOVLDOUBLE计算任务结果为0x20000000") > linesBefore; },
        kWaitMs))
        << logSinceLaunch();

    // A point robot 2 cannot take: 0x2615, and neither robot moves off the start.
    samples.clear();
    mark = pendant.count();
    runJob("DFAR", samples);
    EXPECT_TRUE(pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x2615; }, kWaitMs))
        << logSinceLaunch();
    ASSERT_FALSE(samples.empty());
    ASSERT_EQ(samples.back().size(), 12u);
    for (size_t i = 0; i < 12; ++i) EXPECT_NEAR(samples.back()[i], kPairStart[i], 0.01) << i;
    pendant.disconnect();
    stopDaemon();
}

// An E position cut short lacks robot 2's joints: the pair's lines refuse it rather than move
// robot 2 to the zeros the job file's reader fills in.
TEST_F(CooperativePairDaemon, APairLineWhosePositionLacksValuesIsRefusedAndNothingMoves)
{
    const std::string toStart = "MOVJDOUBLE E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n";
    // E002 keeps only its first `count` values (of 21).
    const auto job = [&](const std::string& name, int count, const std::string& body) {
        std::string text = pairJob(name, {kPairStart, kArcMid, kArcEnd}, toStart + body);
        const size_t at = text.find("E002 = ");
        const size_t eol = text.find('\n', at);
        size_t cut = at + 7;
        for (int k = 0; k < count && cut < eol; ++k) cut = text.find(',', cut) + 1;
        if (cut < eol) text.erase(cut - 1, eol - (cut - 1));
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/" + name + ".JBR"), text));
    };
    struct Case {
        const char* job;
        const char* line;
        int count;
        const char* body;
    };
    const Case cases[] = {
        {"DSJ", "MOVJDOUBLE", 14, "MOVJDOUBLE E002 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"},
        {"DSL", "MOVLDOUBLE", 20, "MOVLDOUBLE E002 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n"},
        {"DSC", "MOVCDOUBLE", 17,
         "MOVCDOUBLE E002 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
         "MOVCDOUBLE E003 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n"},
        // The arc's second point is the short one.
        {"DSE", "MOVCDOUBLE", 17,
         "MOVCDOUBLE E003 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
         "MOVCDOUBLE E002 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n"},
        {"DSF", "MOVCADOUBLE", 7,
         "MOVCADOUBLE E002 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 SPIN = 0 0\n"
         "MOVCADOUBLE E003 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 SPIN = 0 0\n"},
    };
    for (const Case& c : cases) job(c.job, c.count, c.body);
    job("DST", 21, "");
    prepare();
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, kWaitMs));
    ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
    EXPECT_TRUE(pairRefusals(exchange(0x7015, R"({"cooperativeRobot":1})")).empty()) << logSinceLaunch();
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), kWaitMs)) << logSinceLaunch();

    // The pair to its start first: from there on nothing may move.
    const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"DST","suffixname":".JBR","line":1,"index":1})"));
    EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << logSinceLaunch();
    int started = 1;
    std::map<std::string, int> refusals;
    // The log without the pendant's traffic, which the sampling floods.
    const auto jobLog = [&] {
        std::string out;
        const std::string log = logSinceLaunch();
        for (size_t at = 0; at < log.size();) {
            size_t eol = log.find('\n', at);
            if (eol == std::string::npos) eol = log.size();
            const std::string line = log.substr(at, eol - at);
            if (line.find("teachBox") == std::string::npos && line.find("cycle time") == std::string::npos)
                out += line + "\n";
            at = eol + 1;
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        EXPECT_TRUE(daemontest::waitFor(
            [&] { return daemontest::occurrences(logSinceLaunch(), "机器人1循环运行作业文件结束") >= started; }, 30000))
            << jobLog();
        const int planned = daemontest::occurrences(logSinceLaunch(), std::string("开始计算指令") + c.line);
        ASSERT_TRUE(pendant.send(
            0x2501, R"({"robot":1,"jobname":")" + std::string(c.job) + R"(","suffixname":".JBR","line":1,"index":1})"));
        ++started;
        // The move to the start (no motion) may run; the short line ends the job.
        const auto ended = [&] {
            return daemontest::occurrences(logSinceLaunch(), "机器人1循环运行作业文件结束") >= started;
        };
        std::vector<std::vector<double>> samples;
        for (int i = 0; i < 600 && !ended(); ++i)
            samples.push_back(pairSample(ask(0x7012, R"({"robot":1,"coord":0})", 0x7013)));
        EXPECT_TRUE(daemontest::waitFor(ended, 60000)) << jobLog();
        const std::string refusal = "机器人1作业文件" + std::string(c.line) + "点位数据不足";
        const int refused = ++refusals[c.line];
        EXPECT_TRUE(
            daemontest::waitFor([&] { return daemontest::occurrences(logSinceLaunch(), refusal) == refused; }, kWaitMs))
            << jobLog();
        // Only the move to the start may have been calculated.
        EXPECT_LE(daemontest::occurrences(logSinceLaunch(), std::string("开始计算指令") + c.line),
                  planned + (std::string(c.line) == "MOVJDOUBLE" ? 1 : 0))
            << jobLog();
        samples.push_back(pairSample(ask(0x7012, R"({"robot":1,"coord":0})", 0x7013)));
        // The short line has moved neither robot off the start.
        for (const std::vector<double>& s : samples) {
            ASSERT_EQ(s.size(), 12u) << jobLog();
            for (size_t i = 0; i < 12; ++i) ASSERT_NEAR(s[i], kPairStart[i], 0.01) << i << jobLog();
        }
    }
    pendant.disconnect();
    stopDaemon();
}

TEST_F(CooperativePairDaemon, ThePendantCouplesTheSecondRobotKeepsThePairOverARestartAndGivesItBack)
{
    prepare();
    if (HasFatalFailure()) return;
    EXPECT_EQ(cooperation(), 0);
    EXPECT_TRUE(externalOfRobotOne().isNull());

    for (const char* bad : {R"({"cooperativeRobot":2})", R"({"cooperativeRobot":"x"})"}) {
        EXPECT_TRUE(paramRefused(exchange(0x7015, bad))) << bad;
        EXPECT_EQ(cooperation(), 0) << bad;
    }

    const std::vector<Frame> on = exchange(0x7015, R"({"cooperativeRobot":1})");
    EXPECT_TRUE(pairRefusals(on).empty()) << logSinceLaunch();
    EXPECT_EQ(cooperation(), 1);
    EXPECT_EQ(cooperationInFile(), 1);
    expectPair();
    if (HasFatalFailure()) return;
    EXPECT_EQ(logSinceLaunch().find("is not built"), std::string::npos);
    // The pair's parameters are complete: robot 1 switches its servos on, robot 2's drives with them.
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, kWaitMs));
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    EXPECT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), kWaitMs)) << logSinceLaunch();
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":0})"));
    EXPECT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(0), kWaitMs)) << logSinceLaunch();

    pendant.disconnect();
    stopDaemon();
    start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("socket网络已连接。", kWaitMs));
    EXPECT_EQ(cooperation(), 1);
    expectPair();
    if (HasFatalFailure()) return;

    EXPECT_TRUE(pairRefusals(exchange(0x7015, R"({"cooperativeRobot":0})")).empty()) << logSinceLaunch();
    EXPECT_EQ(cooperation(), 0);
    EXPECT_EQ(cooperationInFile(), 0);
    EXPECT_TRUE(daemontest::waitFor([&] { return externalOfRobotOne().isNull(); }, kWaitMs)) << logSinceLaunch();
    // Both robots stand on their own again.
    EXPECT_EQ(jointsOf(1).size(), 7u);
    EXPECT_EQ(jointsOf(2).size(), 7u);
    pendant.disconnect();
    stopDaemon();
}

// A partner that cannot be coupled: the code names why, and cooperation stays off in the flag
// and the file.
TEST_F(CooperativePairDaemon, APartnerWithAPositionerOrWithoutItsDrivesIsRefused)
{
    const struct {
        const char* name;
        std::function<void(Json::Value&)> edit;
        int code;
    } cases[] = {
        {"positioner",
         [](Json::Value& r) {
             r["axesSync"]["syncSum"] = 1;
             r["axesSync"]["syncGroupSum"] = 1;
             r["axesSync"]["syncType"] = parse("[1,0,0]");
         },
         0x63AF},
        {"unmapped axis", [](Json::Value& r) { r["masterServoMap"][2] = 40; }, 0x63AE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.edit);
        if (HasFatalFailure()) return;
        const std::vector<Frame> on = exchange(0x7015, R"({"cooperativeRobot":1})");
        EXPECT_EQ(pairRefusals(on), std::vector<int>{c.code}) << logSinceLaunch();
        EXPECT_EQ(cooperation(), 0);
        EXPECT_EQ(cooperationInFile(), 0);
        EXPECT_TRUE(externalOfRobotOne().isNull());
        pendant.disconnect();
        stopDaemon();
        ASSERT_TRUE(samplecell::seed(m_root));
    }
}

}  // namespace
