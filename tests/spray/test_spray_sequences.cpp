// The gun sequences of one robot's Spray on a plain IO board: which outputs each sequence
// leaves on, active levels, the job entry points' refusals and a stop from another task.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "../io/io_fixture.h"
#include "spray/spray.h"
#include "wait_for.h"

namespace {

// Gun signals on outputs 1 to 6 (open, flow, sector, atom, purge, clean), colour valves on
// 7 to 16.
SprayGun boardGun(int activeLevel = 1)
{
    // The order of the pointer array fixes the ports: open is 1 and clean is 6. Colour n sits on
    // port 6 + n, so colour 4 is port 10. The active level is the value written for on, so with 0
    // an output that is off reads 1.
    SprayGun g;
    GunSignal* signals[6] = {&g.openGun, &g.flow, &g.sector, &g.atom, &g.airPurge, &g.clean};
    for (int i = 0; i < 6; ++i) *signals[i] = GunSignal{i + 1, activeLevel, ""};
    for (int i = 0; i < 10; ++i) g.color[i] = GunSignal{7 + i, activeLevel, ""};
    return g;
}

// Fills the opening delays from the front. Slots beyond the list keep their defaults, and values
// after the eighth are ignored.
Sequential openDelays(std::vector<double> delays)
{
    Sequential s;
    for (size_t i = 0; i < 8 && i < delays.size(); ++i) s.openGun[i] = delays[i];
    return s;
}

// Gives each test its own Spray, with an active-high gun 1 on a board whose output word can be
// read directly. The board is declared before the Spray and so outlives it on destruction.
class SpraySequences : public iotest::IoLayerTest {
protected:
    SpraySequences() : board(iotest::korval()), spray(1)
    {
        checkout({board.get()});
        spray.setGun(1, boardGun());
    }
    // Outputs 1 to 16 as bits.
    unsigned outputs() const { return static_cast<unsigned>(board->outWord()); }
    // Ports count from 1 and bits from 0: port 7 is 1 << 6, or 0x40.
    static unsigned bit(int port) { return 1u << (port - 1); }

