/*
 * Bridges two joint paths with a smooth blend from A to D, adding the same number of points to
 * each axis queue so that the axes stay in step. The first loop finds how many cycles the axes
 * want, that number limits the requested count, and the second loop fits and samples one
 * fifth-order curve per axis.
 */
#include <cmath>
#include <vector>

#include "interpolation/interp_status.h"
#include "interpolation/interpolation.h"
#include "kinematics/kin_status.h"
#include "kinematics/robot_model.h"

uint32_t Interpolation::calcFlybyInterp(const FlybyEnds& ends, double cycle, int pl, int requestedCount,
                                        AxisPointSet& buffers)
{
    const RobotModel& m = *model;
    const int n = m.axisCount();
    const JointVector &A = ends.A, &B = ends.B, &C = ends.C, &D = ends.D, &E = ends.E, &F = ends.F;
    if (A.size() != n || B.size() != n || C.size() != n || D.size() != n || E.size() != n || F.size() != n)
        return INTERP_PROFILE_OR_SIZE;
    if (!hasQueues(buffers, n) || !(cycle > 0.0)) return INTERP_PROFILE_OR_SIZE;
    // A negative level blends as level 0.
    const double level = pl > 0 ? pl : 0;
    const double cartCap = 210.0 * level / m.maxAcc();
    double maxN = 0.0;
    for (int k = 0; k < n; ++k) {
        const double axisCap = 210.0 * level / m.axisAt(k)->MaxAcc;
        const double span = D[k] - A[k];
        const double vIn = (A[k] - B[k]) / cycle, vOut = (E[k] - D[k]) / cycle;
        // Cycles to cover the span at the mean of the entry and exit steps: span 10 with steps 0.5
        // and 0.25 gives 26.7, cut to 26.
        double Nk = std::trunc(std::fabs(2.0 * span / ((E[k] - D[k]) + (A[k] - B[k]))));
        if (!std::isfinite(Nk)) Nk = 0.0;
        if (std::fabs(span) < 0.1 && std::fabs(vOut + vIn) < 0.1) Nk = std::trunc(cartCap);
        double x = std::fabs(Nk);
        if (std::fabs(span) < 0.01 && std::fabs(vIn) < 1.0 && std::fabs(vOut) < 1.0) {
            Nk = 0.0;
            x = 0.0;
        }
        if (x > 1.5 * axisCap) Nk = std::trunc(axisCap);
        if (Nk < 1.5 * axisCap && Nk > maxN) maxN = Nk;
    }
    long count = requestedCount > 0 ? requestedCount : 0;
    // Testing maxN for zero first avoids the division. With maxN 20 a request of 25 stands and 40
    // is cut to 20.
    if (count > maxN && (maxN == 0.0 || count / maxN > 1.5)) count = static_cast<long>(maxN);

    const double T = count * cycle;
    for (int k = 0; k < n; ++k) {
        PointQueue& q = *buffers[static_cast<std::size_t>(k)];
        // A zero count makes T zero, which the curve fit would divide by; then only D is queued.
        if (count > 0) {
            const double v0 = (A[k] - B[k]) / cycle, v1 = (E[k] - D[k]) / cycle;
            const double a0 = ((A[k] - B[k]) / cycle - (B[k] - C[k]) / cycle) / cycle;
            const double a1 = ((F[k] - E[k]) / cycle - (E[k] - D[k]) / cycle) / cycle;
            QuinticCoeffs c;
            calcQuinticPoly(A[k], D[k], v0, v1, a0, a1, T, c);
            for (long i = 0; i < count; ++i) {
                double p;
                evalQuinticPoly(i * cycle, c, &p, nullptr, nullptr, nullptr);
                q.push_back(p);
            }
        }
        q.push_back(D[k]);
    }
    return RBTINTERF_NO_ERROR;
}
