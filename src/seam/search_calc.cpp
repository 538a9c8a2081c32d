/*
 * Turns the points found by seam searches into a position offset, a seam point or a user frame.
 * Base points are read at construction; loadPoints then appends the named points to lists in an
 * order the calculations rely on, and calcOffset or calcUsrFrame picks the calculation by m_type.
 * Both check the type, then the base search mode, then the number of loaded points, before a
 * calculation indexes the lists. The vector geometry sits in free functions shared by several
 * calculations, while the robot's pose conversion, frame calibration and frame storage are reached
 * through m_geometry.
 */
#include "seam/search_calc.h"

#include <json/value.h>

#include <Eigen/Geometry>
#include <Eigen/LU>
#include <cmath>

#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/default_files.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/circle_center.h"
#include "kinematics/joint_vector.h"
#include "robot/frame_files.h"
#include "robot/robot.h"
#include "seam/seam_files.h"

namespace SeamSpace {

namespace {

constexpr const char* CALC_TAG = "seamsearch";
constexpr int MSG_NO_BASE_POINT = 0x635A;
constexpr int MSG_POINT_COUNT = 0x635B;
constexpr int MSG_SAME_POINT = 0x635D;
constexpr int MSG_COLLINEAR = 0x635E;
constexpr int MSG_PARALLEL = 0x635F;
constexpr int MSG_ILLEGAL_COPLANAR = 0x6361;
constexpr int STATUS_BASE_POINT = 21;
constexpr int STATUS_SEARCHED_POINT = 22;
constexpr int STATUS_TWO_POINTS = 23;
constexpr int STATUS_THREE_POINTS = 24;
constexpr int STATUS_FOUR_POINTS = 25;
constexpr int STATUS_TWO_LINES = 26;
constexpr int CALC_MESSAGE_PARAM = 17;
// A distance in mm: points closer than this count as one point, which keeps the later divisions by
// a length away from zero.
constexpr double kSamePoint = 0.01;
// Compared with collinearity(): 1 - cos(5 degrees) is about 0.0038, so directions within about 5
// degrees of parallel or opposite count as collinear.
constexpr double kCollinear = 0.0038;

// r.text is both the pattern and the destination of formatMessage, so setMsgParam has to come
// first.
void sendCalcMessage(int code, int statusText)
{
    MessageRecord r;
    r.setMsgParam(code, 0, CALC_MESSAGE_PARAM);
    formatMessage(r.text, r.text, getStatusText(statusText).c_str());
    sendMsgToTeachBox(r, false);
}

// In a SearchPoint the position is at 7 to 9 and the orientation angles at 10 to 12; the helpers
// below rely on these indexes.
Vector3 xyz(const SearchPoint& p) { return {p[7], p[8], p[9]}; }

// |cos| of the angle between u and v, minus 1: near 0 when they are parallel.
double collinearity(const Vector3& u, const Vector3& v)
{
    // A zero-length vector makes this NaN, and NaN < limit is false, so the pair would pass as not
    // parallel. Callers therefore test the lengths first or pass unit vectors.
    return std::fabs(std::fabs(u.dot(v)) / (u.norm() * v.norm()) - 1.0);
}

// The orientation stays zero here. Offsets leave it so; calculations that return a seam point add
// it afterwards with copyOrientation.
SearchPoint positionResult(const Vector3& p)
{
    SearchPoint out{};
    out[0] = 1;
    out[1] = 1;
    out[7] = p.x();
    out[8] = p.y();
    out[9] = p.z();
    return out;
}

void copyOrientation(SearchPoint& out, const SearchPoint& from)
{
    for (int i = 10; i <= 13; ++i) out[i] = from[i];
}

// The construction pose of a point: its position and the orientation of a searched point.
void constructionPose(const Vector3& p, const SearchPoint& orientation, double pose[6])
{
    pose[0] = p.x();
    pose[1] = p.y();
    pose[2] = p.z();
    pose[3] = orientation[10];
    pose[4] = orientation[11];
    pose[5] = orientation[12];
}

// Origin, X and Y points of the frame through three points: the origin is the foot of the
// perpendicular from c onto a-b, X towards a and Y 1 mm towards c's side.
void threePointConstruction(const Vector3& a, const Vector3& b, const Vector3& c, Vector3& o, Vector3& x, Vector3& y)
{
    const Vector3 ab = b - a;
    const Vector3 ac = c - a;
    o = a + (ab.dot(ac) / ab.squaredNorm()) * ab;
    x = a;
    const Vector3 xa = a - o;
    const Vector3 w = c - o;
    // The double cross product is the part of w at right angles to xa, pointing to c's side. With
    // a=(0,0,0), b=(10,0,0), c=(4,3,0): o=(4,0,0), xa=(-4,0,0), w=(0,3,0), the product is (0,48,0)
    // and y=(4,1,0).
    y = o + xa.cross(w).cross(xa).normalized();
}

// Finds one point of the line shared by the planes nA·p=dA and nB·p=dB, whose direction is k. One
// coordinate is fixed midway between pA and pB and the other two follow from a 2x2 system.
// Example: nA=(1,0,0), dA=5, nB=(0,1,0), dB=7, pA.z=2, pB.z=4 gives (5,7,3).
int solvePlanes(const Vector3& nA, double dA, const Vector3& nB, double dB, const Vector3& k, const Vector3& pA,
                const Vector3& pB, Vector3& out)
{
    int axis = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(k[i]) > std::fabs(k[axis])) axis = i;
    // j and l follow axis cyclically, so det below equals the axis component of nA x nB. Fixing
    // the axis where |k| is largest therefore keeps det as far from zero as the planes allow.
    const int j = (axis + 1) % 3;
    const int l = (axis + 2) % 3;
    const double fixed = 0.5 * (pA[axis] + pB[axis]);
    const double rA = dA - nA[axis] * fixed;
    const double rB = dB - nB[axis] * fixed;
    const double det = nA[j] * nB[l] - nA[l] * nB[j];
    if (std::fabs(det) < 1e-12) return CALC_DEGENERATE;
    out[axis] = fixed;
    out[j] = (rA * nB[l] - nA[l] * rB) / det;
    out[l] = (nA[j] * rB - rA * nB[j]) / det;
    return CALC_OK;
}

}  // namespace

