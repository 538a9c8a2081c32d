#pragma once
// Per-robot state of the bus-cycle side: the joint target of the cycle, what was last sent
// to each drive axis, the ramp-out that ends every stop other than a planned stop path, the
// sign factors and coupling that turn joint values into drive values, and the step state
// of the per-cycle run. Written and read by the bus cycle; other tasks only set requests or
// targets while the robot is not outputting.
//
// Bound to its robot for life: the operations read the robot's axis counts, type and drive
// axes through it, and write the robot's commanded joint position.
#include <array>
#include <atomic>
#include <mutex>

#include "robot/axis_coupling.h"

class Robot;
struct RobotModelParam;

// Robot plus external axes one robot can drive.
constexpr int DRIVE_OUTPUT_MAX_AXES = 32;

struct DriveOutputState {
    using AxisValues = std::array<double, DRIVE_OUTPUT_MAX_AXES>;
    using AxisSigns = std::array<int, DRIVE_OUTPUT_MAX_AXES>;

    explicit DriveOutputState(Robot& robot) : m_robot(robot)
    {
        direction.fill(1);
        axisDirection.fill(1);
        extDirection.fill(1);
    }
    DriveOutputState(const DriveOutputState&) = delete;
    DriveOutputState& operator=(const DriveOutputState&) = delete;

    // --- Operations of the bus cycle side (never block, never allocate) ---
    // Sign factors and coupling coefficients from the model record (the largest steps per
    // cycle are left to the parameter loader).
    void init(const RobotModelParam& param);
    // Sends the pending cycle target to the drives, or runs the ramp-out when one is
    // requested or the target was refused.
    void outputTarget();
    void jointToMotorCoupling(double values[], int n) const;
    void motorToJointCoupling(double values[], int n) const;
    // Joint values to drive values, checked against the largest steps; false (nothing
    // stored) when a step is too large.
    bool toDriveTarget(const double target[], double out[]);
    bool toDriveTargetRobot(const double target[], double out[]);
    bool toDriveTargetExt(const double ext[], double out[]);
    bool update_quick_stop_param_and_check_eception_stop(const double drive[], bool allAxes);
    // One ramp-out cycle; at its end the robot rests and the stop kind is dealt with.
    int quick_stop_caculate_and_execute();
    // Re-reads the commanded position from the drives (actual or target position).
    void syncCmdPosFromDrives(bool actual);
    void setPointSeqEnd();
    void requestRampOut(int cycles);
    void setCycleTarget(const double values[]);
    void setCycleTargetAll(const double values[]);
    // A path point of n values: the robot axes when n is their count, else every axis.
    void setCycleTargetFor(const double values[], int n);
    void setCycleTargetExt(const double values[]);
    void setCycleTargetAxis(int axis, double value);
    void recordBreakPos(const double values[], bool withExt);

    // Held by the cycle for its step, and by another task that re-reads the commanded
    // position from the drives (power on/off), so the two never write these fields at once.
    // The cycle only tries it: while the other task holds it the step is skipped and the
    // drives keep the last target. Recursive for a re-read made under the lock.
    std::recursive_mutex cycleLock;

    // Joint-side target of this cycle: robot axes, then external axes.
    AxisValues cycleTarget{};
    // cycleTarget holds a new point to send; set after the values are stored.
    std::atomic<bool> targetPending{false};
    // Stop the point output and ramp out in this cycle.
    std::atomic<bool> rampOutRequest{false};
    // Drive side: last position sent per drive axis and the last step.
    AxisValues cmdMotorPos{};
    AxisValues cmdMotorVel{};
    // Largest allowed step per cycle per drive axis (filled by the parameter loader).
    AxisValues maxMotorStep{};
    // 0 no ramp; k: cycle k of the running ramp.
    std::atomic<int> rampStep{0};
    // Length of the next or running ramp; keeps its last value.
    std::atomic<int> rampCycles{100};
    // Meaning of the ramp's end: 0 end of the point sequence, 1 error stop, 2 quick stop,
    // 4 conveyor-tracking stop.
    std::atomic<int> stopKind{0};

    // Sign factors ("Joint"[i]."Direction", "AxisDirection") and the external axes' sense.
    AxisSigns direction;
    AxisSigns axisDirection;
    AxisSigns extDirection;
    // Mechanical coupling coefficients ("Link&CoupleCoe").
    double Couple_Coe_1_2 = 0.0;
    double Couple_Coe_2_3 = 0.0;
    double Couple_Coe_3_2 = 0.0;
    double Couple_Coe_3_4 = 0.0;
    double Couple_Coe_4_5 = 0.0;
    double Couple_Coe_4_6 = 0.0;
    double Couple_Coe_5_6 = 0.0;
    CouplingCoefficients couplingCoefficients() const;

    // --- Per-cycle step ---
    std::atomic<int> quickStopActive{0};
    std::atomic<bool> stopPathArmed{true};
    // A pause's stop path was not ready when its ten points ahead were out: the robot follows
    // its path until the stop is planned again from where it has got to.
    std::atomic<bool> stopPathLate{false};
    std::atomic<bool> continueStopArmed{true};
    std::atomic<bool> continueRunActive{false};
    // Counts the continue paths the cycle has run out (a resume waits for the next).
    std::atomic<unsigned> continuePathsEnded{0};
    std::atomic<int> pausePointCount{0};  // read by the bus cycle, reset by the job thread
    // Conveyor tracking: 2, 3 following; 5..200 stop requested; 201 stopped.
    std::atomic<int> trackFlagCount{0};
    std::atomic<int> trackRunFlag{0};  // the cycle's copy of trackFlagCount
    // Stores value unless a stop request (5..200) is pending, which no later value overwrites.
    void setTrackFlagCount(int value);
    // The cycle's follow record while it tracks (poses in the conveyor's user frame): the base
    // the tracking segments are relative to, the offset of the segment ends from it, the last
    // follow position and offset. followBaseReset: the base is taken anew from the next point.
    double followCompensateXUCS = 0.0;
    bool followBaseReset = true;
    double followOffsetPosUSC[7] = {};
    double overlapOffsetPosUSC[7] = {};
    double followPosUCS[7] = {};
    // Buffered points seen by the last ring output.
    int curRemain = 0;
    int nextCount = 0;
    int nextNextCount = 0;
    // Last output point of a job run (robot axes, external axes).
    AxisValues breakPos{};
    AxisValues breakExtPos{};
    bool breakHasExt = false;

private:
    Robot& m_robot;
};
