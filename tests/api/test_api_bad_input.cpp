// Every function of the interface given null pointers, NaN, infinities, negative and huge
// numbers and overlong texts: each answers with a code, writes no file and moves no robot,
// also while two threads call at once.
#include <json/value.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "api_cell.h"
#include "foundation/messages/message_record.h"
#include "joblang/command_condition.h"
#include "jobs/robot_job.h"

namespace apibadinput {

using apitest::ApiCell;

// Calls the API with out-of-range integers, non-finite and huge doubles, null pointers and
// overlong strings, and compares each answer with the code listed beside the call. Most calls
// stand in tables of labelled lambdas; one runner executes a table and checks after each row that
// the cell's files and the robot's joints are as before. The tests first make the robot able to
// move, so that standing still means a refusal and not a missing servo. Two threads calling at
// once, conditions on missing variables and teach-mode steps have tests of their own.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One table row: the label shown in a failure, the call, and the exact code it must return.
// Functions that return nothing are wrapped in a lambda that returns 0, so such a row passes when
// the call comes back and the runner's file and joint checks hold.
struct BadCall {
    const char* what;
    std::function<int()> call;
    int code;
};

// Maps each file name below root to its text, so two snapshots can be compared by name and
// content. The listed names are logs, dumps and backups, which can change while calls are merely
// refused, so they stay out of the comparison.
std::map<std::string, std::string> cellFiles(const std::string& root)
{
    std::map<std::string, std::string> files;
    samplecell::snapshot(root, files, {"log", "dump_log", "robotd.out", "ecmasterlog", "backUp"});
    return files;
}

// The value-initialised position is zero apart from coord and one value, which keeps a refusal
// tied to that value. position(1, -10000.5, 5) is a base pose whose sixth value alone is out of
// bounds.
Zyl_Position position(int coord, double first = 0.0, int index = 0)
{
    Zyl_Position p{};
    p.coord = coord;
    p.values[index] = first;
    return p;
}

// Same idea for external axes, with the chosen value in the first place.
Zyl_SyncPosition syncPosition(int coord, double first = 0.0)
{
    Zyl_SyncPosition p{};
    p.coord = coord;
    p.values[0] = first;
    return p;
}

// Every value of the position set to v.
Zyl_Position everywhere(int coord, double v)
{
    Zyl_Position p{};
    p.coord = coord;
    // Goes through the whole array, the seventh value included, unlike the pose checks that look
    // at six.
    for (double& x : p.values) x = v;
    return p;
}

// A read refused: its code when it left the output as it was, else 1.
int untouched(double& out, int code)
{
    // out is a reference and the API call is evaluated as the other argument, so the comparison
    // sees what the call left behind. 12.5 has an exact binary form, which makes == sound here.
    const bool same = out == 12.5;
    // Put back for the next row, since the rows share one variable; otherwise one overwritten
    // output would make the following rows fail as well.
    out = 12.5;
    return same ? code : 1;
}

// A valid handler, so that registering it can only be refused because of the command number.
void noHandler(const std::string& /*payload*/) {}

// The robot's joints now; false when they cannot be read.
bool joints(Zyl_Position& out) { return Zyl_GetCurrentPos(0, out) == 0; }

bool sameJoints(const Zyl_Position& a, const Zyl_Position& b)
{
    // Compares the first six values and leaves the seventh out, as the robot of these tests has
    // six axes. The margin of 1e-6 allows for rounding between two reads.
    for (int i = 0; i < 6; ++i)
        if (std::fabs(a.values[i] - b.values[i]) > 1e-6) return false;
    return true;
}

// Run mode, servos ready: a move that slipped through would run.
void readyToMove()
{
    // The controller must have finished starting before the mode and the servos are set. This is a
    // plain function with ASSERT macros, so a failure returns from here only and the caller has to
    // test HasFatalFailure().
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetControllerInitStatus() == 1; }, 30000));
    ASSERT_EQ(Zyl_SetOperationMode(2), 0);
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetOperationMode() == 2; }, 10000));
    ASSERT_EQ(Zyl_SetServoReadyStatus(1), 0);
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetServoState() == 1; }, 10000));
}

// Holds the table runner. The tests prepare the robot themselves, because the tables need
// different modes: run mode for most, teach mode for steps and jogs.
class ApiBadInput : public ApiCell {
protected:
    // Runs each call, then checks its code, that no file changed and that the robot stayed.
    void runTable(const std::vector<BadCall>& table)
    {
        // Joints at the start of the whole table. Rows are compared with this one reading, so
        // small shifts spread over several rows would still add up and show.
        Zyl_Position start{};
        ASSERT_TRUE(joints(start));
        // The state before the first row, used at the end: the files are watched for another 1.5 s
        // and the wait is expected to time out, since success would mean that something differs
        // from here.
        const std::map<std::string, std::string> seeded = cellFiles(m_root);
        for (const BadCall& c : table) {
            SCOPED_TRACE(c.what);
            // Taken anew for each row, so a changed file is reported under the row that changed it
            // and not again under the rows after it.
            const std::map<std::string, std::string> before = cellFiles(m_root);
            EXPECT_EQ(c.call(), c.code);
            const std::map<std::string, std::string> after = cellFiles(m_root);
            for (const auto& [name, text] : after) {
                // A file missing from the earlier snapshot counts as changed as well, which
                // catches newly created files. The end() test has to come first, as was may only
                // be dereferenced when the name was found.
                const auto was = before.find(name);
                EXPECT_TRUE(was != before.end() && was->second == text) << name << " changed";
            }
            // The loop above walks the later snapshot and cannot see a file that is gone, so
            // removals need this second pass over the earlier one.
            for (const auto& [name, text] : before) EXPECT_TRUE(after.count(name) != 0) << name << " removed";
            Zyl_Position now{};
            // Reading the joints must succeed too: a failed read counts as a failure and not as an
            // unmoved robot.
            EXPECT_TRUE(joints(now) && sameJoints(start, now));
            EXPECT_EQ(Zyl_IsRobotMoving(), 0);
        }
        // A task that writes or moves after the call would show up late.
        EXPECT_FALSE(daemontest::waitFor([&] { return cellFiles(m_root) != seeded; }, 1500));
        // Read after the watch on the files has run out, which gives a motion started by a late
        // task time to show.
        Zyl_Position last{};
        EXPECT_TRUE(joints(last) && sameJoints(start, last));
    }
};

