#pragma once
// The robot's per-axis monitor tables and the state of its following-error supervision.
// The status task writes the tables while the pendant and data-upload tasks read them;
// every cell is a relaxed atomic so a reader sees whole values (possibly of two cycles).
//
// Bound to its robot for life, like the drive output: the operations take the axis counts,
// the axis tables and the drives of the robot through it.
#include <array>
#include <atomic>
#include <deque>
#include <mutex>

#include "robot/robot_params.h"

class Robot;

using MonitorRow = std::array<std::atomic<double>, AXIS_TABLE_SIZE>;

struct MonitorTable {
    MonitorRow value{};
    MonitorRow peak{};
};

struct AxisMonitorState {
    explicit AxisMonitorState(const Robot& robot) : m_robot(robot) {}
    AxisMonitorState(const AxisMonitorState&) = delete;
    AxisMonitorState& operator=(const AxisMonitorState&) = delete;

    // Monitor tables: each copies robotAxisNum() values (Sync: externalAxisNum()) between
    // the caller's array and the table and returns that count.
    int setMonitorTorque(const double* v);
    int getMonitorTorque(double* v) const;
    int setMonitorModelTorque(const double* v);
    int getMonitorModelTorque(double* v) const;
    int setMonitorSyncTorque(const double* v);
    int getMonitorSyncTorque(double* v) const;
    int setMonitorMotorSpeed(const double* v);
    int getMonitorMotorSpeed(double* v) const;
    int setMonitorSyncMotorSpeed(const double* v);
    int getMonitorSyncMotorSpeed(double* v) const;
    int setMonitorFollowError(const double* v);
    int getMonitorFollowError(double* v) const;
    int setMonitorSyncFollowError(const double* v);
    int getMonitorSyncFollowError(double* v) const;
    // Joint velocities (degrees per second) and accelerations of the robot axes.
    int getAxisVel(double* v) const;
    int getAxisAcc(double* v) const;
    // Peaks: the signed value of largest magnitude since the last reset.
    void getMonitorTorquePeaks(double* robot, double* model, double* sync) const;
    void getMonitorMotorSpeedPeaks(double* robot, double* sync) const;
    void getMonitorFollowErrorPeaks(double* robot, double* sync) const;
    void updateMonitorPeaks();
    void resetMonitorValues();
    // From motor speeds (rpm) of the robot axes, sampled 10 ms apart.
    void updateAxisVelAcc(const double* rpm);
    // Backlash directions; the Sync variants use array index robotAxisNum() + k.
    void setBacklashDirections(const int* v);
    void getBacklashDirections(int* v) const;
    void setSyncBacklashDirections(const int* v);
    void getSyncBacklashDirections(int* v) const;
    void getBacklash(double* v) const;
    void getSyncBacklash(double* v) const;
    // Drive readings per robot (Sync: external) axis; 0 where the drive lacks the object.
    void getActualTorque(double* v) const;
    void getSyncActualTorque(double* v) const;
    void getActualCurrent(double* v) const;
    void getSyncActualCurrent(double* v) const;
    // Motor speeds in rpm; the robot-axis reading also updates the joint velocities.
    void getActualMotorSpeed(double* v);
    void getSyncActualMotorSpeed(double* v) const;
    bool isTargetTorqueMissing() const;
    // Accumulated motor overload by the maker's object of each master drive (0 for makers
    // without one): robot axes then external axes, or the external axes alone. The SDO
    // reads block the caller (bus drives only).
    void getMotorOverload(double* v) const;
    void getSyncMotorOverload(double* v) const;

    MonitorTable torque, modelTorque, motorSpeed, followError;
    MonitorTable syncTorque, syncMotorSpeed, syncFollowError;
    MonitorRow axisVel{}, prevAxisVel{}, axisAcc{};
    // Last direction of motion per axis (+1, -1, 0 unknown); robot axes, then external.
    std::array<std::atomic<int>, AXIS_TABLE_SIZE> backlashDirections{};
    // The targets the backlash compensation saw last, as given and as handed on (robot axes
    // in joint units, then external axes); one compensation at a time.
    struct BacklashTargets {
        std::mutex lock;
        std::array<double, AXIS_TABLE_SIZE> given{}, handedOn{};
        std::array<double, AXIS_TABLE_SIZE> syncGiven{}, syncHandedOn{};
        // The state before the targets of the move being planned, restored when its plan
        // fails: the robot never went there. fresh: the next target begins a move; armed:
        // the saved state belongs to the plan running.
        std::array<double, AXIS_TABLE_SIZE> savedGiven{}, savedHandedOn{};
        std::array<double, AXIS_TABLE_SIZE> savedSyncGiven{}, savedSyncHandedOn{};
        std::array<int, AXIS_TABLE_SIZE> savedDirections{};
        bool fresh = true;
        bool armed = false;
    } backlashTargets;

    // Status-task side only.
    std::array<std::deque<double>, 2 * AXIS_TABLE_SIZE> targetHistory, actualHistory;
    bool trackInitialised = false;
    std::array<int32_t, 2 * AXIS_TABLE_SIZE> prevTarget{};
    std::array<int, 2 * AXIS_TABLE_SIZE> stillCount{};

private:
    int robotAxes() const;
    int externalAxes() const;
    const Robot& m_robot;
};

// Positions kept per axis while the robot moves.
constexpr size_t POSITION_HISTORY_SIZE = 50;
