// The identification of the arm's base parameters through the whole controller. The test
// plant on the simulated bus makes each drive report the torque of a rigid-body model,
// tau = Y(q, dq, ddq) * beta_plant, at the robot's actual joints, in whole drive units; the
// identification records those torques along the excitation trajectory and fits its own beta.
#include <json/value.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dynamics/dynamics_base.h"
#include "dynamics/identification_trajectory.h"
#include "full_disk.h"
#include "kinematics/joint_vector.h"
#include "robot_session.h"

namespace {

// Ten passes of a 10 s trajectory with their test runs; an instrumented daemon's cycles
// stretch them several times over.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kIdentScale = 4;
#else
constexpr int kIdentScale = 1;
#endif
constexpr int kPassMs = 90000 * kIdentScale;
constexpr int kCheckMs = 120000 * kIdentScale;

using daemontest::parse;
using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::RobotdEndToEnd;
using daemontest::writeJson;

// Gravity, inertia and viscous friction of a plausible arm (the friction plant of its own test
// adds the Coulomb and quadratic terms). wristMoment scales the first moments of links 5 and 6.
std::vector<double> identPlantBeta(double wristMoment = 1.0)
{
    std::vector<double> beta(64, 0.0);
    beta[0] = 3.0;
    beta[1] = 5.0;
    beta[3] = 10.0;
    beta[8] = 2.0;
    beta[9] = 20.0;
    beta[11] = 5.0;
    beta[19] = 10.0;
    beta[20] = 5.0;
    beta[22] = 5.0;
    beta[41] = 1.0 * wristMoment;
    beta[52] = 0.5 * wristMoment;
    return beta;
}

Json::Value identArray(const std::vector<double>& v)
{
    Json::Value out(Json::arrayValue);
    for (double x : v) out.append(x);
    return out;
}

std::vector<int> identMessageCodes(PendantSession& pendant, size_t mark)
{
    std::vector<int> out;
    const auto all = pendant.frames();
    for (size_t i = mark; i < all.size(); ++i)
        if (all[i].command == 0x2b03) out.push_back(parse(all[i].data)["code"].asInt());
    return out;
}

bool identHas(const std::vector<int>& codes, int code)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

class IdentificationDaemon : public RobotdEndToEnd {
protected:
    void TearDown() override
    {
        ::unsetenv("ROBOTD_SIM_PLANT");
        RobotdEndToEnd::TearDown();
    }

    // The sample robot, its model's beta zero and its gravity and friction values set (as a
    // gravity identification would have left them), so only beta is missing; the plant's beta
    // on the bus.
    void prepare(const std::vector<double>& plantBeta = identPlantBeta())
    {
        prepareSixAxisRobot();
        if (HasFatalFailure()) return;
        Json::Value model;
        ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
        Json::Value& dyn = model["Dynamic"];
        dyn["beta"] = identArray(std::vector<double>(64, 0.0));
        for (int j = 1; j <= 6; ++j)
            for (int k = 1; k <= 3; ++k)
                if (k < 3 || j == 2) dyn["axis" + std::to_string(j) + "_para" + std::to_string(k)] = 1.0 + j;
        dyn["torq_f"] = identArray(std::vector<double>(12, 2.0));
        ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));
        Json::Value plant;
        plant["beta"] = identArray(plantBeta);
        plant["disturbance"] = identArray(std::vector<double>(6, 0.0));
        ASSERT_TRUE(writeJson(path("plant.json"), plant));
        ASSERT_EQ(::setenv("ROBOTD_SIM_PLANT", path("plant.json").c_str(), 1), 0);
    }

    // Teach mode with the servo ready, where an identification may start.
    void teachReady(PendantSession& pendant)
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 10000)) << logSinceLaunch();
    }

    void setTrajectory(PendantSession& pendant, const char* json)
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x7601, json));
        ASSERT_TRUE(pendant.waitFrame(
            0x7609, mark, [](const Json::Value&) { return true; }, 30000))
            << logSinceLaunch();
    }

    // The daemon drops a pendant that sends nothing for 20 s: a long wait asks for the
    // trajectory settings every few seconds.
    static bool waitLinked(PendantSession& pendant, uint16_t command, size_t from,
                           const std::function<bool(const Json::Value&)>& pred, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (pendant.waitFrame(command, from, pred, 4000)) return true;
            pendant.send(0x7602, "");
        }
        return false;
    }

    bool logLinked(PendantSession& pendant, const std::string& text, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (waitForLog(text, 4000)) return true;
            pendant.send(0x7602, "");
        }
        return false;
    }

    bool messageAfter(PendantSession& pendant, size_t mark, int code, int timeoutMs)
    {
        return pendant.waitFrame(
            0x2b03, mark, [code](const Json::Value& v) { return v["code"].asInt() == code; }, timeoutMs);
    }

    // The safety check run: excitation and test trajectory, then 0x7605 with the servo off.
    void safetyCheck(PendantSession& pendant)
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x7604, ""));
        ASSERT_TRUE(waitLinked(
            pendant, 0x7605, mark, [](const Json::Value& v) { return v["Finish"].asInt() == 1; }, kCheckMs))
            << logSinceLaunch();
        EXPECT_TRUE(pendant.framesOf(0x760a).empty()) << logSinceLaunch();
    }

    // What every pass needs first: servo on in teach mode, the trajectory set, a passed
    // safety check, and the servo on again after it.
    void readyForAPass(PendantSession& pendant)
    {
        teachReady(pendant);
        if (HasFatalFailure()) return;
        setTrajectory(pendant, R"({"traSize":50,"traVel":100})");
        if (HasFatalFailure()) return;
        safetyCheck(pendant);
        if (HasFatalFailure()) return;
        teachReady(pendant);
    }

    // An R_GENERAL_6S_1 arm, whose first pass creeps for the gravity values.
    void prepareGravityArm()
    {
        prepare();
        if (HasFatalFailure()) return;
        Json::Value ctl;
        ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
        ctl["robot"][0]["robotType"] = "R_GENERAL_6S_1";
        ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
        Json::Value model;
        ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
        model["robotType"] = "R_GENERAL_6S_1";
        // Pose 3 puts joint 3 at 180 degrees.
        for (Json::ArrayIndex i = 0; i < 6; ++i) {
            model["Joint"][i]["PosSWLimit"] = 200.0;
            model["Joint"][i]["NegSWLimit"] = -200.0;
        }
        ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));
    }

    Json::Value storedDynamic()
    {
        Json::Value model;
        EXPECT_TRUE(readJson(path("config/Robot_A.json"), model));
        return model["Dynamic"];
    }
};

