// Robot 1 driven without a job file: batches of instruction-data objects appended to a
// running robot, the no-file run queue, and a move to a position.
#include <json/value.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "api_cell.h"
#include "jobs/controller.h"
#include "jobs/robot_job.h"
#include "robot/robot.h"

namespace {

using apitest::ApiCell;

// Drives robot 1 through the API with instruction objects held in memory and compares return
// codes, run status, queue state and joint positions with what each step should give. Small
// helpers build positions, moves and job texts; the fixture brings the robot into run mode with
// its servos ready, which the tests that move it need first. Batches are vectors of raw pointers,
// while the test keeps the objects alive through the run. Where a return code cannot show that a
// refused move is gone, the tests look into the robot's job object or follow the joints over a
// later move.
Zyl_Position appendJoints(double a1, double a2, double a3, double a4, double a5, double a6)
{
    Zyl_Position p;
    p.coord = 0;
    const double v[6] = {a1, a2, a3, a4, a5, a6};
    for (int i = 0; i < 6; ++i) p.values[i] = v[i];
    return p;
}

// Kind must have velocity, acc, dec and pos members. The accepted velocity depends on the kind: in
// these tests 101 is refused for a MOVJ while 200 is taken for a MOVC. The caller owns the result
// and hands only its raw pointer to the API.
template <typename Kind>
std::unique_ptr<Kind> appendMove(const Zyl_Position& pos, int velocity)
{
    auto m = std::make_unique<Kind>();
    m->velocity = velocity;
    m->acc = 50;
    m->dec = 50;
    m->pos = pos;
    return m;
}

class ApiAppendRun : public ApiCell {
protected:
    // Returns void because the ASSERT macros need it, and a failed ASSERT leaves only this helper.
    // A caller must therefore test HasFatalFailure() before it goes on, or it would drive a robot
    // that is not ready.
    void runModeServoReady()
    {
        ASSERT_EQ(Zyl_SetOperationMode(2), 0);
        ASSERT_EQ(Zyl_GetOperationMode(), 2);
        ASSERT_EQ(Zyl_SetRunSpeed(100), 0);
        ASSERT_EQ(Zyl_SetServoReadyStatus(1), 0);
        ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetServoState() == 1; }, 10000)) << log();
    }
};