// Covers controller state, run and job calls, jogging, conversions, inputs and outputs, global
// variables, messages and user commands. Mode and servos are ready before the table starts, so a
// bad argument cannot hide behind a refusal for the state; rows that do expect a state refusal
// list -103.
TEST_F(ApiBadInput, ControllerRunsJobsAndTeachFunctions)
{
    connectPendant();
    readyToMove();
    if (HasFatalFailure()) return;
    // A job open in the editor, so that line numbers reach its checks.
    ASSERT_EQ(Zyl_OpenJobfile("DEMO"), 0);
    // Outputs shared by the rows through reference captures, which is why they are declared before
    // the table and outlive it.
    Zyl_Position out{};
    Zyl_MsgData msg;
    std::string text;
    // Must equal the constant in untouched(), or the first analog read would be reported as having
    // written its output.
    double value = 12.5;
    // Names with a NUL are built with an explicit length, since a plain literal would end at the
    // NUL: "AB\0CD" with length 5 keeps five characters. 1 << 20 gives 1048576 characters. Bad
    // arguments mostly give -101, an unknown global position number gives -102, and a step outside
    // teach mode gives -103 in spite of its bad line number. Checking a name outside the folder
    // answers 0, the same as "not there", and not an error.
    const std::vector<BadCall> table = {
        {"log of a null format",
         [] {
             // The function returns nothing, so the 0 below stands for having come back from a
             // null format.
             Zyl_LogInfo(nullptr);
             return 0;
         },
         0},
        {"delay of INT_MIN", [] { return Zyl_Delay(INT_MIN); }, -101},
        {"servo ready INT_MAX", [] { return Zyl_SetServoReadyStatus(INT_MAX); }, -101},
        {"servo ready -1", [] { return Zyl_SetServoReadyStatus(-1); }, -101},
        {"mode INT_MIN", [] { return Zyl_SetOperationMode(INT_MIN); }, -101},
        {"mode INT_MAX", [] { return Zyl_SetOperationMode(INT_MAX); }, -101},
        {"start of no job", [] { return Zyl_StartRunJobfile(""); }, -101},
        {"start of a missing job", [] { return Zyl_StartRunJobfile("NOSUCHJOB"); }, -101},
        {"start of a job outside the folder", [] { return Zyl_StartRunJobfile("../../config/controller"); }, -101},
        {"start of a 1 MiB job name", [] { return Zyl_StartRunJobfile(std::string(1 << 20, 'J')); }, -101},
        {"step outside teach mode", [] { return Zyl_StepRunJobfile("DEMO", INT_MIN); }, -103},
        {"cycles -1", [] { return Zyl_SetCycleIndex(-1); }, -101},
        {"cycles INT_MIN", [] { return Zyl_SetCycleIndex(INT_MIN); }, -101},
        {"create with an empty name", [] { return Zyl_CreateJobfile(""); }, -101},
        {"create with a NUL in the name", [] { return Zyl_CreateJobfile(std::string("AB\0CD", 5)); }, -101},
        {"create of a 1 MiB name", [] { return Zyl_CreateJobfile(std::string(1 << 20, 'J')); }, -101},
        {"open leaving the folder", [] { return Zyl_OpenJobfile("../../config/controller"); }, -101},
        {"open of a 1 MiB name", [] { return Zyl_OpenJobfile(std::string(1 << 20, 'J')); }, -101},
        {"delete with a NUL in the name", [] { return Zyl_DeleteJobfile(std::string("DEMO\0X", 6)); }, -101},
        {"check of an empty name", [] { return Zyl_CheckJobfile(""); }, -101},
        {"check of a name outside the folder", [] { return Zyl_CheckJobfile("../../config/controller"); }, 0},
        {"delete of line 0", [] { return Zyl_DeleteJobfileLine(0); }, -101},
        {"delete of line -1", [] { return Zyl_DeleteJobfileLine(-1); }, -101},
        {"delete of line INT_MIN", [] { return Zyl_DeleteJobfileLine(INT_MIN); }, -101},
        {"delete of line INT_MAX", [] { return Zyl_DeleteJobfileLine(INT_MAX); }, -101},
        {"jog speed 0", [] { return Zyl_SetJogSpeed(0); }, -101},
        {"jog speed INT_MIN", [] { return Zyl_SetJogSpeed(INT_MIN); }, -101},
        {"jog speed INT_MAX", [] { return Zyl_SetJogSpeed(INT_MAX); }, -101},
        {"run speed 0", [] { return Zyl_SetRunSpeed(0); }, -101},
        {"run speed INT_MAX", [] { return Zyl_SetRunSpeed(INT_MAX); }, -101},
        {"coordinate -1", [] { return Zyl_SetCurrentCoord(-1); }, -101},
        {"coordinate INT_MAX", [] { return Zyl_SetCurrentCoord(INT_MAX); }, -101},
        {"jog axis 0", [] { return Zyl_JogMove(0, 1); }, -101},
        {"jog axis INT_MIN", [] { return Zyl_JogMove(INT_MIN, 1); }, -101},
        {"jog direction INT_MAX", [] { return Zyl_JogMove(1, INT_MAX); }, -101},
        {"jog of axis 99, which the robot does not have", [] { return Zyl_JogMove(99, 1); }, -101},
        {"jog of axis 7 of a six-axis robot", [] { return Zyl_JogMove(7, -1); }, -101},
        {"position in coordinate -1", [&out] { return Zyl_GetCurrentPos(-1, out); }, -101},
        {"position in coordinate INT_MAX", [&out] { return Zyl_GetCurrentPos(INT_MAX, out); }, -101},
        {"joints with infinity", [&out] { return Zyl_JointToCartesian(position(0, kInf, 5), out); }, -101},
        {"joints with -infinity in the seventh", [&out] { return Zyl_JointToCartesian(position(0, -kInf, 6), out); },
         -101},
        {"joints in coordinate INT_MIN", [&out] { return Zyl_JointToCartesian(position(INT_MIN), out); }, -101},
        {"pose with infinity", [&out] { return Zyl_CartesianToJoint(position(1, kInf, 2), out); }, -101},
        {"pose in coordinate 0", [&out] { return Zyl_CartesianToJoint(position(0), out); }, -101},
        {"pose of 1e308", [&out] { return Zyl_CartesianToJoint(everywhere(1, 1e308), out); }, -101},
        {"joints of -1e308", [&out] { return Zyl_JointToCartesian(everywhere(0, -1e308), out); }, -101},
        {"digital output INT_MIN", [] { return Zyl_SetDigitalOutput(INT_MIN, 1); }, -101},
        {"digital output INT_MAX", [] { return Zyl_SetDigitalOutput(INT_MAX, 1); }, -101},
        {"digital output 0", [] { return Zyl_SetDigitalOutput(0, 0); }, -101},
        {"digital output read INT_MIN", [] { return Zyl_GetDigitalOutput(INT_MIN); }, -1},
        {"digital input read INT_MAX", [] { return Zyl_GetDigitalInput(INT_MAX); }, -1},
        {"analog output -infinity", [] { return Zyl_SetAnalogOutput(1, -kInf); }, -101},
        {"analog output INT_MAX", [] { return Zyl_SetAnalogOutput(INT_MAX, 1.0); }, -101},
        {"analog output read INT_MIN", [&value] { return untouched(value, Zyl_GetAnalogOutput(INT_MIN, value)); },
         -101},
        {"analog input read INT_MAX", [&value] { return untouched(value, Zyl_GetAnalogInput(INT_MAX, value)); }, -101},
        {"analog input read -1", [&value] { return untouched(value, Zyl_GetAnalogInput(-1, value)); }, -101},
        {"analog output read of a port no board carries",
         [&value] { return untouched(value, Zyl_GetAnalogOutput(3, value)); }, -101},
        {"CAN write of null",
         [] {
             // Has no return value to compare, unlike the read of the next row, which reports a
             // null buffer with -101.
             Zyl_CanWrite(nullptr);
             return 0;
         },
         0},
        {"CAN read into null", [] { return Zyl_CanRead(nullptr); }, -101},
        {"CAN bit rate -1",
         [] {
             // Three calls without a return value share one row. Should one of them store a
             // nonsense bit rate or id in a file, the runner's snapshot would show it.
             Zyl_CanSetBaudRate(-1);
             Zyl_CanSetBaudRate(INT_MIN);
             Zyl_CanSetId(INT_MIN, INT_MAX);
             return 0;
         },
         0},
        {"global bool 0", [] { return Zyl_SetGlobalBool(0, true); }, -101},
        {"global int INT_MIN", [] { return Zyl_SetGlobalInt(INT_MIN, 1); }, -101},
        {"global int 1000", [] { return Zyl_SetGlobalInt(1000, 1); }, -101},
        {"global double NaN", [] { return Zyl_SetGlobalDouble(1, kNaN); }, -101},
        {"global double -infinity", [] { return Zyl_SetGlobalDouble(1, -kInf); }, -101},
        {"global double INT_MAX", [] { return Zyl_SetGlobalDouble(INT_MAX, 1.0); }, -101},
        {"global reads out of range",
         [] {
             // These getters have no error code: a number out of range reads as false, 0 or 0.0.
             // The conditional operator binds weaker than ||, so the row returns 1 as soon as one
             // of the three reads gives something else.
             return Zyl_GetGlobalBool(INT_MIN) || Zyl_GetGlobalInt(1000) != 0 || Zyl_GetGlobalDouble(-1) != 0.0 ? 1 : 0;
         },
         0},
        {"global position name INT_MIN", [&text] { return Zyl_GetGlobalPosName(INT_MIN, text); }, -102},
        {"global position INT_MAX", [] { return Zyl_SetGlobalPos(INT_MAX, position(0)); }, -102},
        {"global position NaN", [] { return Zyl_SetGlobalPos(1, position(0, kNaN, 6)); }, -101},
        {"global position infinity", [] { return Zyl_SetGlobalPos(1, position(1, kInf, 3)); }, -101},
        {"global position in coordinate INT_MAX", [] { return Zyl_SetGlobalPos(1, position(INT_MAX)); }, -101},
        {"global position in coordinate -1", [] { return Zyl_SetGlobalPos(1, position(-1)); }, -101},
        {"global position of 1e308 everywhere", [] { return Zyl_SetGlobalPos(1, everywhere(1, 1e308)); }, -101},
        {"global position with a seventh value of 1e308", [] { return Zyl_SetGlobalPos(1, position(0, 1e308, 6)); },
         -101},
        {"global position beyond the pendant's bound", [] { return Zyl_SetGlobalPos(1, position(1, -10000.5, 5)); },
         -101},
        {"global position note of -1", [] { return Zyl_SetGlobalPosNote(-1, "n"); }, -102},
        {"global position read 1000", [&out] { return Zyl_GetGlobalPos(1000, out); }, -102},
        {"global position note read INT_MIN", [&text] { return Zyl_GetGlobalPosNote(INT_MIN, text); }, -102},
        {"message 0", [&msg] { return Zyl_GetMsgFromDeque(0, msg); }, -101},
        {"message INT_MIN", [&msg] { return Zyl_GetMsgFromDeque(INT_MIN, msg); }, -101},
        {"message INT_MAX", [&msg] { return Zyl_GetMsgFromDeque(INT_MAX, msg); }, -101},
        {"user message kind -1", [] { return Zyl_SendUserMsg(-1, "x"); }, -101},
        {"user message kind INT_MAX", [] { return Zyl_SendUserMsg(INT_MAX, "x"); }, -101},
        {"user message of 1 MiB", [] { return Zyl_SendUserMsg(0, std::string(1 << 20, 'm')); }, -101},
        {"current line with a 1 MiB job name", [] { return Zyl_SendCurrentLine(std::string(1 << 20, 'J'), 1); }, -101},
        {"user command below the range", [] { return Zyl_SendUserCommand(0x91FF, "x"); }, -101},
        {"user command INT_MIN", [] { return Zyl_SendUserCommand(INT_MIN, "x"); }, -101},
        {"user command of 1 MiB", [] { return Zyl_SendUserCommand(0x9200, std::string(1 << 20, 'd')); }, -101},
        {"user command handler INT_MAX", [] { return registerUserCommand(INT_MAX, noHandler); }, -101},
        {"user command handler 0x920F", [] { return registerUserCommand(0x920F, noHandler); }, -101},
        {"null message callback", [] { return Zyl_SetMsgNotifyCallback(nullptr); }, -101},
        {"null user callback", [] { return Zyl_SetUserCallback(nullptr); }, -101},
        {"user callback with none set",
         [] {
             // Comes after the row that tries to set a null callback. With that refused, no
             // callback is set, and the call has to return without doing anything.
             Zyl_CallUserCallback();
             return 0;
         },
         0},
    };
    // Runs while the job DEMO is open, so a line deleted by mistake would show as a changed file.
    runTable(table);
}

