// The run state of the pallet instructions: counting up and down, the bound variables, the
// refusals, the entry-path and arc geometry, and the orientation search on a six-axis arm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "../robot/arm_robot_fixture.h"
#include "jobs/controller.h"
#include "kinematics/units.h"
#include "pallet/pallet_config.h"
#include "pallet/pallet_run.h"
#include "robot/robot_table.h"
#include "temp_dir.h"

namespace {

class PalletRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        initPalletModule(1);
        // Pallet 1: full palletizing, 3 x 2 pieces on one layer.
        PalletUnit u;
        u.setUsePalletType(1);
        u.graphicHolder(0).setXYNum(3, 2);
        u.setWorkpieceData(100, 200, 50);
        u.setGripperNum(2);
        u.bindingGripper(0, 4);
        u.bindingGripper(1, 5);
        u.bindingUser(7);
        u.setPalletPos(2, {1000, 0, 0, 0, 0, 0, 0});
        getPalletConfigSet(0)->setUnit(1, u);
        run = getPalletRun(0);
    }
    static double var(const char* name)
    {
        return Controller::getInstance()->getGlobalVarSlot(VarName(name)).toDouble();
    }
    static void setVar(const char* name, double v) { Controller::getInstance()->setGlobalVar(VarName(name), v); }
    int start(int type = 0)
    {
        return run->startPalletWork(1, type, VarName("GI001"), VarName("GI002"), VarName("GI003"), false);
    }

    testsupport::TempDir dir{true};
    PalletRun* run = nullptr;
};

TEST_F(PalletRunTest, StackingCountsUpToTheTotalAndWritesTheVariables)
{
    setVar("GI001", 0);
    for (int piece = 1; piece <= 6; ++piece) {
        ASSERT_EQ(start(), PAL_OK) << piece;
        double real[7] = {};
        run->getCurrentPos(1, 2, real);
        // Pieces go along Y first: (0,0) (0,200) (100,0) ...
        const int column = (piece - 1) / 2;
        EXPECT_EQ(real[0], 1000.0 + column * 100.0) << piece;
        EXPECT_EQ(run->startPalletWork(1, 0, VarName(), VarName(), VarName(), false), PAL_ALREADY_ON);
        ASSERT_EQ(run->endPalletWork(1, VarName("GB001")), PAL_OK);
    }
    EXPECT_EQ(var("GI001"), 6);
    EXPECT_EQ(var("GI002"), 1);
    EXPECT_EQ(var("GI003"), 6);
    EXPECT_EQ(var("GB001"), 1);
    EXPECT_EQ(start(), PAL_FINISHED);
    EXPECT_EQ(run->endPalletWork(1, VarName("GB001")), PAL_NOT_ON);
    EXPECT_EQ(run->getUserCoord(1), 7);
    EXPECT_EQ(run->getToolNum(1), 4);

    run->clearPalletStatus(1);
    EXPECT_EQ(var("GI001"), -1);
    EXPECT_EQ(var("GI002"), -1);
    EXPECT_EQ(var("GI003"), -1);
    EXPECT_EQ(var("GB001"), 0);
}

TEST_F(PalletRunTest, StartCountsAreTruncatedTowardZero)
{
    struct Case {
        double value;
        int type;
        int result;
        int count;
    };
    const Case cases[] = {
        {6.7, 1, PAL_OK, 6},  // unstacking from the top piece
        {-0.5, 1, PAL_BAD_COUNT, 0},  {6, 0, PAL_BAD_COUNT, 6},  // no piece 7
        {-1, 1, PAL_OK, 6},  // unknown: a full pallet
        {5e12, 0, PAL_BAD_COUNT, -1},
    };
    for (const Case& c : cases) {
        run->clearPalletStatus(1);
        setVar("GI001", c.value);
        EXPECT_EQ(start(c.type), c.result) << c.value;
        if (c.count >= 0) {
            EXPECT_EQ(run->getCurrentCount(1), c.count) << c.value;
        }
        run->clearPalletOnFlags();
    }
}

