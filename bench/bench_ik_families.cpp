// Inverse and forward kinematics of every kinematic family against Orocos KDL on the same 10 000
// reachable poses of the same arm (the chains of the kinematics tests). KDL's LMA solver gets the
// family's chain with task weights that mask the orientation the family cannot reach (the closed
// forms' coupled joints are free joints of its chain); references and seeds lie within 0.05 rad of
// the joints. per_solve is the time per pose; solved the share of poses solved.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <kdl/chainiksolverpos_lma.hpp>
#include <memory>
#include <string>
#include <vector>

#include "../tests/kinematics/kdl_family_chains.h"
#include "kinematics/kin_status.h"

namespace {

using namespace kintest;

constexpr int POSE_COUNT = 10000;

// Which of x, y, z, rx, ry, rz each family controls.
Eigen::Matrix<double, 6, 1> taskWeights(RobotType type)
{
    Eigen::Matrix<double, 6, 1> w;
    switch (type) {
    case R_SCARA_TWOAXIS: w << 1, 1, 0, 0, 0, 0; break;
    case R_SCARA_THREEAXIS:
    case R_THREE_CARTESIAN_COORDINATE:
    case R_THREE_CARTESIAN_COORDINATE_1: w << 1, 1, 1, 0, 0, 0; break;
    case R_SCARA:
    case R_SCARA_1:
    case R_FOURAXIS:
    case R_FOURAXIS_PALLET:
    case R_FOURAXIS_PALLET_1:
    case R_FOUR_CARTESIAN_COORDINATE: w << 1, 1, 1, 0, 0, 1; break;
    default: w << 1, 1, 1, 1, 1, 1; break;
    }
    // Millimetres weighed as metres, the units of the solver's tolerances.
    w.head<3>() *= 1e-3;
    return w;
}

struct Fixture {
    FamilyCase family;
    std::shared_ptr<RobotModel> model;
    KDL::Chain chain;
    std::vector<JointVector> joints, refs;
    std::vector<KDL::JntArray> kdlJoints, kdlSeeds;
    std::vector<Matrix4> targets;
    std::vector<KDL::Frame> kdlTargets;
    std::vector<double> armAngles;

    explicit Fixture(const FamilyCase& c) : family(c), model(modelOf(c)), chain(c.chain(*model))
    {
        std::mt19937 rng(27);
        std::uniform_real_distribution<double> noise(-0.05, 0.05);
        while (static_cast<int>(joints.size()) < POSE_COUNT) {
            const JointVector q = sample(rng, c);
            Matrix4 t;
            double psi = 0.0;
            model->calcForwardKinMatrix(q, t, &psi);
            // Poses the family reaches: joint 1 towards the target, an approach in the arm plane.
            if (c.wristInFront && t(0, 3) * std::cos(q[0]) + t(1, 3) * std::sin(q[0]) <= 0.0) continue;
            const double along = t(0, 2) * std::cos(q[0]) + t(1, 2) * std::sin(q[0]);
            if (c.approachInArmPlane && t(2, 2) * t(2, 2) + along * along < 0.01) continue;
            JointVector ref(q);
            for (int i = 0; i < ref.size(); ++i) ref[i] += noise(rng);
            joints.push_back(q);
            refs.push_back(ref);
            targets.push_back(t);
            armAngles.push_back(psi);
            kdlJoints.push_back(toKdl(c, q));
            kdlSeeds.push_back(toKdl(c, ref));
            kdlTargets.push_back(KDL::Frame(
                KDL::Rotation(t(0, 0), t(0, 1), t(0, 2), t(1, 0), t(1, 1), t(1, 2), t(2, 0), t(2, 1), t(2, 2)),
                KDL::Vector(t(0, 3), t(1, 3), t(2, 3))));
        }
    }

