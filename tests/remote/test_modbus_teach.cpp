// The PLC teaching the current robot through the register image: mode and robot switches, the
// enabling switch, jog, coordinates, tool and teach speed, opening a job and editing it.
#include <gtest/gtest.h>
#include <json/value.h>
#include <semaphore.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../jobs/job_test_support.h"
#include "foundation/controller_state.h"
#include "jobs/job_edit.h"
#include "modbus_comm_fixture.h"
#include "robot/remote_hooks.h"
#include "robot/robot_table.h"

using mbtest::Request;
using ModbusSpace::ModbusComm;
using R = MbRow::Row;

namespace {

// Each ordered comparison with a NaN is false, so a check such as "below the minimum or above the
// maximum" lets it through. The timer, wait and point tests use it to prove that such input is
// refused explicitly.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// The tests lean on these exact numbers. In a point, index 0 is the coordinate type, index 2 the
// configuration and indices 7 to 12 the six values: P001 is type 0 with 10 to 60, P002 is type 1
// with 100000 first, P003 has configuration 2. The move lines run P001, P002, G001, and G001 has
// no entry under //POS, so its values must come from the robot's global store.
const char kMainJob[] =
    "//DIR\n//JOB\n//NAME MAIN\n//POS\n///NPOS 3,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
    "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
    "P002 = 1,1,0,0,0,0,0,100000,0,0,0,0,0,0\n"
    "P003 = 0,0,2,0,0,0,0,1,2,3,4,5,6,0\n"
    "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
    "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
    "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
    "MOVL P002 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
    "MOVJ G001 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0\n"
    "TIMER T = 0.5\nEND\n";

// Robot 1 (type chosen by the test) with its job manager, in the robot table, job 1 "MAIN".
class ModbusTeach : public ::testing::Test {
protected:
    // Order matters here. Robot and job are linked to each other and entered in their tables
    // before the editor and the registers are reset, and the job folder is created before MAIN.JBR
    // is written into it. The name in slot [0][0] is what makes job number 1 open MAIN.
    explicit ModbusTeach(int robotType = 1) : m_dir(true)
    {
        ControllerState& cs = ControllerState::get();
        cs.m_robotSum = 1;
        cs.m_robotNumber = 1;
        cs.m_teachState = MODE_TEACH;
        cs.deadmanPressArmed = 1;
        StartupStatus::get().robotsReady = true;
        const RobotModelParam p = testsupport::armModelParam(robotType);
        robot = std::make_shared<jobtest::TestRobot>(createRobotModel(p), testsupport::simpleRobotConfig(1, robotType),
                                                     p, &m_slaves);
        job = std::make_shared<jobtest::TestJob>(1);
        job->setRobot(robot);
        robot->setJobLink(job);
        robotJobs[0] = job;
        installRobot(1, robot);
        job->createJobFolder();
        EXPECT_TRUE(testsupport::writeFile("job/R1/MAIN.JBR", kMainJob));
        StartupStatus::get().externProgramNames[0][0] = "MAIN";
        edit().closeJobAndForgetIt();
        comm().resetTeachRegisters();
        // The last jog axis lives as long as the process: a stop starts every test afresh.
        comm().setHr(R::jogAxisControl, 0, 0);
        comm().robotJogAxis();
        // Anything that setup itself queued, such as the jog stop above, is dropped so that a test
        // counts its own requests from zero.
        m_pendant.clear();
    }
    // The editor is closed while robot 1 is still installed. Then the table entries and both links
    // are cleared, so that the process-wide tables do not keep the robot or job beyond the
    // fixture. The two singletons go back to their defaults because the next test in this process
    // shares them.
    ~ModbusTeach() override
    {
        edit().closeJobAndForgetIt();
        installRobot(1, nullptr);
        robot->setJobLink(nullptr);
        job->setRobot(nullptr);
        robotJobs[0].reset();
        ControllerState::get().resetToDefaults();
        StartupStatus::get().resetToDefaults();
    }
    // This object and the editor below are process-wide, so register contents and an open job
    // outlive a test unless the fixture resets them.
    static ModbusComm& comm() { return ModbusComm::getInstance(); }
    static JobEdit& edit() { return *JobEdit::getJobEdit(1); }
    // Input registers carry what the controller shows to the PLC; the holding registers read by
    // the next helper carry what the PLC writes. A test that mixes up the two reads a different
    // register bank under the same row name.
    uint16_t in(R row, int k = 0) { return comm().ir(row, k); }
    uint16_t hold(R row, int k = 0) { return comm().hr(row, k); }
    std::vector<Request> requests() { return m_pendant.requests(); }
    // The bytes of count registers of an input row, first byte low, up to the first zero.
    std::string textOf(R row, int registers)
    {
        std::string out;
        for (int k = 0; k < registers; ++k) {
            const uint16_t v = in(row, k);
            // Two characters share a register, the earlier one in the low byte: "P0" is 0x3050,
            // with 'P' as 0x50 and '0' as 0x30.
            for (int b : {v & 0xFF, v >> 8}) {
                if (b == 0) return out;
                out.push_back(static_cast<char>(b));
            }
        }
        // Reached when no zero byte was found, so a name that fills its row comes back at its full
        // length of two characters per register.
        return out;
    }
    // k counts registers, not values. A float takes two, so value i of a row starts at 2 * i and
    // the sixth value at 10.
    float inFloat(R row, int k)
    {
        const uint16_t regs[2] = {in(row, k), in(row, k + 1)};
        return registersToFloat(regs);
    }
    // Opens job 1 through the registers, as the PLC would, then forgets the requests queued on the
    // way. A failed ASSERT leaves just this helper, so the calling test runs on without a job.
    void openMain()
    {
        comm().setHr(R::robotJobSetCurrent, 0, 1);
        comm().selectRobotJob();
        ASSERT_TRUE(edit().hasJob());
        m_pendant.clear();
    }