// Foot of the perpendicular from c onto the endless line through a and b, so the result may lie
// outside the segment. A c that already lies on the line, seen from a within about 5 degrees, is
// refused as collinear and out is left unset.
int projectOntoLine(const Vector3& a, const Vector3& b, const Vector3& c, Vector3& out)
{
    const Vector3 ab = b - a;
    const Vector3 ac = c - a;
    if (ab.norm() < kSamePoint || ac.norm() < kSamePoint) {
        log_e(CALC_TAG, "焊缝计算:三点出现共点，线段长：ab=%f, ac=%f", ab.norm(), ac.norm());
        sendCalcMessage(MSG_SAME_POINT, STATUS_THREE_POINTS);
        return CALC_DEGENERATE;
    }
    const double d = ab.dot(ac);
    if (collinearity(ab, ac) < kCollinear) {
        log_e(CALC_TAG, "焊缝计算:三点a、b、c共线");
        sendCalcMessage(MSG_COLLINEAR, STATUS_THREE_POINTS);
        return CALC_DEGENERATE;
    }
    // For a=(0,0,0), b=(10,0,0), c=(4,3,0): d=40, squared length 100, factor 0.4, result (4,0,0).
    out = a + (d / ab.squaredNorm()) * ab;
    return CALC_OK;
}

// Crossing point of line a-b with line c-d. Measured lines rarely meet exactly, so the result is
// the middle of their shortest connection. No two of the four points may coincide, not even one
// from each line.
int crossPointOfLines(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, Vector3& out)
{
    const Vector3 ab = b - a, cd = d - c, ac = c - a, ad = d - a, bc = c - b, bd = d - b;
    for (const Vector3* v : {&ab, &cd, &ac, &ad, &bc, &bd}) {
        if (v->norm() < kSamePoint) {
            log_e(CALC_TAG, "焊缝计算:四点出现共点，线段长：ab=%f，cd=%f, ac=%f, ad=%f, bc=%f, bd=%f", ab.norm(),
                  cd.norm(), ac.norm(), ad.norm(), bc.norm(), bd.norm());
            sendCalcMessage(MSG_SAME_POINT, STATUS_FOUR_POINTS);
            return CALC_DEGENERATE;
        }
    }
    const Vector3& u = ab;
    const Vector3& v = cd;
    // The closest points a+t*u and c+w*v satisfy t*A - w*e = g and t*e - w*C = f, because the
    // connection is perpendicular to both lines.
    const double e = u.dot(v), A = u.dot(u), C = v.dot(v), f = v.dot(ac), g = u.dot(ac);
    double t = 0.0, w = 0.0;
    // The general branch divides by e, so perpendicular lines need their own solution. Example:
    // a=(0,0,0), b=(10,0,0), c=(4,-5,2), d=(4,5,2) gives t=40/100=0.4 and w=50/100=0.5, the points
    // (4,0,0) and (4,0,2), and the result (4,0,1).
    if (std::fabs(e) < 0.01) {
        log_i(CALC_TAG, "两线段垂直");
        t = g / A;
        w = -f / C;
    } else {
        // D equals -A*C*sin² of the angle between the lines, so it goes to 0 when they are
        // parallel.
        const double D = e * e - A * C;
        if (std::fabs(D) < 0.01) {
            log_e(CALC_TAG, "焊缝计算:两线段平行");
            sendCalcMessage(MSG_PARALLEL, STATUS_TWO_LINES);
            return CALC_DEGENERATE;
        }
        t = (e * f - C * g) / D;
        w = t * (A / e) - g / e;
    }
    const Vector3 p = a + t * u;
    const Vector3 r = c + w * v;
    out = 0.5 * r + 0.5 * p;
    return CALC_OK;
}