    std::unique_ptr<iotest::Module> board;
    Spray spray;
};

// The first delay belongs to flow, not to the gun: with -0.1 there, port 2 is the one missing from
// the expected outputs. Closing must bring the word back to 0 in that case too.
TEST_F(SpraySequences, OpenAndCloseSwitchTheOutputsWhoseDelaysFallInTheSequence)
{
    const unsigned gun = bit(1), flow = bit(2), sector = bit(3), atom = bit(4), colour1 = bit(7);
    const struct {
        const char* name;
        std::vector<double> delays;
        unsigned onAfterOpen;
    } cases[] = {
        {"all at once", {0, 0, 0, 0, 0, 0, 0, 0}, gun | flow | sector | atom | colour1},
        {"staggered", {0.05, 0, 0.02, 0, 0, 0, 0.03, 0}, gun | flow | sector | atom | colour1},
        {"a negative delay never switches", {-0.1, 0, 0.02, 0, 0, 0, 0, 0}, gun | sector | atom | colour1},
        {"a delay between steps", {0.015, 0, 0, 0, 0, 0, 0, 0}, gun | flow | sector | atom | colour1},
    };
    for (const auto& c : cases) {
        // Starts each case from outputs that are off, so nothing left on by the case before can
        // count as switched here.
        spray.closeAllGunOutputs(1);
        spray.setSequential(1, openDelays(c.delays));
        EXPECT_TRUE(spray.openGunSequential(1, 1)) << c.name;
        EXPECT_EQ(outputs(), c.onAfterOpen) << c.name;
        EXPECT_TRUE(spray.closeGunSequential(1, 1)) << c.name;
        EXPECT_EQ(outputs(), 0u) << c.name;
    }
}

TEST_F(SpraySequences, AnActiveLowGunWritesZeroForOnAndAColourWithoutValveSwitchesNothing)
{
    // For this gun off is 1, so closing everything raises all 16 outputs. Opening clears ports 1
    // to 4 and 7, mask 0x4f, which leaves 0xffb0.
    spray.setGun(2, boardGun(0));
    spray.setSequential(1, openDelays({}));
    spray.closeAllGunOutputs(2);
    EXPECT_EQ(outputs(), 0xffffu);
    EXPECT_TRUE(spray.openGunSequential(2, 1));
    EXPECT_EQ(outputs(), 0xffffu & ~(bit(1) | bit(2) | bit(3) | bit(4) | bit(7)));

    // The gun has ten colour entries, so colour 11 matches no valve and the opening must switch
    // the other four outputs alone.
    SprayGun noValve = boardGun();
    noValve.useColor = 11;
    spray.setGun(3, noValve);
    // The active-low gun left outputs high; without this reset they would show up in the exact
    // comparison below.
    board->image.setValue(0, 2, 0);
    EXPECT_TRUE(spray.openGunSequential(3, 1));
    EXPECT_EQ(outputs(), bit(1) | bit(2) | bit(3) | bit(4));
}

TEST_F(SpraySequences, WashAndMaterialChangeEndWithTheGunOff)
{
    Sequential s;  // all durations 0: every step in turn without waits
    spray.setSequential(1, s);
    EXPECT_TRUE(spray.washGunSequential(1, 1));
    EXPECT_EQ(outputs(), 0u);
    EXPECT_TRUE(spray.changeMaterialSequential(1, 1));
    EXPECT_EQ(outputs(), 0u);
    // The job's change records the new colour; its valve is the next open's.
    EXPECT_TRUE(spray.sprayChange(1, 1, 4));
    EXPECT_EQ(spray.getGun(1).useColor, 4);
    EXPECT_EQ(spray.state(), SPRAY_IDLE);
    // Colour 4 is on port 10. Masking with port 7 as well shows that the former colour's valve
    // stays off.
    EXPECT_TRUE(spray.sprayOn(1, 1, 1, 0, 0, 0));
    EXPECT_EQ(outputs() & (bit(7) | bit(10)), bit(10));
}

TEST_F(SpraySequences, TheJobEntryPointsRefuseWhileAnotherActionHoldsTheGun)
{
    spray.setSequential(1, openDelays({}));
    EXPECT_TRUE(spray.sprayOff(1));  // nothing open: nothing to close
    EXPECT_EQ(outputs(), 0u);
    // Analog group 0 makes the three explicit values current, in the order flow, sector, atom, so
    // sector reads 2.5.
    EXPECT_TRUE(spray.sprayOn(1, 1, 0, 1.5, 2.5, 3.5));
    EXPECT_EQ(spray.state(), SPRAY_OPEN);
    EXPECT_TRUE(spray.isPainting());
    EXPECT_DOUBLE_EQ(spray.getCurrentAnalog().sector, 2.5);
    // While gun 1 is open, a second open, a colour change and a close of gun 2 are each refused,
    // and none of them may disturb the open state. Only the close of gun 1 ends it.
    EXPECT_FALSE(spray.sprayOn(1, 1, 0, 0, 0, 0));
    EXPECT_FALSE(spray.sprayChange(1, 1, 2));
    EXPECT_FALSE(spray.sprayOff(2));
    EXPECT_EQ(spray.state(), SPRAY_OPEN);
    EXPECT_TRUE(spray.sprayOff(1));
    EXPECT_EQ(spray.state(), SPRAY_IDLE);
    EXPECT_EQ(outputs(), 0u);
}

TEST_F(SpraySequences, ExplicitValuesAreKeptOnlyWhileNoGroupIsSelected)
{
    spray.setAnalogGroup(2, AnalogGroup{7, 8, 9, "g2"});
    spray.setAnalogId(2);
    // Group 2 is selected, so these values are dropped: flow still reads 7, and group 0 is checked
    // to show they weren't stored there either.
    spray.setCurrentAnalog(5, 5, 5, "");
    EXPECT_DOUBLE_EQ(spray.getCurrentAnalog().flow, 7);
    EXPECT_DOUBLE_EQ(spray.getAnalogGroup(0).flow, 0);
    spray.setAnalogId(0);
    spray.setCurrentAnalog(5, 4, 3, "");
    EXPECT_DOUBLE_EQ(spray.getCurrentAnalog().atom, 3);
    spray.setAnalogId(6);  // no such group: zeros
    EXPECT_DOUBLE_EQ(spray.getCurrentAnalog().flow, 0);
    EXPECT_EQ(spray.getCurrentColor(), 1);
    spray.setAnalogId(1);
    // Trajectory 5 and gun 9 were never set here, so these reads show the defaults: one layer and
    // active level 1.
    EXPECT_EQ(spray.getTrajectory(5).layerNum, 1);
    EXPECT_EQ(spray.getGun(9).openGun.value, 1);
}

TEST_F(SpraySequences, AStopFromAnotherTaskEndsAJobsOpenAndSwitchesEveryOutputOff)
{
    // The 60 in the seventh slot holds sprayOn inside its sequence long enough for the stop to
    // arrive.
    spray.setSequential(1, openDelays({0, 0, 0, 0, 0, 0, 60, 0}));
    std::atomic<bool> returned{false};
    std::thread job([&] {
        EXPECT_TRUE(spray.sprayOn(1, 1, 1, 0, 0, 0));
        returned = true;
    });
    // Flow coming on proves that the sequence has begun. A stop sent earlier could find nothing
    // running and do nothing, leaving the job to sit out its delay.
    ASSERT_TRUE(testsupport::waitFor([&] { return (outputs() & bit(2)) != 0; }, 10000));
    spray.stopSpray();
    // The limited wait comes before the join, which has no time limit, so a job that doesn't end
    // is recorded as a failure first. sprayOn is expected to return true even when stopped.
    EXPECT_TRUE(testsupport::waitFor([&] { return returned.load(); }, 10000));
    job.join();
    EXPECT_EQ(outputs(), 0u);
    EXPECT_EQ(spray.state(), SPRAY_IDLE);
    // Nothing running: a stop does nothing.
    spray.stopSpray();
    EXPECT_EQ(outputs(), 0u);
}

}  // namespace
