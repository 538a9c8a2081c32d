// Tool and user frame calibrations of the robot, computed by its kinematic model.
#include "interpolation/robot_model_proxy.h"
#include "robot/robot.h"

int Robot::calibrateUserFrameBy3Points(const double origin[6], const double xPoint[6], const double planePoint[6],
                                       double frame[6])
{
    if (!m_modelProxy) return -1;
    return m_modelProxy->calibrateUserFrameBy3Points(origin, xPoint, planePoint, frame);
}

int Robot::calibrateToolFrame(const double p1[6], const double p2[6], const double p3[6], const double p4[6],
                              const double p5[6], const double p6[6], const double p7[6], double tool[6])
{
    if (!m_modelProxy) return -1;
    return m_modelProxy->calibrateToolFrame(p1, p2, p3, p4, p5, p6, p7, tool);
}