    // Members are built in this order and destroyed in reverse, so the directory is there before
    // the rest and goes last.
    testsupport::TempDir m_dir;
    // Must stay above robot, which is constructed with this object's address and has to be
    // destroyed first.
    SlaveManager m_slaves;
    std::shared_ptr<jobtest::TestRobot> robot;
    std::shared_ptr<jobtest::TestJob> job;
    mbtest::SlaveBed m_bed;
    mbtest::RequestRecorder m_pendant;
};

class ModbusTeachScara : public ModbusTeach {
protected:
    ModbusTeachScara() : ModbusTeach(R_SCARA) {}
};

// Text for failure messages. The code is printed in decimal, so 0x2901 appears as 10497.
std::string describe(const std::vector<Request>& got)
{
    std::string out;
    for (const Request& r : got) out += std::to_string(r.code) + " " + r.payload.toStyledString();
    return out;
}

// One queued request: its code and one or two of its payload's integers.
struct Expected {
    int code;
    const char* key;
    int value;
    // Left null, the second integer is not compared.
    const char* key2 = nullptr;
    int value2 = 0;
};

// Compares number and order of requests, but of each payload just the named integers; other fields
// may differ unnoticed. A missing key reads as a JSON null, which does not equal 0, so expecting 0
// still proves that the field is there.
void expectRequests(const std::vector<Request>& got, const std::vector<Expected>& want)
{
    // Fatal on purpose: the loop indexes want by got's size and would run past its end if the
    // lengths differed.
    ASSERT_EQ(got.size(), want.size()) << describe(got);
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].code, want[i].code);
        EXPECT_EQ(got[i].payload[want[i].key], want[i].value);
        if (want[i].key2) {
            EXPECT_EQ(got[i].payload[want[i].key2], want[i].value2);
        }
    }
}

}  // namespace

// The register's sign is the direction and its magnitude the axis. The first pass stops axis 0,
// left over from the fixture's stop, and starts axis 3 backwards. The second pass repeats the
// start without a stop. Changing to 5 stops axis 3 before axis 5 starts, and 0 asks for a stop
// naming axis 0.
TEST_F(ModbusTeach, JogRepeatsEveryPassAndStopsTheOldAxisOnAChange)
{
    robot->servo = 3;
    // The register is unsigned, so -3 travels as 65533 and must be read back as a signed 16-bit
    // value.
    comm().setHr(R::jogAxisControl, 0, static_cast<uint16_t>(-3));
    comm().robotJogAxis();
    comm().robotJogAxis();
    comm().setHr(R::jogAxisControl, 0, 5);
    comm().robotJogAxis();
    comm().setHr(R::jogAxisControl, 0, 0);
    comm().robotJogAxis();
    expectRequests(requests(), {{0x2902, "axis", 0},
                                {0x2901, "axis", 3, "direction", -1},
                                {0x2901, "axis", 3, "direction", -1},
                                {0x2902, "axis", 3},
                                {0x2901, "axis", 5, "direction", 1},
                                {0x2902, "axis", 0}});
    // The stopping pass replaces the 0 that was written, so the PLC does not read its own value
    // back.
    EXPECT_EQ(hold(R::jogAxisControl), 64);
}

// Jogging is refused with servo state 1 or 0 although the program is stopped, and with servo state
// 3 while the run status is 1 or 2.
TEST_F(ModbusTeach, JogNeedsARunningServoAndAStoppedProgram)
{
    struct Case {
        int servo;
        int runStatus;
    } cases[] = {{1, 0}, {0, 0}, {3, 2}, {3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.servo) + "/" + std::to_string(c.runStatus));
        robot->servo = c.servo;
        job->m_state.programRunStatus = c.runStatus;
        comm().setHr(R::jogAxisControl, 0, 2);
        comm().robotJogAxis();
        EXPECT_TRUE(requests().empty()) << describe(requests());
        // A refused jog leaves its row as written, unlike the one-shot triggers elsewhere, which
        // are cleared even when refused.
        EXPECT_EQ(hold(R::jogAxisControl), 2);
    }
    job->m_state.programRunStatus = 0;
}

// Key 6 becomes axis 4 in coordinate systems 1 and 3, and stays axis 6 in system 0.
TEST_F(ModbusTeachScara, TheSixthKeyOfAFourAxisArmTurnsAboutZInCartesianFrames)
{
    robot->servo = 3;
    struct Case {
        int coord;
        int axis;
    } cases[] = {{1, 4}, {3, 4}, {0, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coord);
        m_pendant.clear();
        job->m_state.jogCoord = c.coord;
        comm().setHr(R::jogAxisControl, 0, 6);
        comm().robotJogAxis();
        const std::vector<Request> got = requests();
        // A stop of the previously jogged axis may come first, so the jog is taken from the end of
        // the list, which must not be empty for back().
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back().code, 0x2901);
        EXPECT_EQ(got.back().payload["axis"], c.axis);
    }
}

