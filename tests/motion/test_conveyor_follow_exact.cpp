// The bus cycle's conveyor-following correction of a tracking segment's point, worked on the
// pose as a matrix, against the conversions through Euler angles it replaces (the point into
// the conveyor's frame, shifted, back through the base pose): the same joints on the sample
// cell's arm, and a target out of reach ending the following with nothing sent.
#include <gtest/gtest.h>
#include <semaphore.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "kinematics/ik_config.h"
#include "motion/robot_step.h"
#include "robot/drive_output.h"
#include "robot/frame_files.h"
#include "robot/job_link.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "robot_records.h"

namespace {

constexpr double kWindows[6][2] = {{-170, 170}, {-120, 120}, {-80, 140}, {-180, 180}, {-125, 125}, {-360, 360}};

class FollowJob : public IRobotJob {
public:
    const JobRunState& jobRunState() const override { return state; }
    JobRunState state;
};

// A conveyor standing at a given follow position: no travel, no correction queued.
class StandingConveyor : public IConveyorFollow, public IConveyorSource {
public:
    void updateFollowPos(double pos[7]) override
    {
        for (int i = 0; i < 7; ++i) pos[i] = follow[i];
    }
    bool popCompensateValue(double&) override { return false; }
    bool caclFollowCompensateData(double) override { return false; }
    void shiftCompensateData(double) override {}
    void setFollowPos(const double pos[7]) override
    {
        for (int i = 0; i < 7; ++i) follow[i] = pos[i];
    }
    int userFrame() const override { return frame; }
    IConveyorFollow* conveyorFollow(int, int) override { return this; }
    double follow[7] = {};
    int frame = 0;
};

class ConveyorFollowExact : public ::testing::Test {
protected:
    ConveyorFollowExact()
    {
        ControllerState::get().m_controlCycleMs = 2;
        ControllerState::get().m_teachState = 2;
        build();
        ProcessHooks::get().setConveyorSource(&conveyor);
    }
    // A fresh robot, its ring empty.
    void build()
    {
        RobotModelParam p = testsupport::sampleArmModelParam();
        for (int i = 0; i < 6; ++i) {
            AxisParam& a = p.axes[static_cast<size_t>(i)];
            a.NegSWLimit = kWindows[i][0];
            a.PosSWLimit = kWindows[i][1];
        }
        robot = std::make_shared<Robot>(createRobotModel(p), testsupport::simpleRobotConfig(1, 1, 6, 0), p, &slaves);
        robot->driveOutput().init(p);
        robot->setAxisServoMap(std::vector<int>(6, 0));
        robot->driveOutput().maxMotorStep.fill(10.0);
        robot->setJobLink(std::shared_ptr<IRobotJob>(&job, [](IRobotJob*) {}));
        job.state.programRunStatus = JOB_RUNNING;
        robot->Robot_Group_State = RUN_STOPPED;
        // User frame 1: shifted and turned against the base.
        FrameValues f;
        f.x = 300;
        f.y = -200;
        f.z = 50;
        f.A = 0.1;
        f.B = -0.05;
        f.C = 0.3;
        robot->userFrames().setFrame(0, f);
    }
    ~ConveyorFollowExact() override
    {
        ProcessHooks::get().setConveyorSource(nullptr);
        ControllerState::get().resetToDefaults();
    }

    // The drives at joints, where the one-point tracking segment at point begins.
    void standAt(const double joints[6], const double point[6])
    {
        DriveOutputState& d = robot->driveOutput();
        double drive[DRIVE_OUTPUT_MAX_AXES] = {};
        d.toDriveTargetRobot(joints, drive);
        for (int i = 0; i < 6; ++i) {
            d.cycleTarget[static_cast<size_t>(i)] = joints[i];
            d.cmdMotorPos[static_cast<size_t>(i)] = drive[i];
        }
        sem_trywait(robot->ringSem(semFreeSegments));
        robot->setRunStateRunning();
        MotionSegment& seg = robot->beginPlannedSegment();
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < seg.axisCount(); ++i) seg.queues[static_cast<size_t>(i)]->push_back(point[i]);
        robot->commitPlannedSegment();
    }

