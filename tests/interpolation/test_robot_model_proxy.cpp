// Building a robot's models from its parameter record, and the facade over them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "interp_fixtures.h"
#include "interpolation/interp_status.h"
#include "interpolation/interpolation.h"
#include "interpolation/jog_interp.h"
#include "interpolation/sync_interpolation.h"
#include "kinematics/error_cells.h"
#include "kinematics/inverse_kin_solver.h"
#include "kinematics/kin_status.h"

using namespace interptest;
using ::testing::HasSubstr;

namespace {

// The total is a separate argument so that a test can make the counts disagree. The external axes
// follow the robot's own in the list, are numbered from 1 again and form one group of count axes.
RobotModelParam withExternalAxes(int count, int total)
{
    RobotModelParam p = industrialParam();
    p.syncAxisCount = count;
    p.totalAxisCount = total;
    p.syncGroupNum = 1;
    p.syncType = {{count, 0, 0}};
    for (int k = 0; k < count; ++k) p.axes.push_back(axisParam(k + 1, 0, 0, 0, 0, AxisLimits{}));
    return p;
}

TEST(CreateRobotModelProxy, CountsAreCheckedBeforeAnythingIsBuilt)
{
    struct Case {
        const char* label;
        int robotAxes, syncAxes, total;
        int result;
    };
    // Result 1 means no robot axes, 2 means counts that do not fit. The row with 6 + 3 = 9 adds
    // up, but its record holds just 8 axes, so the sum alone is not enough to accept it.
    const Case cases[] = {
        {"no robot axes, total 0", 0, 0, 0, 1},
        {"no robot axes", 0, 2, 2, 1},
        {"counts do not add up", 6, 2, 7, 2},
        {"total too large", 6, 0, 7, 2},
        {"more counted than given", 6, 3, 9, 2},
        {"six robot axes", 6, 0, 6, 0},
        {"six and two", 6, 2, 8, 0},
    };
    for (const Case& c : cases) {
        // At most two external axes are really added, which is what leaves the row with three
        // short of an entry. The total given here is replaced below.
        RobotModelParam p = withExternalAxes(c.syncAxes > 2 ? 2 : c.syncAxes, 6);
        p.robotAxisCount = c.robotAxes;
        p.syncAxisCount = c.syncAxes;
        p.totalAxisCount = c.total;
        // An address that is compared but not dereferenced. If it is still there after a refusal,
        // the output was left untouched; a null pointer could not show the difference. On success
        // the caller owns the new object and deletes it.
        RobotModelProxy* sentinel = reinterpret_cast<RobotModelProxy*>(0x1);
        RobotModelProxy* out = sentinel;
        testing::internal::CaptureStdout();
        EXPECT_EQ(createRobotModelProxy(p, &out), c.result) << c.label;
        testing::internal::GetCapturedStdout();
        if (c.result != 0)
            EXPECT_EQ(out, sentinel) << c.label;
        else
            delete out;
    }
}

TEST(CreateRobotModelProxy, TheModelGetsTheSolverOfItsFamily)
{
    std::shared_ptr<RobotModelProxy> proxy = makeProxy();
    ASSERT_TRUE(proxy);
    ASSERT_NE(proxy->getRobotModel()->inverseKinSolver(), nullptr);
    // Compares addresses: the lookup by type row returns the same solver object that the model
    // holds.
    EXPECT_EQ(proxy->getRobotModel()->inverseKinSolver(), inverseKinSolverFor(typeRow(R_GENERAL_6S)));
    const JointVector q = degrees({10, -20, 30, 40, 50, 60});
    JointVector pose(6);
    ASSERT_EQ(proxy->calcForwardKin(q, pose), RBTINTERF_NO_ERROR);
    JointVector ref(q);
    // The reference is moved 0.01 rad away from the answer in joint 4, so a solver that merely
    // handed back its reference would fail the comparison with q.
    ref[3] += 0.01;
    JointVector out(6);
    ASSERT_EQ(proxy->calcInverseKin_RPY(pose, ref, out, IkConfig()), RBTINTERF_NO_ERROR);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], q[i], 1e-9) << "joint " << i + 1;

    // The other six-axis families never get the general solver: on the general arm's table
    // their own closed forms do not hold either, so they get none (the table's row is refused).
    for (RobotType type : {R_GENERAL_6S_1, R_SIXAXIS_SPRAY_QMV}) {
        // Only the type changes and the link table stays. Result 3 differs from 1 and 2 in that a
        // proxy is still handed over, but its model has no solver.
        RobotModelParam p = industrialParam();
        p.robotType = type;
        testing::internal::CaptureStdout();
        std::shared_ptr<RobotModelProxy> other;
        EXPECT_EQ(createRobotModelProxy(p, other), 3) << type;
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(other) << type;
        EXPECT_EQ(other->getRobotModel()->inverseKinSolver(), nullptr) << type;
        JointVector none(6, 0.5);
        EXPECT_EQ(other->calcInverseKin_RPY(pose, ref, none, IkConfig()), KIN_UNSUPPORTED_TYPE) << type;
    }
}

