// Moves of the robot with its external axes in a job: the checks that refuse them, and the
// values, speeds and sync setting that their runs hand to the calculation.
#include <gtest/gtest.h>

#include "foundation/controller_state.h"
#include "interpreter/sync_move_runs.h"
#include "job_fixture.h"

using namespace testsupport;

namespace {

// Each position is 21 numbers: seven that describe the point, seven robot values and seven
// external-axis values. The first number is the coordinate type the run passes on, 0 for E001's
// joint angles and 1 for the poses of E002 and E003.
const char* kExtPositions =
    "E001 = 0,0,0,0,0,0,0,1,2,3,4,5,6,0,100.5,-20,0,0,0,0,0\n"
    "E002 = 1,1,2,1,0,0,0,400,0,600,3.1,0,1.5,0,45,0,0,0,0,0,0\n"
    "E003 = 1,1,2,1,0,0,0,420,10,600,3.1,0,1.5,0,90,0,0,0,0,0,0\n";

// One job line or pair with the state of the host it is checked against. An empty list of codes
// means the check must let the job through.
struct SyncCheckCase {
    const char* name;
    const char* body;
    int externalAxes;
    bool following;
    bool calibrated;
    std::vector<int> codes;
};

// Neighbouring rows differ in the one thing that decides the result. An uncalibrated positioner
// refuses SYNC = 1 but not SYNC = 0, and a MOVCEXT followed by a TIMER is refused while two in a
// row pass as one arc.
const SyncCheckCase kSyncMoveChecks[] = {
    {"joint move", "MOVJEXT E001 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0\n", 2, false, true, {}},
    {"no external axis", "MOVJEXT E001 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0\n", 0, false, true, {0x1614}},
    {"inside a gear", "MOVLEXT E002 V = 80 mm/s PL = 0 ACC = 10 DEC = 10 SYNC = 0 0\n", 2, true, true, {0x1616}},
    {"sync on an uncalibrated positioner",
     "MOVLEXT E002 V = 80 mm/s PL = 0 ACC = 10 DEC = 10 SYNC = 1 0\n",
     2,
     false,
     false,
     {0x1617}},
    {"sync 0 on an uncalibrated positioner",
     "MOVLEXT E002 V = 80 mm/s PL = 0 ACC = 10 DEC = 10 SYNC = 0 0\n",
     2,
     false,
     false,
     {}},
    {"orphaned arc",
     "MOVCEXT E002 V = 80 mm/s PL = 0 ACC = 10 DEC = 10 SYNC = 0 0\nTIMER T = 1\n",
     2,
     false,
     true,
     {0x161f}},
    {"arc pair",
     "MOVCEXT E002 V = 80 mm/s PL = 0 ACC = 10 DEC = 10 SYNC = 0 0\n"
     "MOVCEXT E003 V = 80 mm/s PL = 0 ACC = 10 DEC = 10 SYNC = 0 0\n",
     2,
     false,
     true,
     {}},
};

class SyncMoveChecks : public JobFixture, public ::testing::WithParamInterface<SyncCheckCase> {};
class SyncMoveRuns : public JobFixture {};

}  // namespace

TEST_P(SyncMoveChecks, PreCheck)
{
    const SyncCheckCase& c = GetParam();
    setMode(2);
    // The host's state has to be in place before prepare, because the check that reads it runs in
    // there.
    host.externalAxes = c.externalAxes;
    host.following = c.following;
    host.positionerCalibrated = c.calibrated;
    bool ok = false;
    prepare(c.body, ok, kExtPositions);
    EXPECT_EQ(ok, c.codes.empty()) << c.name;
    // The whole list is compared, so a second message for the same job fails the case too.
    EXPECT_EQ(codes(), c.codes) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Jobs, SyncMoveChecks, ::testing::ValuesIn(kSyncMoveChecks),
                         [](const ::testing::TestParamInfo<SyncCheckCase>& info) {
                             std::string s = info.param.name;
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so the spaces of the readable names are replaced.
                             // Names must still differ afterwards.
                             for (char& ch : s)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return s;
                         });

