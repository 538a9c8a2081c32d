// Position operations and reverse steps through the whole controller on the sample cell: a
// POSADD in base coordinates on a joint position moves the robot to a pose 10 mm above the
// taught one (poses from an independent kinematics chain, PyKDL), an unreachable result ends
// the job with 0x2627; with the pendant's reverse switch on, single steps go back line by line
// to each line's target, and the job file is never changed; a follow section for an external
// axis the cell does not have is refused before the job starts.
#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "sample_cell_daemon.h"

namespace {

using daemontest::parse;
using daemontest::SampleCellPendantTest;
using daemontest::servoStatus;

// Forward kinematics of the sample cell's arm: x y z and XYZ Euler angles (radians).
constexpr char kReferenceList[] = R"(import json, math, sys
import PyKDL
from scipy.spatial.transform import Rotation
links = [[150, 90, 450, 0], [570, 0, 0, 90], [130, 90, 0, 0], [0, 90, 640, 0], [0, -90, 0, 90], [0, 0, 100, 0]]
chain = PyKDL.Chain()
for a, alpha, d, theta in links:
    chain.addSegment(PyKDL.Segment(PyKDL.Joint(PyKDL.Joint.RotZ),
                                   PyKDL.Frame.DH(a, math.radians(alpha), d, math.radians(theta))))
out = []
for q in json.loads(sys.argv[1]):
    joints = PyKDL.JntArray(6)
    for i in range(6):
        joints[i] = math.radians(q[i])
    f = PyKDL.Frame()
    PyKDL.ChainFkSolverPos_recursive(chain).JntToCart(joints, f)
    m = [[f.M[r, c] for c in range(3)] for r in range(3)]
    out.append([f.p[0], f.p[1], f.p[2]] + list(Rotation.from_matrix(m).as_euler("XYZ")))
print(json.dumps(out))
)";

// Builds a job file's text around the given instruction lines. Each position row holds seven
// leading values and then the six joints in degrees: P001's row ends 0,10,20,0,30,0,0, so its
// joints are 0, 10, 20, 0, 30, 0. The body goes in right after NOP and END follows it directly, so
// each line in the body must bring its own newline.
std::string threePointJob(const std::string& name, const std::string& body)
{
    return "//DIR\n//JOB\n//NAME " + name +
           "\n//POS\n///NPOS 3,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
           "P001 = 0,0,0,0,0,0,0,0,10,20,0,30,0,0\n"
           "P002 = 0,0,0,0,0,0,0,20,15,25,10,30,0,0\n"
           "P003 = 0,0,0,0,0,0,0,10,25,30,0,40,10,0\n"
           "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
           body + "END\n";
}

// The move to P001, used both before and after a POSADD so that the same text shows what the
// instruction changed. It ends in a newline, as threePointJob requires.
const char kMovj1[] = "MOVJ P001 VJ = 30 % PL = 0 ACC = 50 DEC = 50 0\n";

// Fixture with the requests and frame searches the three tests share. Helpers that use ASSERT
// return void, and a failure there leaves only the helper, so the tests check HasFatalFailure()
// after calling them.
class PositionJobDaemon : public SampleCellPendantTest {
protected:
    // The reference poses of joint values (degrees), one per joint set.
    std::vector<std::vector<double>> reference(const std::vector<std::vector<double>>& jointSets)
    {
        // Writes the Python script into the test's directory and passes the joint sets as one
        // quoted JSON argument, such as '[[0,10,20,0,30,0],[...]]'. The answer is one pose per
        // set, in the same order.
        const std::string script = path("fk_reference.py");
        EXPECT_TRUE(testsupport::writeFile(script, kReferenceList));
        std::string args = "[";
        for (size_t k = 0; k < jointSets.size(); ++k) {
            args += k ? ",[" : "[";
            // Exactly six values are read from each set without a size check, so a caller must
            // pass at least six.
            for (size_t i = 0; i < 6; ++i) {
                char v[40];
                // Seventeen significant digits carry a double through text and back unchanged, so
                // rounding here adds nothing to the pose error.
                std::snprintf(v, sizeof v, "%s%.17g", i ? "," : "", jointSets[k][i]);
                args += v;
            }
            args += "]";
        }
        args += "]";
        const std::string out = daemontest::pythonOutput(script, "'" + args + "'");
        Json::Value v;
        std::vector<std::vector<double>> poses;
        // Output that is not a JSON array leaves poses empty, and the size check below then fails
        // and prints what the script wrote.
        if (Json::Reader().parse(out, v) && v.isArray()) {
            for (const Json::Value& pose : v) {
                poses.emplace_back();
                for (const Json::Value& e : pose) poses.back().push_back(e.asDouble());
            }
        }
        // EXPECT is used because ASSERT cannot return from a function with a result. Callers check
        // the size themselves before indexing.
        EXPECT_EQ(poses.size(), jointSets.size()) << out;
        return poses;
    }

