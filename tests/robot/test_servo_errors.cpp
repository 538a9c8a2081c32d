// Drive-fault supervision of a robot on simulated drives: the servo-error state and its
// message, recovery, encoder-battery warnings in the model file, the fault reset, and the
// following-error check against the static and dynamic limits.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ethercat/servo_axis.h"
#include "ethercat/slave_base.h"
#include "ethercat/slave_manager.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/messages/message_table.h"
#include "pendant_recorder.h"
#include "robot/axis_monitors.h"
#include "robot/bus_health.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_factory.h"
#include "robot/robot_model_file.h"
#include "robot/virtual_robot.h"
#include "robot_records.h"
#include "temp_dir.h"

namespace {

// Puts simulated drives into fault or lag and checks what the robot makes of it. A test writes the
// status word and error code of a drive directly, then calls the supervision by hand, one call per
// round, so changes between calls go unseen. Results are read in three places: the messages and
// frames the pendant recorder caught, the robot's run and servo states, and the calls a recording
// job received. The bus flags, start-up status and language are process-wide, so the fixture sets
// them before each test and restores them after it.
constexpr uint16_t FAULT_BIT = 0x08;

// Derives from Robot to reach the limit tables, which the tests fill without a configuration file.
class LimitRobot : public Robot {
public:
    using Robot::Robot;
    void setLimits(int dyn, int sta)
    {
        // Robot and external axes have separate tables. Each is sized by its own axis count, so
        // this works only on a robot that is already built.
        m_dynamicTrackingError.assign(static_cast<size_t>(m_robotAxisNum), dyn);
        m_staticTrackingError.assign(static_cast<size_t>(m_robotAxisNum), sta);
        m_dynamicTrackingErrorSync.assign(static_cast<size_t>(m_externalAxisNum), dyn);
        m_staticTrackingErrorSync.assign(static_cast<size_t>(m_externalAxisNum), sta);
    }
};

// Answers the robot's job calls by appending a word to one string, so a single comparison checks
// which calls came and in what order.
class RecordingJob : public IRobotJob {
public:
    const JobRunState& jobRunState() const override { return state; }
    int robotJobStop() override
    {
        calls += "stop ";
        return 0;
    }
    void cancelAppendRun() override { calls += "cancel "; }
    void jobClear() override { calls += "clear "; }
    void jobClearRunStatus() override { calls += "clearRun "; }
    JobRunState state;
    std::string calls;
};

// A simulated drive that remembers every control word it was given.
class ControlWordDrive : public Slave::SimuSlave {
public:
    void setControlWord(int32_t value) override
    {
        // Recorded before it is passed on, and the simulated drive still reacts as usual.
        words.push_back(value);
        SimuSlave::setControlWord(value);
    }
    std::vector<int32_t> words;
};

class ServoErrors : public ::testing::Test {
protected:
    ServoErrors() : m_dir(true)
    {
        // The supervision stays silent while the bus is down, so both flags must be true for any
        // test that expects a message.
        busSlaveCountOk = true;
        busSlavesInOp = true;
        StartupStatus::get().robotsReady = true;
        // The tests compare message texts word for word, which ties them to this language.
        currentLanguage = 1;
    }
    ~ServoErrors() override
    {
        StartupStatus::get().resetToDefaults();
        ControllerState::get().resetToDefaults();
        busSlaveCountOk = true;
        busSlavesInOp = true;
        currentLanguage = 0;
    }
    // Can be called again within a test: it replaces both robot and job, so the supervision starts
    // afresh while the pendant keeps what it recorded.
    void makeRobot(int robotAxes = 6, int externalAxes = 0, int number = 1)
    {
        const RobotModelParam p = testsupport::simpleModelParam(robotAxes, externalAxes);
        robot = std::make_shared<LimitRobot>(
            createRobotModel(p), testsupport::simpleRobotConfig(number, 1, robotAxes, externalAxes), p, &slaves);
        robot->setAxisServoMap(std::vector<int>(static_cast<size_t>(robotAxes + externalAxes), 0));
        job = std::make_shared<RecordingJob>();
        robot->setJobLink(job);
    }
    // External axes follow the robot axes in the same numbering: on a robot of 6 + 1 axes, index 6
    // is the external one.
    Slave::SlaveBase& drive(int axis) { return *robot->axis(axis)->getDrive(0); }
    // Sets only the fault bit and leaves the rest of the status word alone. The robot learns of it
    // at the next supervision call.
    void fault(int axis, uint16_t code)
    {
        *drive(axis).StatusWord = static_cast<uint16_t>(*drive(axis).StatusWord | FAULT_BIT);
        *drive(axis).ErrorCode = code;
    }
    void clearFault(int axis)
    {
        *drive(axis).StatusWord = static_cast<uint16_t>(*drive(axis).StatusWord & ~FAULT_BIT);
        *drive(axis).ErrorCode = 0;
    }
    int framesWith(const std::string& prefix)
    {
        int n = 0;
        // Matches at position 0 only. The blank callers put at the end of the prefix keeps "8195 "
        // from matching a longer number.
        for (const std::string& f : pendant.frames()) n += f.rfind(prefix, 0) == 0;
        return n;
    }

