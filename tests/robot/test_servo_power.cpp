// Servo power on and off through the drives' control words (simulated drives answer with
// their status words), the servo state, and what the deadman switch does to the run state.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "ethercat/servo_axis.h"
#include "ethercat/slave_base.h"
#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "pendant_recorder.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_factory.h"
#include "robot/virtual_robot.h"
#include "robot_file_fixture.h"
#include "temp_dir.h"

namespace {

class ServoPowerTest : public robottest::RobotFileTest {
protected:
    // powerOn returns -1 while this flag is false, so every test here starts with it set.
    ServoPowerTest() { StartupStatus::get().robotsReady = true; }

    // The defaults describe a six-joint robot without external axes. With config(1, {{1, 0, 0}},
    // 1) one external axis in one sync group joins them, which makes seven drives.
    RobotConfig config(int syncAxes = 0, std::array<int, 3> kinds = {{0, 0, 0}}, int groups = 0)
    {
        return robottest::configOf("A", 1, "R_GENERAL_6S", 1, 6, syncAxes, kinds, groups);
    }
    // Hides the base method of the same name to add the parameter check, because powerOn also
    // refuses a robot whose parameters are not ready.
    std::shared_ptr<Robot> readyRobot(const RobotConfig& c)
    {
        std::shared_ptr<Robot> robot = RobotFileTest::readyRobot(c);
        EXPECT_TRUE(robot->paramsReady());
        return robot;
    }
    // Collects the words in the order of axes(), so that comparing with a vector such as (7, 15)
    // checks the number of drives as well as each word.
    static std::vector<int> controlWords(const Robot& robot)
    {
        std::vector<int> out;
        for (ServoAxis* a : robot.axes()) out.push_back(a->getControlWord());
        return out;
    }
};

TEST_F(ServoPowerTest, PowerOnEnablesEveryDriveAndPowerOffShutsThemDown)
{
    std::shared_ptr<Robot> robot = readyRobot(config(1, {{1, 0, 0}}, 1));
    ASSERT_EQ(robot->axes().size(), 7u);
    EXPECT_EQ(robot->getServoDriveState(), 1);  // ready to switch on
    EXPECT_EQ(robot->powerOn(), 0);
    EXPECT_EQ(robot->getRunState(), RUN_STOPPED);
    // In the CiA 402 drive profile 15 is "enable operation"; the simulated drives answer it with a
    // status word that aggregates to 7.
    EXPECT_EQ(controlWords(*robot), std::vector<int>(7, 15));
    EXPECT_EQ(robot->getServoDriveState(), 7);
    EXPECT_GT(robot->powerOnTime(), 0);

    // The drives have already changed, but the servo state follows them only through this call, so
    // it comes before getServoState here and again after the power-off.
    robot->refreshServoState();
    EXPECT_EQ(robot->getServoState(), 3);
    EXPECT_EQ(robot->servoState(), 1);

    EXPECT_EQ(robot->powerOff(), 0);
    EXPECT_EQ(robot->getRunState(), RUN_POWER_OFF);
    // Control word 6 is the profile's "shutdown", which takes the drives back to ready to switch
    // on instead of leaving them at word 0.
    EXPECT_EQ(controlWords(*robot), std::vector<int>(7, 6));
    robot->refreshServoState();
    EXPECT_EQ(robot->getServoState(), 1);
}

// The dynamics hear of every servo off, so that their joint samples and collision state
// start again with the next motion.
class ServoOffDynamics : public IDynamicsHooks {
public:
    void initDynamics() override {}
    bool checkIdentified() override { return false; }
    bool inDragMode(int) override { return false; }
    void setDragMode(int) override {}
    void startDragTeach() override {}
    void stopIdentification() override {}
    void leaveDynamicsModes(int) override {}
    void dragIOTaskStarted(int) override {}
    // The one hook that records; the others are inert bodies the interface demands. Keeping a list
    // rather than a flag also shows a second call or a wrong robot number.
    void servoOff(int robot) override { robots.push_back(robot); }
    std::vector<int> robots;
};

TEST_F(ServoPowerTest, PowerOffTellsTheDynamics)
{
    std::shared_ptr<Robot> robot = readyRobot(config());
    ServoOffDynamics dynamics;
    // The hooks keep a pointer to this local object, so it has to be taken out again before the
    // test returns. The checks in between are EXPECTs, which do not leave the function early.
    ProcessHooks::get().setDynamics(&dynamics);
    EXPECT_EQ(robot->powerOn(), 0);
    EXPECT_TRUE(dynamics.robots.empty());
    EXPECT_EQ(robot->powerOff(), 0);
    ProcessHooks::get().setDynamics(nullptr);
    EXPECT_EQ(dynamics.robots, std::vector<int>{1});
}

TEST_F(ServoPowerTest, PowerOnIsRefusedWhileRobotsAreRebuiltOrParametersAreNotReady)
{
    std::shared_ptr<Robot> robot = readyRobot(config());
    StartupStatus::get().robotsReady = false;
    EXPECT_EQ(robot->powerOn(), -1);
    // A refusal comes before any drive is touched: the words are still 0, not 6 or 15.
    EXPECT_EQ(controlWords(*robot), std::vector<int>(6, 0));

    StartupStatus::get().robotsReady = true;
    std::shared_ptr<Robot> track = readyRobot(config(1, {{3, 0, 0}}, 1));
    track->getRobotPara();  // conversion ratios still at their unset 9999
    // The recorder goes on collecting over the whole test; remembering the count lets codesFrom
    // return just the codes that powerOn adds.
    const size_t before = pendant.codes().size();
    EXPECT_EQ(track->powerOn(), -1);
    EXPECT_EQ(codesFrom(before), std::vector<int>({0x4302}));
    EXPECT_EQ(controlWords(*track), std::vector<int>(7, 0));
    EXPECT_EQ(track->getRunState(), RUN_POWER_OFF);
}

TEST_F(ServoPowerTest, PowerOffHoldsTheArmWithItsTorqueUnlessTheServoFailed)
{
    // The holding value is actual torque times rated torque, the latter first divided by 1000 as
    // an integer: 2999 / 1000 = 2, so -100 gives -200. A servo error keeps its run state and
    // clears the compensation to 0.
    struct Case {
        int runState;
        int expectedState;
        int expectedCompensation;
    } cases[] = {{RUN_STOPPED, RUN_POWER_OFF, -100 * 2}, {RUN_SERVO_ERROR, RUN_SERVO_ERROR, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runState);
        std::shared_ptr<Robot> robot = readyRobot(config());
        ASSERT_EQ(robot->powerOn(), 0);
        // The torque register is unsigned, so -100 is stored as 65436 and must be read back as a
        // signed value. The 77 is a leftover that the power-off has to overwrite, which proves
        // that the 0 of the error case is really written.
        Slave::SlaveBase* drive = robot->axis(1)->getDrive(0);
        *drive->TorqueActualValue = static_cast<uint16_t>(-100);
        *drive->MotorRatedTorque = 2999;  // integer thousandths: 2
        *drive->TorqueCompensationValue = 77;
        robot->setRunState(c.runState);
        robot->powerOff();
        EXPECT_EQ(robot->getRunState(), c.expectedState);
        EXPECT_EQ(robot->axis(1)->getTorqueCompensationValue(), c.expectedCompensation);
        EXPECT_EQ(robot->axis(2)->getTorqueCompensationValue(), 0);  // no torque, no holding
    }
}

TEST_F(ServoPowerTest, DriveStatesAreAggregatedAndUnusableServosReported)
{
    // The first word goes to axis 0 and the second to the other five. Equal states give the common
    // value, with bit 0x20 dropped (0x27 becomes 7); differing ones give 8 whatever they are.
    struct Case {
        uint16_t first, others;
        int aggregate;
        int usable;
        int code;
    } cases[] = {
        {0x27, 0x27, 7, 1, 0},  // operation enabled (quick stop bit ignored)
        {0x08, 0x08, 0, 0, 0x1211},  // every drive in fault: not powered, not "error"
        {0x07, 0x03, 8, 0, 0x1212},  // drives disagree
        {0x0F, 0x0F, 15, 0, 0},  // fault reaction: silent
        {0x40, 0x40, 64, 0, 0x1211},
    };
    std::shared_ptr<Robot> robot = readyRobot(config());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aggregate);
        for (int i = 0; i < 6; ++i) *robot->axis(i)->getDrive(0)->StatusWord = i == 0 ? c.first : c.others;
        // The flag is set along with a reported code and would otherwise carry over from the case
        // before, hiding that the silent 0x0F case leaves it false.
        robot->interpError = false;
        EXPECT_EQ(robot->getServoDriveState(), c.aggregate);
        const size_t before = pendant.codes().size();
        EXPECT_EQ(robot->servoState(), c.usable);
        EXPECT_EQ(codesFrom(before), c.code ? std::vector<int>({c.code}) : std::vector<int>());
        EXPECT_EQ(robot->interpError.load(), c.code != 0);
    }
}

