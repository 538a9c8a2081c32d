// Joint values to drive values and back through the mechanical coupling of each robot type.
#include <gtest/gtest.h>

#include <vector>

#include "kinematics/robot_type.h"
#include "robot/axis_coupling.h"

namespace {

// Couple_Coe_1_2, _2_3, _3_4, _4_5, _4_6, _5_6 = 0.1 .. 0.6; _3_2 (not used by the coupling) 0.7.
const CouplingCoefficients kIssueCoefficients{{0.1, 0.2, 0.7, 0.3, 0.4, 0.5, 0.6}};

// Takes the vector by value because the coupling rewrites its array in place; the caller's joints
// stay usable as the reference.
std::vector<double> toDrives(RobotType type, std::vector<double> v)
{
    jointToMotorCoupling(typeRow(type).coupling, kIssueCoefficients, v.data(), static_cast<int>(v.size()));
    return v;
}

std::vector<double> toJoints(RobotType type, std::vector<double> v)
{
    motorToJointCoupling(typeRow(type).coupling, kIssueCoefficients, v.data(), static_cast<int>(v.size()));
    return v;
}

// The size check has to be an ASSERT: it leaves this helper before the loop could read past the
// end of want.
void expectNear(const std::vector<double>& got, const std::vector<double>& want, double tol)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "axis " << i + 1;
}

// A round trip shows only that the two directions are inverses, so an error made alike in both
// would pass; the next test pins the drive values.
TEST(AxisCoupling, JointToDriveToJointIsTheIdentityForEveryRobotType)
{
    // Coefficient sets with every entry non-zero, of both signs and of unequal size.
    const CouplingCoefficients sets[] = {
        kIssueCoefficients,
        {{-1.3, 2.7, 0.9, -0.45, 3.1, -2.2, 1.75}},
        {{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0}},
    };
    for (const RobotTypeRow& row : robotTypeTable) {
        for (const CouplingCoefficients& c : sets) {
            SCOPED_TRACE(row.name);
            std::vector<double> joints;
            // Unequal steps give each axis its own value (axis 1 is -170, axis 3 is -95.396), so
            // values that end up on the wrong axis are noticed.
            for (int i = 0; i < row.axisNum; ++i) joints.push_back(-170.0 + 37.3 * i + 0.001 * i * i);
            std::vector<double> v = joints;
            jointToMotorCoupling(row.coupling, c, v.data(), row.axisNum);
            motorToJointCoupling(row.coupling, c, v.data(), row.axisNum);
            expectNear(v, joints, 1e-12);
        }
    }
}

TEST(AxisCoupling, FourAndFiveAxisArmsGiveTheirJointsBack)
{
    struct Case {
        RobotType type;
        std::vector<double> joints;
        std::vector<double> drives;
    };
    // The five-axis drives can be recomputed from the coefficients: 30 - 0.2*20 = 26, 40 - 0.4*26
    // = 29.6, and 50 - 0.5*26 - 0.6*29.6 = 19.24. The later terms use drive values already
    // coupled, not the joints.
    const Case cases[] = {
        {R_FOURAXIS, {10, 20, 30, 40}, {10, 20, 18, 19.2}},
        {R_GENERAL_5S, {10, 20, 30, 40, 50}, {10, 20, 26, 29.6, 19.24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(typeRow(c.type).name);
        expectNear(toDrives(c.type, c.joints), c.drives, 1e-12);
        expectNear(toJoints(c.type, c.drives), c.joints, 1e-12);
    }
}

}  // namespace