// A link table the closed form was not derived for (here the textbook PUMA 560: joint 2 has
// no offset of 90 degrees and axis 3 the opposite twist) builds a robot that moves joint by
// joint but refuses every Cartesian target, and says which row.
TEST(CreateRobotModelProxy, ALinkTableTheSolverDoesNotCoverIsRefusedWithItsRow)
{
    // Columns in the order axisParam takes them after the axis number: twist in degrees, link
    // length in mm, a column of zeros, link offset in mm.
    static const double puma[6][4] = {{90, 0, 0, 0},     {0, 431.8, 0, 0}, {-90, 20.3, 0, 150.05},
                                      {90, 0, 0, 431.8}, {-90, 0, 0, 0},   {0, 0, 0, 0}};
    RobotModelParam p = industrialParam();
    for (int i = 0; i < 6; ++i)
        p.axes[static_cast<std::size_t>(i)] =
            axisParam(i + 1, puma[i][0], puma[i][1], puma[i][2], puma[i][3], AxisLimits{});
    std::shared_ptr<RobotModelProxy> proxy;
    testing::internal::CaptureStdout();
    EXPECT_EQ(createRobotModelProxy(p, proxy), 3);
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                HasSubstr("Robot_A: link row 2 is not covered by the inverse kinematics of R_GENERAL_6S"));
    ASSERT_TRUE(proxy);
    // Rows count from 1. Rows 2 and 3 both differ from the covered table, and the first of them is
    // the one reported.
    EXPECT_EQ(proxy->getRobotModel()->refusedLinkRow(), 2);
    EXPECT_EQ(proxy->getRobotModel()->inverseKinSolver(), nullptr);
    const JointVector q = degrees({10, -20, 30, 40, 50, 60});
    JointVector pose(6);
    // Forward kinematics needs no solver, so it still works for this robot. The inverse then fails
    // for a pose that is certainly reachable, which rules out reach as the cause.
    ASSERT_EQ(proxy->calcForwardKin(q, pose), RBTINTERF_NO_ERROR);
    JointVector out(6, 0.5);
    EXPECT_EQ(proxy->calcInverseKin_RPY(pose, q, out, IkConfig()), KIN_UNSUPPORTED_TYPE);

    // The covered table of the same robot builds with its solver and no refused row.
    std::shared_ptr<RobotModelProxy> covered;
    testing::internal::CaptureStdout();
    EXPECT_EQ(createRobotModelProxy(industrialParam(), covered), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(covered->getRobotModel()->refusedLinkRow(), 0);
}

