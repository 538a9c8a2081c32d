/*
 * Turns poses into matrices and back in one of twelve Euler conventions, and holds the model's
 * frames and simple limit checks. The constructor settles the convention once, as an index that
 * eulerToRotMatrix and rotMatrixToEuler both use to look up their axes. poseToMatrix and
 * matrixToPose add the position, and the mounting, tool and user matrices are all built through
 * poseToMatrix. The tool's inverse and identity flag are derived when the tool is set, so later
 * steps can strip the tool without inverting a matrix.
 */
#include "kinematics/robot_model.h"

#include <Eigen/LU>
#include <cmath>
#include <limits>

#include "kinematics/kin_status.h"
#include "kinematics/units.h"

namespace {

RobotModel::EulerConvention parseConvention(const std::string& name)
{
    static const char* const lower[] = {"xyz", "xzy", "yxz", "yzx", "zxy", "zyx",
                                        "xyx", "xzx", "yxy", "yzy", "zxz", "zyz"};
    static const char* const upper[] = {"XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX",
                                        "XYX", "XZX", "YXY", "YZY", "ZXZ", "ZYZ"};
    // The index found becomes the enum value, so both name tables, kConventionAxes and
    // EulerConvention must keep the same order. Whole names are compared: "zyx" and "ZYX" give 5,
    // while a mixed "Zyx" matches neither table.
    for (int i = 0; i < 12; ++i)
        if (name == lower[i] || name == upper[i]) return static_cast<RobotModel::EulerConvention>(i);
    return RobotModel::XYZ;
}

// Axis letters (0 x, 1 y, 2 z) of each convention, first to last rotation.
const int kConventionAxes[12][3] = {
    {0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0},
    {0, 1, 0}, {0, 2, 0}, {1, 0, 1}, {1, 2, 1}, {2, 0, 2}, {2, 1, 2},
};

// Right-handed rotation of a column vector about one axis; about z, a quarter turn takes +x to +y.
// The comma lists fill row by row, although the matrix is stored by columns.
Matrix3 elementaryRotation(int axis, double t)
{
    const double c = std::cos(t);
    const double s = std::sin(t);
    Matrix3 r;
    switch (axis) {
    case 0: r << 1, 0, 0, 0, c, -s, 0, s, c; break;
    case 1: r << c, 0, s, 0, 1, 0, -s, 0, c; break;
    default: r << c, -s, 0, s, c, 0, 0, 0, 1; break;
    }
    return r;
}

}  // namespace

// An unknown convention name stays in m_eulerAngle as given while m_convention becomes XYZ, so the
// two getters can disagree. m_row stores an address, so the row from typeRow has to outlive the
// model.
RobotModel::RobotModel(const std::string& name, const std::string& eulerAngle, RobotType robotType, double maxVel,
                       double maxAcc, double maxDec, double maxJerk)
    : AxesGroup(name),
      m_name(name),
      m_eulerAngle(eulerAngle),
      m_configPath("config/" + name + ".json"),
      m_robotType(robotType),
      m_row(&typeRow(robotType)),
      m_maxVel(maxVel),
      m_maxAcc(maxAcc),
      m_maxDec(maxDec),
      m_maxJerk(maxJerk),
      m_userTransMatrix(Matrix4::Identity()),
      m_cylinderTransMatrix(Matrix4::Identity()),
      m_toolTransMatrix(Matrix4::Identity()),
      // Until the robot sets its box, nothing is outside it.
      m_range{std::numeric_limits<double>::max(),    std::numeric_limits<double>::max(),
              std::numeric_limits<double>::max(),    std::numeric_limits<double>::lowest(),
              std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()},
      m_convention(parseConvention(eulerAngle)),
      m_toolInverse(Matrix4::Identity())
{
    // poseToMatrix reads m_convention, so this can run only after the initialisers. In XYZ the
    // angles 0, pi, pi give diag(1, -1, -1), a half turn about x; another convention can give
    // another axis.
    m_upsideDownMatrix = poseToMatrix(JointVector{0, 0, 0, 0, KIN_PI, KIN_PI});
    m_upsideDownInverse = m_upsideDownMatrix.inverse();
}

RobotModel::~RobotModel() = default;

void RobotModel::setCylinderIntersectParam(const Matrix4& frame, const double param[4])
{
    m_cylinderTransMatrix = frame;
    for (int i = 0; i < 4; ++i) m_cylinderParam[i] = param[i];
}

void RobotModel::setPalletDynamicLimit(double max, double min)
{
    // Until this is called both limits are 0, so a type with j2j3SumLimit passes only a sum of
    // exactly 0.
    m_palletDynamicLimitMax = max;
    m_palletDynamicLimitMin = min;
}

void RobotModel::setCoupleCoe(const double coe[7])
{
    for (int i = 0; i < 7; ++i) m_coupleCoe[i] = coe[i];
}

