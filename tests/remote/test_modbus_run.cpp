// The PLC's run commands on an image of its own: program start, stop and pause of one robot,
// of the current robot and of all robots, as pendant requests or as the IO remote control's
// triggers; the reset rows; the job names and state rows the IO remote control feeds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "../foundation/test_elog_env.h"
#include "foundation/config/json_file.h"
#include "jobs/robot_job.h"
#include "remote/modbus_address.h"
#include "remote/modbus_comm.h"
#include "remote/modbus_link.h"
#include "remote_test_fixture.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_factory.h"
#include "robot/robot_table.h"

using ModbusSpace::ModbusComm;
using R = MbRow::Row;

namespace {

// A robot whose servo state the test sets.
class PlcRobot : public Robot {
public:
    using Robot::Robot;
    // Replaces the servo state of a real robot, so a case picks the state the run commands see
    // without a drive behind it.
    int getServoState() const override { return servo.load(); }
    // The cases use 0 for servo off, 2 for a servo error, 1 beside stopped or paused jobs and 3
    // beside running ones.
    std::atomic<int> servo{1};
};

// Builds the robot from a generated configuration instead of a stored one. Numbers count from 1
// and give the letter: 1 is 'A', 2 is 'B'.
std::shared_ptr<PlcRobot> makeRobot(int number)
{
    RobotConfig c;
    c.letter = std::string(1, static_cast<char>('A' + number - 1));
    c.number = number;
    c.typeName = "R_GENERAL_6S";
    c.robotType = R_GENERAL_6S;
    c.axisNum = 6;
    // The robot's configuration is created before readModelParam is asked for its parameters.
    createConfigFile(c, false);
    RobotModelParam param;
    readModelParam(c, param);
    return std::make_shared<PlcRobot>(createRobotModel(param), c, param, nullptr);
}

// The expected text of a start request. Tests compare it whole with what the pendant received, so
// key order and the missing spaces matter. A continue differs from a start only in continueRun.
std::string startLine(int robot, const char* name, int line, bool continued = false)
{
    return std::string("0x2501 {\"continueRun\":") + (continued ? "true" : "false") + ",\"index\":0,\"jobname\":\"" +
           name + "\",\"line\":" + std::to_string(line) + ",\"robot\":" + std::to_string(robot) + ",\"teachState\":1}";
}
// Robot 0 addresses all robots at once, as the all-robots row expects for its stop and pause.
std::string pauseLine(int robot) { return "0x2401 {\"robot\":" + std::to_string(robot) + ",\"type\":1}"; }
std::string servoLine(int robot, int status)
{
    return "0x2001 {\"robot\":" + std::to_string(robot) + ",\"status\":" + std::to_string(status) + "}";
}
// A stop is three requests in this order: pause the job, then servo status 0, then servo status 1.
// The comparison is by position, so a changed order fails.
std::vector<std::string> stopLines(int robot) { return {pauseLine(robot), servoLine(robot, 0), servoLine(robot, 1)}; }

// One row of a command table: the command, the state it meets, and what must follow. The tables
// fill it by position, so a field added or moved here shifts the values in both tests that use it.
struct CommandCase {
    const char* name;
    // 0 stops, 1 starts, 2 pauses, 3 continues and 4 starts at the line of the line row. 64 is the
    // idle value, and 7 stands for a number that is no command.
    int value;
    int status;
    int servo;
    // Sets the robot's cancelRobotTask. On the single-robot row a job that still reads as running
    // then no longer blocks a start.
    bool cancelling;
    bool unsafe;
    // The job number as the PLC counts it, from 1: job 12 is externProgramNames[robot - 1][11].
    int job;
    int lineSet;
    // The complete list of pendant requests in order; empty means that nothing may be queued.
    std::vector<std::string> queued;
    const char* log;  // a line that must appear, or empty
    const char* absent;  // a line that must not appear, or empty
};

// Tests write a command into a register, run one pass by calling ModbusComm directly, then look at
// the pendant requests, the log and the register. ModbusComm, ControllerState and StartupStatus
// are shared by the whole process, so SetUp and TearDown set and clear what the tests change in
// them.
class ModbusRun : public elogtest::ElogTest {
protected:
    void SetUp() override
    {
        ElogTest::SetUp();
        bed = std::make_unique<remotetest::RemoteBed>(2);
        startDirect();
        // Set before setCount below, because resetting the run rows publishes the current robot's
        // number to the PLC.
        ControllerState::get().m_robotNumber = 1;
        for (int r = 1; r <= 2; ++r) {
            robots[r - 1] = makeRobot(r);
            installRobot(r, robots[r - 1]);
            robotJobs[static_cast<size_t>(r - 1)] = std::make_shared<RobotJob>(r);
            // No check of the safe position unless a test switches it on.
            bed->io(r - 1)->safeEnable = false;
            // The position the robot is measured against. With a deviation of 1, 50 leaves the
            // robot outside once the check is on; a test that fills in 0 puts the robot right on
            // it.
            bed->io(r - 1)->pos.fill(50.0);
            bed->io(r - 1)->deviation.fill(1.0);
        }
        // Indexed by robot and job, both from 0. Robot 1 has jobs 1 and 12, robot 2 has job 2, so
        // the default choice of job r for robot r finds a name for both.
        StartupStatus::get().externProgramNames[0][0] = "MAIN";
        StartupStatus::get().externProgramNames[0][11] = "TWELVE";
        StartupStatus::get().externProgramNames[1][1] = "SECOND";
        // The registers live in this slave, so it is attached before setCount writes its first
        // values.
        comm().attachSlaveForTest(std::make_unique<ModbusSlave>("Test", true, 2000, 2000, 0, 0));
        comm().coexistIOControl = false;
        setCount(1);
    }
    void TearDown() override
    {
        comm().coexistIOControl = false;
        // The slave, robots and jobs are taken out of the shared tables before the bed they were
        // used with goes away.
        comm().attachSlaveForTest(nullptr);
        for (int r = 1; r <= 2; ++r) {
            installRobot(r, nullptr);
            robotJobs[static_cast<size_t>(r - 1)].reset();
        }
        // The names belong to a process-wide object and would otherwise still be found by a later
        // test.
        for (auto& names : StartupStatus::get().externProgramNames)
            for (std::string& n : names) n.clear();
        bed.reset();
        ElogTest::TearDown();
    }
    static ModbusComm& comm() { return ModbusComm::getInstance(); }