TEST(CreateRobotModelProxy, ExternalAxesGoToASlaveModelOfType17)
{
    std::shared_ptr<RobotModelProxy> proxy;
    testing::internal::CaptureStdout();
    ASSERT_EQ(createRobotModelProxy(withExternalAxes(2, 8), proxy), 0);
    testing::internal::GetCapturedStdout();
    // Eight axes went in, but the robot's model keeps its own six and its own type; the other two
    // are found in the slave alone.
    EXPECT_EQ(proxy->getRobotModel()->axisCount(), 6);
    EXPECT_EQ(proxy->getRobotModel()->robotType(), R_GENERAL_6S);
    ASSERT_TRUE(proxy->hasSlaveModel());
    const auto& slave = proxy->getSlaveModel();
    EXPECT_EQ(slave->robotType(), 17);
    EXPECT_EQ(slave->axisCount(), 2);
    EXPECT_EQ(slave->syncGroupCount(), 1);
    EXPECT_EQ(slave->syncType(0), 2);
    // The facade built its synchronised interpolator on (slave, robot).
    const auto& sync = proxy->getSyncInterpolation();
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->getSlaveModel(), slave);
    EXPECT_EQ(sync->getModel(), proxy->getRobotModel());
    EXPECT_EQ(sync->getConfigPath(), "config/Robot_A.json");
    // Values the interpolator has before updateSyncCylinderIntersectParam is called. A newly
    // created one starts from them again, as the test with an attached slave checks.
    EXPECT_DOUBLE_EQ(sync->getStartAngle(), -KIN_PI / 2);
    EXPECT_DOUBLE_EQ(sync->getTotalAngle(), 2 * KIN_PI);
    EXPECT_DOUBLE_EQ(sync->getPosHfHq()[2], 20.0);
}

TEST(CreateRobotModelProxy, RobotSettingsReachTheModelButNotTheSlave)
{
    RobotModelParam p = withExternalAxes(1, 7);
    p.upsideDown = true;
    // Seven different values, the last of which is read back, so a copy that stopped after six
    // would show.
    p.coupleCoe = {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}};
    p.eulerAngle = "ZYX";
    p.maxVel = 1234.0;
    std::shared_ptr<RobotModelProxy> proxy;
    testing::internal::CaptureStdout();
    ASSERT_EQ(createRobotModelProxy(p, proxy), 0);
    testing::internal::GetCapturedStdout();
    const RobotModel& m = *proxy->getRobotModel();
    EXPECT_TRUE(m.upsideDown());
    EXPECT_DOUBLE_EQ(m.coupleCoe()[6], 0.7);
    EXPECT_EQ(m.eulerConvention(), RobotModel::ZYX);
    EXPECT_DOUBLE_EQ(m.maxVel(), 1234.0);
    const RobotModel& s = *proxy->getSlaveModel();
    EXPECT_FALSE(s.upsideDown());
    EXPECT_DOUBLE_EQ(s.coupleCoe()[6], 0.0);
    // The exception among these settings: maxVel reaches the slave as well, while the mounting and
    // the coupling coefficients stay with the robot.
    EXPECT_DOUBLE_EQ(s.maxVel(), 1234.0);
}

// The lower limit, DeRatedVel and MaxDecel must not be positive; the upper limit, RatedVel and
// MaxAcc must not be negative. A wrong sign gives a printed warning, yet creation returns 0 and
// the axis stays in the model.
TEST(CreateRobotModelProxy, LimitSignsArePrintedAndTheAxisIsKept)
{
    struct Case {
        const char* label;
        void (*spoil)(AxisParam&);
    };
    // The last row matters because a NaN compares false with everything: a plain check for a value
    // below 0 would let it through without a warning.
    const Case cases[] = {
        {"NegSWLimit positive", [](AxisParam& a) { a.NegSWLimit = 10; }},
        {"PosSWLimit negative", [](AxisParam& a) { a.PosSWLimit = -1; }},
        {"RatedVel negative", [](AxisParam& a) { a.RatedVel = -1; }},
        {"DeRatedVel positive", [](AxisParam& a) { a.DeRatedVel = 1; }},
        {"MaxAcc negative", [](AxisParam& a) { a.MaxAcc = -1; }},
        {"MaxDecel positive", [](AxisParam& a) { a.MaxDecel = 1; }},
        {"MaxAcc not a number", [](AxisParam& a) { a.MaxAcc = std::nan(""); }},
    };
    for (const Case& c : cases) {
        RobotModelParam p = industrialParam();
        c.spoil(p.axes[2]);
        std::shared_ptr<RobotModelProxy> proxy;
        testing::internal::CaptureStdout();
        ASSERT_EQ(createRobotModelProxy(p, proxy), 0) << c.label;
        const std::string out = testing::internal::GetCapturedStdout();
        // One message per axis, in order. The warning has to come third, after two good axes and
        // before three more, which ties it to the axis that was spoiled.
        EXPECT_EQ(out,
                  "paramLmt is ok\nparamLmt is ok\n\n\nparamLmt may be ERROR\n\n"
                  "paramLmt is ok\nparamLmt is ok\nparamLmt is ok\n")
            << c.label;
        EXPECT_EQ(proxy->getRobotModel()->axisCount(), 6) << c.label;
    }
}

