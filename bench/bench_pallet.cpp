// PALON and PALOFF on a pallet of 9999 pieces serve the offsets built once; no peer keeps
// this pattern, so a pair states its time ("per_pair_us") and its share of the 1 ms bus cycle
// ("of_cycle"), and every pair must succeed.
//
// The orientation search of a pallet MOVJ runs in the job's task before the move is planned:
// a full search (no rotation reaches the pose, so 360 inverse kinematics) may take at most as
// long as the motion calculation of one MOVJ on the same arm: the inverse kinematics of its
// Cartesian target and the joint interpolation at the controller's cycle, as the MOVJ
// calculation makes them. Two full searches are measured: a gripper whose wrist cannot tilt
// that far (the fifth joint stops at 30 degrees; the case the search is for) and a piece out
// of the arm's reach, where a full solve would also run its Newton rescue on every try.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "interpolation/interp_status.h"
#include "interpolation/motion_request.h"
#include "interpolation/robot_model_param.h"
#include "interpolation/robot_model_proxy.h"
#include "joblang/var_value.h"
#include "kinematics/ik_config.h"
#include "kinematics/kin_status.h"
#include "kinematics/robot_type.h"
#include "kinematics/units.h"
#include "pallet/pallet_config.h"
#include "pallet/pallet_run.h"
#include "pallet/pallet_unit.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "robot_records.h"