// Takes the append mode through closed, open, running, paused, running and idle. Closing is tried
// in three of these states: it gives -103 while a batch runs, -103 while paused and 0 once all
// steps are done.
TEST_F(ApiAppendRun, BatchesRunOneAfterAnotherAndTheModeClosesAfterTheLastStep)
{
    runModeServoReady();
    if (HasFatalFailure()) return;
    EXPECT_EQ(Zyl_GetInstrAppendRunMode(), 0);
    // An empty batch answers -101 even with the mode closed, while the filled batch two lines on
    // answers -103: emptiness is tested ahead of the mode.
    EXPECT_EQ(Zyl_AppendRunInstr({}), -101);
    auto first = appendMove<Zyl_InstrDataMOVJ>(appendJoints(0, 10, 20, 0, 30, 0), 50);
    EXPECT_EQ(Zyl_AppendRunInstr({first.get()}), -103) << "mode closed";

    ASSERT_EQ(Zyl_OpenInstrAppendRunMode(), 0) << log();
    // A second open is refused but does not disturb the mode, which still reads 1 on the next
    // line.
    EXPECT_EQ(Zyl_OpenInstrAppendRunMode(), -103);
    EXPECT_EQ(Zyl_GetInstrAppendRunMode(), 1);

    // Refused batches queue nothing.
    auto bad = appendMove<Zyl_InstrDataMOVJ>(appendJoints(0, 10, 20, 0, 30, 0), 101);
    EXPECT_EQ(Zyl_AppendRunInstr({}), -101);
    // This batch and the next begin with a valid move, so the count of 0 afterwards shows that a
    // bad later element keeps the good one out too.
    EXPECT_EQ(Zyl_AppendRunInstr({first.get(), nullptr}), -101);
    EXPECT_EQ(Zyl_AppendRunInstr({first.get(), bad.get()}), -101);
    EXPECT_EQ(Zyl_GetAppendInstrNum(), 0);
    EXPECT_EQ(log().find("runAppendInstr $"), std::string::npos);

    // A MOVC with its companion is one step.
    auto arc1 = appendMove<Zyl_InstrDataMOVC>(appendJoints(20, 15, 25, 10, 30, 0), 200);
    auto arc2 = appendMove<Zyl_InstrDataMOVC>(appendJoints(10, 25, 30, 0, 40, 10), 200);
    // Three objects go in but two steps come out, the MOVJ and the arc pair, which is the 2 at the
    // end of the expected log line.
    ASSERT_EQ(Zyl_AppendRunInstr({first.get(), arc1.get(), arc2.get()}), 0) << log();
    EXPECT_TRUE(logShows("追加运行获取队列实际长度为2"));
    auto back = appendMove<Zyl_InstrDataMOVJ>(appendJoints(0, 0, 0, 0, 0, 0), 80);
    Zyl_InstrDataTIMER pause;
    pause.time = 0.2;
    // Appended without waiting for the first batch, so it has to line up behind it and the run
    // status may not settle at 0 before both are done.
    ASSERT_EQ(Zyl_AppendRunInstr({&pause, back.get()}), 0);

    // As used here, run status 2 is running, 1 is paused and 0 is stopped.
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetRunStatus() == 2; }, 20000)) << log();
    EXPECT_EQ(Zyl_CloseInstrAppendRunMode(), -103) << "a batch runs";
    const auto t0 = std::chrono::steady_clock::now();
    // The call itself has to return within 2 s; reaching the paused status is waited for
    // separately below, with a longer limit.
    EXPECT_EQ(Zyl_PauseInstrAppendRun(), 0);
    const long long pausedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(pausedMs, 2000);
    EXPECT_TRUE(daemontest::waitFor([] { return Zyl_GetRunStatus() == 1; }, 20000)) << log();
    EXPECT_EQ(Zyl_CloseInstrAppendRunMode(), -103) << "paused";
    EXPECT_EQ(Zyl_RestartInstrAppendRun(), 0);
    // Both parts are needed: status 0 with steps still counted would mean that appended work is
    // left, and the close below would come too early.
    EXPECT_TRUE(daemontest::waitFor([] { return Zyl_GetRunStatus() == 0 && Zyl_GetAppendInstrNum() == 0; }, 60000))
        << log();
    EXPECT_EQ(Zyl_CloseInstrAppendRunMode(), 0);
    EXPECT_EQ(Zyl_GetInstrAppendRunMode(), 0);
}

// Builds one no-file queue from several calls, runs it, then shows that in remote mode a position
// move is accepted without the run status leaving 0.
TEST_F(ApiAppendRun, TheNoFileQueueRunsAndAMoveToAPositionStartsOnlyOutsideRemoteMode)
{
    runModeServoReady();
    if (HasFatalFailure()) return;
    EXPECT_EQ(Zyl_AddInstrToNoFileRunqueue({}), -101);
    auto m1 = appendMove<Zyl_InstrDataMOVJ>(appendJoints(0, 10, 20, 0, 30, 0), 60);
    EXPECT_EQ(Zyl_AddInstrToNoFileRunqueue({m1.get(), nullptr}), -101);
    // The queue keeps growing over separate calls, whether they pass objects or plain arguments: a
    // move out, a 0.1 s pause and a move back to zero.
    ASSERT_EQ(Zyl_AddInstrToNoFileRunqueue({m1.get()}), 0);
    ASSERT_EQ(Zyl_QueueTIMERCmd(0.1), 0);
    ASSERT_EQ(Zyl_QueueMOVJCmd(60, 50, 50, appendJoints(0, 0, 0, 0, 0, 0), 0, 0), 0);
    // Speed 0 lies below the accepted range, so the answer is -101; the same call with speed 60
    // was taken just above.
    EXPECT_EQ(Zyl_QueueMOVJCmd(0, 50, 50, appendJoints(0, 0, 0, 0, 0, 0), 0, 0), -101);
    ASSERT_EQ(Zyl_StartRunNoFlieRunqueue(), 0);
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetRunStatus() == 2; }, 20000)) << log();
    // While the queue runs it takes no additions, neither a single command nor a batch of objects.
    // The code is -103, for the state, and not the -101 of a bad argument.
    EXPECT_EQ(Zyl_QueueELSECmd(), -103) << "the job runs";
    EXPECT_EQ(Zyl_AddInstrToNoFileRunqueue({m1.get()}), -103);
    EXPECT_TRUE(daemontest::waitFor([] { return Zyl_GetRunStatus() == 0; }, 60000)) << log();

    // Remote mode: appended, not started.
    EXPECT_EQ(Zyl_MoveJToPos(101, appendJoints(0, 0, 0, 0, 0, 0), 50, 50), -101);
    ASSERT_EQ(Zyl_SetOperationMode(1), 0);
    ASSERT_EQ(Zyl_GetOperationMode(), 1);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Zyl_MoveLToPos(2000, appendJoints(0, 10, 20, 0, 30, 0), 50, 50), 0);
    // The call takes at least 150 ms in this mode and still returns 0, so a return of 0 does not
    // by itself prove that motion began; the run status does.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count(),
              150);
    EXPECT_EQ(Zyl_GetRunStatus(), 0);
}