TEST_F(ServoPowerTest, DeadmanPausesAndResumesAPlannedMotionButNotAJog)
{
    std::shared_ptr<Robot> robot = readyRobot(config());
    // Pressing the deadman switch powers on only from servo state 1; without this line Man_Beg
    // would leave the drives alone.
    robot->setServoState(1);
    robot->Man_Beg();
    EXPECT_EQ(robot->getRunState(), RUN_STOPPED);  // powered on
    EXPECT_EQ(controlWords(*robot), std::vector<int>(6, 15));

    robot->setRunState(RUN_RUNNING);
    // The motion state decides what a release does to a running robot: 1 is a planned motion,
    // which is paused and later resumed, and 2 is a jog.
    robot->MotionState = 1;
    robot->Man_End();
    EXPECT_EQ(robot->getRunState(), RUN_PAUSED);
    EXPECT_EQ(controlWords(*robot), std::vector<int>(6, 15));  // power stays on
    robot->Man_Beg();
    EXPECT_EQ(robot->getRunState(), RUN_RUNNING);

    robot->MotionState = 2;
    robot->jogState().jogCommand[0] = 1.0;
    // Cleared first, so that the true checked below can only come from Man_End. A jog is ended by
    // zeroing its command, and the run state stays as it is.
    robot->jogState().manEndSeen = false;
    robot->Man_End();
    EXPECT_EQ(robot->getRunState(), RUN_RUNNING);
    EXPECT_EQ(robot->jogState().jogCommand[0].load(), 0.0);
    EXPECT_TRUE(robot->jogState().manEndSeen.load());

    // With nothing running, a release has no motion to pause and goes straight to power off, so
    // the words change from 15 to 6.
    robot->setRunState(RUN_STOPPED);
    robot->Man_End();
    EXPECT_EQ(robot->getRunState(), RUN_POWER_OFF);
    EXPECT_EQ(controlWords(*robot), std::vector<int>(6, 6));
}