    // The robot count and the run rows' initial values; robot r chooses job r.
    void setCount(int count)
    {
        // The count goes in before the rows are reset, and the job choices after it, so that the
        // reset cannot overwrite them. Calling this in mid-test therefore discards commands
        // already written to the run rows.
        ControllerState::get().m_robotSum = count;
        comm().resetRunRegisters();
        for (int r = 1; r <= 4; ++r) comm().setIr(R::robotJobNum, r - 1, r);
    }
    // Robots count from 1. The defaults also undo an earlier case: a call without the last
    // argument ends a cancelling left behind by the case before.
    void setStatus(int robot, int status, int servo = 1, bool cancelling = false)
    {
        robotJobs[static_cast<size_t>(robot - 1)]->m_state.programRunStatus = status;
        robots[robot - 1]->servo = servo;
        robots[robot - 1]->cancelRobotTask = cancelling;
    }
    // Outside its safe position: the check is on and the arm stands 50 degrees off it.
    void setUnsafe(int robot, bool unsafe = true) { bed->io(robot - 1)->safeEnable = unsafe; }
    // Hands over the requests and empties the pendant, so a second call returns just what was
    // queued in between.
    std::vector<std::string> take()
    {
        std::vector<std::string> l = bed->pendant.lines();
        bed->pendant.clear();
        return l;
    }
    // The log written since the last call.
    std::string newLog()
    {
        const std::string all = elogtest::logText();
        // Starting past the end would make substr throw. If 500 characters were seen and the log
        // now holds 200, the result is empty and counting resumes at 200.
        const std::string fresh = all.substr(std::min(m_logSeen, all.size()));
        m_logSeen = all.size();
        return fresh;
    }
    bool triggered(int robot, const char* input)
    {
        IoInputPort* p = bed->io(robot - 1)->input(input);
        // A robot without the named input counts as not triggered.
        return p != nullptr && p->triggered;
    }
    // One command of a single-robot row (or the current robot's row) for the robot.
    void expectCommand(const CommandCase& c, int robot, R row, R lineRow)
    {
        // Names the case in failure messages, since the whole table runs inside one test.
        SCOPED_TRACE(c.name);
        setStatus(robot, c.status, c.servo, c.cancelling);
        setUnsafe(robot, c.unsafe);
        comm().setIr(R::robotJobNum, robot - 1, c.job);
        // The single-robot row has an element per robot, the current robot's row just element 0.
        // The same element is used for the line row.
        const int element = row == R::runningControlSingle ? robot - 1 : 0;
        comm().setHr(lineRow, element, c.lineSet);
        comm().setHr(row, element, c.value);
        (void)newLog();
        comm().robotRunningControl();
        EXPECT_EQ(take(), c.queued);
        // The command is consumed by the pass whatever became of it: refused, unknown and idle
        // values all leave 64.
        EXPECT_EQ(comm().hr(row, element), 64);
        const std::string log = newLog();
        // An empty text switches the check off.
        if (*c.log) {
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        }
        // The guard is needed here: find("") succeeds at position 0, so an empty text would fail
        // every case.
        if (*c.absent) {
            EXPECT_EQ(log.find(c.absent), std::string::npos) << log;
        }
    }
    // Gives both robots fresh, untriggered inputs, which also wipes what an earlier command
    // raised.
    void armTriggers()
    {
        for (int r = 0; r < 2; ++r)
            for (const char* name : {"start", "stop", "pause", "posReset"}) bed->io(r)->inPorts[name] = IoInputPort{};
    }

