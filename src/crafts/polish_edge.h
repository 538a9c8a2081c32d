#pragma once
// The edge polishing path: a tilt of the tool about the edge, the approach to the start
// shifted by the tool offsets, then passes back and forth between the two ends with an
// automatic feed of both ends along the tool axis every few passes. Poses only; the robot's
// polishing object makes the moves.
//
// Poses are x y z (mm), A B C (radians, the robot model's convention) and a seventh value
// for arms that have one. The model converts poses to 4x4 matrices and back.
#include <Eigen/Core>

#include <array>
#include <deque>

#include "crafts/polish_param.h"

namespace PolishSpace {

// The most passes one POLISH_EDGE or POLISH_CONTINUE makes: the path of an instruction is
// held whole (up to two poses a pass).
constexpr int POLISH_MAX_PASSES = 100000;

using PolishPose = std::array<double, 7>;
using EdgePath = std::deque<PolishPose>;

// Pose to matrix and back in one robot's convention (robot index 0 to 3).
class IPolishPoseModel {
public:
    virtual ~IPolishPoseModel() = default;
    virtual Eigen::Matrix4d poseToMatrix(int robotIndex, const PolishPose& pose) = 0;
    // The model's values; those it does not have stay 0.
    virtual PolishPose matrixToPose(int robotIndex, const Eigen::Matrix4d& m) = 0;
};

// The robot's own model, reached through the robot's job (identity without one).
IPolishPoseModel& robotPoseModel();

class IPolishAlgorithm {
public:
    virtual ~IPolishAlgorithm() = default;
    // The first path of an edge; -1 when the edge is too short for the tilt (path and state
    // unchanged).
    virtual int calcMotionTrack(int robotIndex, PolishParamSet set, EdgePath& path) = 0;
    // Further passes; -1 as above.
    virtual int calcContinueMotionTrack(int robotIndex, PolishParamSet set, EdgePath& path) = 0;
    virtual void setTrackPos(const PolishPose& start, const PolishPose& end) = 0;
    // Passes of the next path and its tilt in degrees.
    virtual void setEdgeParam(int times, double angleDeg) = 0;
    virtual void reset() = 0;
};

class EdgeAlgorithm : public IPolishAlgorithm {
public:
    // Null: the robot's model.
    explicit EdgeAlgorithm(IPolishPoseModel* model = nullptr);
    int calcMotionTrack(int robotIndex, PolishParamSet set, EdgePath& path) override;
    int calcContinueMotionTrack(int robotIndex, PolishParamSet set, EdgePath& path) override;
    void setTrackPos(const PolishPose& start, const PolishPose& end) override;
    void setEdgeParam(int times, double angleDeg) override;
    void reset() override;

    int passCount() const { return m_passCount; }
    const PolishPose& startPose() const { return m_startPose; }
    const PolishPose& endPose() const { return m_endPose; }

    // P turned by theta (radians) about the line through P's position along the unit axis.
    PolishPose calcRotationPos(int robotIndex, double theta, const Eigen::Vector3d& axis, const PolishPose& p);

private:
    // 1 nothing to tilt, 0 both working poses carry the tilted start's orientation, -1 the
    // edge is too short (reported).
    int cumulativeRotationGesture(int robotIndex, double angleDeg, PolishPose& s, PolishPose& e);
    // The pose moved by offset in its own tool frame.
    PolishPose toolFrameOffsetPos(int robotIndex, const PolishPose& pose, const Eigen::Vector3d& offset);

    IPolishPoseModel& m_model;
    int m_times = 0;
    int m_passCount = 0;  // even: the tool stands at the start
    double m_angle = 0.0;
    PolishPose m_startPose{};
    PolishPose m_endPose{};
};

}  // namespace PolishSpace
