// The arc tracker: the seam's geometry and sides, the decisions from the sampled current, the
// correction profiles the bus cycle plays, its tasks and its data files; and the turn of a
// pose about an axis against a reference.
#include <json/json.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tasks/ms_clock.h"
#include "kinematics/robot_model.h"
#include "seam/arc_track.h"
#include "seam/arc_track_env.h"
#include "seam/param_sets.h"
#include "seam/rotation_pos.h"
#include "source_paths.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace {

using SeamSpace::ArcTrack;
using SeamSpace::CompenProfile;
using SeamSpace::TrackPoint;

constexpr double PI = 3.141592653589793;

// A robot model's matrices in one Euler convention.
class ModelMatrices : public SeamSpace::PoseMatrices {
public:
    explicit ModelMatrices(const char* convention) : m_model("test", convention, R_GENERAL_6S, 1, 1, 1, 1) {}
    Matrix4 poseToMatrix(const JointVector& pose) const override { return m_model.poseToMatrix(pose); }
    JointVector matrixToPose(const Matrix4& t) const override { return m_model.matrixToPose(t); }

private:
    RobotModel m_model;
};

// A scripted robot and welder: the pose is set by the test, the current is a function of it.
class ScriptedEnv : public SeamSpace::ArcTrackEnv {
public:
    Matrix4 poseToMatrix(const JointVector& pose) const override { return m_matrices.poseToMatrix(pose); }
    JointVector matrixToPose(const Matrix4& t) const override { return m_matrices.matrixToPose(t); }
    // Hands the tracker the pose the test has set. Slots 0 to 2 are the position and 3 to 5 the
    // orientation, the order basePoint uses from its slot 7 on.
    bool currentBasePose(double p[7]) override
    {
        for (int i = 0; i < 7; ++i) p[i] = pose[i];
        return true;
    }
    // The seam's start comes from here, because a path carries only its end point and, for an arc,
    // its middle point. Changing start has no effect on a path that was already set.
    void moveStartPose(double p[7]) override
    {
        for (int i = 0; i < 7; ++i) p[i] = start[i];
    }
    // Leaves the point as it is and reports success: the tests give all their points in base
    // coordinates.
    bool toBase(TrackPoint&) override { return true; }
    bool outputPointPose(double[7]) override { return false; }
    // One millisecond per cycle, the 0.001 in the speed checks: at 30 mm/s a single step may be
    // 0.03 mm at most.
    int controlCycleMs() override { return 1; }
    bool weldLinked() override { return linked; }
    // An unset function reads as 0, so a test scripts only the signal it needs.
    double actualCurrent() override { return current ? current(pose) : 0.0; }
    double actualVoltage() override { return voltage ? voltage(pose) : 0.0; }
    void weldReferences(double& c, double& v) override
    {
        c = 200;
        v = 20;
    }
    bool weave(WeaveParams& out) override
    {
        out = weaving;
        return true;
    }
    // With real tasks each entry runs on a thread of its own and counts while it lives.
    bool startTask(const TaskInfo& info, TaskEntry entry, void* arg) override
    {
        // Counts requests, including the ones refused on the next line. When refused, no thread
        // exists and the test calls collectOnce, printOnce and compensation itself, which keeps
        // the order of samples and cycles fixed.
        ++started;
        if (!realTasks) return false;
        auto* run = new Run{this, entry, arg};
        // Counted before the thread exists, since a short task could finish before createTask
        // returns and would then take the counter below zero.
        ++alive;
        // The new thread owns run from here on and frees it in trampoline; only when no thread was
        // created does this function still own it and delete it.
        if (createTask(info, trampoline, run) == nullptr) {
            --alive;
            delete run;
            return false;
        }
        return true;
    }

    // The PI in slot 3 is a half turn about x, which makes the tool's z axis point to -z, down
    // onto the work.
    double pose[7] = {0, 0, 0, PI, 0, 0, 0};
    double start[7] = {0, 0, 0, PI, 0, 0, 0};  // torch pointing down
    bool linked = true;
    std::function<double(const double*)> current;
    std::function<double(const double*)> voltage;
    WeaveParams weaving;
    bool realTasks = false;
    std::atomic<int> started{0};
    std::atomic<int> alive{0};

private:
    struct Run {
        ScriptedEnv* env;
        TaskEntry entry;
        void* arg;
    };
    static void* trampoline(void* p)
    {
        std::unique_ptr<Run> run(static_cast<Run*>(p));
        run->entry(run->arg);
        // The last use of the environment by the thread. A test that waits for alive to reach 0
        // knows that the task body has returned, and can let the environment go.
        --run->env->alive;
        return nullptr;
    }
    ModelMatrices m_matrices{"XYZ"};
};

// Builds a track point whose pose sits in slots 7 to 12; slots not assigned here stay zero through
// the value initialisation.
TrackPoint basePoint(double x, double y, double z, double a = PI, double b = 0, double c = 0)
{
    TrackPoint p{};
    p[0] = p[1] = 1;
    p[7] = x;
    p[8] = y;
    p[9] = z;
    p[10] = a;
    p[11] = b;
    p[12] = c;
    return p;
}