    std::unique_ptr<remotetest::RemoteBed> bed;
    std::shared_ptr<PlcRobot> robots[2];
    // The length of log text already handed out by newLog.
    size_t m_logSeen = 0;
};

}  // namespace

TEST_F(ModbusRun, SingleRobotCommandsQueueThePendantRequests)
{
    // The cases run in sequence on one robot, and expectCommand sets the whole state again for
    // each. Two rules are easy to miss: the safe position is checked for command 1 on a stopped
    // robot, not for a paused one or a continue, and with the servo off the trigger is logged
    // although nothing is queued.
    const CommandCase cases[] = {
        {"idle", 64, JOB_RUNNING, 1, false, false, 1, 0, {}, "", "触发"},
        {"stop running", 0, JOB_RUNNING, 3, false, false, 1, 0, stopLines(1), "modbus控制:机器人1触发stop", ""},
        {"stop paused", 0, JOB_PAUSED, 1, false, false, 1, 0, stopLines(1), "", ""},
        {"stop stopped", 0, JOB_STOPPED, 1, false, false, 1, 0, {}, "", "触发stop"},
        {"pause running", 2, JOB_RUNNING, 3, false, false, 1, 0, {pauseLine(1)}, "modbus控制:机器人1触发pause", ""},
        {"pause paused", 2, JOB_PAUSED, 1, false, false, 1, 0, {}, "", "触发pause"},
        {"start", 1, JOB_STOPPED, 1, false, false, 1, 25, {startLine(1, "MAIN", 1)}, "modbus控制:机器人1触发start", ""},
        {"start outside the safe position",
         1,
         JOB_STOPPED,
         1,
         false,
         true,
         1,
         0,
         {},
         "modbus:机器人1启动start失败(0)",
         ""},
        {"continue outside the safe position",
         3,
         JOB_STOPPED,
         1,
         false,
         true,
         1,
         0,
         {startLine(1, "MAIN", 1, true)},
         "",
         "失败"},
        {"paused start outside the safe position",
         1,
         JOB_PAUSED,
         1,
         false,
         true,
         1,
         0,
         {startLine(1, "MAIN", 1)},
         "",
         "失败"},
        {"start at line 25", 4, JOB_STOPPED, 1, false, false, 1, 25, {startLine(1, "MAIN", 25)}, "", ""},
        {"start at line 0", 4, JOB_STOPPED, 1, false, false, 1, 0, {startLine(1, "MAIN", 1)}, "", ""},
        {"start while running", 1, JOB_RUNNING, 3, false, false, 1, 0, {}, "", "触发start"},
        {"start while the job task ends", 1, JOB_RUNNING, 3, true, false, 1, 0, {startLine(1, "MAIN", 1)}, "", ""},
        {"start with the servo off", 1, JOB_STOPPED, 0, false, false, 1, 0, {}, "modbus控制:机器人1触发start", ""},
        {"start with a servo error", 1, JOB_STOPPED, 2, false, false, 1, 0, {}, "", ""},
        {"start of job 0", 1, JOB_STOPPED, 1, false, false, 0, 0, {}, "", "触发start"},
        {"start of job 301", 1, JOB_STOPPED, 1, false, false, 301, 0, {}, "", "触发start"},
        {"start of job 12", 1, JOB_STOPPED, 1, false, false, 12, 0, {startLine(1, "TWELVE", 1)}, "", ""},
        {"no command", 7, JOB_RUNNING, 3, false, false, 1, 0, {}, "", "触发"},
    };
    for (const CommandCase& c : cases) expectCommand(c, 1, R::runningControlSingle, R::currentLineSetSingle);
}

