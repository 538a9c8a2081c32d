// The crafts' door: empty slots answer as the controller without the craft does, a filled
// slot gets the call, and a craft that fails (an error code or an exception) is logged with
// its name while the crafts after it still get the event.
#include "robot/process_hooks.h"

#include <string>
#include <vector>

#include "../foundation/test_elog_env.h"
#include "robot/remote_hooks.h"
#include "test_craft.h"

namespace {

class ProcessHooksTest : public elogtest::ElogTest {
protected:
    ~ProcessHooksTest() override { ProcessHooks::get().clear(); }
};

TEST_F(ProcessHooksTest, EmptySlotsGiveTheAbsentAnswers)
{
    startDirect();
    ProcessHooks& h = ProcessHooks::get();
    h.clear();
    EXPECT_EQ(h.dynamics(), nullptr);
    EXPECT_EQ(h.weld(1), nullptr);
    EXPECT_EQ(h.activeTracker(1, 1, 0, false), nullptr);
    EXPECT_EQ(h.conveyorFollow(1, 0), nullptr);
    EXPECT_EQ(h.syncMoves(), nullptr);
    EXPECT_TRUE(h.continueRunCraftDeal(1));
    EXPECT_FALSE(h.arcSequenceBusy(1));
    EXPECT_FALSE(h.inDragMode(1));
    EXPECT_FALSE(h.dynamicsIdentified());
    double pose[7] = {1, 2, 3, 0, 0, 0, 0};
    EXPECT_FALSE(h.subtractGroundAxle(1, pose));
    EXPECT_EQ(pose[0], 1.0);
    std::vector<std::array<double, 14>> list;
    EXPECT_EQ(h.readChannelPositions(1, 1, list), 2);
    EXPECT_TRUE(list.empty());
    // The resume has nothing to take up; no back-off; a TIG move is the weld craft's.
    h.takeUpWeldRestart(1);
    EXPECT_TRUE(h.arcOn(1));
    EXPECT_TRUE(h.laserOn(1, 3));
    double distance = 5.0, speed = 5.0;
    EXPECT_FALSE(h.weldBackRunSettings(1, distance, speed));
    EXPECT_EQ(distance, 0.0);
    EXPECT_EQ(speed, 0.0);
    const double speeds[4] = {100, 300, 300, 100};
    const double target[7] = {};
    EXPECT_EQ(h.runTIGWeldingMOVL(1, 1, target, speeds), -1);
    EXPECT_EQ(h.runTIGWeldingMOVC(1, target, target, speeds), -1);
    // Nothing to call: no error, and the refusing remote control.
    h.jobEvent(JobEvent::CLEAR_CONVEYOR, 1);
    h.stopProcessOutputs(1);
    EXPECT_FALSE(h.remote().isModbusConnected());
    EXPECT_TRUE(h.remote().checkRobotSafePos(0));
    // Out-of-range robots have no slot.
    testcraft::TestCraft craft;
    craft.install(h);
    EXPECT_EQ(h.weld(0), nullptr);
    EXPECT_EQ(h.weld(ProcessHooks::MAX_ROBOTS + 1), nullptr);
    EXPECT_NE(h.weld(ProcessHooks::MAX_ROBOTS), nullptr);
    const std::string log = elogtest::logText();
    for (const char* line : {"Robot::continueRunCraftDeal: resuming", "RobotJob::arcSequenceBusy: the arc-welding",
                             "TCPCommunication::getInstance: the text message channels are not built"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// A weld craft that serves some robots leaves the others' slots empty: their absent answers
// name the robots it serves instead of calling it not built (robot 1 alone: the run-speed
// daemon test on two robots).
TEST_F(ProcessHooksTest, AnEmptyWeldSlotBesideFilledOnesNamesTheRobotsTheWeldCraftServes)
{
    startDirect();
    ProcessHooks& h = ProcessHooks::get();
    h.clear();
    testcraft::TestCraft craft;
    testcraft::TestCraft::RobotSlots first(craft, 1), third(craft, 3);
    h.setWeld(1, &first);
    h.setWeld(3, &third);
    h.adjustSpeedDone(2);
    h.adjustSpeedDone(3);
    EXPECT_EQ(craft.ring.names(), (std::vector<std::string>{"weld.adjustSpeedDone"}));
    const std::string log = elogtest::logText();
    EXPECT_NE(log.find("RobotJob::calAdjustSpeed: the weld craft serves robots 1, 3"), std::string::npos) << log;
    EXPECT_EQ(log.find("fly-arc wake-up are not built"), std::string::npos) << log;
}

TEST_F(ProcessHooksTest, AFailingCraftIsLoggedByNameAndTheNextCraftStillGetsTheEvent)
{
    startDirect();
    ProcessHooks& h = ProcessHooks::get();
    h.clear();
    testcraft::TestCraft failing("clear conveyor");
    testcraft::TestCraft next;
    ASSERT_TRUE(h.addCraft(&failing));
    ASSERT_TRUE(h.addCraft(&next));
    h.setWeld(1, nullptr);
    for (int i = 0; i < 2; ++i) h.jobEvent(JobEvent::CLEAR_CONVEYOR, 1);
    h.jobEvent(JobEvent::CLEAR_CAMERAS, 1);
    EXPECT_EQ(failing.ring.names(), (std::vector<std::string>{"clear conveyor", "clear conveyor", "clear cameras"}));
    EXPECT_EQ(next.ring.names(), failing.ring.names());
    const std::string log = elogtest::logText();
    EXPECT_NE(log.find("testCraft: clear conveyor failed (-7)"), std::string::npos) << log;
    EXPECT_NE(log.find("testCraft: clear conveyor threw: test craft failure"), std::string::npos) << log;
}

TEST_F(ProcessHooksTest, ProcessOutputsStopInTheirOrderAndStartStepsReachEveryCraft)
{
    ProcessHooks& h = ProcessHooks::get();
    h.clear();
    testcraft::TestCraft craft;
    craft.install(h);
    h.stopProcessOutputs(2);
    h.startStep(StartStep::PALLET, 2);
    h.pressQuickStop(2);
    EXPECT_EQ(craft.ring.names(), (std::vector<std::string>{"weld.stopWelding", "laserCut.stop", "spray.stop",
                                                            "initPalletModule", "press.quickStop"}));
}

// The weld craft's back-off settings count as enabled only above the smallest distance and
// speed.
TEST_F(ProcessHooksTest, TheWeldBackOffIsEnabledOnlyWithItsFlagADistanceAbove0_2AndASpeedOfAtLeast2)
{
    struct BackOffSlots : testcraft::TestCraft::RobotSlots {
        using RobotSlots::RobotSlots;
        bool backRunSettings(double& d, double& v) override
        {
            d = distance;
            v = speed;
            return flag;
        }
        bool flag = false;
        double distance = 0.0;
        double speed = 0.0;
    };
    struct Case {
        bool flag;
        double distance;
        double speed;
        bool enabled;
    };
    const Case cases[] = {
        {true, 0.21, 2.0, true}, {true, 0.2, 10.0, false}, {true, 5.0, 1.99, false}, {false, 5.0, 10.0, false}};
    ProcessHooks& h = ProcessHooks::get();
    h.clear();
    testcraft::TestCraft craft;
    BackOffSlots slots(craft, 1);
    h.setWeld(1, &slots);
    for (const Case& c : cases) {
        slots.flag = c.flag;
        slots.distance = c.distance;
        slots.speed = c.speed;
        double distance = 0.0, speed = 0.0;
        EXPECT_EQ(h.weldBackRunSettings(1, distance, speed), c.enabled) << c.distance << " " << c.speed;
        EXPECT_EQ(distance, c.distance);
        EXPECT_EQ(speed, c.speed);
    }
}

// The resume's calls and the TIG moves reach the filled weld and laser slots with their
// arguments; a throwing slot counts as a failure, not as done.
TEST_F(ProcessHooksTest, TheResumeAndTheTigMovesReachTheFilledSlots)
{
    ProcessHooks& h = ProcessHooks::get();
    h.clear();
    testcraft::TestCraft craft;
    craft.install(h);
    h.takeUpWeldRestart(2);
    EXPECT_TRUE(h.arcOn(2));
    EXPECT_TRUE(h.laserOn(2, 3));
    const double speeds[4] = {100, 300, 300, 100};
    const double target[7] = {};
    EXPECT_EQ(h.runTIGWeldingMOVL(2, 1, target, speeds), 1);
    EXPECT_EQ(h.runTIGWeldingMOVC(2, target, target, speeds), 1);
    EXPECT_EQ(craft.ring.names(), (std::vector<std::string>{"weld.restartCondition", "weld.arcOn", "laserCut.laserOn",
                                                            "weld.runTIGWeldingMOVL", "weld.runTIGWeldingMOVC"}));
    EXPECT_NE(craft.ring.lines(0, nullptr).find("laserCut.laserOn 2 3\n"), std::string::npos);

    testcraft::TestCraft failing("weld.arcOn");
    failing.install(h);
    // Its first failure is an error code that the slot's answer ignores, the second throws:
    // the arc is not on.
    EXPECT_TRUE(h.arcOn(1));
    EXPECT_FALSE(h.arcOn(1));
}

}  // namespace