// In these path parameters the field length carries the path speed and value the path
// acceleration. The start point is not part of them.
SeamSpace::AbsoluteTrackParams linePath(const TrackPoint& end, double speed = 15, double acc = 100)
{
    SeamSpace::AbsoluteTrackParams r;
    r.moveType = 0;
    r.length = speed;
    r.value = acc;
    r.endPoint = end;
    return r;
}

// Takes its end, speed 15 and acceleration 100 from linePath and changes only the move type and
// the middle point. Together with the start pose these give the three points that define the
// circle.
SeamSpace::AbsoluteTrackParams arcPath(const TrackPoint& middle, const TrackPoint& end)
{
    SeamSpace::AbsoluteTrackParams r = linePath(end);
    r.moveType = 1;
    r.middlePoint = middle;
    return r;
}

// The parameter set the tracker loads at its start, written through the pendant's services.
void setParams(int robot, int index, const char* sampling, const char* lateral, const char* vertical)
{
    SeamSpace::ArcTrackParams* set = SeamSpace::seamObject<SeamSpace::ArcTrackParams>(robot, index);
    ASSERT_NE(set, nullptr);
    // Wraps a body under its key, so that the sampling text becomes {"sampling":{...}}, and fails
    // the test when the text does not parse.
    auto request = [](const char* key, const char* body) {
        Json::Value v;
        EXPECT_TRUE(Json::Reader().parse(std::string("{\"") + key + "\":" + body + "}", v)) << body;
        return v;
    };
    set->setCommParam(request("sampling", sampling));
    set->setLateralCompenParam(request("lateralCompensation", lateral));
    set->setVerticalCompenParam(request("verticalCompensation", vertical));
}

constexpr const char* kSampling = R"({"dataType":0,"period":20})";
// The factor turns amperes into millimetres: a difference of 75 A is beyond the threshold of 10
// and asks for 75 * 0.01 = 0.75 mm. What is played is limited to maxSingleLen, here 2.0 mm.
constexpr const char* kLateral =
    R"({"switchon":true,"algorithmType":0,"beginCycleNum":4,"threshold":10.0,"maxSingleLen":2.0,"factor":0.01,"accFactor":1.0})";
// The same rule with a threshold of 5 A and at most 0.5 mm, applied to the sum of both halves
// instead of their difference.
constexpr const char* kVertical =
    R"({"switchon":true,"algorithmType":0,"beginCycleNum":4,"threshold":5.0,"maxSingleLen":0.5,"factor":0.01,"accFactor":1.0})";
constexpr const char* kOff =
    R"({"switchon":false,"algorithmType":0,"beginCycleNum":4,"threshold":5.0,"maxSingleLen":0.5,"factor":0.01,"accFactor":1.0})";

class ArcTrackTest : public ::testing::Test {
protected:
    ArcTrackTest() : env(std::make_shared<ScriptedEnv>()) {}
    void SetUp() override { setParams(0, 0, kSampling, kLateral, kVertical); }
    void makeTrack() { track = std::make_unique<ArcTrack>(0, 0, env); }
    // Starts the tracker on the seam along +x: left (side 1) is +y, the torch points down.
    void startOnLine(double speed = 15, double acc = 100)
    {
        // An existing tracker is used again. A test that wants a fresh count and fresh learnt
        // values resets track, and x with it, before calling this.
        if (!track) makeTrack();
        ASSERT_EQ(track->start(), 0);
        // The order matters: start loads the parameters, the path then takes the start pose from
        // the environment, and beginCollect succeeds only with a path and a weld link.
        track->setArcTrackPath(linePath(basePoint(1000, 0, 0), speed, acc));
        ASSERT_TRUE(track->beginCollect());
    }
    // One half of the weave: samples on one side with the given weld current.
    void halfWeave(int side, double current, int samples = 3)
    {
        env->current = [current](const double*) { return current; };
        for (int i = 0; i < samples; ++i) {
            x += 1.0;
            env->pose[0] = x;
            env->pose[1] = side;
            track->collectOnce();
        }
    }
    // Plays the cycle until the corrections are used up; the largest single step.
    double playAll(double out[7], int limit = 100000)
    {
        double last[3] = {0, 0, 0};
        double largest = 0;
        for (int i = 0; i < limit; ++i) {
            for (int k = 0; k < 7; ++k) out[k] = 0;
            EXPECT_EQ(track->compensation(out), 2);
            const double step = std::sqrt(std::pow(out[0] - last[0], 2) + std::pow(out[1] - last[1], 2) +
                                          std::pow(out[2] - last[2], 2));
            largest = std::max(largest, step);
            for (int k = 0; k < 3; ++k) last[k] = out[k];
        }
        return largest;
    }

    // Members are destroyed in reverse order: the tracker goes first, then the environment it
    // works on, then the directory with its files.
    testsupport::TempDir dir{true};
    std::shared_ptr<ScriptedEnv> env;
    std::unique_ptr<ArcTrack> track;
    double x = 0;
};

// --- Lifecycle ---

