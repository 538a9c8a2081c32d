#pragma once
// Jog interpolator: turns the operator's jog command (one signed value per jogged axis,
// refreshed while a key is held) into per-cycle positions with one bounded-acceleration
// speed ramp per axis. An "axis" is whatever is jogged: a joint, an external axis or one
// component of a Cartesian offset.
//
// Per batch the caller runs jogStep (react to the newest command), jogAdvance (append the
// next 20 points per axis and commit) and jogStopPlan (append the stop that would follow
// those points; changes nothing). No call allocates beyond the growth of the output queues.
#include <vector>

#include "interpolation/axis_point_set.h"
#include "interpolation/interp_math.h"
#include "kinematics/joint_vector.h"

class JogInterp : public InterpMath {
public:
    static constexpr int JOG_CHUNK_POINTS = 20;
    static constexpr int JOG_STOP_MIN_CYCLES = 40;
    static constexpr int JOG_STOP_MAX_POINTS = 520;

    enum JogPhase { JOG_RAMPING = 0, JOG_CRUISING = 1, JOG_STOPPING = 2, JOG_AT_REST = 3 };

    // All axes at rest at start; maxSpeed and maxAcc are the values at command 1.0.
    JogInterp(const JointVector& start, const JointVector& maxSpeed, const JointVector& maxAcc, int axisCount,
              double cycle);
    ~JogInterp() override;

    // command: one value per axis, clamped to [-1, 1]; missing values count as 0.
    void jogStep(const std::vector<double>& command);
    // Appends exactly 20 positions to the queue of every axis (axes without a queue are
    // advanced all the same) and commits the new state.
    void jogAdvance(AxisPointSet& points);
    // Appends the stop from the committed state, all axes over the same duration.
    void jogStopPlan(AxisPointSet& points) const;
    bool isJogAtRest() const;

    // Read access for callers and tests.
    int axisCount() const { return m_axisCount; }
    double cycle() const { return cycleTime; }
    int phaseOf(int i) const { return phase[static_cast<size_t>(i)]; }
    unsigned rampStepsOf(int i) const { return rampSteps[static_cast<size_t>(i)]; }
    const JointVector& committedPosition() const { return position; }
    const JointVector& committedVelocity() const { return velocity; }
    const JointVector& committedAcceleration() const { return acceleration; }
    const JointVector& maxSpeedOf() const { return maxSpeed; }
    const JointVector& maxAccOf() const { return maxAcc; }
    const JointVector& targetSpeedOf() const { return targetSpeed; }
    const JointVector& targetAccOf() const { return targetAcc; }

private:
    void startFromRest(int i, double c);
    void startFromMotion(int i, double c);
    void startStop(int i);
    // One appended value of axis i.
    double advanceOne(int i);

    JointVector position;
    JointVector workPosition;
    JointVector velocity;
    JointVector workVelocity;
    JointVector acceleration;
    JointVector workAcceleration;
    JointVector jerk;
    JointVector workJerk;
    JointVector maxSpeed;
    JointVector maxAcc;
    JointVector targetSpeed;
    JointVector targetAcc;
    double cycleTime;
    int m_axisCount;
    std::vector<int> phase;
    std::vector<QuinticCoeffs> ramp;
    std::vector<unsigned> rampSteps;
    std::vector<unsigned> rampStep;
};