    SlaveManager slaves;
    FollowJob job;
    std::shared_ptr<Robot> robot;
    StandingConveyor conveyor;
};

TEST_F(ConveyorFollowExact, TheMatrixFormGivesTheJointsOfTheAnglePath)
{
    // Points whose branch is the one next to the joints at 0 too: the conversions it replaces
    // started from the drives' position, which reads 0 without drives.
    const double points[][6] = {
        {0, 10, 10, 0, 40, 0}, {30, 20, -20, 40, 50, 60}, {-60, 35, 15, -70, -60, 80}, {80, -5, 40, 60, 30, -70}};
    struct Shift {
        const char* name;
        int frame;
        double follow[3];  // the follow position's move from the point's pose
        double turn[3];  // what the angles of follow position, base and overlap add
    };
    const Shift shifts[] = {
        {"carried along X in the base frame", 0, {12, 0, 0}, {0, 0, 0}},
        {"carried in the user frame", 1, {5, -3, 2}, {0, 0, 0}},
        {"carried and turned", 0, {4, 1, 0}, {0.01, -0.02, 0.015}},
        {"carried and turned in the user frame", 1, {-6, 2, 1}, {-0.01, 0.005, 0.02}},
    };
    for (const double* point : points) {
        for (const Shift& s : shifts) {
            SCOPED_TRACE(std::string(s.name) + " from " + std::to_string(point[0]) + ", " + std::to_string(point[3]));
            build();
            DriveOutputState& d = robot->driveOutput();
            // The base at the point, some overlap taken from earlier segments; the follow
            // position where base and overlap put the point, shifted and turned.
            double pose[7] = {};
            robot->ACStoUCS(point, s.frame, pose, true);
            for (int i = 0; i < 7; ++i) {
                d.followOffsetPosUSC[i] = pose[i] + (i < 6 ? 0.5 * (i + 1) : 0.0);
                d.overlapOffsetPosUSC[i] = i < 6 ? 2.0 - 0.25 * i : 0.0;
                conveyor.follow[i] = d.followOffsetPosUSC[i] - d.overlapOffsetPosUSC[i] +
                                     (i < 3 ? s.follow[i] : (i < 6 ? s.turn[i - 3] : 0.0));
            }
            conveyor.frame = s.frame;
            double target[7];
            for (int i = 0; i < 7; ++i)
                target[i] = conveyor.follow[i] + (pose[i] - d.followOffsetPosUSC[i]) + d.overlapOffsetPosUSC[i];
            double expected[DRIVE_OUTPUT_MAX_AXES] = {};
            ASSERT_TRUE(robot->UCStoACSNoNeedSwitch(target, s.frame, expected, true, IkConfig()));

            standAt(point, point);
            d.trackFlagCount = 4;
            stepRobot(*robot);
            ASSERT_EQ(robot->popNum.load(), 1);
            ASSERT_NE(d.trackFlagCount.load(), 0);
            for (int i = 0; i < 6; ++i) EXPECT_NEAR(d.cycleTarget[static_cast<size_t>(i)], expected[i], 1e-9) << i;
        }
    }
}

TEST_F(ConveyorFollowExact, ATargetOutOfReachEndsTheFollowingAndSendsNothing)
{
    const double point[6] = {30, 20, -20, 40, 50, 60};
    DriveOutputState& d = robot->driveOutput();
    double pose[7] = {};
    robot->ACStoUCS(point, 0, pose, true);
    for (int i = 0; i < 7; ++i) {
        d.followOffsetPosUSC[i] = pose[i];
        d.overlapOffsetPosUSC[i] = 0.0;
        conveyor.follow[i] = pose[i] + (i == 0 ? 5000.0 : 0.0);
    }
    standAt(point, point);
    d.trackFlagCount = 4;
    stepRobot(*robot);
    EXPECT_EQ(d.trackFlagCount.load(), 0);
    EXPECT_EQ(robot->popNum.load(), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(d.cycleTarget[static_cast<size_t>(i)], point[i]) << i;
}

}  // namespace