TEST_F(ArcTrackTest, CorrectsOnlyWhileStartedAndKeepsTheBaseSlots)
{
    makeTrack();
    // The nines tell "not written" from "written as zero". A tracker that is not started returns 0
    // and leaves them; a started one returns 2 and fills in its offset, zero at first.
    double out[7] = {9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(track->compensation(out), 0);
    for (double v : out) EXPECT_EQ(v, 9) << "untouched before the start";
    EXPECT_EQ(track->state(), 0);
    // Without a start the motion calculation is refused with -45, while holding on and off are
    // accepted and do nothing.
    EXPECT_EQ(track->calcMotion(0, 0, 1, 1, 1, 1), -45);
    EXPECT_EQ(track->holdOn(), 0);
    EXPECT_EQ(track->holdOff(), 0);

    ASSERT_EQ(track->start(), 0);
    EXPECT_EQ(track->state(), 1);
    EXPECT_EQ(track->compensation(out), 2);
    for (double v : out) EXPECT_EQ(v, 0);

    EXPECT_EQ(track->end(), 0);
    EXPECT_EQ(track->state(), 0);
    for (double& v : out) v = 9;
    EXPECT_EQ(track->compensation(out), 0);
    for (double v : out) EXPECT_EQ(v, 9) << "untouched after the end";
}

TEST_F(ArcTrackTest, TasksEndOnEndAndASecondStartDoesNotDoubleThem)
{
    env->realTasks = true;
    env->linked = false;
    makeTrack();
    ASSERT_EQ(track->start(), 0);
    // The second start reports success as well, but must not ask for further tasks; two pairs
    // would sample and write the same data twice.
    ASSERT_EQ(track->start(), 0);
    EXPECT_EQ(env->started.load(), 2) << "one data task and one output task";
    // Without a weld link the data task ends once it has its path; nothing is corrected.
    track->setArcTrackPath(linePath(basePoint(1000, 0, 0)));
    // The one task left is the output task, which runs on until end.
    EXPECT_TRUE(testsupport::waitFor([&] { return env->alive.load() == 1; }));
    double out[7] = {};
    EXPECT_EQ(track->compensation(out), 2);
    for (double v : out) EXPECT_EQ(v, 0);

    EXPECT_EQ(track->end(), 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return env->alive.load() == 0; }));
    // A data task still waiting for its first path ends on end too.
    ASSERT_EQ(track->start(), 0);
    // Two tasks from the first start and two from this one: the counter is not reset.
    EXPECT_EQ(env->started.load(), 4);
    EXPECT_EQ(track->end(), 0);
    // Waiting here also keeps the environment alive until both threads have left it, as they hold
    // a plain pointer to it.
    EXPECT_TRUE(testsupport::waitFor([&] { return env->alive.load() == 0; }));
}

// --- Geometry ---

