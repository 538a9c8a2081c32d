// Inverse and forward kinematics of every kinematic family against Orocos KDL on the same 10 000
// reachable poses of the same arm (the chains of the kinematics tests). KDL's LMA solver gets the
// family's chain with task weights that mask the orientation the family cannot reach (the closed
// forms' coupled joints are free joints of its chain); references and seeds lie within 0.05 rad of
// the joints.
//
// Both sides are timed in one run, alternating on the same blocks of poses (KDL's cut into blocks
// of about the same duration as ours), and each block's time is the best of several rounds: what
// other processes take from the core (preemption, a busy sibling thread) then shifts neither
// side's figure nor the ratio. Only the solver calls are timed;
// the targets ours may overwrite are copied before its clock starts. ours_ns and kdl_ns are the
// times per pose, times_faster their ratio, target the ratio asked for and met 1 when reached; a
// summary of every family follows the table.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <kdl/chainiksolverpos_lma.hpp>
#include <memory>
#include <string>
#include <vector>

#include "../tests/kinematics/kdl_family_chains.h"
#include "kinematics/kin_status.h"
#include "quiet_stdout.h"

namespace {

using namespace kintest;

constexpr int POSE_COUNT = 10000;
// How many times ours must be faster than KDL.
constexpr double IK_TARGET = 100.0;
constexpr double FK_TARGET = 3.0;
// Rounds over all poses; the blocks alternate between the two sides within a round.
constexpr int IK_ROUNDS = 5;
constexpr int FK_ROUNDS = 15;
constexpr int IK_BLOCK = 500;
constexpr int FK_BLOCK = 2000;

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

using Clock = std::chrono::steady_clock;

double nanosSince(Clock::time_point begin)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
}

// One figure of the summary.
struct Comparison {
    std::string name;
    double oursNs = 0.0;
    double kdlNs = 0.0;
    double target = 0.0;
    double ratio() const { return oursNs > 0.0 ? kdlNs / oursNs : 0.0; }
    bool met() const { return ratio() >= target; }
};

std::vector<Comparison>& summary()
{
    static std::vector<Comparison> all;
    return all;
}

// Times both sides block by block; ours(first, end) and kdl(first, end) run the poses of one block
// and return its time. KDL's blocks are cut to about the duration of ours (a pilot pass sets their
// size), so that both sides' blocks are equally exposed to what else runs on the machine. Returns
// the per-pose times, each the sum over the blocks of the block's best round.
template <typename Ours, typename Kdl>
Comparison compare(const std::string& name, double target, int rounds, int block, Ours&& ours, Kdl&& kdl)
{
    const int pilot = std::min(block, 50);
    const double oursPilot = ours(0, block) / block, kdlPilot = kdl(0, pilot) / pilot;
    const int kdlBlock = std::max(1, std::min(block, static_cast<int>(std::lround(block * oursPilot / kdlPilot))));
    const int blocks = (POSE_COUNT + block - 1) / block;
    const int kdlBlocks = (POSE_COUNT + kdlBlock - 1) / kdlBlock;
    std::vector<double> bestOurs(blocks, 1e300), bestKdl(kdlBlocks, 1e300);
    const auto runKdl = [&](int first, int end) {
        for (int k = first / kdlBlock; k * kdlBlock < end; ++k) {
            const int kFirst = k * kdlBlock, kEnd = std::min(POSE_COUNT, kFirst + kdlBlock);
            bestKdl[k] = std::min(bestKdl[k], kdl(kFirst, kEnd));
        }
    };
    for (int round = 0; round < rounds; ++round) {
        for (int b = 0; b < blocks; ++b) {
            const int first = b * block, end = std::min(POSE_COUNT, first + block);
            // Alternate which side goes first, so neither always runs on the other's warm caches.
            if ((round + b) % 2 == 0) {
                bestOurs[b] = std::min(bestOurs[b], ours(first, end));
                runKdl(first, end);
            } else {
                runKdl(first, end);
                bestOurs[b] = std::min(bestOurs[b], ours(first, end));
            }
        }
    }
    Comparison c;
    c.name = name;
    c.target = target;
    for (double t : bestOurs) c.oursNs += t;
    for (double t : bestKdl) c.kdlNs += t;
    c.oursNs /= POSE_COUNT;
    c.kdlNs /= POSE_COUNT;
    return c;
}

