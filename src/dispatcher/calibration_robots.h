#pragma once
// What the kinematic calibration commands ask of a robot, by 1-based robot number. The
// default answers as if no robot existed; the start-up installs the one over the robot table.
#include "kinematics/joint_vector.h"
#include "kinematics/matrix_fwd.h"

class RobotPos;

class ICalibrationRobots {
public:
    virtual ~ICalibrationRobots() = default;
    // Joint matrices in radians, one taught position per row; 0 success, -1 failure.
    virtual int calibrateWith20Points(int /*robot*/, const DenseMatrix& /*joints*/, JointVector& /*dTheta*/,
                                      double& /*distance*/, JointVector& /*toolOffset*/)
    {
        return -1;
    }
    virtual int calibrateWith20Points4Axis(int /*robot*/, const DenseMatrix& /*joints*/, JointVector& /*toolOffset*/)
    {
        return -1;
    }
    virtual int calibrateWith4Points(int /*robot*/, const DenseMatrix& /*joints*/, double /*length*/[2],
                                     const double /*sides*/[2], double /*dTheta*/[2])
    {
        return -1;
    }
    // Joint corrections (degrees) to motor-side values of the robot's axes.
    virtual void jointToMotorPos(int /*robot*/, JointVector& /*joints*/, JointVector& /*motor*/) {}
    // The robot's current tool back into its kinematic model.
    virtual void updateToolTransMatrix(int /*robot*/) {}
    // The axes take the model file's "SingleTurn" values.
    virtual void refreshSingleTurn(int /*robot*/) {}
    // A joint move (instruction type 1 MOVJ) of the robot to the position, outside any job.
    virtual void runMoveInstruction(int /*robot*/, int /*type*/, const RobotPos& /*target*/, int /*speed*/, int /*acc*/,
                                    int /*dec*/)
    {}
};

class RobotTableCalibration : public ICalibrationRobots {
public:
    int calibrateWith20Points(int robot, const DenseMatrix& joints, JointVector& dTheta, double& distance,
                              JointVector& toolOffset) override;
    int calibrateWith20Points4Axis(int robot, const DenseMatrix& joints, JointVector& toolOffset) override;
    int calibrateWith4Points(int robot, const DenseMatrix& joints, double length[2], const double sides[2],
                             double dTheta[2]) override;
    void jointToMotorPos(int robot, JointVector& joints, JointVector& motor) override;
    void updateToolTransMatrix(int robot) override;
    void refreshSingleTurn(int robot) override;
    void runMoveInstruction(int robot, int type, const RobotPos& target, int speed, int acc, int dec) override;
};

// Null restores the default.
void installCalibrationRobots(ICalibrationRobots* robots);
ICalibrationRobots& calibrationRobots();
