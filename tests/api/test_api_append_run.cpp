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
    EXPECT_TRUE(
        daemontest::waitFor([] { return Zyl_GetRunStatus() == 0 && Zyl_GetAppendInstrNum() == 0; }, 60000))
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

}  // namespace
