// Backlash compensation of motion targets on the six-axis test arm.
#include <gtest/gtest.h>

#include <vector>

#include "interpolation/robot_model_proxy.h"
#include "robot/axis_monitors.h"
#include "test_motion_calc_fixture.h"

namespace {

using namespace motiontest;

class Backlash : public MotionFixture {
protected:
    // The robot part of a joint target with axis 1 at a, the rest at rest.
    static std::vector<double> joints(double a) { return {a, 0, 0, 0, 0, 0, 0}; }
    double compensate(double a)
    {
        std::vector<double> t = joints(a);
        robot->compensateBacklash(t.data(), 0, false);
        return t[0];
    }
};

TEST_F(Backlash, ReversalsGoOnePlayFurtherOnce)
{
    robot->mutableParams().robotAxes[0].backlash = 0.05;
    struct Step {
        double target, handedOn;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        // The first target only learns the direction from where the axis stands.
        {"reversal on the third target", {{10, 10}, {20, 20}, {15, 14.95}, {12, 12}}},
        {"first target back from the start", {{-5, -5}, {-8, -8}, {-2, -1.95}}},
        // A move back within the position resolution (0.01) is no reversal.
        {"back by less than the resolution", {{10, 10}, {20, 20}, {19.995, 19.995}, {25, 25}}},
        // Back up again from 14.95: the move of 3 plus the play.
        {"two reversals", {{10, 10}, {20, 20}, {15, 14.95}, {18, 18.0}, {19, 19}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        robot->monitorState().backlashDirections[0] = 0;
        for (const Step& s : c.steps) EXPECT_NEAR(compensate(s.target), s.handedOn, 1e-9) << s.target;
    }
}

// A target whose plan failed was never reached: the next target is taken from where the axis
// went before it, and a plan of no compensated target withdraws nothing.
TEST_F(Backlash, AFailedPlanWithdrawsItsTargets)
{
    robot->mutableParams().robotAxes[0].backlash = 0.05;
    robot->monitorState().backlashDirections[0] = 0;
    const auto planned = [&](double a) {
        const double out = compensate(a);
        robot->backlashPlanStarted();
        return out;
    };
    EXPECT_NEAR(planned(5), 5, 1e-9);
    EXPECT_NEAR(planned(12), 12, 1e-9);
    EXPECT_NEAR(planned(175), 175, 1e-9);
    robot->withdrawBacklashTargets();
    EXPECT_NEAR(planned(20), 20, 1e-9) << "no reversal from 12 to 20";
    EXPECT_NEAR(planned(25), 25, 1e-9);
    robot->backlashPlanStarted();  // a move of the pendant's, no target of a job
    robot->withdrawBacklashTargets();
    EXPECT_NEAR(planned(22), 21.95, 1e-9);
    // A failure of a plan that took a reversal takes it back too.
    EXPECT_NEAR(planned(30), 30.0, 1e-9);
    robot->withdrawBacklashTargets();
    EXPECT_NEAR(planned(20), 20, 1e-9) << "still going down from 22";
}

TEST_F(Backlash, WithoutPlayTargetsComeBackUnchanged)
{
    const std::vector<std::vector<double>> moves = {
        {10, 20, -30, 15, 40, 5}, {-10, 25, -20, -15, 30, 0}, {10, 20, -30, 15, 40, 5}};
    for (const auto& q : moves) {
        std::vector<double> t = q;
        t.push_back(0);
        robot->compensateBacklash(t.data(), 0, false);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(t[static_cast<size_t>(i)], q[static_cast<size_t>(i)], 1e-9) << i;
        // The same position as a base-frame pose.
        JointVector rad(6, 0.0), pose(6, 0.0);
        for (int i = 0; i < 6; ++i) rad[i] = q[static_cast<size_t>(i)] * DEG;
        ASSERT_EQ(motionLibrary(*robot)->calcForwardKin(rad, pose), 0x20000000u);
        std::vector<double> p(14, 0.0);
        for (int i = 0; i < 6; ++i) p[static_cast<size_t>(i)] = pose[i];
        p[7] = 123.0;  // an external value the robot part leaves alone
        robot->compensateBacklash(p.data(), 1, false);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(p[static_cast<size_t>(i)], pose[i], 1e-9) << i;
        EXPECT_EQ(p[7], 123.0);
    }
}

}  // namespace