namespace {

constexpr int kPairs = 10000;
constexpr int kRotatingPallet = 2;

// Seconds per iteration: PALON+PALOFF pairs, one MOVJ, the full search of a
// wrist at its limit, the full search of a piece out of reach.
double g_seconds[4] = {};

void recordSeconds(benchmark::State& state, int slot, double seconds)
{
    if (state.iterations() > 0) g_seconds[slot] = seconds / static_cast<double>(state.iterations());
}

PalletUnit bigPallet()
{
    PalletUnit u;
    u.setUsePalletType(1);
    u.setWorkpieceData(100, 100, 100);
    u.graphicHolder(0).setXYNum(99, 101);  // 9999 pieces
    return u;
}

void BM_PalletOnOffPairs(benchmark::State& state)
{
    getPalletConfigSet(0)->setUnit(1, bigPallet());
    PalletRun* run = getPalletRun(0);
    const VarName none;
    int failed = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            // A full pallet starts again.
            if (run->startPalletWork(1, 0, none, none, none, false) != PAL_OK) {
                run->clearPalletStatus(1);
                failed += run->startPalletWork(1, 0, none, none, none, false) != PAL_OK ? 1 : 0;
            }
            const int end = run->endPalletWork(1, none);
            failed += end != PAL_OK && end != PAL_FINISHED ? 1 : 0;
        }
    }
    recordSeconds(state, 0, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (failed > 0) {
        state.SkipWithError("a PALON or PALOFF failed");
        return;
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
    state.counters["per_pair_us"] = g_seconds[0] / kPairs * 1e6;
    state.counters["of_cycle"] = g_seconds[0] / kPairs / 1e-3;
    state.SetLabel("no peer; reference: the 1 ms bus cycle");
}

// The six-axis arm of the sample cell in robot slot 1, where the pallet run finds it.
struct ArmInSlot {
    SlaveManager slaves;
    std::shared_ptr<Robot> robot;
    explicit ArmInSlot(double fifthJointLimit = 170)
    {
        ControllerState::get().m_controlCycleMs = 2;
        RobotModelParam p = testsupport::armModelParam(R_GENERAL_6S);
        p.axes[4].PosSWLimit = fifthJointLimit;
        RobotModelProxy* raw = nullptr;
        if (createRobotModelProxy(p, &raw) != 0) return;
        robot = std::make_shared<Robot>(raw, testsupport::simpleRobotConfig(), p, &slaves);
        robot->setLastPlannedPos(JointVector{0, 10, -10, 0, 40, 0});
        installRobot(1, robot);
    }
    ~ArmInSlot() { installRobot(1, nullptr); }
    ArmInSlot(const ArmInSlot&) = delete;
    ArmInSlot& operator=(const ArmInSlot&) = delete;
};

// The base pose of the arm at joints (degrees).
std::vector<double> poseAt(Robot& robot, const std::vector<double>& joints)
{
    std::vector<double> pose(7, 0.0);
    std::vector<double> j(joints);
    j.resize(7, 0.0);
    robot.ACStoMCS(j.data(), pose.data(), true);
    return pose;
}

const std::vector<double> kPieceJoints{30, 20, -20, 0, 50, 30};
// The flange points straight down: turning the pose about Z turns the sixth joint alone, and
// the fifth stays at 40 degrees.
const std::vector<double> kDownJoints{0, 10, -20, 0, 40, 0};

enum class Unreachable { WRIST_LIMIT, OUT_OF_REACH };

void BM_FullOrientationSearch(benchmark::State& state, Unreachable kind)
{
    const bool atLimit = kind == Unreachable::WRIST_LIMIT;
    ArmInSlot arm(atLimit ? 30 : 170);
    if (!arm.robot) {
        state.SkipWithError("no arm");
        return;
    }
    PalletUnit u;
    u.setUsePalletType(1);
    u.graphicHolder(0).setXYNum(2, 1);
    u.setWorkpieceData(100, 100, 50);
    u.setPoseAutorotation(true);
    getPalletConfigSet(0)->setUnit(kRotatingPallet, u);
    PalletRun* run = getPalletRun(0);
    run->clearPalletStatus(kRotatingPallet);
    const VarName none;
    if (run->startPalletWork(kRotatingPallet, 0, none, none, none, false) != PAL_OK) {
        state.SkipWithError("no PALON");
        return;
    }
    std::vector<double> far = poseAt(*arm.robot, atLimit ? kDownJoints : kPieceJoints);
    if (!atLimit) far[0] += 5000.0;
    int tries = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        double pose[7];
        for (int i = 0; i < 7; ++i) pose[i] = far[static_cast<size_t>(i)];
        run->caclAttitudeAutoRotation(kRotatingPallet, pose);
        tries = run->lastRotationTries();
        benchmark::DoNotOptimize(pose[5]);
    }
    recordSeconds(state, atLimit ? 2 : 3, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    run->clearPalletStatus(kRotatingPallet);
    state.counters["ik_tries"] = tries;
}

// A pallet move's MOVJ (30 % speed, 50 % acceleration) from the arm's home to a piece.
void BM_OneMovjCalculation(benchmark::State& state)
{
    ArmInSlot arm;
    if (!arm.robot) {
        state.SkipWithError("no arm");
        return;
    }
    RobotModelProxy& lib = *arm.robot->modelProxy();
    const std::vector<double> piece = poseAt(*arm.robot, kPieceJoints);
    JointVector target(6, 0.0);
    for (int i = 0; i < 6; ++i) target[i] = piece[static_cast<size_t>(i)];
    const JointVector homeDeg{0, 10, -10, 0, 40, 0};
    JointVector homeRad(6, 0.0);
    for (int i = 0; i < 6; ++i) homeRad[i] = homeDeg[i] * RAD_PER_DEG;
    MotionRequest request;
    request.limits = MotionLimits{30, 50, 50, 30};
    request.cycleSec = arm.robot->cycleSec();
    request.profileKind = arm.robot->settings().interpolationMethod;
    JointStart from;
    from.joints = homeDeg;
    AxisPointSet points;
    size_t n = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        JointVector out(6, 0.0);
        if (lib.calcInverseKin_RPY(target, homeRad, out, IkConfig()) != RBTINTERF_NO_ERROR) {
            state.SkipWithError("piece not reachable");
            break;
        }
        request.target = JointVector(6, 0.0);
        for (int i = 0; i < 6; ++i) request.target[i] = out[i] / RAD_PER_DEG;
        if (lib.calcJointInterp(request, from, points) != RBTINTERF_NO_ERROR) {
            state.SkipWithError("joint move not planned");
            break;
        }
        n = points.empty() ? 0 : points[0]->size();
        benchmark::DoNotOptimize(points);
    }
    recordSeconds(state, 1, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    state.counters["points"] = static_cast<double>(n);
}

}  // namespace

BENCHMARK(BM_PalletOnOffPairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneMovjCalculation)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FullOrientationSearch, wrist_limit, Unreachable::WRIST_LIMIT)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FullOrientationSearch, out_of_reach, Unreachable::OUT_OF_REACH)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_seconds[0] > 0)
        std::printf("PALON+PALOFF: %.3f us a pair, %.5f of the 1 ms bus cycle (no peer)\n", g_seconds[0] / kPairs * 1e6,
                    g_seconds[0] / kPairs / 1e-3);
    if (g_seconds[1] > 0) {
        std::printf("full orientation search, wrist at its limit / one MOVJ calculation: %.2f (limit 1)\n",
                    g_seconds[2] / g_seconds[1]);
        std::printf("full orientation search, piece out of reach / one MOVJ calculation: %.2f (limit 1)\n",
                    g_seconds[3] / g_seconds[1]);
    }
    return 0;
}
