/*
 * Answers the arc tracker's questions about its robot, the welder and the weave, and starts its
 * tasks. The robot calls look the robot up again by number, which is the stored index plus one,
 * and hold the shared pointer until they return. A robot that is not in the table therefore yields
 * a neutral value or false. The welder calls go to the one process-wide Weld object, whichever
 * robot index the object was built with.
 */
#include "seam/arc_track_env.h"

#include "foundation/controller_state.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "weld/weld.h"
#include "weld/weld_comm.h"

namespace SeamSpace {

namespace {

class RobotArcTrackEnv : public ArcTrackEnv {
public:
    explicit RobotArcTrackEnv(int robot) : m_robot(robot) {}

    Matrix4 poseToMatrix(const JointVector& pose) const override
    {
        const std::shared_ptr<Robot> r = robotOfNumber(m_robot + 1);
        return r ? r->poseToMatrix(pose) : Matrix4::Identity();
    }
    JointVector matrixToPose(const Matrix4& t) const override
    {
        const std::shared_ptr<Robot> r = robotOfNumber(m_robot + 1);
        // Six zeros keep the result indexable as a pose when there is no robot.
        return r ? r->matrixToPose(t) : JointVector(6, 0.0);
    }
    bool currentBasePose(double pose[7]) override
    {
        const std::shared_ptr<Robot> r = robotOfNumber(m_robot + 1);
        return r && r->getCurrentPos(pose, 1);
    }
    void moveStartPose(double pose[7]) override
    {
        // The method has no return value, so a missing robot shows only as these seven zeros.
        for (int i = 0; i < 7; ++i) pose[i] = 0.0;
        const std::shared_ptr<Robot> r = robotOfNumber(m_robot + 1);
        if (!r) return;
        if (r->restartMark.load())
            r->getCurrentPos(pose, 1);
        else
            r->getLastPlannedPos(pose, true, true);
    }
    bool toBase(TrackPoint& point) override
    {
        const std::shared_ptr<Robot> r = robotOfNumber(m_robot + 1);
        if (!r) return false;
        double values[7];
        // Values 7 to 13 are the pose and point[0] names its frame. Only the pose is rewritten and
        // point[0] keeps the old frame, so convert a point once.
        for (int i = 0; i < 7; ++i) values[i] = point[static_cast<size_t>(7 + i)];
        double base[7] = {};
        // Converting into a separate array leaves the point unchanged on failure.
        if (!r->posToMCS(static_cast<int>(point[0]), values, base, false)) return false;
        for (int i = 0; i < 7; ++i) point[static_cast<size_t>(7 + i)] = base[i];
        return true;
    }
    bool outputPointPose(double pose[7]) override
    {
        const std::shared_ptr<Robot> r = robotOfNumber(m_robot + 1);
        if (!r || r->getCurSegmentRemainPointNum() <= 0) return false;
        // At least seven entries, even for an arm with fewer axes.
        JointVector joints(r->robotAxisNum() > 7 ? r->robotAxisNum() : 7, 0.0);
        // A point the planner has not handed over on every joint would turn the seam's side
        // on a joint read as 0.
        if (!r->getNextPlannedPoint(joints)) return false;
        double j[16] = {};
        // Both bounds matter: a six-axis list leaves the rest of j at 0, and a longer one stops at
        // the array's 16.
        for (int i = 0; i < joints.size() && i < 16; ++i) j[i] = joints[i];
        double base[16] = {};
        if (!r->posToMCS(0, j, base, true)) return false;
        for (int i = 0; i < 7; ++i) pose[i] = base[i];
        return true;
    }
    int controlCycleMs() override { return ControllerState::get().m_controlCycleMs.load(); }

    bool weldLinked() override { return Weld::get().weldComm != nullptr; }
    double actualCurrent() override
    {
        // The pointer is read once, so the test and the call use the same link. A result of 0.0
        // can also mean no link; weldLinked tells the two apart.
        WeldCommunication* link = Weld::get().weldComm;
        return link ? link->getActualCurrent() : 0.0;
    }
    double actualVoltage() override
    {
        WeldCommunication* link = Weld::get().weldComm;
        return link ? link->getActualVoltage() : 0.0;
    }
    void weldReferences(double& current, double& voltage) override
    {
        const WeldCraftParm& p = Weld::get().curCraftParm;
        current = static_cast<double>(p.weldingCur);
        voltage = static_cast<double>(p.weldingVol);
    }
    bool weave(WeaveParams& out) override
    {
        IWeldHooks* hooks = ProcessHooks::get().weld(m_robot + 1);
        return hooks && hooks->currentWeave(out);
    }
    bool startTask(const TaskInfo& info, TaskEntry entry, void* arg) override
    {
        return createTask(info, entry, arg) != nullptr;
    }

private:
    const int m_robot;
};

}  // namespace

std::shared_ptr<ArcTrackEnv> robotArcTrackEnv(int robot) { return std::make_shared<RobotArcTrackEnv>(robot); }

}  // namespace SeamSpace