TEST_F(ServoPowerTest, DeadmanDoesNothingWithoutServoReady)
{
    std::shared_ptr<Robot> robot = readyRobot(config());
    // The servo state was not set to ready, so the press must neither change the run state nor
    // write a control word.
    robot->Man_Beg();
    EXPECT_EQ(robot->getRunState(), RUN_POWER_OFF);
    EXPECT_EQ(controlWords(*robot), std::vector<int>(6, 0));
}

TEST_F(ServoPowerTest, ServoStateChangesReachThePendantOnce)
{
    std::shared_ptr<Robot> robot = readyRobot(config());
    ControllerState::get().m_robotMode = 1;
    robot->powerOn();
    robot->refreshServoState();
    // The first call sees the change to 3 and sends it; the second finds the same state and has to
    // stay silent.
    robot->checkServoStateEdge();
    robot->checkServoStateEdge();
    const std::vector<std::string> frames = pendant.frames();
    ASSERT_FALSE(frames.empty());
    // A frame starts with its command number in decimal, 8195 for 0x2003, followed by a space, the
    // JSON body and a newline.
    EXPECT_EQ(frames.back(), std::to_string(0x2003) + " {\"mode\":1,\"robot\":1,\"status\":3}\n");
    size_t statusFrames = 0;
    // rfind with position 0 matches only at the start of the frame, and the comparison adds 1 for
    // each match.
    for (const std::string& f : frames) statusFrames += f.rfind(std::to_string(0x2003), 0) == 0;
    EXPECT_EQ(statusFrames, 1u);
}

