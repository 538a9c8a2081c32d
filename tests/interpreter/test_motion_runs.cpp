// Motion runs: where the target comes from, the speeds and blending handed over, the ring
// slots they take and give back, and the jobs that must stop rather than move.
#include <gtest/gtest.h>

#include "interpreter/move_runs.h"
#include "job_fixture.h"
#include "joblang/command.h"
#include "joblang/move_commands.h"

using namespace testsupport;

namespace {

const char* kPositions =
    "E002 = 0,0,0,0,0,0,0,1,2,3,4,5,6,0,100.5,-20,0,0,0,0,0\n"
    "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
    "P002 = 1,1,2,1,0,0,0,400,0,600,3.1,0,1.5,0\n";

class MotionRuns : public JobFixture {
protected:
    std::shared_ptr<JobRun> ready(const std::string& body)
    {
        bool ok = false;
        auto run = prepare(body, ok, kPositions);
        EXPECT_TRUE(ok) << body;
        return run;
    }
};

}  // namespace

TEST_F(MotionRuns, JobOfJointAndLinearMovesHandsBothToTheCalculation)
{
    host.rs.speedRatio = 0.5;
    host.rs.maxCartAcc = 2000;
    host.is.maxCartDec = 4000;
    host.is.maxCartJerk = 8000;
    host.rs.maxCartSpeed = 1000;
    auto run = ready(
        "MOVJ P001 VJ = 50 % PL = 3 ACC = 10 DEC = 20 0\n"
        "MOVL P002 V = 100 mm/s PL = 1 ACC = 20 DEC = 30 0\n");
    std::vector<int> plAtPlan;
    host.onPlan = [&](FakeRunHost& h) { plAtPlan.push_back(h.rs.plLevel.load()); };
    interp::jobRun(*run, 1);
    ASSERT_EQ(host.moves.size(), 2u);

    const PlannedMove& j = host.moves[0];
    EXPECT_EQ(j.kind, 1);
    EXPECT_EQ(j.values, (std::vector<double>{10, 20, 30, 40, 50, 60, 0}));
    EXPECT_EQ(j.count, 6);
    EXPECT_DOUBLE_EQ(j.first.speed, 25);
    EXPECT_DOUBLE_EQ(j.first.acc, 5);
    EXPECT_DOUBLE_EQ(j.first.dec, 10);
    EXPECT_DOUBLE_EQ(j.first.jerk, 25);

    const PlannedMove& l = host.moves[1];
    EXPECT_EQ(l.kind, 2);
    EXPECT_EQ(l.coordType, 1);
    EXPECT_EQ(l.unit, 1);
    EXPECT_EQ(l.words.words[0], 2);
    EXPECT_EQ(l.words.words[1], 1);
    EXPECT_DOUBLE_EQ(l.first.speed, 50);
    EXPECT_DOUBLE_EQ(l.first.acc, 2000.0 / 100 * 0.5 * 20);
    EXPECT_DOUBLE_EQ(l.first.dec, 4000.0 / 100 * 0.5 * 30);
    EXPECT_DOUBLE_EQ(l.first.jerk, 8000.0 / 100 * 0.5 * 100);
    EXPECT_DOUBLE_EQ(l.second.speed, 20);
    EXPECT_DOUBLE_EQ(l.second.jerk, 360);

    // The MOVL blends with the MOVJ before it.
    EXPECT_EQ(plAtPlan, (std::vector<int>{0, 3}));
    EXPECT_EQ(host.rs.lastMotionType.load(), 2);
    EXPECT_EQ(host.rs.plLevel.load(), 1);
    EXPECT_EQ(host.rs.lastMoveShape.load(), 1);
    EXPECT_DOUBLE_EQ(host.rs.blendValue.load(), 20.0 / 100 * 1000 / 100);
    EXPECT_FALSE(host.rs.firstMotionPending.load());
    EXPECT_EQ(host.freeSlotCount(), 6);
    // Motion lines are reported by the motion side when the robot gets there, not by the runs.
    EXPECT_TRUE(host.reports().empty());
}