// --- Robot geometry ---

Matrix4 RobotSearchGeometry::poseToMatrix(const double pose[6]) const
{
    return m_robot.poseToMatrix(JointVector{pose[0], pose[1], pose[2], pose[3], pose[4], pose[5]});
}

void RobotSearchGeometry::matrixToPose(const Matrix4& m, double pose[6]) const
{
    const JointVector v = m_robot.matrixToPose(m);
    // A result shorter than six values is filled up with zeros, so the caller's array is always
    // fully set.
    for (int i = 0; i < 6; ++i) pose[i] = i < v.size() ? v[i] : 0.0;
}

int RobotSearchGeometry::calibrateUserFrame(const double origin[6], const double xPoint[6], const double yPoint[6],
                                            double frame[6])
{
    return m_robot.calibrateUserFrameBy3Points(origin, xPoint, yPoint, frame);
}

Matrix4 RobotSearchGeometry::currentUserMatrix() const
{
    RobotModelProxy* proxy = m_robot.modelProxy();
    // Without a model proxy the identity is used, as if the user frame were the base frame.
    return proxy ? proxy->getUserTransMatrix() : Matrix4::Identity();
}

// Stores frame n with its three construction points in the frame file, then brings the frame list
// in memory into line with it. The file entry has index n, the list in memory index n - 1.
void RobotSearchGeometry::writeUserFrame(int n, const double frame[6], const double origin[6], const double xPoint[6],
                                         const double yPoint[6])
{
    UserFrameVector& frames = m_robot.getUserFrames();
    CfgFileBuff* cache = CfgFileBuff::getInstance();
    const std::string path = "config/" + frames.fileName();
    Json::Value& file = cache->rwFileRead(path, frames.fileID());
    try {
        // data refers into file, so the loop below sees the array grow as resetUserFrame adds
        // entries; entry n must exist before it is filled.
        Json::Value& data = file["User"]["data"];
        while (static_cast<int>(data.size()) <= n) resetUserFrame(file, static_cast<int>(data.size()));
        Json::Value& entry = data[n];
        const double* points[] = {origin, xPoint, yPoint};
        const char* keys[] = {"O", "X", "Y"};
        for (int i = 0; i < 6; ++i) entry["Calibration"][i] = frame[i];
        for (int k = 0; k < 3; ++k) {
            Json::Value arr(Json::arrayValue);
            for (int i = 0; i < 6; ++i) arr.append(points[k][i]);
            entry[keys[k]] = arr;
            entry["result"][keys[k]] = true;
        }
    } catch (const Json::Exception& e) {
        log_e(SEAM_TAG, "写入用户坐标系%d失败(%s)", n, e.what());
    }
    cache->rwFileWrite(path, frames.fileID(), 1);
    // Read back after the file update, so that the list holds the frame as stored.
    frames.setFrame(n - 1, frames.readOneFrame(n - 1));
    // The active transform is derived from the selected frame and has to be refreshed when that
    // very frame changes.
    if (n == m_robot.curUserNum()) m_robot.updateUserTransMatrix();
}

// Changes the list in memory and writes no file, unlike writeUserFrame.
void RobotSearchGeometry::setUserFrameInMemory(int n, const double frame[6])
{
    m_robot.getUserFrames().setFrame(n - 1, {frame[0], frame[1], frame[2], frame[3], frame[4], frame[5]});
}

// --- The calculator ---

SearchCalc::SearchCalc(int robot, SearchGeometry* geometry) : m_robot(robot), m_geometry(geometry)
{
    m_searched.reserve(10);
    m_base.reserve(10);
    m_touchVectors.reserve(2);
    loadBasePoints();
}

// Fills the lists the calculations index. Types 0, 1, 2 and 7 compare with base points, type 8
// needs the touch direction of a point, and the others take positions alone. Points are appended
// in the order of names, and that order gives them their role in the calculation.
int SearchCalc::loadPoints(const PointLookup& lookup, const std::vector<std::string>& names)
{
    log_d("debug", "机器人%d焊缝计算类型%d, 点数%d", m_robot + 1, m_type, static_cast<int>(names.size()));
    const auto position = [&](const std::string& name) {
        SearchPoint p{};
        // An unknown name yields an all-zero point instead of an error; it still counts as a
        // loaded point.
        if (lookup && !lookup(name, p)) p.fill(0.0);
        return p;
    };
    if (m_type == 0 || m_type == 1 || m_type == 2 || m_type == 7) {
        for (const std::string& name : names) {
            SearchPoint base{};
            // The first name without a base point ends the load; points already appended stay in
            // the lists.
            if (!findBasePoint(name, base)) {
                MessageRecord r;
                r.setMsgParam(MSG_NO_BASE_POINT, 0, CALC_MESSAGE_PARAM);
                formatMessage(r.text, r.text, name.c_str());
                log_e(SEAM_TAG, "%s", r.text.c_str());
                sendMsgToTeachBox(r, false);
                return CALC_NO_BASE_POINT;
            }
            // Pushed as a pair, so that equal indexes in m_searched and m_base mean the same named
            // point.
            m_searched.push_back(position(name));
            m_base.push_back(base);
        }
    } else if (m_type == 8) {
        loadTouchMovVectors();
        for (const std::string& name : names) {
            TouchVector v{};
            // A name without a touch vector is skipped, so calcOffset later reports it as a wrong
            // point count.
            if (!findTouchMovVector(name, v)) continue;
            m_searched.push_back(position(name));
            m_touchVectors.push_back(v);
        }
    } else {
        for (const std::string& name : names) m_searched.push_back(position(name));
    }
    return CALC_OK;
}