TEST_F(SyncMoveRuns, EachHandsRobotAndExternalValuesToItsCalculation)
{
    host.externalAxes = 2;
    // The ratio scales the programmed speeds and accelerations, so the values expected below are
    // half of what the job lines alone would give.
    host.rs.speedRatio = 0.5;
    host.rs.maxCartAcc = 2000;
    bool ok = false;
    auto run = prepare(
        "MOVJEXT E001 VJ = 50 % PL = 3 ACC = 10 DEC = 20 0\n"
        "MOVLEXT E002 V = 100 mm/s PL = 2 ACC = 20 DEC = 30 SYNC = 1 0\n"
        "MOVCEXT E002 V = 80 mm/s PL = 0 ACC = 10 DEC = 10 SYNC = 0 0\n"
        "MOVCEXT E003 V = 80 mm/s PL = 0 ACC = 10 DEC = 10 SYNC = 0 0\n"
        "MOVJ P001 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0\n",
        ok, (std::string(kExtPositions) + "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n").c_str());
    ASSERT_TRUE(ok) << codes().size();
    interp::jobRun(*run, 1);
    // Five motion lines give four plans, since the two MOVCEXT lines are planned together as one
    // arc. The assertion also guards the indexing that follows.
    ASSERT_EQ(host.moves.size(), 4u);

    const PlannedMove& j = host.moves[0];
    EXPECT_EQ(j.kind, 32);
    EXPECT_EQ(j.count, 14);
    // The robot's seven values come first and the external seven after them, so index 7 is the
    // first external axis in each of these moves.
    EXPECT_EQ(j.values, (std::vector<double>{1, 2, 3, 4, 5, 6, 0, 100.5, -20, 0, 0, 0, 0, 0}));
    // 50 % of VJ times the speed ratio 0.5 gives 25.
    EXPECT_DOUBLE_EQ(j.first.speed, 25);
    EXPECT_EQ(j.coordType, 0);

    const PlannedMove& l = host.moves[1];
    EXPECT_EQ(l.kind, 33);
    EXPECT_EQ(l.sync, 1);
    EXPECT_EQ(l.coordType, 1);
    EXPECT_EQ(l.values[7], 45);
    EXPECT_DOUBLE_EQ(l.first.speed, 50);
    // One percent of the maximum is 2000 / 100 = 20; times the ratio 0.5 and ACC = 20 that makes
    // 200.
    EXPECT_DOUBLE_EQ(l.first.acc, 2000.0 / 100 * 0.5 * 20);
    EXPECT_DOUBLE_EQ(l.second.speed, 20);

    const PlannedMove& a = host.moves[2];
    EXPECT_EQ(a.kind, 34);
    EXPECT_EQ(a.sync, 0);
    // The first line of the pair supplies the middle point (E002) and the second the end point
    // (E003), external values included.
    EXPECT_EQ(a.mid[0], 400);
    EXPECT_EQ(a.mid[7], 45);
    EXPECT_EQ(a.values[0], 420);
    EXPECT_EQ(a.values[7], 90);

    // The moves with external axes are not blended into: the MOVJ after them starts anew.
    EXPECT_EQ(host.moves[3].kind, 1);
    EXPECT_EQ(host.rs.lastMotionType.load(), 1);
    EXPECT_EQ(host.freeSlotCount(), 6);
}

// A pair of joint points goes to the arc's calculation as the base-frame poses they reach
// (coordinate type 1, angles already in radians); the external values stay as taught.
TEST_F(SyncMoveRuns, ArcOfJointPointsIsHandedOverAsBasePoses)
{
    host.externalAxes = 1;
    bool ok = false;
    auto run = prepare(
        "MOVJEXT E001 VJ = 50 % PL = 0 ACC = 10 DEC = 20 0\n"
        "MOVCEXT E004 V = 80 mm/s PL = 0 ACC = 10 DEC = 10 SYNC = 0 0\n"
        "MOVCEXT E005 V = 80 mm/s PL = 0 ACC = 10 DEC = 10 SYNC = 0 0\n",
        ok,
        (std::string(kExtPositions) + "E004 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0,15,0,0,0,0,0,0\n" +
         "E005 = 0,0,0,0,0,0,0,20,20,30,40,50,60,0,30,0,0,0,0,0,0\n")
            .c_str());
    ASSERT_TRUE(ok) << codes().size();
    interp::jobRun(*run, 1);
    // The joint move is the first plan and the arc pair the second, hence index 1 below.
    ASSERT_EQ(host.moves.size(), 2u);
    const PlannedMove& a = host.moves[1];
    EXPECT_EQ(a.kind, 34);
    EXPECT_EQ(a.coordType, 1);
    EXPECT_EQ(a.unit, 1);
    // The fake host's pose of any joints is all zeros.
    for (int i = 0; i < 7; ++i) {
        // The taught joints are not zero (10, 20, 30 and so on), so zeros here show that the poses
        // replaced them.
        EXPECT_EQ(a.mid[static_cast<size_t>(i)], 0.0) << i;
        EXPECT_EQ(a.values[static_cast<size_t>(i)], 0.0) << i;
    }
    EXPECT_EQ(a.mid[7], 15);
    EXPECT_EQ(a.values[7], 30);
}