// Y * beta at a state of the robot's regressor (type 1, the sample robot's link lengths).
std::vector<double> identModelTorque(const std::vector<double>& beta, const double q[6], const double dq[6],
                                     const double ddq[6])
{
    dynamicsBase m;
    // Link lengths of the sample robot in metres (a of joints 1 to 3, d of 1, 4 and 6).
    const double a[6] = {0.150, 0.570, 0.130, 0, 0, 0};
    const double d[6] = {0.450, 0, 0, 0.640, 0, 0.100};
    for (int j = 0; j < 6; ++j) {
        m.m_a[j] = a[j];
        m.m_d[j] = d[j];
    }
    JointVector qv(6, 0.0);
    for (int j = 0; j < 6; ++j) qv[j] = q[j];
    m.calcRegressorTerms6S(qv, dq, ddq);
    m.buildRegressor6S(m.m_regressor);
    std::vector<double> tau(6, 0.0);
    for (int j = 0; j < 6; ++j)
        for (int k = 0; k < 64; ++k) tau[static_cast<size_t>(j)] += m.m_regressor(j, k) * beta[static_cast<size_t>(k)];
    return tau;
}

// Wrist torques whose span is a hundred drive units and more, so that a unit is well below
// 1 % of it.
constexpr double kIdentHeavyWrist = 10.0;