static int pointCountMismatch()
{
    MessageRecord r(MSG_POINT_COUNT, 0);
    log_e(SEAM_TAG, "%s", r.text.c_str());
    sendMsgToTeachBox(r, false);
    return CALC_POINT_COUNT;
}

// Handles the types that give an offset or a point; 2, 5, 6 and 9 give frames and belong to
// calcUsrFrame. distance matters for type 10 alone, and out is written only when a calculation
// succeeds.
int SearchCalc::calcOffset(SearchPoint& out, double distance)
{
    size_t count = 0;
    switch (m_type) {
    case 0: count = 1; break;
    case 1:
    case 8:
    case 10: count = 2; break;
    case 3:
    case 7: count = 3; break;
    case 4: count = 4; break;
    default: return CALC_WRONG_TYPE;
    }
    // While base points are being searched there is nothing to compare with: the offset types
    // report success and leave out untouched, the others are refused.
    if (baseSearchOn()) return (m_type == 0 || m_type == 1 || m_type == 7) ? CALC_OK : CALC_BASE_SEARCH_ON;
    if (m_searched.size() != count) return pointCountMismatch();
    switch (m_type) {
    case 0: return calc1DOffset(out);
    case 1: return calc2DOffset(out);
    case 3: return calcProjection2DByThreePoint(out);
    case 4: return calc3DCrossPointByFourPoint(out);
    case 7: return calcCircle2DOffset(out);
    case 8: return calcCrossPointByTouch2P(out);
    default: return calc1DPointByTwoPoint(out, distance);
    }
}

int SearchCalc::calc1DOffset(SearchPoint& out)
{
    log_i(CALC_TAG, "一点计算偏移");
    // Searched minus base: base (100,50,0) and searched (102,50,0) give the offset (2,0,0).
    out = positionResult(xyz(m_searched[0]) - xyz(m_base[0]));
    return CALC_OK;
}

int SearchCalc::calc2DOffset(SearchPoint& out)
{
    log_i(CALC_TAG, "垂直两边上两点计算偏移");
    const Vector3 b0 = xyz(m_base[0]), b1 = xyz(m_base[1]), s0 = xyz(m_searched[0]), s1 = xyz(m_searched[1]);
    if ((b1 - b0).norm() < kSamePoint) {
        log_e(CALC_TAG, "基准点出现相同点");
        sendCalcMessage(MSG_SAME_POINT, STATUS_BASE_POINT);
        return CALC_DEGENERATE;
    }
    if ((s1 - s0).norm() < kSamePoint) {
        log_e(CALC_TAG, "非基准点出现相同点");
        sendCalcMessage(MSG_SAME_POINT, STATUS_SEARCHED_POINT);
        return CALC_DEGENERATE;
    }
    const Vector3 d0 = s0 - b0, d1 = s1 - b1;
    // Each point shows the shift along its own search direction. With the two directions at right
    // angles in XY, the sum is the whole shift; both points see the same Z shift, so Z is
    // averaged. Example: d0=(2,0,1) and d1=(0,3,1) give (2,3,1).
    out = positionResult({d0.x() + d1.x(), d0.y() + d1.y(), (d0.z() + d1.z()) * 0.5});
    return CALC_OK;
}

// Offset between two circle centres, one through the three base points and one through the three
// searched points. The points need not be at the same places on the circle, as only the centres
// are compared: (50,0,0) to (53,1,0) gives (3,1,0).
int SearchCalc::calcCircle2DOffset(SearchPoint& out)
{
    Vector3 centres[2];
    const std::vector<SearchPoint>* sets[] = {&m_base, &m_searched};
    for (int k = 0; k < 2; ++k) {
        const Vector3 p0 = xyz((*sets[k])[0]), p1 = xyz((*sets[k])[1]), p2 = xyz((*sets[k])[2]);
        // Coincident points give no circle (and a quotient that is not a number).
        if ((p1 - p0).norm() < kSamePoint || (p2 - p0).norm() < kSamePoint || (p2 - p1).norm() < kSamePoint) {
            log_e(CALC_TAG, k == 0 ? "基准点出现相同点" : "非基准点出现相同点");
            sendCalcMessage(MSG_SAME_POINT, k == 0 ? STATUS_BASE_POINT : STATUS_SEARCHED_POINT);
            return CALC_DEGENERATE;
        }
        if (collinearity(p1 - p0, p2 - p0) < kCollinear) {
            log_e(CALC_TAG, k == 0 ? "基准三点共线" : "修正三点共线");
            return CALC_DEGENERATE;
        }
        double c[3];
        if (!calcCircleCenterBy3Points(p0.data(), p1.data(), p2.data(), c)) return CALC_DEGENERATE;
        centres[k] = {c[0], c[1], c[2]};
    }
    out = positionResult(centres[1] - centres[0]);
    return CALC_OK;
}