// Sends bad targets, speeds, ports, timers and line numbers through the four ways to give an
// instruction: start it at once, queue it, insert it into the open job, or assemble it as JSON.
// The four take the same kinds of argument, so a range checked in one of them says nothing about
// the others.
TEST_F(ApiBadInput, MovesAndInstructions)
{
    readyToMove();
    if (HasFatalFailure()) return;
    // The insert rows need an open job, so that they are refused for their line number or value
    // and not for the lack of a job.
    ASSERT_EQ(Zyl_OpenJobfile("DEMO"), 0);
    // The robot's present joints serve as the valid target: a row that spoils one other argument
    // can be refused for that argument alone.
    Zyl_Position here{};
    ASSERT_TRUE(joints(here));
    // Copies the current joints and replaces one value, so at(6, kNaN) differs from a valid target
    // in its seventh value only. here is captured by value and stays as it was.
    const auto at = [here](int index, double v) {
        Zyl_Position p = here;
        p.values[index] = v;
        return p;
    };
    // Output of the assembling rows, just as condition below is for the rows that build a
    // condition; neither content is checked.
    Json::Value json;
    CommandCondition condition;
    // A valid external position, coordinate 0 with zero values, for rows where another argument is
    // the bad one.
    const Zyl_SyncPosition ext0 = syncPosition(0);
    const std::vector<BadCall> table = {
        {"MOVJ to NaN", [&] { return Zyl_MoveJToPos(10, at(0, kNaN), 50, 50); }, -101},
        {"MOVJ to infinity", [&] { return Zyl_MoveJToPos(10, at(5, kInf), 50, 50); }, -101},
        {"MOVJ to a NaN seventh value", [&] { return Zyl_MoveJToPos(10, at(6, kNaN), 50, 50); }, -101},
        {"MOVJ at speed INT_MIN", [&] { return Zyl_MoveJToPos(INT_MIN, here, 50, 50); }, -101},
        {"MOVJ at speed INT_MAX", [&] { return Zyl_MoveJToPos(INT_MAX, here, 50, 50); }, -101},
        {"MOVJ with acceleration INT_MAX", [&] { return Zyl_MoveJToPos(10, here, INT_MAX, 50); }, -101},
        {"MOVJ with deceleration -1", [&] { return Zyl_MoveJToPos(10, here, 50, -1); }, -101},
        {"MOVJ in coordinate INT_MAX",
         [&] {
             // The joints stay valid and only the coordinate number is wrong, so the refusal
             // cannot come from a limit of an axis.
             Zyl_Position p = here;
             p.coord = INT_MAX;
             return Zyl_MoveJToPos(10, p, 50, 50);
         },
         -101},
        {"MOVL to -infinity", [&] { return Zyl_MoveLToPos(100, at(1, -kInf), 50, 50); }, -101},
        {"MOVL at speed 0", [&] { return Zyl_MoveLToPos(0, here, 50, 50); }, -101},
        {"MOVL at speed INT_MIN", [&] { return Zyl_MoveLToPos(INT_MIN, here, 50, 50); }, -101},
        {"MOVJ to 1e308 joints", [&] { return Zyl_MoveJToPos(10, everywhere(0, 1e308), 50, 50); }, -101},
        {"MOVJ past axis 1's limit", [&] { return Zyl_MoveJToPos(10, at(0, 1000), 50, 50); }, -101},
        {"MOVL to a tool-frame target the limit test finds out of reach",
         [&] {
             // Begins with zeros in the tool frame, coordinate 2, and sets 5000 as the first
             // value, far beyond the robot.
             Zyl_Position far = everywhere(2, 0);
             far.values[0] = 5000;
             // Starts as true, so a reach test that answered 0 without writing its result would
             // end the row with 1, which is not the expected code.
             bool reachable = true;
             // The row holds only if the reach test and the move agree: the target must first be
             // reported as out of reach, and then the move to the same target must be refused.
             if (Zyl_PosReachable(far, {}, &reachable) != 0 || reachable) return 1;
             return Zyl_MoveLToPos(100, far, 50, 50);
         },
         -101},
        {"MOVL to a base pose of 1e308", [&] { return Zyl_MoveLToPos(100, everywhere(1, 1e308), 50, 50); }, -101},
        {"MOVJEXT past axis 1's limit", [&] { return Zyl_MoveJEXTToPos(10, at(0, -1000), ext0, 50, 50); }, -101},
        {"queued MOVJ of 1e308 joints", [&] { return Zyl_QueueMOVJCmd(10, 50, 50, everywhere(0, 1e308), 0, 0); }, -101},
        {"queued MOVL of a pose beyond the bound",
         [&] { return Zyl_QueueMOVLCmd(100, 50, 50, position(1, 20000.0), 0, 0); }, -101},
        {"inserted MOVC of 1e308", [&] { return Zyl_InsertMOVCCmd(1, 100, 50, 50, everywhere(1, 1e308), 0, 0); }, -101},
        {"queued MOVJEXT of 1e308 joints",
         [&] { return Zyl_QueueMOVJEXTCmd(10, 50, 50, everywhere(0, 1e308), ext0, 0, 0); }, -101},
        {"MOVJEXT with NaN external axis", [&] { return Zyl_MoveJEXTToPos(10, here, syncPosition(0, kNaN), 50, 50); },
         -101},
        {"MOVLEXT with infinity", [&] { return Zyl_MoveLEXTToPos(10, at(2, kInf), ext0, 50, 50); }, -101},
        {"MOVLEXT in external coordinate INT_MAX",
         [&] { return Zyl_MoveLEXTToPos(10, here, syncPosition(INT_MAX), 50, 50); }, -101},
        {"queued MOVJ NaN", [&] { return Zyl_QueueMOVJCmd(10, 50, 50, at(0, kNaN), 0, 0); }, -101},
        {"queued MOVL pl INT_MAX", [&] { return Zyl_QueueMOVLCmd(100, 50, 50, here, INT_MAX, 0); }, -101},
        {"queued MOVC speed INT_MIN", [&] { return Zyl_QueueMOVCCmd(INT_MIN, 50, 50, here, 0, 0); }, -101},
        {"queued IMOV infinity", [&] { return Zyl_QueueIMOVCmd(10, 50, 50, at(4, -kInf), 0, 0); }, -101},
        {"queued MOVJEXT NaN", [&] { return Zyl_QueueMOVJEXTCmd(10, 50, 50, here, syncPosition(0, kNaN), 0, 0); },
         -101},
        {"queued MOVLEXT external coordinate -1",
         [&] { return Zyl_QueueMOVLEXTCmd(10, 50, 50, here, syncPosition(-1), 0, 0); }, -101},
        {"queued MOVCEXT acceleration 0", [&] { return Zyl_QueueMOVCEXTCmd(10, 0, 50, here, ext0, 0, 0); }, -101},
        {"queued DOUT port INT_MIN", [] { return Zyl_QueueDOUTCmd(INT_MIN, 1); }, -101},
        {"queued DOUT value INT_MAX", [] { return Zyl_QueueDOUTCmd(1, INT_MAX); }, -101},
        {"queued TIMER NaN", [] { return Zyl_QueueTIMERCmd(kNaN); }, -101},
        {"queued TIMER infinity", [] { return Zyl_QueueTIMERCmd(kInf); }, -101},
        {"queued TIMER -1", [] { return Zyl_QueueTIMERCmd(-1); }, -101},
        {"queued WAIT NaN timeout", [] { return Zyl_QueueWAITCmd(1, 1, kNaN, false); }, -101},
        {"queued WAIT infinite timeout", [] { return Zyl_QueueWAITCmd(1, 1, kInf, false); }, -101},
        {"queued WAIT port INT_MIN", [] { return Zyl_QueueWAITCmd(INT_MIN, 1, 1.0, false); }, -101},
        {"queued UNTIL value 2", [] { return Zyl_QueueUNTILCmd(1, 2); }, -101},
        {"queued IF port 0", [] { return Zyl_QueueIFCmd(0, 1); }, -101},
        {"queued PALON pallet INT_MAX", [] { return Zyl_QueuePALONCmd(INT_MAX, 0, 0, 0, 0); }, -101},
        {"queued PALON variable -1", [] { return Zyl_QueuePALONCmd(1, 0, -1, 0, 0); }, -101},
        {"queued PALOFF variable 101", [] { return Zyl_QueuePALOFFCmd(1, 101); }, -101},
        {"queued PALGRIPPER tool INT_MIN", [] { return Zyl_QueuePALGRIPPERCmd(1, INT_MIN); }, -101},
        {"queued PALCLEAR pallet 0", [] { return Zyl_QueuePALCLEARCmd(0); }, -101},
        {"queued PALENTER move kind 4", [] { return Zyl_QueuePALENTERCmd(1, 4, 10, 50, 50, 0); }, -101},
        {"queued PALSHIFT speed INT_MAX", [] { return Zyl_QueuePALSHIFTCmd(1, 1, INT_MAX, 50, 50, 0); }, -101},
        {"queued PALREAL pl -1", [] { return Zyl_QueuePALREALCmd(1, 2, 100, 50, 50, -1); }, -101},
        {"inserted MOVJ before line 0", [&] { return Zyl_InsertMOVJCmd(0, 10, 50, 50, here, 0, 0); }, -101},
        {"inserted MOVL before line INT_MIN", [&] { return Zyl_InsertMOVLCmd(INT_MIN, 100, 50, 50, here, 0, 0); },
         -101},
        {"inserted MOVC before line INT_MAX", [&] { return Zyl_InsertMOVCCmd(INT_MAX, 100, 50, 50, here, 0, 0); },
         -101},
        {"inserted IMOV NaN", [&] { return Zyl_InsertIMOVCmd(1, 10, 50, 50, at(0, kNaN), 0, 0); }, -101},
        {"inserted DOUT before line -1", [] { return Zyl_InsertDOUTCmd(-1, 1, 1); }, -101},
        {"inserted TIMER before line INT_MAX", [] { return Zyl_InsertTIMERCmd(INT_MAX, 1.0); }, -101},
        {"inserted TIMER NaN", [] { return Zyl_InsertTIMERCmd(1, kNaN); }, -101},
        {"inserted ENDUNTIL before line INT_MIN", [] { return Zyl_InsertENDUNTILCmd(INT_MIN); }, -101},
        {"inserted ELSE before line 0", [] { return Zyl_InsertELSECmd(0); }, -101},
        {"inserted ENDIF before line INT_MAX", [] { return Zyl_InsertENDIFCmd(INT_MAX); }, -101},
        {"inserted USERDEFINE before line -1", [] { return Zyl_InsertUSERDEFINECmd(-1, 1); }, -101},
        {"inserted PALON before line INT_MAX", [] { return Zyl_InsertPALONCmd(INT_MAX, 1, 0, 0, 0, 0); }, -101},
        {"inserted PALOFF before line 0", [] { return Zyl_InsertPALOFFCmd(0, 1, 0); }, -101},
        {"inserted PALGRIPPER before line -1", [] { return Zyl_InsertPALGRIPPERCmd(-1, 1, 1); }, -101},
        {"inserted PALCLEAR before line INT_MIN", [] { return Zyl_InsertPALCLEARCmd(INT_MIN, 1); }, -101},
        {"inserted PALENTER before line INT_MAX", [] { return Zyl_InsertPALENTERCmd(INT_MAX, 1, 1, 10, 50, 50, 0); },
         -101},
        {"inserted PALSHIFT before line 0", [] { return Zyl_InsertPALSHIFTCmd(0, 1, 1, 10, 50, 50, 0); }, -101},
        {"inserted PALREAL before line -1", [] { return Zyl_InsertPALREALCmd(-1, 1, 1, 10, 50, 50, 0); }, -101},
        {"inserted WAIT -infinite timeout", [] { return Zyl_InsertWAITCmd(1, 1, 1, -kInf, true); }, -101},
        {"inserted UNTIL before line INT_MAX", [] { return Zyl_InsertUNTILCmd(INT_MAX, 1, 1); }, -101},
        {"inserted IF before line 0", [] { return Zyl_InsertIFCmd(0, 1, 1); }, -101},
        {"inserted MOVJEXT NaN", [&] { return Zyl_InsertMOVJEXTCmd(1, 10, 50, 50, here, syncPosition(0, kNaN), 0, 0); },
         -101},
        {"inserted MOVLEXT before line INT_MIN",
         [&] { return Zyl_InsertMOVLEXTCmd(INT_MIN, 10, 50, 50, here, ext0, 0, 0); }, -101},
        {"inserted MOVCEXT before line INT_MAX",
         [&] { return Zyl_InsertMOVCEXTCmd(INT_MAX, 10, 50, 50, here, ext0, 0, 0); }, -101},
        {"assembled PAL move selector INT_MIN",
         [&json] { return Zyl_AssemblyPALMoveCmd(json, INT_MIN, 1, 1, 10, 50, 50, 0); }, -101},
        {"condition of left type INT_MAX", [&condition] { return Zyl_MakeCondition(condition, INT_MAX, 1, 0, 0, 0); },
         -101},
        {"condition of left type 0", [&condition] { return Zyl_MakeCondition(condition, 0, 1, 0, 0, 0); }, -101},
        {"input condition port INT_MIN", [&condition] { return Zyl_MakeDinCondition(condition, INT_MIN, 1); }, -101},
        {"assembled WAIT condition NaN timeout",
         [&json] { return Zyl_AssemblyWAITConditionCmd(json, 2, 1, 0, 0, 0, kNaN, false); }, -101},
        {"assembled UNTIL condition left type -1",
         [&json] { return Zyl_AssemblyUNTILConditionCmd(json, -1, 1, 0, 0, 0); }, -101},
        {"assembled IF condition left type 5", [&json] { return Zyl_AssemblyIFConditionCmd(json, 5, 1, 0, 0, 0); },
         -101},
        {"assembled IF of input INT_MAX value", [&json] { return Zyl_AssemblyIFCmd(json, 1, INT_MAX); }, -101},
        // The mode is closed: that refusal comes first.
        {"append of a null element",
         [] {
             // Answers -103 where an empty batch in the next row answers -101. Together the two
             // rows fix the order of the tests: empty batch, then mode, then elements.
             const std::vector<Zyl_InstrDataBase*> batch = {nullptr};
             return Zyl_AppendRunInstr(batch);
         },
         -103},
        {"append of nothing", [] { return Zyl_AppendRunInstr({}); }, -101},
        {"no-file queue of a null element after a good one",
         [] {
             // The good timer stands first, so a queue filled element by element would already
             // hold it when the null is met.
             Zyl_InstrDataTIMER timer;
             timer.time = 1.0;
             const std::vector<Zyl_InstrDataBase*> batch = {&timer, nullptr};
             return Zyl_AddInstrToNoFileRunqueue(batch);
         },
         -101},
        {"no-file queue of a NaN timer",
         [] {
             // A single element with nothing wrong but its time, which separates the value check
             // from the null check of the row above.
             Zyl_InstrDataTIMER timer;
             timer.time = kNaN;
             const std::vector<Zyl_InstrDataBase*> batch = {&timer};
             return Zyl_AddInstrToNoFileRunqueue(batch);
         },
         -101},
        {"no-file queue of a WAIT without its condition",
         [] {
             // Carries two bad values at once, a null condition and an infinite timeout. The
             // condition must not be dereferenced on the way to the refusal.
             Zyl_InstrDataWAIT wait(nullptr, kInf, false);
             const std::vector<Zyl_InstrDataBase*> batch = {&wait};
             return Zyl_AddInstrToNoFileRunqueue(batch);
         },
         -101},
        {"instructions of a job outside the folder",
         [] {
             // The path has no job ending and points to a configuration file; the name is refused
             // as in the start, open and step calls.
             std::vector<Zyl_InstrDataBase*> objects;
             return Zyl_ReadJobfileInstrData("../../config/controller", objects);
         },
         -101},
        {"instructions of an empty name",
         [] {
             std::vector<Zyl_InstrDataBase*> objects;
             return Zyl_ReadJobfileInstrData("", objects);
         },
         -101},
    };
    // The lambdas refer to locals of this test, so the table has to run before they go out of
    // scope.
    runTable(table);
    // Nothing of the refused calls was queued: the no-file run starts and ends at once, in place.
    EXPECT_EQ(Zyl_StartRunNoFlieRunqueue(), 0);
    // Starting an empty queue is accepted and falls back to status 0. A move left over from a
    // refused row would run now and show in the joints compared below.
    EXPECT_TRUE(daemontest::waitFor([] { return Zyl_GetRunStatus() == 0; }, 30000));
    Zyl_Position after{};
    EXPECT_TRUE(joints(after) && sameJoints(here, after));
}