// The set row holds the coordinate number plus one: 3 asks for 2, 1 asks for 0, and the
// out-of-range 9 falls back to 0. The switch row steps on from the shown state, 1 to 2, and wraps
// from 3 to 0. A switch value other than its trigger, here 2, queues nothing and stays in the row.
TEST_F(ModbusTeach, CoordinateRequestsNameTheCurrentRobotAndAreCleared)
{
    comm().setIr(R::currentRobot, 0, 1);
    struct Case {
        R row;
        int value;
        int state;  // coordStateCurrent
        int coord;  // -1: nothing queued
        int after;
    } cases[] = {
        {R::setCoordCurrent, 9, 0, 0, 0},    {R::setCoordCurrent, 3, 0, 2, 0},    {R::setCoordCurrent, 1, 2, 0, 0},
        {R::switchCoordCurrent, 1, 3, 0, 0}, {R::switchCoordCurrent, 1, 1, 2, 0}, {R::switchCoordCurrent, 2, 0, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.row)) + " " + std::to_string(c.value));
        m_pendant.clear();
        comm().setIr(R::coordStateCurrent, 0, c.state);
        comm().setHr(c.row, 0, c.value);
        comm().teachPass();
        const std::vector<Request> got = requests();
        if (c.coord < 0) {
            EXPECT_TRUE(got.empty()) << describe(got);
        } else {
            ASSERT_EQ(got.size(), 1u) << describe(got);
            EXPECT_EQ(got[0].code, 0x2201);
            EXPECT_EQ(got[0].payload["coord"], c.coord);
            EXPECT_EQ(got[0].payload["robot"], 1);
        }
        EXPECT_EQ(hold(c.row), c.after);
        // The refused 2 is still in its row, so each case clears up before the next one runs.
        comm().setHr(c.row, 0, 0);
    }
}

// The steps lie on one ladder, from slow to fast: 103, 102, 101, 1, 5 and on through 50 and 90 to
// 100. Subtracting at 103 or adding at 100 still queues a request, with the speed unchanged.
TEST_F(ModbusTeach, TeachSpeedFollowsItsLadderAndShowsTheInchingSteps)
{
    struct Case {
        int micro;  // negative: an inching step
        int jog;
        R row;
        int expected;
    } cases[] = {
        {0, 1, R::teachSpeedSubCurrent, 101},   {-3, 10, R::teachSpeedSubCurrent, 103},
        {-2, 10, R::teachSpeedSubCurrent, 103}, {-1, 10, R::teachSpeedSubCurrent, 102},
        {0, 6, R::teachSpeedSubCurrent, 5},     {0, 100, R::teachSpeedSubCurrent, 90},
        {0, 100, R::teachSpeedAddCurrent, 100}, {-3, 10, R::teachSpeedAddCurrent, 102},
        {-1, 10, R::teachSpeedAddCurrent, 1},   {0, 1, R::teachSpeedAddCurrent, 5},
        {0, 49, R::teachSpeedAddCurrent, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.micro) + "/" + std::to_string(c.jog) + " -> " + std::to_string(c.expected));
        m_pendant.clear();
        robot->jogState().microDotSpeed = c.micro;
        robot->jogState().jogSpeedStage = c.jog;
        // An inching step of -3 is shown as 100 - (-3) = 103; other speeds show the jog stage
        // itself.
        const int code = c.micro < 0 ? 100 - c.micro : c.jog;
        // The wanted speed starts equal to the present one, so the level comparison asks for
        // nothing and the single request must come from the step row.
        comm().setHr(R::teachSpeedSetCurrent, 0, code);
        comm().setHr(c.row, 0, 1);
        comm().modifyTeachSpeed();
        const std::vector<Request> got = requests();
        ASSERT_EQ(got.size(), 1u) << describe(got);
        EXPECT_EQ(got[0].code, 0x2601);
        EXPECT_EQ(got[0].payload["speed"], c.expected);
        EXPECT_EQ(got[0].payload["robot"], 1);
        EXPECT_EQ(in(R::teachSpeedRealCurrent), code);
        EXPECT_EQ(hold(c.row), 0);
        // The wanted speed moves along with the step. Left at the old code, it would count as a
        // differing level and ask for the old speed again.
        EXPECT_EQ(hold(R::teachSpeedSetCurrent), c.expected);
    }

    // The wanted code is a level: asked again every pass while it differs; 0 and 104 ask nothing.
    robot->jogState().microDotSpeed = -2;
    m_pendant.clear();
    // With the inching step at -2 the robot shows 102, so just the two 30s differ from it and are
    // valid; the closing 102 matches and asks nothing.
    for (int s : {30, 30, 0, 104, 102}) {
        comm().setHr(R::teachSpeedSetCurrent, 0, s);
        comm().modifyTeachSpeed();
        EXPECT_EQ(hold(R::teachSpeedSetCurrent), s);
    }
    const std::vector<Request> got = requests();
    ASSERT_EQ(got.size(), 2u) << describe(got);
    EXPECT_EQ(got[1].payload["speed"], 30);
    EXPECT_EQ(in(R::teachSpeedRealCurrent), 102);
}

