// Closed-form inverse kinematics of the SCARA, four-axis, Cartesian and cylindrical families.
// Joints are in the direction-scaled convention; a screw joint is its screw angle in radians.
#include <cmath>

#include "kinematics/fast_atan2.h"
#include "kinematics/fast_sincos.h"
#include "kinematics/inverse_kin_shared.h"
#include "kinematics/kin_status.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"

namespace {

// The spacing of doubles just above 1.0. With the strict comparison in scaraArm, only 1.0 itself
// and the double just below it count as stretched.
constexpr double STRETCH_EPS = 2.220446049250313e-16;

// Rotation of the flange about the vertical, seen from the top.
inline double flangeTurn(const Matrix4& f) { return kinfast::atan2(-f(0, 1), f(0, 0)); }

// The model's own axis count is checked along with both vectors because the solvers index links(),
// ref and out by fixed joint numbers straight afterwards.
bool sizesAre(const JointVector& ref, const JointVector& out, int axes, int n)
{
    return ref.size() == n && out.size() == n && axes == n;
}

}  // namespace

// Stores q as joint i (0-based) when inside its window; else fails it with its limit text.
// Inlined into the solvers of this file, its only users.
[[gnu::always_inline]] inline uint32_t RobotModel::storeJoint(JointVector& out, int i, double q) const
{
    // The finite test lets the solvers divide by a link length or lead without checking it first:
    // an infinite or NaN angle fails here like a limit violation. On failure out[i] keeps its old
    // value, while joints stored earlier keep their new ones. Joint numbers passed to failJoint
    // count from 1, the text index from 0.
    if (!std::isfinite(q) || !jointInWindow(i, q)) return failJoint(nullptr, i + 1, kLimitText[i]);
    out[i] = q;
    return RBTINTERF_NO_ERROR;
}

// Solves the two parallel arm joints in the horizontal plane, shared by both SCARA families;
// shoulder and elbow are 0-based joint indices, and l1 and l2 are in metres. The elbow follows
// from the distance to the target, the shoulder from the target direction and the chosen elbow
// sign.
uint32_t RobotModel::scaraArm(const Matrix4& f, const JointVector& ref, JointVector& out, const IkConfig* config,
                              int shoulder, int elbow, double l1, double l2) const
{
    // Products, not quotients, on the way to the elbow: every step of it waits for the one before.
    const double px = f(0, 3) * 1e-3, py = f(1, 3) * 1e-3;
    // Law of cosines for the elbow. With l1 = 0.4, l2 = 0.3 and a target at (0.5, 0) the numerator
    // is 0.25 - 0.16 - 0.09 = 0, so the elbow stands at +90 or -90 degrees.
    const double u = (px * px + py * py - l1 * l1 - l2 * l2) * (0.5 / (l1 * l2));
    // Without a config the posture is 0, which picks the elbow solution closest to the reference.
    const int posture = config ? config->posture() : 0;
    const char* const unreachable = elbow == 1 ? kUnreachable2 : kUnreachable3;
    const bool stretched = std::fabs(u - 1.0) < STRETCH_EPS;
    // Also a NaN cosine (zero link) ends here, never as a joint value.
    if (!stretched && !(u >= -1.0 && u <= 1.0)) return failJoint(nullptr, elbow + 1, unreachable);
    // The elbow's cosine and the magnitude of its sine, known without evaluating them again.
    const double cosE = stretched ? 1.0 : u;
    const double y = stretched ? 0.0 : std::sqrt(1.0 - u * u);

    // atan2(py, px) - atan2(l2 sinE, l2 cosE + l1) as one angle (nearest takes it modulo 2 pi), for
    // either sign of the elbow's sine: neither waits for the elbow's choice.
    double shoulderUp = ref[shoulder], shoulderDown = ref[shoulder];
    // A target on the shoulder axis has no direction, so the shoulder keeps its reference angle.
    if (std::fabs(px) >= TINY || std::fabs(py) >= TINY) {
        // Continuing the example above, fx = 0.4 and fy = 0.3 give shoulderUp = atan2(-0.15, 0.2),
        // about -36.9 degrees, for the elbow at +90, and shoulderDown = +36.9 degrees for the
        // elbow at -90.
        const double fx = l2 * cosE + l1, fy = l2 * y;
        kinfast::atan2x2(py * fx - px * fy, px * fx + py * fy, py * fx + px * fy, px * fx - py * fy, shoulderUp,
                         shoulderDown);
    }

    double e;
    bool down = false;  // the elbow's sine is -y
    if (stretched) {
        // Both elbow solutions coincide at zero here. A fixed posture takes plain 0, otherwise the
        // equivalent of zero nearest the reference is used, so that an elbow resting near a full
        // turn does not unwind.
        e = posture == 1 || posture == 2 ? 0.0 : kinangle::nearest(ref[elbow], 0.0);
    } else {
        // The candidates atan2(+-y, u) are opposite angles; e1 lies in [0, pi], its sine is y.
        const double e1 = kinfast::atan2(y, u), e2 = -e1;
        // Posture 2 asks for the positive elbow angle and posture 1 for the negative one. Each
        // branch has to keep down in step with e, because down selects the matching shoulder angle
        // below; a mismatch would put the arm at a different point.
        if (posture == 2) {
            down = !(e1 > 0.0);
            e = down ? e2 : e1;
        } else if (posture == 1) {
            down = true;
            e = e2;
        } else {
            e = kinangle::nearest(ref[elbow], e1, e2, down);
        }
    }
    // The elbow is stored first, so if both joints are out of range the elbow is the one reported
    // and the shoulder stays unwritten.
    const uint32_t code = storeJoint(out, elbow, e);
    if (code != RBTINTERF_NO_ERROR) return code;
    return storeJoint(out, shoulder, kinangle::nearest(ref[shoulder], down ? shoulderDown : shoulderUp));
}