// Seam point of type 3: the third point dropped onto the line through the first two, with the
// first point's orientation.
int SearchCalc::calcProjection2DByThreePoint(SearchPoint& out)
{
    log_i(CALC_TAG, "平面三点计算投影点");
    Vector3 q;
    const int rc = projectOntoLine(xyz(m_searched[0]), xyz(m_searched[1]), xyz(m_searched[2]), q);
    if (rc != CALC_OK) return rc;
    out = positionResult(q);
    copyOrientation(out, m_searched[0]);
    return CALC_OK;
}

int SearchCalc::calc3DCrossPointByFourPoint(SearchPoint& out)
{
    log_i(CALC_TAG, "空间四点计算交点");
    Vector3 p;
    // Points 0 and 1 span one line, points 2 and 3 the other.
    const int rc = crossPointOfLines(xyz(m_searched[0]), xyz(m_searched[1]), xyz(m_searched[2]), xyz(m_searched[3]), p);
    if (rc != CALC_OK) return rc;
    out = positionResult(p);
    copyOrientation(out, m_searched[0]);
    return CALC_OK;
}

int SearchCalc::calc1DPointByTwoPoint(SearchPoint& out, double distance)
{
    log_i(CALC_TAG, "两点计算延长线焊缝终点");
    const Vector3 s0 = xyz(m_searched[0]);
    const Vector3 ab = xyz(m_searched[1]) - s0;
    if (ab.norm() < kSamePoint) {
        log_e(CALC_TAG, "焊缝计算:两点出现共点，线段长：ab=%f", ab.norm());
        sendCalcMessage(MSG_SAME_POINT, STATUS_TWO_POINTS);
        return CALC_DEGENERATE;
    }
    // distance counts from the first point, not the second: s0=(0,0,0), s1=(10,0,0) and 25 give
    // (25,0,0). A negative value goes the opposite way.
    out = positionResult(s0 + distance * ab / ab.norm());
    copyOrientation(out, m_searched[0]);
    return CALC_OK;
}

// Each touched point stands for a plane through it whose normal is the Z axis of the pose stored
// with it. The two planes meet in the seam line, and the result is the middle of the two touched
// points' feet on that line.
int SearchCalc::calcCrossPointByTouch2P(SearchPoint& out)
{
    log_i(CALC_TAG, "两点触碰简易寻位计算焊缝点");
    const Vector3 pA = xyz(m_searched[0]), pB = xyz(m_searched[1]);
    if ((pB - pA).norm() < kSamePoint) {
        log_e(CALC_TAG, "焊缝计算:两点出现共点，线段长：ab=%f", (pB - pA).norm());
        sendCalcMessage(MSG_SAME_POINT, STATUS_TWO_POINTS);
        return CALC_DEGENERATE;
    }
    if (!m_geometry) return CALC_DEGENERATE;
    Vector3 normals[2];
    for (int k = 0; k < 2; ++k) {
        // Elements 7 to 12 are read in place as a pose of six values, position then angles.
        const Matrix4 m = m_geometry->poseToMatrix(&m_searched[k][7]);
        normals[k] = m.block<3, 1>(0, 2).normalized();
    }
    const Vector3& nA = normals[0];
    const Vector3& nB = normals[1];
    log_d("debug", "normalVecA %f,%f,%f normalVecB %f,%f,%f", nA.x(), nA.y(), nA.z(), nB.x(), nB.y(), nB.z());
    // 0.003 corresponds to about 4.4 degrees; planes closer to parallel than that have no
    // well-defined common line.
    if (collinearity(nA, nB) < 0.003) {
        log_e(CALC_TAG, "焊缝计算:线段ab与cd平行");
        sendCalcMessage(MSG_PARALLEL, STATUS_TWO_LINES);
        return CALC_DEGENERATE;
    }
    const Vector3 k = nA.cross(nB).normalized();
    // The axis of the largest |k_i|: the one the seam line crosses most steeply.
    Vector3 c1;
    if (solvePlanes(nA, nA.dot(pA), nB, nB.dot(pB), k, pA, pB, c1) != CALC_OK) return CALC_DEGENERATE;
    // A second point to span the seam line; only the direction counts, the length just has to be
    // well above kSamePoint.
    const Vector3 c2 = c1 + 10.0 * k;
    Vector3 qA, qB;
    int rc = projectOntoLine(c1, c2, pA, qA);
    if (rc != CALC_OK) return rc;
    rc = projectOntoLine(c1, c2, pB, qB);
    if (rc != CALC_OK) return rc;
    // With normal (1,0,0) at (5,0,2) and normal (0,1,0) at (0,7,4): c1=(5,7,3), the feet are
    // (5,7,2) and (5,7,4), and the result is (5,7,3).
    out = positionResult((qA + qB) * 0.5);
    copyOrientation(out, m_searched[0]);
    // The first point's touch vector replaces the angles at 10 to 12; element 13 remains that of
    // the searched point.
    for (int i = 0; i < 3; ++i) out[10 + i] = m_touchVectors[0][i];
    return CALC_OK;
}