// A job of one MOVJ to J1 at the given joint speed.
std::string oneMoveJob(const std::string& name, double j1, int speed)
{
    // The position line has seven leading fields before J1, so j1 becomes the eighth.
    // std::to_string writes six decimals: 10 becomes 10.000000.
    return "//DIR\n//JOB\n//NAME " + name +
           "\n//POS\n///NPOS 1,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\nP001 = 0,0,0,0,0,0,0," + std::to_string(j1) +
           ",0,0,0,0,0,0\n//INSTRUCTION\n///DATE 2026.12.16 09:00:00\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\nMOVJ P001 VJ = " +
           std::to_string(speed) + " % PL = 0 ACC = 50 DEC = 50 0\nEND\n";
}

// A failed read gives 1e9, far from every target used here, so that a nearness check such as |j1 -
// 30| < 0.01 cannot pass on it.
double jointOne()
{
    Zyl_Position now;
    return Zyl_GetCurrentPos(0, now) == 0 ? now.values[0] : 1e9;
}

// Looks straight into the job object of robot 1, which has index 0, because a refused move has to
// be gone from the queue itself and not just reported as refused.
bool noFileQueueEmpty() { return robotJobs[0]->noFileCommands.empty(); }

// The previous run has let go: its start task and its stop have ended and the robot's tasks
// are no longer being cancelled.
bool startsSettled()
{
    // Local shared_ptr copies keep the job and the robot alive while their members are read.
    const std::shared_ptr<RobotJob> job = robotJobs[0];
    const std::shared_ptr<Robot> robot = job->getRobot();
    // Status 0 alone is not enough, since the start task or the stop may outlast it and refuse the
    // next start. A missing robot counts as not settled. Robots are numbered from 1 in
    // startJobTaskActive but from 0 in robotJobs.
    return Zyl_GetRunStatus() == 0 && !controller->startJobTaskActive(1) && !job->stopping.busy() && robot &&
           !robot->cancelRobotTask.load();
}