// A servo-on's reply between two looks of the status task said "ready" while the drives stayed
// on (off and on again in between): the next look tells the pendant "on" again.
TEST_F(ServoPowerTest, AReplyBetweenTwoLooksIsCorrectedByTheNext)
{
    std::shared_ptr<Robot> robot = readyRobot(config());
    ControllerState::get().m_robotMode = 1;
    robot->powerOn();
    robot->refreshServoState();
    robot->checkServoStateEdge();
    // Sets the state to 1 although the drives are still enabled, and the next call sends that 1 to
    // the pendant. The edge check must therefore compare with what was last sent: compared with
    // the last look it would find 3 both times and leave the pendant at 1.
    robot->requestServoReady(1);
    robot->sendServoStatus();
    ASSERT_EQ(pendant.frames().back(), std::to_string(0x2003) + " {\"mode\":1,\"robot\":1,\"status\":1}\n");
    robot->refreshServoState();
    robot->checkServoStateEdge();
    EXPECT_EQ(pendant.frames().back(), std::to_string(0x2003) + " {\"mode\":1,\"robot\":1,\"status\":3}\n");
    // Told once: the looks after it send nothing.
    const size_t told = pendant.frames().size();
    robot->refreshServoState();
    robot->checkServoStateEdge();
    EXPECT_EQ(pendant.frames().size(), told);
}

TEST_F(ServoPowerTest, ReadyRequests)
{
    std::shared_ptr<Robot> robot = readyRobot(config());
    robot->requestServoReady(1);
    EXPECT_EQ(robot->getServoState(), 1);
    robot->requestServoReady(0);
    EXPECT_EQ(robot->getServoState(), 0);
    // State 2 has to withstand both requests, on and off, so neither can be used to clear an
    // error.
    robot->setServoState(2);  // a servo error is left to the fault reset
    robot->requestServoReady(1);
    EXPECT_EQ(robot->getServoState(), 2);
    robot->requestServoReady(0);
    EXPECT_EQ(robot->getServoState(), 2);
}

TEST_F(ServoPowerTest, ReadyRequestRevalidatesAnUnenteredScrewPitch)
{
    RobotConfig c = config();
    c.typeName = "R_SCARA";
    c.robotType = R_SCARA;
    c.axisNum = 4;
    std::shared_ptr<Robot> robot = readyRobot(c);
    robot->getRobotPara();  // the default file's pitch 9999 means "not entered"
    ASSERT_EQ(robot->params().scaraPitch, 9999.0);
    // With the flag down the request has to check the parameters again; the pitch of 9999 fails,
    // so the state stays 0.
    robot->setParamValidFlag(false);
    const size_t before = pendant.codes().size();
    robot->requestServoReady(1);
    EXPECT_EQ(robot->getServoState(), 0);
    const std::vector<int> codes = codesFrom(before);
    ASSERT_FALSE(codes.empty());
    // Only the last code is compared, as the renewed check may report others before it.
    EXPECT_EQ(codes.back(), 0x1008);
}

TEST_F(ServoPowerTest, CspModeAndTargetAlignment)
{
    std::shared_ptr<Robot> robot = readyRobot(config());
    *robot->axis(3)->getDrive(0)->ActPosition = 12345;
    // Mode 8 is cyclic synchronous position, in which a drive follows its target every cycle. The
    // target is therefore set to the actual position, as a stale one would make the axis jump.
    robot->setAxesCspMode();
    robot->syncTargetToActualPos();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(robot->axis(i)->getModerOfOperation(), 8) << i;
    EXPECT_EQ(robot->axis(3)->getTargetPosition(), 12345);
}

TEST_F(ServoPowerTest, VirtualRobotReportsNoServoInsteadOfPowering)
{
    RobotConfig c = config();
    c.robotType = R_NULL;
    c.typeName = "R_NULL";
    // Built by the virtual factory instead of readyRobot. The status frame is still sent, with
    // status 0 in place of a servo state.
    std::shared_ptr<Robot> robot = createVirtualRobot(c, &slaves);
    robot->checkServoStateEdge();
    robot->sendServoStatus();
    const std::vector<std::string> frames = pendant.frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), std::to_string(0x2003) + " {\"mode\":0,\"robot\":1,\"status\":0}\n");
}

}  // namespace