TEST_F(ModbusRun, OnlyTheRobotsOfTheCountAreRead)
{
    // Elements 1 and 2 belong to robots 2 and 3, both beyond the count of 1 set by SetUp.
    comm().setHr(R::runningControlSingle, 1, 1);
    comm().setHr(R::runningControlSingle, 2, 1);
    comm().robotRunningControl();
    EXPECT_TRUE(take().empty());
    // Still the written 1, not 64: a robot outside the count has its command neither carried out
    // nor consumed.
    EXPECT_EQ(comm().hr(R::runningControlSingle, 1), 1);
    setCount(2);
    // Written again because setCount has reset the run rows.
    comm().setHr(R::runningControlSingle, 1, 1);
    comm().setHr(R::runningControlSingle, 2, 1);
    comm().robotRunningControl();
    EXPECT_EQ(take(), std::vector<std::string>{startLine(2, "SECOND", 1)});
    EXPECT_EQ(comm().hr(R::runningControlSingle, 1), 64);
    // Robot 3 remains outside the count of 2, so its command stays.
    EXPECT_EQ(comm().hr(R::runningControlSingle, 2), 1);
}

TEST_F(ModbusRun, CurrentRobotCommandsActOnTheCurrentRobot)
{
    // Has to precede setCount, which carries the number into the currentRobot register checked
    // below.
    ControllerState::get().m_robotNumber = 2;
    setCount(2);
    ASSERT_EQ(comm().ir(R::currentRobot), 2);
    // Robot 1 runs during the whole table. If the row looked at robot 1 instead of the current
    // robot, "stop stopped" would queue a stop and the starts would be refused.
    setStatus(1, JOB_RUNNING, 3);
    const CommandCase cases[] = {
        {"stop running", 0, JOB_RUNNING, 3, false, false, 2, 0, stopLines(2), "modbus控制:当前机器人2触发stop", ""},
        {"stop stopped", 0, JOB_STOPPED, 1, false, false, 2, 0, {}, "", "触发stop"},
        {"pause running", 2, JOB_RUNNING, 3, false, false, 2, 0, {pauseLine(2)}, "modbus控制:当前机器人2触发pause", ""},
        {"pause paused", 2, JOB_PAUSED, 1, false, false, 2, 0, {}, "", "触发pause"},
        {"start at line 9",
         4,
         JOB_STOPPED,
         1,
         false,
         false,
         2,
         9,
         {startLine(2, "SECOND", 9)},
         "modbus控制:当前机器人2触发start",
         ""},
        {"start outside the safe position",
         1,
         JOB_STOPPED,
         1,
         false,
         true,
         2,
         9,
         {},
         "modbus:当前机器人2启动start失败(0)",
         ""},
        {"continue outside the safe position",
         3,
         JOB_STOPPED,
         1,
         false,
         true,
         2,
         9,
         {startLine(2, "SECOND", 1, true)},
         "",
         ""},
        {"start while running", 1, JOB_RUNNING, 3, false, false, 2, 0, {}, "", "触发start"},
        {"start with the servo off", 1, JOB_STOPPED, 0, false, false, 2, 0, {}, "modbus控制:当前机器人2触发start", ""},
        {"start of job 0", 1, JOB_STOPPED, 1, false, false, 0, 0, {}, "", "触发start"},
        {"no command", 7, JOB_RUNNING, 3, false, false, 2, 0, {}, "", "触发"},
    };
    for (const CommandCase& c : cases) expectCommand(c, 2, R::runningControlCurrent, R::currentLineSetCurrent);
}