// Provokes a refusal in three ways: servos off, a job running, and a start right at a job's end. A
// final move then shows in the path of J1 whether something refused earlier was kept.
TEST_F(ApiAppendRun, ARefusedStartOfAMoveReturnsRefusedAndLeavesNothingQueued)
{
    // At 3 % speed the 10 degrees last long enough for a move to be tried while the job still
    // runs; J1 at 50 % serves the cases where the job's end matters.
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/SLOW.JBR"), oneMoveJob("SLOW", 10, 3)));
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/J1.JBR"), oneMoveJob("J1", 20, 50)));
    runModeServoReady();
    if (HasFatalFailure()) return;
    const double home = jointOne();

    // Servo off: every call that starts motion is refused by the start and takes back its move.
    ASSERT_EQ(Zyl_SetServoReadyStatus(0), 0);
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetServoState() == 0; }, 10000)) << log();
    // At -20, J1 lies beyond the targets that are really reached in this test (10, 20, 30 and
    // -10), so a stray run of this move cannot be mistaken for a wanted one.
    const Zyl_Position away = appendJoints(-20, 0, 0, 0, 0, 0);
    Zyl_SyncPosition ext;
    const struct {
        const char* what;
        std::function<int()> call;
    } starts[] = {
        {"MoveJ", [&] { return Zyl_MoveJToPos(50, away, 50, 50); }},
        {"MoveL", [&] { return Zyl_MoveLToPos(200, away, 50, 50); }},
        {"MoveJEXT", [&] { return Zyl_MoveJEXTToPos(50, away, ext, 50, 50); }},
        {"MoveLEXT", [&] { return Zyl_MoveLEXTToPos(50, away, ext, 50, 50); }},
        {"job", [] { return Zyl_StartRunJobfile("J1"); }},
        {"no-file queue", [] { return Zyl_StartRunNoFlieRunqueue(); }},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.what);
        // Without this wait a -103 could come from the previous start still winding down instead
        // of from the servos being off.
        ASSERT_TRUE(daemontest::waitFor(startsSettled, 20000)) << log();
        EXPECT_EQ(start.call(), -103) << log();
        EXPECT_TRUE(noFileQueueEmpty());
        EXPECT_EQ(Zyl_GetRunStatus(), 0);
    }

    ASSERT_EQ(Zyl_SetServoReadyStatus(1), 0);
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetServoState() == 1; }, 10000)) << log();
    // Compared after the servos are ready again, when a move that had been kept could run.
    EXPECT_NEAR(jointOne(), home, 0.01) << "nothing moved";

    // A job runs: the move is refused and not kept for later.
    ASSERT_TRUE(daemontest::waitFor(startsSettled, 20000)) << log();
    ASSERT_EQ(Zyl_StartRunJobfile("SLOW"), 0) << log();
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetRunStatus() == 2; }, 20000)) << log();
    EXPECT_EQ(Zyl_MoveJToPos(50, away, 50, 50), -103);
    EXPECT_TRUE(noFileQueueEmpty());
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetRunStatus() == 0; }, 120000)) << log();
    // J1 stands at the job's own target of 10; had the refused move followed the job, it would be
    // on its way to -20.
    EXPECT_NEAR(jointOne(), 10, 0.01);

    // At once after a job's end: the move either runs now or is refused with nothing kept.
    ASSERT_TRUE(daemontest::waitFor(startsSettled, 20000)) << log();
    ASSERT_EQ(Zyl_StartRunJobfile("J1"), 0) << log();
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetRunStatus() == 0; }, 60000)) << log();
    // Called on purpose without waiting for startsSettled. Either answer is right at this moment,
    // so the code is kept and decides which end state is checked: J1 at 30 if taken, J1 still at
    // 20 with an empty queue if refused.
    const int code = Zyl_MoveJToPos(50, appendJoints(30, 0, 0, 0, 0, 0), 50, 50);
    if (code == 0) {
        EXPECT_TRUE(daemontest::waitFor([] { return std::abs(jointOne() - 30) < 0.01; }, 60000)) << log();
    } else {
        EXPECT_EQ(code, -103);
        EXPECT_TRUE(noFileQueueEmpty());
        EXPECT_NEAR(jointOne(), 20, 0.01);
    }
    ASSERT_TRUE(daemontest::waitFor(startsSettled, 60000)) << log();

    // The next move goes straight to its own target: no refused move runs ahead of it.
    const double from = jointOne();
    ASSERT_EQ(Zyl_MoveJToPos(50, appendJoints(-10, 0, 0, 0, 0, 0), 50, 50), 0) << log();
    // The extremes of J1 over the whole move matter, not just its end. From 20 to -10 the range
    // should be -10 to 20: a kept move to -20 would pull low under -10.5, and a kept move to 30
    // would push high over 20.5.
    double low = from;
    double high = from;
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            const double j1 = jointOne();
            low = std::min(low, j1);
            high = std::max(high, j1);
            return Zyl_GetRunStatus() == 0 && std::abs(j1 + 10) < 0.01;
        },
        60000))
        << log();
    EXPECT_GT(low, -10.5);
    EXPECT_LT(high, from + 0.5);
}