uint32_t RobotModel::scaraTool(const Matrix4& f, const JointVector& ref, JointVector& out, double armTurn,
                               uint8_t usePosture) const
{
    // For a flange whose z axis points down, flangeTurn is minus the heading of its x axis, so
    // adding the arm's turn gives joint 4. With arm joints of 30 and 40 degrees and a heading of
    // 50, it is -50 + 70 = 20 degrees.
    double t = kinangle::nearest(ref[3], flangeTurn(f) + armTurn);
    if (!jointInWindow(3, t) && usePosture) {
        // The angle nearest the reference may lie outside the window while the same orientation
        // one turn back lies inside: 200 degrees becomes -160. If neither fits, t is left alone
        // and storeJoint reports the limit.
        const double other = t > 0.0 ? t - KIN_TWO_PI : t + KIN_TWO_PI;
        if (jointInWindow(3, other)) t = other;
    }
    return storeJoint(out, 3, t);
}

// pzMm is in millimetres, dz in metres, and the pitch in millimetres per turn. A height of 50 mm
// above dz with a pitch of 20 gives 2.5 turns, about 15.7 rad.
uint32_t RobotModel::scaraScrew(double pzMm, double dz, JointVector& out, int screw) const
{
    // An unset pitch has no screw angle for any height.
    if (!(std::fabs(m_scaraPitch) > 0.0)) return failJoint(nullptr, screw + 1, kLimitText[screw]);
    return storeJoint(out, screw, (pzMm / 1000.0 - dz) / m_scaraPitch * 1000.0 * KIN_TWO_PI);
}

uint32_t RobotModel::calcInverseKinScara(const Matrix4& target, const JointVector& ref, JointVector& out,
                                         IkConfig* config, uint8_t usePosture)
{
    // The row may describe fewer than four axes. Without a fourth joint the orientation is
    // ignored, and without a third the height is too.
    const int n = m_row->axisNum;
    if (!sizesAre(ref, out, axisCount(), n)) return KIN_SIZE_MISMATCH;
    Matrix4 scratch;
    // f may refer to scratch, so scratch has to live as long as f is used.
    const Matrix4& f = withoutTool(target, scratch);
    uint32_t code = scaraArm(f, ref, out, config, 0, 1, links()[0]->a * 1e-3, links()[1]->a * 1e-3);
    if (code != RBTINTERF_NO_ERROR) return code;
    if (n == 4) {
        // Needs joints 1 and 2 already in out, so it can only follow a successful scaraArm.
        code = scaraTool(f, ref, out, out[0] + out[1], usePosture);
        if (code != RBTINTERF_NO_ERROR) return code;
    }
    if (n >= 3) return scaraScrew(f(2, 3), n == 4 ? links()[3]->d / 1000.0 : 0.0, out, 2);
    return RBTINTERF_NO_ERROR;
}