// Covers the settings: robot type, servo maps, network, joint and jog parameters, frames and their
// calibration, range limits, collision thresholds, external axes and pallets. Many of these calls
// save to files when accepted, so the runner's file comparison matters here as much as the code.
TEST_F(ApiBadInput, ConfigurationParametersFramesRangeAndPallets)
{
    connectPendant();
    readyToMove();
    if (HasFatalFailure()) return;
    // Asserted because the arrays below have six elements and several rows count on axis 7 not
    // being there.
    const int axes = Zyl_GetRobotAxisNum();
    ASSERT_EQ(axes, 6);
    std::string a;
    std::string b;
    // Valid places for outputs in rows where a different pointer is null. Their values are not
    // looked at.
    int n1 = 0;
    int n2 = 0;
    int n3 = 0;
    // Zero-filled and four long. The row with INT_MAX grippers passes this array, so the count has
    // to be refused before it is used to read elements.
    int grippers[4] = {};
    // Receives the reach results, which no row looks at: for these targets just the code counts.
    bool flag = false;
    double values[60] = {};
    double zMax = 0;
    double zMin = 0;
    // 32 bits wide, enough for the 16 and 32 bit rows. The 64 bit row must be refused before a
    // value is stored, as eight bytes would not fit.
    uint32_t word = 0;
    Zyl_Position frame{};
    // Given several times to the calibration calls, it makes points that coincide. Three equal
    // points span no plane, so no user frame can be computed from them.
    const Zyl_Position pose = position(1, 100.0);
    const std::vector<int> sixServos = {1, 2, 3, 4, 5, 6};
    // Five values sit at 100 and the last is 99, one below the limit, so the row fails if the
    // check stops before the sixth element.
    const int lowTracking[6] = {100, 100, 100, 100, 100, 99};
    // An invalid group type. Rows that test the number of groups pass it too, and there the count
    // alone is already enough for a refusal.
    const int typeHuge[1] = {INT_MAX};
    const int zeroGripper[1] = {0};
    // The NaN is in the last place and needs a check of its own, since a comparison such as value
    // < 0 is false for NaN.
    const double nanThresholds[6] = {1, 1, 1, 1, 1, kNaN};
    // The bad value stands in the middle, between thresholds of 50 that would be taken.
    const double negativeThresholds[6] = {50, 50, -1, 50, 50, 50};
    const double nanJoints[6] = {kNaN, 0, 0, 0, 0, 0};
    // Several bounds are tried just past their edge: a tool of 2001 mm, a user frame at 10001 mm,
    // a turn of 4 radians, which is more than pi, and drive object index 0x10000, one more than 16
    // bits hold. Pallet counts of 50, 50 and 50 multiply to 125000 pieces and are refused for
    // their product. The two custom input and output rows answer -103, the refusal for the state,
    // although their arguments are bad too.
    const std::vector<BadCall> table = {
        {"robot type empty", [] { return Zyl_SetRobotTypeConfig(""); }, -101},
        {"robot type of 1 MiB", [] { return Zyl_SetRobotTypeConfig(std::string(1 << 20, 'R')); }, -101},
        {"robot type with a NUL", [] { return Zyl_SetRobotTypeConfig(std::string("R_GENERAL_6S\0X", 14)); }, -101},
        {"servo map empty", [] { return Zyl_SetServoMapRelation({}, {}); }, -101},
        {"servo map INT_MIN",
         [] {
             // Has the right length of six and five usable numbers, so the refusal must come from
             // the value of the first.
             return Zyl_SetServoMapRelation({INT_MIN, 2, 3, 4, 5, 6}, {});
         },
         -101},
        {"servo map of one million", [] { return Zyl_SetServoMapRelation(std::vector<int>(1000000, 0), {}); }, -101},
        {"external map of one million",
         [&] { return Zyl_SetServoMapRelation(sixServos, std::vector<int>(1000000, 0)); }, -101},
        {"grouped map of -1 groups", [&] { return Zyl_SetAllServoMapRelation(sixServos, -1, typeHuge, {}); }, -101},
        {"grouped map of INT_MAX groups",
         [&] { return Zyl_SetAllServoMapRelation(sixServos, INT_MAX, typeHuge, {{7}}); }, -101},
        {"grouped map without its types", [&] { return Zyl_SetAllServoMapRelation(sixServos, 1, nullptr, {{7}}); },
         -101},
        {"grouped map without its group", [&] { return Zyl_SetAllServoMapRelation(sixServos, 1, typeHuge, {}); }, -101},
        {"grouped map of group type INT_MAX", [&] { return Zyl_SetAllServoMapRelation(sixServos, 1, typeHuge, {{7}}); },
         -101},
        {"IO type of 1 MiB", [] { return Zyl_SetIOTypeConfig(std::string(1 << 20, 'i')); }, -101},
        {"custom outputs of null", [] { return Zyl_SetCustomDigitalOutputs(INT_MAX, nullptr); }, -103},
        {"custom inputs of -1", [] { return Zyl_SetCustomDigitalInputs(-1, nullptr); }, -103},
        {"interface name with a NUL",
         [] { return Zyl_SetNetworkAddress(std::string("eth0\0;x", 7), "10.0.0.2", "", ""); }, -101},
        {"address with a NUL", [] { return Zyl_SetNetworkAddress("eth0", std::string("10.0.0.2\0x", 10), "", ""); },
         -101},
        {"link parameters NaN",
         [] { return Zyl_SetRobotDHParam(kNaN, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }, -101},
        {"link parameters infinite pitch",
         [] { return Zyl_SetRobotDHParam(1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kInf); }, -101},
        {"joint INT_MIN", [] { return Zyl_SetJointParam(INT_MIN, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1); }, -101},
        {"joint INT_MAX", [] { return Zyl_SetJointParam(INT_MAX, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1); }, -101},
        {"joint NaN ratio", [] { return Zyl_SetJointParam(1, kNaN, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1); }, -101},
        {"joint infinite limit", [] { return Zyl_SetJointParam(1, 1, 1, kInf, 1, 1, 1, 1, 1, 1, 1, 1, 1); }, -101},
        {"joint 0", [] { return Zyl_SetJointParam(0, 80, 17, 170, -170, 3000, -3000, 1, -1, 5, -5, 1, 1); }, -101},
        {"joint ratio 1e308",
         [] { return Zyl_SetJointParam(1, 1e308, 17, 170, -170, 3000, -3000, 1, -1, 5, -5, 1, 1); }, -101},
        {"Cartesian speed 1e308", [] { return Zyl_SetDecareParam(1e308, 3, 3); }, -101},
        {"Cartesian NaN", [] { return Zyl_SetDecareParam(kNaN, 1, 1); }, -101},
        {"Cartesian -infinity", [] { return Zyl_SetDecareParam(1, 1, -kInf); }, -101},
        {"jog joint 0", [] { return Zyl_SetJogJointParam(0, 1, 1); }, -101},
        {"jog joint INT_MAX", [] { return Zyl_SetJogJointParam(INT_MAX, 1, 1); }, -101},
        {"jog joint NaN", [] { return Zyl_SetJogJointParam(1, kNaN, 1); }, -101},
        {"jog Cartesian infinity", [] { return Zyl_SetJogRectParam(kInf, 1); }, -101},
        {"jog sensitivity NaN", [] { return Zyl_SetJogSensitivity(kNaN); }, -101},
        {"jog sensitivity infinity", [] { return Zyl_SetJogSensitivity(kInf); }, -101},
        {"jog sensitivity -1", [] { return Zyl_SetJogSensitivity(-1); }, -101},
        {"resolution NaN", [] { return Zyl_SetAbsolutePosResolution(kNaN); }, -101},
        {"resolution -infinity", [] { return Zyl_SetAbsolutePosResolution(-kInf); }, -101},
        {"dynamic tracking of null", [] { return Zyl_SetDynamicTrackingError(nullptr); }, -101},
        {"static tracking below 100", [&] { return Zyl_SetStaticTrackingError(lowTracking); }, -101},
        {"speed limit INT_MIN", [] { return Zyl_SetSpeedLimit(INT_MIN, 100); }, -101},
        {"speed limit INT_MAX", [] { return Zyl_SetSpeedLimit(50, INT_MAX); }, -101},
        {"speed limit read into null", [&] { return Zyl_GetSpeedLimit(nullptr, &n1); }, -101},
        {"encoder reset -1", [] { return Zyl_EncoderReset(-1, false); }, -101},
        {"encoder reset INT_MAX", [] { return Zyl_EncoderReset(INT_MAX, true); }, -101},
        {"drive object axis 0", [&] { return Zyl_GetServoObjectValue(0, 0x6041, 0, &word, 16); }, -101},
        {"drive object axis INT_MAX", [&] { return Zyl_GetServoObjectValue(INT_MAX, 0x6041, 0, &word, 16); }, -101},
        {"drive object into null", [] { return Zyl_GetServoObjectValue(1, 0x6041, 0, nullptr, 16); }, -101},
        {"drive object of 64 bits", [&] { return Zyl_GetServoObjectValue(1, 0x6041, 0, &word, 64); }, -101},
        {"drive object of INT_MIN bits", [&] { return Zyl_GetServoObjectValue(1, 0x6041, 0, &word, INT_MIN); }, -101},
        {"drive object index -1", [&] { return Zyl_GetServoObjectValue(1, -1, 0, &word, 32); }, -101},
        {"drive object index 0x10000", [&] { return Zyl_GetServoObjectValue(1, 0x10000, 0, &word, 32); }, -101},
        {"drive object subindex 256", [&] { return Zyl_GetServoObjectValue(1, 0x6041, 256, &word, 32); }, -101},
        {"motor speeds into null", [] { return Zyl_GetActualMotorSpeed(nullptr); }, -101},
        {"follow errors into null", [] { return Zyl_GetFollowError(nullptr); }, -101},
        {"follow error peaks into null", [] { return Zyl_GetFollowErrorPeaks(nullptr); }, -101},
        {"user frame 0", [] { return Zyl_SetUserFrame(0, position(1)); }, -101},
        {"user frame INT_MAX", [] { return Zyl_SetUserFrame(INT_MAX, position(1)); }, -101},
        {"user frame NaN", [] { return Zyl_SetUserFrame(1, position(1, kNaN, 5)); }, -101},
        {"current user frame INT_MIN", [] { return Zyl_SetCurrentUserFrame(INT_MIN); }, -101},
        {"tool 10", [] { return Zyl_SetToolFrame(10, position(1)); }, -101},
        {"tool -infinity", [] { return Zyl_SetToolFrame(1, position(1, -kInf, 2)); }, -101},
        {"tool of 1e308 everywhere", [] { return Zyl_SetToolFrame(1, everywhere(1, 1e308)); }, -101},
        {"tool 2001 mm long", [] { return Zyl_SetToolFrame(1, position(1, 2001)); }, -101},
        {"tool turned by 4 radians", [] { return Zyl_SetToolFrame(1, position(1, 4, 5)); }, -101},
        {"user frame of 1e308 everywhere", [] { return Zyl_SetUserFrame(1, everywhere(1, 1e308)); }, -101},
        {"user frame 10001 mm away", [] { return Zyl_SetUserFrame(1, position(1, -10001, 1)); }, -101},
        {"current tool INT_MAX", [] { return Zyl_SetCurrentToolFrame(INT_MAX); }, -101},
        {"user frame read -1", [&] { return Zyl_GetUserFrame(-1, frame); }, -101},
        {"tool read INT_MAX", [&] { return Zyl_GetToolFrame(INT_MAX, frame); }, -101},
        {"user frame of NaN points",
         [&] { return Zyl_CalibrateUserFrame(1, position(1, kNaN), position(1, 1.0), position(1, 2.0)); }, -101},
        {"user frame of one point three times", [&] { return Zyl_CalibrateUserFrame(1, pose, pose, pose); }, -101},
        {"user frame INT_MIN of points", [&] { return Zyl_CalibrateUserFrame(INT_MIN, pose, pose, pose); }, -101},
        {"tool of INT_MAX points",
         [&] { return Zyl_CalibrateToolFrame(INT_MAX, pose, pose, pose, pose, pose, pose, pose); }, -101},
        {"tool of infinite points",
         [&] {
             // The infinity sits in the seventh value of the seventh point, the last place a check
             // of all points would come to.
             const Zyl_Position far = position(1, kInf, 6);
             return Zyl_CalibrateToolFrame(1, pose, pose, pose, pose, pose, pose, far);
         },
         -101},
        {"20-point position 0", [] { return Zyl_SetCalibrationWith20PointsPos(0, position(0)); }, -101},
        {"20-point position INT_MAX", [] { return Zyl_SetCalibrationWith20PointsPos(INT_MAX, position(0)); }, -101},
        {"20-point position NaN", [] { return Zyl_SetCalibrationWith20PointsPos(1, position(0, kNaN, 3)); }, -101},
        {"20-point position 1e308", [] { return Zyl_SetCalibrationWith20PointsPos(1, everywhere(0, 1e308)); }, -101},
        {"20-point apply to tool INT_MIN", [] { return Zyl_ApplyCalibrationWith20Points(INT_MIN); }, -101},
        {"reachable NaN joints",
         [&] {
             // NaN joints compare false with both limits of an axis, so a plain range test would
             // not notice them; the call has to look for NaN itself.
             Zyl_Position p = position(0, kNaN);
             return Zyl_PosReachable(p, {}, &flag);
         },
         -101},
        {"reachable NaN pose",
         [&] {
             // The same NaN in a base pose, coordinate 1, which has to be turned into joints
             // before limits can be tested.
             Zyl_Position p = position(1, kNaN);
             return Zyl_PosReachable(p, {}, &flag);
         },
         -101},
        {"reachable NaN external axis",
         [&] {
             // The robot's own target is all zeros and finite here, so the code has to come from
             // the external axis.
             Zyl_Position p = position(0);
             return Zyl_PosReachable(p, syncPosition(0, kNaN), &flag);
         },
         -101},
        {"reachable in coordinate INT_MAX",
         [&] {
             // An unknown coordinate number must be refused outright and not treated like one of
             // the known frames.
             Zyl_Position p = position(INT_MAX);
             return Zyl_PosReachable(p, {}, &flag);
         },
         -101},
        {"reachable in external coordinate -1",
         [&] {
             // Here the external coordinate is the only bad argument.
             Zyl_Position p = position(0);
             return Zyl_PosReachable(p, syncPosition(-1), &flag);
         },
         -101},
        {"reachable into null",
         [] {
             // The target is well formed, so the missing place for the answer is the sole reason
             // to refuse.
             Zyl_Position p = position(0);
             return Zyl_PosReachable(p, {}, nullptr);
         },
         -101},
        {"range NaN", [] { return Zyl_SetRobotRange(true, kNaN, false, 0, false, 0, false, 0, false, 0, false, 0); },
         -101},
        {"range -infinity",
         [] { return Zyl_SetRobotRange(false, 0, false, 0, false, 0, false, 0, false, 0, true, -kInf); }, -101},
        {"posture of null", [&] { return Zyl_GetPosConfig(nullptr, &n1); }, -101},
        {"posture into null", [&] { return Zyl_GetPosConfig(nanJoints, nullptr); }, -101},
        {"posture of NaN joints", [&] { return Zyl_GetPosConfig(nanJoints, &n1); }, -101},
        {"torques into null", [] { return Zyl_GetActualTorque(nullptr); }, -101},
        {"external torques into null", [] { return Zyl_GetSyncActualTorque(nullptr); }, -101},
        {"identification size 0", [&] { return Zyl_SetIdentifyTrajParam(0, 50, &zMax, &zMin); }, -101},
        {"identification speed INT_MAX", [&] { return Zyl_SetIdentifyTrajParam(50, INT_MAX, &zMax, &zMin); }, -101},
        {"identification into null", [&] { return Zyl_SetIdentifyTrajParam(50, 50, nullptr, &zMin); }, -101},
        {"identification errors into null", [] { return Zyl_GetDynamicIdentifyError(nullptr); }, -101},
        {"collision thresholds of null", [] { return Zyl_SetCollisionThreshold(nullptr); }, -101},
        {"collision thresholds NaN", [&] { return Zyl_SetCollisionThreshold(nanThresholds); }, -101},
        {"collision threshold negative", [&] { return Zyl_SetCollisionThreshold(negativeThresholds); }, -101},
        {"collision switch into null", [] { return Zyl_GetCollisionDetectSwitch(nullptr); }, -101},
        {"external groups -1", [] { return Zyl_SetSyncJointNum(-1, {}); }, -101},
        {"external groups INT_MAX",
         [] {
             // The count claims far more groups than the three types given. Trusting it would read
             // past the end of the list, as it would with 2 groups and one type in the next row.
             return Zyl_SetSyncJointNum(INT_MAX, {1, 1, 1});
         },
         -101},
        {"external groups without their types", [] { return Zyl_SetSyncJointNum(2, {1}); }, -101},
        {"external group type INT_MIN", [] { return Zyl_SetSyncJointNum(1, {INT_MIN}); }, -101},
        {"external joint INT_MAX", [] { return Zyl_SetSyncJointParam(INT_MAX, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1); },
         -101},
        {"external joint of no group", [] { return Zyl_SetSyncJointParam(0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1); },
         -101},
        {"external joint NaN", [] { return Zyl_SetSyncJointParam(1, 1, kNaN, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1); }, -101},
        {"external jog joint INT_MIN", [] { return Zyl_SetSyncJogJointParam(INT_MIN, 1, 1, 1); }, -101},
        {"external jog joint NaN", [] { return Zyl_SetSyncJogJointParam(1, 1, kNaN, 1); }, -101},
        {"external encoder reset INT_MAX", [] { return Zyl_SyncEncoderReset(INT_MAX, true); }, -101},
        {"external encoder reset -1", [] { return Zyl_SyncEncoderReset(-1, false); }, -101},
        {"external position in coordinate INT_MAX",
         [] {
             // Zero-filled output for a coordinate that does not exist; only the code is compared.
             Zyl_SyncPosition p{};
             return Zyl_GetCurrentSyncPos(INT_MAX, p);
         },
         -101},
        {"external follow axis INT_MAX", [] { return Zyl_StartSyncFollow(INT_MAX, 1.0); }, -101},
        {"external follow NaN", [] { return Zyl_StartSyncFollow(1, kNaN); }, -101},
        {"external single turn INT_MIN", [] { return Zyl_SetSyncSingleTurn(INT_MIN); }, -101},
        {"follow state into null", [] { return Zyl_IsSyncFollowRunning(nullptr); }, -101},
        {"pallet INT_MIN use", [] { return Zyl_Pallet_SetUsePalletType(INT_MIN, 0); }, -101},
        {"pallet use type INT_MAX", [] { return Zyl_Pallet_SetUsePalletType(1, INT_MAX); }, -101},
        {"pallet 10 use read", [] { return Zyl_Pallet_GetUsePalletType(10); }, -101},
        {"pallet grippers INT_MAX", [&] { return Zyl_Pallet_SetSimpleGripperParm(1, INT_MAX, grippers); }, -101},
        {"pallet grippers of null", [] { return Zyl_Pallet_SetSimpleGripperParm(1, 1, nullptr); }, -101},
        {"pallet gripper 0", [&] { return Zyl_Pallet_SetSimpleGripperParm(1, 1, zeroGripper); }, -101},
        {"pallet grippers read into null", [&] { return Zyl_Pallet_GetSimpleGripperParm(1, nullptr, grippers); }, -101},
        {"pallet point INT_MAX", [] { return Zyl_Pallet_SetSimplePosParm(1, INT_MAX, position(1)); }, -101},
        {"pallet point NaN", [] { return Zyl_Pallet_SetSimplePosParm(1, 0, position(1, kNaN, 4)); }, -101},
        {"pallet point in joints", [] { return Zyl_Pallet_SetSimplePosParm(1, 0, position(0)); }, -101},
        {"pallet point of 1e308", [] { return Zyl_Pallet_SetSimplePosParm(1, 0, everywhere(1, 1e308)); }, -101},
        {"pallet point read -1", [&] { return Zyl_Pallet_GetSimplePosParm(1, -1, frame); }, -101},
        {"pallet counts INT_MIN", [] { return Zyl_Pallet_SetSimpleNumParm(1, INT_MIN, 1, 1); }, -101},
        {"pallet counts INT_MAX", [] { return Zyl_Pallet_SetSimpleNumParm(1, 1, 1, INT_MAX); }, -101},
        {"pallet counts read into null", [&] { return Zyl_Pallet_GetSimpleNumParm(1, &n1, nullptr, &n3); }, -101},
        {"pallet status of pallet 0", [] { return Zyl_Pallet_ClearCurrentStatus(0); }, -101},
        {"pallet layer INT_MIN", [] { return Zyl_Pallet_SetPalletedWpNum(1, INT_MIN, 0); }, -101},
        {"pallet layer count INT_MIN", [] { return Zyl_Pallet_SetPalletedWpNum(1, 0, INT_MIN); }, -101},
        {"pallet layer INT_MAX", [] { return Zyl_Pallet_SetPalletedWpNum(1, INT_MAX, INT_MAX); }, -101},
        {"pallet layer 10000", [] { return Zyl_Pallet_SetPalletedWpNum(1, 10000, 1); }, -101},
        {"pallet of more pieces than a pallet holds", [] { return Zyl_Pallet_SetSimpleNumParm(1, 50, 50, 50); }, -101},
        {"pallet status read into null",
         [&] { return Zyl_Pallet_GetPalletedWpNum(1, &n1, &n2, &n3, nullptr, &n1, &n2); }, -101},
    };
    (void)a;
    (void)b;
    (void)values;
    // Run mode stays on with the servos ready, so a setting that made the robot move would show in
    // the joints as well.
    runTable(table);
}

// Two threads call a mix of the interface for a bounded number of rounds: every call answers,
// none crashes, and what the refused calls would write or move stays as it was.
TEST_F(ApiBadInput, TwoThreadsCallAtOnce)
{
    // The pendant is connected and the robot made ready before the threads start, so both find the
    // same settled state.
    connectPendant();
    readyToMove();
    if (HasFatalFailure()) return;
    Zyl_Position start{};
    ASSERT_TRUE(joints(start));
    // Taken once for the whole test. With two threads calling at the same time, a changed file
    // could not be put down to a single call anyway.
    const std::map<std::string, std::string> seeded = cellFiles(m_root);
    // With 16 cases, 200 rounds give twelve full turns and eight more calls, so each thread
    // reaches every case at least twelve times.
    constexpr int kRounds = 200;
    // Both threads count here, hence the atomic. The sum is checked once after the joins, so a
    // mismatch shows as a number and not as the call that caused it.
    std::atomic<int> unexpected{0};
    const auto expect = [&unexpected](bool ok) {
        if (!ok) unexpected.fetch_add(1);
    };
    const auto worker = [&](int seed) {
        // Outputs are local to the thread, so what the two threads share is the state behind the
        // API and not the test's own variables.
        Zyl_Position p{};
        Zyl_MsgData msg;
        std::string text;
        double value = 0;
        int n = 0;
        bool flag = false;
        for (int round = 0; round < kRounds; ++round) {
            // The seeds 0 and 5 put the threads five cases apart: in round 0 one reads the
            // position while the other queues a NaN timer. They are not kept in step, so the
            // overlap shifts as they run.
            const int k = (round + seed) % 16;
            switch (k) {
            case 0: expect(Zyl_GetCurrentPos(0, p) == 0); break;
            case 1: expect(Zyl_MoveJToPos(10, position(0, kNaN), 50, 50) == -101); break;
            // Each thread writes a number of its own, 1 for seed 0 and 6 for seed 5, so neither
            // overwrites the other's value before the check at the end.
            case 2: expect(Zyl_SetGlobalDouble(1 + seed, round) == 0); break;
            // Tries to write global position 1 while the other thread may be reading its note in
            // case 6.
            case 3: expect(Zyl_SetGlobalPos(1, position(0, kInf)) == -101); break;
            case 4: expect(Zyl_GetMsgFromDeque(INT_MAX, msg) == -101); break;
            case 5: expect(Zyl_QueueTIMERCmd(kNaN) == -101); break;
            case 6: expect(Zyl_GetGlobalPosNote(1, text) == 0); break;
            case 7: expect(Zyl_SetJogSensitivity(kNaN) == -101); break;
            case 8: expect(Zyl_GetAnalogInput(INT_MIN, value) == -101); break;
            // Both results go into the same variable, which is fine as just the code is looked at.
            case 9: expect(Zyl_GetSpeedLimit(&n, &n) == 0); break;
            case 10: {
                Zyl_Position target = position(0, kNaN);
                expect(Zyl_PosReachable(target, {}, &flag) == -101);
                break;
            }
            case 11: expect(Zyl_CheckJobfile("DEMO") == 1); break;
            case 12: {
                // This test opens no job, so -102 is an accepted answer beside a line count.
                const int lines = Zyl_GetJobfileLineCount();
                expect(lines >= 0 || lines == -102);
                break;
            }
            case 13:
                // Each record added is followed by one taken off, so the queue does not grow over
                // the rounds. The record taken may be the other thread's, which is why it is not
                // compared.
                expect(Zyl_AddMsgToDeque(MessageRecord(0x63AB, 0)) == 0);
                (void)Zyl_PopOldestMsg();
                break;
            case 14: {
                // The null has to be refused in both threads without anything entering the shared
                // queue.
                const std::vector<Zyl_InstrDataBase*> batch = {nullptr};
                expect(Zyl_AddInstrToNoFileRunqueue(batch) == -101);
                break;
            }
            // Case 15. Nothing in the mix starts a run, so the status must read 0 whatever the
            // other thread is doing.
            default: expect(Zyl_GetRunStatus() == 0 && Zyl_GetServoState() >= 0); break;
            }
        }
    };
    std::thread first(worker, 0);
    std::thread second(worker, 5);
    // Both joins come before the checks: the workers use unexpected by reference, and the files
    // and joints are final only once the calls have ended.
    first.join();
    second.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(Zyl_IsRobotMoving(), 0);
    Zyl_Position now{};
    EXPECT_TRUE(joints(now) && sameJoints(start, now));
    // The global doubles live in memory only until the variable file is saved: the files may
    // change only there.
    std::map<std::string, std::string> files = cellFiles(m_root);
    // erase returns the iterator after the removed entry, so the loop advances by one in either
    // branch and never uses an erased iterator.
    for (auto it = files.begin(); it != files.end();)
        it = it->first.find("variant.json") != std::string::npos ? files.erase(it) : std::next(it);
    std::map<std::string, std::string> was = seeded;
    // The same files are dropped from the earlier snapshot; filtered on one side only, the maps
    // would differ in their keys.
    for (auto it = was.begin(); it != was.end();)
        it = it->first.find("variant.json") != std::string::npos ? was.erase(it) : std::next(it);
    // Map equality compares names and texts together, so a created, removed or altered file makes
    // it fail.
    EXPECT_TRUE(files == was);
    // Shows that accepted writes arrived. Seed 0 last writes in round 194, as 194 % 16 is 2, and
    // seed 5 in round 189, as (189 + 5) % 16 is 2. The globals 1 and 6 then hold 194 and 189,
    // together 383.
    EXPECT_EQ(Zyl_GetGlobalDouble(1) + Zyl_GetGlobalDouble(6) > 0, true);
}

}  // namespace apibadinput