    testsupport::TempDir m_dir;
    testsupport::PendantRecorder pendant;
    SlaveManager slaves;
    // Drives of a test subclass are not owned by their axis; they outlive the robot.
    std::vector<std::unique_ptr<ControlWordDrive>> ownedDrives;
    // Declared after the slave manager and the owned drives, so it is destroyed before them and
    // its pointers hold to the end.
    std::shared_ptr<LimitRobot> robot;
    std::shared_ptr<RecordingJob> job;
};

TEST_F(ServoErrors, TwoDrivesFaultingGiveOneMessageWithEveryCode)
{
    makeRobot(6, 1);
    robot->setRunState(RUN_RUNNING);
    robot->setServoState(3);
    fault(1, 0x7305);
    fault(6, 0x2310);  // external axis
    robot->inquiryServoErrorStatus();

    ASSERT_EQ(std::vector<int>{0x2500}, pendant.codes());
    // One group of four hex digits for each axis in order, the external axis last, and zeros for a
    // drive without a fault.
    const std::string codes = "0000 7305 0000 0000 0000 0000 2310";
    EXPECT_EQ("Robot 1 servo error(" + codes + ")", pendant.messages()[0].record.text);
    EXPECT_EQ(RUN_SERVO_ERROR, robot->getRunState());
    EXPECT_EQ(2, robot->getServoState());
    // The job is cancelled and cleared in this order, without a stop call.
    EXPECT_EQ("cancel clear clearRun ", job->calls);
    EXPECT_EQ(1, framesWith("8195 "));
    EXPECT_EQ(codes, robot->getServoErrorCodeString());
    EXPECT_EQ(0, robot->noServoError(0));
    EXPECT_EQ(0, robot->noServoError(1));
    EXPECT_EQ(1, robot->noServoError(2));

    // Nothing changed: no second report.
    robot->inquiryServoErrorStatus();
    EXPECT_EQ(1u, pendant.codes().size());

    // The operator's report repeats the error while the bus is healthy.
    robot->reportServoError();
    EXPECT_EQ((std::vector<int>{0x2500, 0x2500}), pendant.codes());
    // One bus flag down is enough to silence both the operator's report and the supervision, so
    // the count stays at 2.
    busSlavesInOp = false;
    robot->reportServoError();
    robot->inquiryServoErrorStatus();
    EXPECT_EQ(2u, pendant.codes().size());
}

TEST_F(ServoErrors, RecoveryOnceEveryFaultBitHasDropped)
{
    makeRobot();
    fault(0, 0x1234);
    fault(3, 0x5678);
    robot->inquiryServoErrorStatus();
    // A change in the set of codes is reported like a new error, which is why a second 0x2500
    // follows although the robot never left the state.
    clearFault(0);
    robot->inquiryServoErrorStatus();
    // One drive still faults: the error stands, now with only that code.
    EXPECT_EQ((std::vector<int>{0x2500, 0x2500}), pendant.codes());
    EXPECT_EQ("0000 0000 0000 5678 0000 0000", robot->getServoErrorCodeString());
    clearFault(3);
    robot->inquiryServoErrorStatus();
    EXPECT_EQ((std::vector<int>{0x2500, 0x2500, 0x1202}), pendant.codes());
    // Recovery leads to power off and servo state 0, not back to what the robot did before the
    // fault.
    EXPECT_EQ(RUN_POWER_OFF, robot->getRunState());
    EXPECT_EQ(0, robot->getServoState());
    EXPECT_EQ("0", robot->getServoErrorCodeString());
    EXPECT_EQ(1, robot->noServoError(0));
    // With no error standing the operator's report has nothing to repeat, and the count stays at
    // 3.
    robot->reportServoError();
    EXPECT_EQ(3u, pendant.codes().size());
}

TEST_F(ServoErrors, SilentWithoutChangeOrWithTheBusDown)
{
    makeRobot();
    robot->inquiryServoErrorStatus();
    EXPECT_TRUE(pendant.codes().empty());
    // A fault that came and went between two rounds is not seen.
    fault(2, 0x1111);
    // The check samples the drives once a round and keeps no record of what happened in between.
    clearFault(2);
    robot->inquiryServoErrorStatus();
    EXPECT_TRUE(pendant.codes().empty());

    busSlaveCountOk = false;
    fault(2, 0x1111);
    robot->inquiryServoErrorStatus();
    EXPECT_TRUE(pendant.codes().empty());
    EXPECT_NE(RUN_SERVO_ERROR, robot->getRunState());
}

TEST_F(ServoErrors, EncoderBatteryWarningGoesToTheModelFile)
{
    ASSERT_EQ(0, system("mkdir -p config"));
    // The warning is stored in this file, so it has to exist before the supervision runs.
    create_Robot_ModelFile("config/Robot_A.json");
    makeRobot();
    // Vendor and error code are set as a pair; the fault reset test shows that the same vendor
    // with another code is no battery case.
    drive(2).vendorId = 0x766;
    fault(2, 0xFF24);
    robot->inquiryServoErrorStatus();

    EXPECT_EQ(std::vector<int>{0x2500}, pendant.codes());
    Json::Value file;
    ASSERT_GT(readRobotModelFile(0, 0, file), 0);
    // The flags are indexed by axis from 0, so only entry 2 changes.
    EXPECT_TRUE(file["encoderUndervoltage"][2].asBool());
    EXPECT_FALSE(file["encoderUndervoltage"][1].asBool());
    ASSERT_EQ(1, framesWith("13062 "));
    for (const std::string& f : pendant.frames()) {
        if (f.rfind("13062 ", 0) != 0) continue;
        EXPECT_EQ(
            "13062 {\"encoderUndervoltage\":[false,false,true,false,false,false],"
            "\"encoderUndervoltageSync\":[],\"robot\":1}\n",
            f);
    }
}

TEST_F(ServoErrors, UnreadableModelFileStillEntersServoError)
{
    // Robot 2 has no model file in this test. The failure to store the warning is reported first,
    // and the servo error must follow regardless.
    makeRobot(6, 0, 2);
    drive(0).vendorId = 0x748;
    fault(0, 0xFF2A);
    robot->inquiryServoErrorStatus();
    EXPECT_EQ((std::vector<int>{0x4111, 0x2500}), pendant.codes());
    EXPECT_EQ(RUN_SERVO_ERROR, robot->getRunState());
}

TEST_F(ServoErrors, FaultResetWritesTheBatteryCommandOnlyToThatDrive)
{
    makeRobot(2, 0);
    ownedDrives.push_back(std::make_unique<ControlWordDrive>());
    ownedDrives.push_back(std::make_unique<ControlWordDrive>());
    // Plain pointers for the test's use; ownership stays with ownedDrives.
    ControlWordDrive* battery = ownedDrives[0].get();
    ControlWordDrive* plain = ownedDrives[1].get();
    // Both drives have the same vendor, so only the error code decides which one gets the battery
    // command.
    battery->vendorId = 0x766;
    plain->vendorId = 0x766;
    ASSERT_TRUE(robot->axis(0)->replaceMasterDrive(battery));
    ASSERT_TRUE(robot->axis(1)->replaceMasterDrive(plain));
    *battery->StatusWord = FAULT_BIT;
    *battery->ErrorCode = 0xFF25;
    *plain->StatusWord = FAULT_BIT;
    *plain->ErrorCode = 0x1000;
    robot->inquiryServoErrorStatus();
    // Forgets what was written up to here, so the comparison sees the words of the reset alone.
    battery->words.clear();
    plain->words.clear();

    robot->faultReset();
    // Both drives get 0, 0x80, 0. The battery drive then gets a second pulse, 0x1080, which is
    // 0x80 with bit 12 added, and is brought back to 0 again.
    EXPECT_EQ((std::vector<int32_t>{0, 0x80, 0, 0, 0x1080, 0}), battery->words);
    EXPECT_EQ((std::vector<int32_t>{0, 0x80, 0}), plain->words);
    // The states stay until the supervision sees the fault bits drop.
    EXPECT_EQ(RUN_SERVO_ERROR, robot->getRunState());

    // Until the robots are ready the reset must write nothing, not even the leading 0.
    StartupStatus::get().robotsReady = false;
    plain->words.clear();
    robot->faultReset();
    EXPECT_TRUE(plain->words.empty());
}

TEST_F(ServoErrors, FollowingErrorAndPositionHistories)
{
    makeRobot(2, 1);
    robot->axis(0)->setTargetPos(10.0);
    robot->axis(2)->setTargetPos(-4.0);
    // The drive lags one degree behind on axis 0 and 0.5 degree ahead on the external axis.
    *drive(0).ActPosition = static_cast<uint32_t>(*drive(0).TargetPosition - 131072 / 360);
    double err[2], ext[1];
    robot->calcTrackingError(err);
    robot->calcSyncTrackingError(ext);
    EXPECT_NEAR((robot->axis(0)->getTargetPos() - robot->axis(0)->getActPos()) * 10000.0, err[0], 1e-6);
    // The error is in units of 1/10000 degree. 131072 / 360 is cut to 364 counts, a little under
    // one degree, so the value lies just below 10000.
    EXPECT_GT(err[0], 9000.0);
    EXPECT_DOUBLE_EQ(0.0, err[1]);
    EXPECT_DOUBLE_EQ(0.0, ext[0]);
    EXPECT_TRUE(robot->monitorState().targetHistory[0].empty()) << "no history while nothing moves";

    robot->MotionState = 1;
    // Sixty targets, 0 to 59, go into a history that keeps the newest: the oldest left is 10, so
    // 50 entries remain. The tolerance allows for targets being rounded to drive counts.
    for (int k = 0; k < 60; ++k) {
        robot->axis(0)->setTargetPos(k);
        robot->calcTrackingError(err);
        robot->calcSyncTrackingError(ext);
    }
    const AxisMonitorState& m = robot->monitorState();
    ASSERT_EQ(POSITION_HISTORY_SIZE, m.targetHistory[0].size());
    ASSERT_EQ(POSITION_HISTORY_SIZE, m.actualHistory[0].size());
    EXPECT_NEAR(10.0, m.targetHistory[0].front(), 0.01);
    EXPECT_NEAR(59.0, m.targetHistory[0].back(), 0.01);
    // External axes are stored behind the robot axes, starting at index AXIS_TABLE_SIZE.
    EXPECT_EQ(POSITION_HISTORY_SIZE, m.targetHistory[AXIS_TABLE_SIZE].size());
}

struct TrackCase {
    const char* name;
    bool externalAxis;
    int round;  // still-stand round of the checked call (the first call is round 1); 0 moving
    int servoState;
    int expectedCode;  // 0: no message
};

// The pair of ninth and tenth round marks the switch: the static limit applies from the tenth
// round of standing still, the dynamic one before it.
const TrackCase trackCases[] = {
    {"MovingRobotAxis", false, 0, 3, 0x2441},          {"NinthStillRoundStillDynamic", false, 9, 3, 0x2441},
    {"TenthStillRoundIsStatic", false, 10, 3, 0x2442}, {"MovingExternalAxis", true, 0, 3, 0x2443},
    {"StandingExternalAxis", true, 10, 3, 0x2444},     {"ServoNotOnNoMessage", false, 10, 1, 0},
};

TEST_F(ServoErrors, TrackingErrorLimitByStillStand)
{
    for (const TrackCase& c : trackCases) {
        SCOPED_TRACE(c.name);
        // A new robot for each case starts the count of still rounds at zero.
        makeRobot(3, 1);
        const int watched = c.externalAxis ? 3 : 1;
        // The error of -200.7 lies between 50 and 500. It is negative to show that the size
        // counts, not the sign.
        robot->setLimits(500, 50);
        robot->setServoState(c.servoState);
        robot->setRunState(RUN_RUNNING);
        robot->MotionState = 1;
        job->state.programRunStatus = 2;
        double err[3] = {0, 0, 0}, ext[1] = {0};
        // An error between the two limits: only the static one is exceeded.
        (c.externalAxis ? ext[0] : err[1]) = -200.7;
        robot->monitorState().setMonitorFollowError(err);
        robot->monitorState().setMonitorSyncFollowError(ext);

        int32_t target = 1000;
        drive(watched).setTargetPosition(target);
        robot->checkPositionTrackingError();  // first round: remembers the targets
        // Makes the rounds between the first and the checked one: for round 10, k runs from 2 to
        // 9, which with the first call gives nine. The target swings by 9 counts, which still
        // passes as standing.
        for (int k = 2; k < c.round; ++k) {
            drive(watched).setTargetPosition(target + (k % 2) * 9);
            robot->checkPositionTrackingError();
        }
        const size_t before = pendant.codes().size();
        // A step of 10 counts is already a movement, one more than the swing above.
        if (c.round == 0) drive(watched).setTargetPosition(target + 10);
        robot->checkPositionTrackingError();
        const std::vector<int> codes = pendant.codes();
        if (c.expectedCode == 0) {
            EXPECT_EQ(before, codes.size());
            continue;
        }
        if (c.expectedCode == 0x2441 || c.expectedCode == 0x2443) {
            // The dynamic limit is not exceeded: nothing yet.
            EXPECT_EQ(before, codes.size());
            (c.externalAxis ? ext[0] : err[1]) = 501.0;
            robot->monitorState().setMonitorFollowError(err);
            robot->monitorState().setMonitorSyncFollowError(ext);
            // The ninth-round case would now reach its tenth still round and fall under the static
            // limit. The jump of 40 counts makes the axis move, so the dynamic limit is the one
            // tested.
            drive(watched).setTargetPosition(target + 40);
            robot->checkPositionTrackingError();
        }
        ASSERT_EQ(before + 1, pendant.codes().size());
        const MessageRecord rec = pendant.messages().back().record;
        EXPECT_EQ(c.expectedCode, rec.code);
        // The message counts axes from 1 and external axes on their own: index 1 gives 2, and
        // index 3 on this three-axis robot gives 1.
        EXPECT_EQ(std::to_string(watched + 1 - (c.externalAxis ? 3 : 0)),
                  rec.text.substr(rec.text.find("error ") + 6, 1));
        EXPECT_EQ("stop cancel clear ", job->calls);
        job->calls.clear();
    }
}

TEST_F(ServoErrors, JogOverrunReleasesTheDeadman)
{
    makeRobot(2, 0);
    // Both limits are equal, so 6.0 is over the limit whether the axis counts as moving or
    // standing.
    robot->setLimits(5, 5);
    robot->setServoState(3);
    robot->MotionState = 2;
    ControllerState& cs = ControllerState::get();
    cs.m_deadmanOffArmed = true;
    cs.deadmanPressArmed = 0;
    const double err[2] = {6.0, 0.0};
    robot->monitorState().setMonitorFollowError(err);
    robot->checkPositionTrackingError();
    EXPECT_FALSE(cs.m_deadmanOffArmed.load());
    EXPECT_EQ(std::vector<int>{0x2441}, pendant.codes());
    // With MotionState 2 the overrun is handled through the deadman alone, and the job is not
    // touched.
    EXPECT_TRUE(job->calls.empty());
}

// Without servos there are no drive faults to read and nothing to reset.
TEST_F(ServoErrors, VirtualRobotHasNoDriveSupervision)
{
    const RobotModelParam p = testsupport::simpleModelParam(6, 0);
    // Built directly and without a robot model, as makeRobot() would give a robot with drives.
    VirtualRobot v(nullptr, testsupport::simpleRobotConfig(1, 1, 6, 0), p, &slaves);
    v.inquiryServoErrorStatus();
    v.reportServoError();
    EXPECT_TRUE(pendant.codes().empty());
    v.faultReset();
    EXPECT_EQ(1u, pendant.codes().size()) << "the reason why there are no servos";
    v.sendJobStatus("MAIN");
    // The job status still goes out. It is the only frame, since the message of the refused reset
    // is recorded apart from the frames.
    ASSERT_EQ(1u, pendant.frames().size());
    EXPECT_EQ("37123 {\"robot\":1,\"status\":2}\n", pendant.frames()[0]);
}

}  // namespace
