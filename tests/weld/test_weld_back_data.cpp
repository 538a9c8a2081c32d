// The record of the welded path: where the back-run starts after a stop, the piece welded
// again, blended segments and the points the cycle passes.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "interpolation/axis_point_set.h"
#include "weld/weld_back_data.h"

namespace {

// A two-axis segment whose first axis is x in mm (from, from + step, ...), the second 7.
MotionSegment straightPiece(double from, int points, double step = 1.0)
{
    MotionSegment s;
    s.reset(2);
    for (int i = 0; i < points; ++i) {
        s.queues[0]->push_back(from + step * i);
        s.queues[1]->push_back(7.0);
    }
    return s;
}

void xOfFirstAxis(const double* joints, double xyz[3])
{
    xyz[0] = joints[0];
    xyz[1] = 0.0;
    xyz[2] = 0.0;
}

// Points x = 0 .. 99 and 100 .. 149, one millimetre apart.
void recordTwoPieces(WeldBackData& d)
{
    d.recordTrack(10.0, straightPiece(0.0, 100), false, MotionSegment{});
    d.recordTrack(20.0, straightPiece(100.0, 50), false, MotionSegment{});
}

TEST(WeldBackData, BackRunStartAlongTheRecord)
{
    constexpr int kHalfStop = 5;
    struct Case {
        const char* what;
        long passed;
        double distance;
        bool found;
        double backX;  // x of the back-run start
        int backSegment;
        long rerunPoints;  // from the start to the last point passed
    };
    // The robot rests halfStop points before the last one passed.
    const Case cases[] = {
        {"back within the first segment", 103, 10.0, true, 87.0, 0, 16},
        {"back from the second segment into the first", 130, 30.0, true, 94.0, 0, 36},
        {"back and stop in the second segment", 140, 20.0, true, 114.0, 1, 26},
        {"longer than the record: its first point", 103, 1000.0, true, 0.0, 0, 103},
        {"more passed than recorded counts as the end", 400, 10.0, true, 134.0, 1, 16},
        {"rest point inside the stop ramp", 5, 10.0, false, 0.0, -1, 0},
        {"distance covered within the stop ramp", 103, 3.0, false, 0.0, -1, 0},
        {"no distance", 103, 0.0, false, 0.0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WeldBackData d;
        recordTwoPieces(d);
        d.backwardShiftPos(static_cast<int>(c.passed));
        double out[WeldBackData::MAX_AXES];
        for (double& v : out) v = -1.0;
        ASSERT_EQ(d.getbackPos(c.distance, kHalfStop, xOfFirstAxis, out), c.found);
        int segment = 0;
        long point = 0;
        d.backPosition(segment, point);
        EXPECT_EQ(segment, c.backSegment);
        std::vector<std::vector<double>> track;
        d.getBackRerunTrack(track);
        if (!c.found) {
            EXPECT_TRUE(track.empty());
            continue;
        }
        EXPECT_DOUBLE_EQ(out[0], c.backX);
        EXPECT_DOUBLE_EQ(out[1], 7.0);
        EXPECT_DOUBLE_EQ(out[2], 0.0);  // axes past the record's
        ASSERT_EQ(track.size(), 2u);
        ASSERT_EQ(static_cast<long>(track[0].size()), c.rerunPoints);
        ASSERT_EQ(track[1].size(), track[0].size());
        EXPECT_DOUBLE_EQ(track[0].front(), c.backX);
        EXPECT_DOUBLE_EQ(track[0].back(), std::fmin(static_cast<double>(c.passed), 150.0) - 1.0);
        for (size_t i = 1; i < track[0].size(); ++i) ASSERT_DOUBLE_EQ(track[0][i] - track[0][i - 1], 1.0);
    }
}

TEST(WeldBackData, RecordTooShortOrCleared)
{
    WeldBackData d;
    double out[WeldBackData::MAX_AXES] = {};
    d.recordTrack(10.0, straightPiece(0.0, 5), false, MotionSegment{});
    d.backwardShiftPos(5);
    // Not more points than the stop ramp.
    EXPECT_FALSE(d.getbackPos(1.0, 5, xOfFirstAxis, out));
    EXPECT_TRUE(d.getbackPos(10.0, 2, xOfFirstAxis, out));
    EXPECT_DOUBLE_EQ(out[0], 0.0);

    d.clear();
    EXPECT_EQ(d.segmentCount(), 0);
    EXPECT_EQ(d.totalPoints(), 0);
    EXPECT_EQ(d.passedPoints(), 0);
    EXPECT_TRUE(d.segmentSpeeds().empty());
    EXPECT_FALSE(d.getbackPos(1.0, 2, xOfFirstAxis, out));
    std::vector<std::vector<double>> track;
    d.getBackRerunTrack(track);
    EXPECT_TRUE(track.empty());

    // The next seam goes into the storage the cleared one and a blend replaced: its own points
    // only, none of the earlier ones.
    d.recordTrack(10.0, straightPiece(300.0, 8), false, MotionSegment{});
    d.recordTrack(10.0, straightPiece(307.0, 3), true, straightPiece(300.0, 7));
    d.clear();
    d.recordTrack(10.0, straightPiece(500.0, 40), false, MotionSegment{});
    d.backwardShiftPos(40);
    ASSERT_TRUE(d.getbackPos(1000.0, 2, xOfFirstAxis, out));
    EXPECT_DOUBLE_EQ(out[0], 500.0);
    EXPECT_DOUBLE_EQ(out[1], 7.0);
    d.getBackRerunTrack(track);
    ASSERT_EQ(track.size(), 2u);
    ASSERT_EQ(track[0].size(), 40u);
    for (size_t i = 0; i < track[0].size(); ++i) {
        ASSERT_DOUBLE_EQ(track[0][i], 500.0 + static_cast<double>(i));
        ASSERT_DOUBLE_EQ(track[1][i], 7.0);
    }
}

// A blend shortens the segment before it: the record keeps the shortened one.
TEST(WeldBackData, BlendedSegmentReplacesItsPredecessor)
{
    WeldBackData d;
    d.recordTrack(10.0, straightPiece(0.0, 100), false, MotionSegment{});
    // Its last 20 points blended away; the next segment starts 2 mm further on.
    d.recordTrack(20.0, straightPiece(82.0, 50, 2.0), true, straightPiece(0.0, 80));
    EXPECT_EQ(d.segmentCount(), 2);
    EXPECT_EQ(d.totalPoints(), 130);
    EXPECT_EQ(d.segmentSpeeds(), (std::vector<double>{10.0, 20.0}));
    d.backwardShiftPos(86);  // the robot rests at the 6th point of the second piece: x = 92
    d.backwardShiftPos(5);
    double out[WeldBackData::MAX_AXES] = {};
    ASSERT_TRUE(d.getbackPos(20.0, 5, xOfFirstAxis, out));
    // 92 -> 82 in steps of 2 mm, the 3 mm across the joint, then steps of 1 mm.
    EXPECT_DOUBLE_EQ(out[0], 72.0);
    // A blend with nothing recorded before it is a plain first segment.
    WeldBackData fresh;
    fresh.recordTrack(10.0, straightPiece(0.0, 30), true, straightPiece(0.0, 10));
    EXPECT_EQ(fresh.segmentCount(), 1);
    EXPECT_EQ(fresh.totalPoints(), 30);
}

}  // namespace
