// Robot 1 driven without a job file: batches of instruction-data objects appended to a
// running robot, the no-file run queue, and a move to a position.
#include <json/value.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "api_cell.h"

namespace {

using apitest::ApiCell;

Zyl_Position appendJoints(double a1, double a2, double a3, double a4, double a5, double a6)
{
    Zyl_Position p;
    p.coord = 0;
    const double v[6] = {a1, a2, a3, a4, a5, a6};
    for (int i = 0; i < 6; ++i) p.values[i] = v[i];
    return p;
}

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
    void runModeServoReady()
    {
        ASSERT_EQ(Zyl_SetOperationMode(2), 0);
        ASSERT_EQ(Zyl_GetOperationMode(), 2);
        ASSERT_EQ(Zyl_SetRunSpeed(100), 0);
        ASSERT_EQ(Zyl_SetServoReadyStatus(1), 0);
        ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetServoState() == 1; }, 10000)) << log();
    }
};

TEST_F(ApiAppendRun, BatchesRunOneAfterAnotherAndTheModeClosesAfterTheLastStep)
{
    runModeServoReady();
    if (HasFatalFailure()) return;
    EXPECT_EQ(Zyl_GetInstrAppendRunMode(), 0);
    EXPECT_EQ(Zyl_AppendRunInstr({}), -101);
    auto first = appendMove<Zyl_InstrDataMOVJ>(appendJoints(0, 10, 20, 0, 30, 0), 50);
    EXPECT_EQ(Zyl_AppendRunInstr({first.get()}), -103) << "mode closed";

    ASSERT_EQ(Zyl_OpenInstrAppendRunMode(), 0) << log();
    EXPECT_EQ(Zyl_OpenInstrAppendRunMode(), -103);
    EXPECT_EQ(Zyl_GetInstrAppendRunMode(), 1);

    // Refused batches queue nothing.
    auto bad = appendMove<Zyl_InstrDataMOVJ>(appendJoints(0, 10, 20, 0, 30, 0), 101);
    EXPECT_EQ(Zyl_AppendRunInstr({}), -101);
    EXPECT_EQ(Zyl_AppendRunInstr({first.get(), nullptr}), -101);
    EXPECT_EQ(Zyl_AppendRunInstr({first.get(), bad.get()}), -101);
    EXPECT_EQ(Zyl_GetAppendInstrNum(), 0);
    EXPECT_EQ(log().find("runAppendInstr $"), std::string::npos);

    // A MOVC with its companion is one step.
    auto arc1 = appendMove<Zyl_InstrDataMOVC>(appendJoints(20, 15, 25, 10, 30, 0), 200);
    auto arc2 = appendMove<Zyl_InstrDataMOVC>(appendJoints(10, 25, 30, 0, 40, 10), 200);
    ASSERT_EQ(Zyl_AppendRunInstr({first.get(), arc1.get(), arc2.get()}), 0) << log();
    EXPECT_TRUE(logShows("追加运行获取队列实际长度为2"));
    auto back = appendMove<Zyl_InstrDataMOVJ>(appendJoints(0, 0, 0, 0, 0, 0), 80);
    Zyl_InstrDataTIMER pause;
    pause.time = 0.2;
    ASSERT_EQ(Zyl_AppendRunInstr({&pause, back.get()}), 0);

    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetRunStatus() == 2; }, 20000)) << log();
    EXPECT_EQ(Zyl_CloseInstrAppendRunMode(), -103) << "a batch runs";
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Zyl_PauseInstrAppendRun(), 0);
    const long long pausedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(pausedMs, 2000);
    EXPECT_TRUE(daemontest::waitFor([] { return Zyl_GetRunStatus() == 1; }, 20000)) << log();
    EXPECT_EQ(Zyl_CloseInstrAppendRunMode(), -103) << "paused";
    EXPECT_EQ(Zyl_RestartInstrAppendRun(), 0);
    EXPECT_TRUE(daemontest::waitFor([] { return Zyl_GetRunStatus() == 0 && Zyl_GetAppendInstrNum() == 0; }, 60000))
        << log();
    EXPECT_EQ(Zyl_CloseInstrAppendRunMode(), 0);
    EXPECT_EQ(Zyl_GetInstrAppendRunMode(), 0);
}

TEST_F(ApiAppendRun, TheNoFileQueueRunsAndAMoveToAPositionStartsOnlyOutsideRemoteMode)
{
    runModeServoReady();
    if (HasFatalFailure()) return;
    EXPECT_EQ(Zyl_AddInstrToNoFileRunqueue({}), -101);
    auto m1 = appendMove<Zyl_InstrDataMOVJ>(appendJoints(0, 10, 20, 0, 30, 0), 60);
    EXPECT_EQ(Zyl_AddInstrToNoFileRunqueue({m1.get(), nullptr}), -101);
    ASSERT_EQ(Zyl_AddInstrToNoFileRunqueue({m1.get()}), 0);
    ASSERT_EQ(Zyl_QueueTIMERCmd(0.1), 0);
    ASSERT_EQ(Zyl_QueueMOVJCmd(60, 50, 50, appendJoints(0, 0, 0, 0, 0, 0), 0, 0), 0);
    EXPECT_EQ(Zyl_QueueMOVJCmd(0, 50, 50, appendJoints(0, 0, 0, 0, 0, 0), 0, 0), -101);
    ASSERT_EQ(Zyl_StartRunNoFlieRunqueue(), 0);
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetRunStatus() == 2; }, 20000)) << log();
    EXPECT_EQ(Zyl_QueueELSECmd(), -103) << "the job runs";
    EXPECT_EQ(Zyl_AddInstrToNoFileRunqueue({m1.get()}), -103);
    EXPECT_TRUE(daemontest::waitFor([] { return Zyl_GetRunStatus() == 0; }, 60000)) << log();

    // Remote mode: appended, not started.
    EXPECT_EQ(Zyl_MoveJToPos(101, appendJoints(0, 0, 0, 0, 0, 0), 50, 50), -101);
    ASSERT_EQ(Zyl_SetOperationMode(1), 0);
    ASSERT_EQ(Zyl_GetOperationMode(), 1);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Zyl_MoveLToPos(2000, appendJoints(0, 10, 20, 0, 30, 0), 50, 50), 0);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count(),
              150);
    EXPECT_EQ(Zyl_GetRunStatus(), 0);
}

std::string readBackJob(const std::string& name, const std::string& body)
{
    return "//DIR\n//JOB\n//NAME " + name +
           "\n//POS\n///NPOS 1,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
           "P001 = 0,0,0,0,0,0,0,1,10,20,0,30,0,7\n//INSTRUCTION\n///DATE 2026.12.16 09:00:00\n"
           "ROBOTTYPE = [R_GENERAL_6S]\nDOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
           body + "END\n";
}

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
    ASSERT_EQ(objects.size(), 6u);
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
        EXPECT_EQ(Zyl_ReadJobfileInstrData("BAD", objects), -101) << log();
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(objects[0]->kind, 9);
        freeAll(objects);
    }
    EXPECT_EQ(Zyl_ReadJobfileInstrData("../R1/BACK", objects), -101);
    EXPECT_TRUE(objects.empty());
}

}  // namespace
