#pragma once
// The tracking of one workpiece on one conveyor of one robot: the job task takes the next
// detected workpiece, plans where the robot meets it (the interception) and how it comes up to
// the conveyor's speed (the track segment); while the robot moves with the workpiece the bus
// cycle asks it each cycle for the follow position and the X correction that takes up the
// deviation measured by the encoder. An error-check task watches the robot's range and the
// conveyor's motion meanwhile.
//
// Poses are seven values in the conveyor's user frame, X along the travel; mm, mm/s, mm/s^2, s.
// The job task plans before it hands the move over; from then on the cycle owns the follow
// position and the correction queue, which never allocates or locks.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "conveyor/track_pos_handler.h"
#include "robot/process_hooks.h"

class Robot;

namespace TrackSpace {

class Conveyor;

struct ConveyTrackParm {
    double interceptPosUSC[7] = {};
    double virtualTrackPosUCS[7] = {};
    double interceptionMaxVel = 0.0;
    double interceptionAcc = 0.0;
    int waitCycles = 0;
    int trackCycles = 0;
    double trackMaxVel = 0.0;
    double trackAcc = 0.0;
};

// The conveyor's settings the planning uses, taken from the conveyor when a plan starts.
struct TrackSettings {
    int userCoord = 1;
    double encoderResolution = 0.0;
    double compensationTimeMs = 10.0;
    int compensationEncoderVal = 0;
    int checkSpeed = 0;
    double trackStartXPoint = 0.0;
    double trackRangeXMax = 0.0;
    double trackRangeYMin = 0.0;
    double trackRangeYMax = 0.0;
    double trackRangeZMin = 0.0;
    double trackRangeZMax = 0.0;
    double receLatestPos = 0.0;
};

class ConveyTrack : public IConveyorFollow {
public:
    // The values the correction queue holds at most (about 33 s of correction at 2 ms).
    static constexpr size_t COMPENSATION_CAPACITY = 16384;
    // The stretches of the joint speed table at most.
    static constexpr size_t LIMIT_CAPACITY = 512;

    // robot 1-4, conveyor 1-9; conveyor may be null (no encoder travel, speed 0).
    ConveyTrack(Conveyor* conveyor, int robot, int conveyorNum);
    ~ConveyTrack() override;
    ConveyTrack(const ConveyTrack&) = delete;
    ConveyTrack& operator=(const ConveyTrack&) = delete;

    // --- Job task ---
    // Waits for the next workpiece (10 ms polls) and makes it the target. False with 0x4378
    // when the robot's job has no active check, with 0x4379 when none came within the wait;
    // true with the old target on a stop request.
    bool startTrack();
    void getTrackStartPos(double out[14]);
    // robotPose: the robot's pose in the conveyor frame; startZ the height the robot meets the
    // workpiece at. False (with 0x437a or 0x437b for a slow robot or a stopped conveyor) when
    // the workpiece cannot be tracked.
    bool getConveyTrackParm(const double robotPose[7], double startZ, ConveyTrackParm& out);
    // Along the workpiece's path through the tracking range (its Y, the start Z, its
    // orientation), the highest X speed at which every joint of the robot stays within its
    // rated speed, from the robot's kinematics; the table ends where the arm's reach does.
    // False when the path's start cannot be reached; true without a table for no robot.
    bool measureJointSpeedLimits();
    // The table: the limit (mm/s) of each stretch of step mm from xStart on; n 0 clears it.
    // reachEnds: the arm's reach ends the table (else the tracking range does).
    void setJointSpeedLimits(double xStart, double step, const double* limits, size_t n, bool reachEnds);
    // Where the joints stop the robot following at the conveyor's speed, less what the end of
    // the tracking (the check and the ramp-out) runs on; infinite without a table.
    double jointFollowEnd() const;
    void startErrorCheckTask();
    void terminateTrack();
    bool errorCheckRunning() const { return m_errorCheckRunning.load(); }

    double getWorkpieceTravel();
    double getWorkpieceCurrentX();
    void getWorkpiecePosUCS(double out[7]);