    static KDL::JntArray toKdl(const FamilyCase& c, const JointVector& q)
    {
        const std::vector<double> fed = c.feed ? c.feed(q) : std::vector<double>(q.data(), q.data() + q.size());
        KDL::JntArray a(static_cast<unsigned>(fed.size()));
        for (unsigned i = 0; i < fed.size(); ++i) a(i) = fed[i];
        return a;
    }
};

std::vector<std::unique_ptr<Fixture>>& fixtures()
{
    static std::vector<std::unique_ptr<Fixture>> all;
    return all;
}

Fixture& fixtureOf(std::size_t index)
{
    std::vector<std::unique_ptr<Fixture>>& all = fixtures();
    if (all.empty())
        for (const FamilyCase& c : families()) all.push_back(std::make_unique<Fixture>(c));
    return *all[index];
}

void perSolveCounters(benchmark::State& state, int solved)
{
    state.counters["per_solve"] = benchmark::Counter(
        static_cast<double>(POSE_COUNT), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["solved"] = benchmark::Counter(static_cast<double>(solved) / POSE_COUNT);
}

// The solvers print a line per refusal; while solving, standard output goes nowhere.
class QuietStdout {
public:
    QuietStdout() : m_saved(dup(STDOUT_FILENO))
    {
        std::fflush(stdout);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        if (m_saved >= 0) {
            dup2(m_saved, STDOUT_FILENO);
            close(m_saved);
        }
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int m_saved;
};

void inverseOurs(benchmark::State& state, std::size_t index)
{
    Fixture& f = fixtureOf(index);
    const QuietStdout quiet;
    RobotModel& model = *f.model;
    JointVector out(f.joints[0].size(), 0.0);
    int solved = 0;
    for (auto _ : state) {
        solved = 0;
        for (int n = 0; n < POSE_COUNT; ++n) {
            Matrix4 target = f.targets[n];
            solved += model.calcInverseKinByType(target, f.refs[n], out, IkConfig(), &f.armAngles[n], 0) ==
                      RBTINTERF_NO_ERROR;
            benchmark::DoNotOptimize(out.data());
        }
    }
    perSolveCounters(state, solved);
}

void inverseKdlLma(benchmark::State& state, std::size_t index)
{
    Fixture& f = fixtureOf(index);
    KDL::ChainIkSolverPos_LMA solver(f.chain, taskWeights(f.family.type));
    KDL::JntArray out(f.chain.getNrOfJoints());
    int solved = 0;
    for (auto _ : state) {
        solved = 0;
        for (int n = 0; n < POSE_COUNT; ++n) {
            solved += solver.CartToJnt(f.kdlSeeds[n], f.kdlTargets[n], out) >= 0;
            benchmark::DoNotOptimize(out.data.data());
        }
    }
    perSolveCounters(state, solved);
}

void forwardOurs(benchmark::State& state, std::size_t index)
{
    Fixture& f = fixtureOf(index);
    Matrix4 t;
    for (auto _ : state) {
        for (int n = 0; n < POSE_COUNT; ++n) {
            f.model->calcForwardKinMatrix(f.joints[n], t);
            benchmark::DoNotOptimize(t.data());
        }
    }
    perSolveCounters(state, POSE_COUNT);
}

void forwardKdl(benchmark::State& state, std::size_t index)
{
    Fixture& f = fixtureOf(index);
    KDL::ChainFkSolverPos_recursive solver(f.chain);
    KDL::Frame frame;
    for (auto _ : state) {
        for (int n = 0; n < POSE_COUNT; ++n) {
            solver.JntToCart(f.kdlJoints[n], frame);
            benchmark::DoNotOptimize(&frame);
        }
    }
    perSolveCounters(state, POSE_COUNT);
}

// One benchmark of each kind per family, named BM_<kind>/<family>.
const bool kRegistered = [] {
    const std::vector<FamilyCase> all = families();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string name = all[i].name;
        benchmark::RegisterBenchmark(("BM_InverseKin_Ours/" + name).c_str(), inverseOurs, i)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_InverseKin_KdlLma/" + name).c_str(), inverseKdlLma, i)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_ForwardKin_Ours/" + name).c_str(), forwardOurs, i)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_ForwardKin_KdlRecursive/" + name).c_str(), forwardKdl, i)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

}  // namespace
