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
    EXPECT_TRUE(h.continueRunCraftDeal(1));
    EXPECT_FALSE(h.arcSequenceBusy(1));
    EXPECT_FALSE(h.inDragMode(1));
    EXPECT_FALSE(h.dynamicsIdentified());
    EXPECT_FALSE(h.createCoRobot(nullptr, nullptr));
    double pose[7] = {1, 2, 3, 0, 0, 0, 0};
    EXPECT_FALSE(h.subtractGroundAxle(1, pose));
    EXPECT_EQ(pose[0], 1.0);
    std::vector<std::array<double, 14>> list;
    EXPECT_EQ(h.readChannelPositions(1, 1, list), 2);
    EXPECT_TRUE(list.empty());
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

}  // namespace
