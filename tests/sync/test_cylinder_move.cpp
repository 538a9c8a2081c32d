// The saddle weld of the arm alone: the seam through where the robot stands past two points,
// the refusals of points of the wrong shape, and the exits of a failed seam.
#include <gtest/gtest.h>
#include <semaphore.h>

#include <cmath>
#include <vector>

#include "../motion/test_motion_calc_fixture.h"
#include "interpolation/interp_status.h"
#include "interpolation/robot_model_proxy.h"
#include "sync/cylinder_weld_move.h"

namespace {

using namespace motiontest;

constexpr double MAIN_R = 100.0;  // the main pipe, its axis along the workpiece's x
constexpr double BRANCH_R = 40.0;  // the branch pipe, its axis the workpiece's z

class CylinderMoveTest : public MotionFixture {
protected:
    CylinderMoveTest()
    {
        robot->setJobLink(job);
        robot->restartMark = false;
        ControllerState::get().m_teachState = 2;
        robot->setLastPlannedPos(JointVector{10, 20, -10, 0, 40, 0});
        lib = motionLibrary(*robot);
        startPose = JointVector(6, 0.0);
        JointVector rad(6, 0.0);
        for (int i = 0; i < 6; ++i) rad[i] = robot->lastPlannedPos()[i] * DEG;
        EXPECT_EQ(lib->calcForwardKin(rad, startPose), RBTINTERF_NO_ERROR);
        // The workpiece sits so that the start is on the seam where it crosses the frame's x.
        for (int i = 0; i < 3; ++i) origin[i] = startPose[i];
        origin[0] -= BRANCH_R;
        origin[2] -= MAIN_R;
        setWorkpiece(MAIN_R, BRANCH_R);
    }
    void setWorkpiece(double mainR, double branchR)
    {
        const double frame[6] = {origin[0], origin[1], origin[2], 0, 0, 0};
        const double param[4] = {mainR, branchR, 0, 0};
        ASSERT_EQ(lib->updateCylinderIntersectParam(frame, param), RBTINTERF_NO_ERROR);
    }
    // The start's pose moved round the branch axis by deg, as the seam point there.
    JointVector seamPoint(double deg) const
    {
        const double t = deg * DEG;
        JointVector p = startPose;
        p[0] = origin[0] + BRANCH_R * std::cos(t);
        p[1] = origin[1] + BRANCH_R * std::sin(t);
        p[2] = origin[2] + std::sqrt(MAIN_R * MAIN_R - std::pow(BRANCH_R * std::sin(t), 2));
        return p;
    }
    // As the job side does: a free-slot token, the calculation, its done semaphore once.
    uint32_t cil(const JointVector& a, const JointVector& b, int coordType = 1)
    {
        EXPECT_EQ(sem_trywait(robot->ringSem(semFreeSegments)), 0);
        MotionRequest request = moveRequest(*robot, JointVector{}, coordType, {20, 200, 200, 2000});
        request.orientation = {30, 60, 60, 10000};
        const uint32_t st = MC_MoveCylinderWelding(*robot, a, b, request, currentCalcContext());
        EXPECT_EQ(sem_trywait(robot->ringSem(semCalcDone)), 0) << "calculation done must be posted";
        EXPECT_NE(sem_trywait(robot->ringSem(semCalcDone)), 0) << "posted only once";
        return st;
    }
    // The tool positions of the joint points queued in slot.
    std::vector<Eigen::Vector3d> toolPath(int slot)
    {
        const MotionSegment& seg = robot->segmentRing().Snap_AglSeqPtr[static_cast<size_t>(slot)];
        std::vector<Eigen::Vector3d> out;
        for (size_t k = 0; k < seg.length(); ++k) {
            JointVector rad(6, 0.0), pose(6, 0.0);
            for (int i = 0; i < 6; ++i) rad[i] = seg.queues[static_cast<size_t>(i)]->at(k) * DEG;
            EXPECT_EQ(lib->calcForwardKin(rad, pose), RBTINTERF_NO_ERROR);
            out.emplace_back(pose[0], pose[1], pose[2]);
        }
        return out;
    }
    double angleAboutBranch(const Eigen::Vector3d& p) const { return std::atan2(p[1] - origin[1], p[0] - origin[0]); }

