// IMOV, SAMOV and POS_REACHABLE: where a relative move starts, how its offset composes with
// the frames (checked against PyKDL), what the background form gives back on a stop, and
// what the reachability judgement writes.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "interpreter/arrival_runs.h"
#include "interpreter/imov_runs.h"
#include "interpreter/move_runs.h"
#include "job_fixture.h"
#include "joblang/var_value.h"
#include "jobs/controller.h"

using namespace testsupport;

namespace {

// A robot whose planned end follows every move handed over, with poses in the model's
// intrinsic XYZ Euler convention.
class PositionHost : public FakeRunHost {
public:
    PositionHost()
    {
        // Each planned move becomes the start of the next one. A kind 1 move updates plannedJoints
        // and any other kind updates plannedPose, so the array of the other kind keeps its old
        // values.
        onPlan = [this](FakeRunHost& h) {
            const PlannedMove& m = h.moves.back();
            for (int i = 0; i < 7; ++i)
                (m.kind == 1 ? plannedJoints : plannedPose)[i] = m.values[static_cast<size_t>(i)];
        };
    }
    // Notes in starts which position the caller asked for, then gives one of four stored
    // positions. Only six values are written, so out[6] keeps what the caller had there.
    bool lastPlannedPos(double* out, bool cartesian, bool planned) override
    {
        starts.push_back(planned);
        const double* from =
            cartesian ? (planned ? plannedPose : actualPose) : (planned ? plannedJoints : actualJoints);
        for (int i = 0; i < 6; ++i) out[i] = from[i];
        return true;
    }
    // Only the first axis can have a scale other than 1, so a test that raises scale0 can tell a
    // scaled axis from the five unscaled ones.
    double jointScale(int axis) override { return axis == 0 ? scale0 : 1.0; }
    // The product X * Y * Z gives intrinsic angles in radians, with the translation in the last
    // column. It is static so that expectSamePose can use it without a host.
    static Eigen::Matrix4d toMatrix(const double* p)
    {
        Eigen::Matrix4d t = Eigen::Matrix4d::Identity();
        t.block<3, 3>(0, 0) =
            (Eigen::AngleAxisd(p[3], Eigen::Vector3d::UnitX()) * Eigen::AngleAxisd(p[4], Eigen::Vector3d::UnitY()) *
             Eigen::AngleAxisd(p[5], Eigen::Vector3d::UnitZ()))
                .toRotationMatrix();
        t.block<3, 1>(0, 3) = Eigen::Vector3d(p[0], p[1], p[2]);
        return t;
    }
    void poseToMatrix(const double* pose, double m[16]) override
    {
        // Eigen stores matrices by column by default, while m is row by row, so the elements are
        // copied one at a time. The x of the pose lands in m[3].
        const Eigen::Matrix4d t = toMatrix(pose);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) m[r * 4 + c] = t(r, c);
    }
    void matrixToPose(const double* m, double* pose) override
    {
        Eigen::Matrix3d r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r(i, j) = m[i * 4 + j];
        // The angles may come back as a different triple from the one that built the matrix, even
        // though the rotation is equal.
        const Eigen::Vector3d e = r.eulerAngles(0, 1, 2);
        for (int i = 0; i < 3; ++i) pose[i] = m[i * 4 + 3];
        for (int i = 0; i < 3; ++i) pose[3 + i] = e[i];
    }
    void userFrameMatrix(double m[16]) override
    {
        const Eigen::Matrix4d t = toMatrix(userFrame);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) m[r * 4 + c] = t(r, c);
    }
    double actualJoint(int axis) override { return actualJoints[axis]; }
    bool jointLimits(int, double& lower, double& upper) override
    {
        // The same range holds for any axis: the 175 on the third axis of P003 is outside it,
        // while the values of P001 all lie inside.
        lower = -170;
        upper = 170;
        return true;
    }
    bool convertsToJoints(const double* block) override
    {
        // Index 7 is the first axis value of a position block, here x, and reach is judged on it
        // alone: 450 of P002 passes, 3000 of P004 does not.
        converted.push_back(block[7]);
        return block[7] < 2000;  // farther out than 2 m is out of reach
    }
    bool currentJoints(double* out) override
    {
        for (int i = 0; i < 7; ++i) out[i] = current[i];
        return true;
    }
    bool tryLineInterp(const double* target, const double*, double, double, double, double) override
    {
        // Records where the robot stood when the line was tried, which shows whether the caller
        // waited for queued motion first. The verdict looks only at the target's x.
        lineStarts.push_back(current[0]);
        return target[7] < 2000;
    }

    // The four start positions differ from one another, so the target of a move reveals which of
    // them it was computed from.
    double plannedJoints[7] = {1, 2, 3, 4, 5, 6, 0};
    double actualJoints[7] = {-1, -2, -3, -4, -5, -6, 0};
    double plannedPose[7] = {500, 0, 600, 0, 0, 0, 0};
    double actualPose[7] = {400, 100, 300, 0.1, 0.2, 0.3, 0};
    double userFrame[6] = {100, 200, 0, 0, 0, 0.5};
    double current[7] = {0, 0, 0, 0, 0, 0, 0};
    double scale0 = 1.0;
    std::vector<bool> starts;
    std::vector<double> converted;
    std::vector<double> lineStarts;
};

