// The job manager's side of the external-axis and position instructions without a robot, and
// the gear master's entry of the drive map read from the controller file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "jobs/robot_job.h"
#include "temp_dir.h"

TEST(JobFollowHost, TheGearMasterIsLookedUpInTheRobotsDriveMap)
{
    testsupport::TempDir dir(true);
    ::mkdir("config", 0755);
    ASSERT_TRUE(testsupport::writeFile("config/controller.json",
                                       R"({"robot":[{"masterServoMap":[1,0,3]},{"masterServoMap":[4,"x"]}]})"));
    RobotJob first(1);
    RobotJob second(2);
    RobotJob third(3);
    // Axes count from 1, so axis 3 of the first robot reads the third entry, 3. Axis 0, an axis
    // past the end, an entry that is no number and a robot without an entry give -1.
    struct Case {
        RobotJob& job;
        int axis;
        int servo;
    } cases[] = {{first, 1, 1},  {first, 2, 0},  {first, 3, 3},   {first, 4, -1},
                 {first, 0, -1}, {second, 1, 4}, {second, 2, -1}, {third, 1, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(c.job.masterServoOf(c.axis), c.servo) << c.job.getRobotNumber() << " " << c.axis;
    // The file is now broken JSON. The same object that answered 1 before must answer -1, so an
    // earlier result may not be kept.
    ASSERT_TRUE(testsupport::writeFile("config/controller.json", "{"));
    EXPECT_EQ(first.masterServoOf(1), -1);
}

TEST(JobFollowHost, WithoutARobotNothingIsConvertedOrSelected)
{
    // No robot is set, so queries return false or 0. The two follow calls return nothing and only
    // have to come back.
    RobotJob job(1);
    const double in[7] = {1, 2, 3, 4, 5, 6, 0};
    double out[7] = {};
    EXPECT_FALSE(job.convertPosition(0, in, 1, out, 0));
    EXPECT_FALSE(job.currentPosition(0, out));
    EXPECT_FALSE(job.selectSyncGroup(1));
    EXPECT_EQ(job.syncGroupCount(), 0);
    EXPECT_EQ(job.externalAxisPositions(out, 7), 0);
    job.followStart(0, 1, 0.5);
    job.followEnd();
}