void report(benchmark::State& state, const Comparison& c, int oursSolved, int kdlSolved)
{
    state.SetIterationTime(c.oursNs * POSE_COUNT * 1e-9);
    state.counters["ours_ns"] = c.oursNs;
    state.counters["kdl_ns"] = c.kdlNs;
    state.counters["times_faster"] = c.ratio();
    state.counters["target"] = c.target;
    state.counters["met"] = c.met() ? 1.0 : 0.0;
    state.counters["solved"] = static_cast<double>(oursSolved) / POSE_COUNT;
    state.counters["kdl_solved"] = static_cast<double>(kdlSolved) / POSE_COUNT;
    summary().push_back(c);
}

void inverseKin(benchmark::State& state, std::size_t index)
{
    Fixture& f = fixtureOf(index);
    RobotModel& model = *f.model;
    KDL::ChainIkSolverPos_LMA solver(f.chain, taskWeights(f.family.type));
    JointVector out(f.joints[0].size(), 0.0);
    std::vector<Matrix4> scratch(f.targets.size());
    KDL::JntArray kdlOut(f.chain.getNrOfJoints());
    std::vector<char> oursOk(POSE_COUNT, 0), kdlOk(POSE_COUNT, 0);
    const auto ours = [&](int first, int end) {
        // The solver takes the mounting off the target in place.
        std::copy(f.targets.begin() + first, f.targets.begin() + end, scratch.begin() + first);
        const QuietStdout quiet;
        const Clock::time_point begin = Clock::now();
        for (int n = first; n < end; ++n) {
            oursOk[n] = model.calcInverseKinByType(scratch[n], f.refs[n], out, IkConfig(), &f.armAngles[n], 0) ==
                        RBTINTERF_NO_ERROR;
            benchmark::DoNotOptimize(out.data());
        }
        return nanosSince(begin);
    };
    const auto kdl = [&](int first, int end) {
        const Clock::time_point begin = Clock::now();
        for (int n = first; n < end; ++n) {
            kdlOk[n] = solver.CartToJnt(f.kdlSeeds[n], f.kdlTargets[n], kdlOut) >= 0;
            benchmark::DoNotOptimize(kdlOut.data.data());
        }
        return nanosSince(begin);
    };
    for (auto _ : state) {
        const Comparison c = compare(std::string("IK ") + f.family.name, IK_TARGET, IK_ROUNDS, IK_BLOCK, ours, kdl);
        report(state, c, static_cast<int>(std::count(oursOk.begin(), oursOk.end(), 1)),
               static_cast<int>(std::count(kdlOk.begin(), kdlOk.end(), 1)));
    }
}

void forwardKin(benchmark::State& state, std::size_t index)
{
    Fixture& f = fixtureOf(index);
    KDL::ChainFkSolverPos_recursive solver(f.chain);
    Matrix4 pose;
    KDL::Frame frame;
    const auto ours = [&](int first, int end) {
        const Clock::time_point begin = Clock::now();
        for (int n = first; n < end; ++n) {
            f.model->calcForwardKinMatrix(f.joints[n], pose);
            benchmark::DoNotOptimize(pose.data());
        }
        return nanosSince(begin);
    };
    const auto kdl = [&](int first, int end) {
        const Clock::time_point begin = Clock::now();
        for (int n = first; n < end; ++n) {
            solver.JntToCart(f.kdlJoints[n], frame);
            benchmark::DoNotOptimize(&frame);
        }
        return nanosSince(begin);
    };
    for (auto _ : state)
        report(state, compare(std::string("FK ") + f.family.name, FK_TARGET, FK_ROUNDS, FK_BLOCK, ours, kdl),
               POSE_COUNT, POSE_COUNT);
}

// One benchmark of each kind per family, named BM_<kind>/<family>.
const bool kRegistered = [] {
    const std::vector<FamilyCase> all = families();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string name = all[i].name;
        benchmark::RegisterBenchmark(("BM_InverseKin/" + name).c_str(), inverseKin, i)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_ForwardKin/" + name).c_str(), forwardKin, i)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    int missed = 0;
    std::printf("\n%-18s %12s %12s %10s %8s\n", "family", "ours ns", "KDL ns", "faster", "target");
    for (const Comparison& c : summary()) {
        std::printf("%-18s %12.1f %12.1f %9.1fx %7.0fx %s\n", c.name.c_str(), c.oursNs, c.kdlNs, c.ratio(), c.target,
                    c.met() ? "met" : "MISSED");
        missed += c.met() ? 0 : 1;
    }
    std::printf("%d of %zu targets met\n", static_cast<int>(summary().size()) - missed, summary().size());
    return 0;
}