// The safety check, then ten passes; the stored beta must reproduce the plant within 1 % of
// each joint's torque span on 100 states inside the trajectory's range.
class TenPassIdentification : public IdentificationDaemon {
protected:
    void tenPassesReproduce(const char* name, const std::vector<double>& plantBeta, bool coulomb)
    {
        prepare(plantBeta);
        if (HasFatalFailure()) return;
        PendantSession pendant;
        launchWithPendant(pendant);
        if (HasFatalFailure()) return;
        teachReady(pendant);
        if (HasFatalFailure()) return;
        setTrajectory(pendant, R"({"traSize":50,"traVel":100})");
        if (HasFatalFailure()) return;
        EXPECT_FALSE(pendant.ask(0x7602, "", 0x7603)["alreadyIden"].asBool());

        // Before a safety check the identification is refused and nothing moves.
        size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x7606, ""));
        EXPECT_TRUE(messageAfter(pendant, mark, 0x4347, 10000)) << logSinceLaunch();
        EXPECT_TRUE(pendant.framesOf(0x7607).empty());

        safetyCheck(pendant);
        if (HasFatalFailure()) return;
        // The robot stands at zero again, servo off.
        ASSERT_TRUE(pendant.waitFrame(0x2003, 0, daemontest::servoStatus(1), 10000));
        const Json::Value at = pendant.ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03);
        ASSERT_GE(at["pos"].size(), 6u);
        for (Json::ArrayIndex j = 0; j < 6; ++j) EXPECT_NEAR(at["pos"][j].asDouble(), 0.0, 0.05) << j;

        teachReady(pendant);
        if (HasFatalFailure()) return;
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x7606, ""));
        // A second request while the run goes on is ignored.
        ASSERT_TRUE(pendant.send(0x7606, ""));
        std::vector<Json::Value> errors;
        // Where each pass's log begins, and where the last one ends.
        std::vector<size_t> passLogs;
        for (int pass = 0; pass < 10; ++pass) {
            const size_t from = pendant.count();
            passLogs.push_back(logSinceLaunch().size());
            Json::Value report;
            ASSERT_TRUE(waitLinked(
                pendant, 0x7607, from,
                [&](const Json::Value& v) {
                    report = v;
                    return true;
                },
                kPassMs))
                << "pass " << pass << "\n"
                << logSinceLaunch();
            errors.push_back(report);
            ASSERT_TRUE(pendant.framesOf(0x760a).empty()) << logSinceLaunch();
        }
        passLogs.push_back(logSinceLaunch().size());
        ASSERT_TRUE(waitLinked(
            pendant, 0x7608, mark, [](const Json::Value& v) { return v["Finish"].asInt() == 1; }, kPassMs))
            << logSinceLaunch();
        EXPECT_EQ(pendant.framesOf(0x7607).size(), 10u);
        // No pass reaches the report's cap: a sample of a point the planner had not yet handed
        // over on every joint once made a standing arm's model torque 8e5.
        for (const Json::Value& e : errors) {
            ASSERT_EQ(e["error"].size(), 6u) << e;
            for (const Json::Value& v : e["error"]) {
                EXPECT_GE(v.asDouble(), 0.0) << e;
                EXPECT_LT(v.asDouble(), 2000.0) << e;
            }
        }
        EXPECT_TRUE(pendant.ask(0x7602, "", 0x7603)["alreadyIden"].asBool());
        // Only an R_GENERAL_6S_1 arm creeps for its gravity values.
        EXPECT_EQ(logSinceLaunch().find("运行重力辨识轨迹"), std::string::npos);

        // The stored beta gives the plant's torques inside the trajectory's range.
        const Json::Value dyn = storedDynamic();
        EXPECT_TRUE(dyn["alreadyIden"].asBool());
        ASSERT_EQ(dyn["beta"].size(), 64u);
        std::vector<double> stored;
        for (const Json::Value& v : dyn["beta"]) stored.push_back(v.asDouble());
        std::mt19937 rng(57);
        std::uniform_real_distribution<double> time(0.5, 9.5);
        std::vector<std::vector<double>> model, plant;
        for (int i = 0; i < 100; ++i) {
            const double t = time(rng);
            const double h = 0.001;
            double q0[6], q1[6], q2[6], dq[6], ddq[6];
            idtraj::jointRadians(1, 0.5, t - h, q0);
            idtraj::jointRadians(1, 0.5, t, q1);
            idtraj::jointRadians(1, 0.5, t + h, q2);
            for (int j = 0; j < 6; ++j) {
                dq[j] = (q2[j] - q0[j]) / (2 * h);
                ddq[j] = (q2[j] - 2 * q1[j] + q0[j]) / (h * h);
            }
            model.push_back(identModelTorque(stored, q1, dq, ddq));
            plant.push_back(identModelTorque(plantBeta, q1, dq, ddq));
        }
        for (size_t j = 0; j < 6; ++j) {
            double lo = plant[0][j], hi = plant[0][j], worst = 0.0;
            for (size_t i = 0; i < plant.size(); ++i) {
                lo = std::min(lo, plant[i][j]);
                hi = std::max(hi, plant[i][j]);
                worst = std::max(worst, std::fabs(model[i][j] - plant[i][j]));
            }
            const double span = std::max(hi - lo, 1.0);
            RecordProperty(std::string(name) + "_worst_percent_joint" + std::to_string(j + 1),
                           std::to_string(100.0 * worst / span));
            EXPECT_LE(worst, 0.01 * span) << "joint " << j + 1 << " span " << span;
            // Each pass's test run measured that pass's model against the plant (the passes record
            // the same torques: their models are alike). Its largest miss over the run stays below
            // the tens of units by which a model without its speed terms misses this plant (34 and
            // more) in every pass. Late cycles on a loaded machine read as jumps of the arm and
            // raise the miss of the passes they fall in: the best of the passes whose cycles kept
            // time is judged. With Coulomb friction the model's and the plant's reading of a
            // reversal may be a few cycles apart, each missing the other's jump there: not compared.
            if (coulomb) continue;
            double best = -1.0;
            for (size_t pass = 0; pass < errors.size(); ++pass) {
                const double cycleUs = longestAverageCycleUs(passLogs[pass], passLogs[pass + 1]);
                if (cycleUs > kJudgedCycleUs) continue;
                const double error = errors[pass]["error"][static_cast<Json::ArrayIndex>(j)].asDouble();
                if (best < 0.0 || error < best) best = error;
            }
            RecordProperty(std::string(name) + "_best_pass_error_joint" + std::to_string(j + 1), std::to_string(best));
            if (best < 0.0) {
                std::cout << "[ NOTE     ] control cycles of " << longestAverageCycleUs(passLogs.front())
                          << " us on average in every pass: their test-run errors not judged\n";
            } else {
                EXPECT_LE(best, 30.0) << "joint " << j + 1 << " " << errors.back();
            }
        }
        pendant.disconnect();
        stopDaemon();
    }
};

