#pragma once
// SEARCH_CALC: the points that earlier searches found become an offset, a seam point or a
// user frame. One calculator per line; the robot's geometry (pose matrices, frame calibration
// and the user-frame file) is reached through SearchGeometry.
#include <functional>
#include <string>
#include <vector>

#include "kinematics/matrix_types.h"
#include "seam/search_points.h"

class Robot;

namespace SeamSpace {

using Vector3 = Eigen::Vector3d;

// Result codes of the calculations.
constexpr int CALC_OK = 0;
constexpr int CALC_DEGENERATE = -27;
constexpr int CALC_WRONG_TYPE = -28;
constexpr int CALC_POINT_COUNT = -29;
constexpr int CALC_BASE_SEARCH_ON = -30;
constexpr int CALC_NO_BASE_POINT = -31;

class SearchGeometry {
public:
    virtual ~SearchGeometry() = default;
    // x y z (mm), A B C (rad) in the robot model's Euler convention.
    virtual Matrix4 poseToMatrix(const double pose[6]) const = 0;
    virtual void matrixToPose(const Matrix4& m, double pose[6]) const = 0;
    // The frame through origin, a point on +X and a point of the XY plane; 0, or -1.
    virtual int calibrateUserFrame(const double origin[6], const double xPoint[6], const double yPoint[6],
                                   double frame[6]) = 0;
    virtual Matrix4 currentUserMatrix() const = 0;
    // User frame n (1 to 999) with its construction points into the file and the frame table;
    // the model takes it when it is the current frame.
    virtual void writeUserFrame(int n, const double frame[6], const double origin[6], const double xPoint[6],
                                const double yPoint[6]) = 0;
    // Frame n in the frame table only.
    virtual void setUserFrameInMemory(int n, const double frame[6]) = 0;
};

// The geometry of a robot of the controller.
class RobotSearchGeometry : public SearchGeometry {
public:
    explicit RobotSearchGeometry(Robot& robot) : m_robot(robot) {}
    Matrix4 poseToMatrix(const double pose[6]) const override;
    void matrixToPose(const Matrix4& m, double pose[6]) const override;
    int calibrateUserFrame(const double origin[6], const double xPoint[6], const double yPoint[6],
                           double frame[6]) override;
    Matrix4 currentUserMatrix() const override;
    void writeUserFrame(int n, const double frame[6], const double origin[6], const double xPoint[6],
                        const double yPoint[6]) override;
    void setUserFrameInMemory(int n, const double frame[6]) override;

private:
    Robot& m_robot;
};

class SearchCalc {
public:
    // A position of a named point: the job's own or the robot's global one; false for neither.
    using PointLookup = std::function<bool(const std::string& name, SearchPoint& out)>;

    // Loads the base points of the file.
    SearchCalc(int robot, SearchGeometry* geometry);
    void setType(int type) { m_type = type; }
    int type() const { return m_type; }
    // 0, or CALC_NO_BASE_POINT (message 0x635A) when a point that is compared has no base point.
    int loadPoints(const PointLookup& lookup, const std::vector<std::string>& names);
    // Types 0, 1, 3, 4, 7, 8, 10; out is written only on success.
    int calcOffset(SearchPoint& out, double distance);
    // Types 2, 5, 6, 9; n the user frame number.
    int calcUsrFrame(int n);

    const std::vector<SearchPoint>& searchedPoints() const { return m_searched; }

private:
    int calc1DOffset(SearchPoint& out);
    int calc2DOffset(SearchPoint& out);
    int calcCircle2DOffset(SearchPoint& out);
    int calcProjection2DByThreePoint(SearchPoint& out);
    int calc3DCrossPointByFourPoint(SearchPoint& out);
    int calc1DPointByTwoPoint(SearchPoint& out, double distance);
    int calcCrossPointByTouch2P(SearchPoint& out);
    int calcUsrFrameByThreePoint(int n);
    int calcUsrFrameByFourPoint(int n);
    int calcUsrFrameByTouch3D6P(int n);
    int calcUsrFrameByThreePointOffset(int n);
    int writeFrame(int n, const Vector3& o, const Vector3& x, const Vector3& y, const SearchPoint& orientation);

    int m_robot;
    int m_type = 0;
    SearchGeometry* m_geometry;
    std::vector<SearchPoint> m_searched;
    std::vector<SearchPoint> m_base;
    std::vector<TouchVector> m_touchVectors;
};

// The crossing (or nearest approach) of the lines a-b and c-d; 0 or CALC_DEGENERATE with the
// operator message.
int crossPointOfLines(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, Vector3& out);
// The foot of the perpendicular from c onto the line a-b; 0 or CALC_DEGENERATE.
int projectOntoLine(const Vector3& a, const Vector3& b, const Vector3& c, Vector3& out);

}  // namespace SeamSpace