TEST(CreateRobotModelProxy, DuplicateAxisIdLeavesTheSecondOut)
{
    RobotModelParam p = industrialParam();
    // Axis 4 takes the number of axis 3. The later entry is dropped and the axes behind it move
    // down by one, so index 3, counted from 0, now holds the former axis 5. Creation still returns
    // 0.
    p.axes[3].axisNum = p.axes[2].axisNum;
    std::shared_ptr<RobotModelProxy> proxy;
    testing::internal::CaptureStdout();
    ASSERT_EQ(createRobotModelProxy(p, proxy), 0);
    testing::internal::GetCapturedStdout();
    const RobotModel& m = *proxy->getRobotModel();
    ASSERT_EQ(m.axisCount(), 5);
    EXPECT_DOUBLE_EQ(m.axisAt(3)->d, 0.0);  // former axis 5
    EXPECT_DOUBLE_EQ(m.axisAt(2)->a, 130.0);  // axis 3 stays
    EXPECT_FALSE(proxy->hasSlaveModel());
    EXPECT_FALSE(proxy->getSyncInterpolation());
}

// A robot with its own six axes and no external ones, so the proxy has neither a slave model nor a
// synchronised interpolator until a test adds one.
class FacadeWithoutSlave : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::internal::CaptureStdout();
        proxy = makeProxy();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(proxy);
    }
    std::shared_ptr<RobotModelProxy> proxy;
};