TEST_F(TenPassIdentification, SafetyCheckThenTenPassesStoreABetaThatReproducesThePlant)
{
    tenPassesReproduce("heavy_wrist", identPlantBeta(kIdentHeavyWrist), false);
}

// Every friction term, Coulomb (5 to 20) and quadratic (0.2 to 1) on each joint too: the jump of
// the Coulomb friction at each reversal must not leak into the other parameters, and the low
// speeds around the reversals must still tell the Coulomb part from the viscous one. The passes
// record the same torques (the plant follows the bus cycles, not the clock), so their mean is no
// better than one pass.
TEST_F(TenPassIdentification, TenPassesOnAnArmWithCoulombFrictionReproduceThePlant)
{
    std::vector<double> beta = identPlantBeta(kIdentHeavyWrist);
    const double coulombFriction[6] = {12.0, 20.0, 15.0, 5.0, 8.0, 6.0};
    const double quadraticFriction[6] = {1.0, 0.8, 0.6, 0.2, 0.4, 0.3};
    const int coulombColumn[6] = {2, 12, 23, 34, 45, 56};
    for (int j = 0; j < 6; ++j) {
        beta[static_cast<size_t>(coulombColumn[j])] = coulombFriction[j];
        beta[static_cast<size_t>(58 + j)] = quadraticFriction[j];
    }
    tenPassesReproduce("coulomb", beta, true);
}
// The model file cannot be written when the tenth pass stores its mean: the operator gets
// 0x4111 and the pendant no finish.
TEST_F(IdentificationDaemon, AModelFileThatCannotBeWrittenAtTheEndGivesNoFinish)
{
    // Known before the ten passes, not after them.
    if (!daemontest::FullDisk().mount(path("mount-probe"), 16)) GTEST_SKIP() << "no tmpfs mount (needs root)";
    prepare();
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    readyForAPass(pendant);
    if (HasFatalFailure()) return;
    const size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7606, ""));
    auto disk = std::make_unique<daemontest::FullDisk>();
    for (int pass = 0; pass < 9; ++pass) {
        const size_t from = pendant.count();
        ASSERT_TRUE(waitLinked(
            pendant, 0x7607, from, [](const Json::Value&) { return true; }, kPassMs))
            << "pass " << pass << "\n"
            << logSinceLaunch();
    }
    // A full disk over the configuration folder while the last pass runs.
    if (!disk->mount(path("config"), 16)) GTEST_SKIP() << "no tmpfs mount (needs root)";
    disk->fill();
    EXPECT_TRUE(waitLinked(
        pendant, 0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x4111; }, kPassMs))
        << logSinceLaunch();
    EXPECT_EQ(pendant.framesOf(0x7607).size(), 10u);
    EXPECT_FALSE(pendant.waitFrame(
        0x7608, mark, [](const Json::Value&) { return true; }, 2000));
    EXPECT_TRUE(pendant.framesOf(0x760a).empty());
    // The disk free again before the end: the file cache keeps the change and writes it then,
    // and a controller that could not write its files ends with a failure status.
    disk.reset();
    pendant.disconnect();
    stopDaemon();
}