uint32_t RobotModel::calcInverseKinScara1(const Matrix4& target, const JointVector& ref, JointVector& out,
                                          IkConfig* config, uint8_t usePosture)
{
    if (!sizesAre(ref, out, axisCount(), 4)) return KIN_SIZE_MISMATCH;
    Matrix4 scratch;
    const Matrix4& f = withoutTool(target, scratch);
    // Here the screw is joint 1 and the arm is joints 2 and 3, hence the shifted indices and the
    // screw solved last into out[0].
    uint32_t code = scaraArm(f, ref, out, config, 1, 2, links()[1]->a * 1e-3, links()[2]->a * 1e-3);
    if (code != RBTINTERF_NO_ERROR) return code;
    code = scaraTool(f, ref, out, out[1] + out[2], usePosture);
    if (code != RBTINTERF_NO_ERROR) return code;
    return scaraScrew(f(2, 3), links()[3]->d / 1000.0, out, 0);
}

// Inverts calcPalletForwardKin. Joint 1 comes first because it removes the sideways offset d3;
// what remains is a two-link arm in the vertical plane, solved elbow first and then shoulder.
uint32_t RobotModel::calcInverseKinFourAxisPallet(const Matrix4& target, const JointVector& ref, JointVector& out)
{
    if (!sizesAre(ref, out, axisCount(), 4)) return KIN_SIZE_MISMATCH;
    Matrix4 scratch;
    const Matrix4& f = withoutTool(target, scratch);
    const double px = f(0, 3) / 1000.0, py = f(1, 3) / 1000.0, pzMm = f(2, 3);
    const double a1 = links()[0]->a / 1000.0, a2 = links()[1]->a / 1000.0, a3 = links()[2]->a / 1000.0;
    const double a4 = links()[3]->a / 1000.0, d3 = links()[2]->d / 1000.0, d4Mm = links()[3]->d;
    const double g = px * px + py * py - d3 * d3;
    // Closer to the base axis than the offset: no joint 1 turns the arm there.
    if (!(g >= 0.0)) return failJoint(nullptr, 1, "Theta1 can not be solved, so can not reach the point!");
    // The positive root is the solution with the arm reaching forward from the base axis; the one
    // reaching backwards is not tried.
    const double r = std::sqrt(g);
    const double t1 = kinfast::atan2(d3 * px + r * py, r * px - d3 * py);
    uint32_t code = storeJoint(out, 0, t1);
    if (code != RBTINTERF_NO_ERROR) return code;
    const double c4 = flangeTurn(f) + t1;
    code = storeJoint(out, 3, kinangle::nearest(ref[3], c4));
    if (code != RBTINTERF_NO_ERROR) return code;
    double s1, c1;
    kinfast::sinCos(t1, s1, c1);
    // Undoes the base rotation to get the horizontal reach, dividing by whichever of sine and
    // cosine is not close to zero, then takes off the horizontal lengths a1 and a4 to leave the
    // two-link part.
    const double rho = (std::fabs(s1) >= 0.01 ? (d3 * c1 + py) / s1 : (px - d3 * s1) / c1) - a1 - a4;
    const double zeta = (pzMm + d4Mm) / 1000.0;
    const double k = (rho * rho + zeta * zeta - a2 * a2 - a3 * a3) / (2.0 * a2 * a3);
    if (!(std::fabs(k) <= 1.0)) return failJoint(nullptr, 3, kUnreachable3);
    const double y = std::sqrt(1.0 - k * k);
    // The two signs of y are the two elbow bends; joint 3 is measured so that zero means a right
    // angle between the links. With a2 = a3 = rho = zeta = 0.5, k is 0 and the candidates are 0
    // and 180 degrees.
    const double t3 = nearestAngle(ref[2], KIN_HALF_PI - kinfast::atan2(y, k), KIN_HALF_PI - kinfast::atan2(-y, k));
    code = storeJoint(out, 2, t3);
    if (code != RBTINTERF_NO_ERROR) return code;
    double sinBeta, cosBeta;
    kinfast::sinCos(KIN_HALF_PI - t3, sinBeta, cosBeta);
    const double a = a3 * cosBeta + a2;
    const double x = a * rho - sinBeta * a3 * zeta;
    const double yy = a * zeta + sinBeta * a3 * rho;
    // Target direction and elbow correction are combined into one arctangent. In the example above
    // with t3 = 0, x = 0 and yy = 0.5 give 90 degrees and so t2 = 0: upper link upright, forearm
    // level. If both terms vanish, any angle fits and the reference is kept.
    const double t2 = std::fabs(x) >= TINY || std::fabs(yy) >= TINY ? kinfast::atan2(yy, x) - KIN_HALF_PI : ref[1];
    code = storeJoint(out, 1, t2);
    if (code != RBTINTERF_NO_ERROR) return code;
    // Joints 2 and 3 can each be inside their windows and still break the limit on them together,
    // so this check waits until both are stored.
    if (isJ2J3SumOverLimit(out, true)) return failJoint(nullptr, 23, nullptr);
    return RBTINTERF_NO_ERROR;
}