std::string readBackJob(const std::string& name, const std::string& body)
{
    // Each line of body must end in a newline, since END follows it directly. After seven leading
    // fields P001 holds 1, 10, 20, 0, 30, 0, 7, so first and last value differ and a shifted read
    // would show.
    return "//DIR\n//JOB\n//NAME " + name +
           "\n//POS\n///NPOS 1,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
           "P001 = 0,0,0,0,0,0,0,1,10,20,0,30,0,7\n//INSTRUCTION\n///DATE 2026.12.16 09:00:00\n"
           "ROBOTTYPE = [R_GENERAL_6S]\nDOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
           body + "END\n";
}

// The objects filled in by Zyl_ReadJobfileInstrData belong to the caller. Clearing the vector
// after the deletes leaves no dangling pointers when it is passed to the next read.
void freeAll(std::vector<Zyl_InstrDataBase*>& objects)
{
    for (Zyl_InstrDataBase* o : objects) delete o;
    objects.clear();
}

TEST_F(ApiCell, AJobFileComesBackAsInstructionDataUnlessItCannotBeHeldAsItIs)
{
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/BACK.JBR"),
        readBackJob("BACK",
                    "MOVJ P001 VJ = 50 % PL = 2 ACC = 40 DEC = 30 0\nTIMER T = 1.5\nDOUT OT#(3) 1 T = 0\n"
                    "WAIT (DIN5 == 1) T = 2\nIF (GI005 >= 3)\nENDIF\n")));
    std::vector<Zyl_InstrDataBase*> objects;
    EXPECT_EQ(Zyl_ReadJobfileInstrData("MISSING", objects), -101);
    EXPECT_TRUE(objects.empty());
    ASSERT_EQ(Zyl_ReadJobfileInstrData("BACK", objects), 0) << log();
    // Asserted, not expected, because the lines below index up to element 5.
    ASSERT_EQ(objects.size(), 6u);
    // One kind per job line, in file order: MOVJ 1, TIMER 9, DOUT 8, WAIT 10, IF 13, ENDIF 15.
    const std::vector<int> kinds = {1, 9, 8, 10, 13, 15};
    for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(objects[i]->kind, kinds[i]) << i;
    const auto* movj = dynamic_cast<Zyl_InstrDataMOVJ*>(objects[0]);
    ASSERT_NE(movj, nullptr);
    EXPECT_EQ(movj->velocity, 50);
    EXPECT_EQ(movj->acc, 40);
    EXPECT_EQ(movj->dec, 30);
    EXPECT_EQ(movj->pl, 2);
    EXPECT_DOUBLE_EQ(movj->pos.values[0], 1);
    EXPECT_DOUBLE_EQ(movj->pos.values[6], 7);
    const auto* dout = dynamic_cast<Zyl_InstrDataDOUT*>(objects[2]);
    ASSERT_NE(dout, nullptr);
    EXPECT_EQ(dout->port, 3);
    EXPECT_EQ(dout->value, 1);
    const auto* wait = dynamic_cast<Zyl_InstrDataWAIT*>(objects[3]);
    ASSERT_NE(wait, nullptr);
    // DIN5 == 1 comes back as left type 4, number 5 and constant 1; GI005 >= 3 further down gives
    // left type 2, number 5, logic 4 and constant 3.
    EXPECT_EQ(wait->condition.leftType, 4);
    EXPECT_EQ(wait->condition.leftNum, 5);
    EXPECT_EQ(wait->condition.rightValue, 1);
    EXPECT_DOUBLE_EQ(wait->timeout, 2);
    const auto* cond = dynamic_cast<Zyl_InstrDataIF*>(objects[4]);
    ASSERT_NE(cond, nullptr);
    EXPECT_EQ(cond->condition.leftType, 2);
    EXPECT_EQ(cond->condition.leftNum, 5);
    EXPECT_EQ(cond->condition.logic, 4);
    EXPECT_EQ(cond->condition.rightValue, 3);
    // Each object assembles again.
    for (Zyl_InstrDataBase* o : objects) {
        Json::Value json;
        EXPECT_EQ(o->assemble(json), 0) << o->kind;
    }
    freeAll(objects);

    // Lines that would come back as another program: refused, the objects before them kept.
    for (const char* line : {"DOUT OG#(2) 5 T = 0\n", "WAIT (I001 == 1) T = 0.5\n", "IF (AIN2 > 1)\nENDIF\n",
                             "IF (GI001 == D001)\nENDIF\n"}) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(
            testsupport::writeFile(path("job/R1/BAD.JBR"), readBackJob("BAD", std::string("TIMER T = 1\n") + line)));
        // The call fails, yet the TIMER read before the bad line is in the vector. A caller has to
        // free the objects after a -101 as well.
        EXPECT_EQ(Zyl_ReadJobfileInstrData("BAD", objects), -101) << log();
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(objects[0]->kind, 9);
        freeAll(objects);
    }
    // The path leads back to the BACK file that was read above, but a name that leaves the job
    // folder is refused whatever it points to.
    EXPECT_EQ(Zyl_ReadJobfileInstrData("../R1/BACK", objects), -101);
    EXPECT_TRUE(objects.empty());
}

