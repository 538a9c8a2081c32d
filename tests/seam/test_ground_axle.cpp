// The ground rail of laser seam finding: the rail travel on a pose, and the start-up flags.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "seam/laser_sensor.h"
#include "temp_dir.h"

namespace {

struct RailCase {
    const char* name;
    double rail[3];
    double sync;
    double delta[3];
};

TEST(GroundAxle, RailTravelMovesThePoseAlongTheRailAndBack)
{
    const RailCase cases[] = {
        {"along y and half x", {0.5, 1, 0}, 100, {50, 100, 0}},
        {"slanted, y scaled", {1, 2, -4}, 10, {5, 10, -20}},
        {"negative travel", {0, -1, 0}, 30, {0, 30, 0}},
        {"y below the limit: no rail", {1, 0.00005, 1}, 100, {0, 0, 0}},
        {"unset direction", {9999, 9999, 9999}, 0, {0, 0, 0}},
    };
    for (const RailCase& c : cases) {
        SCOPED_TRACE(c.name);
        const double start[7] = {800, -120, 400, 0.1, -0.2, 0.3, 0};
        double pose[7];
        for (int i = 0; i < 7; ++i) pose[i] = start[i];
        SeamSpace::addGroundAxle(pose, c.sync, c.rail);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(pose[i], start[i] + c.delta[i], 1e-9) << i;
        for (int i = 3; i < 7; ++i) EXPECT_EQ(pose[i], start[i]) << i;
        SeamSpace::subtractGroundAxle(pose, c.sync, c.rail);
        for (int i = 0; i < 7; ++i) EXPECT_NEAR(pose[i], start[i], 1e-9) << i;
    }
}

TEST(GroundAxle, StartUpReadsEachRobotsFlagAndOnlyOneEnablesTheRail)
{
    testsupport::TempDir dir(true);
    for (int r = 1; r <= 4; ++r) SeamSpace::setGroundAxleFlag(r, 0);
    // No file: every rail stays off.
    SeamSpace::initGroundAxle();
    for (int r = 1; r <= 4; ++r) EXPECT_FALSE(SeamSpace::hasGroundAxle(r)) << r;

    ASSERT_EQ(::mkdir("craft", 0755), 0);
    ASSERT_EQ(::mkdir("craft/seamtrack", 0755), 0);
    ASSERT_TRUE(testsupport::writeFile(
        "craft/seamtrack/lasertrack.json",
        R"({"version":"1.0.8","robot1":{"groundAxle":1},"robot2":{"groundAxle":2},"robot3":{"groundAxle":"1"}})"));
    SeamSpace::setGroundAxleFlag(4, 1);
    SeamSpace::initGroundAxle();
    EXPECT_TRUE(SeamSpace::hasGroundAxle(1));
    // 2 applies the travel to tracked points but is no rail for the pendant and the planners.
    EXPECT_EQ(SeamSpace::groundAxleFlag(2), 2);
    EXPECT_FALSE(SeamSpace::hasGroundAxle(2));
    // A flag of another type reads as 0; a robot without the key keeps its flag.
    EXPECT_FALSE(SeamSpace::hasGroundAxle(3));
    EXPECT_TRUE(SeamSpace::hasGroundAxle(4));
    EXPECT_FALSE(SeamSpace::hasGroundAxle(0));
    EXPECT_FALSE(SeamSpace::hasGroundAxle(5));
}

}  // namespace