TEST_F(PalletRunTest, UnstackingEndsOnAnEmptyPallet)
{
    setVar("GI001", -1);
    for (int left = 6; left >= 1; --left) {
        ASSERT_EQ(start(1), PAL_OK) << left;
        ASSERT_EQ(run->endPalletWork(1, VarName("GB001")), PAL_OK);
    }
    EXPECT_EQ(var("GI001"), 0);
    EXPECT_EQ(var("GB001"), 1);
    EXPECT_EQ(start(1), PAL_FINISHED);
}

TEST_F(PalletRunTest, UnsetUseTypeAndGrippersAreRefused)
{
    EXPECT_EQ(run->startPalletWork(9, 0, VarName(), VarName(), VarName(), false), PAL_TYPE_UNSET);
    EXPECT_FALSE(run->isPalletOn(9));
    EXPECT_FALSE(run->selectGripper(1, 3));
    EXPECT_FALSE(run->selectGripper(1, 0));
    EXPECT_EQ(run->getToolNum(1), 4);
    EXPECT_TRUE(run->selectGripper(1, 2));
    EXPECT_EQ(run->getToolNum(1), 5);
    run->setCurrentLayerStatus(1, 1, 0);
    EXPECT_EQ(run->getCurrentCount(1), -1);
    run->clearPalletStatus(100);  // no slot: nothing
}

TEST(PalletPaths, EntryPathOptimisation)
{
    // Start above and behind the end; the entry in between.
    const double S[7] = {0, 0, 500, 0, 0, 0, 0};
    const double T[7] = {100, 100, 100, 0.1, 0.2, 0.3, 0};
    double onLine[7] = {50, 50, 300, 0, 0, 0, 0};
    ASSERT_TRUE(PalletRun::optimizeEnterPathXY(S, onLine, T));
    EXPECT_NEAR(onLine[0], 50, 1e-9);
    EXPECT_NEAR(onLine[1], 50, 1e-9);
    EXPECT_EQ(onLine[3], 0.1);  // the end's orientation
    double beyond[7] = {200, 200, 0, 0, 0, 0, 0};
    EXPECT_FALSE(PalletRun::optimizeEnterPathXY(S, beyond, T));
    EXPECT_EQ(beyond[0], 200);
    // Equal x of start and end: only the other two candidates count.
    const double S2[7] = {100, 0, 500, 0, 0, 0, 0};
    double e2[7] = {120, 50, 300, 0, 0, 0, 0};
    ASSERT_TRUE(PalletRun::optimizeEnterPathXY(S2, e2, T));
    EXPECT_TRUE(std::isfinite(e2[0]) && std::isfinite(e2[1]));
    EXPECT_NEAR(e2[0], 100, 1e-9);

    double low[7] = {50, 50, 50, 0, 0, 0, 0};
    EXPECT_FALSE(PalletRun::optimizeEnterPathZ(S, low, T));
    const double below[7] = {0, 0, 50, 0, 0, 0, 0};
    double e3[7] = {50, 50, 300, 0, 0, 0, 0};
    ASSERT_TRUE(PalletRun::optimizeEnterPathZ(below, e3, T));
    EXPECT_EQ(e3[2], 100);
    double high[7] = {50, 50, 800, 0, 0, 0, 0};
    ASSERT_TRUE(PalletRun::optimizeEnterPathZ(S, high, T));
    EXPECT_EQ(high[2], 500);
    double mid[7] = {50, 50, 120, 0, 0, 0, 0};
    ASSERT_TRUE(PalletRun::optimizeEnterPathZ(S, mid, T));
    EXPECT_NEAR(mid[2], 300, 1e-9);  // halfway along the way up
}

TEST(PalletPaths, ArcThroughThreePointsInALineIsALine)
{
    const double S[7] = {0, 0, 0};
    const double M[7] = {50, 0, 0};
    const double E[7] = {100, 0.01, 0};
    const double bent[7] = {100, 10, 0};
    EXPECT_TRUE(PalletRun::checkArcToLine(S, M, E));
    EXPECT_FALSE(PalletRun::checkArcToLine(S, M, bent));
    EXPECT_FALSE(PalletRun::checkArcToLine(S, S, E));  // start on the middle point
}