TEST_F(FacadeWithoutSlave, SynchronisedOperationsAreRefused)
{
    EXPECT_FALSE(proxy->hasSlaveModel());
    EXPECT_FALSE(proxy->getSyncInterpolation());
    JointVector pose(6);
    EXPECT_EQ(proxy->calcSlaveForwardKin(JointVector(2, 0.0), pose), SYNC_NO_SLAVE_MODEL);
    const double p6[6] = {1, 2, 3, 0, 0, 0};
    EXPECT_EQ(proxy->updateSyncPositionerTransMatrix(1, p6, p6), SYNC_NO_SLAVE_MODEL);
    const double angles[2] = {0, 1}, gun[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(proxy->updateSyncCylinderIntersectParam(angles, gun), SYNC_NO_SLAVE_MODEL);
    TrackParam track;
    track.enabled = true;
    proxy->setTrackParam(track);  // nothing to change, nothing to crash
    // setTrackParam has no status to return, so the model is inspected: without a slave the
    // setting must not end up on the robot instead.
    EXPECT_FALSE(proxy->getRobotModel()->trackParam().enabled);
    // Without a slave, no synchronised interpolator can be built.
    proxy->createSyncInterpolation();
    EXPECT_FALSE(proxy->getSyncInterpolation());
}

TEST_F(FacadeWithoutSlave, SettingsAreForwardedToTheModel)
{
    // A reference to the model the proxy holds, so each call below shows up here without fetching
    // the model again.
    const RobotModel& m = *proxy->getRobotModel();
    proxy->setStopPlanFlag(true);
    EXPECT_TRUE(m.stopPlanFlag());
    EXPECT_TRUE(proxy->getStopPlanFlag());
    proxy->setStopPlanFlag(false);
    EXPECT_FALSE(m.stopPlanFlag());

    proxy->setPalletDynamicLimit(120.0, -30.0);
    EXPECT_DOUBLE_EQ(m.palletDynamicLimitMax(), 120.0);
    EXPECT_DOUBLE_EQ(m.palletDynamicLimitMin(), -30.0);
    proxy->setScaraPitch(20.0);
    EXPECT_DOUBLE_EQ(m.scaraPitch(), 20.0);

    // Upper bounds for x, y and z first, then the lower ones. The position checked next is 1 mm
    // above the upper z bound of 300 and inside the others, so the code must name z.
    const RobotRange range{500, 400, 300, -500, -400, -100};
    EXPECT_EQ(proxy->updateRobotRange(range), RBTINTERF_NO_ERROR);
    EXPECT_EQ(m.checkRectLimit(JointVector{0, 0, 301, 0, 0, 0}), RANGE_Z_OVERLIMIT);

    // Position, then three angles, here 90 degrees about z. In the matrix, element (1, 3) is the y
    // position 20 and element (1, 0) is sin 90 = 1, which is compared with a tolerance because it
    // is computed.
    const double frame[6] = {10, 20, 30, 0, 0, KIN_PI / 2};
    const double param[4] = {1, 2, 3, 4};
    EXPECT_EQ(proxy->updateCylinderIntersectParam(frame, param), RBTINTERF_NO_ERROR);
    EXPECT_DOUBLE_EQ(m.cylinderTransMatrix()(1, 3), 20.0);
    EXPECT_NEAR(m.cylinderTransMatrix()(1, 0), 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(m.cylinderParam()[3], 4.0);

    EXPECT_EQ(proxy->updateUserTransMatrix(frame), RBTINTERF_NO_ERROR);
    EXPECT_DOUBLE_EQ(proxy->getUserTransMatrix()(2, 3), 30.0);
}

TEST_F(FacadeWithoutSlave, KinematicsRoundTrip)
{
    // Joint 5 is well away from 0, where joints 4 and 6 would turn about the same line and just
    // their combined angle would be determined. The angles can therefore be compared one by one.
    const JointVector q = degrees({10, 20, -15, 30, 40, -50});
    JointVector pose(6);
    ASSERT_EQ(proxy->calcForwardKin(q, pose), RBTINTERF_NO_ERROR);
    Matrix4 flange;
    ASSERT_EQ(proxy->calcForwardKinMatrix(q, flange), RBTINTERF_NO_ERROR);
    EXPECT_LT((proxy->poseToMatrix(pose) - flange).cwiseAbs().maxCoeff(), 1e-9);
    const JointVector back = proxy->matrixToPose(flange);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], pose[i], 1e-9);

    // The same target is solved twice, once as a pose and once as a matrix. With q as the
    // reference, both ways must return the configuration the pose was made from.
    IkConfig config;
    JointVector out(6);
    ASSERT_EQ(proxy->calcInverseKin_RPY(pose, q, out, config), RBTINTERF_NO_ERROR);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], q[i], 1e-7) << i;
    Matrix4 target = flange;
    JointVector out2(6);
    ASSERT_EQ(proxy->calcInverseKinDirect(target, q, out2, nullptr, config), RBTINTERF_NO_ERROR);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out2[i], q[i], 1e-7) << i;
}

TEST_F(FacadeWithoutSlave, CheckJointSpeedPicksTheModel)
{
    // 180 deg/s rated: one degree per millisecond is too fast by far, for axis 0.
    const JointVector a(6, 0.0);
    JointVector b(6, 0.0);
    // One degree in 1 ms is 1000 deg/s, above the rated 180. The same step in 10 ms is 100 deg/s
    // and passes. The code has nothing added because the axis index is 0.
    b[0] = 1.0 * DEG;
    EXPECT_EQ(proxy->checkJointSpeed(a, b, 0.001, 6, false), SPEED_AXIS_OVERLIMIT);
    EXPECT_EQ(proxy->checkJointSpeed(a, b, 0.01, 6, false), SPEED_NOOVERLIMIT);

    // A slave with slow axes: the same step passes on the robot and fails on the slave.
    RobotModelParam p = withExternalAxes(2, 8);
    // Index 6 is the first external axis, right behind the robot's six. At 10 deg/s it is too slow
    // for the step of 100 deg/s below, which the robot's first axis allows; the last argument of
    // checkJointSpeed chooses between them.
    p.axes[6].RatedVel = 10.0;
    std::shared_ptr<RobotModelProxy> withSlave;
    testing::internal::CaptureStdout();
    ASSERT_EQ(createRobotModelProxy(p, withSlave), 0);
    testing::internal::GetCapturedStdout();
    const JointVector s0(2, 0.0);
    JointVector s1(2, 0.0);
    s1[0] = 1.0 * DEG;
    EXPECT_EQ(withSlave->checkJointSpeed(s0, s1, 0.01, 2, false), SPEED_NOOVERLIMIT);
    EXPECT_EQ(withSlave->checkJointSpeed(s0, s1, 0.01, 2, true), SPEED_AXIS_OVERLIMIT);
}