    // --- Planning steps (the job task; tests) ---
    // The time of a rest-to-rest line of length d; V and A are reduced in place for a short move.
    static double moveTime(double d, double& V, double& A);
    bool caclInterceptionPos(const double robotPose[7], ConveyTrackParm& P, double& waitTime);
    bool caclTrackSegmentParm(const double interceptPose[7], ConveyTrackParm& P, double& trackTime);
    // Steps after the workpiece and the speed are known: the speed checks, the travel since
    // detection, the interception and the track segment, the cycle counts.
    bool planTracking(const double robotPose[7], ConveyTrackParm& P);
    // The X speed the robot may reach between X x0 and x1: the move's speed, bounded by what
    // the joints allow there (0 beyond the arm's reach).
    double followSpeedCap(double x0, double x1) const;

    // --- Bus cycle (also IConveyorFollow) ---
    void clearCompensateData();
    void updateFollowPos(double out[7]) override;
    bool decelerateFollowPos(double out[7]);
    bool caclFollowCompensateData(double followX) override;
    bool popCompensateValue(double& value) override;
    void shiftCompensateData(double offset) override;
    void setFollowPos(const double pos[7]) override;
    int userFrame() const override { return settings.userCoord; }
    size_t compensationSize() const { return m_count; }
    // The queued value at i from the front (tests).
    double compensationAt(size_t i) const { return m_queue[(m_head + i) % COMPENSATION_CAPACITY]; }

    // The controller's control cycle in ms, or cycleMsOverride when above 0.
    int cycleMs() const;

    int robotNumber() const { return m_robot; }
    int conveyorNumber() const { return m_conveyorNum; }
    Conveyor* conveyor() const { return m_conveyor; }

    TrackSettings settings;
    double workpiecePosUCS[7] = {};
    double detectPosUCS[7] = {};
    double robotAcc = 0.0;
    double robotMaxVel = 0.0;
    double conveySpeed = 0.0;
    std::atomic<bool> trackStop{false};
    double followPosUCS[7] = {};
    double followSpeed = 0.0;
    WorkpiecePos target;
    int cycleMsOverride = 0;
    // A bound of the X speed over the whole path (mm/s) besides the table; infinite: none.
    double followVelLimit = std::numeric_limits<double>::infinity();
    // The duration (s) of the move to a meeting point as the line planner plans it, given the
    // point and the move's speed and acceleration; below 0 when it cannot be planned. Unset:
    // the rest-to-rest model alone times the move.
    std::function<double(const double target[7], double V, double A)> interceptionPlanner;
    // When the last plan measured the workpiece's travel (getTimeMs).
    int64_t plannedAtMs = 0;
    // The jerk of the moves per mm/s of their speed (the job's Cartesian jerk limit).
    double jerkPerVel = 0.0;
    // Set by the bus cycle when a correction cannot be made within the joints' speed and the
    // tracking range; the error check then ends the tracking.
    std::atomic<bool> correctionFailed{false};
    // The wait of startTrack for a workpiece.
    int64_t workpieceWaitMs = 120000;

private:
    static void* errorCheckEntry(void* arg);
    void checkAndHandleErrors();
    // The robot has left the tracking range, or a correction could not be made.
    bool trackingOverrun(Robot& robot);
    void loadSettings();
    void postTrackMessage(int code, bool log) const;
    void pushCompensation(double value);
    // The encoder travel since detection without waiting for the encoder's lock: the last
    // one taken when the lock is busy.
    double travelFromCycle();

    Conveyor* m_conveyor;
    int m_robot;
    int m_conveyorNum;
    std::atomic<bool> m_errorCheckRunning{false};
    std::atomic<bool> m_errorCheckStarting{false};
    std::unique_ptr<double[]> m_queue;
    size_t m_head = 0;
    size_t m_count = 0;
    double m_lastTravelCounts = 0.0;
    double m_limitStart = 0.0;
    double m_limitStep = 0.0;
    size_t m_limitCount = 0;
    bool m_limitReachEnds = false;
    double m_limits[LIMIT_CAPACITY] = {};
};

// The tracking object of robot 1-4, conveyor 1-9, made on first use and kept for the
// process; null outside.
ConveyTrack* getConveyTrack(int robot, int conveyor);
// The conveyor robot 1-4 tracks now (0 none); the bus cycle's lookup, lock-free.
void setTrackedConveyor(int robot, int conveyor);
ConveyTrack* trackedConveyTrack(int robot);
// Registers the follow source in the process hooks.
void registerConveyorFollow();

}  // namespace TrackSpace