// A stop during the test run of the first pass, a pause or a stop-and-clear alike: 0x760a,
// servo off, the job cleared, the jog speed back at its value from before the run, the model
// file as it was. The robot then stands away from zero, where a new run is refused.
class IdentificationStopDaemon : public IdentificationDaemon, public ::testing::WithParamInterface<int> {
protected:
    // Once the arm has left where it stood by a few degrees (however long a loaded machine takes
    // to start the move), the stop of this case's type: the run ends with 0x760a (looked for from
    // mark), the servo goes off and the operator's jog speed of 20 is restored and reported.
    void stopOnceTheArmHasLeft(PendantSession& pendant, size_t mark)
    {
        const auto joints = [&] { return pendant.ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03)["pos"]; };
        const Json::Value from = joints();
        ASSERT_GE(from.size(), 6u);
        ASSERT_TRUE(daemontest::waitFor(
            [&] {
                const Json::Value now = joints();
                for (Json::ArrayIndex j = 0; j < 6 && now.size() >= 6; ++j)
                    if (std::fabs(now[j].asDouble() - from[j].asDouble()) > 3.0) return true;
                return false;
            },
            kPassMs))
            << logSinceLaunch();
        const size_t stopMark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":)" + std::to_string(GetParam()) + "}"));
        ASSERT_TRUE(pendant.waitFrame(
            0x760a, mark, [](const Json::Value& v) { return v["ErrorStop"].asInt() == 1; }, 10000))
            << logSinceLaunch();
        EXPECT_TRUE(pendant.waitFrame(0x2003, stopMark, daemontest::servoStatus(1), 10000)) << logSinceLaunch();
        EXPECT_TRUE(pendant.waitFrame(
            0x2603, stopMark, [](const Json::Value& v) { return v["speed"].asInt() == 20; }, 10000))
            << logSinceLaunch();
        EXPECT_EQ(pendant.ask(0x2602, R"({"robot":1})", 0x2603)["speed"].asInt(), 20);
    }
};

TEST_P(IdentificationStopDaemon, AStopDuringAPassEndsTheRunAndLeavesTheFileAsItWas)
{
    prepare();
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    readyForAPass(pendant);
    if (HasFatalFailure()) return;
    // The safety check leaves the test trajectory's 30 %; the run saves the speed it starts at.
    ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":20})"));
    ASSERT_EQ(pendant.ask(0x2602, R"({"robot":1})", 0x2603)["speed"].asInt(), 20);
    const Json::Value before = storedDynamic();

    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7606, ""));
    ASSERT_TRUE(logLinked(pendant, "运行测试轨迹", kPassMs)) << logSinceLaunch();
    // Well inside the test trajectory's first move, a long one.
    stopOnceTheArmHasLeft(pendant, mark);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(pendant.framesOf(0x7607).empty());
    EXPECT_TRUE(pendant.framesOf(0x7608).empty());
    EXPECT_EQ(storedDynamic(), before);
    // The first pass's estimate stays in use until the next run (a stop in the test run does
    // not put the old beta back), so the parameters count as present; the file has none.
    EXPECT_TRUE(pendant.ask(0x7602, "", 0x7603)["alreadyIden"].asBool());
    EXPECT_FALSE(before["alreadyIden"].asBool());

    // Away from zero: refused before the servo goes on.
    teachReady(pendant);
    if (HasFatalFailure()) return;
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7604, ""));
    EXPECT_TRUE(messageAfter(pendant, mark, 0x4325, 10000)) << logSinceLaunch();
    EXPECT_FALSE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(3), 1500));
    pendant.disconnect();
    stopDaemon();
}

INSTANTIATE_TEST_SUITE_P(StopTypes, IdentificationStopDaemon, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("Pause") : std::string("StopAndClear");
                         });

// A stop during the safety check's test move, a pause or a stop-and-clear alike: 0x760a, the
// servo off, the jog speed back at the operator's from before the check, reported.
TEST_P(IdentificationStopDaemon, AStopDuringTheSafetyChecksTestMoveRestoresTheJogSpeed)
{
    prepare();
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    teachReady(pendant);
    if (HasFatalFailure()) return;
    setTrajectory(pendant, R"({"traSize":50,"traVel":100})");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":20})"));
    ASSERT_EQ(pendant.ask(0x2602, R"({"robot":1})", 0x2603)["speed"].asInt(), 20);

    const size_t logMark = logSinceLaunch().size();
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7604, ""));
    // The test trajectory sets its own speed as it starts; its first move is a long one.
    ASSERT_TRUE(daemontest::waitFor(
        [&] {
            pendant.keepAlive();
            return occurrencesSince(logMark, "设置点动速度为30%") > 0;
        },
        kCheckMs))
        << logSinceLaunch();
    stopOnceTheArmHasLeft(pendant, mark);
    if (HasFatalFailure()) return;
    EXPECT_EQ(pendant.ask(0x2002, R"({"robot":1})", 0x2003)["status"].asInt(), 1);
    EXPECT_TRUE(pendant.framesOf(0x7605).empty());
    pendant.disconnect();
    stopDaemon();
}

