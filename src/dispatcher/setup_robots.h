#pragma once
// What the robot set-up commands (link, joint and Cartesian parameters, presets, working range,
// positioners and track) ask of a robot, by 1-based robot number. The default answers as if
// no robot existed; the start-up installs the one over the robot table.
#include "kinematics/robot_model.h"

namespace Json {
class Value;
}

class ISetupRobots {
public:
    virtual ~ISetupRobots() = default;
    // Axis units per degree: 1 for a rotary axis, pitch / 360 on a screw axis, the track's
    // conversion on a track axis; external picks the external axes.
    virtual double axisUnitFactor(int /*robot*/, bool /*external*/, int /*axis*/) { return 1.0; }
    virtual void setScaraPitch(int /*robot*/, double /*pitch*/) {}
    virtual bool checkJointParam(int /*robot*/, const Json::Value& /*request*/) { return false; }
    virtual bool checkDecareParam(int /*robot*/, const Json::Value& /*request*/) { return false; }
    virtual bool checkRobotRangeParam(int /*robot*/, const Json::Value& /*range*/) { return false; }
    virtual void updateRobotRange(int /*robot*/) {}
    virtual void loadInterferRanges(int /*robot*/) {}
    // Reports the parameter errors of the robot's files to the pendant.
    virtual void paramIsValidStartUp(int /*robot*/) {}
    // Drives of axis i (robot axes first, then external axes); 0 without.
    virtual int axisDriveCount(int /*robot*/, int /*axis*/) { return 0; }
    // The job manager sends its run status (0x3d03); false without one.
    virtual bool sendRunStatus(int /*robot*/) { return false; }

    // --- Sync groups, positioner coordinates and track ---
    virtual int syncType(int /*robot*/, int /*g*/) { return 0; }
    virtual int calibrateSyncPositionerCoord(int /*robot*/, const double (* /*points*/)[6], int /*count*/,
                                             double /*results*/[2][6])
    {
        return -1;
    }
    virtual void setSyncCalibrated(int /*robot*/, int /*g*/, bool /*calibrated*/) {}
    virtual bool selectSyncPositionerCoord(int /*robot*/, int /*n*/) { return false; }
    virtual int curSyncPositionerCoordNum(int /*robot*/) { return 0; }
    virtual bool trackParam(int /*robot*/, TrackParam& /*out*/) { return false; }
    virtual void setSyncTrackParam(int /*robot*/, const TrackParam& /*track*/) {}
    virtual void syncAxisToGroup(int /*robot*/, int /*flat*/, int& /*group*/, int& /*axis*/) {}
    // The external axes in axis units, seven values (the rest 0).
    virtual bool syncAxesPos(int /*robot*/, double /*out*/[7]) { return false; }
};

class RobotTableSetup : public ISetupRobots {
public:
    double axisUnitFactor(int robot, bool external, int axis) override;
    void setScaraPitch(int robot, double pitch) override;
    bool checkJointParam(int robot, const Json::Value& request) override;
    bool checkDecareParam(int robot, const Json::Value& request) override;
    bool checkRobotRangeParam(int robot, const Json::Value& range) override;
    void updateRobotRange(int robot) override;
    void loadInterferRanges(int robot) override;
    void paramIsValidStartUp(int robot) override;
    int axisDriveCount(int robot, int axis) override;
    bool sendRunStatus(int robot) override;
    int syncType(int robot, int g) override;
    int calibrateSyncPositionerCoord(int robot, const double (*points)[6], int count, double results[2][6]) override;
    void setSyncCalibrated(int robot, int g, bool calibrated) override;
    bool selectSyncPositionerCoord(int robot, int n) override;
    int curSyncPositionerCoordNum(int robot) override;
    bool trackParam(int robot, TrackParam& out) override;
    void setSyncTrackParam(int robot, const TrackParam& track) override;
    void syncAxisToGroup(int robot, int flat, int& group, int& axis) override;
    bool syncAxesPos(int robot, double out[7]) override;
};

// Null restores the default.
void installSetupRobots(ISetupRobots* robots);
ISetupRobots& setupRobots();