TEST_F(MotionRuns, MoveAfterANonMotionInstructionPlansWithoutBlending)
{
    auto run = ready(
        "MOVJ P001 VJ = 50 % PL = 3 ACC = 10 DEC = 10 0\nTIMER T = 1\n"
        "MOVL P002 V = 100 mm/s PL = 1 ACC = 20 DEC = 20 0\n");
    std::vector<int> plAtPlan;
    host.onPlan = [&](FakeRunHost& h) { plAtPlan.push_back(h.rs.plLevel.load()); };
    interp::jobRun(*run, 1);
    EXPECT_EQ(plAtPlan, (std::vector<int>{0, 0}));
}

TEST_F(MotionRuns, TargetSources)
{
    host.globals["G005"] = {0, 0, 0, 0, 0, 0, 0, 7, 7, 7, 7, 7, 7, 7};
    auto run = ready(
        "MOVJ G005 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0\n"
        "MOVJ E002 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0\n"
        "MOVJ P001 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0\n");
    // A position instruction changed P001 at run time.
    run->positionVars_["P001"][7] = -10;
    interp::jobRun(*run, 1);
    ASSERT_EQ(host.moves.size(), 3u);
    EXPECT_EQ(host.moves[0].values, (std::vector<double>{7, 7, 7, 7, 7, 7, 7}));
    // The extra values of an E position never reach the target.
    EXPECT_EQ(host.moves[1].values, (std::vector<double>{1, 2, 3, 4, 5, 6, 0}));
    EXPECT_DOUBLE_EQ(host.moves[2].values[0], -10);
}

