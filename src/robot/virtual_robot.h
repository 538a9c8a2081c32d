#pragma once
// The robot object of a robot without usable servo drives: the whole data model and every
// motion, frame and job function of Robot, while drive operations do nothing or tell the
// operator why there are no servos.
#include "robot/robot.h"

class VirtualRobot : public Robot {
public:
    VirtualRobot(RobotModelProxy* proxy, const RobotConfig& config, const RobotModelParam& param,
                 SlaveManager* slaves = nullptr);
    ~VirtualRobot() override;

    // Zeros: there are no drives to read.
    bool getCurrentPos(double* pos, int kind) override;
    void getExternalJointPos(JointVector& out) override;
    void getExternalJointPosScaled(JointVector& out) override;
    void requestServoReady(int on) override;
    void Man_Beg() override;
    void Man_End() override;
    void clearAxisBuffers() override;
    void rebuildSegmentBuffers() override;
    void resetMotionCounters() override;
    int getServoState() const override;
    void refreshServoState() override {}
    void checkServoStateEdge() override {}
    void sendServoStatus() override;
    int getRunState() const override;
    void setRunState(int state) override;
    bool isVirtual() const override { return true; }

    void adjustSingleTurn(int axisNum, const double* values) override;
    void adjustSyncSingleTurn(int axisNum, const double* values) override;

    // Why robot has no servos, as one message to the pendant (not kept while offline).
    static void reportNoServoReason(const Robot& robot);
};