    std::vector<double> joints()
    {
        const Json::Value at = ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03);
        std::vector<double> q;
        // The bound on the reply's size matters: reading past a short array would give null, which
        // converts to 0.0 and would pass for a real joint at zero.
        for (Json::ArrayIndex i = 0; i < 6 && i < at["pos"].size(); ++i) q.push_back(at["pos"][i].asDouble());
        EXPECT_EQ(q.size(), 6u) << logSinceLaunch();
        return q;
    }

    // Waits for the run status to go to running and back to stopped after mark.
    void awaitRunEnd(size_t mark, int timeoutMs = 60000)
    {
        const auto running = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; };
        const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
        // Running is awaited before stopped, so a job that never starts fails within ten seconds.
        // The mark has to be taken before the start request, or the running frame of a short job
        // could lie in front of it.
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, running, 10000)) << logSinceLaunch();
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, timeoutMs)) << logSinceLaunch();
    }

    // Runs a whole job from its first line: mode 2 confirmed, speed 100, servo requested, start,
    // then the wait for the end. When it returns without a failure the run has stopped, so
    // joints() reads a resting arm.
    void runJob(const char* name)
    {
        size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, 10000));
        ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        // Taken again just before the start, so that status frames caused by the mode and servo
        // requests are left out of the wait.
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(
            0x2501, std::string(R"({"robot":1,"jobname":")") + name + R"(","suffixname":".JBR","line":1,"index":1})"));
        awaitRunEnd(mark);
    }

    // Error codes sent to the pendant after mark.
    std::vector<int> messageCodes(size_t mark)
    {
        // Codes are kept in order of arrival with duplicates, so callers search the list instead
        // of comparing it whole.
        std::vector<int> out;
        const auto all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command >= 0x2b03 && all[i].command <= 0x2b05) out.push_back(parse(all[i].data)["code"].asInt());
        return out;
    }

    // Lines shown on the pendant after mark, as job:line.
    std::vector<std::string> shownLines(size_t mark)
    {
        // A frame for job REV with num 2 becomes "REV:2", the form the tests look for.
        std::vector<std::string> out;
        const auto all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i) {
            if (all[i].command != 0x3501) continue;
            const Json::Value v = parse(all[i].data);
            out.push_back(v["jobname"].asString() + ":" + std::to_string(v["num"].asInt()));
        }
        return out;
    }

    // One single step of the job opened in the editor from line, in teach mode.
    void step(const char* name, int line)
    {
        // The step takes its own mark and waits for its own end, so consecutive steps cannot be
        // satisfied by each other's frames. Teach mode, the enabled servo and the opened job must
        // be in place beforehand.
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, std::string(R"({"robot":1,"jobname":")") + name +
                                             R"(","suffixname":".JBR","line":)" + std::to_string(line) +
                                             R"(,"index":0,"stepRunSum":1})"));
        awaitRunEnd(mark);
    }
};

void expectNear(const std::vector<double>& a, const std::vector<double>& b, double tol, const std::string& what)
{
    // The sizes must agree before the loop, which indexes both vectors by the length of the first.
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tol) << what << " " << i;
}

}  // namespace

// P001 is reached, changed by POSADD and reached again, so the arm's final joints reveal the
// shifted target. Both the taught and the measured joints go through the reference kinematics, and
// the two poses are compared.
TEST_F(PositionJobDaemon, APositionAddedInBaseCoordinatesMovesTheRobotToTheShiftedPose)
{
    const std::string shifted = threePointJob("SHIFTED", std::string(kMovj1) + "POSADD P001 BF 3 10\n" + kMovj1);
    // The closing move to P002 is the probe: had the job carried on after the unreachable result,
    // the arm would end at 20, 15, 25, 10, 30, 0 instead of at P001.
    const std::string away = threePointJob(
        "AWAY", std::string(kMovj1) + "POSADD P001 BF 1 5000\n" + "MOVJ P002 VJ = 30 % PL = 0 ACC = 50 DEC = 50 0\n");
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/SHIFTED.JBR"), shifted));
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/AWAY.JBR"), away));
    start();
    if (HasFatalFailure()) return;

    runJob("SHIFTED");
    if (HasFatalFailure()) return;
    const std::vector<double> q = joints();
    EXPECT_TRUE(waitForLog("作业文件开始执行指令POSSIGLEOP (varName=(P001),coord=(1),axis=(3)", 5000));
    const auto poses = reference({{0, 10, 20, 0, 30, 0}, q});
    ASSERT_EQ(poses.size(), 2u);
    std::vector<double> expected = poses[0];
    // Axis 3 of the instruction is index 2 of the pose, counted from zero, so only z is raised by
    // the 10 mm.
    expected[2] += 10.0;
    // Position and orientation are checked apart because their units differ: 0.05 is in
    // millimetres, 1e-4 in radians.
    expectNear({poses[1].begin(), poses[1].begin() + 3}, {expected.begin(), expected.begin() + 3}, 0.05, "position");
    expectNear({poses[1].begin() + 3, poses[1].end()}, {expected.begin() + 3, expected.end()}, 1e-4, "orientation");

    // 5 m away: no joint position reaches it; the job stops before its next move.
    const size_t mark = pendant.count();
    runJob("AWAY");
    if (HasFatalFailure()) return;
    const std::vector<int> codes = messageCodes(mark);
    EXPECT_NE(std::find(codes.begin(), codes.end(), 0x2627), codes.end()) << logSinceLaunch();
    // AWAY has its own P001 as taught, so its first move brings the arm from the raised pose back
    // to these joints. The refused line must leave it there.
    expectNear(joints(), {0, 10, 20, 0, 30, 0}, 0.01, "stays at P001");

    // The files are compared as whole texts, so a shifted P001 written back would show up.
    EXPECT_EQ(testsupport::readFile(path("job/R1/SHIFTED.JBR")), shifted);
    EXPECT_EQ(testsupport::readFile(path("job/R1/AWAY.JBR")), away);
}