// Refusals before anything moves, each the first failing condition.
TEST_F(IdentificationDaemon, RequestsAreRefusedOutsideTheirConditions)
{
    prepare();
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    teachReady(pendant);
    if (HasFatalFailure()) return;

    // A speed other than 100 refuses the identification (checked before the safety check).
    setTrajectory(pendant, R"({"traSize":50,"traVel":60})");
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7606, ""));
    EXPECT_TRUE(messageAfter(pendant, mark, 0x4346, 10000)) << logSinceLaunch();
    EXPECT_FALSE(identHas(identMessageCodes(pendant, mark), 0x4347));
    // Refused runs leave the servo as it was: the next request still starts.
    EXPECT_FALSE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(3), 1000));

    // Servo not ready: nothing at all.
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":0})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(0), 10000)) << logSinceLaunch();
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7604, ""));
    EXPECT_FALSE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(3), 1500));
    EXPECT_TRUE(pendant.framesOf(0x760a).empty());
    EXPECT_TRUE(identMessageCodes(pendant, mark).empty());

    // Run mode: the moves are only queued, so the run does not start and the check ends
    // (the servo stays on, as after any run whose job did not start).
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, 10000));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 10000)) << logSinceLaunch();
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7604, ""));
    EXPECT_TRUE(pendant.waitFrame(
        0x760a, mark, [](const Json::Value& v) { return v["ErrorStop"].asInt() == 1; }, 30000))
        << logSinceLaunch();
    EXPECT_TRUE(pendant.framesOf(0x7605).empty());
    EXPECT_FALSE(pendant.ask(0x7602, "", 0x7603)["alreadyIden"].asBool());
    pendant.disconnect();
    stopDaemon();
}

// The static torque of the plant at a pose (degrees) for the type's regressor.
std::vector<double> identStaticTorque(int type, const double degrees[6])
{
    dynamicsBase m;
    const double a[6] = {0.150, 0.570, 0.130, 0, 0, 0};
    const double d[6] = {0.450, 0, 0, 0.640, 0, 0.100};
    for (int j = 0; j < 6; ++j) {
        m.m_a[j] = a[j];
        m.m_d[j] = d[j];
    }
    JointVector q(6, 0.0);
    for (int j = 0; j < 6; ++j) q[j] = degrees[j] / 180.0 * 3.141592653589793;
    const double zero[6] = {};
    if (type == 7) {
        m.calcRegressorTerms6S1(q, zero, zero);
        m.buildRegressor6S1(m.m_regressor);
    } else {
        m.calcRegressorTerms6S(q, zero, zero);
        m.buildRegressor6S(m.m_regressor);
    }
    const std::vector<double> beta = identPlantBeta();
    std::vector<double> tau(6, 0.0);
    for (int j = 0; j < 6; ++j)
        for (int k = 0; k < 64; ++k) tau[static_cast<size_t>(j)] += m.m_regressor(j, k) * beta[static_cast<size_t>(k)];
    return tau;
}

// An R_GENERAL_6S_1 arm: the safety check adds the gravity trajectory, and the first pass
// creeps at four poses. The creeping drives report about the plant's static torque there (the
// viscous part is below a drive unit), so each gravity value is the static torque of its pose
// and joint to within a few drive units.
TEST_F(IdentificationDaemon, TheGravityRunOfTheFirstPassStoresThePlantsStaticTorques)
{
    prepareGravityArm();
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    readyForAPass(pendant);
    if (HasFatalFailure()) return;
    const Json::Value before = storedDynamic();

    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7606, ""));
    ASSERT_TRUE(logLinked(pendant, "存储辨识参数G和f到文件中", kPassMs)) << logSinceLaunch();
    Json::Value dyn;
    ASSERT_TRUE(daemontest::waitFor(
        [&] {
            dyn = storedDynamic();
            return dyn["axis1_para1"] != before["axis1_para1"] || dyn["torq_f"] != before["torq_f"];
        },
        10000));
    // Stopped before the pass ends: the gravity values stay, beta is not stored.
    ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":1})"));
    EXPECT_TRUE(waitLinked(
        pendant, 0x760a, mark, [](const Json::Value& v) { return v["ErrorStop"].asInt() == 1; }, kPassMs))
        << logSinceLaunch();
    dyn = storedDynamic();
    EXPECT_EQ(dyn["beta"], before["beta"]);
    EXPECT_TRUE(pendant.framesOf(0x7608).empty());

    const double poses[4][6] = {
        {90, 0, 0, 0, 90, 90}, {0, -90, 90, 90, 0, 0}, {0, -90, 180, 90, 0, 0}, {0, -60, 135, 0, 0, 0}};
    std::vector<std::vector<double>> tau;
    for (const auto& pose : poses) tau.push_back(identStaticTorque(7, pose));
    const struct {
        const char* key;
        double expected;
    } cases[] = {
        {"axis1_para1", tau[0][0]},  {"axis1_para2", tau[2][0]},
        {"axis2_para1", tau[2][1]},  {"axis2_para2", tau[1][1] - tau[2][1]},
        {"axis3_para1", -tau[1][2]}, {"axis3_para2", tau[0][2]},
        {"axis4_para1", tau[1][3]},  {"axis4_para2", tau[0][3]},
        {"axis5_para1", tau[0][4]},  {"axis5_para2", tau[1][4]},
        {"axis6_para1", tau[0][5]},  {"axis6_para2", tau[1][5]},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(dyn[c.key].isNumeric()) << c.key << dyn;
        // Whole drive units, the torque's change over the half-degree creep and the start and
        // stop of the creeping moves in the extremes the evaluation takes: up to 6 units on a
        // quiet machine, 12 on joint 2's heavy difference on a loaded one (the windows open by the
        // clock, half a second after a creep's start, so a late start leaves more of its ramp in).
        EXPECT_NEAR(dyn[c.key].asDouble(), c.expected, 10.0 + 0.1 * std::fabs(c.expected)) << c.key;
    }
    ASSERT_TRUE(dyn["axis2_para3"].isNumeric());
    EXPECT_TRUE(std::isfinite(dyn["axis2_para3"].asDouble()));
    // The plant has no Coulomb friction: the levels differ by the viscous part and by the
    // gravity torque's change over the creep, largest on joint 2 at its heavy pose.
    ASSERT_EQ(dyn["torq_f"].size(), 12u) << dyn["torq_f"];
    for (Json::ArrayIndex j = 0; j < 6; ++j) {
        const Json::Value& plus = dyn["torq_f"][2 * j];
        const Json::Value& minus = dyn["torq_f"][2 * j + 1];
        ASSERT_TRUE(plus.isNumeric() && minus.isNumeric()) << dyn["torq_f"];
        EXPECT_DOUBLE_EQ(plus.asDouble(), -minus.asDouble()) << "joint " << j + 1;
        EXPECT_LE(std::fabs(plus.asDouble()), j == 1 ? 25.0 : 5.0) << dyn["torq_f"];
    }
    pendant.disconnect();
    stopDaemon();
}