// The axis values begin at the eighth number. In the S entries the first number picks how the
// offset is applied: 0 by joint, 1 along the base, 2 along the tool, 3 along the user frame.
const char* kRelativePositions =
    "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
    "P002 = 1,1,0,0,0,0,0,450,10,550,0.2,0.1,0.3,0\n"
    "P003 = 0,0,0,0,0,0,0,10,20,175,40,50,60,0\n"
    "P004 = 1,1,0,0,0,0,0,3000,0,500,0,0,0,0\n"
    "P005 = 1,1,2,0,0,0,0,300,0,500,0,0,0,0\n"
    "S001 = 1,1,0,0,0,0,0,0,0,10,0,0,0,0\n"
    "S002 = 2,1,0,0,0,0,0,0,0,10,0,0,0,0\n"
    "S003 = 0,0,0,0,0,0,0,5,0,0,0,0,7,0\n"
    "S004 = 3,1,0,0,0,0,0,10,0,0,0,0,0.2,0\n"
    "R001 = 0,0,0,0,0,0,0,99999,99999,10,99999,99999,99999,0\n";

class RelativeMoves : public JobFixture {
protected:
    std::shared_ptr<JobRun> ready(const std::string& body)
    {
        bool ok = false;
        // A failed pre-check is recorded without ending the test, because a function that returns
        // a value cannot use ASSERT_TRUE. The caller gets the run either way.
        auto run = prepare(body, ok, kRelativePositions);
        EXPECT_TRUE(ok) << body;
        return run;
    }
    // Runs entry index of the run list by itself.
    static void step(JobRun& run, int index)
    {
        // Setting the entry first lets a test run lines in any order or again. Afterwards
        // curEntry_ tells whether the line moved on.
        run.curEntry_ = index;
        run.entry(index)->run(1, run);
    }
    static std::vector<double> first6(const PlannedMove& m) { return {m.values.begin(), m.values.begin() + 6}; }

    // The moves, starts and motion state of these tests are read from this host rather than from
    // the fixture's own one.
    PositionHost pos;
};