TEST_F(ArcTrackTest, SideOfThePoseOnALineAndOnAnArc)
{
    makeTrack();
    ASSERT_EQ(track->start(), 0);
    struct Case {
        const char* name;
        bool arc;
        double p[3];
        int side;
    };
    // The arc runs from (100, 0, 0) over (0, 100, 0) to (-100, 0, 0): radius 100 about the origin,
    // counterclockwise, so the centre is on the left. Zero is returned only at the start; a point
    // exactly on the seam further on counts as right. The last point lies beside the half of the
    // circle the arc does not cover.
    const Case cases[] = {
        {"line: on the start", false, {0.00005, 0, 0}, 0},
        {"line: on the seam further on", false, {50, 0, 0}, -1},
        {"line: left of the travel", false, {50, 1, 0}, 1},
        {"line: right of the travel", false, {50, -1, 0}, -1},
        {"arc: inside the circle is left", true, {90, 0, 0}, 1},
        {"arc: outside is right", true, {110, 0, 0}, -1},
        {"arc: inside on the far side", true, {0, -95, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the path, which takes its start from here when it is handed over.
        env->start[0] = c.arc ? 100 : 0;
        if (c.arc)
            track->setArcTrackPath(arcPath(basePoint(0, 100, 0), basePoint(-100, 0, 0)));
        else
            track->setArcTrackPath(linePath(basePoint(1000, 0, 0)));
        double pose[7] = {c.p[0], c.p[1], c.p[2], PI, 0, 0, 0};
        EXPECT_EQ(track->judgeCurPosDirectionBySeam(pose), c.side);
    }
    // The line's directions: across the seam to the left, and along the torch.
    track->setArcTrackPath(linePath(basePoint(1000, 0, 0)));
    // The last case left the start at x = 100. The seam to x = 1000 still runs along +x, so left
    // is +y and the torch direction is -z.
    double lateral[3], vertical[3];
    track->directions(lateral, vertical);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(lateral[i], (i == 1 ? 1 : 0), 1e-12);
        EXPECT_NEAR(vertical[i], (i == 2 ? -1 : 0), 1e-12);
    }
}

TEST_F(ArcTrackTest, DegeneratePathsGiveZeroDirectionsNotNaN)
{
    makeTrack();
    ASSERT_EQ(track->start(), 0);
    // All paths start at the origin. Each leaves a zero length or a zero normal, and normalising
    // that would divide by zero.
    struct Case {
        const char* name;
        SeamSpace::AbsoluteTrackParams path;
    };
    const Case cases[] = {
        {"a line of no length", linePath(basePoint(0, 0, 0))},
        {"an arc through three points of a line", arcPath(basePoint(50, 0, 0), basePoint(100, 0, 0))},
        {"an arc whose points coincide", arcPath(basePoint(0, 0, 0), basePoint(0, 0, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        track->setArcTrackPath(c.path);
        double pose[7] = {10, 5, 0, PI, 0, 0, 0};
        const int side = track->judgeCurPosDirectionBySeam(pose);
        EXPECT_TRUE(side == -1 || side == 0);
        double lateral[3], vertical[3];
        track->directions(lateral, vertical);
        for (int i = 0; i < 3; ++i) {
            // Comparing for equality also catches NaN, which is equal to nothing, not even itself.
            EXPECT_EQ(lateral[i], 0.0) << i;
            EXPECT_EQ(vertical[i], 0.0) << i;
        }
    }
}

TEST_F(ArcTrackTest, VerticalWeaveAngleAboveOneDegreeTurnsTheTorchAboutTheSeam)
{
    makeTrack();
    ASSERT_EQ(track->start(), 0);
    struct Case {
        double angle;
        double turned;  // degrees the directions turn about the seam
    };
    // Exactly one degree, either way, turns nothing. At 30 degrees the left direction (0, 1, 0)
    // becomes (0, 0.866, 0.5), and at -20 degrees (0, 0.940, -0.342).
    for (const Case& c : {Case{1.0, 0}, Case{-1.0, 0}, Case{30.0, 30}, Case{-20.0, -20}}) {
        SCOPED_TRACE(c.angle);
        env->weaving.verticalAngle = c.angle;
        track->setArcTrackPath(linePath(basePoint(1000, 0, 0)));
        double lateral[3], vertical[3];
        track->directions(lateral, vertical);
        const double t = c.turned * PI / 180;
        EXPECT_NEAR(lateral[0], 0, 1e-9);
        EXPECT_NEAR(lateral[1], std::cos(t), 1e-9);
        EXPECT_NEAR(lateral[2], std::sin(t), 1e-9);
    }
    // Too short a seam to turn about: the path is not taken.
    env->weaving.verticalAngle = 0;
    // A plain seam is set first, so that there is an earlier path to fall back on when the next
    // one is refused.
    track->setArcTrackPath(linePath(basePoint(1000, 0, 0)));
    env->weaving.verticalAngle = 10;
    // Leaves a seam of 0.05 mm. Both the start and the angle must be set before the path is handed
    // over, as it is judged at that moment.
    env->start[0] = 999.95;
    track->setArcTrackPath(linePath(basePoint(1000, 0, 0)));
    double pose[7] = {50, 1, 0, PI, 0, 0, 0};
    EXPECT_EQ(track->judgeCurPosDirectionBySeam(pose), 1) << "the earlier path still holds";
}

TEST(RotationPos, TurnsTheOrientationAsTheReferenceAndKeepsThePosition)
{
    testsupport::TempDir dir;
    struct Case {
        const char* convention;
        double axis[3];
        double angle;
        double pose[6];
    };
    const Case cases[] = {
        {"XYZ", {1, 1, 0}, PI / 2, {100, -20, 300, 0, 0, 0}},
        {"XYZ", {2, 2, 0}, PI / 2, {100, -20, 300, 0, 0, 0}},  // the axis' length does not count
        {"XYZ", {0, 0, 1}, 0.3, {1, 2, 3, PI, 0.1, -0.4}},
        {"XYZ", {0.001, 0.002, -1}, -1.1, {5, 6, 7, 0.5, -0.2, 1.0}},
        {"XYZ", {0.005, 1, 0}, 2.0, {0, 0, 0, 0.2, 0.3, 0.4}},
        {"ZYX", {0.3, -0.4, 0.87}, 0.7, {-50, 80, 20, 1.2, -0.6, 2.5}},
        {"ZYX", {1, 0, 0}, 0, {10, 20, 30, 0.3, 0.2, 0.1}},
    };
    // The same cases go as JSON to a Python script that works out the rotations independently, so
    // a mistake in the C++ turn is not repeated in the expected values.
    Json::Value input(Json::arrayValue);
    for (const Case& c : cases) {
        Json::Value v;
        v["convention"] = c.convention;
        for (double a : c.axis) v["axis"].append(a);
        v["angle"] = c.angle;
        for (double p : c.pose) v["pose"].append(p);
        input.append(v);
    }
    const std::string path = dir.file("rotation_cases.json");
    {
        Json::StreamWriterBuilder writer;
        // Seventeen significant digits bring a double back unchanged, so both sides compute from
        // the same inputs and the tolerance of 1e-9 covers only the arithmetic.
        writer["precision"] = 17;
        std::ofstream(path) << Json::writeString(writer, input);
    }
    // The quotes keep paths with spaces in one piece, and 2>&1 puts the script's error text into
    // output, where the failing assertion shows it.
    const std::string command = std::string("/usr/bin/python3 '") + ROBOT_SOURCE_DIR +
                                "/tests/seam/peers/rotation_reference.py' '" + path + "' 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char chunk[4096];
    // Read to the end before pclose, since a script with more output than the pipe holds would
    // otherwise block or fail in writing it.
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
    ASSERT_EQ(::pclose(pipe), 0) << output;
    Json::Value reference;
    ASSERT_TRUE(Json::Reader().parse(output, reference)) << output;
    ASSERT_EQ(reference.size(), std::size(cases));

    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(k);
        const ModelMatrices m(c.convention);
        double out[6];
        SeamSpace::calcRotationPos(m, 0, c.angle, c.axis, c.pose, out);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.pose[i], 1e-9);
        // The rotations are compared as matrices, because different sets of Euler angles can
        // describe the same orientation.
        const Matrix4 t = m.poseToMatrix(JointVector{out[0], out[1], out[2], out[3], out[4], out[5]});
        const Json::Value& r = reference[static_cast<Json::ArrayIndex>(k)];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(t(i, j), r[i][j].asDouble(), 1e-9) << i << "," << j;
    }
}

// --- Corrections from the sampled current ---

TEST(CompenProfile, SumsToTheDeviationAndNeverOutrunsTheSpeedLimit)
{
    struct Case {
        const char* name;
        double dev, a, vmax, dt;
        bool triangular;
        bool wholeCycles;  // the times are whole numbers of cycles: the sum is exact
    };
    // A profile is triangular when sqrt(a * dev) stays below vmax. With dev 1.0 and a 100 the peak
    // is 10, reached in 0.1 s or 100 cycles. With dev 2.0, a 1000 and vmax 20 the ramps take 0.02
    // s each and cover 0.4 mm together, and the other 1.6 mm take 0.08 s at full speed.
    const Case cases[] = {
        {"triangular, whole cycles", 1.0, 100, 30, 0.001, true, true},
        {"trapezoid, whole cycles", 2.0, 1000, 20, 0.001, false, true},
        {"triangular", 2.0, 100, 30, 0.001, true, false},
        {"trapezoid", 1.7, 3000, 30, 0.004, false, false},
        {"shorter than a cycle", 0.0001, 100, 30, 0.001, true, false},
        {"no deviation", 0.0, 100, 30, 0.001, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double accTime = -1, uniformTime = -1;
        const CompenProfile p = SeamSpace::planCompenProfile(c.dev, c.a, c.vmax, c.dt, accTime, uniformTime);
        const double vpeak = std::sqrt(c.a * c.dev);
        if (c.triangular) {
            EXPECT_NEAR(accTime, vpeak / c.a, 1e-12);
            EXPECT_EQ(uniformTime, 0);
            EXPECT_EQ(p.vmax, vpeak);
        } else {
            EXPECT_NEAR(accTime, c.vmax / c.a, 1e-12);
            EXPECT_NEAR(uniformTime, (c.dev - c.vmax * accTime) / c.vmax, 1e-12);
        }
        // Holds for a deviation of 0 too, so reading the last distance at count() - 1 below stays
        // within range.
        ASSERT_GT(p.count(), 0);
        double previous = 0;
        std::vector<double> steps;
        for (long long i = 0; i < p.count(); ++i) {
            // distance(i) is the total after cycle i; the difference is what the robot moves in
            // that cycle. It may not go backwards or exceed the peak speed times the cycle.
            const double step = p.distance(i) - previous;
            previous = p.distance(i);
            EXPECT_GE(step, -1e-15) << i;
            EXPECT_LE(step, p.vmax * c.dt * (1 + 1e-9)) << i;
            steps.push_back(step);
        }
        const double end = p.distance(p.count() - 1);
        EXPECT_LE(end, c.dev + 1e-12);
        // Ramp times that are no whole number of cycles lose a part of a cycle, so the sum may
        // fall short by up to three cycles at peak speed, but it may not go beyond the deviation.
        EXPECT_NEAR(end, c.dev, c.wholeCycles ? 1e-9 : 3 * p.vmax * c.dt);
        if (c.triangular) {
            // The deceleration mirrors the acceleration.
            for (size_t i = 1; i < steps.size(); ++i) EXPECT_NEAR(steps[i], steps[steps.size() - i], 1e-12) << i;
        }
    }
}

TEST_F(ArcTrackTest, LearnsTheNormalDifferenceThenComparesAtEveryOtherCrossing)
{
    setParams(0, 0, kSampling, kLateral, kOff);
    startOnLine();
    // Half-weave k starts with change k, which hands k - 1; at change k the averages are those
    // of half-weaves k - 1 and k - 2. The big difference of the first half-weaves is learnt
    // from nowhere: only changes handing more than beginCycleNum count.
    const double currents[] = {400, 200, 400, 200, 220, 190, 300, 200};
    for (int k = 0; k < 8; ++k) halfWeave(k % 2 == 0 ? 1 : -1, currents[k]);
    EXPECT_EQ(track->halfWeaveCount(), 8);
    // Change 6 (hands 5): 220 - 200 = 20; change 7 (hands 6): mean with 220 - 190.
    EXPECT_DOUBLE_EQ(track->lateralNormalAvg(), 25.0);
    EXPECT_EQ(track->lateralLength(), 0.0) << "no comparison before the 9th change";
    // Only the crossing into this half matters; its own 200 A would count at the next one.
    halfWeave(1, 200);
    // Change 9 (hands 8): 300 - 25 - 200 = 75 > 10: more current left moves the torch right.
    EXPECT_EQ(track->halfWeaveCount(), 9);
    EXPECT_DOUBLE_EQ(track->lateralLength(), 0.75);
    double out[7];
    playAll(out, 2000);
    // The profile may end up to 0.09 mm short, so y has to lie near -0.75 and no higher than
    // -0.66.
    EXPECT_NEAR(out[1], -0.75, 3 * 30 * 0.001);
    EXPECT_LE(out[1], -0.75 + 3 * 30 * 0.001);
    EXPECT_NEAR(out[0], 0, 1e-12);
    EXPECT_NEAR(out[2], 0, 1e-12);
}

TEST_F(ArcTrackTest, DeviationBeyondTheThresholdIsCorrectedAndCutToTheLongestStep)
{
    struct Case {
        const char* name;
        double left, right;
        double length;  // decided (mm, signed)
        double moved;  // y the torch travels
    };
    // Left and right always add up to 400 A, the sum learnt from the first six halves, so the
    // vertical channel has no reason to act. The learnt difference is 0: 205 - 195 = 10 is not
    // beyond the threshold, while 205.5 - 194.5 = 11 gives 0.11 mm.
    const Case cases[] = {
        {"exactly the threshold: nothing", 205, 195, 0, 0},
        {"just beyond", 205.5, 194.5, 0.11, -0.11},
        {"right heavier: to the left", 180, 220, -0.4, 0.4},
        {"250 A asks 2.5 mm, cut to 2.0", 325, 75, 2.5, -2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs a new tracker, as the number of half-weaves and the learnt averages
        // would otherwise continue from the case before.
        track.reset();
        x = 0;
        startOnLine(15, 100);
        for (int k = 0; k < 6; ++k) halfWeave(k % 2 == 0 ? 1 : -1, 200);
        halfWeave(1, c.left);
        halfWeave(-1, c.right);
        halfWeave(1, 200);  // change 9
        // lateralLength keeps the decided length before the cut, 2.5 in the last case, although
        // the torch moves only 2.0 mm.
        EXPECT_NEAR(track->lateralLength(), c.length, 1e-9);
        EXPECT_EQ(track->verticalLength(), 0.0) << "the sum stays at its base";
        double out[7];
        const double largest = playAll(out, 2000);
        EXPECT_NEAR(out[1], c.moved, 3 * 30 * 0.001 + 1e-12);
        EXPECT_LE(std::fabs(out[1]), std::fabs(c.moved) + 1e-12);
        EXPECT_LE(largest, 30 * 0.001 * (1 + 1e-9)) << "never faster than vmax";
    }
}

TEST_F(ArcTrackTest, BothChannelsAddUpInTheCycleAndInItsLogs)
{
    startOnLine(15, 100);
    for (int k = 0; k < 6; ++k) halfWeave(k % 2 == 0 ? 1 : -1, 200);
    // Left 230, right 200: lateral 30 - 0 > 10 -> 0.3 mm right; sum 430 - 400 > 5 -> 0.3 mm up.
    halfWeave(1, 230);
    halfWeave(-1, 200);
    halfWeave(1, 200);
    ASSERT_NEAR(track->lateralLength(), 0.3, 1e-9);
    ASSERT_NEAR(track->verticalLength(), 0.3, 1e-9);
    double out[7];
    playAll(out, 2000);
    // Lateral -y, vertical away from the work (+z): one offset holding both.
    EXPECT_NEAR(out[1], -0.3, 0.1);
    EXPECT_NEAR(out[2], 0.3, 0.1);
    EXPECT_NEAR(out[0], 0, 1e-12);

    // The cycles were played before the output began, so their values wait in the tracker until
    // printOnce writes them.
    track->beginOutput();
    track->printOnce();
    track->endOutput();
    // Adds up the numbers in a log and counts them. The logs hold increments, so their sum must
    // come back to the final offset; the tolerance of 1e-4 leaves room for rounding in the text.
    auto sumOf = [](const char* file) {
        std::ifstream in(file);
        double v, s = 0;
        int n = 0;
        while (in >> v) {
            s += v;
            ++n;
        }
        return std::make_pair(s, n);
    };
    // The lateral logs hold the lateral increments, the vertical logs the whole increment.
    EXPECT_NEAR(sumOf("arcTrackData/compenLateralVec2").first, out[1], 1e-4);
    EXPECT_NEAR(sumOf("arcTrackData/compenLateralVec3").first, 0, 1e-12);
    EXPECT_NEAR(sumOf("arcTrackData/compenVerticalVec2").first, out[1], 1e-4);
    EXPECT_NEAR(sumOf("arcTrackData/compenVerticalVec3").first, out[2], 1e-4);
    // The 2000 is the limit given to playAll: cycles in which nothing moves are logged as well.
    EXPECT_EQ(sumOf("arcTrackData/compenVerticalVec1").second, 2000) << "one value a cycle";
    EXPECT_GT(sumOf("arcTrackData/compenLateralLen").second, 0);
}

TEST_F(ArcTrackTest, ANewCorrectionDropsWhatRemainsOfTheLastAndResetDropsAll)
{
    setParams(0, 0, kSampling, kLateral, kOff);
    startOnLine(15, 100);
    for (int k = 0; k < 6; ++k) halfWeave(k % 2 == 0 ? 1 : -1, 200);
    halfWeave(1, 300);
    halfWeave(-1, 200);
    halfWeave(1, 200);  // change 9: 1.0 mm to the right
    ASSERT_NEAR(track->lateralLength(), 1.0, 1e-9);
    double out[7] = {};
    // Twenty cycles stop in the middle of the 1.0 mm correction, which the two assertions below
    // make sure of.
    for (int i = 0; i < 20; ++i) track->compensation(out);
    const double partial = out[1];
    ASSERT_LT(partial, 0);
    ASSERT_GT(partial, -1.0);
    halfWeave(-1, 180);  // change 10: odd count, no comparison
    halfWeave(1, 200);  // change 11 (hands 10): 200 - 180 = 20 -> 0.2 mm right
    ASSERT_NEAR(track->lateralLength(), 0.2, 1e-9);
    playAll(out, 2000);
    // The new 0.2 mm starts from the offset already reached. Had the rest of the first correction
    // stayed queued, y would end near -1.2.
    EXPECT_NEAR(out[1], partial - 0.2, 0.1 * 0.2);
    EXPECT_GT(out[1], -1.0) << "the rest of the first correction was dropped";

    // Single step: the offset and what is still queued go.
    halfWeave(-1, 100);
    halfWeave(1, 200);  // change 13 (hands 12): 200 - 100 -> 1.0 mm right
    ASSERT_NEAR(track->lateralLength(), 1.0, 1e-9);
    const double settled = out[1];
    // Starts the new correction without finishing it, so that at the reset there is both an offset
    // and a queued remainder to drop.
    for (int i = 0; i < 20; ++i) track->compensation(out);
    ASSERT_LT(out[1], settled);
    track->resetPathQueue();
    // Keeps playing after the reset: a remainder still in the queue would move the offset away
    // from zero again.
    playAll(out, 500);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k], 0.0);
}

TEST_F(ArcTrackTest, NoCorrectionFromBadProfileSettingsOrTheIntegralMethod)
{
    struct Case {
        const char* name;
        const char* lateral;
        double speed, acc;
    };
    const Case cases[] = {
        {"no path acceleration", kLateral, 15, 0},
        {"step below 0.01 mm",
         R"({"switchon":true,"algorithmType":0,"beginCycleNum":4,"threshold":10.0,"maxSingleLen":0.005,"factor":0.01,"accFactor":1.0})",
         15, 100},
        {"no acceleration factor",
         R"({"switchon":true,"algorithmType":0,"beginCycleNum":4,"threshold":10.0,"maxSingleLen":2.0,"factor":0.01,"accFactor":0.0})",
         15, 100},
        {"no path speed", kLateral, 0, 100},
        {"integral method on both",
         R"({"switchon":true,"algorithmType":1,"beginCycleNum":4,"threshold":10.0,"maxSingleLen":2.0,"factor":0.01,"accFactor":1.0})",
         15, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool integral = std::string(c.name).find("integral") != std::string::npos;
        // Settings are written before the new tracker starts. For the integral case both channels
        // use that method, for the others the vertical one is off.
        setParams(
            0, 0, kSampling, c.lateral,
            integral
                ? R"({"switchon":true,"algorithmType":1,"beginCycleNum":4,"threshold":5.0,"maxSingleLen":0.5,"factor":0.01,"accFactor":1.0})"
                : kOff);
        track.reset();
        x = 0;
        startOnLine(c.speed, c.acc);
        for (int k = 0; k < 6; ++k) halfWeave(k % 2 == 0 ? 1 : -1, 200);
        halfWeave(1, 400);
        halfWeave(-1, 200);
        halfWeave(1, 200);
        // With bad profile settings a length is still decided, 200 A giving 2.0 mm, but no profile
        // is planned from it. With the integral method the data task decides nothing at all, so
        // the length itself stays 0.
        EXPECT_EQ(track->lateralLength() == 0.0, integral);
        double out[7];
        playAll(out, 500);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(out[k], 0.0) << k;
            EXPECT_FALSE(std::isnan(out[k]));
        }
    }
}

// The integral method, which the data task does not run, on its own: the trapezoid sums of
// the normalised halves against the schedule of the average method.
TEST_F(ArcTrackTest, IntegralMethodComparesTheAreasOfTheTwoHalves)
{
    setParams(
        0, 0, kSampling,
        R"({"switchon":true,"algorithmType":1,"beginCycleNum":4,"threshold":10.0,"maxSingleLen":2.0,"factor":0.01,"accFactor":1.0})",
        kOff);
    startOnLine();
    // The weight of one trapezoid interval, about 0.1257. A list of n ones has n - 1 intervals: 3
    // samples give 2k, 101 give 100k and a single sample gives 0.
    const double k = 2 * PI * 0.020;  // scale 1, period 20 ms
    int lateral = 0, vertical = 0;
    // Runs one evaluation on fresh lists. The sizes returned afterwards show which of the two
    // lists the method has emptied.
    auto halves = [&](int count, int leftSamples, int rightSamples, int entered) {
        std::vector<double> l(static_cast<size_t>(leftSamples), 1.0), r(static_cast<size_t>(rightSamples), 1.0);
        lateral = vertical = 0;
        track->calcCompenParamByIntegral(lateral, vertical, l, r, entered, count, 1.0);
        return std::make_pair(l.size(), r.size());
    };
    halves(4, 3, 3, 0);  // not beyond beginCycleNum: nothing learnt
    halves(5, 3, 1, 0);  // Il = 2k, Ir = 0: the normal
    halves(6, 3, 1, 0);
    // Counts 5 and 6 only teach the normal difference of 2k; comparing starts at 8.
    EXPECT_EQ(lateral, 0);
    EXPECT_EQ(track->lateralLength(), 0.0);
    // Il = 100k, Ir = 0: 100k - 2k = 12.3 > 10 to the right; the entered side's list is emptied.
    const auto left = halves(8, 101, 1, 1);
    EXPECT_EQ(lateral, -1);
    // 98k is about 12.3, beyond the threshold of 10, and the factor 0.01 makes it 0.123 mm. A
    // direction of -1 is to the right and 1 to the left.
    EXPECT_NEAR(track->lateralLength(), 98 * k * 0.01, 1e-12);
    EXPECT_EQ(left.first, 0u);
    EXPECT_EQ(left.second, 1u);
    halves(10, 3, 90, -1);  // 2k - 89k - 2k: to the left
    EXPECT_EQ(lateral, 1);
    // The normal of 2k cancels the left half's 2k and leaves -89k, about -11.2. The length keeps
    // that sign.
    EXPECT_NEAR(track->lateralLength(), -89 * k * 0.01, 1e-12);
}

TEST_F(ArcTrackTest, WithoutWeldLinkOrSamplesNothingIsDecided)
{
    // dataType 2 samples nothing but counts the crossings.
    setParams(0, 0, R"({"dataType":2,"period":20})", kLateral, kVertical);
    startOnLine();
    // The 400 A in one half would be far beyond both thresholds if it were sampled, so the zero
    // lengths below show that it was not.
    for (int k = 0; k < 10; ++k) halfWeave(k % 2 == 0 ? 1 : -1, k == 6 ? 400 : 200);
    EXPECT_EQ(track->halfWeaveCount(), 10);
    EXPECT_EQ(track->lateralLength(), 0.0);
    EXPECT_EQ(track->verticalLength(), 0.0);

    env->linked = false;
    track.reset();
    makeTrack();
    ASSERT_EQ(track->start(), 0);
    // The path is there, so the missing weld link alone makes beginCollect return false.
    track->setArcTrackPath(linePath(basePoint(1000, 0, 0)));
    EXPECT_FALSE(track->beginCollect());
}

TEST_F(ArcTrackTest, OutputReplacesTheDataTypesFilesAndWritesTheSamples)
{
    ASSERT_EQ(::mkdir("arcTrackData", 0777), 0);
    // Files from an earlier run. Those of the current data type and of the corrections must go,
    // while the voltage file belongs to another data type and must stay.
    for (const char* f : {"current", "lcurrent", "voltage", "compenLateralLen", "compenVerticalVec2"})
        ASSERT_TRUE(testsupport::writeFile(std::string("arcTrackData/") + f, "old\n"));
    startOnLine();
    track->beginOutput();
    struct stat st;
    ASSERT_EQ(::stat("arcTrackData", &st), 0);
    for (const char* f : {"current", "lcurrent", "compenLateralLen", "compenVerticalVec2"})
        EXPECT_NE(::access((std::string("arcTrackData/") + f).c_str(), F_OK), 0) << f;
    EXPECT_EQ(::access("arcTrackData/voltage", F_OK), 0) << "dataType 0 keeps the voltage files";

    // Each side gets its own value, so the files show which samples were counted as left and which
    // as right.
    env->current = [](const double* p) { return p[1] > 0 ? 212.5 : 0.5; };
    env->pose[0] = 10;
    env->pose[1] = 1;
    track->collectOnce();
    env->pose[1] = -1;
    track->collectOnce();
    track->printOnce();
    track->endOutput();
    auto lines = [](const char* f) {
        std::ifstream in(std::string("arcTrackData/") + f);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    };
    EXPECT_EQ(lines("current"), (std::vector<std::string>{"212.5", "0.5"}));
    // The side files have a line for every sample too, with 0 where the torch was on the other
    // side, so the same line in all three files means the same sample.
    EXPECT_EQ(lines("lcurrent"), (std::vector<std::string>{"212.5", "0"}));
    EXPECT_EQ(lines("rcurrent"), (std::vector<std::string>{"0", "0.5"}));

    // A directory the tracker makes is not writable by everyone, whatever the umask.
    testsupport::TempDir fresh(true);
    // With the mask at 0 the mode passed to mkdir arrives unchanged, so 0755 must come from the
    // tracker itself. The mask belongs to the whole process and is put back before any assertion
    // can leave the test.
    const mode_t mask = ::umask(0);
    track->beginOutput();
    ::umask(mask);
    ASSERT_EQ(::stat("arcTrackData", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    track->endOutput();
}

}  // namespace
