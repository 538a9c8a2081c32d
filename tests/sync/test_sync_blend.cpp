// The numbers of a PL blend between moves with the external axes: the points cut off each
// segment for lines and joint moves, their fit to the room there is, and when the blend must
// go to the copy of the segment being output.
#include <gtest/gtest.h>

#include <limits>

#include "sync/sync_blend.h"

namespace {

TEST(SyncBlendCuts, FollowTheLevelTheScalesAndTheLimits)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* label;
        bool joint;
        int pl, factor;
        double recip, prevScale, speed, acc, maxAcc, maxSpeed;
        bool usable;
        int prev, fresh;
    };
    // Lines: PL 3 at 1 ms, 1 / 3 from the file's MaxAcc, both scales 5 (ACC 50 at 100 mm/s
    // of 1000): 42 points each side; the new cut divides by its own ratio, not the old one.
    // Joint moves: acc / speed = 0.5 against the largest reciprocal 0.5: 630 points.
    const Case cases[] = {
        {"lineEqual", false, 3, 210, 1.0 / 3.0, 5.0, 100.0, 1.5, 3.0, 1000.0, true, 42, 42},
        {"lineSlowerNew", false, 3, 210, 1.0 / 3.0, 5.0, 50.0, 1.5, 3.0, 1000.0, true, 42, 21},
        {"lineTwoMsCycle", false, 3, 105, 1.0 / 3.0, 5.0, 100.0, 1.5, 3.0, 1000.0, true, 21, 21},
        {"lineTruncated", false, 1, 210, 1.0 / 3.0, 4.0, 100.0, 1.5, 3.0, 1000.0, true, 17, 14},
        {"lineZeroScale", false, 3, 210, 1.0 / 3.0, 0.0, 100.0, 1.5, 3.0, 1000.0, false, 0, 0},
        {"lineZeroSpeed", false, 3, 210, 1.0 / 3.0, 5.0, 0.0, 1.5, 3.0, 1000.0, false, 0, 0},
        {"lineZeroAcc", false, 3, 210, 1.0 / 3.0, 5.0, 100.0, 0.0, 3.0, 1000.0, false, 0, 0},
        {"lineZeroLimits", false, 3, 210, 1.0 / 3.0, 5.0, 100.0, 1.5, 0.0, 1000.0, false, 0, 0},
        {"lineZeroMaxSpeed", false, 3, 210, 1.0 / 3.0, 5.0, 100.0, 1.5, 3.0, 0.0, false, 0, 0},
        {"lineNaNScale", false, 3, 210, 1.0 / 3.0, nan, 100.0, 1.5, 3.0, 1000.0, false, 0, 0},
        {"lineInfSpeed", false, 3, 210, 1.0 / 3.0, 5.0, inf, 1.5, 3.0, 1000.0, false, 0, 0},
        {"jointEqual", true, 3, 210, 0.5, 0.5, 50.0, 25.0, 0, 0, true, 630, 630},
        {"jointFasterNew", true, 3, 210, 0.5, 0.5, 50.0, 50.0, 0, 0, true, 630, 315},
        {"jointZeroScale", true, 3, 210, 0.5, 0.0, 50.0, 25.0, 0, 0, false, 0, 0},
        {"jointZeroSpeed", true, 3, 210, 0.5, 0.5, 0.0, 25.0, 0, 0, false, 0, 0},
        {"jointZeroAcc", true, 3, 210, 0.5, 0.5, 50.0, 0.0, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const SyncBlendCuts cuts =
            c.joint ? syncJointCuts(c.pl, c.factor, c.recip, c.prevScale, c.speed, c.acc)
                    : syncPathCuts(c.pl, c.factor, c.recip, c.prevScale, c.speed, c.acc, c.maxAcc, c.maxSpeed);
        EXPECT_EQ(cuts.usable, c.usable);
        if (!c.usable) continue;
        EXPECT_EQ(cuts.prev, c.prev);
        EXPECT_EQ(cuts.fresh, c.fresh);
    }
}

TEST(SyncBlendRoom, CutsFitThePointsLeft)
{
    const SyncBlendCuts cut70{70, 70, true};
    const SyncBlendCuts cut0{0, 0, true};
    const SyncBlendCuts unusable{70, 70, false};
    struct Case {
        const char* label;
        SyncBlendCuts cuts;
        int L, newSize;
        bool newIsRead;
        bool blend, tooShort;
        int cutPrev, cutNew;
    };
    const Case cases[] = {
        {"roomy", cut70, 1000, 1000, false, true, false, 70, 70},
        {"prevJustRoomy", cut70, 80, 1000, false, true, false, 70, 70},
        {"prevLimitedToLMinus10", cut70, 79, 1000, false, true, false, 69, 70},
        {"prevTenLeft", cut70, 10, 1000, false, true, false, 0, 70},
        {"prevNineLeft", cut70, 9, 1000, false, false, true, 0, 0},
        {"prevNothingLeft", cut70, -95, 1000, false, false, true, 0, 0},
        {"newHalved", cut70, 1000, 149, false, true, false, 70, 69},
        {"newJustFits", cut70, 1000, 150, false, true, false, 70, 70},
        {"newTiny", cut70, 1000, 12, false, true, false, 70, 1},
        {"newTooFewForTheEnds", cut70, 1000, 2, false, false, true, 70, 0},
        {"newIsBeingOutput", cut70, 1000, 1000, true, false, true, 0, 0},
        {"noCuts", cut0, 1000, 1000, false, true, false, 0, 0},
        {"unusableCuts", unusable, 1000, 1000, false, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const SyncBlendRoom room = syncBlendRoom(c.cuts, c.L, c.newSize, c.newIsRead);
        EXPECT_EQ(room.blend, c.blend);
        EXPECT_EQ(room.tooShort, c.tooShort);
        if (!c.blend) continue;
        EXPECT_EQ(room.cutPrev, c.cutPrev);
        EXPECT_EQ(room.cutNew, c.cutNew);
        // What the transition reads must be there.
        EXPECT_GE(c.newSize, room.cutNew + 2);
    }
}

TEST(SyncBlendCopy, TakenWhileThePreviousSegmentIsOrMayBeOutput)
{
    struct Case {
        int queued, readLeft;
        bool prevIsRead, copy;
    };
    const Case cases[] = {
        {2, 500, true, true}, {2, 500, false, true}, {3, 19, false, true},   {3, 20, false, false},
        {3, 500, true, true}, {4, 5, false, false},  {5, 500, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.queued << " queued, " << c.readLeft << " left");
        EXPECT_EQ(syncBlendOnCopy(c.queued, c.readLeft, c.prevIsRead), c.copy);
    }
}

}  // namespace