// A request goes out when the control is 0 or 1 and disagrees with the present switch state. Other
// values, here 5 and 7, are ignored rather than taken as "pressed".
TEST_F(ModbusTeach, TheEnablingSwitchIsALevelOfZeroOrOne)
{
    struct Case {
        int pressedArm;  // deadmanPressArmed: 0 while the switch counts as pressed
        int control;
        int deadman;  // -1: nothing queued
    } cases[] = {{1, 5, -1}, {1, 0, -1}, {1, 1, 1}, {0, 1, -1}, {0, 0, 0}, {0, 7, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pressedArm) + " " + std::to_string(c.control));
        m_pendant.clear();
        ControllerState::get().deadmanPressArmed = c.pressedArm;
        comm().setHr(R::powerEnableControl, 0, c.control);
        comm().teachPass();
        // The recorder takes the request without changing the switch state, so the disagreement
        // persists and the second pass must ask again. That is why two requests are expected.
        comm().teachPass();
        const std::vector<Request> got = requests();
        if (c.deadman < 0) {
            EXPECT_TRUE(got.empty()) << describe(got);
        } else {
            ASSERT_EQ(got.size(), 2u) << describe(got);
            EXPECT_EQ(got[1].code, 0x2301);
            EXPECT_EQ(got[1].payload["deadman"], c.deadman);
        }
        EXPECT_EQ(hold(R::powerEnableControl), c.control);
        // The shown state is the inverse of the armed flag: 0 in the flag is reported to the PLC
        // as 1.
        EXPECT_EQ(in(R::powerEnableState), c.pressedArm == 0 ? 1 : 0);
    }
}

TEST_F(ModbusTeach, RunControlIsAskedForInOrderAndWakesTheRunTask)
{
    // The semaphore belongs to the process-wide object and may hold posts from earlier tests.
    // Draining it makes the wait at the end prove a post made by this test.
    while (sem_trywait(&comm().runWakeSem) == 0) {}
    comm().setHr(R::operationModeSelect, 0, 1);  // the run side's value: cleared only
    comm().teachPass();
    EXPECT_EQ(hold(R::operationModeSelect), 0);
    EXPECT_TRUE(requests().empty());
    comm().setHr(R::operationModeSelect, 0, 2);
    comm().teachPass();
    expectRequests(requests(), {{0x2401, "robot", 0, "type", 1},
                                {0x2301, "deadman", 0},
                                {0x2101, "mode", 1},
                                {0x5001, "mode", 0, "robot", 1}});
    // Succeeds without blocking just when the pass has posted the semaphore.
    EXPECT_EQ(sem_trywait(&comm().runWakeSem), 0);
}

// With one robot a choice of 2 is corrected to 1 and the edited job stays open. With two robots
// the same choice releases the enabling switch first, then switches mode and robot, and the job is
// closed and its registers cleared.
TEST_F(ModbusTeach, ChoosingAnotherRobotClosesTheEditedJobOnlyWithSeveralRobots)
{
    openMain();
    comm().setHr(R::robotSelect, 0, 2);  // above the robot count: written back
    comm().teachPass();
    EXPECT_EQ(hold(R::robotSelect), 1);
    EXPECT_TRUE(requests().empty());
    comm().setHr(R::robotSelect, 0, 1);
    comm().resetTeachRegisters();
    EXPECT_TRUE(edit().hasJob());
    EXPECT_EQ(in(R::robotJobNumCurrent), 1);

    ControllerState::get().m_robotSum = 2;
    // Stale content is planted here, the characters "P0" and a set flag, so that the zeros
    // expected below prove a real wipe.
    comm().setIr(R::jobCurPosName, 0, 0x3050);
    comm().setIr(R::instrCanModify, 0, 1);
    comm().setHr(R::robotSelect, 0, 2);
    comm().teachPass();
    expectRequests(requests(), {{0x2301, "deadman", 0}, {0x5001, "mode", 0, "robot", 2}});
    EXPECT_FALSE(edit().hasJob());
    // The name is gone too, so the editor has not merely closed the file but forgotten which job
    // it was.
    EXPECT_EQ(edit().jobName(), "");
    EXPECT_EQ(in(R::robotJobNumCurrent), 0);
    EXPECT_EQ(in(R::jobCurPosName), 0);
    EXPECT_EQ(in(R::instrCanModify), 0);
}

// The row works both ways, so a pass has to tell a PLC write from a change made on the robot.
// Comparing row and robot alone would not do: after the robot moves to tool 2, the row's old 3
// would be selected again.
TEST_F(ModbusTeach, TheToolRowSelectsTheToolAndShowsTheCurrentOne)
{
    comm().setHr(R::toolCurrent, 0, 3);
    comm().teachPass();
    EXPECT_EQ(robot->curToolNum(), 3);
    EXPECT_EQ(hold(R::toolCurrent), 3);
    robot->setCurToolNum(2);  // chosen elsewhere: the row follows
    comm().teachPass();
    EXPECT_EQ(hold(R::toolCurrent), 2);
    // A second pass shows that the row's own update to 2 settles and does not bring tool 3 back.
    comm().teachPass();
    EXPECT_EQ(robot->curToolNum(), 2);
}