// How a batch is stopped and what happens before the next one.
enum class AfterStop { Nothing, CloseAndOpen, ServoOffAndOn };

// One parameter set of the stop test. The name becomes part of the test's name, so it must be
// unique and hold letters, digits or underscores.
struct StopCase {
    const char* name;
    int steps;  // of the stopped batch: beyond the ring's six segments its task is still planning
    bool pausedFirst;
    AfterStop after;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class ApiAppendRunStop : public ApiAppendRun, public ::testing::WithParamInterface<StopCase> {
protected:
    // J1 has kept one value for half a second; that value.
    static bool settles(double& at, int timeoutMs)
    {
        double last = jointOne();
        auto since = std::chrono::steady_clock::now();
        return daemontest::waitFor(
            [&] {
                const double j1 = jointOne();
                const auto now = std::chrono::steady_clock::now();
                // Compared with the last value that counted as a change, not with the previous
                // sample, so a slow creep adds up past 1e-4 and restarts the half second.
                if (std::abs(j1 - last) > 1e-4) {
                    last = j1;
                    since = now;
                    return false;
                }
                if (now - since < std::chrono::milliseconds(500)) return false;
                // Written only on success; after a timeout the caller's variable keeps its old
                // value.
                at = j1;
                return true;
            },
            timeoutMs);
    }

    static double jointTwo()
    {
        Zyl_Position now;
        return Zyl_GetCurrentPos(0, now) == 0 ? now.values[1] : 1e9;
    }

    static bool appendIdle() { return Zyl_GetRunStatus() == 0 && Zyl_GetAppendInstrNum() == 0; }

    void servo(int state)
    {
        ASSERT_EQ(Zyl_SetServoReadyStatus(state), 0);
        ASSERT_TRUE(daemontest::waitFor([state] { return Zyl_GetServoState() == state; }, 10000)) << log();
    }
};

// Stops a batch during its first move, optionally closes the mode or cycles the servos, then
// appends one move and follows J1 and J2 to see that nothing of the old batch returns.
TEST_P(ApiAppendRunStop, AStopEndsTheBatchAndALaterBatchMovesTheRobot)
{
    const StopCase& c = GetParam();
    runModeServoReady();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Zyl_OpenInstrAppendRunMode(), 0) << log();

    // A slow move and moves of J2 behind it in the same batch: the stop comes during the first.
    std::vector<std::unique_ptr<Zyl_InstrDataMOVJ>> moves;
    // 80 degrees at 5 % keeps the first move going long after J1 passes 3, where the stop is sent.
    moves.push_back(appendMove<Zyl_InstrDataMOVJ>(appendJoints(80, 0, 0, 0, 0, 0), 5));
    // These steps leave J1 at 80 and turn J2 to 3, 6, 9 and so on, up to 21 for eight steps. J2
    // therefore moves only if a step behind the first one runs.
    for (int i = 1; i < c.steps; ++i)
        moves.push_back(appendMove<Zyl_InstrDataMOVJ>(appendJoints(80, 3.0 * i, 0, 0, 0, 0), 50));
    std::vector<Zyl_InstrDataBase*> batch;
    // batch only borrows the pointers; moves owns the objects and lives to the end of the test.
    for (const auto& m : moves) batch.push_back(m.get());
    ASSERT_EQ(Zyl_AppendRunInstr(batch), 0) << log();
    EXPECT_EQ(Zyl_GetAppendInstrNum(), c.steps);
    ASSERT_TRUE(daemontest::waitFor([] { return jointOne() > 3; }, 60000)) << log();
    if (c.pausedFirst) {
        EXPECT_EQ(Zyl_PauseInstrAppendRun(), 0);
        EXPECT_TRUE(daemontest::waitFor([] { return Zyl_GetRunStatus() == 1; }, 20000)) << log();
    }
    // Read just before the stop, so that the difference to the resting position is the way the
    // robot took to brake.
    const double before = jointOne();
    EXPECT_EQ(Zyl_StopInstrAppendRun(), 0);
    EXPECT_EQ(Zyl_GetInstrAppendRunMode(), 1) << "the mode stays open";
    EXPECT_TRUE(daemontest::waitFor(appendIdle, 20000)) << log();