// x y z and XYZ Euler angles from PyKDL frames: mode base, tool or user.
std::vector<double> kdlTarget(const std::string& mode, const std::vector<double>& start,
                              const std::vector<double>& offset, const std::vector<double>& user)
{
    // The expected pose comes from a separate library. A tool offset multiplies on the right, and
    // a user offset is carried into the base by u * o * u.Inverse(). A base offset turns the
    // orientation and adds to the position separately, so the start point does not swing round the
    // base origin.
    const std::string script = R"(import sys, json, PyKDL
from scipy.spatial.transform import Rotation
a = json.loads(sys.argv[1])
def frame(p):
    m = Rotation.from_euler("XYZ", p[3:6]).as_matrix()
    return PyKDL.Frame(PyKDL.Rotation(*[m[i][j] for i in range(3) for j in range(3)]), PyKDL.Vector(*p[0:3]))
t, o, u = frame(a["start"]), frame(a["offset"]), frame(a["user"])
if a["mode"] == "tool":
    n = t * o
elif a["mode"] == "user":
    n = u * o * u.Inverse() * t
else:
    n = PyKDL.Frame(o.M * t.M, t.p + o.p)
m = [[n.M[i, j] for j in range(3)] for i in range(3)]
print(json.dumps([n.p[0], n.p[1], n.p[2]] + list(Rotation.from_matrix(m).as_euler("XYZ"))))
)";
    auto list = [](const std::vector<double>& v) {
        std::string s = "[";
        // std::to_string writes six digits after the point, so a start fed back from an earlier
        // result reaches the script rounded to that.
        for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
        return s + "]";
    };
    const std::string args = "{\"mode\":\"" + mode + "\",\"start\":" + list(start) + ",\"offset\":" + list(offset) +
                             ",\"user\":" + list(user) + "}";
    std::string out;
    // Script and arguments each sit in single quotes for the shell, so neither may contain one;
    // the JSON uses double quotes for that reason. Error output is merged in and shows up in the
    // message of the size check below.
    FILE* p = ::popen(("/usr/bin/python3 -c '" + script + "' '" + args + "' 2>&1").c_str(), "r");
    if (!p) return {};
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    std::vector<double> v;
    // Here i stands on the character before a number, first the bracket and then each comma. For
    // "[1.5,2.0]" the first pass reads 1.5 from index 1 and leaves i at 4, the comma.
    for (size_t i = out.find('['); i != std::string::npos && i + 1 < out.size() && v.size() < 6;) {
        char* end = nullptr;
        v.push_back(std::strtod(out.c_str() + i + 1, &end));
        i = static_cast<size_t>(end - out.c_str());
    }
    EXPECT_EQ(v.size(), 6u) << out;
    return v;
}

void expectSamePose(const std::vector<double>& a, const std::vector<double>& b, const std::string& what)
{
    // The size checks come first because the code below indexes six values. A failing ASSERT
    // leaves only this function, and the calling test goes on.
    ASSERT_EQ(a.size(), 6u) << what;
    ASSERT_EQ(b.size(), 6u) << what;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[static_cast<size_t>(i)], b[static_cast<size_t>(i)], 1e-6) << what << i;
    // Angles compare as rotations: one Euler triple may stand for another.
    const Eigen::Matrix4d ma = PositionHost::toMatrix(a.data()), mb = PositionHost::toMatrix(b.data());
    // This is the root of the summed squares of all nine element differences, so a turn about any
    // axis counts.
    EXPECT_LT((ma.block<3, 3>(0, 0) - mb.block<3, 3>(0, 0)).norm(), 1e-6) << what;
}