// Counterpart of calcOffset for the frame types; n is the user frame to set, from 1 to
// FRAME_COUNT. Type 2 compares with base points, so during a base search it succeeds without
// changing a frame.
int SearchCalc::calcUsrFrame(int n)
{
    size_t count = 0;
    switch (m_type) {
    case 2:
        if (baseSearchOn()) return CALC_OK;
        count = 3;
        break;
    case 5: count = 3; break;
    case 6: count = 4; break;
    case 9: count = 6; break;
    default: return CALC_WRONG_TYPE;
    }
    if (m_type != 2 && baseSearchOn()) return CALC_BASE_SEARCH_ON;
    if (m_searched.size() != count) return pointCountMismatch();
    // m_geometry is checked here once; the frame calculations below use it without a further test.
    if (n < 1 || n > FRAME_COUNT || !m_geometry) {
        log_e(SEAM_TAG, "用户坐标编号%d超出范围", n);
        return CALC_WRONG_TYPE;
    }
    switch (m_type) {
    case 2: return calcUsrFrameByThreePointOffset(n);
    case 5: return calcUsrFrameByThreePoint(n);
    case 6: return calcUsrFrameByFourPoint(n);
    default: return calcUsrFrameByTouch3D6P(n);
    }
}

// Common last step of types 5, 6 and 9: calibrates the frame from origin, X and Y points and
// stores it. One orientation serves all three poses.
int SearchCalc::writeFrame(int n, const Vector3& o, const Vector3& x, const Vector3& y, const SearchPoint& orientation)
{
    double po[6], px[6], py[6], frame[6];
    constructionPose(o, orientation, po);
    constructionPose(x, orientation, px);
    constructionPose(y, orientation, py);
    if (m_geometry->calibrateUserFrame(po, px, py, frame) != 0) return CALC_DEGENERATE;
    // Must precede the write, so that NaN or infinity never reaches the frame file.
    for (double v : frame)
        if (!std::isfinite(v)) return CALC_DEGENERATE;
    log_d("debug", "frame =  %f,%f,%f,%f,%f,%f", frame[0], frame[1], frame[2], frame[3], frame[4], frame[5]);
    m_geometry->writeUserFrame(n, frame, po, px, py);
    return CALC_OK;
}

int SearchCalc::calcUsrFrameByThreePoint(int n)
{
    log_i(CALC_TAG, "平面3点计算用户坐标系%d", n);
    const Vector3 s0 = xyz(m_searched[0]), s1 = xyz(m_searched[1]), s2 = xyz(m_searched[2]);
    const Vector3 ab = s1 - s0, ac = s2 - s0;
    if (ab.norm() < kSamePoint || ac.norm() < kSamePoint) {
        log_e(CALC_TAG, "焊缝计算:三点出现共点，线段长：ab=%f，ac=%f", ab.norm(), ac.norm());
        sendCalcMessage(MSG_SAME_POINT, STATUS_THREE_POINTS);
        return CALC_DEGENERATE;
    }
    if (collinearity(ab, ac) < kCollinear) {
        log_e(CALC_TAG, "焊缝计算:点a、b、c共线");
        sendCalcMessage(MSG_COLLINEAR, STATUS_THREE_POINTS);
        return CALC_DEGENERATE;
    }
    Vector3 o, x, y;
    threePointConstruction(s0, s1, s2, o, x, y);
    return writeFrame(n, o, x, y, m_searched[0]);
}

