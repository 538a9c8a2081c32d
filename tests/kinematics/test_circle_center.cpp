// The centre of the circle through three points, and the point sets that have none.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kinematics/circle_center.h"

namespace {

// The expected centres follow by hand. The tilted triangle has its right angle at p1, so the
// centre is the midpoint of p2 and p3, (10, 70, 80). The flat arc has half chord 1000 and height
// 1, so its radius is (1000² + 1²) / 2 = 500000.5 and its centre lies at y = 1 - 500000.5.
TEST(CircleCenter, CentreOfThreePointsAndNoneForALine)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* label;
        double p1[3], p2[3], p3[3];
        bool found;
        double center[3];
    } cases[] = {
        {"unit circle in xy", {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, true, {0, 0, 0}},
        {"tilted, off the origin", {10, 20, 30}, {10, 120, 30}, {10, 20, 130}, true, {10, 70, 80}},
        {"large radius in mm", {0, 0, 0}, {2000, 0, 0}, {1000, 1, 0}, true, {1000, 1.0 / 2.0 - 500000.0, 0}},
        {"collinear", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, false, {}},
        {"coincident", {5, 5, 5}, {5, 5, 5}, {1, 2, 3}, false, {}},
        {"collinear up to rounding", {0, 0, 0}, {0.1, 0.2, 0.3}, {0.3, 0.6, 0.9000000000000001}, false, {}},
        {"not a number", {nan, 0, 0}, {0, 1, 0}, {-1, 0, 0}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The 7s are a marker: a rejected point set must leave the caller's array as it was.
        double center[3] = {7, 7, 7};
        ASSERT_EQ(calcCircleCenterBy3Points(c.p1, c.p2, c.p3, center), c.found);
        for (int i = 0; i < 3; ++i) {
            if (!c.found) {
                EXPECT_EQ(center[i], 7.0);  // untouched, never NaN
                continue;
            }
            // The tolerance grows with the coordinate: 1e-9 at 0, about 5e-4 at -499999.5.
            EXPECT_NEAR(center[i], c.center[i], 1e-9 * (1.0 + std::fabs(c.center[i])));
        }
        if (!c.found) continue;
        // Equidistant from the three points.
        auto dist = [&center](const double p[3]) {
            return std::sqrt((p[0] - center[0]) * (p[0] - center[0]) + (p[1] - center[1]) * (p[1] - center[1]) +
                             (p[2] - center[2]) * (p[2] - center[2]));
        };
        // Points on the circle's axis but off its plane are equidistant too, so this complements
        // the comparison above and can't replace it.
        EXPECT_NEAR(dist(c.p1), dist(c.p2), 1e-6);
        EXPECT_NEAR(dist(c.p1), dist(c.p3), 1e-6);
    }
}

}  // namespace