TEST_F(RelativeMoves, ImovStartsFromThePlannedEndOutsideTeachModeAndFromTheActualPositionInIt)
{
    auto run = ready(
        "IMOV S001 V = 100 mm/sBF PL = 0 ACC = 10 DEC = 10 0\n"
        "MOVL P002 V = 100 mm/s PL = 1 ACC = 20 DEC = 30 0\n"
        "IMOV S001 V = 100 mm/sBF PL = 2 ACC = 10 DEC = 10 0\n");
    host.rs.firstMotionPending = true;
    pos.rs.firstMotionPending = true;
    step(*run, 0);  // the first motion of the run
    step(*run, 1);
    step(*run, 2);  // before the robot has arrived at P002
    ASSERT_EQ(pos.moves.size(), 3u);
    // Three moves but two entries: only the IMOV lines ask for a start. The first takes the actual
    // pose, the second the planned one.
    EXPECT_EQ(pos.starts, (std::vector<bool>{false, true}));
    EXPECT_NEAR(pos.moves[0].values[2], 310, 1e-9);  // actual z + 10
    EXPECT_NEAR(pos.moves[2].values[0], 450, 1e-9);  // the MOVL's target
    EXPECT_NEAR(pos.moves[2].values[2], 560, 1e-9);
    EXPECT_EQ(pos.moves[2].kind, 2);
    EXPECT_EQ(pos.moves[2].coordType, 1);
    EXPECT_EQ(pos.rs.lastMotionType.load(), 5);
    EXPECT_EQ(pos.rs.plLevel.load(), 2);

    // In teach mode the MOVL still leaves z 550 in plannedPose. A start from there would give 560,
    // so 310 shows that the actual z of 300 was used.
    setMode(0);
    pos.starts.clear();
    step(*run, 1);
    step(*run, 2);
    EXPECT_EQ(pos.starts, (std::vector<bool>{false}));
    EXPECT_NEAR(pos.moves.back().values[2], 310, 1e-9);
}

TEST_F(RelativeMoves, CartesianOffsetsComposeWithTheirFramesLikeKdl)
{
    struct Case {
        const char* line;
        const char* mode;
        std::vector<double> offset;
    };
    const Case cases[] = {
        {"IMOV S001 V = 100 mm/sBF PL = 0 ACC = 10 DEC = 10 0\n", "base", {0, 0, 10, 0, 0, 0}},
        {"IMOV S002 V = 100 mm/sTF PL = 0 ACC = 10 DEC = 10 0\n", "tool", {0, 0, 10, 0, 0, 0}},
        {"IMOV S004 V = 100 mm/sUF PL = 0 ACC = 10 DEC = 10 0\n", "user", {10, 0, 0, 0, 0, 0.2}},
    };
    const std::vector<double> start(pos.actualPose, pos.actualPose + 6);
    const std::vector<double> user(pos.userFrame, pos.userFrame + 6);
    for (const Case& c : cases) {
        pos.moves.clear();
        auto run = ready(c.line);
        // Set again for each case so that the start is actualPose, and not the target the previous
        // case left in plannedPose.
        pos.rs.firstMotionPending = true;
        step(*run, 0);
        ASSERT_EQ(pos.moves.size(), 1u) << c.mode;
        expectSamePose(first6(pos.moves[0]), kdlTarget(c.mode, start, c.offset, user), c.mode);
        EXPECT_EQ(pos.moves[0].coordType, 1) << c.mode;
    }
    // Along the tool's own z the rotated start moves elsewhere than along the base z.
    EXPECT_GT(std::fabs(kdlTarget("tool", start, {0, 0, 10, 0, 0, 0}, user)[0] - start[0]), 1.0);
}

TEST_F(RelativeMoves, JointOffsetPlansAJointMoveAndBooksItsBlending)
{
    pos.rs.maxCartSpeed = 1000;
    pos.scale0 = 2.0;
    auto run = ready(
        "MOVJ P001 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0\n"
        "IMOV S003 VJ = 20 %UF PL = 4 ACC = 10 DEC = 10 0\n");
    step(*run, 0);
    step(*run, 1);
    ASSERT_EQ(pos.moves.size(), 2u);
    const PlannedMove& m = pos.moves[1];
    EXPECT_EQ(m.kind, 1);
    EXPECT_EQ(m.count, 6);
    EXPECT_EQ(m.coordType, 0);
    // The scale applies to the start and not to the offset: the first axis is 10 from P001 times
    // 2, plus 5, which makes 25. The last is 60 times 1, plus 7.
    EXPECT_EQ(first6(m), (std::vector<double>{5 + 2 * 10, 20, 30, 40, 50, 60 + 7}));
    EXPECT_EQ(pos.rs.lastMotionType.load(), 5);
    EXPECT_EQ(pos.rs.plLevel.load(), 4);
    EXPECT_DOUBLE_EQ(pos.rs.blendValue.load(), 10.0 / 20.0);
    EXPECT_EQ(pos.rs.lastMoveShape.load(), 1);
    EXPECT_EQ(run->curEntry_.load(), 2);
}