// The arm's sixth joint may turn only 20 degrees either way. With the first five joints at
// (0, 10, -20, 0, 40) the flange points straight down, so turning a pose about Z turns that
// joint alone: a pose taken at joint six = j is reachable after a turn of d exactly when
// |j + d| <= 20 degrees.
class PalletRotationTest : public robottest::ArmRobotTest {
protected:
    static constexpr int kPallet = 2;
    void SetUp() override
    {
        robot = arm([](Json::Value& v) {
            v["Joint"][5]["PosSWLimit"] = 20.0;
            v["Joint"][5]["NegSWLimit"] = -20.0;
        });
        ASSERT_TRUE(robot);
        robot->setLastPlannedPos(JointVector{0, 10, -20, 0, 40, 0});
        installRobot(1, robot);
        initPalletModule(1);
        PalletUnit u;
        u.setUsePalletType(1);
        u.graphicHolder(0).setXYNum(2, 1);
        u.setWorkpieceData(100, 100, 50);
        u.setPoseAutorotation(true);
        getPalletConfigSet(0)->setUnit(kPallet, u);
        run = getPalletRun(0);
        run->clearPalletStatus(kPallet);
    }
    void TearDown() override
    {
        run->clearPalletStatus(kPallet);
        installRobot(1, nullptr);
    }
    // The base pose of the arm with joint six at j6 degrees (the user frame is the base).
    void poseAtJointSix(double j6, double pose[7]) const
    {
        const double joints[7] = {0, 10, -20, 0, 40, j6, 0};
        robot->ACStoMCS(joints, pose, true);
    }
    bool reachable(const double pose[7]) const
    {
        double joints[10] = {};
        return robot->MCStoACSByRef(pose, joints);
    }
    // PALON of the next piece (count 0 is the first piece of a stacking pallet).
    void startNextPiece()
    {
        ASSERT_EQ(run->startPalletWork(kPallet, 0, VarName(), VarName(), VarName(), false), PAL_OK);
    }

    std::shared_ptr<Robot> robot;
    PalletRun* run = nullptr;
};

TEST_F(PalletRotationTest, TheSmallestTurnThatReachesWinsTurningPositiveFirst)
{
    struct Case {
        double j6;  // joint six of the taught pose, degrees
        double turn;  // the turn found, degrees
        int tries;  // inverse kinematics calls: rz0, +1, -1, +2, -2, ...
    };
    const Case cases[] = {
        {0, 0, 1},  // reachable as taught: nothing but the saved rotation changes
        {-44.5, 25, 50},  // +25 reaches 19.5 degrees before -25 is tried
        {44.5, -25, 51},  // -25 is tried after +25, which fails
        {-21.5, 2, 4},   {21.5, -2, 5},
    };
    for (const Case& c : cases) {
        run->clearPalletStatus(kPallet);
        startNextPiece();
        double pose[7];
        poseAtJointSix(c.j6, pose);
        const double taught[7] = {pose[0], pose[1], pose[2], pose[3], pose[4], pose[5], pose[6]};
        run->caclAttitudeAutoRotation(kPallet, pose);
        EXPECT_EQ(run->lastRotationTries(), c.tries) << c.j6;
        EXPECT_NEAR(pose[5], taught[5] + c.turn * KIN_PI / 180, 1e-9) << c.j6;
        for (int i = 0; i < 5; ++i) EXPECT_EQ(pose[i], taught[i]) << c.j6 << " [" << i << "]";
        EXPECT_TRUE(reachable(pose)) << c.j6;
        run->clearPalletOnFlags();
    }
}