uint32_t RobotModel::calcInverseKinFourAxisPallet1(const Matrix4& target, const JointVector& ref, JointVector& out)
{
    if (!sizesAre(ref, out, axisCount(), 4)) return KIN_SIZE_MISMATCH;
    Matrix4 scratch;
    const Matrix4& f = withoutTool(target, scratch);
    const double px = f(0, 3) / 1000.0, py = f(1, 3) / 1000.0, pzMm = f(2, 3);
    const double a1 = links()[0]->a / 1000.0, a2 = links()[1]->a / 1000.0;
    const double d1 = links()[0]->d, d2 = links()[1]->d, d3 = links()[2]->d;
    const double t1 = kinfast::atan2(py, px);
    uint32_t code = storeJoint(out, 0, t1);
    if (code != RBTINTERF_NO_ERROR) return code;
    const double c4 = flangeTurn(f) + t1;
    code = storeJoint(out, 3, kinangle::nearest(ref[3], c4));
    if (code != RBTINTERF_NO_ERROR) return code;
    double s1, c1;
    kinfast::sinCos(t1, s1, c1);
    const double u = (std::fabs(s1) < 0.01 ? px / c1 : py / s1) - a2;
    // A zero lead or ratio leaves the screw angle undefined: storeJoint rejects the non-finite value.
    code = storeJoint(out, 2, u / d3 / (d2 / 1000.0) * KIN_TWO_PI);
    if (code != RBTINTERF_NO_ERROR) return code;
    return storeJoint(out, 1, (pzMm / 1000.0 - a1) / d3 / (d1 / 1000.0) * KIN_TWO_PI);
}

// Inverts calcFourAxisForwardKin, where the flange turn equals the sum of joints 2, 3 and 4. That
// sum is known from the target, so the last link can be taken off before the two-link arm is
// solved.
uint32_t RobotModel::calcInverseKinFourAxis(const Matrix4& target, const JointVector& ref, JointVector& out)
{
    if (!sizesAre(ref, out, axisCount(), 4)) return KIN_SIZE_MISMATCH;
    Matrix4 scratch;
    const Matrix4& f = withoutTool(target, scratch);
    const double px = f(0, 3) / 1000.0, py = f(1, 3) / 1000.0, pz = f(2, 3) / 1000.0;
    const double a1 = links()[0]->a / 1000.0, a2 = links()[1]->a / 1000.0, a3 = links()[2]->a / 1000.0;
    const double a4 = links()[3]->a / 1000.0, d4 = links()[3]->d / 1000.0;
    const double phi = flangeTurn(f);
    const double t1 = kinfast::atan2(py, px);
    uint32_t code = storeJoint(out, 0, t1);
    if (code != RBTINTERF_NO_ERROR) return code;
    double s1, c1, sinPhi, cosPhi;
    kinfast::sinCos(t1, s1, c1);
    kinfast::sinCos(phi, sinPhi, cosPhi);
    const double rho = (std::fabs(s1) >= 0.01 ? py / s1 : px / c1) - a1 - a4 * sinPhi;
    const double zeta = pz + a4 * cosPhi;
    // Forearm a3 and the perpendicular d4 act as one link of length w, tilted by gamma: a3 = 0.3
    // and d4 = 0.4 give w = 0.5 and about 53.1 degrees. Gamma is therefore subtracted again when
    // joint 3 is formed.
    const double w = std::sqrt(a3 * a3 + d4 * d4), gamma = kinfast::atan2(d4, a3);
    const double k = (zeta * zeta + rho * rho - a2 * a2 - a3 * a3 - d4 * d4) / (2.0 * a2 * w);
    if (!(std::fabs(k) <= 1.0)) return failJoint(nullptr, 3, kUnreachable3);
    const double y = std::sqrt(1.0 - k * k);
    const double t3 = nearestAngle(ref[2], KIN_HALF_PI - (kinfast::atan2(y, k) + gamma),
                                   KIN_HALF_PI - (kinfast::atan2(-y, k) + gamma));
    code = storeJoint(out, 2, t3);
    if (code != RBTINTERF_NO_ERROR) return code;
    double sinBeta, cosBeta;
    kinfast::sinCos(KIN_HALF_PI - t3 - gamma, sinBeta, cosBeta);
    const double a = w * cosBeta + a2;
    const double x = a * rho - w * zeta * sinBeta;
    const double yy = a * zeta + w * rho * sinBeta;
    const double t2 = std::fabs(x) >= TINY || std::fabs(yy) >= TINY ? kinfast::atan2(yy, x) - KIN_HALF_PI : ref[1];
    code = storeJoint(out, 1, t2);
    if (code != RBTINTERF_NO_ERROR) return code;
    // Joint 4 is what joints 2 and 3 leave of the flange turn, so it has to come last.
    return storeJoint(out, 3, phi - t2 - t3);
}