TEST_F(RelativeMoves, BackgroundImovAppliesItsUserFrameOffsetOnEveryPass)
{
    auto run = ready("IMOV S004 V = 100 mm/sUF PL = 0 ACC = 10 DEC = 10 0\n");
    const std::vector<double> user(pos.userFrame, pos.userFrame + 6);
    std::vector<double> expected(pos.plannedPose, pos.plannedPose + 6);
    pos.rs.firstMotionPending = false;
    for (int pass = 0; pass < 3; ++pass) {
        // The pass before left curEntry_ at 1, so it is put back to run the same line again.
        run->curEntry_ = 0;
        run->entry(0)->pthreadRun(1, *run);
        ASSERT_EQ(pos.moves.size(), static_cast<size_t>(pass + 1));
        // The result of one pass is the start of the next, just as onPlan moves plannedPose along.
        // An offset applied only once, or added up twice, would part from this chain.
        expected = kdlTarget("user", expected, {10, 0, 0, 0, 0, 0.2}, user);
        expectSamePose(first6(pos.moves.back()), expected, "pass " + std::to_string(pass));
        EXPECT_EQ(pos.moves.back().count, 6);
        EXPECT_EQ(run->curEntry_.load(), 1);
    }
    EXPECT_FALSE(pos.is.pthreadMoveBusy.load());
}