TEST_F(ModbusTeach, AJobOpensByItsNumberAndShowsItsNameAndRowsWhileThePlcTalks)
{
    // A number without a name opens nothing and changes nothing.
    comm().setHr(R::robotJobSetCurrent, 0, 2);
    comm().selectRobotJob();
    EXPECT_FALSE(edit().hasJob());
    // The trigger is consumed even though nothing opened, so the bad number is not tried again in
    // each pass.
    EXPECT_EQ(hold(R::robotJobSetCurrent), 0);
    EXPECT_EQ(in(R::robotJobNumCurrent), 0);

    // The second way to open a job: the number goes into a select row and takes effect with the
    // confirm row. The confirm trigger is cleared, while the selected number stays readable.
    comm().setHr(R::robotJobSelectCurrent, 0, 1);
    comm().setHr(R::robotJobConfirmCurrent, 0, 1);
    comm().selectRobotJob();
    ASSERT_TRUE(edit().hasJob());
    EXPECT_EQ(in(R::robotJobNumCurrent), 1);
    EXPECT_EQ(hold(R::robotJobConfirmCurrent), 0);
    EXPECT_EQ(textOf(R::curRobotCurJobName, 5), "MAIN");
    EXPECT_EQ(in(R::jobCurPosName), 0);  // the slave does not receive: no refresh

    m_bed.startTraffic();
    // A fatal failure inside startTraffic() leaves that function alone, so the test has to look
    // for it and stop by itself.
    if (HasFatalFailure()) return;
    edit().closeJob();
    comm().setHr(R::robotJobSetCurrent, 0, 1);
    comm().selectRobotJob();
    EXPECT_EQ(hold(R::robotJobSetCurrent), 0);
    EXPECT_EQ(hold(R::robotJobSelectCurrent), 1);
    // The job opens on its NOP line, which has no point, so the current point reads "NAN". The
    // local position list does not depend on the line and already shows P001.
    EXPECT_EQ(textOf(R::jobCurPosName, 5), "NAN");
    EXPECT_EQ(textOf(R::curInstrContent, 30), "NOP");
    EXPECT_EQ(in(R::jobLocalPosSum), 3);
    EXPECT_EQ(textOf(R::jobCurLocalPosName, 5), "P001");

    // The editor's own edits refresh the rows too, only while the PLC talks.
    struct JobHooks : IRemoteHooks {
        // Construction installs the hook and leaving the test body removes it, also on an early
        // ASSERT return, so the global pointer does not outlive this local object.
        JobHooks() { installRemoteHooks(this); }
        ~JobHooks() override { installRemoteHooks(nullptr); }
        void updateModbusJobRegisters() override { ModbusSpace::updateModbusJobRegisters(); }
    } hooks;
    edit().insertTimerCommand(2.0f);
    EXPECT_EQ(textOf(R::curInstrContent, 30), "TIMER T = 2");
    EXPECT_EQ(in(R::instrCanModify), 1);
    m_bed.stopTraffic();
    // The receiving state does not end at once when traffic stops. The next edit has to wait for
    // it, or the rows could still be refreshed.
    ASSERT_TRUE(testsupport::waitFor([&] { return !comm().isReceiving(); }, 10000));
    edit().insertTimerCommand(3.0f);
    // The editor now stands on the 3-second timer, while the row still shows the text of the last
    // refresh.
    EXPECT_EQ(textOf(R::curInstrContent, 30), "TIMER T = 2");
}

TEST_F(ModbusTeach, TheCurrentPointMovesShowsItsValuesAndNanWithoutOne)
{
    openMain();
    comm().setHr(R::jobCurrentPosNext, 0, 1);
    comm().setIr(R::robotJobNumCurrent, 0, 0);  // no job chosen: cleared without a move
    comm().operationRobotJobCurrentPos();
    EXPECT_EQ(hold(R::jobCurrentPosNext), 0);
    EXPECT_EQ(edit().getCurrentPosName(), "NAN");

    comm().setIr(R::robotJobNumCurrent, 0, 1);
    comm().setHr(R::jobCurrentPosNext, 0, 1);
    // Moves from the NOP line to the first line with a point, MOVJ P001.
    comm().operationRobotJobCurrentPos();
    EXPECT_EQ(textOf(R::jobCurPosName, 5), "P001");
    EXPECT_EQ(in(R::jobCurPosCoord), 0);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(inFloat(R::jobCurPosAxisData, 2 * i), 10.0f * static_cast<float>(i + 1)) << i;
        // The values are also copied into the holding rows, so the PLC can start editing from the
        // real point. For i = 2 both rows hold 30 at register offset 4.
        EXPECT_EQ(comm().readFloat(R::teachModifyPosAxisData, 2 * i), 10.0f * static_cast<float>(i + 1)) << i;
    }
    comm().setHr(R::jobCurrentPosNext, 0, 2);  // a trigger of 1 only
    comm().operationRobotJobCurrentPos();
    EXPECT_EQ(hold(R::jobCurrentPosNext), 2);
    EXPECT_EQ(textOf(R::jobCurPosName, 5), "P001");
    comm().setHr(R::jobCurrentPosNext, 0, 0);

    // Another job's first view: no point yet, every value back to 0.
    ASSERT_TRUE(testsupport::writeFile("job/R1/OTHER.JBR", jobtest::jobText({"TIMER T = 1"})));
    // Opened through the editor directly, with no register request, so the rows change when the
    // refresh below is called.
    ASSERT_EQ(edit().openJob("OTHER", ".JBR"), JobEdit::OPEN_DONE);
    comm().refreshJobEditRegisters();
    EXPECT_EQ(textOf(R::jobCurPosName, 5), "NAN");
    for (int i = 0; i < 12; ++i) EXPECT_EQ(in(R::jobCurPosAxisData, i), 0) << i;
    EXPECT_EQ(in(R::jobLocalPosSum), 0);
    EXPECT_EQ(textOf(R::jobCurLocalPosName, 5), "NAN");
}