TEST_F(FacadeWithoutSlave, ResetInterpolationLeavesTheOldObjectWorking)
{
    // Holding the old object keeps it alive through the reset. It also makes the comparison of
    // addresses meaningful, since the new object cannot be placed where the old one still is.
    std::shared_ptr<Interpolation> old = proxy->getInterpolation();
    proxy->resetInterpolation();
    ASSERT_NE(proxy->getInterpolation(), old);
    EXPECT_EQ(proxy->getInterpolation()->getModel(), proxy->getRobotModel());
    AxisPointSet points;
    const MotionRequest request =
        interptest::moveRequest(JointVector{10, 0, 0, 0, 0, 0}, 0.004, 50, 50, 50, PROFILE_QUINTIC);
    JointStart start;
    start.joints = JointVector(6, 0.0);
    EXPECT_EQ(old->calcJointInterp(request, start, points), RBTINTERF_NO_ERROR);
    EXPECT_NEAR(points[0]->back(), 10.0, 1e-9);
}

TEST_F(FacadeWithoutSlave, QuinticForwarding)
{
    QuinticCoeffs c;
    // A move from 0 to 1 in one unit of time, with zero speed and acceleration at both ends, is
    // 10t^3 - 15t^4 + 6t^5. At t = 0.5 this gives 1.25 - 0.9375 + 0.1875 = 0.5.
    proxy->calcQuinticPoly(0, 1, 0, 0, 0, 0, 1, c);
    double p;
    proxy->evalQuinticPoly(0.5, c, &p);
    EXPECT_NEAR(p, 0.5, 1e-12);
}

TEST_F(FacadeWithoutSlave, JogBeforeAndAfterCreation)
{
    AxisPointSet points;
    // Without a jog interpolator the proxy reports rest, and stepping or advancing does nothing,
    // so a caller may poll it before a jog has been set up.
    EXPECT_TRUE(proxy->isJogAtRest());
    proxy->jogStep({1.0});
    proxy->jogAdvance(points);  // no jog interpolator yet: nothing happens
    EXPECT_TRUE(points.empty());

    proxy->createJogInterp(JointVector(6, 0.0), JointVector(6, 10.0), JointVector(6, 100.0), 6, 0.001);
    ASSERT_TRUE(proxy->getJogInterp());
    EXPECT_EQ(proxy->getJogInterp()->axisCount(), 6);
    MotionSegment seg;
    // The queues are made here before advancing. One call to jogAdvance then adds a whole chunk of
    // JOG_CHUNK_POINTS to the first queue, not a single point.
    seg.reset(6);
    proxy->jogStep({1.0, 0, 0, 0, 0, 0});
    proxy->jogAdvance(seg.queues);
    EXPECT_EQ(seg.queues[0]->size(), static_cast<std::size_t>(JogInterp::JOG_CHUNK_POINTS));
    EXPECT_FALSE(proxy->isJogAtRest());
}