int RobotModel::setSyncGroups(int n, const int32_t* types)
{
    // More than three groups would overrun the type table.
    const int stored = n < 0 ? 0 : (n > 3 ? 3 : n);
    m_syncGroupCount = stored;
    for (int i = 0; i < stored; ++i) m_syncType[i] = types[i];
    // The caller gets its own count back, not the stored one: n = 5 keeps three types and returns
    // 5.
    return n;
}

uint32_t RobotModel::checkRectLimit(const JointVector& pose) const
{
    // A vector without a position is not inside the box (and must not be read past its end).
    if (pose.size() < 3) return RANGE_X_OVERLIMIT;
    // Values on an edge count as inside. The first failing axis decides, so a pose outside in both
    // x and z reports x.
    if (pose[0] < m_range.minX || pose[0] > m_range.maxX) return RANGE_X_OVERLIMIT;
    if (pose[1] < m_range.minY || pose[1] > m_range.maxY) return RANGE_Y_OVERLIMIT;
    if (pose[2] < m_range.minZ || pose[2] > m_range.maxZ) return RANGE_Z_OVERLIMIT;
    return RANGE_NOOVERLIMIT;
}

bool RobotModel::isJ2J3SumOverLimit(const JointVector& q, bool radians) const
{
    if (!m_row->j2j3SumLimit) return false;
    // Without joints 2 and 3 nothing can be shown to be inside the window.
    if (q.size() < 3) return true;
    const double s = q[1] + q[2];
    // The limits are scaled, not the joints: with a maximum of 90 and radians set, a sum of 1.6
    // exceeds 1.5708 and is over the limit.
    const double scale = radians ? degToRad(1.0) : 1.0;
    return s > m_palletDynamicLimitMax * scale || s < m_palletDynamicLimitMin * scale;
}

int RobotModel::calcSphereCenter(const double p1[3], const double p2[3], const double p3[3], const double p4[3],
                                 double center[3])
{
    const double* p[4] = {p1, p2, p3, p4};
    double m[3][3];
    double rhs[3];
    for (int j = 0; j < 3; ++j) {
        double n0 = 0.0;
        double n1 = 0.0;
        for (int k = 0; k < 3; ++k) {
            // Equal distance of the centre c from neighbouring points makes the squares of c
            // cancel, leaving 2 (p[j+1] - p[j]) . c = |p[j+1]|^2 - |p[j]|^2. For (0,0,0) and
            // (2,0,0) that is 4 x = 4, so x = 1.
            m[j][k] = 2.0 * (p[j + 1][k] - p[j][k]);
            n0 += p[j][k] * p[j][k];
            n1 += p[j + 1][k] * p[j + 1][k];
        }
        rhs[j] = n1 - n0;
    }
    auto det3 = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double det = det3(m);
    // Cramer's rule: each coordinate is the determinant with its column replaced by rhs, over det.
    // The return value is 0 whatever det is, so callers must judge the coordinates themselves.
    for (int col = 0; col < 3; ++col) {
        double mc[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) mc[r][c] = c == col ? rhs[r] : m[r][c];
        center[col] = det3(mc) / det;
    }
    return 0;
}

Matrix3 RobotModel::eulerToRotMatrix(double a0, double a1, double a2) const
{
    const int* ax = kConventionAxes[m_convention];
    // With column vectors the rightmost factor acts first, so a1 and a2 turn about axes already
    // carried along by the rotations before them.
    return elementaryRotation(ax[0], a0) * elementaryRotation(ax[1], a1) * elementaryRotation(ax[2], a2);
}