    double stopped = 0;
    ASSERT_TRUE(settles(stopped, 20000)) << log();
    // Well short of the 80 the move was heading for.
    EXPECT_LT(stopped, 60) << "the robot stopped";
    // At this speed a braked stop runs on for more than a degree; a robot halted on the spot
    // moves on by a few hundredths.
    if (!c.pausedFirst) {
        EXPECT_GT(stopped - before, 0.5) << "the robot was not braked";
    }
    EXPECT_EQ(Zyl_GetRunStatus(), 0);

    switch (c.after) {
    case AfterStop::Nothing: break;
    case AfterStop::CloseAndOpen:
        EXPECT_EQ(Zyl_CloseInstrAppendRunMode(), 0) << log();
        EXPECT_EQ(Zyl_GetInstrAppendRunMode(), 0);
        ASSERT_EQ(Zyl_OpenInstrAppendRunMode(), 0) << log();
        break;
    case AfterStop::ServoOffAndOn:
        servo(0);
        if (HasFatalFailure()) return;
        servo(1);
        if (HasFatalFailure()) return;
        break;
    }
    // Holds for all three follow-ups: a stop and a servo cycle leave the mode open, and the close
    // case has opened it again.
    EXPECT_EQ(Zyl_GetInstrAppendRunMode(), 1);

    // The new batch goes from where the robot stopped straight to its own target, and none
    // of the stopped batch's steps runs.
    auto target = appendMove<Zyl_InstrDataMOVJ>(appendJoints(-15, 0, 0, 0, 0, 0), 50);
    ASSERT_EQ(Zyl_AppendRunInstr({target.get()}), 0) << log();
    // Starting from a stop at, say, 5, J1 should stay between -15 and 5. A remainder of the old
    // first move would raise high over 5.5, and an old later step would turn J2 away from 0.
    double low = stopped;
    double high = stopped;
    double j2 = 0;
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            const double j1 = jointOne();
            low = std::min(low, j1);
            high = std::max(high, j1);
            j2 = std::max(j2, std::abs(jointTwo()));
            return appendIdle() && std::abs(j1 + 15) < 0.01;
        },
        60000))
        << log();
    double end = 0;
    // Waits for rest once more, so that a step which starts just after the idle status still shows
    // in the checks below.
    ASSERT_TRUE(settles(end, 20000)) << log();
    EXPECT_NEAR(end, -15, 0.01);
    EXPECT_GT(low, -15.5);
    EXPECT_LT(high, stopped + 0.5);
    EXPECT_LT(std::max(j2, std::abs(jointTwo())), 0.01) << "a move of the stopped batch ran";

    EXPECT_EQ(Zyl_CloseInstrAppendRunMode(), 0) << log();
    EXPECT_EQ(Zyl_GetInstrAppendRunMode(), 0);
}

// The step counts of 2 and 8 lie on either side of the six segments named at the field steps, so
// the stop meets both a planned batch and one still in planning.
INSTANTIATE_TEST_SUITE_P(Stops, ApiAppendRunStop,
                         ::testing::Values(StopCase{"AfterTheBatchIsPlanned", 2, false, AfterStop::Nothing},
                                           StopCase{"WhileTheBatchIsPlanned", 8, false, AfterStop::Nothing},
                                           StopCase{"WhilePaused", 2, true, AfterStop::Nothing},
                                           StopCase{"ThenClosedAndOpenedAgain", 2, false, AfterStop::CloseAndOpen},
                                           StopCase{"ThenServoOffAndOn", 8, false, AfterStop::ServoOffAndOn}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