TEST_F(MotionRuns, UndefinedGlobalTargetFailsTheCheckWithItsName)
{
    bool ok = true;
    prepare("TIMER T = 1\nMOVJ G005 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0\n", ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(codes(), (std::vector<int>{0x1612}));
    EXPECT_NE(pendant.messages()[0].record.text.find("G005"), std::string::npos);
    EXPECT_EQ(host.shownLines, (std::vector<std::string>{"main:2"}));
}

TEST_F(MotionRuns, TargetLostAfterTheCheckStopsTheJobWithoutMoving)
{
    host.globals["G005"] = std::vector<double>(14, 1.0);
    auto run = ready(
        "MOVJ G005 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0\n"
        "MOVL G005 V = 10 mm/s PL = 0 ACC = 10 DEC = 10 0\n");
    host.globals.clear();
    for (int start : {1, 2}) {
        host.rs.quitJob = false;
        interp::jobRun(*run, start);
        EXPECT_TRUE(host.rs.quitJob.load());
        EXPECT_EQ(run->curEntry_.load(), start - 1);
    }
    EXPECT_TRUE(host.moves.empty());
    EXPECT_EQ(codes(), (std::vector<int>{0x1612, 0x1612}));
    EXPECT_EQ(host.freeSlotCount(), 6);
}

TEST_F(MotionRuns, FailedOffsetConversionStopsTheJobWithoutMoving)
{
    JobRun run(1, ".JBR", 0);
    MoveCommand movj(1);
    BareCommand on(139), off(140);
    run.runList_.push_back(std::make_shared<CMDNOTECmdRun>(movj));
    run.runList_.push_back(std::make_shared<CMDNOTECmdRun>(on));
    run.runList_.push_back(std::make_shared<MOVJCmdRun>(movj));
    run.runList_.push_back(std::make_shared<CMDNOTECmdRun>(off));
    host.is.targetOffsetOn = true;
    host.convertOk = false;
    run.curEntry_ = 2;
    run.entry(2)->run(1, run);
    EXPECT_EQ(host.conversions, 1);
    EXPECT_TRUE(host.rs.quitJob.load());
    EXPECT_TRUE(host.moves.empty());
    EXPECT_EQ(host.freeSlotCount(), 6);

    host.rs.quitJob = false;
    host.convertOk = true;
    run.entry(2)->run(1, run);
    ASSERT_EQ(host.moves.size(), 1u);
    EXPECT_EQ(run.curEntry_.load(), 3);
}

TEST_F(MotionRuns, OffsetSectionTest)
{
    // 0 MOVJ, 1 ON, 2 MOVJ, 3 OFF, 4 MOVJ, 5 ON, 6 MOVJ, 7 ON, 8 MOVJ, 9 OFF
    JobRun run(1, ".JBR", 0);
    MoveCommand movj(1);
    BareCommand on(139), off(140), searchOn(154), searchOff(155);
    const Command* layout[] = {&movj, &on, &movj, &off, &movj, &searchOn, &movj, &on, &movj, &searchOff};
    for (const Command* c : layout) {
        if (c->type == 1) {
            run.runList_.push_back(std::make_shared<MOVJCmdRun>(*c));
        } else {
            run.runList_.push_back(std::make_shared<CMDNOTECmdRun>(*c));
        }
    }
    auto* probe = dynamic_cast<MoveCmdRun*>(run.entry(0));
    struct Case {
        int at;
        bool inside;
    };
    for (Case c : {Case{0, false}, Case{2, true}, Case{4, false}, Case{6, false}, Case{8, true}}) {
        run.curEntry_ = c.at;
        EXPECT_EQ(probe->isInOffsetSection(1, run), c.inside) << c.at;
    }
}

TEST_F(MotionRuns, EveryEarlyReturnGivesItsRingSlotBack)
{
    struct Case {
        const char* name;
        std::function<void(FakeRunHost&)> arm;
        bool reported;
    };
    const Case cases[] = {
        {"speed adjustment",
         [](FakeRunHost& h) {
             h.rs.speedAdjusting = true;
             h.rs.adjustPointReached = false;
         },
         false},
        {"until fired", [](FakeRunHost& h) { h.rs.untilTriggered = true; }, true},
        {"cancelled", [](FakeRunHost& h) { h.cancel = true; }, false},
    };
    for (const Case& c : cases) {
        for (const char* line : {"MOVJ P001 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0\n",
                                 "MOVL P002 V = 10 mm/s PL = 0 ACC = 10 DEC = 10 0\n"}) {
            FakeRunHost fresh;  // replaces the fixture's host for this case
            auto run = ready(line);
            c.arm(fresh);
            // More early returns than the ring has slots: none may be lost.
            for (int i = 0; i < 10; ++i) {
                run->curEntry_ = 0;
                run->entry(0)->run(1, *run);
                ASSERT_EQ(fresh.freeSlotCount(), 6) << c.name << " " << line << " run " << i;
            }
            EXPECT_TRUE(fresh.moves.empty()) << c.name;
            EXPECT_EQ(run->curEntry_.load(), 0) << c.name;
            EXPECT_EQ(!fresh.reports().empty(), c.reported) << c.name;
        }
    }
}

TEST_F(MotionRuns, RunAfterTheHoldPlansTheSameLine)
{
    auto run = ready("MOVJ P001 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0\nTIMER T = 1\n");
    run->curEntry_ = 0;
    host.rs.speedAdjusting = true;
    run->entry(0)->run(1, *run);
    EXPECT_EQ(run->curEntry_.load(), 0);
    host.rs.speedAdjusting = false;
    run->entry(0)->run(1, *run);
    EXPECT_EQ(run->curEntry_.load(), 1);
    EXPECT_EQ(host.moves.size(), 1u);
    EXPECT_EQ(host.freeSlotCount(), 6);
}

TEST_F(MotionRuns, FailedCalculationEndsThePass)
{
    host.planFails = true;
    auto run = ready("MOVJ P001 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0\nTIMER T = 1\n");
    interp::jobRun(*run, 1);
    EXPECT_EQ(host.moves.size(), 1u);
    EXPECT_TRUE(host.waited.empty());
    EXPECT_EQ(host.freeSlotCount(), 6);
}

TEST_F(MotionRuns, WeldModeWithoutItsPlannerStopsTheJob)
{
    auto run = ready("MOVL P002 V = 10 mm/s PL = 0 ACC = 10 DEC = 10 0\n");
    host.rs.weldKind = 1;
    interp::jobRun(*run, 1);
    EXPECT_TRUE(host.rs.quitJob.load());
    EXPECT_TRUE(host.moves.empty());
    EXPECT_EQ(host.freeSlotCount(), 6);
}

TEST_F(MotionRuns, OneAxisRobotRefusesLinearMoves)
{
    host.type = 5;  // R_GENERAL_1S
    MoveCommand movl(2);
    MOVLCmdRun run(movl);
    JobRun job(1, ".JBR", 0);
    EXPECT_FALSE(run.check(1, job));
    EXPECT_EQ(codes(), (std::vector<int>{0x161b}));
}

TEST_F(MotionRuns, BackgroundMoveBlendsOnlyIntoAnotherMove)
{
    struct Case {
        const char* second;
        int pl;
    };
    for (Case c : {Case{"TIMER T = 1\n", 0}, Case{"MOVL P002 V = 10 mm/s PL = 0 ACC = 10 DEC = 10 0\n", 4}}) {
        writeJob("bg", std::string("MOVL P001 V = 10 mm/s PL = 4 ACC = 10 DEC = 10 0\n") + c.second, kPositions,
                 ".JBPG");
        auto run = open("bg", ".JBPG", 2);
        host.rs.lastMotionType = 7;
        run->curEntry_ = 0;
        run->entry(0)->pthreadRun(1, *run);
        EXPECT_EQ(run->curEntry_.load(), 1) << c.second;
        EXPECT_EQ(host.rs.plLevel.load(), c.pl) << c.second;
        EXPECT_FALSE(host.is.pthreadMoveBusy.load());
        // lastMotionType is the job's, not the background program's.
        EXPECT_EQ(host.rs.lastMotionType.load(), 7);
    }
    EXPECT_EQ(host.moves.size(), 2u);
    EXPECT_EQ(host.freeSlotCount(), 6);
}

TEST_F(MotionRuns, StoppedBackgroundProgramDoesNotMove)
{
    writeJob("bg", "MOVL P001 V = 10 mm/s PL = 4 ACC = 10 DEC = 10 0\n", kPositions, ".JBPG");
    auto run = open("bg", ".JBPG", 2);
    run->stopFlag_ = true;
    run->curEntry_ = 0;
    run->entry(0)->pthreadRun(1, *run);
    EXPECT_TRUE(host.moves.empty());
    EXPECT_EQ(host.freeSlotCount(), 6);
}

// ---------------------------------------------------------------- arcs and splines

TEST_F(MotionRuns, ArcAndSplineChecksAsATable)
{
    struct Case {
        const char* label;
        std::string body;
        std::vector<int> codes;
    };
    const char* arc = "MOVC P002 V = 100 mm/s PL = 1 ACC = 20 DEC = 30 0\n";
    const char* spline = "MOVS P002 V = 100 mm/s PL = 0 ACC = 20 DEC = 20 0\n";
    const std::string three = std::string(spline) + spline + spline;
    const Case cases[] = {
        {"arcThenLine",
         "MOVJ P001 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0\n"
         "MOVC P002 V = 100 mm/s PL = 1 ACC = 20 DEC = 30 0\n"
         "MOVL P002 V = 100 mm/s PL = 1 ACC = 20 DEC = 30 0\n",
         {0x161c}},
        {"circleThenArc",
         "MOVCA P002 V = 100 mm/s PL = 2 ACC = 20 DEC = 20 SPIN = 1 0\n"
         "MOVC P002 V = 100 mm/s PL = 1 ACC = 20 DEC = 30 0\n",
         {0x161c}},
        {"threeSplinePoints", three, {0x161e}},
        {"fourSplinePoints", three + spline, {}},
        {"arcPair", std::string(arc) + arc, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t mark = codes().size();
        bool ok = true;
        prepare(c.body, ok, kPositions);
        EXPECT_EQ(ok, c.codes.empty());
        const std::vector<int> all = codes();
        EXPECT_EQ(std::vector<int>(all.begin() + static_cast<long>(mark), all.end()), c.codes);
    }
}

TEST_F(MotionRuns, ArcAsTheFirstMotionEndsTheJobUnlessAfterAnUntil)
{
    auto run = ready(
        "MOVC P002 V = 100 mm/s PL = 1 ACC = 20 DEC = 30 0\n"
        "MOVC P002 V = 100 mm/s PL = 1 ACC = 20 DEC = 30 0\n");
    interp::jobRun(*run, 1);
    EXPECT_TRUE(host.moves.empty());
    EXPECT_TRUE(host.rs.quitJob.load());
    EXPECT_EQ(codes(), (std::vector<int>{0x161d}));
}

TEST_F(MotionRuns, ArcAsTheFirstMotionRightAfterAnUntilBlockIsPlanned)
{
    auto run = ready(
        "UNTIL (I001 == 1)\nTIMER T = 1\nENDUNTIL\n"
        "MOVC P002 V = 100 mm/s PL = 1 ACC = 20 DEC = 30 0\n"
        "MOVC P002 V = 100 mm/s PL = 1 ACC = 20 DEC = 30 0\n");
    int arc = -1;
    for (int i = 1; run->entry(i) && arc < 0; ++i)
        if (run->entry(i - 1)->type == 86) arc = i;  // the entry after ENDUNTIL
    ASSERT_GT(arc, 0);
    host.rs.firstMotionPending = true;
    run->curEntry_ = arc;
    run->entry(arc)->run(1, *run);
    EXPECT_FALSE(host.rs.quitJob.load());
    EXPECT_EQ(codes(), std::vector<int>{});
    ASSERT_EQ(host.moves.size(), 1u);
    EXPECT_EQ(host.moves[0].kind, 3);
}

TEST_F(MotionRuns, JobOfJointArcSplineAndLineHandsEachToItsCalculation)
{
    host.rs.maxCartAcc = 2000;
    host.rs.maxCartSpeed = 1000;
    auto run = ready(
        "MOVJ P001 VJ = 50 % PL = 3 ACC = 10 DEC = 20 0\n"
        "MOVC P002 V = 100 mm/s PL = 2 ACC = 20 DEC = 30 0\n"
        "MOVC P002 V = 100 mm/s PL = 2 ACC = 20 DEC = 30 0\n"
        "MOVS P002 V = 80 mm/s PL = 0 ACC = 20 DEC = 20 0\n"
        "MOVS P002 V = 80 mm/s PL = 0 ACC = 20 DEC = 20 0\n"
        "MOVS P002 V = 80 mm/s PL = 0 ACC = 20 DEC = 20 0\n"
        "MOVS P002 V = 80 mm/s PL = 0 ACC = 20 DEC = 20 0\n"
        "MOVL P002 V = 100 mm/s PL = 1 ACC = 20 DEC = 30 0\n");
    std::vector<int> shapeAtPlan;
    host.onPlan = [&](FakeRunHost& h) { shapeAtPlan.push_back(h.rs.moveShape.load()); };
    interp::jobRun(*run, 1);
    ASSERT_EQ(host.moves.size(), 4u);
    EXPECT_EQ(host.moves[0].kind, 1);
    const PlannedMove& arc = host.moves[1];
    EXPECT_EQ(arc.kind, 3);
    EXPECT_EQ(arc.coordType, 1);
    EXPECT_EQ(arc.unit, 1);
    EXPECT_EQ(arc.values[0], 400);
    EXPECT_EQ(arc.mid[2], 600);
    EXPECT_DOUBLE_EQ(arc.values[3], 3.1);  // given in radians (unit 1)
    EXPECT_DOUBLE_EQ(arc.second.speed, 30);
    EXPECT_DOUBLE_EQ(arc.second.jerk, 10000);
    const PlannedMove& spline = host.moves[2];
    EXPECT_EQ(spline.kind, 6);
    EXPECT_EQ(spline.count, 4);
    ASSERT_EQ(spline.values.size(), 36u);
    EXPECT_EQ(spline.values[0], 400);  // row 0: the first value of every point
    EXPECT_EQ(spline.values[7 * 4], 1);  // row 7: the coordinate types
    EXPECT_DOUBLE_EQ(spline.first.speed, 80);
    EXPECT_EQ(host.moves[3].kind, 2);
    EXPECT_EQ(shapeAtPlan[1], 2);
    EXPECT_EQ(host.rs.lastMotionType.load(), 2);
    EXPECT_TRUE(run->atEnd());
}
