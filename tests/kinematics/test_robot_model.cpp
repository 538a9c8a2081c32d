/*
 * Checks the axis container and the robot model on their own, without a bus or a running robot.
 * The container tests add, remove, append and clear axes, then compare what the group holds as a
 * list, by id, as plain pointers and as a direction flag. The model tests build a fresh model and
 * try values at a bound and just past it, so a changed comparison or test order shows up.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kin_fixtures.h"
#include "kinematics/axes_group.h"
#include "kinematics/kin_status.h"

using namespace kintest;

namespace {

// The number inside the axis and the id it is added under are separate: the append test puts axis
// number 11 into a group under id 1.
std::shared_ptr<Axis> axisWithId(int id)
{
    AxisParam p;
    p.axisNum = id;
    return std::make_shared<Axis>(p);
}

TEST(AxesGroup, AddKeepsOrderAndRefusesEmptyOrDuplicateAxes)
{
    AxesGroup group("g");
    for (int id : {1, 2, 3}) EXPECT_EQ(group.addAxis(axisWithId(id), id), RBTINTERF_NO_ERROR);
    EXPECT_EQ(group.addAxis(axisWithId(2), 2), AXES_GROUP_DUPLICATE_ID);
    EXPECT_EQ(group.addAxis(nullptr, 4), AXES_GROUP_NULL_AXIS);
    ASSERT_EQ(group.axisCount(), 3);
    EXPECT_EQ(group.axisMap().size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(group.axisAt(i)->axisNum, i + 1);
}

TEST(AxesGroup, RemoveAndClear)
{
    AxesGroup group("g");
    for (int id : {1, 2, 3}) group.addAxis(axisWithId(id), id);
    EXPECT_EQ(group.removeAxis(2), RBTINTERF_NO_ERROR);
    ASSERT_EQ(group.axisCount(), 2);
    EXPECT_EQ(group.axisAt(0)->axisNum, 1);
    EXPECT_EQ(group.axisAt(1)->axisNum, 3);
    EXPECT_EQ(group.removeAxis(7), AXES_GROUP_UNKNOWN_ID);
    EXPECT_EQ(group.clearAxes(), RBTINTERF_NO_ERROR);
    EXPECT_EQ(group.axisCount(), 0);
    EXPECT_EQ(group.clearAxes(), RBTINTERF_NO_ERROR);
    EXPECT_EQ(group.removeAxis(1), AXES_GROUP_UNKNOWN_ID);
}

TEST(AxesGroup, AppendSharesAxesAndKeepsExistingIds)
{
    AxesGroup a("robot");
    AxesGroup b("sync");
    for (int id : {1, 2, 3}) a.addAxis(axisWithId(id), id);
    for (int id : {1, 2}) b.addAxis(axisWithId(10 + id), id);
    const auto firstOfA = a.axisMap().at(1);
    a.appendAxes(b);
    // The list grows by both axes, 3 + 2 = 5, but ids 1 and 2 are taken, so the map stays at 3
    // entries and id 1 still gives the axis this group had before.
    EXPECT_EQ(a.axisCount(), 5);
    EXPECT_EQ(a.axisMap().size(), 3u);
    EXPECT_EQ(a.axisMap().at(1), firstOfA);
    EXPECT_EQ(a.axisAt(3), b.axisAt(0));  // shared, not copied
    // Appending a group to itself doubles it once.
    a.appendAxes(a);
    // 5 becomes 10; a loop that kept reading the end of the list while adding to it would not
    // finish.
    EXPECT_EQ(a.axisCount(), 10);
}

// The kinematics read the axes through the plain pointers and the forward flag: both must
// follow every change of the group.
TEST(AxesGroup, LinksAndDirectionFollowEveryChange)
{
    const auto expectLinks = [](const AxesGroup& g, bool forward, const char* step) {
        for (int i = 0; i < g.axisCount(); ++i) EXPECT_EQ(g.links()[i], g.axisAt(i).get()) << step << " " << i;
        EXPECT_EQ(g.allAxesForward(), forward) << step;
    };
    AxisParam reversedParam;
    reversedParam.AxisDirection = -1;
    AxesGroup a("robot"), b("sync");
    for (int id : {1, 2, 3}) a.addAxis(axisWithId(id), id);
    expectLinks(a, true, "add");
    // Id 9 is free in the receiving group, so the append also enters it in that group's map and
    // the removal below finds it.
    b.addAxis(std::make_shared<Axis>(reversedParam), 9);
    a.appendAxes(b);
    expectLinks(a, false, "append reversed");
    // The flag has to follow from the axes that remain: once the only reversed one is gone it must
    // turn true again.
    EXPECT_EQ(a.removeAxis(9), RBTINTERF_NO_ERROR);
    expectLinks(a, true, "remove reversed");
    EXPECT_EQ(a.removeAxis(2), RBTINTERF_NO_ERROR);
    expectLinks(a, true, "remove middle");
    a.addAxis(std::make_shared<Axis>(reversedParam), 5);
    expectLinks(a, false, "add reversed");
    a.clearAxes();
    EXPECT_EQ(a.axisCount(), 0);
    expectLinks(a, true, "clear");
}

TEST(RobotModel, NewModelHasIdentityFramesAndUnsetTrack)
{
    RobotModel model("Robot_B", "XYZ", R_GENERAL_6S, 1000, 2, 3, 4);
    EXPECT_EQ(model.modelName(), "Robot_B");
    EXPECT_EQ(model.groupName(), "Robot_B");
    EXPECT_EQ(model.configPath(), "config/Robot_B.json");
    EXPECT_EQ(model.toolTransMatrix(), Matrix4::Identity());
    EXPECT_EQ(model.userTransMatrix(), Matrix4::Identity());
    EXPECT_EQ(model.cylinderTransMatrix(), Matrix4::Identity());
    for (double r : model.trackParam().ratio) EXPECT_EQ(r, 9999.0);
    EXPECT_FALSE(model.stopPlanFlag());
    EXPECT_FALSE(model.upsideDown());
    EXPECT_EQ(model.maxJerk(), 4.0);
    // No box set yet: nothing is outside it.
    EXPECT_EQ(model.checkRectLimit(JointVector{1e9, -1e9, 1e9}), RANGE_NOOVERLIMIT);
}

TEST(RobotModel, RectLimitTestsXThenYThenZWithInclusiveBounds)
{
    RobotModel model("Robot_A", "XYZ", R_GENERAL_6S, 1, 1, 1, 1);
    model.setRange(RobotRange{100, 200, 300, -100, -200, -300});
    EXPECT_EQ(model.checkRectLimit(JointVector{100, 0, 0}), RANGE_NOOVERLIMIT);
    EXPECT_EQ(model.checkRectLimit(JointVector{-100, -200, -300}), RANGE_NOOVERLIMIT);
    // nextafter gives the smallest double above 100. Y and Z are out of range too, yet X is
    // reported because it is tested first.
    EXPECT_EQ(model.checkRectLimit(JointVector{std::nextafter(100.0, 200.0), 500, 500}), RANGE_X_OVERLIMIT);
    EXPECT_EQ(model.checkRectLimit(JointVector{0, -201, 500}), RANGE_Y_OVERLIMIT);
    EXPECT_EQ(model.checkRectLimit(JointVector{0, 0, 301}), RANGE_Z_OVERLIMIT);
    // Both values lie inside their ranges; the missing third one alone makes the check refuse.
    EXPECT_EQ(model.checkRectLimit(JointVector{0, 0}), RANGE_X_OVERLIMIT);  // not a position
}

TEST(RobotModel, J2J3SumLimitOnlyForThePalletizer)
{
    RobotModel pallet("Robot_A", "XYZ", R_FOURAXIS_PALLET, 1, 1, 1, 1);
    pallet.setPalletDynamicLimit(10, -10);
    // Only the last argument differs between these two calls. Summed as given, 0.1 + 0.1 = 0.2 is
    // far inside 10; taken as radians it is about 11.46 degrees and just outside.
    EXPECT_TRUE(pallet.isJ2J3SumOverLimit(JointVector{0, 0.1, 0.1, 0}, true));
    EXPECT_FALSE(pallet.isJ2J3SumOverLimit(JointVector{0, 0.1, 0.1, 0}, false));
    EXPECT_FALSE(pallet.isJ2J3SumOverLimit(JointVector{0, 5, 5, 0}, false));  // bound is inside
    EXPECT_TRUE(pallet.isJ2J3SumOverLimit(JointVector{0, -6, -5, 0}, false));
    EXPECT_TRUE(pallet.isJ2J3SumOverLimit(JointVector{0, 1}, false));  // no joint 3 to check
    RobotModel pallet1("Robot_A", "XYZ", R_FOURAXIS_PALLET_1, 1, 1, 1, 1);
    pallet1.setPalletDynamicLimit(10, -10);
    EXPECT_FALSE(pallet1.isJ2J3SumOverLimit(JointVector{0, 1, 1, 0}, true));
}

TEST(RobotModel, SyncGroupsStoreAtMostThreeKinds)
{
    RobotModel sync("Robot_A", "XYZ", SYNC_AXES_MODEL_TYPE, 1, 1, 1, 1);
    const int32_t kinds[4] = {1, 3, 2, 9};
    EXPECT_EQ(sync.setSyncGroups(2, kinds), 2);
    EXPECT_EQ(sync.syncGroupCount(), 2);
    EXPECT_EQ(sync.syncType(1), 3);
    // The return value is the number asked for, 4, although three are stored and the fourth kind,
    // 9, is dropped. Read syncGroupCount for what was kept.
    EXPECT_EQ(sync.setSyncGroups(4, kinds), 4);
    EXPECT_EQ(sync.syncGroupCount(), 3);
    EXPECT_EQ(sync.syncType(2), 2);
}

TEST(RobotModel, SphereCenterThroughFourPoints)
{
    const double c[3] = {10, -20, 30};
    const double r = 50;
    const double p1[3] = {c[0] + r, c[1], c[2]};
    const double p2[3] = {c[0], c[1] + r, c[2]};
    const double p3[3] = {c[0], c[1], c[2] + r};
    // 0.6 and 0.8 keep this point on the sphere, since 0.36 + 0.64 = 1. It is (-20, -60, 30), off
    // the plane of the other three, so the centre is determined.
    const double p4[3] = {c[0] - r * 0.6, c[1] - r * 0.8, c[2]};
    double out[3];
    EXPECT_EQ(RobotModel::calcSphereCenter(p1, p2, p3, p4, out), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c[i], 1e-9);
    // Coplanar points have no sphere: the centre is not finite (the caller reports it).
    const double flat1[3] = {0, 0, 0}, flat2[3] = {1, 0, 0}, flat3[3] = {0, 1, 0};
    const double flat4[3] = {1, 1, 0};
    RobotModel::calcSphereCenter(flat1, flat2, flat3, flat4, out);
    EXPECT_FALSE(std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]));
}

TEST(RobotModel, DoubleEqualIsStrictlyWithinMachineEpsilon)
{
    EXPECT_TRUE(isDoubleEqual(1.0, 1.0));
    EXPECT_TRUE(isDoubleEqual(1.0, 1.0 + 1e-16));
    // A difference of exactly this size already counts as different. DBL_EPSILON is slightly
    // larger, about 2.22044605e-16, so a plain "less than DBL_EPSILON" would fail here.
    EXPECT_FALSE(isDoubleEqual(0.0, 2.220446e-16));
    EXPECT_FALSE(isDoubleEqual(1.0, 1.0 + 4.5e-16));
}

}  // namespace