// Frame at the crossing of line s0-s1 with line s2-s3, with X pointing from the origin to s0.
int SearchCalc::calcUsrFrameByFourPoint(int n)
{
    log_i(CALC_TAG, "空间4点计算用户坐标系%d", n);
    const Vector3 s0 = xyz(m_searched[0]), s1 = xyz(m_searched[1]), s2 = xyz(m_searched[2]);
    Vector3 po;
    const int rc = crossPointOfLines(s0, s1, s2, xyz(m_searched[3]), po);
    if (rc != CALC_OK) return rc;
    const Vector3 ab = s1 - s0, ao = po - s0;
    if (ao.norm() < kSamePoint) {
        // The crossing point is s0 itself: no X direction.
        log_e(CALC_TAG, "焊缝计算:四点出现共点");
        sendCalcMessage(MSG_SAME_POINT, STATUS_FOUR_POINTS);
        return CALC_DEGENERATE;
    }
    // Tells whether the crossing point lies on line s0-s1, seen from s0.
    const double q = collinearity(ab, ao);
    log_d("debug", "fabs(cosABACrs - 1) = %f", q);
    Vector3 o, w;
    // When the lines practically meet, the crossing point is the origin and s2 gives the Y side.
    // Otherwise po hangs between the lines: its foot on s0-s1 becomes the origin and Y points
    // towards po. With s0=(0,0,0), s1=(10,0,0) and po=(4,0,1), q is about 0.03, so o=(4,0,0) and Y
    // is (0,0,1).
    if (q < kCollinear) {
        o = po;
        w = s2 - o;
    } else {
        o = s0 + (ab.dot(ao) / ab.squaredNorm()) * ab;
        w = po - o;
    }
    const Vector3 x = s0 - o;
    const Vector3 yDir = x.cross(w).cross(x);
    // Written as a negation so that NaN is refused too.
    if (!(yDir.norm() > 1e-9)) return CALC_DEGENERATE;
    const Vector3 y = o + yDir.normalized();
    log_d("debug", "po:%f, %f, %f", o.x(), o.y(), o.z());
    log_d("debug", "px:%f, %f, %f", s0.x(), s0.y(), s0.z());
    log_d("debug", "py:%f, %f, %f", y.x(), y.y(), y.z());
    return writeFrame(n, o, s0, y, m_searched[0]);
}

// Three points fix plane A, two fix plane B at right angles to A, and one fixes plane C at right
// angles to both. Their common point is the origin, X runs along A's normal and Y along B's.
// Swapping a2 with a3, or b1 with b2, reverses a normal and thus turns the frame.
int SearchCalc::calcUsrFrameByTouch3D6P(int n)
{
    log_i(CALC_TAG, "触碰寻位3维6点计算用户坐标系%d", n);
    const Vector3 a1 = xyz(m_searched[0]), a2 = xyz(m_searched[1]), a3 = xyz(m_searched[2]);
    const Vector3 b1 = xyz(m_searched[3]), b2 = xyz(m_searched[4]), c1 = xyz(m_searched[5]);
    const Vector3 a12 = a2 - a1, a13 = a3 - a1;
    if (a12.norm() < kSamePoint || a13.norm() < kSamePoint) {
        log_e(CALC_TAG, "焊缝计算:面a三点出现共点，线段长：a1a2=%f，a1a3=%f", a12.norm(), a13.norm());
        sendCalcMessage(MSG_SAME_POINT, STATUS_THREE_POINTS);
        return CALC_DEGENERATE;
    }
    if (collinearity(a12, a13) < kCollinear) {
        log_e(CALC_TAG, "焊缝计算:点a1、a2、a3共线");
        sendCalcMessage(MSG_COLLINEAR, STATUS_THREE_POINTS);
        return CALC_DEGENERATE;
    }
    const Vector3 nA = a12.cross(a13).normalized();
    const double dA = nA.dot(a1);
    // The other three points must lie off plane A by at least 0.001 mm.
    if (std::fabs(nA.dot(b1 - a1)) < 0.001 || std::fabs(nA.dot(b2 - a1)) < 0.001 ||
        std::fabs(nA.dot(c1 - a1)) < 0.001) {
        log_e(CALC_TAG, "焊缝计算:出现非法共面");
        MessageRecord r;
        r.setMsgParam(MSG_ILLEGAL_COPLANAR, 0, CALC_MESSAGE_PARAM);
        sendMsgToTeachBox(r, false);
        return CALC_DEGENERATE;
    }
    // A step along nA puts that direction into plane B, which makes B perpendicular to A. If b1-b2
    // itself runs along nA, or the two coincide, the cross product below vanishes.
    const Vector3 b3 = b1 + 10.0 * nA;
    const Vector3 nBraw = (b2 - b1).cross(b3 - b1);
    if (nBraw.norm() < 1e-6) {
        log_e(CALC_TAG, "焊缝计算:点b1、b2、b3共线");
        sendCalcMessage(MSG_COLLINEAR, STATUS_THREE_POINTS);
        return CALC_DEGENERATE;
    }
    const Vector3 nB = nBraw.normalized();
    const double dB = nB.dot(b1);
    const Vector3 c2 = c1 + 10.0 * nA, c3 = c1 + 10.0 * nB;
    const Vector3 nC = (c2 - c1).cross(c3 - c1).normalized();
    const double dC = nC.dot(c1);
    Matrix3 m;
    m.row(0) = nA.transpose();
    m.row(1) = nB.transpose();
    m.row(2) = nC.transpose();
    const double det = m.determinant();
    if (std::fabs(det) < 1e-12) return CALC_DEGENERATE;
    // Solves nA·p=dA, nB·p=dB, nC·p=dC. With A as z=0, b1=(20,5,-5), b2=(20,8,-5) and
    // c1=(7,30,-5), the planes are z=0, x=20 and y=30, so po=(20,30,0).
    const Vector3 po = m.inverse() * Vector3(dA, dB, dC);
    const Vector3 ox = po + nA, oy = po + nB;
    log_i(CALC_TAG, "po=%f, %f, %f", po.x(), po.y(), po.z());
    log_i(CALC_TAG, "ox=%f, %f, %f", ox.x(), ox.y(), ox.z());
    log_i(CALC_TAG, "oy=%f, %f, %f", oy.x(), oy.y(), oy.z());
    return writeFrame(n, po, ox, oy, m_searched[0]);
}

