// Inverse and forward kinematics of the default R_GENERAL_6S arm against Orocos KDL on the same
// 10 000 reachable poses (references within 0.1 rad of the joints). Counters give the time per
// solve, the share of solves that succeeded and, for ours, the refusals and the answers whose
// tool misses the target. The same is measured on a PUMA-sized arm of the covered layout, on
// poses next to the elbow singularity, and on the textbook PUMA 560 table, which the closed form
// does not cover: there every answer must reach its target or be refused.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <Eigen/Geometry>
#include <array>
#include <cstdio>
#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainiksolverpos_lma.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>
#include <map>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "kinematics/axis.h"
#include "kinematics/inverse_kin_solver.h"
#include "kinematics/kin_math.h"
#include "kinematics/kin_status.h"
#include "kinematics/robot_model.h"
#include "kinematics/robot_type.h"
#include "quiet_stdout.h"

namespace {

constexpr int POSE_COUNT = 10000;
constexpr double DEG = KIN_PI / 180.0;

struct Row {
    double alphaDeg, a, thetaDeg, d;
};
using Rows = std::array<Row, 6>;
// Default link parameters of a new R_GENERAL_6S model file.
const Rows kDefaultRows = {
    {{90, 9999, 0, 9999}, {0, 9999, 90, 0}, {90, 9999, 0, 0}, {90, 0, 0, 9999}, {-90, 0, 90, 0}, {0, 0, 0, 9999}}};
// The PUMA 560's lengths in the layout of the default arm.
const Rows kPumaLikeRows = {
    {{90, 0, 0, 0}, {0, 431.8, 90, 150.05}, {90, 20.3, 0, 0}, {90, 0, 0, 431.8}, {-90, 0, 90, 0}, {0, 0, 0, 0}}};
// The textbook PUMA 560 table.
const Rows kPuma560Rows = {
    {{90, 0, 0, 0}, {0, 431.8, 0, 0}, {-90, 20.3, 0, 150.05}, {90, 0, 0, 431.8}, {-90, 0, 0, 0}, {0, 0, 0, 0}}};

enum class Sampling { ANYWHERE, NEAR_ELBOW };

struct Fixture {
    std::shared_ptr<RobotModel> model;
    KDL::Chain chainMm;  // same units as the model, for forward kinematics
    KDL::Chain chainMetre;  // metres: the units the LMA solver's tolerances are made for
    std::vector<JointVector> joints;
    std::vector<JointVector> seeds;
    std::vector<JointVector> poses;
    std::vector<Matrix4> targets;
    std::vector<IkConfig> postures;

    // limitDeg: the symmetric window of every joint.
    explicit Fixture(const Rows& rows, Sampling sampling = Sampling::ANYWHERE, double limitDeg = 360.0)
    {
        model = std::make_shared<RobotModel>("Robot_A", "XYZ", R_GENERAL_6S, 1000, 1, 1, 1);
        model->setInverseKinSolver(inverseKinSolverFor(model->row()));
        for (int i = 0; i < 6; ++i) {
            const Row& r = rows[static_cast<std::size_t>(i)];
            AxisParam p;
            p.axisNum = i + 1;
            p.alpha = r.alphaDeg * DEG;
            p.a = r.a;
            p.theta = r.thetaDeg * DEG;
            p.d = r.d;
            p.PosSWLimit = limitDeg;
            p.NegSWLimit = -limitDeg;
            model->addAxis(std::make_shared<Axis>(p), i + 1);
            chainMm.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame::DH(p.a, p.alpha, p.d, p.theta)));
            chainMetre.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ),
                                               KDL::Frame::DH(p.a / 1000.0, p.alpha, p.d / 1000.0, p.theta)));
        }
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> joint(-KIN_PI + 0.05, KIN_PI - 0.05);
        std::uniform_real_distribution<double> noise(-0.1, 0.1);
        // Within 4.4 degrees of the stretched elbow.
        std::uniform_real_distribution<double> nearElbow(-4.4 * DEG, 4.4 * DEG);
        const double stretched = std::atan2(rows[3].d, rows[2].a);
        for (int n = 0; n < POSE_COUNT; ++n) {
            JointVector q(6), seed(6), pose(6);
            for (int i = 0; i < 6; ++i) q[i] = joint(rng);
            if (sampling == Sampling::NEAR_ELBOW) q[2] = stretched + nearElbow(rng);
            for (int i = 0; i < 6; ++i) seed[i] = q[i] + noise(rng);
            model->calcForwardKin(q, pose);
            auto inside = [](double x) { return x > -KIN_PI / 2 && x < KIN_PI / 2; };
            IkConfig cfg;
            cfg.setPosture(1 + 4 * inside(q[0]) + 2 * inside(q[2]) + inside(q[4]));
            joints.push_back(q);
            seeds.push_back(seed);
            poses.push_back(pose);
            targets.push_back(model->poseToMatrix(pose));
            postures.push_back(cfg);
        }
    }
};

