// The facade's calibrations: forwarded to the robot's model unchanged.
#include "interpolation/robot_model_proxy.h"
#include "kinematics/robot_model.h"

int RobotModelProxy::calibrateUserFrameBy3Points(const double origin[3], const double xPoint[3],
                                                 const double planePoint[3], double frame[6]) const
{
    return model->calibrateUserFrameBy3Points(origin, xPoint, planePoint, frame);
}

// Only p1 and p5 carry six elements, the other five points three. Array parameters decay to
// pointers, so the compiler does not check these lengths: a caller that swaps a pose and a point
// still compiles.
int RobotModelProxy::calibrateToolFrame(const double p1[6], const double p2[3], const double p3[3], const double p4[3],
                                        const double p5[6], const double p6[3], const double p7[3],
                                        double tool[6]) const
{
    return model->calibrateToolFrame(p1, p2, p3, p4, p5, p6, p7, tool);
}

int RobotModelProxy::calibrateWith20Points(const Eigen::MatrixXd& joints, JointVector& dTheta, double& distance,
                                           JointVector& toolOffset) const
{
    constexpr Eigen::Index TWENTY = 20;
    // The row count alone picks the method: 20 rows go to the 20-point calibration, every other
    // count (12 and 15, but also 7) to calibrateWith12Or15Points. The count is not validated at
    // this level, so the caller has to look at the returned code.
    if (joints.rows() == TWENTY) return model->calibrateWith20Points(joints, dTheta, distance, toolOffset);
    return model->calibrateWith12Or15Points(joints, dTheta, distance, toolOffset);
}

int RobotModelProxy::calibrateCylinderIntersectParam(const double a1[3], const double a2[3], const double a3[3],
                                                     const double b1[3], const double b2[3], const double b3[3],
                                                     JointVector& frame, double param[4]) const
{
    return model->calibrateCylinderIntersectParam(a1, a2, a3, b1, b2, b3, frame, param);
}