// The Cartesian solvers put the reference back into a joint that fails its window.
uint32_t RobotModel::storeOrRestore(JointVector& out, const JointVector& ref, int i, double q) const
{
    out[i] = q;
    if (std::isfinite(q) && jointInWindow(i, q)) return RBTINTERF_NO_ERROR;
    // This needs ref and out to be separate vectors; if they were the same, the reference would
    // already be overwritten by q.
    out[i] = ref[i];
    return failJoint(nullptr, i + 1, kLimitText[i]);
}

// Joints 1 to 3 of the Cartesian types: each the screw angle of its travel along x, y or z.
uint32_t RobotModel::cartesianScrews(const Matrix4& f, const JointVector& ref, JointVector& out) const
{
    for (int i = 0; i < 3; ++i) {
        // Positions and the lead a are both in millimetres: 50 mm with a lead of 20 is 2.5 turns.
        // A zero lead gives a non-finite angle, which storeOrRestore refuses.
        const uint32_t code = storeOrRestore(out, ref, i, f(i, 3) * KIN_TWO_PI / links()[i]->a);
        if (code != RBTINTERF_NO_ERROR) return code;
    }
    return RBTINTERF_NO_ERROR;
}

uint32_t RobotModel::calcInverseKinThreeCartesian(const Matrix4& target, const JointVector& ref, JointVector& out)
{
    if (!sizesAre(ref, out, axisCount(), 3)) return KIN_SIZE_MISMATCH;
    Matrix4 scratch;
    const Matrix4& f = withoutTool(target, scratch);
    return cartesianScrews(f, ref, out);
}

uint32_t RobotModel::calcInverseKinFourCartesian(const Matrix4& target, const JointVector& ref, JointVector& out)
{
    if (!sizesAre(ref, out, axisCount(), 4)) return KIN_SIZE_MISMATCH;
    Matrix4 scratch;
    const Matrix4& f = withoutTool(target, scratch);
    const uint32_t code = cartesianScrews(f, ref, out);
    return code != RBTINTERF_NO_ERROR ? code : storeOrRestore(out, ref, 3, flangeTurn(f));
}

// Inverts calcThreeCartesian1ForwardKin: joint 2 drives the radial travel, joint 1 turns it about
// the base with the sideways offset d2, and joint 3 lifts.
uint32_t RobotModel::calcInverseKinThreeCartesian1(const Matrix4& target, const JointVector& ref, JointVector& out)
{
    if (!sizesAre(ref, out, axisCount(), 3)) return KIN_SIZE_MISMATCH;
    Matrix4 scratch;
    const Matrix4& f = withoutTool(target, scratch);
    const double px = f(0, 3), py = f(1, 3), pz = f(2, 3);
    const double d1 = links()[0]->d, d2 = links()[1]->d, d3 = links()[2]->d;
    const double a2 = links()[1]->a, a3 = links()[2]->a;
    const double g = px * px + py * py - d2 * d2;
    if (!(g >= 0.0)) return failJoint(nullptr, 2, kUnreachable2);
    uint32_t code = storeOrRestore(out, ref, 1, KIN_TWO_PI * std::sqrt(g) / a2);
    if (code != RBTINTERF_NO_ERROR) return code;
    // Turns the stored screw angle back into travel, so joint 2 has to be solved before joint 1.
    // For a target at (50, 0) with d2 = 30, l is 40 and joint 1 becomes atan2(-1500, 2000), about
    // -36.9 degrees.
    const double l = out[1] * 0.5 / KIN_PI * a2;
    code = storeOrRestore(out, ref, 0, kinfast::atan2(l * py - px * d2, l * px + d2 * py));
    if (code != RBTINTERF_NO_ERROR) return code;
    return storeOrRestore(out, ref, 2, (pz - d1 + d3) * KIN_TWO_PI / a3);
}