// Three forward steps bring the arm to P003, three reverse steps take it back to P001, and two
// forward steps lead to P003 again. Each part starts where the one before it ended, so their order
// matters.
TEST_F(PositionJobDaemon, ReverseStepsGoBackToEachLinesTargetAndTheForwardRunStillReachesEach)
{
    const std::string text = threePointJob("REV", std::string(kMovj1) +
                                                      "MOVL P002 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                                                      "MOVL P003 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\n");
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/REV.JBR"), text));
    start();
    if (HasFatalFailure()) return;

    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(1), 10000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
    // The editor opens the job (no reply of its own; the query after it answers once it is open).
    ASSERT_TRUE(pendant.send(0x3114, R"({"robot":1,"suffixname":".JBR","jobName":"REV"})"));
    ask(0x3118, R"({"robot":1})", 0x3119);
    // A fresh mark makes the wait below accept only a servo status sent after the deadman request.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(3), 10000)) << logSinceLaunch();

    // The joints of the three rows in threePointJob, in degrees. They must be changed together
    // with that table.
    const std::vector<double> p1{0, 10, 20, 0, 30, 0};
    const std::vector<double> p2{20, 15, 25, 10, 30, 0};
    const std::vector<double> p3{10, 25, 30, 0, 40, 10};
    for (int line = 1; line <= 3; ++line) {
        step("REV", line);
        if (HasFatalFailure()) return;
    }
    expectNear(joints(), p3, 0.01, "forward to P003");

    EXPECT_TRUE(ask(0x2403, R"({"switch":true})", 0x2406)["switch"].asBool());
    struct Back {
        int line;
        std::vector<double> at;
        const char* shown;
    } steps[] = {{3, p3, "REV:2"}, {2, p2, "REV:1"}, {1, p1, "REV:3"}};
    for (const Back& b : steps) {
        // Taken before the step so that the lines shown during it are included. Other lines may be
        // shown as well; the expected one only has to be among them.
        mark = pendant.count();
        step("REV", b.line);
        if (HasFatalFailure()) return;
        expectNear(joints(), b.at, 0.05, "back from line " + std::to_string(b.line));
        const std::vector<std::string> lines = shownLines(mark);
        EXPECT_NE(std::find(lines.begin(), lines.end(), b.shown), lines.end())
            << b.line << " " << ::testing::PrintToString(lines);
    }
    EXPECT_TRUE(waitForLog("机器人1单步倒序运行作业文件", 5000));

    // Forward again from line 2: the targets are the taught ones.
    EXPECT_FALSE(ask(0x2403, R"({"switch":false})", 0x2406)["switch"].asBool());
    // The reverse steps left the arm at P001, so reaching P002 here takes a real move.
    step("REV", 2);
    if (HasFatalFailure()) return;
    expectNear(joints(), p2, 0.01, "forward to P002 again");
    step("REV", 3);
    if (HasFatalFailure()) return;
    expectNear(joints(), p3, 0.01, "forward to P003 again");
    EXPECT_EQ(testsupport::readFile(path("job/R1/REV.JBR")), text);
}

// The job's first line is an ordinary move and EXTMOV is its second, hence "FOLLOW:2" below. The
// test waits for the error code first, then for the shown line, and looks at the log last.
TEST_F(PositionJobDaemon, AFollowSectionForAnExternalAxisTheCellLacksIsRefusedBeforeTheStart)
{
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/FOLLOW.JBR"),
        threePointJob("FOLLOW", std::string(kMovj1) + "EXTMOV 1 FOLLOW 0.5\n" + kMovj1 + "ENDEXTMOV\n")));
    start();
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"FOLLOW","suffixname":".JBR","line":1,"index":1})"));
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            const std::vector<int> codes = messageCodes(mark);
            return std::find(codes.begin(), codes.end(), 0x162f) != codes.end();
        },
        20000))
        << logSinceLaunch();
    // The EXTMOV line is shown; no line of the job ran.
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            const std::vector<std::string> lines = shownLines(mark);
            return std::find(lines.begin(), lines.end(), "FOLLOW:2") != lines.end();
        },
        5000))
        << ::testing::PrintToString(shownLines(mark));
    // A missing log entry proves something only after the refusal has arrived, so this check comes
    // after both waits.
    EXPECT_EQ(logSinceLaunch().find("开始执行指令EXTMOV"), std::string::npos);
}