const Fixture& fixture()
{
    static const Fixture f(kDefaultRows);
    return f;
}

KDL::JntArray toKdl(const JointVector& v)
{
    KDL::JntArray a(static_cast<unsigned>(v.size()));
    for (int i = 0; i < v.size(); ++i) a(static_cast<unsigned>(i)) = v[i];
    return a;
}

KDL::Frame toKdlMetre(const Matrix4& m)
{
    return KDL::Frame(KDL::Rotation(m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2)),
                      KDL::Vector(m(0, 3) / 1000.0, m(1, 3) / 1000.0, m(2, 3) / 1000.0));
}

void perSolveCounters(benchmark::State& state, int solved)
{
    state.counters["per_solve"] = benchmark::Counter(
        static_cast<double>(POSE_COUNT), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["solved"] = benchmark::Counter(static_cast<double>(solved) / POSE_COUNT);
}

// Whether the tool of q is on the target within what a solution must meet.
bool reaches(const RobotModel& model, const JointVector& q, const Matrix4& target)
{
    Matrix4 t;
    if (model.calcForwardKinMatrix(q, t) != RBTINTERF_NO_ERROR) return false;
    const Eigen::AngleAxisd turn(Matrix3(target.topLeftCorner<3, 3>() * t.topLeftCorner<3, 3>().transpose()));
    return (t.block<3, 1>(0, 3) - target.block<3, 1>(0, 3)).norm() <= 1e-6 && std::fabs(turn.angle()) <= 1e-9;
}

void inverseKinOurs(benchmark::State& state, const Fixture& f)
{
    const QuietStdout quiet;
    RobotModel& model = *f.model;
    JointVector out(6);
    int solved = 0;
    std::vector<uint32_t> codes(POSE_COUNT);
    std::vector<JointVector> answers(POSE_COUNT, JointVector(6));
    for (auto _ : state) {
        solved = 0;
        for (int n = 0; n < POSE_COUNT; ++n) {
            codes[n] = model.calcInverseKin_RPY(f.poses[n], f.seeds[n], answers[n], f.postures[n], 1);
            solved += codes[n] == RBTINTERF_NO_ERROR;
            benchmark::DoNotOptimize(answers[n].data());
        }
    }
    int missed = 0;
    for (int n = 0; n < POSE_COUNT; ++n)
        missed += codes[n] == RBTINTERF_NO_ERROR && !reaches(model, answers[n], f.targets[n]);
    perSolveCounters(state, solved);
    state.counters["refused"] = benchmark::Counter(static_cast<double>(POSE_COUNT - solved));
    state.counters["missed"] = benchmark::Counter(static_cast<double>(missed));
}

void BM_InverseKin_Ours(benchmark::State& state) { inverseKinOurs(state, fixture()); }
BENCHMARK(BM_InverseKin_Ours)->Unit(benchmark::kMillisecond);

// One set per link table, sampling and window (degrees), built on first use.
void BM_InverseKin_OursOn(benchmark::State& state, const Rows* rows, Sampling sampling, double limitDeg)
{
    static std::map<std::tuple<const Rows*, Sampling, double>, std::unique_ptr<Fixture>> sets;
    std::unique_ptr<Fixture>& f = sets[{rows, sampling, limitDeg}];
    if (!f) f = std::make_unique<Fixture>(*rows, sampling, limitDeg);
    inverseKinOurs(state, *f);
}
// The default arm with the windows of a real one (+-180 degrees), then next to its elbow
// singularity; the PUMA-sized arm likewise; the textbook PUMA 560 table, on which a robot gets
// no solver: given one anyway, nothing it answers may miss.
BENCHMARK_CAPTURE(BM_InverseKin_OursOn, Windows180, &kDefaultRows, Sampling::ANYWHERE, 180.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InverseKin_OursOn, NearElbow, &kDefaultRows, Sampling::NEAR_ELBOW, 180.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InverseKin_OursOn, PumaLike, &kPumaLikeRows, Sampling::ANYWHERE, 180.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InverseKin_OursOn, PumaLikeNearElbow, &kPumaLikeRows, Sampling::NEAR_ELBOW, 180.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InverseKin_OursOn, Puma560Table, &kPuma560Rows, Sampling::ANYWHERE, 360.0)
    ->Unit(benchmark::kMillisecond);

void BM_InverseKin_KdlLma(benchmark::State& state)
{
    const Fixture& f = fixture();
    KDL::ChainIkSolverPos_LMA solver(f.chainMetre);
    std::vector<KDL::Frame> targets;
    std::vector<KDL::JntArray> seeds;
    for (int n = 0; n < POSE_COUNT; ++n) {
        targets.push_back(toKdlMetre(f.targets[n]));
        seeds.push_back(toKdl(f.seeds[n]));
    }
    KDL::JntArray out(6);
    int solved = 0;
    for (auto _ : state) {
        solved = 0;
        for (int n = 0; n < POSE_COUNT; ++n) {
            solved += solver.CartToJnt(seeds[n], targets[n], out) >= 0;
            benchmark::DoNotOptimize(out.data.data());
        }
    }
    perSolveCounters(state, solved);
}
BENCHMARK(BM_InverseKin_KdlLma)->Unit(benchmark::kMillisecond);

void BM_ForwardKinMatrix_Ours(benchmark::State& state)
{
    const Fixture& f = fixture();
    Matrix4 t;
    for (auto _ : state) {
        for (int n = 0; n < POSE_COUNT; ++n) {
            f.model->calcForwardKinMatrix(f.joints[n], t);
            benchmark::DoNotOptimize(t.data());
        }
    }
    perSolveCounters(state, POSE_COUNT);
}
BENCHMARK(BM_ForwardKinMatrix_Ours)->Unit(benchmark::kMicrosecond);

// Same with a tool frame, which adds one more product to ours and one segment to KDL's chain.
void BM_ForwardKinMatrixTool_Ours(benchmark::State& state)
{
    const Fixture& f = fixture();
    RobotModel model("Robot_A", "XYZ", R_GENERAL_6S, 1000, 1, 1, 1);
    model.appendAxes(*f.model);
    const double tool[6] = {12.0, -30.0, 250.0, 0.2, -0.4, 1.1};
    model.updateToolTransMatrix(tool);
    Matrix4 t;
    for (auto _ : state) {
        for (int n = 0; n < POSE_COUNT; ++n) {
            model.calcForwardKinMatrix(f.joints[n], t);
            benchmark::DoNotOptimize(t.data());
        }
    }
    perSolveCounters(state, POSE_COUNT);
}
BENCHMARK(BM_ForwardKinMatrixTool_Ours)->Unit(benchmark::kMicrosecond);

void BM_ForwardKinPose_Ours(benchmark::State& state)
{
    const Fixture& f = fixture();
    JointVector pose(6);
    for (auto _ : state) {
        for (int n = 0; n < POSE_COUNT; ++n) {
            f.model->calcForwardKin(f.joints[n], pose);
            benchmark::DoNotOptimize(pose.data());
        }
    }
    perSolveCounters(state, POSE_COUNT);
}
BENCHMARK(BM_ForwardKinPose_Ours)->Unit(benchmark::kMicrosecond);

void BM_ForwardKin_KdlRecursive(benchmark::State& state)
{
    const Fixture& f = fixture();
    KDL::ChainFkSolverPos_recursive solver(f.chainMm);
    std::vector<KDL::JntArray> joints;
    joints.reserve(POSE_COUNT);
    for (int n = 0; n < POSE_COUNT; ++n) joints.push_back(toKdl(f.joints[n]));
    KDL::Frame frame;
    for (auto _ : state) {
        for (int n = 0; n < POSE_COUNT; ++n) {
            solver.JntToCart(joints[n], frame);
            benchmark::DoNotOptimize(&frame);
        }
    }
    perSolveCounters(state, POSE_COUNT);
}
BENCHMARK(BM_ForwardKin_KdlRecursive)->Unit(benchmark::kMicrosecond);

void BM_ForwardKinTool_KdlRecursive(benchmark::State& state)
{
    const Fixture& f = fixture();
    KDL::Chain chain = f.chainMm;
    chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::None),
                                  KDL::Frame(KDL::Rotation::RPY(0.1, 0.2, 0.3), KDL::Vector(12.0, -30.0, 250.0))));
    KDL::ChainFkSolverPos_recursive solver(chain);
    std::vector<KDL::JntArray> joints;
    joints.reserve(POSE_COUNT);
    for (int n = 0; n < POSE_COUNT; ++n) joints.push_back(toKdl(f.joints[n]));
    KDL::Frame frame;
    for (auto _ : state) {
        for (int n = 0; n < POSE_COUNT; ++n) {
            solver.JntToCart(joints[n], frame);
            benchmark::DoNotOptimize(&frame);
        }
    }
    perSolveCounters(state, POSE_COUNT);
}
BENCHMARK(BM_ForwardKinTool_KdlRecursive)->Unit(benchmark::kMicrosecond);

}  // namespace