TEST_F(ModbusRun, AllRobotsStartOnlyWhenEveryStoppedOneIsSafe)
{
    setCount(2);
    // Robot 1 is stopped in all cases and varies in servo and cancelling; robot 2 varies in job
    // status and safe position.
    struct Case {
        const char* name;
        int value;
        int status2;
        int servo1;
        bool unsafe2;
        bool cancelling1;
        std::vector<std::string> queued;
        const char* log;
    };
    // One pause for robot 0 covers both robots, but the servo requests go out per robot: pause 0,
    // then servo 0 and 1 for robot 1, then the same for robot 2. Unlike the single-robot stop,
    // this is queued even when both robots are already stopped.
    std::vector<std::string> stopAll = {pauseLine(0)};
    for (int r = 1; r <= 2; ++r) {
        stopAll.push_back(servoLine(r, 0));
        stopAll.push_back(servoLine(r, 1));
    }
    const std::vector<std::string> both = {startLine(1, "MAIN", 1), startLine(2, "SECOND", 1)};
    // What holds back one robot and what holds back both differs. A stopped robot 2 outside its
    // safe position blocks the start of both, and so does a cancelling current robot, here robot
    // 1. A servo that is off leaves out just its own robot.
    const Case cases[] = {
        {"stop", 0, JOB_STOPPED, 1, false, false, stopAll, "modbus控制:触发全部机器人stop"},
        {"pause", 2, JOB_STOPPED, 1, false, false, {pauseLine(0)}, "modbus控制:触发全部机器人pause"},
        {"start", 1, JOB_STOPPED, 1, false, false, both, "modbus控制:触发全部机器人start"},
        {"start with robot 2 outside the safe position",
         1,
         JOB_STOPPED,
         1,
         true,
         false,
         {},
         "modbus控制:机器人2不在安全位置"},
        {"continue with robot 2 outside the safe position",
         3,
         JOB_STOPPED,
         1,
         true,
         false,
         {startLine(1, "MAIN", 1, true), startLine(2, "SECOND", 1, true)},
         ""},
        {"start with robot 2 paused outside the safe position", 1, JOB_PAUSED, 1, true, false, both, ""},
        {"start with robot 1's servo off", 1, JOB_STOPPED, 0, false, false, {startLine(2, "SECOND", 1)}, ""},
        {"start while the current robot's job task ends", 1, JOB_STOPPED, 1, false, true, {}, ""},
        {"no command", 7, JOB_STOPPED, 1, false, false, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setStatus(1, JOB_STOPPED, c.servo1, c.cancelling1);
        setStatus(2, c.status2);
        setUnsafe(2, c.unsafe2);
        comm().setHr(R::runningControlAll, 0, c.value);
        (void)newLog();
        comm().robotRunningControl();
        EXPECT_EQ(take(), c.queued);
        EXPECT_EQ(comm().hr(R::runningControlAll), 64);
        // When no text is expected the log stays unread here; the next case discards it before its
        // pass.
        if (*c.log) {
            EXPECT_NE(newLog().find(c.log), std::string::npos);
        }
    }
    // From the lines of the single-robot rows.
    comm().setHr(R::currentLineSetSingle, 0, 5);
    comm().setHr(R::currentLineSetSingle, 1, 9);
    // Relies on the state left by the last case: both robots stopped with servo 1, no cancelling
    // and the safe position check off. Command 4 takes a separate line for each robot, 5 and 9.
    comm().setHr(R::runningControlAll, 0, 4);
    comm().robotRunningControl();
    EXPECT_EQ(take(), (std::vector<std::string>{startLine(1, "MAIN", 5), startLine(2, "SECOND", 9)}));
}

TEST_F(ModbusRun, SwitchedOffRowsAreNeverTouchedAndStartsNeedTheJobNumbers)
{
    setCount(2);
    Json::Value file;
    createModbusAddress("config/modbusAddr.json");
    ASSERT_GT(jsonutil::readJsonFile("config/modbusAddr.json", file), 0);
    // Address 0 switches a row off. Without robotJobNum there is no job choice to start from, and
    // without runningControlSingle the single-robot commands are not read.
    for (Json::Value& e : file["modbusAddr"])
        if (e["cName"] == "robotJobNum" || e["cName"] == "runningControlSingle") e["addr"] = 0;
    ASSERT_TRUE(jsonutil::writeJsonFile("config/modbusAddr.json", file));
    // The changed addresses take effect with this load, not with the writing of the file.
    ASSERT_TRUE(comm().loadModbusAddr());
    // The PLC's value at the single-robot row's default address stays where it is.
    comm().slave()->holdingRegister(11).store(1);
    // Both rows are still switched on, so their starts are consumed and return to 64, but no job
    // number means no request.
    comm().setHr(R::runningControlCurrent, 0, 1);
    comm().setHr(R::runningControlAll, 0, 1);
    comm().robotRunningControl();
    EXPECT_TRUE(take().empty());
    // Neither read as a start nor set back to 64: the register is free for other uses by the PLC
    // once the row is off.
    EXPECT_EQ(comm().slave()->holdingRegister(11).load(), 1);
    EXPECT_EQ(comm().hr(R::runningControlCurrent), 64);
    EXPECT_EQ(comm().hr(R::runningControlAll), 64);
    // A stop needs no job number.
    setStatus(1, JOB_RUNNING, 3);
    comm().setHr(R::runningControlCurrent, 0, 0);
    comm().robotRunningControl();
    EXPECT_EQ(take(), stopLines(1));
    ASSERT_EQ(::unlink("config/modbusAddr.json"), 0);
    // The default addresses are put back and loaded, because the shared ModbusComm keeps its
    // address table beyond this test.
    createModbusAddress("config/modbusAddr.json");
    ASSERT_TRUE(comm().loadModbusAddr());
}

TEST_F(ModbusRun, WithTheIoRemoteControlTheCommandsRaiseItsTriggers)
{
    setCount(2);
    armTriggers();
    comm().coexistIOControl = true;
    // robot1 and robot2 list the inputs that must be raised; inputs left out must stay
    // untriggered. station is the station number expected at robot 1 afterwards.
    struct Case {
        const char* name;
        R row;
        int element;
        int value;
        int job;
        int servo;
        std::vector<const char*> robot1;
        std::vector<const char*> robot2;
        int station;
    };
    // This path follows other rules than the pendant requests. A stop is passed on even for a
    // stopped robot, job 12 is ignored because the stations end at 10, and with the servo off the
    // single-robot row raises nothing while the current robot's row still raises start.
    const Case cases[] = {
        {"stop of a stopped robot", R::runningControlSingle, 0, 0, 1, 1, {"stop"}, {}, 0},
        {"pause", R::runningControlSingle, 1, 2, 1, 1, {}, {"pause"}, 0},
        {"start of job 5", R::runningControlSingle, 0, 1, 5, 1, {"start"}, {}, 5},
        {"start of job 12 is ignored", R::runningControlSingle, 0, 1, 12, 1, {}, {}, 0},
        {"start with the servo off", R::runningControlSingle, 0, 1, 5, 0, {}, {}, 0},
        {"current robot with the servo off", R::runningControlCurrent, 0, 3, 4, 0, {"start"}, {}, 4},
        {"current robot stop", R::runningControlCurrent, 0, 0, 4, 1, {"stop"}, {}, 0},
        {"all stop", R::runningControlAll, 0, 0, 1, 1, {"stop"}, {"stop"}, 0},
        {"all pause", R::runningControlAll, 0, 2, 1, 1, {"pause"}, {"pause"}, 0},
        {"all start", R::runningControlAll, 0, 1, 3, 1, {"start"}, {"start"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        armTriggers();
        for (int r = 1; r <= 2; ++r) {
            setStatus(r, JOB_STOPPED, c.servo);
            comm().setIr(R::robotJobNum, r - 1, c.job);
            // Cleared so that a station chosen by an earlier start cannot pass for the result of
            // this case.
            bed->io(r - 1)->modbusStation = 0;
        }
        comm().setHr(c.row, c.element, c.value);
        comm().robotRunningControl();
        // With the IO remote control in use the command ends in its triggers; nothing may reach
        // the pendant as well.
        EXPECT_TRUE(take().empty());
        EXPECT_EQ(comm().hr(c.row, c.element), 64);
        for (int r = 1; r <= 2; ++r) {
            const std::vector<const char*>& raised = r == 1 ? c.robot1 : c.robot2;
            for (const char* name : {"start", "stop", "pause"}) {
                const bool expected = std::find_if(raised.begin(), raised.end(), [&](const char* n) {
                                          // Compared by content: equal literals need not share an
                                          // address, so comparing the pointers would be
                                          // unreliable.
                                          return std::string(n) == name;
                                      }) != raised.end();
                EXPECT_EQ(triggered(r, name), expected) << r << " " << name;
            }
        }
        EXPECT_EQ(bed->io(0)->modbusStation, c.station);
    }
}

TEST_F(ModbusRun, JobNamesComeFromTheIoRemoteControlsStations)
{
    // Stations count from 0 and jobs from 1: job 1 reads stations[0], job 10 reads stations[9].
    // Numbers outside 1 to 10 give an empty name.
    bed->io(0)->stations[0].name = "ST1";
    bed->io(0)->stations[9].name = "ST10";
    comm().coexistIOControl = true;
    EXPECT_EQ(comm().getModbusJobName(1, 1), "ST1");
    EXPECT_EQ(comm().getModbusJobName(1, 10), "ST10");
    EXPECT_EQ(comm().getModbusJobName(1, 11), "");
    EXPECT_EQ(comm().getModbusJobName(1, 0), "");
    EXPECT_EQ(comm().getModbusJobName(3, 1), "");  // no IO remote control
    // The chosen job's name shown to the PLC.
    comm().setHr(R::robotJobSet, 0, 10);
    // One pass carries the PLC's choice from robotJobSet to robotJobNum and fills in the matching
    // name.
    comm().runPass();
    EXPECT_EQ(comm().ir(R::robotJobNum), 10);
    // Two characters share a register, the first in the low byte. "ST10" becomes 0x5453 ('S' is
    // 0x53, 'T' is 0x54) followed by 0x3031.
    EXPECT_EQ(comm().ir(R::jobNameCurrent, 0), 'S' | ('T' << 8));
    EXPECT_EQ(comm().ir(R::jobNameCurrent, 1), '1' | ('0' << 8));
    comm().coexistIOControl = false;
    // With the flag off the same job number is looked up in externProgramNames again.
    EXPECT_EQ(comm().getModbusJobName(1, 1), "MAIN");
}

TEST_F(ModbusRun, ResetRowsMoveTheUsableRobotsToTheirResetPosition)
{
    setCount(2);
    armTriggers();
    comm().coexistIOControl = true;
    setStatus(1, JOB_STOPPED, 1);
    // A servo error keeps robot 2 out of the reset for all robots, while robot 1 with state 1
    // takes part.
    setStatus(2, JOB_STOPPED, 2);
    comm().setHr(R::robotResetPosAll, 0, 3);
    (void)newLog();
    comm().runPass();
    EXPECT_TRUE(triggered(1, "posReset"));
    EXPECT_FALSE(triggered(2, "posReset"));
    // The reset rows return to 0 after the pass, not to 64 as the run rows do.
    EXPECT_EQ(comm().hr(R::robotResetPosAll), 0);
    EXPECT_NE(newLog().find("modbus控制:触发全部机器人复位"), std::string::npos);

    armTriggers();
    // Servo state 3 is accepted for a reset too, unlike the 2 above.
    setStatus(2, JOB_STOPPED, 3);
    comm().setHr(R::robotResetPosSingle, 1, 1);
    comm().runPass();
    EXPECT_FALSE(triggered(1, "posReset"));
    EXPECT_TRUE(triggered(2, "posReset"));
    EXPECT_EQ(comm().hr(R::robotResetPosSingle, 1), 0);
    EXPECT_NE(newLog().find("modbus控制:机器人2触发复位"), std::string::npos);

    // Without it the reset move is started at once.
    comm().coexistIOControl = false;
    (void)take();
    comm().setHr(R::robotResetPosSingle, 0, 1);
    comm().runPass();
    // The direct way leaves one instruction with the robots and one request with the pendant. The
    // sizes are asserted because the checks below index the first request.
    ASSERT_EQ(bed->robots_.instructions.size(), 1u);
    const std::vector<std::string> queued = take();
    ASSERT_EQ(queued.size(), 1u);
    // The reset move runs without a job file, which sets this request apart from a program start.
    EXPECT_NE(queued[0].find("\"noFileRun\":true"), std::string::npos) << queued[0];
    EXPECT_NE(queued[0].find("\"robot\":1"), std::string::npos) << queued[0];
}

TEST_F(ModbusRun, StateRowsShowTheResetPositionAndTheContinueFlag)
{
    setCount(2);
    // Robot 1 stands at its reset position, robot 2 50 degrees off it.
    bed->io(0)->pos.fill(0.0);
    robots[1]->continuableState = 1;
    comm().updateStateRegisters();
    // The register reads 0 for robot 1, which stands at the position, and 1 for robot 2, which is
    // away from it.
    EXPECT_EQ(comm().ir(R::robotAtResetPos, 0), 0);
    EXPECT_EQ(comm().ir(R::robotAtResetPos, 1), 1);
    EXPECT_EQ(comm().ir(R::continuable, 0), 0);
    EXPECT_EQ(comm().ir(R::continuable, 1), 1);
    // Once the IO control records are gone, robot 1 reads 1 although it has not moved.
    clearIoControlRecords();
    // The continue flag follows the robot's own state, so it has to be changed separately from the
    // records.
    robots[1]->continuableState = 0;
    comm().updateStateRegisters();
    EXPECT_EQ(comm().ir(R::robotAtResetPos, 0), 1);
    EXPECT_EQ(comm().ir(R::continuable, 1), 0);
}