TEST_F(PalletRotationTest, LaterPiecesStartFromTheFirstPiecesRotation)
{
    startNextPiece();
    double first[7];
    poseAtJointSix(44.5, first);
    const double rz0 = first[5];
    run->caclAttitudeAutoRotation(kPallet, first);
    ASSERT_NEAR(first[5], rz0 - 25 * KIN_PI / 180, 1e-9);
    ASSERT_EQ(run->endPalletWork(kPallet, VarName()), PAL_OK);

    // The second piece's own rotation is replaced by the saved one, which reaches at once.
    startNextPiece();
    double second[7];
    poseAtJointSix(0, second);
    second[5] += 1.0;
    run->caclAttitudeAutoRotation(kPallet, second);
    EXPECT_EQ(run->lastRotationTries(), 1);
    EXPECT_NEAR(second[5], rz0 - 25 * KIN_PI / 180, 1e-9);
    ASSERT_EQ(run->endPalletWork(kPallet, VarName()), PAL_OK);
}

TEST_F(PalletRotationTest, AnUnreachablePoseStopsAfter360TriesTurnedHalfWayRound)
{
    startNextPiece();
    double pose[7];
    poseAtJointSix(0, pose);
    pose[0] += 5000.0;  // out of reach in every orientation
    pose[5] = 0.3;
    run->caclAttitudeAutoRotation(kPallet, pose);
    EXPECT_EQ(run->lastRotationTries(), 360);
    EXPECT_NEAR(pose[5], 0.3 - KIN_PI, 1e-9);  // 0.3 + 180 degrees, within -pi to pi

    // Without the unit's switch nothing is tried and the pose stays.
    run->clearPalletStatus(kPallet);
    getPalletConfigSet(0)->withUnit(kPallet, [](PalletUnit& u) { u.setPoseAutorotation(false); });
    startNextPiece();
    double kept[7];
    poseAtJointSix(44.5, kept);
    const double rz = kept[5];
    run->caclAttitudeAutoRotation(kPallet, kept);
    EXPECT_EQ(run->lastRotationTries(), 0);
    EXPECT_EQ(kept[5], rz);
}

// The search asks the full inverse kinematics only for the taught pose and the silent closed
// form for the turned ones: it must still end where a search asking the full solve at every
// try ends, next to the sixth joint's limit and next to the wrist singularity too, and print at
// most the taught pose's failure line.
TEST_F(PalletRotationTest, TheSearchEndsWhereAFullSolveAtEveryTryEnds)
{
    auto fullSearch = [&](double pose[7]) {
        int tries = 0;
        for (int i = 0;; ++i) {
            double base[7] = {0, 0, 0, 0, 0, 0, pose[6]};
            robot->UCStoMCS(pose, robot->curUserNum(), base);
            ++tries;
            if (reachable(base) || i >= 359) break;
            double rz = pose[5] + ((i % 2 == 0) ? 1.0 : -1.0) * (i + 1) * (KIN_PI / 180);
            while (rz > KIN_PI) rz -= 2 * KIN_PI;
            while (rz < -KIN_PI) rz += 2 * KIN_PI;
            pose[5] = rz;
        }
        return tries;
    };
    struct Case {
        double j5, j6;  // the taught pose's joints five and six, degrees
    };
    const Case cases[] = {
        {40, 20.0}, {40, -20.0}, {40, 20.0001}, {40, -20.0001},  {40, 20.6},   {40, -20.4},   {40, 179.5}, {40, -179.5},
        {0, 0},     {0, 25},     {0.001, 30.2}, {-0.001, -30.2}, {0.05, 21.3}, {1e-7, -45.0}, {90, 33.3},
    };
    for (const Case& c : cases) {
        run->clearPalletStatus(kPallet);
        startNextPiece();
        const double joints[7] = {0, 10, -20, 0, c.j5, c.j6, 0};
        double pose[7];
        robot->ACStoMCS(joints, pose, true);
        double expected[7];
        std::copy(pose, pose + 7, expected);
        const int expectedTries = fullSearch(expected);
        testing::internal::CaptureStdout();
        run->caclAttitudeAutoRotation(kPallet, pose);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(run->lastRotationTries(), expectedTries) << c.j5 << " " << c.j6;
        EXPECT_EQ(pose[5], expected[5]) << c.j5 << " " << c.j6;
        EXPECT_LE(std::count(printed.begin(), printed.end(), '\n'), 1) << c.j5 << " " << c.j6 << ": " << printed;
        run->clearPalletOnFlags();
    }
}

}  // namespace