// a0 comes from the first column of the table of conventions; a2 is then taken from
// R_u(a0)^T * R = R_v(a1) * R_w(a2), so that the three angles reproduce R also where a0 is
// ill-defined (middle angle at its singular value), and a1 from the table with the sine and
// cosine of a0 or a2.
Eigen::Vector3d RobotModel::rotMatrixToEuler(const Matrix4& t) const
{
    auto R = [&t](int r, int c) { return t(r, c); };
    double a0 = 0.0;
    // Both arguments carry the same factor of the middle angle, its cosine for three different
    // letters, its sine for a repeated one. Taking that factor as non-negative picks one of the
    // two equivalent angle triples.
    switch (m_convention) {
    case XYZ: a0 = std::atan2(-R(1, 2), R(2, 2)); break;
    case XZY: a0 = std::atan2(R(2, 1), R(1, 1)); break;
    case YXZ: a0 = std::atan2(R(0, 2), R(2, 2)); break;
    case YZX: a0 = std::atan2(-R(2, 0), R(0, 0)); break;
    case ZXY: a0 = std::atan2(-R(0, 1), R(1, 1)); break;
    case ZYX: a0 = std::atan2(R(1, 0), R(0, 0)); break;
    case XYX: a0 = std::atan2(R(1, 0), -R(2, 0)); break;
    case XZX: a0 = std::atan2(R(2, 0), R(1, 0)); break;
    case YXY: a0 = std::atan2(R(0, 1), R(2, 1)); break;
    case YZY: a0 = std::atan2(R(2, 1), -R(0, 1)); break;
    case ZXZ: a0 = std::atan2(R(0, 2), -R(1, 2)); break;
    case ZYZ: a0 = std::atan2(R(1, 2), R(0, 2)); break;
    }
    const double s0 = std::sin(a0);
    const double c0 = std::cos(a0);

    const int* axes = kConventionAxes[m_convention];
    const int u = axes[0];
    const int v = axes[1];
    const int w = axes[2];
    // Axis indices add up to 3, so the missing one is a subtraction: u = 0, v = 1 gives k = 2.
    // levi is +1 for cyclic pairs such as (2, 0) and -1 for reversed ones; it is only meaningful
    // for different axes.
    const int k = 3 - u - v;  // axis of e_u x e_v
    const int third = 3 - v - w;
    auto levi = [](int i, int j) { return (j - i + 3) % 3 == 1 ? 1.0 : -1.0; };
    // Row v of R_u(a0)^T * R.
    auto m = [&](int col) { return c0 * R(v, col) + s0 * levi(u, v) * R(k, col); };
    // Row v of R_v(a1) is a unit vector, so a1 drops out and m holds only the sine and cosine of
    // a2. In XYZ, m(0) is sin a2 and m(1) is cos a2.
    const double a2 = std::atan2(levi(v, w) * m(third), m(v));
    const double s2 = std::sin(a2);
    const double c2 = std::cos(a2);

    double a1 = 0.0;
    // Recombining two entries with a known sine and cosine avoids dividing by a value that may
    // vanish. Up to rounding, a1 lies in [-pi/2, pi/2] for three different letters and in [0, pi]
    // for a repeated one.
    switch (m_convention) {
    case XYZ: a1 = std::atan2(R(0, 2), c0 * R(2, 2) - s0 * R(1, 2)); break;
    case XZY: a1 = std::atan2(-R(0, 1), c2 * R(0, 0) + s2 * R(0, 2)); break;
    case YXZ: a1 = std::atan2(-R(1, 2), c0 * R(2, 2) + s0 * R(0, 2)); break;
    case YZX: a1 = std::atan2(R(1, 0), c2 * R(1, 1) - s2 * R(1, 2)); break;
    case ZXY: a1 = std::atan2(R(2, 1), c0 * R(1, 1) - s0 * R(0, 1)); break;
    case ZYX: a1 = std::atan2(-R(2, 0), c0 * R(0, 0) + s0 * R(1, 0)); break;
    case XYX: a1 = std::atan2(c2 * R(0, 2) + s2 * R(0, 1), R(0, 0)); break;
    case XZX: a1 = std::atan2(s2 * R(0, 2) - c2 * R(0, 1), R(0, 0)); break;
    case YXY: a1 = std::atan2(s2 * R(1, 0) - c2 * R(1, 2), R(1, 1)); break;
    case YZY: a1 = std::atan2(s2 * R(1, 2) + c2 * R(1, 0), R(1, 1)); break;
    case ZXZ: a1 = std::atan2(s2 * R(2, 0) + c2 * R(2, 1), R(2, 2)); break;
    case ZYZ: a1 = std::atan2(s2 * R(2, 1) - c2 * R(2, 0), R(2, 2)); break;
    }
    return Eigen::Vector3d(a0, a1, a2);
}

Matrix4 RobotModel::poseToMatrix(const JointVector& pose) const
{
    Matrix4 t = Matrix4::Identity();
    t.topLeftCorner<3, 3>() = eulerToRotMatrix(pose[3], pose[4], pose[5]);
    t(0, 3) = pose[0];
    t(1, 3) = pose[1];
    t(2, 3) = pose[2];
    return t;
}

JointVector RobotModel::matrixToPose(const Matrix4& t) const
{
    // The angles need not be those a pose was built from: in XYZ, (0, 2, 0) comes back with a
    // middle angle of 1.1416 and outer angles of pi in magnitude, the same rotation.
    const Eigen::Vector3d e = rotMatrixToEuler(t);
    return JointVector{t(0, 3), t(1, 3), t(2, 3), e[0], e[1], e[2]};
}

uint32_t RobotModel::updateToolTransMatrix(const double frame[6])
{
    const JointVector f{frame[0], frame[1], frame[2], frame[3], frame[4], frame[5]};
    m_toolTransMatrix = poseToMatrix(f);
    m_toolInverse = m_toolTransMatrix.inverse();
    // Inverse and flag must change together with the matrix: with a stale true flag, withoutTool
    // would hand back a target that still contains the tool. The comparison is exact, so even a
    // tiny offset takes the multiplying path.
    m_toolIsIdentity = m_toolTransMatrix == Matrix4::Identity();
    return RBTINTERF_NO_ERROR;
}

uint32_t RobotModel::updateUserTransMatrix(const double frame[6])
{
    const JointVector f{frame[0], frame[1], frame[2], frame[3], frame[4], frame[5]};
    m_userTransMatrix = poseToMatrix(f);
    return RBTINTERF_NO_ERROR;
}

// The tool is the last factor of the chain, so its inverse goes on the right. Eigen evaluates the
// product into a temporary first, which makes assigning to t itself correct.
void RobotModel::removeToolFrame(Matrix4& t) const { t = t * m_toolInverse; }
