// The robot as the tracked-path point queue reaches it.
#include <memory>

#include "kinematics/ik_config.h"
#include "kinematics/joint_vector.h"
#include "kinematics/matrix_types.h"
#include "kinematics/robot_model.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "seam/laser_sensor.h"
#include "seam/track_point_queue.h"

namespace SeamSpace {

namespace {

// Built only by robotTrackAccess, which has ruled out a null robot, so the methods use m_robot
// without a test. The shared pointer keeps the robot alive as long as the queue holds this object.
class RobotTrack : public TrackRobot {
public:
    RobotTrack(int index, std::shared_ptr<Robot> robot) : m_index(index), m_robot(std::move(robot)) {}
    bool basePose(double pose[7]) override { return m_robot->getCurrentPos(pose, 1); }
    // Composed as frames: a pose out of reach, taken through the joints, would come back as
    // some other pose the robot can reach.
    void toolOffset(double pose[7], const double offset[7]) override
    {
        // The offset stands on the right of the product, so it is measured along the axes of the
        // pose. With the pose at (100, 0, 0) turned 90 degrees about z, an offset of 10 in x ends
        // at (100, 10, 0). The seventh value is not changed.
        const Matrix4 t =
            m_robot->poseToMatrix(JointVector{pose[0], pose[1], pose[2], pose[3], pose[4], pose[5]}) *
            m_robot->poseToMatrix(JointVector{offset[0], offset[1], offset[2], offset[3], offset[4], offset[5]});
        const JointVector p = m_robot->matrixToPose(t);
        for (int i = 0; i < 6 && i < p.size(); ++i) pose[i] = p[i];
    }
    bool toBase(TrackPoint& point) override
    {
        // Elements 2 to 6 of the point carry the posture words that go with the conversion.
        IkConfig posture;
        for (int i = 0; i < 5; ++i) posture.words[i] = static_cast<int32_t>(point[static_cast<std::size_t>(2 + i)]);
        double values[7];
        for (int i = 0; i < 7; ++i) values[i] = point[static_cast<std::size_t>(7 + i)];
        // Converted in a local array and copied back only on success, which keeps the promise that
        // a false result leaves the point as it was.
        if (!m_robot->convertPosCoord(static_cast<int>(point[0]), values, 1, values, posture, false, false))
            return false;
        for (int i = 0; i < 7; ++i) point[static_cast<std::size_t>(7 + i)] = values[i];
        return true;
    }
    int axisCount() override { return m_robot->robotAxisNum(); }
    void forward(const double* joints, double pose[7]) override { m_robot->ACStoMCS(joints, pose, true); }
    bool groundTravel(double& sync, double rail[3]) override
    {
        // Robot numbers start at 1 here, while m_index starts at 0.
        if (!hasGroundAxle(m_index + 1)) return false;
        const TrackParam track = m_robot->trackParam();
        if (!track.enabled) return false;
        JointVector positions;
        m_robot->getExternalJointPosScaled(positions);
        // The axis comes from the parameters, so it is checked against the positions actually read
        // before it is used as an index.
        if (track.axis < 0 || track.axis >= positions.size()) return false;
        sync = positions[track.axis];
        for (int i = 0; i < 3; ++i) rail[i] = track.ratio[i];
        return true;
    }
    bool lineInterp(const TrackPoint& target, const TrackPoint& start, const TrackMotion& m,
                    MotionSegment& out) override
    {
        return m_robot->tryCalcLineInterp(target.data(), start.data(), m.speed, m.acc, m.dec, m.jerk, out);
    }
    bool circleInterp(const TrackPoint& end, const TrackPoint& middle, const TrackPoint& start, const TrackMotion& m,
                      bool wholeCircle, int mode, MotionSegment& out) override
    {
        return m_robot->tryCalcCircleInterp(end.data(), middle.data(), start.data(), m.speed, m.acc, m.dec, m.jerk,
                                            wholeCircle ? 1 : 0, mode, out);
    }
    // The points are a MOVS's: a set unit flag means radians, and joint values are in user
    // units either way; the pre-check reads the flag of a Cartesian row the other way round
    // and takes flagged joint rows as they are.
    bool splineInterp(const TrackPoint& start, const std::vector<std::array<double, 9>>& points, double speed,
                      MotionSegment& out) override
    {
        const RobotParams& params = m_robot->params();
        // A copy of the points, because units and flags are rewritten below and the caller's list
        // must stay as it is.
        DenseMatrix rows(static_cast<Eigen::Index>(points.size()), 9);
        for (std::size_t r = 0; r < points.size(); ++r) {
            const std::array<double, 9>& p = points[r];
            const auto row = static_cast<Eigen::Index>(r);
            for (int k = 0; k < 9; ++k) rows(row, k) = p[static_cast<std::size_t>(k)];
            const bool radians = p[8] != 0.0;
            if (static_cast<int>(p[7]) != 0) {
                // Inverts the flag for a Cartesian row: a row given with 1 goes on with 0, and one
                // given with 0 goes on with 1.
                rows(row, 8) = radians ? 0.0 : 1.0;
            } else if (radians) {
                // A flagged joint row is scaled axis by axis and keeps its flag: 0.5 on an axis
                // with u of 2 becomes 1.0. The loop stops at the seventh value, as columns 7 and 8
                // hold the type and the flag, and at the number of axes there are parameters for.
                // Joint rows without the flag pass unchanged.
                for (int k = 0; k < 7 && static_cast<std::size_t>(k) < params.robotAxes.size(); ++k)
                    rows(row, k) = p[static_cast<std::size_t>(k)] * params.robotAxes[static_cast<std::size_t>(k)].u;
            }
        }
        IkConfig posture;
        // The rows have no room for posture words, so those of the start point serve for the whole
        // spline.
        for (int i = 0; i < 5; ++i) posture.words[i] = static_cast<int32_t>(start[static_cast<std::size_t>(2 + i)]);
        return m_robot->tryCalcSplineInterp(start.data(), &rows, speed, 0.0, 0.0, 0.0, posture, out);
    }

private:
    const int m_index;
    const std::shared_ptr<Robot> m_robot;
};

}  // namespace

std::shared_ptr<TrackRobot> robotTrackAccess(int robot)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot + 1);
    // A null result reaches the TrackPointQueue constructor, and the queue then works without a
    // robot: no pose can be read and no reference path is built.
    if (!r) return nullptr;
    return std::make_shared<RobotTrack>(robot, std::move(r));
}

}  // namespace SeamSpace
