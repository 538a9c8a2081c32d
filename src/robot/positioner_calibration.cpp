// A positioner axis's frame from points a marker on the turning positioner was taught at:
// the circle through three of them gives the origin (its centre) and the axis (its normal).
#include <cmath>

#include "kinematics/circle_center.h"
#include "kinematics/robot_model.h"
#include "robot/robot.h"

namespace {

constexpr double MIN_POINT_DISTANCE = 0.1;  // mm
constexpr double MIN_POINT_ANGLE = 0.0017453292519943296;  // 0.1 degree in radians

// |a - b| and |a - c| at least 0.1 mm and the angle between a - b and a - c at least 0.1 degree.
bool circlePointsUsable(const double* a, const double* b, const double* c)
{
    double u[3], v[3];
    for (int i = 0; i < 3; ++i) {
        u[i] = a[i] - b[i];
        v[i] = a[i] - c[i];
    }
    const double nu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    const double nv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(nu >= MIN_POINT_DISTANCE) || !(nv >= MIN_POINT_DISTANCE)) return false;
    double cosine = (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (nu * nv);
    if (cosine > 1.0) cosine = 1.0;
    if (cosine < -1.0) cosine = -1.0;
    return std::acos(cosine) >= MIN_POINT_ANGLE;
}

// The frame at the centre of the circle through p1, p2, p3, x towards xPoint, xy plane through planePoint.
bool circleFrame(const RobotModel& model, const double* p1, const double* p2, const double* p3, const double* xPoint,
                 const double* planePoint, double frame[6])
{
    if (!circlePointsUsable(p1, p2, p3)) return false;
    double centre[3];
    if (!calcCircleCenterBy3Points(p1, p2, p3, centre)) return false;
    (void)model.calcFrameByThreePoints(centre, xPoint, planePoint, frame);
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(frame[i])) return false;
    return true;
}

}  // namespace

int Robot::calibrateSyncPositionerCoord(const double (*points)[6], int count, double results[2][6]) const
{
    const RobotModel* m = model();
    if (!m || !points) return -1;
    double first[6], second[6];
    if (count == 3) {
        if (!circleFrame(*m, points[0], points[1], points[2], points[2], points[1], first)) return -1;
        for (int j = 0; j < 6; ++j) results[0][j] = first[j];
        return 0;
    }
    if (count != 5) return -1;
    if (!circleFrame(*m, points[0], points[1], points[2], points[2], points[0], second)) return -1;
    if (!circleFrame(*m, points[2], points[3], points[4], points[2], points[4], first)) return -1;
    for (int j = 0; j < 6; ++j) {
        results[0][j] = first[j];
        results[1][j] = second[j];
    }
    return 0;
}

void Robot::setSyncCalibrated(int g, bool calibrated)
{
    if (g >= 1 && g <= 3) m_syncCalibrated[static_cast<size_t>(g - 1)] = calibrated;
}
