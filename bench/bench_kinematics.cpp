// Inverse and forward kinematics of the default R_GENERAL_6S arm against Orocos KDL on the same
// 10 000 reachable poses. Counters give the time per solve; KDL_*/ours_* counters the share of
// solves that succeeded.
#include <benchmark/benchmark.h>

#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainiksolverpos_lma.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>
#include <memory>
#include <random>
#include <vector>

#include "kinematics/axis.h"
#include "kinematics/inverse_kin_solver.h"
#include "kinematics/kin_math.h"
#include "kinematics/kin_status.h"
#include "kinematics/robot_model.h"
#include "kinematics/robot_type.h"

namespace {

constexpr int POSE_COUNT = 10000;
constexpr double DEG = KIN_PI / 180.0;

struct Row {
    double alphaDeg, a, thetaDeg, d;
};
// Default link parameters of a new R_GENERAL_6S model file.
const Row kDefaultRows[6] = {{90, 9999, 0, 9999}, {0, 9999, 90, 0}, {90, 9999, 0, 0},
                             {90, 0, 0, 9999},    {-90, 0, 90, 0},  {0, 0, 0, 9999}};

struct Fixture {
    std::shared_ptr<RobotModel> model;
    KDL::Chain chainMm;  // same units as the model, for forward kinematics
    KDL::Chain chainMetre;  // metres: the units the LMA solver's tolerances are made for
    std::vector<JointVector> joints;
    std::vector<JointVector> seeds;
    std::vector<JointVector> poses;
    std::vector<Matrix4> targets;
    std::vector<IkConfig> postures;

    Fixture()
    {
        model = std::make_shared<RobotModel>("Robot_A", "XYZ", R_GENERAL_6S, 1000, 1, 1, 1);
        model->setInverseKinSolver(inverseKinSolverFor(model->row()));
        for (int i = 0; i < 6; ++i) {
            const Row& r = kDefaultRows[i];
            AxisParam p;
            p.axisNum = i + 1;
            p.alpha = r.alphaDeg * DEG;
            p.a = r.a;
            p.theta = r.thetaDeg * DEG;
            p.d = r.d;
            p.PosSWLimit = 360;
            p.NegSWLimit = -360;
            model->addAxis(std::make_shared<Axis>(p), i + 1);
            chainMm.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame::DH(p.a, p.alpha, p.d, p.theta)));
            chainMetre.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ),
                                               KDL::Frame::DH(p.a / 1000.0, p.alpha, p.d / 1000.0, p.theta)));
        }
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> joint(-KIN_PI + 0.05, KIN_PI - 0.05);
        std::uniform_real_distribution<double> noise(-0.1, 0.1);
        for (int n = 0; n < POSE_COUNT; ++n) {
            JointVector q(6), seed(6), pose(6);
            for (int i = 0; i < 6; ++i) {
                q[i] = joint(rng);
                seed[i] = q[i] + noise(rng);
            }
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
    static const Fixture f;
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

void BM_InverseKin_Ours(benchmark::State& state)
{
    const Fixture& f = fixture();
    RobotModel& model = *f.model;
    JointVector out(6);
    int solved = 0;
    for (auto _ : state) {
        solved = 0;
        for (int n = 0; n < POSE_COUNT; ++n) {
            const uint32_t code = model.calcInverseKin_RPY(f.poses[n], f.seeds[n], out, f.postures[n], 1);
            solved += code == RBTINTERF_NO_ERROR;
            benchmark::DoNotOptimize(out.data());
        }
    }
    perSolveCounters(state, solved);
}
BENCHMARK(BM_InverseKin_Ours)->Unit(benchmark::kMillisecond);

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