// The selection starts at P001, so the first "next" gives P002. At P003, the last of three,
// another "next" stays there, and selecting 9 leaves the selection unchanged. The trigger is
// cleared each time, whether or not the selection moved.
TEST_F(ModbusTeach, LocalPositionsAreSelectedAndShown)
{
    openMain();
    comm().setIr(R::robotJobNumCurrent, 0, 1);
    struct Step {
        R row;
        int value;
        const char* name;
        int config;
    } steps[] = {
        {R::jobCurrentLocalPosNext, 1, "P002", 0},   {R::jobCurrentLocalPosNext, 1, "P003", 2},
        {R::jobCurrentLocalPosNext, 1, "P003", 2},   {R::jobCurrentLocalPosPrev, 1, "P002", 0},
        {R::jobCurrentLocalPosSelect, 3, "P003", 2}, {R::jobCurrentLocalPosSelect, 9, "P003", 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(static_cast<int>(s.row)) + " " + std::to_string(s.value));
        comm().setHr(s.row, 0, s.value);
        comm().operationRobotJobCurrentLocalPos();
        EXPECT_EQ(hold(s.row), 0);
        EXPECT_EQ(textOf(R::jobCurLocalPosName, 5), s.name);
        EXPECT_EQ(in(R::jobCurLocalPosConfiguration), s.config);
        EXPECT_EQ(hold(R::teachModifyPosConfiguration), s.config);
    }
    EXPECT_EQ(inFloat(R::jobCurLocalPosAxisData, 10), 6.0f);
    EXPECT_EQ(in(R::jobLocalPosSum), 3);
}

// Runs are accepted with servo state 1 or 3 and a stopped program. P001 is made the current point
// first, so that there is something to run to.
TEST_F(ModbusTeach, RunsAndTeachingNeedAStoppedProgram)
{
    openMain();
    comm().setIr(R::robotJobNumCurrent, 0, 1);
    comm().setHr(R::jobCurrentPosNext, 0, 1);
    comm().operationRobotJobCurrentPos();
    struct Case {
        int servo;
        int runStatus;
        bool runs;
    } cases[] = {{1, 0, true}, {3, 0, true}, {0, 0, false}, {2, 0, false}, {3, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.servo) + "/" + std::to_string(c.runStatus));
        m_pendant.clear();
        robot->servo = c.servo;
        job->m_state.programRunStatus = c.runStatus;
        comm().setHr(R::runToJobCurrentPos, 0, 1);
        comm().setHr(R::runToJobCurrentLocalPos, 0, 1);
        comm().setHr(R::triggerStepRun, 0, 4);
        comm().operationRobotJobCurrentPos();
        comm().operationRobotJobCurrentLocalPos();
        comm().teachPass();
        std::vector<int> codes;
        // teachPass() also handles jogging and may queue its stop, 0x2902, which is left out of
        // the comparison. The remaining codes are compared in order across the three calls.
        for (const Request& r : requests())
            if (r.code != 0x2902) codes.push_back(r.code);
        const std::vector<int> expected =
            c.runs ? std::vector<int>{0x2401, 0x2501, 0x3003, 0x2401, 0x2501} : std::vector<int>{};
        EXPECT_EQ(codes, expected) << describe(requests());
        // The triggers are cleared on refusal too, so a run refused now does not start later when
        // the servo comes on.
        EXPECT_EQ(hold(R::runToJobCurrentPos), 0);
        EXPECT_EQ(hold(R::runToJobCurrentLocalPos), 0);
        EXPECT_EQ(hold(R::triggerStepRun), 0);
    }
    job->m_state.programRunStatus = 0;
}

TEST_F(ModbusTeach, TeachModifyConvertsFromThePointAsReadAndReportsAnUnreachableOne)
{
    openMain();
    comm().setIr(R::robotJobNumCurrent, 0, 1);
    comm().setHr(R::jobCurrentPosNext, 0, 1);
    comm().operationRobotJobCurrentPos();
    // Values typed by the PLC are replaced by the converted copy.
    for (int i = 0; i < 6; ++i) comm().writeFloat(R::teachModifyPosAxisData, 2 * i, true, 777.0f);
    comm().setHr(R::teachModifyPosCoord, 0, 1);
    comm().operationRobotJobTeachModifyPos();
    float base[6];
    for (int i = 0; i < 6; ++i) {
        base[i] = comm().readFloat(R::teachModifyPosAxisData, 2 * i);
        EXPECT_TRUE(std::isfinite(base[i]));
        EXPECT_NE(base[i], 777.0f);
    }
    EXPECT_NE(base[0], 10.0f);
    // Converting back must give exactly 10 to 60. That holds because each conversion starts from
    // the point as read; going through the converted floats again could add rounding errors.
    comm().setHr(R::teachModifyPosCoord, 0, 0);
    comm().operationRobotJobTeachModifyPos();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(comm().readFloat(R::teachModifyPosAxisData, 2 * i), 10.0f * static_cast<float>(i + 1)) << i;
    EXPECT_TRUE(m_pendant.codes().empty());

    // P002 lies 100 m away: no joints reach it.
    comm().setHr(R::jobCurrentPosNext, 0, 1);
    comm().operationRobotJobCurrentPos();
    ASSERT_EQ(textOf(R::jobCurPosName, 5), "P002");
    // Moving to P002 sets the row to that point's own type, so asking for 0 below is a real
    // conversion.
    EXPECT_EQ(hold(R::teachModifyPosCoord), 1);
    comm().setHr(R::teachModifyPosCoord, 0, 0);
    comm().operationRobotJobTeachModifyPos();
    EXPECT_EQ(m_pendant.codes(), std::vector<int>{0x2618});
    // After the failure the values are zeroed, so Cartesian numbers are not left under a joint
    // coordinate type.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(hold(R::teachModifyPosAxisData, i), 0) << i;
}