// Cooperating robots: neither the safety check nor the identification starts.
TEST_F(IdentificationDaemon, CooperatingRobotsRefuseTheCheckAndTheIdentification)
{
    prepare();
    if (HasFatalFailure()) return;
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    ctl["cooperativeRobot"] = 1;
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    teachReady(pendant);
    if (HasFatalFailure()) return;
    for (const uint16_t request : {uint16_t{0x7604}, uint16_t{0x7606}}) {
        SCOPED_TRACE(request);
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(request, ""));
        EXPECT_TRUE(messageAfter(pendant, mark, 0x433e, 10000)) << logSinceLaunch();
        EXPECT_FALSE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(3), 1500));
    }
    EXPECT_TRUE(pendant.framesOf(0x760a).empty());
    EXPECT_EQ(logSinceLaunch().find("运行辨识轨迹"), std::string::npos);
    pendant.disconnect();
    stopDaemon();
}

// The pendant leaves during the first pass's excitation run: the run ends with the servo off
// and stores nothing; a pendant connecting afterwards finds no identified parameters.
TEST_F(IdentificationDaemon, APendantLostDuringAPassEndsTheRunAndStoresNothing)
{
    prepare();
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    readyForAPass(pendant);
    if (HasFatalFailure()) return;
    const Json::Value before = storedDynamic();

    const size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7606, ""));
    ASSERT_TRUE(logLinked(pendant, "运行辨识轨迹", kPassMs)) << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(3), 30000)) << logSinceLaunch();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_TRUE(pendant.framesOf(0x7607).empty());
    pendant.disconnect();

    ASSERT_TRUE(waitForLog("辨识中止", kPassMs)) << logSinceLaunch();
    PendantSession again;
    ASSERT_TRUE(again.connect(30000));
    EXPECT_TRUE(
        daemontest::waitFor([&] { return again.ask(0x2002, R"({"robot":1})", 0x2003)["status"].asInt() != 3; }, 20000));
    EXPECT_FALSE(again.ask(0x7602, "", 0x7603)["alreadyIden"].asBool());
    EXPECT_TRUE(again.framesOf(0x7607).empty());
    EXPECT_TRUE(again.framesOf(0x7608).empty());
    EXPECT_EQ(storedDynamic(), before);
    EXPECT_EQ(logSinceLaunch().find("存储辨识参数beta到文件中"), std::string::npos);
    again.disconnect();
    stopDaemon();
}

