// How TIG stitching cuts a path: the spots of type 1, the welds and gaps of type 2, and the
// settings that cut nothing.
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

}  // namespace
