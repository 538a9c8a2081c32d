#include "kinematics/circle_center.h"

#include <cmath>

namespace {

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

bool calcCircleCenterBy3Points(const double p1[3], const double p2[3], const double p3[3], double center[3])
{
    const double a[3] = {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
    const double b[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    const double n[3] = {b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2], b[0] * a[1] - b[1] * a[0]};
    // The system's determinant is -|n|^2. Measured against the chord lengths, so that the test
    // does not depend on the unit: a normal at rounding level means a line, not a circle.
    const double normSq = dot(n, n);
    const double scale = dot(a, a) * dot(b, b);
    if (!(normSq > 1e-24 * scale) || !std::isfinite(normSq)) return false;
    const double r[3] = {(dot(p3, p3) - dot(p1, p1)) / 2.0, (dot(p2, p2) - dot(p1, p1)) / 2.0, dot(n, p1)};
    // Cramer's rule: x_i = det(M with column i replaced by r) / det(M).
    const double m[3][3] = {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, {n[0], n[1], n[2]}};
    auto det3 = [](const double(&q)[3][3]) {
        return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) - q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
               q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
    };
    const double full = det3(m);
    double x[3];
    for (int c = 0; c < 3; ++c) {
        double q[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) q[i][j] = j == c ? r[i] : m[i][j];
        x[c] = det3(q) / full;
    }
    if (!std::isfinite(x[0]) || !std::isfinite(x[1]) || !std::isfinite(x[2])) return false;
    for (int c = 0; c < 3; ++c) center[c] = x[c];
    return true;
}