TEST_F(ModbusTeach, TeachModifyWritesOnlyUsablePointsIntoTheChosenPlace)
{
    openMain();
    comm().setIr(R::robotJobNumCurrent, 0, 1);
    comm().setHr(R::jobCurrentPosNext, 0, 1);
    comm().operationRobotJobCurrentPos();
    // Types in six values and a configuration, then triggers the write. Target 1 is the current
    // point, 2 the selected local position. The trigger must be cleared whether or not the point
    // was accepted.
    auto typeIn = [&](std::vector<float> v, int config, int target) {
        for (int i = 0; i < 6; ++i) comm().writeFloat(R::teachModifyPosAxisData, 2 * i, true, v[i]);
        comm().setHr(R::teachModifyPosConfiguration, 0, config);
        comm().setHr(R::teachModifyPosWriteToCurPos, 0, target);
        comm().operationRobotJobTeachModifyPos();
        EXPECT_EQ(hold(R::teachModifyPosWriteToCurPos), 0);
    };
    RobotPos p;
    // Each refused input is checked by an old value of P001: indices 7, 8 and 9 must still read
    // 10, 20 and 30.
    typeIn({1, 2, 3, 4, 5, 6}, 5, 3);  // no such place: nothing written
    ASSERT_TRUE(edit().findPosition('P', 1, p));
    EXPECT_EQ(p.data[7], 10.0);
    typeIn({1, kNan, 3, 4, 5, 6}, 1, 1);  // not a number: nothing written
    ASSERT_TRUE(edit().findPosition('P', 1, p));
    EXPECT_EQ(p.data[8], 20.0);
    typeIn({1, 2, 10001, 4, 5, 6}, 1, 1);  // beyond the position bound: nothing written
    ASSERT_TRUE(edit().findPosition('P', 1, p));
    EXPECT_EQ(p.data[9], 30.0);

    typeIn({1, 2, 3, 4, 5, 6}, 5, 1);  // a configuration of 3 or more is written as 0
    ASSERT_TRUE(edit().findPosition('P', 1, p));
    EXPECT_EQ(p.data[2], 0.0);
    EXPECT_EQ(p.data[12], 6.0);
    // The file itself is checked, because an accepted point must be saved at once and not just
    // changed in the editor's memory.
    EXPECT_NE(testsupport::readFile("job/R1/MAIN.JBR").find("P001 = 0,0,0,0,0,0,0,1,2,3,4,5,6,0"), std::string::npos)
        << testsupport::readFile("job/R1/MAIN.JBR");
    EXPECT_EQ(inFloat(R::jobCurPosAxisData, 0), 1.0f);

    typeIn({7, 8, 9, 10, 11, 12}, 2, 2);  // the selected local position P001
    ASSERT_TRUE(edit().findPosition('P', 1, p));
    EXPECT_EQ(p.data[2], 2.0);
    EXPECT_EQ(p.data[7], 7.0);
    EXPECT_EQ(inFloat(R::jobCurLocalPosAxisData, 0), 7.0f);

    // A coordinate type no point has is neither converted nor written.
    comm().setHr(R::teachModifyPosCoord, 0, 7);
    comm().operationRobotJobTeachModifyPos();
    // One report in total, so the refused and accepted writes before it queued none.
    EXPECT_EQ(m_pendant.codes(), std::vector<int>{0x2618});
    typeIn({1, 1, 1, 1, 1, 1}, 0, 1);
    ASSERT_TRUE(edit().findPosition('P', 1, p));
    EXPECT_EQ(p.data[0], 0.0);
    EXPECT_EQ(p.data[7], 7.0);

    // A global position on the current line is the robot's, changed in its store.
    comm().setHr(R::teachModifyPosCoord, 0, 0);
    comm().operationRobotJobTeachModifyPos();
    double global[14] = {};
    // Seeds G001 in the global store with zeros, so the values found there later must come from
    // the typed point.
    ASSERT_TRUE(job->setGlobalPosition("G001", global));
    // Two steps are needed: the current point goes from P001 to P002, then to G001.
    for (int k = 0; k < 2; ++k) {
        comm().setHr(R::jobCurrentPosNext, 0, 1);
        comm().operationRobotJobCurrentPos();
    }
    ASSERT_EQ(textOf(R::jobCurPosName, 5), "G001");
    typeIn({4, 3, 2, 1, 0, -1}, 1, 1);
    ASSERT_TRUE(job->getGlobalPosition("G001", global));
    EXPECT_EQ(global[7], 4.0);
    EXPECT_EQ(global[12], -1.0);
    // The store uses the same layout as a job's point: values from index 7, configuration at index
    // 2.
    EXPECT_EQ(global[2], 1.0);
}

