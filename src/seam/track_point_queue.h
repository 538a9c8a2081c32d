#pragma once
// The points of a laser-tracked move: seam readings become base-frame path points that the
// tracker serves one at a time, cut at the length of the programmed move and turned to its
// orientation; in incremental mode the readings become per-cycle correction profiles.
#include <array>
#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "interpolation/axis_point_set.h"
#include "robot/process_hooks.h"
#include "seam/laser_comm.h"
#include "seam/laser_sensor.h"
#include "seam/param_sets.h"

namespace SeamSpace {

// What the queue asks of its robot. The daemon's is robotTrackAccess; tests give their own.
class TrackRobot {
public:
    virtual ~TrackRobot() = default;
    // The current base pose (x y z A B C, seventh); false when it cannot be read.
    virtual bool basePose(double pose[7]) = 0;
    // The offset (x y z A B C, seventh) applied to the base pose in the current tool frame.
    virtual void toolOffset(double pose[7], const double offset[7]) = 0;
    // Values 7..13 of the point converted from its CoordType to base; false leaves them.
    virtual bool toBase(TrackPoint& point) = 0;
    virtual int axisCount() = 0;
    // Forward kinematics of joints in degrees into pose.
    virtual void forward(const double* joints, double pose[7]) = 0;
    // The rail travel and direction of a robot riding a ground axle; false without one.
    virtual bool groundTravel(double& sync, double rail[3]) = 0;
    // Pre-interpolations of the programmed move in joint space, one value per cycle and axis.
    virtual bool lineInterp(const TrackPoint& target, const TrackPoint& start, const TrackMotion& motion,
                            MotionSegment& out) = 0;
    virtual bool circleInterp(const TrackPoint& end, const TrackPoint& middle, const TrackPoint& start,
                              const TrackMotion& motion, bool wholeCircle, int mode, MotionSegment& out) = 0;
    virtual bool splineInterp(const TrackPoint& start, const std::vector<std::array<double, 9>>& points, double speed,
                              MotionSegment& out) = 0;
};

// The robot (index 0..3) as the queue reaches it; null for a robot that does not exist.
std::shared_ptr<TrackRobot> robotTrackAccess(int robot);

// Central angle (radians) from a to c along the arc through b about the centre o.
double calcArcAngle(const double a[3], const double b[3], const double c[3], const double o[3]);

class TrackPointQueue {
public:
    // Points waiting to be served; a full queue refuses more and marks the queue overflowed.
    static constexpr std::size_t kMaxPoints = 4096;
    // Per-cycle increments of one direction; a longer profile is cut and the cut counted.
    static constexpr std::size_t kMaxIncrements = 8192;

    // access null: the robot's own (robotTrackAccess).
    TrackPointQueue(int robot, int sensorNumber, std::shared_ptr<TrackRobot> access = nullptr);
    TrackPointQueue(const TrackPointQueue&) = delete;
    TrackPointQueue& operator=(const TrackPointQueue&) = delete;

    void loadSensorSettings();
    // A sensor's settings and calibration directly (loadSensorSettings' source).
    void setSensor(const LaserSettings& settings, const double rotation[9], const double translation[3]);
    void setTrackParams(const LaserTrackTaskParam& params);
    // The control cycle (ms) the correction profiles are built for.
    void setCycleMs(int ms) { m_cycleMs = ms > 0 ? ms : 1; }

    void calcPointBySeamInfo(TrackPoint& out, const SeamInfo& seam);
    void applyGroundAxle(TrackPoint& point);
    // 1 handled; 0 another mode, a reading in the dead band, a reading that is not finite or
    // a full queue.
    int addSeamInfo(const SeamInfo& seam);
    // 1 queued or dropped as too close to the last; 0 refused because the queue is full.
    int pushPoint(const TrackPoint& point);
    // 0 a point was taken; -60 none available; -59 the tracked move has ended.
    int getPoint(TrackPoint& out);
    // -59 an end point was queued for a straight move whose seam was lost; -60 nothing.
    int handleAbnormal();
    // Bus cycle: neither blocks nor allocates; an output is written only when it has a value.
    void popCompensation(double& lateral, double& vertical);
    void resetProgress();
    void reset();

    // The reference of the programmed move.
    void setAbsoluteTrackParams(const AbsoluteTrackParams& params);

    bool ended() const { return m_ended; }
    bool abnormalEnded() const { return m_abnormalEnded; }
    bool overflowed() const { return m_overflowed.load(); }
    std::size_t pointCount();
    std::size_t compensationCount(bool vertical);
    std::size_t droppedIncrements() const { return m_droppedIncrements.load(); }
    int moveType() const { return m_moveType; }
    double referenceLength() const { return m_length; }
    double radius() const { return m_radius; }
    const TrackPoint& startPoint() const { return m_start; }
    const TrackPoint& endPoint() const { return m_end; }
    const TrackPoint& lastServed() const { return m_lastServed; }
    const TrackPoint& lastPushed() const { return m_lastPushed; }
    std::size_t referencePathLength() const { return m_referencePath.length(); }
    unsigned referenceIndex() const { return m_referenceIndex; }
    unsigned progressCount() const { return m_progressCount; }
    // The served point's orientation from the reference path at len of the move's length.
    void changePoseByOriAglSeq(double len, TrackPoint& point);

private:
    // One direction's increments: filled by the seam task under m_fill, read by the cycle
    // through try_lock, so the cycle never waits.
    struct Increments {
        std::array<double, kMaxIncrements> values{};
        std::size_t head = 0;
        std::size_t size = 0;
    };

    bool checkPoint(TrackPoint& point);
    void checkLinePoint(TrackPoint& point);
    void checkPathPoint(TrackPoint& point, const char* lengthLog, const char* endLog, const char* tag);
    int handleMOVLAbnormal();
    int calcCompenQue(double deviation, Increments& queue);
    void toBaseCartesian(TrackPoint& point);
    void setMOVLTrackParams(const AbsoluteTrackParams& params);
    void setMOVCTrackParams(const AbsoluteTrackParams& params);
    void setMOVSTrackParams(const AbsoluteTrackParams& params);
    void keepMove(const AbsoluteTrackParams& params);
    void finishReference();
    void calcOriginInterp(int kind);

    const int m_robot;
    const int m_sensorNumber;
    std::shared_ptr<TrackRobot> m_access;
    bool m_startSet = false;
    bool m_ended = false;
    bool m_abnormalEnded = false;
    double m_travelled = 0;
    double m_matrixT[3] = {0, 0, 0};
    double m_matrixR[9] = {};
    LaserSettings m_settings;
    LaserTrackTaskParam m_params;
    int m_cycleMs = 1;

    std::vector<std::array<double, 9>> m_splinePoints;
    TrackPoint m_lastPushed{};
    TrackPoint m_lastServed{};
    int m_moveType = 0;
    double m_length = 0;
    double m_radius = 0;
    TrackPoint m_start{};
    TrackPoint m_middle{};
    TrackPoint m_end{};
    double m_centre[3] = {0, 0, 0};
    int m_pl = 0;
    int m_mode = 0;
    TrackMotion m_motion;

    std::deque<TrackPoint> m_points;
    std::mutex m_pointsLock;
    std::atomic<bool> m_overflowed{false};
    MotionSegment m_referencePath;
    unsigned m_progressCount = 1;
    unsigned m_referenceIndex = 0;

    Increments m_lateral;
    Increments m_vertical;
    std::mutex m_compensationLock;
    std::array<double, kMaxIncrements> m_profile{};  // seam task only: the profile being built
    std::atomic<std::size_t> m_droppedIncrements{0};
};

}  // namespace SeamSpace
