// The drive collision check on drives whose collision bit the test sets.
#include <gtest/gtest.h>
#include <json/value.h>
#include <semaphore.h>

#include <vector>

#include "ethercat/servo_axis.h"
#include "ethercat/slave_base.h"
#include "ethercat/slave_manager.h"
#include "foundation/tasks/pendant_jog.h"
#include "robot/cycle_service.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "robot_records.h"

namespace {

// Feeds drive status words to the collision check and watches what it does to the axes, the jog
// and the running job. The drives point into arrays of the fixture: the tests write the status
// there and read back the speed limits. A reported collision latches, so the job is stopped once
// until the alarm is cleared. Each check is followed by flushCycleRequests(), which has to come
// before the stop counter is read.
class StopJob : public IRobotJob {
public:
    const JobRunState& jobRunState() const override { return state; }
    int robotJobStop() override { return ++stops; }
    JobRunState state;
    int stops = 0;
};

class NepCollisionCheck : public ::testing::Test {
protected:
    NepCollisionCheck()
    {
        const RobotModelParam p = testsupport::simpleModelParam(6, 0);
        robot = std::make_shared<Robot>(createRobotModel(p), testsupport::simpleRobotConfig(1, 1, 6, 0), p, &slaves);
        // One servo map entry per axis, matching the six drives wired up below.
        robot->setAxisServoMap(std::vector<int>(6, 0));
        for (int a = 0; a < 6; ++a) {
            Slave::SlaveBase& d = drive(a);
            // The drive reads and writes through these pointers, so status[a] is what axis a
            // reports and limit[a] is what it was told.
            d.StatusWord = &status[a];
            d.SpeedLimit = &limit[a];
            d.vendorId = 153;
        }
        robot->setJobLink(job);
        robot->collisionDetectOn = true;
    }
    // The destructor body runs before the members are destroyed, so requests still queued are
    // worked off while the robot and the job exist.
    ~NepCollisionCheck() override { flushCycleRequests(); }
    Slave::SlaveBase& drive(int axis) { return *robot->axis(axis)->getDrive(0); }

    SlaveManager slaves;
    std::shared_ptr<Robot> robot;
    std::shared_ptr<StopJob> job = std::make_shared<StopJob>();
    uint16_t status[6] = {0x37, 0x37, 0x37, 0x37, 0x37, 0x37};
    uint32_t limit[6] = {3000, 3000, 3000, 3000, 3000, 3000};
};

TEST_F(NepCollisionCheck, AReportedCollisionStopsEveryAxisAndTheJobUntilCleared)
{
    robot->checkNepCollision();
    flushCycleRequests();
    EXPECT_EQ(job->stops, 0);
    EXPECT_FALSE(robot->nepCollisionLatched());

    // Drops any earlier release, so the semaphore taken below must have been posted by this check.
    PendantJog::get().clearRelease();
    // 0x37 becomes 0x137 on the fourth axis alone, yet the speed limits of all six must drop to 0.
    status[3] |= 0x100;
    robot->checkNepCollision();
    flushCycleRequests();
    // The running jog is released.
    EXPECT_EQ(sem_trywait(PendantJog::get().releaseSem()), 0);
    for (int a = 0; a < 6; ++a) EXPECT_EQ(limit[a], 0u) << a;
    EXPECT_EQ(job->stops, 1);
    EXPECT_TRUE(robot->nepCollisionLatched());
    EXPECT_TRUE(robot->collisionPending.load());
    // Latched: no further stop while the bit stays.
    robot->checkNepCollision();
    flushCycleRequests();
    EXPECT_EQ(job->stops, 1);
    Json::Value reply;
    EXPECT_EQ(robot->clearNepCollisionAlarm(Json::Value(), reply), 1);
    EXPECT_TRUE(reply["clear"].asBool());
    EXPECT_FALSE(robot->nepCollisionLatched());
    // The clear leaves bit 0x100 in the status word, so the next check sees the collision again
    // and stops the job a second time.
    robot->checkNepCollision();
    flushCycleRequests();
    EXPECT_EQ(job->stops, 2);
}

TEST_F(NepCollisionCheck, OnlyAFirstAxisOfVendor153IsWatched)
{
    struct Case {
        const char* what;
        uint32_t firstVendor;
        bool detect, drag;
        int stops;
    } cases[] = {
        {"another vendor on the first axis", 0x766, true, false, 0},
        {"collision detection off", 153, false, false, 0},
        {"drag teaching on", 153, true, true, 0},
        {"detection on", 153, true, false, 1},
    };
    // The cases share one robot, so the counter, the latch and the flags are set anew for each of
    // them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        job->stops = 0;
        robot->collisionPending = false;
        robot->collisionHandled = false;
        // The other five drives keep vendor 153, and the collision is reported by the last of
        // them, so the first row shows that their vendor does not count.
        drive(0).vendorId = c.firstVendor;
        robot->collisionDetectOn = c.detect;
        robot->dragTeachOn = c.drag;
        status[5] |= 0x100;
        robot->checkNepCollision();
        flushCycleRequests();
        EXPECT_EQ(job->stops, c.stops);
        EXPECT_EQ(robot->nepCollisionLatched(), c.stops == 1);
    }
}

}  // namespace
