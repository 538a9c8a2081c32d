// A move inside a target-offset section gets its target through the robot's conversion:
// the offset added in its own coordinate type, a failed conversion reported.
#include <gtest/gtest.h>

#include <vector>

#include "job_test_support.h"
#include "kinematics/units.h"

namespace {

class TargetOffset : public jobtest::JobFixture {};

TEST_F(TargetOffset, TheJobManagerHandsTheConversionToItsRobot)
{
    const double off[7] = {10, 20, 30, 0.1, 0.2, 0.3, 0};
    const double in[7] = {100, 200, 300, 1, 2, 3, 0};
    double out[14] = {};
    ASSERT_TRUE(job->convertTargetCoord(1, off, 1, in, out));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], in[i] + off[i]) << i;

    const double far[7] = {6000, 0, 0, KIN_PI, 0, 0, 0};
    const size_t before = pendant.codes().size();
    EXPECT_FALSE(job->convertTargetCoord(0, off, 1, far, out));
    const std::vector<int> codes = pendant.codes();
    ASSERT_EQ(codes.size(), before + 1);
    EXPECT_EQ(codes.back(), 0x2623);

    job->setRobot(nullptr);
    EXPECT_FALSE(job->convertTargetCoord(1, off, 1, in, out));
    job->setRobot(robot);
}

}  // namespace