TEST_F(RelativeMoves, BackgroundImovStoppedWhileWaitingForASlotGivesItBack)
{
    auto run = ready("IMOV S001 V = 100 mm/sBF PL = 0 ACC = 10 DEC = 10 0\n");
    // Takes every free slot, so that the background line has to wait for one.
    while (sem_trywait(&pos.freeSlots) == 0) {}
    run->curEntry_ = 0;
    std::thread t([&] { run->entry(0)->pthreadRun(1, *run); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The flag must be up before the slot is posted: the woken thread then finds the stop and has
    // to return the slot, which leaves the count at 1.
    run->stopFlag_ = true;
    sem_post(&pos.freeSlots);
    t.join();
    EXPECT_EQ(pos.freeSlotCount(), 1);
    EXPECT_TRUE(pos.moves.empty());
    EXPECT_EQ(run->curEntry_.load(), 0);
}

TEST_F(RelativeMoves, SamovKeepsTheAxesMarked99999)
{
    struct Case {
        int mode;
        bool first;
        std::vector<double> expected;
    };
    // The 10 of R001 is an absolute value for the third axis: it replaces 3 or -3 and is not
    // added. The other axes keep the planned values, or the actual ones for a first motion or in
    // teach mode.
    const Case cases[] = {
        {2, false, {1, 2, 10, 4, 5, 6}},
        {2, true, {-1, -2, 10, -4, -5, -6}},
        {0, false, {-1, -2, 10, -4, -5, -6}},
    };
    for (const Case& c : cases) {
        setMode(c.mode);
        pos.moves.clear();
        auto run = ready("SAMOV R001 VJ = 10 %BF PL = 1 ACC = 10 DEC = 10 0\n");
        pos.rs.firstMotionPending = c.first;
        step(*run, 0);
        ASSERT_EQ(pos.moves.size(), 1u);
        EXPECT_EQ(pos.moves[0].kind, 1);
        EXPECT_EQ(first6(pos.moves[0]), c.expected) << c.mode << c.first;
        EXPECT_EQ(pos.rs.lastMotionType.load(), 58);
        EXPECT_EQ(pos.rs.lastMoveShape.load(), 1);
    }
}

double localValue(JobRun& run, const char* name) { return run.localVar(VarName(name)).toDouble(); }

TEST_F(RelativeMoves, ReachabilityWritesOneOrZero)
{
    struct Case {
        const char* line;
        int robotType;
        double expected;
    };
    // P005 has x 300, within reach of both fakes, so its 0 on robot type 2 comes from the hand
    // alone; on type 1 the same position gives 1.
    const Case cases[] = {
        {"POS_REACHABLE  MOVJ P001 I001\n", 1, 1},
        {"POS_REACHABLE  MOVJ P003 I001\n", 1, 0},  // axis 3 above its limit
        {"POS_REACHABLE  MOVJ P002 I001\n", 1, 1},
        {"POS_REACHABLE  MOVJ P004 I001\n", 1, 0},  // out of reach
        {"POS_REACHABLE  MOVL P002 I001\n", 1, 1},
        {"POS_REACHABLE  MOVL P004 I001\n", 1, 0},
        // The other hand: the hand joint stands at -2 (left), P005 asks for the right one.
        {"POS_REACHABLE  MOVJ P005 I001\n", 2, 0},
        {"POS_REACHABLE  MOVL P005 I001\n", 2, 0},
        {"POS_REACHABLE  MOVJ P005 I001\n", 1, 1},
        {"POS_REACHABLE  MOVJ P002 B001\n", 1, 1},
        {"POS_REACHABLE  MOVJ P004 B001\n", 1, 0},
    };
    for (const Case& c : cases) {
        pos.type = 1;
        auto run = ready(c.line);
        if (!run) continue;
        // The type changes only after the pre-check, so it bears on the run of the line and not on
        // its preparation.
        pos.type = c.robotType;
        const char* var = std::string(c.line).find("B001") != std::string::npos ? "B001" : "I001";
        // The variable starts at the opposite of the expected result, so a line that writes
        // nothing cannot pass.
        run->localVar(VarName(var)).assignDouble(c.expected == 1 ? 0 : 1);
        step(*run, 0);
        EXPECT_EQ(localValue(*run, var), c.expected) << c.line;
        EXPECT_EQ(run->curEntry_.load(), 1) << c.line;
        EXPECT_TRUE(pos.moves.empty());
    }
    // A global result is kept by the Controller and not by the run, so it is read back from there.
    auto global = ready("POS_REACHABLE  MOVJ P001 GI005\n");
    step(*global, 0);
    EXPECT_EQ(Controller::getInstance()->getGlobalVarSlot(VarName("GI005")).toInt(), 1);
}

TEST_F(RelativeMoves, ReachabilityJudgesAfterTheQueuedMotion)
{
    auto run = ready("POS_REACHABLE  MOVL P002 I001\n");
    // Stands for queued motion that ends during the wait. Reading the joints before blocking would
    // record 0 in lineStarts instead of 42.
    pos.onBlock = [this](FakeRunHost&) { pos.current[0] = 42; };
    step(*run, 0);
    EXPECT_EQ(pos.lineStarts, std::vector<double>{42});
    EXPECT_EQ(pos.reports().size(), 1u);
}

TEST_F(RelativeMoves, ReachabilityCheckRefusesBadNamesBeforeTheRun)
{
    bool ok = true;
    prepare("POS_REACHABLE  MOVJ P001 I000\n", ok, kRelativePositions);
    EXPECT_FALSE(ok);
    EXPECT_EQ(codes(), std::vector<int>{0x160d});
    prepare("POS_REACHABLE  MOVJ P009 I001\n", ok, kRelativePositions);
    EXPECT_FALSE(ok);
    // The codes add up over both checks, so the first one is still in the list: a bad result
    // variable gives 0x160d, an undefined position 0x1612.
    EXPECT_EQ(codes(), (std::vector<int>{0x160d, 0x1612}));
}

}  // namespace