// Drives of the makers that move the robot to zero themselves: a robot away from zero is not
// refused, the check's run takes it there first and goes on.
TEST_F(IdentificationDaemon, MakerDrivesTakeTheRobotToZeroBeforeTheCheck)
{
    prepare();
    if (HasFatalFailure()) return;
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    for (Json::ArrayIndex k = 0; k < 6; ++k) ctl["slave"]["type"][k] = "MAXSINE_SERVO";
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    // The sample cell's bus description with the maker's identity on the six drives.
    std::string eni = testsupport::readFile(std::string(ROBOT_SOURCE_DIR) + "/eni/setups/" + daemontest::kEniName);
    const auto replaceAll = [&eni](const std::string& from, const std::string& to) {
        for (size_t at = eni.find(from); at != std::string::npos; at = eni.find(from, at + to.size()))
            eni.replace(at, from.size(), to);
    };
    replaceAll("[DYNATRON_SERVO_R]", "[MAXSINE_SERVO]");
    replaceAll("<VendorId>#x00000748</VendorId>\n        <ProductCode>#x00000000</ProductCode>",
               "<VendorId>#x000007DD</VendorId>\n        <ProductCode>#x00000001</ProductCode>");
    ASSERT_TRUE(testsupport::writeFile(path("eni/eni-maxsine-6-korval_IO_A1-1-1000.xml"), eni));
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    ASSERT_NE(logSinceLaunch().find("伺服已连接。"), std::string::npos) << logSinceLaunch();
    teachReady(pendant);
    if (HasFatalFailure()) return;
    setTrajectory(pendant, R"({"traSize":50,"traVel":100})");
    if (HasFatalFailure()) return;

    // Away from zero: a check stopped inside its first move.
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7604, ""));
    ASSERT_TRUE(waitLinked(pendant, 0x2003, mark, daemontest::servoStatus(3), 60000)) << logSinceLaunch();
    ASSERT_TRUE(logLinked(pendant, "运行", 60000));
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":1})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x760a, mark, [](const Json::Value& v) { return v["ErrorStop"].asInt() == 1; }, 30000))
        << logSinceLaunch();
    const auto farthest = [&] {
        const Json::Value at = pendant.ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03);
        double most = 0.0;
        for (Json::ArrayIndex j = 0; j < 6 && j < at["pos"].size(); ++j)
            most = std::max(most, std::fabs(at["pos"][j].asDouble()));
        return most;
    };
    ASSERT_GT(farthest(), 0.05);

    teachReady(pendant);
    if (HasFatalFailure()) return;
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7604, ""));
    EXPECT_TRUE(waitLinked(
        pendant, 0x7605, mark, [](const Json::Value& v) { return v["Finish"].asInt() == 1; }, kCheckMs + 60000))
        << logSinceLaunch();
    EXPECT_FALSE(identHas(identMessageCodes(pendant, mark), 0x4325));
    EXPECT_LE(farthest(), 0.05);
    pendant.disconnect();
    stopDaemon();
}

// Joint 1's drive leaves operation during the creeps: the remaining moves cannot run and the
// arm ends far from home, which the check after the last move finds: the run ends with 0x760a
// and 0x4344 and stores neither the gravity values nor beta.
TEST_F(IdentificationDaemon, AGravityRunEndingAwayFromHomeStoresNothing)
{
    const std::string drives = path("drives");
    prepareGravityArm();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(testsupport::writeFile(drives, ""));
    ASSERT_EQ(::setenv("ROBOTD_SIM_DRIVES", drives.c_str(), 1), 0);
    PendantSession pendant;
    launchWithPendant(pendant);
    ::unsetenv("ROBOTD_SIM_DRIVES");
    if (HasFatalFailure()) return;
    readyForAPass(pendant);
    if (HasFatalFailure()) return;
    const Json::Value before = storedDynamic();

    const size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7606, ""));
    ASSERT_TRUE(logLinked(pendant, "运行重力辨识轨迹", kPassMs)) << logSinceLaunch();
    // Inside the first pose's creeps, joint 1 at 90 degrees.
    std::this_thread::sleep_for(std::chrono::milliseconds(6000));
    ASSERT_TRUE(testsupport::writeFile(drives, "withhold 0 0\n"));
    EXPECT_TRUE(waitLinked(
        pendant, 0x760a, mark, [](const Json::Value& v) { return v["ErrorStop"].asInt() == 1; }, kPassMs))
        << logSinceLaunch();
    EXPECT_TRUE(messageAfter(pendant, mark, 0x4344, 10000)) << logSinceLaunch();
    ASSERT_TRUE(testsupport::writeFile(drives, ""));
    EXPECT_EQ(logSinceLaunch().find("存储辨识参数G和f到文件中"), std::string::npos);
    EXPECT_EQ(storedDynamic(), before);
    EXPECT_TRUE(pendant.framesOf(0x7607).empty());
    EXPECT_TRUE(pendant.framesOf(0x7608).empty());
    pendant.disconnect();
    stopDaemon();
}

}  // namespace