    std::shared_ptr<JobRecorder> job = std::make_shared<JobRecorder>();
    RobotModelProxy* lib = nullptr;
    JointVector startPose;
    double origin[3] = {};
};

TEST_F(CylinderMoveTest, TheToolFollowsTheSeamFromTheStartPastBothPoints)
{
    const JointVector syncBefore = robot->lastPlannedSyncPos();
    ASSERT_EQ(cil(seamPoint(60), seamPoint(120)), RBTINTERF_NO_ERROR);
    EXPECT_EQ(robot->writeIndex(), 1);
    EXPECT_FALSE(robot->interpError.load());
    EXPECT_EQ(robot->lastPlannedSyncPos(), syncBefore);
    const std::vector<Eigen::Vector3d> path = toolPath(0);
    ASSERT_GT(path.size(), 10u);
    for (const Eigen::Vector3d& p : path) {
        const double dx = p[0] - origin[0], dy = p[1] - origin[1], dz = p[2] - origin[2];
        EXPECT_NEAR(std::hypot(dx, dy), BRANCH_R, 1e-3);
        EXPECT_NEAR(std::hypot(dy, dz), MAIN_R, 1e-3);
    }
    EXPECT_NEAR(angleAboutBranch(path.front()), 0.0, 0.01);
    EXPECT_NEAR(angleAboutBranch(path.back()), 120 * DEG, 1e-3);
    // The next move starts where the seam ended.
    const MotionSegment& seg = robot->segmentRing().Snap_AglSeqPtr[0];
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(robot->lastPlannedPos()[i], seg.queues[static_cast<size_t>(i)]->back());
}

TEST_F(CylinderMoveTest, PointsGivenAsJointsOrInTheUserFrameMeetTheSameSeam)
{
    // The end point as joints: the start's own joints turned by the first axis reach a point off
    // the seam, whose angle about the branch still ends it.
    const JointVector endPose = seamPoint(120);
    JointVector endJoints(6, 0.0), startRad(6, 0.0);
    for (int i = 0; i < 6; ++i) startRad[i] = robot->lastPlannedPos()[i] * DEG;
    ASSERT_EQ(lib->calcInverseKin_RPY(endPose, startRad, endJoints, IkConfig{}), RBTINTERF_NO_ERROR);
    JointVector midJoints(6, 0.0);
    ASSERT_EQ(lib->calcInverseKin_RPY(seamPoint(60), startRad, midJoints, IkConfig{}), RBTINTERF_NO_ERROR);
    for (int i = 0; i < 6; ++i) {
        endJoints[i] /= DEG;
        midJoints[i] /= DEG;
    }
    ASSERT_EQ(cil(midJoints, endJoints, 0), RBTINTERF_NO_ERROR);
    const std::vector<Eigen::Vector3d> joints = toolPath(0);
    ASSERT_FALSE(joints.empty());
    EXPECT_NEAR(angleAboutBranch(joints.back()), 120 * DEG, 1e-3);

    // The user frame shifted by (10, -20, 5): the same points given in it.
    robot->setLastPlannedPos(JointVector{10, 20, -10, 0, 40, 0});
    const double user[6] = {10, -20, 5, 0, 0, 0};
    ASSERT_EQ(lib->updateUserTransMatrix(user), RBTINTERF_NO_ERROR);
    JointVector midUser = seamPoint(60), endUser = seamPoint(120);
    for (JointVector* p : {&midUser, &endUser}) {
        (*p)[0] -= 10;
        (*p)[1] += 20;
        (*p)[2] -= 5;
    }
    ASSERT_EQ(cil(midUser, endUser, 3), RBTINTERF_NO_ERROR);
    const std::vector<Eigen::Vector3d> inUser = toolPath(1);
    ASSERT_FALSE(inUser.empty());
    EXPECT_NEAR(angleAboutBranch(inUser.back()), 120 * DEG, 1e-3);
}

TEST_F(CylinderMoveTest, TwoIdenticalPointsArePlanned)
{
    ASSERT_EQ(cil(seamPoint(90), seamPoint(90)), RBTINTERF_NO_ERROR);
    const std::vector<Eigen::Vector3d> path = toolPath(0);
    ASSERT_FALSE(path.empty());
    EXPECT_NEAR(angleAboutBranch(path.back()), 90 * DEG, 1e-3);
}

// Every refusal, in run and teach mode: the code, interpError, the slot token back, nothing
// queued, and the robot's run state stopped.
TEST_F(CylinderMoveTest, RefusedPointsAndFailedSeamsLeaveNothingQueued)
{
    const JointVector seven{1, 2, 3, 0, 0, 0, 0}, five{1, 2, 3, 0, 0};
    struct Case {
        const char* label;
        int coordType;
        JointVector a, b;
        bool badGeometry;
        uint32_t code;
    };
    const Case cases[] = {
        {"sevenValuePose", 1, seven, seamPoint(120), false, INTERP_PROFILE_OR_SIZE},
        {"fiveValuePose", 3, seamPoint(60), five, false, INTERP_PROFILE_OR_SIZE},
        {"shortJoints", 0, five, five, false, INTERP_PROFILE_OR_SIZE},
        {"coordTypeFour", 4, seamPoint(60), seamPoint(120), false, INTERP_PROFILE_OR_SIZE},
        {"branchWiderThanMain", 1, seamPoint(60), seamPoint(120), true, PLAN_CYLINDER_GEOMETRY},
    };
    for (int teachMode : {2, 0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (teachMode == 0 ? " teach" : " run"));
            ControllerState::get().m_teachState = teachMode;
            robot->Robot_Group_State = RUN_STOPPED;
            robot->interpError = false;
            robot->restartMark = false;
            setWorkpiece(MAIN_R, c.badGeometry ? MAIN_R + 10 : BRANCH_R);
            EXPECT_EQ(cil(c.a, c.b, c.coordType), c.code);
            EXPECT_TRUE(robot->interpError.load());
            EXPECT_EQ(robot->semValue(semFreeSegments), 6);
            EXPECT_EQ(robot->semValue(semAglSeqPtrInfo), 0);
            EXPECT_EQ(robot->writeIndex(), 0);
            EXPECT_EQ(robot->segmentRing().Snap_AglSeqPtr[0].length(), 0u);
            EXPECT_NE(robot->Robot_Group_State.load(), RUN_RUNNING);
        }
    }
}

}  // namespace