TEST(FacadeWithSlave, AttachedSlaveReachesTheSynchronisedInterpolator)
{
    testing::internal::CaptureStdout();
    auto proxy = makeProxy();
    auto partner = makeProxy();
    testing::internal::GetCapturedStdout();
    // The partner's model is shared, not copied: the track setting made at the end of this test
    // through proxy is read back from partner.
    proxy->setSlaveModel(partner->getRobotModel());
    EXPECT_TRUE(proxy->hasSlaveModel());
    EXPECT_FALSE(proxy->getSyncInterpolation());  // the robot creates it right after
    proxy->createSyncInterpolation();
    // Held by value, so that this interpolator outlives its replacement further down and can be
    // told apart from the new one by address.
    const auto sync = proxy->getSyncInterpolation();
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->getSlaveModel(), partner->getRobotModel());
    EXPECT_EQ(sync->getModel(), proxy->getRobotModel());

    JointVector pose(6);
    EXPECT_EQ(proxy->calcSlaveForwardKin(degrees({0, 10, 0, 0, 20, 0}), pose), RBTINTERF_NO_ERROR);
    EXPECT_EQ(pose.size(), 6);

    const double angles[2] = {0.5, 1.5}, gun[6] = {1, 2, 3, 4, 5, 6};
    // The second angle becomes the total angle. Of the six gun values, the third arrives as gama
    // and the fourth as the first element of the hf/hq position.
    EXPECT_EQ(proxy->updateSyncCylinderIntersectParam(angles, gun), RBTINTERF_NO_ERROR);
    EXPECT_DOUBLE_EQ(sync->getTotalAngle(), 1.5);
    EXPECT_DOUBLE_EQ(sync->getGama(), 3.0);
    EXPECT_DOUBLE_EQ(sync->getPosHfHq()[0], 4.0);

    // A second creation replaces the interpolator; the old one stays usable while held.
    proxy->createSyncInterpolation();
    EXPECT_NE(proxy->getSyncInterpolation(), sync);
    // The total angle is back at 2 pi instead of the 1.5 set above. Parameters are not carried
    // over to a new interpolator and have to be set again after each creation.
    EXPECT_DOUBLE_EQ(proxy->getSyncInterpolation()->getTotalAngle(), 2 * KIN_PI);

    TrackParam track;
    track.enabled = true;
    track.axis = 2;
    proxy->setTrackParam(track);
    EXPECT_TRUE(partner->getRobotModel()->trackParam().enabled);
    EXPECT_EQ(partner->getRobotModel()->trackParam().axis, 2);
}

TEST(FacadeWithSlave, PositionerFrameFollowsTheSelectedGroup)
{
    struct Case {
        const char* label;
        int number;
        int groupAxes;
        bool first, second;
    };
    // A number of 0 or 4 selects no frame, yet the call returns no error and the number is still
    // stored. A group value of 3 marks a track and sets one frame, not three.
    const Case cases[] = {
        {"no frame selected", 0, 2, false, false},
        {"number out of range", 4, 2, false, false},
        {"one-axis group", 1, 1, true, false},
        {"two-axis group", 1, 2, true, true},
        {"track group counts as one axis", 1, 3, true, false},
    };
    // Both frames have the same orientation and lie 100 mm apart along their common z, so the
    // second one expressed in the first is a plain shift of (0, 0, 100).
    const double pose1[6] = {100, 200, 300, 0, 0, KIN_PI / 2};
    const double pose2[6] = {100, 200, 400, 0, 0, KIN_PI / 2};
    for (const Case& c : cases) {
        RobotModelParam p = withExternalAxes(2, 8);
        p.syncType = {{c.groupAxes, 0, 0}};
        std::shared_ptr<RobotModelProxy> proxy;
        testing::internal::CaptureStdout();
        ASSERT_EQ(createRobotModelProxy(p, proxy), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(proxy->updateSyncPositionerTransMatrix(c.number, pose1, pose2), RBTINTERF_NO_ERROR) << c.label;
        EXPECT_EQ(proxy->getSlaveModel()->syncPositionerCoordNum(), c.number) << c.label;
        const auto& sync = *proxy->getSyncInterpolation();
        // Both sides are truth values: the first frame must hold the x of pose1 exactly when the
        // row expects it. The same comparison therefore also checks that the frame was left alone
        // in the other rows.
        EXPECT_EQ(sync.getSyncPositionerTransMatrix()(0, 3) == 100.0, c.first) << c.label;
        // The second axis's frame in the first one's: 100 mm along the first frame's z.
        EXPECT_EQ(std::fabs(sync.getSyncPositionerTransMatrix2()(2, 3) - 100.0) < 1e-9, c.second) << c.label;
    }
}

}  // namespace
