// The external axes of a robot in their sync groups: kinds, axis counts and the mapping
// between flat external-axis numbers and (group, axis in group).
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "robot_file_fixture.h"

namespace {

using robottest::configOf;

class SyncGroupsTest : public robottest::RobotFileTest {
protected:
    std::shared_ptr<Robot> make(int syncAxes, std::array<int, 3> kinds, int groups)
    {
        const RobotConfig c = configOf("A", 1, "R_GENERAL_6S", 1, 6, syncAxes, kinds, groups);
        StartupStatus::get().robotConfigs[0] = c;  // the model file follows it
        return createRobot(c, &slaves);
    }
};

TEST_F(SyncGroupsTest, KindsAndAxisCountsOfTheGroups)
{
    std::shared_ptr<Robot> robot = make(4, {{2, 1, 3}}, 3);
    struct Case {
        int g, type, axes;
    } cases[] = {{1, 2, 2}, {2, 1, 1}, {3, 3, 1}, {4, 0, 0}, {0, 0, 0}, {-1, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(robot->getSyncGroupType(c.g), c.type) << c.g;
        EXPECT_EQ(robot->getSyncGroupAxisNum(c.g), c.axes) << c.g;
    }
    std::shared_ptr<Robot> one = make(1, {{3, 2, 0}}, 1);  // only the first group configured
    EXPECT_EQ(one->getSyncGroupAxisNum(1), 1);
    EXPECT_EQ(one->getSyncGroupAxisNum(2), 0);
}

TEST_F(SyncGroupsTest, FlatNumbersAndGroupsMapBothWays)
{
    std::shared_ptr<Robot> robot = make(3, {{2, 1, 0}}, 2);
    const int expected[3][2] = {{0, 0}, {0, 1}, {1, 0}};
    for (int flat = 0; flat < 3; ++flat) {
        int g = -1, a = -1;
        robot->syncAxisToGroup(flat, g, a);
        EXPECT_EQ(g, expected[flat][0]) << flat;
        EXPECT_EQ(a, expected[flat][1]) << flat;
        int back = -1;
        robot->groupToSyncAxis(g, a, back);
        EXPECT_EQ(back, flat);
    }
    // Numbers the robot does not have leave the outputs alone.
    struct Refused {
        int flat, group, axis;
    } refused[] = {{3, 2, 0}, {-1, -1, 0}, {7, 1, 1}, {7, 0, 2}, {7, 0, -1}};
    for (const Refused& r : refused) {
        int g = 9, a = 9, f = 9;
        robot->syncAxisToGroup(r.flat, g, a);
        EXPECT_EQ(g, 9) << r.flat;
        EXPECT_EQ(a, 9) << r.flat;
        robot->groupToSyncAxis(r.group, r.axis, f);
        EXPECT_EQ(f, 9) << r.group << "," << r.axis;
    }
}

}  // namespace
