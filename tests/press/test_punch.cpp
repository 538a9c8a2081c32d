// The Punch without a line: the table, the move speeds, the timers, the switches by line
// mode, the hooks of a robot without a Punch, and the events a link hands over.
#include <gtest/gtest.h>

#include <cmath>

#include "press/punch.h"
#include "press/punch_moves.h"
#include "press/punch_runs.h"
#include "robot/process_hooks.h"
#include "test_craft.h"
#include "wait_for.h"

namespace {

using press::findPunch;
using press::getPunch;
using press::Punch;
using press::punchMoveSpeeds;
using press::PunchTimer;

TEST(PunchMoves, LinearAccelerationIsATenthOfTheSpeedWithin10And100)
{
    struct Case {
        bool linear;
        unsigned speed;
        double a;
    };
    const Case cases[] = {{true, 50, 10},  {true, 505, 50},   {true, 2000, 100}, {true, 0, 10},
                          {true, 109, 10}, {true, 1000, 100}, {false, 50, 50},   {false, 505, 505}};
    for (const Case& c : cases) {
        const press::PunchMoveSpeeds s = punchMoveSpeeds(c.linear, c.speed);
        EXPECT_EQ(s.v, c.speed) << c.speed;
        EXPECT_EQ(s.a, c.a) << c.linear << " " << c.speed;
        EXPECT_EQ(s.d, c.a) << c.linear << " " << c.speed;
    }
}

// What the next move blends with: a joint move's acceleration over its speed, a linear
// move's acceleration in mm/s^2 (its percent of the Cartesian maximum speed) over its speed.
TEST(PunchMoves, TheAccelerationRatioLeftForBlendingIsThatOfAMoveInstruction)
{
    struct Case {
        bool linear;
        double v, a, maxVel, ratio;
    };
    const Case cases[] = {{false, 50, 50, 1000, 1.0},   {false, 200, 50, 1000, 0.25}, {true, 500, 50, 1000, 1.0},
                          {true, 2000, 100, 4000, 2.0}, {true, 0, 10, 1000, 0.0},     {false, 0, 0, 1000, 0.0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(press::punchAccRatio(c.linear, c.v, c.a, c.maxVel), c.ratio)
            << c.linear << " " << c.v << " " << c.a;
}

TEST(PunchEscape, SpeedPercentIsKeptWithin1And100)
{
    const unsigned cases[][2] = {{0, 1}, {1, 1}, {50, 50}, {99, 99}, {100, 100}, {150, 100}, {4000000000u, 100}};
    for (const auto& c : cases) EXPECT_EQ(press::escapeSpeedPercent(c[0]), c[1]) << c[0];
}

TEST(PunchEscape, LinearSpeedIsTheRootOfDistanceTimesAccelerationCappedAtTheMaximum)
{
    struct Case {
        double d, maxAcc, maxVel, v;
    };
    // mm, mm/s^2, mm/s: 100 mm at 3000 mm/s^2 reaches about 548 mm/s, not d x a = 300000.
    const Case cases[] = {{100, 3000, 1000, std::sqrt(300000.0)},
                          {400, 2500, 2000, 1000},
                          {1000, 3000, 1000, 1000},
                          {1e6, 3000, 1500, 1500},
                          {0, 3000, 1000, 0},
                          {-5, 3000, 1000, 0},
                          {100, 0, 1000, 0},
                          {std::nan(""), 3000, 1000, 0},
                          {100, 2500, 0, 500}};
    for (const Case& c : cases) EXPECT_NEAR(press::escapeLinearVelocity(c.d, c.maxAcc, c.maxVel), c.v, 1e-9) << c.d;
    // The move never gets a speed near 0: where the distance gives none, the Cartesian maximum.
    const Case moves[] = {{100, 3000, 1000, std::sqrt(300000.0)},
                          {1e6, 3000, 1500, 1500},
                          {0, 3000, 1000, 1000},
                          {1e-6, 3000, 1000, 1000},  // at the safe position but for rounding
                          {100, 0, 1000, 1000},
                          {std::nan(""), 3000, 1000, 1000},
                          {0, 3000, 0, 100}};
    for (const Case& c : moves) EXPECT_NEAR(press::escapeMoveVelocity(c.d, c.maxAcc, c.maxVel), c.v, 1e-9) << c.d;
}

TEST(PunchTimerTest, OnlyARunningTimerWithALimitTimesOut)
{
    PunchTimer t;
    t.setLimit(20);
    EXPECT_FALSE(t.timedOut());  // stopped
    t.start();
    EXPECT_TRUE(testsupport::waitFor([&] { return t.timedOut(); }, 2000));
    t.pause();
    EXPECT_FALSE(t.timedOut());
    t.resume();
    EXPECT_TRUE(t.timedOut());
    t.reset();
    EXPECT_FALSE(t.timedOut());
    EXPECT_EQ(t.limit(), 20);
    t.setLimit(0);
    t.start();
    sleepMs(30);
    EXPECT_FALSE(t.timedOut());
}

TEST(PunchTable, OneObjectPerRobotAndNoneOutsideOneToFour)
{
    EXPECT_EQ(getPunch(0), nullptr);
    EXPECT_EQ(getPunch(5), nullptr);
    EXPECT_EQ(findPunch(4), nullptr);
    Punch* p = getPunch(4);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(getPunch(4), p);
    EXPECT_EQ(findPunch(4), p);
    EXPECT_EQ(p->robotNumber(), 4);
}

TEST(PunchSwitches, EnableAndEmptyRunOnlyOnAFirstMachine)
{
    Punch* p = getPunch(3);
    ASSERT_NE(p, nullptr);
    for (int mode : {0, 2, 3}) {
        p->set_line_mode(mode);
        p->set_punch_enable(true);
        p->set_empty_run(true);
        EXPECT_FALSE(p->get_punch_enable()) << mode;
        EXPECT_FALSE(p->get_empty_run()) << mode;
        p->set_forced_pick(true);
        EXPECT_TRUE(p->get_forced_pick()) << mode;
        p->set_forced_pick(false);
    }
    p->set_line_mode(1);
    p->set_punch_enable(true);
    p->set_empty_run(true);
    EXPECT_TRUE(p->get_punch_enable());
    EXPECT_TRUE(p->get_empty_run());
    // Without ports the press counts as at its upper limit and the pick as held; the lower
    // limit is watched only when asked for.
    EXPECT_TRUE(p->get_upper_limit_signal());
    EXPECT_TRUE(p->get_pick_success_signal());
    EXPECT_FALSE(p->get_lower_limit_signal());
    p->setUseLowerLimit(true);
    EXPECT_TRUE(p->get_lower_limit_signal());
    // A line mode of 0 starts no link.
    p->set_line_mode(0);
    p->start_link();
    EXPECT_FALSE(p->link().running());
}

TEST(PunchHooks, AModeChangeClearsThePromptUnlessItIsRunMode)
{
    Punch* p = getPunch(2);
    ASSERT_NE(p, nullptr);
    // No prompt task runs without its notification installed; the prompt stays as set.
    p->closePrompt(1);
    EXPECT_EQ(p->prompt(), 0);
    p->modeChanged(2);
    EXPECT_EQ(p->prompt(), 0);
    // A quick stop while the line is idle queues nothing (nothing to wait for here).
    p->quickStop();
    EXPECT_EQ(p->lineRunState(), 0);
    // The first run needs a line: a start on a lone robot is refused and changes nothing.
    p->set_line_mode(0);
    p->program_start("JOB", false);
    EXPECT_EQ(p->lineRunState(), 0);
    EXPECT_TRUE(p->firstRunMode());
}

// A failed pick inside a pallet section takes its piece back through the pallet craft's slot.
TEST(PunchPalletTakeBack, AStackingPalletCountsOneDownAnUnstackingOneUp)
{
    struct Case {
        int count, type;
        bool changed;
        int after;
    };
    const Case cases[] = {
        {5, 0, true, 4},  // stacking: the piece was not laid
        {5, 1, true, 6},  // unstacking: the piece stays in the pallet
        {0, 1, true, 1},    {0, 0, false, 0},  // an empty stacking pallet has nothing to give back
        {-1, 0, false, -1},  // no count: the pallet never ran
    };
    ProcessHooks& hooks = ProcessHooks::get();
    // Without the pallet craft nothing is taken back.
    hooks.clear();
    EXPECT_FALSE(press::takeBackPalletPiece(1, 3));
    auto craft = std::make_unique<testcraft::TestCraft>();
    craft->install(hooks);
    for (const Case& c : cases) {
        craft->palletCount[2] = c.count;
        craft->palletType[2] = c.type;
        const int first = craft->ring.count();
        EXPECT_EQ(press::takeBackPalletPiece(2, 3), c.changed) << c.count << " " << c.type;
        EXPECT_EQ(craft->palletCount[2].load(), c.after) << c.count << " " << c.type;
        std::string expected = "pallet.pieceCount 2 3\n";
        if (c.changed) expected += "pallet.setPieceCount 2 " + std::to_string(c.after) + "\n";
        EXPECT_EQ(craft->ring.lines(first, nullptr), expected);
    }
    hooks.clear();
}

}  // namespace
