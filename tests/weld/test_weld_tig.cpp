// How TIG stitching cuts a path: the spots of type 1, the welds and gaps of type 2, the
// settings that cut nothing, and the circle an arc's pieces lie on.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "weld/weld_tig.h"

namespace {

using weldcraft::TigPlan;

// Where the arc burns along the path, as the moves of type 2 lay it out: from, to (mm).
std::vector<std::pair<double, double>> weldsOf(double length, double weldLength, const TigPlan& p)
{
    std::vector<std::pair<double, double>> out;
    if (p.pieces == 0) return {{0.0, length}};
    double at = 0.0;
    out.push_back({at, at + weldLength});
    at += weldLength;
    for (int k = 1; k <= p.pieces; ++k) {
        at += p.gap;
        const double end = k == p.pieces ? length : at + weldLength;
        out.push_back({at, end});
        at = end;
    }
    return out;
}

TEST(TigStitching, SpotsAtThePitch)
{
    struct Case {
        double length, pitch;
        bool valid;
        int spots;
    };
    const Case cases[] = {
        {100.0, 30.0, true, 3},  // 3.33: spots at 33.3, 66.7 and 100
        {100.0, 40.0, true, 3},  // 2.5 rounds up
        {100.0, 45.0, true, 2},  // 2.22
        {10.0, 30.0, true, 1},  // shorter than half a pitch: straight to the target
        {0.0, 30.0, true, 1},   {100.0, 0.0, false, 0}, {100.0, -5.0, false, 0}, {NAN, 30.0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " / " << c.pitch);
        const TigPlan p = weldcraft::tigSpotPlan(c.length, c.pitch);
        EXPECT_EQ(p.valid, c.valid);
        if (c.valid) {
            EXPECT_EQ(p.pieces, c.spots);
        }
    }
    const TigPlan p = weldcraft::tigSpotPlan(100.0, 30.0);
    std::vector<double> spots;
    for (int k = 1; k <= p.pieces; ++k) spots.push_back(100.0 / p.pieces * k);
    ASSERT_EQ(spots.size(), 3u);
    EXPECT_NEAR(spots[0], 33.33, 0.01);
    EXPECT_NEAR(spots[1], 66.67, 0.01);
    EXPECT_DOUBLE_EQ(spots[2], 100.0);
}

TEST(TigStitching, WeldsWithEqualGapsFillThePath)
{
    struct Case {
        double length, weld, gap;
        bool valid;
        std::vector<std::pair<double, double>> welds;
    };
    const Case cases[] = {
        {100.0, 10.0, 20.0, true, {{0, 10}, {30, 40}, {60, 70}, {90, 100}}},
        {100.0, 10.0, 35.0, true, {{0, 10}, {45, 55}, {90, 100}}},
        {10.0, 10.0, 20.0, true, {{0, 10}}},  // exactly one weld: nothing left to stitch
        {15.0, 10.0, 20.0, true, {{0, 15}}},  // two welds would overlap: one weld
        {5.0, 10.0, 20.0, false, {}},  // shorter than one weld
        {100.0, 10.0, -10.0, false, {}},  // a period of 0
        {100.0, 0.0, 20.0, false, {}},  // welds of no length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " " << c.weld << " " << c.gap);
        const TigPlan p = weldcraft::tigSegmentPlan(c.length, c.weld, c.gap);
        ASSERT_EQ(p.valid, c.valid);
        if (!c.valid) continue;
        EXPECT_GE(p.gap, 0.0);
        const auto welds = weldsOf(c.length, c.weld, p);
        ASSERT_EQ(welds.size(), c.welds.size());
        for (size_t i = 0; i < welds.size(); ++i) {
            EXPECT_NEAR(welds[i].first, c.welds[i].first, 1e-9) << i;
            EXPECT_NEAR(welds[i].second, c.welds[i].second, 1e-9) << i;
        }
    }
}

// The arc through the auxiliary point, short or long, and the points along it; points on no
// circle cut nothing.
TEST(TigStitching, ArcRunsThroughTheAuxiliaryPoint)
{
    const double r = 50.0;
    const double h = r / std::sqrt(2.0);
    struct Case {
        const char* name;
        Eigen::Vector3d start, aux, target;
        bool valid;
        double theta;
    };
    const Eigen::Vector3d c(100.0, -20.0, 300.0);
    const Case cases[] = {
        {"quarter", c + Eigen::Vector3d(r, 0, 0), c + Eigen::Vector3d(h, h, 0), c + Eigen::Vector3d(0, r, 0), true,
         M_PI / 2},
        {"quarter the other way", c + Eigen::Vector3d(r, 0, 0), c + Eigen::Vector3d(h, -h, 0),
         c + Eigen::Vector3d(0, -r, 0), true, M_PI / 2},
        {"long way round", c + Eigen::Vector3d(r, 0, 0), c + Eigen::Vector3d(0, -r, 0), c + Eigen::Vector3d(0, r, 0),
         true, 3 * M_PI / 2},
        {"half, upright", c + Eigen::Vector3d(r, 0, 0), c + Eigen::Vector3d(0, 0, r), c + Eigen::Vector3d(-r, 0, 0),
         true, M_PI},
        {"collinear", c, c + Eigen::Vector3d(10, 0, 0), c + Eigen::Vector3d(20, 0, 0), false, 0},
        {"coincident", c, c, c + Eigen::Vector3d(20, 0, 0), false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const weldcraft::TigArc arc = weldcraft::tigArcOf(k.start, k.aux, k.target);
        ASSERT_EQ(arc.valid, k.valid);
        if (!k.valid) continue;
        EXPECT_NEAR(arc.radius, r, 1e-9);
        EXPECT_NEAR((arc.centre - c).norm(), 0.0, 1e-9);
        EXPECT_NEAR(arc.theta, k.theta, 1e-9);
        EXPECT_NEAR((weldcraft::tigArcPoint(arc, k.start, arc.theta) - k.target).norm(), 0.0, 1e-9);
        // The auxiliary point is passed on the way; every point stays on the circle.
        double closest = 1e9;
        for (int i = 0; i <= 1000; ++i) {
            const Eigen::Vector3d p = weldcraft::tigArcPoint(arc, k.start, arc.theta * i / 1000.0);
            EXPECT_NEAR((p - c).norm(), r, 1e-9);
            closest = std::min(closest, (p - k.aux).norm());
        }
        EXPECT_LT(closest, r * arc.theta / 1000.0);
    }
    // A quarter of radius 50 cut at a pitch of 30: 78.5 / 30 rounds to 3 spots of 26.2 mm.
    const weldcraft::TigArc q =
        weldcraft::tigArcOf(c + Eigen::Vector3d(r, 0, 0), c + Eigen::Vector3d(h, h, 0), c + Eigen::Vector3d(0, r, 0));
    EXPECT_EQ(weldcraft::tigSpotPlan(q.radius * q.theta, 30.0).pieces, 3);
}

}  // namespace