// Moves the current user frame by the displacement between the base points and the searched
// points, rotation included, and puts the result into frame n.
int SearchCalc::calcUsrFrameByThreePointOffset(int n)
{
    log_i(CALC_TAG, "平面三点用户坐标系偏移计算用户坐标系%d", n);
    const Vector3 b0 = xyz(m_base[0]), b1 = xyz(m_base[1]), b2 = xyz(m_base[2]);
    const Vector3 s0 = xyz(m_searched[0]), s1 = xyz(m_searched[1]), s2 = xyz(m_searched[2]);
    if ((b1 - b0).norm() < kSamePoint || (b2 - b0).norm() < kSamePoint) {
        log_e(CALC_TAG, "基准点出现相同点，线段长：base_ab=%f, base_ac=%f", (b1 - b0).norm(), (b2 - b0).norm());
        sendCalcMessage(MSG_SAME_POINT, STATUS_BASE_POINT);
        return CALC_DEGENERATE;
    }
    if ((s1 - s0).norm() < kSamePoint || (s2 - s0).norm() < kSamePoint) {
        log_e(CALC_TAG, "非基准点出现相同点，线段长：ab=%f，ac=%f", (s1 - s0).norm(), (s2 - s0).norm());
        sendCalcMessage(MSG_SAME_POINT, STATUS_SEARCHED_POINT);
        return CALC_DEGENERATE;
    }
    if (collinearity(b1 - b0, b2 - b0) < kCollinear) {
        log_e(CALC_TAG, "基准点共线");
        sendCalcMessage(MSG_COLLINEAR, STATUS_BASE_POINT);
        return CALC_DEGENERATE;
    }
    if (collinearity(s1 - s0, s2 - s0) < kCollinear) {
        log_e(CALC_TAG, "非基准点共线");
        sendCalcMessage(MSG_COLLINEAR, STATUS_SEARCHED_POINT);
        return CALC_DEGENERATE;
    }
    const double ds = (s1 - s0).dot(s2 - s0), db = (b1 - b0).dot(b2 - b0);
    // Opposite signs mean the angle at the first point is acute in one set and obtuse in the
    // other. The foot would then fall on different sides of that point and the two X axes would
    // point in opposite directions along their lines.
    if (ds * db < 0) {
        log_e(CALC_TAG, "三点不对应: %f, %f", ds, db);
        return CALC_DEGENERATE;
    }
    double frames[2][6];
    // Searched first: frames[0] is the searched frame and frames[1] the base frame, which the
    // order of the product below depends on.
    const std::vector<SearchPoint>* sets[] = {&m_searched, &m_base};
    for (int k = 0; k < 2; ++k) {
        const std::vector<SearchPoint>& p = *sets[k];
        Vector3 o, x, y;
        threePointConstruction(xyz(p[0]), xyz(p[1]), xyz(p[2]), o, x, y);
        double po[6], px[6], py[6];
        constructionPose(o, p[0], po);
        constructionPose(x, p[0], px);
        constructionPose(y, p[0], py);
        if (m_geometry->calibrateUserFrame(po, px, py, frames[k]) != 0) return CALC_DEGENERATE;
    }
    // t carries the base frame onto the searched one. It multiplies the user matrix from the left
    // because both frames are in the coordinates that matrix maps to; a pure shift of (5,0,0)
    // moves the user origin by just that.
    const Matrix4 t = m_geometry->poseToMatrix(frames[0]) * m_geometry->poseToMatrix(frames[1]).inverse();
    const Matrix4 moved = t * m_geometry->currentUserMatrix();
    double frame[6];
    m_geometry->matrixToPose(moved, frame);
    for (double v : frame)
        if (!std::isfinite(v)) return CALC_DEGENERATE;
    log_d("debug", "用户%d = %f,%f,%f,%f,%f,%f", n, frame[0], frame[1], frame[2], frame[3], frame[4], frame[5]);
    m_geometry->setUserFrameInMemory(n, frame);
    return CALC_OK;
}

}  // namespace SeamSpace