namespace apibadinput {

// Conditions on variables and inputs the controller does not have, queued for a run without
// a job file behind a move: refused, the call leaves nothing queued (the move does not run);
// taken, the run reaches its end.
TEST_F(ApiBadInput, ConditionsOnMissingVariablesAndInputs)
{
    // The robot must be able to run, because a batch that is accepted is started and has to reach
    // its end.
    readyToMove();
    if (HasFatalFailure()) return;
    // The fields follow Zyl_ConditionData without its comparison, which stays 0. By the labels of
    // the rows, type 1 is a global bool, 2 a global int, 3 a global double and 4 an input; right
    // type 0 goes with a plain constant.
    struct Case {
        const char* what;
        int leftType, leftNum, rightType, rightValue;
    };
    // The last two rows have a valid left side, global int 1, so that the bad number on the right
    // is what gets tested.
    const Case cases[] = {
        {"global int -1", 2, -1, 0, 0},
        {"global bool 1000", 1, 1000, 0, 0},
        {"global double INT_MAX", 3, INT_MAX, 0, 0},
        {"global int INT_MIN", 2, INT_MIN, 0, 0},
        {"input INT_MAX", 4, INT_MAX, 0, 0},
        {"input -1", 4, -1, 0, 0},
        {"right global int -1", 2, 1, 2, -1},
        {"right global double INT_MAX", 2, 1, 3, INT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Read in each round, because an accepted batch moves axis 1 and the next case starts from
        // there.
        Zyl_Position start{};
        ASSERT_TRUE(joints(start));
        Zyl_InstrDataMOVJ move;
        move.velocity = 20;
        move.acc = 50;
        move.dec = 50;
        move.pos = start;
        // Steps 3 towards zero, or across it: from 10 to 7, from 0 to 3, from -2 to 1. The target
        // therefore differs from the start but does not wander off over the cases.
        move.pos.values[0] = start.values[0] > 0 ? start.values[0] - 3 : start.values[0] + 3;
        // The timeout of 0.05 s keeps a condition that is never met from holding up the run.
        Zyl_InstrDataWAIT wait(new Zyl_ConditionData{c.leftType, c.leftNum, 0, c.rightType, c.rightValue}, 0.05, false);
        Zyl_InstrDataIF branch(new Zyl_ConditionData{c.leftType, c.leftNum, 0, c.rightType, c.rightValue});
        // Closes the IF, so the batch is well formed and only its conditions can be at fault.
        Zyl_InstrDataENDIF end;
        // The valid move comes first. If elements were queued one by one, it would be left behind
        // when a later condition is refused, and the size check below would see it.
        const std::vector<Zyl_InstrDataBase*> batch = {&move, &wait, &branch, &end};
        // Compared with the size after a refusal instead of with 0, so the check does not depend
        // on what earlier cases left in the queue.
        const size_t before = robotJobs[0]->noFileCommands.size();
        const int queued = Zyl_AddInstrToNoFileRunqueue(batch);
        // Both outcomes are allowed, but each has its duty: a refusal must carry a known code and
        // leave the queue as it was, and an accepted batch must run to its end.
        if (queued != 0) {
            EXPECT_TRUE(queued == -101 || queued == -103) << queued;
            EXPECT_EQ(robotJobs[0]->noFileCommands.size(), before);
            continue;
        }
        // Right after the last run its start task may still be there: that start is refused.
        EXPECT_TRUE(daemontest::waitFor([] { return Zyl_StartRunNoFlieRunqueue() == 0; }, 20000));
        // Status and motion are both awaited, so the next case reads its start position from a
        // robot at rest. Accepted conditions must not leave the run hanging, hence the limit of 30
        // s.
        EXPECT_TRUE(daemontest::waitFor([] { return Zyl_GetRunStatus() == 0 && Zyl_IsRobotMoving() == 0; }, 30000))
            << log();
    }
}

}  // namespace apibadinput

namespace apibadinput {

// Teach mode, servos ready, the jog and step commands queued with what the dispatcher must
// refuse or ignore: each answers, and nothing moves or is written.
TEST_F(ApiBadInput, TeachModeStepsAndJogs)
{
    // readyToMove() is not used here because it switches to run mode, where a step is refused with
    // -103 before its line number is looked at.
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetControllerInitStatus() == 1; }, 30000));
    ASSERT_EQ(Zyl_SetServoReadyStatus(1), 0);
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetServoState() == 1; }, 10000));
    // Asserted rather than set: the controller comes up in mode 0, teach mode, and the expected
    // codes of the table hold only there.
    ASSERT_EQ(Zyl_GetOperationMode(), 0);
    ASSERT_EQ(Zyl_OpenJobfile("DEMO"), 0);
    // Taken from the open job so that the row for the line after the last stays right when DEMO
    // changes length: with 12 lines it asks for 13.
    const int lines = Zyl_GetJobfileLineCount();
    // Without a line in the job, the rows about its bounds would say nothing.
    ASSERT_GT(lines, 0);
    // The start with a 1 MiB name answers -103 here but -101 in run mode, so the mode is tested
    // before the name. Stopping a jog returns 0 even for an axis that does not exist, so a stop is
    // not turned down over its number. The row on slave names compares two list sizes: an unknown
    // kind gives as many names as kind 1.
    const std::vector<BadCall> table = {
        {"step from line 0", [] { return Zyl_StepRunJobfile("DEMO", 0); }, -101},
        {"step from line INT_MIN", [] { return Zyl_StepRunJobfile("DEMO", INT_MIN); }, -101},
        {"step of a 1 MiB job name", [] { return Zyl_StepRunJobfile(std::string(1 << 20, 'J'), 1); }, -101},
        {"step of a job outside the folder", [] { return Zyl_StepRunJobfile("../../config/controller", 1); }, -101},
        {"step of a missing job", [] { return Zyl_StepRunJobfile("NOSUCHJOB", 1); }, -101},
        {"step from line INT_MAX", [] { return Zyl_StepRunJobfile("DEMO", INT_MAX); }, -101},
        {"step from the line after the job's last", [lines] { return Zyl_StepRunJobfile("DEMO", lines + 1); }, -101},
        {"start in teach mode", [] { return Zyl_StartRunJobfile(std::string(1 << 20, 'J')); }, -103},
        {"jog of axis INT_MAX", [] { return Zyl_JogMove(INT_MAX, 1); }, -101},
        {"jog of axis 99", [] { return Zyl_JogMove(99, 1); }, -101},
        {"jog of external axis 8, which the robot does not have", [] { return Zyl_JogMove(8, 1); }, -101},
        {"jog stop of axis INT_MIN", [] { return Zyl_JogStop(INT_MIN); }, 0},
        {"jog stop of axis INT_MAX", [] { return Zyl_JogStop(INT_MAX); }, 0},
        {"slave names of kind INT_MIN",
         [] { return Zyl_GetSlaveTypeNames(INT_MIN).size() == Zyl_GetSlaveTypeNames(1).size() ? 0 : 1; }, 0},
    };
    runTable(table);
    // A step that was queued in spite of its refusal would show up as a run, so the status has to
    // be back at 0 after the table.
    EXPECT_TRUE(daemontest::waitFor([] { return Zyl_GetRunStatus() == 0; }, 30000));
}

}  // namespace apibadinput