// An output value of 7 is written as 1, port 0 is refused, and a NaN time is refused for both
// timer and wait, which share one time row. With run status 2 even a valid timer is refused.
TEST_F(ModbusTeach, InsertRequestsAddLinesOnlyWhileTheProgramIsStopped)
{
    openMain();
    struct Case {
        const char* name;
        R trigger;
        int port;
        int value;
        float time;
        int runStatus;
        const char* line;  // nullptr: nothing inserted
    } cases[] = {
        {"timer", R::insertTimerInstr, 0, 0, 1.5f, 0, "TIMER T = 1.5"},
        {"timer no number", R::insertTimerInstr, 0, 0, kNan, 0, nullptr},
        {"timer while running", R::insertTimerInstr, 0, 0, 1.0f, 2, nullptr},
        {"dout value 7", R::insertDoutInstr, 4, 7, 0.0f, 0, "DOUT OT#(4) 1"},
        {"dout port 0", R::insertDoutInstr, 0, 1, 0.0f, 0, nullptr},
        {"wait", R::insertWaitInstr, 3, 0, 2.0f, 0, "WAIT (DIN3 == 0)  T = 2"},
        {"wait no number", R::insertWaitInstr, 3, 1, kNan, 0, nullptr},
        {"joint move", R::insertMoveInstr, 0, 0, 0.0f, 0, "MOVJ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        job->m_state.programRunStatus = c.runStatus;
        // Taken afresh for each case, because the lines inserted by earlier cases stay in the job.
        const int count = edit().getCommandCount();
        comm().setHr(R::insertIOPort, 0, c.port);
        comm().setHr(R::insertIOValue, 0, c.value);
        comm().writeFloat(R::insertTimerData, 0, true, c.time);
        comm().setHr(c.trigger, 0, 1);
        comm().insertCommand();
        EXPECT_EQ(hold(c.trigger), 0);
        if (!c.line) {
            EXPECT_EQ(edit().getCommandCount(), count);
            continue;
        }
        ASSERT_EQ(edit().getCommandCount(), count + 1);
        // rfind with position 0 tests for a prefix, so "MOVJ" matches whatever point and speed
        // follow it.
        EXPECT_EQ(edit().getCurrentLineText().rfind(c.line, 0), 0u) << edit().getCurrentLineText();
    }
    job->m_state.programRunStatus = 0;
    comm().setHr(R::moveInstrType, 0, 2);
    comm().setHr(R::moveInstrSpeed, 0, 500);
    comm().setHr(R::insertMoveInstr, 0, 1);
    comm().insertCommand();
    EXPECT_EQ(edit().getCurrentLineText().rfind("MOVL", 0), 0u) << edit().getCurrentLineText();
    EXPECT_NE(testsupport::readFile("job/R1/MAIN.JBR").find("DOUT OT#(4) 1"), std::string::npos);
}

// The current line's number is copied into an editable row and written back by a trigger. Change
// and delete both consume a trigger of 1, even when the change is refused or the program is
// running.
TEST_F(ModbusTeach, TheCurrentIoLineIsChangedAndDeletedThroughItsRows)
{
    openMain();
    // Inserted through the editor, so the rows need the explicit refresh below before they show
    // the 0.5.
    edit().insertTimerCommand(0.5f);
    comm().refreshJobEditRegisters();
    EXPECT_EQ(comm().readFloat(R::insertTimerData, 0), 0.5f);
    comm().writeFloat(R::insertTimerData, 0, true, 4.0f);
    comm().setHr(R::modifyInstrSetIOandTimer, 0, 1);
    comm().insertCommand();
    EXPECT_EQ(hold(R::modifyInstrSetIOandTimer), 0);
    EXPECT_EQ(textOf(R::curInstrContent, 30), "TIMER T = 4");
    EXPECT_EQ(comm().readFloat(R::insertTimerData, 0), 4.0f);

    comm().writeFloat(R::insertTimerData, 0, true, kNan);
    comm().setHr(R::modifyInstrSetIOandTimer, 0, 1);
    comm().insertCommand();
    // The NaN is refused and the line keeps the 4 from the previous change.
    EXPECT_EQ(edit().getCurrentLineText(), "TIMER T = 4");

    const int count = edit().getCommandCount();
    comm().setHr(R::deleteCurrentInstr, 0, 2);  // a trigger of 1 only
    comm().teachPass();
    EXPECT_EQ(edit().getCommandCount(), count);
    EXPECT_EQ(hold(R::deleteCurrentInstr), 2);
    job->m_state.programRunStatus = 2;
    comm().setHr(R::deleteCurrentInstr, 0, 1);
    comm().teachPass();
    EXPECT_EQ(edit().getCommandCount(), count);
    // The request made during a run is dropped, not postponed: the trigger has to be written again
    // once the program has stopped.
    EXPECT_EQ(hold(R::deleteCurrentInstr), 0);
    job->m_state.programRunStatus = 0;
    comm().setHr(R::deleteCurrentInstr, 0, 1);
    comm().teachPass();
    EXPECT_EQ(edit().getCommandCount(), count - 1);
}
