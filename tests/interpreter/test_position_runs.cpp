// Position instructions: the checks before a run, reading an item or an axis of a position,
// copying positions across coordinate types and the one- and all-axis operations, with
// conversions through the robot (here a fake whose conversion a round trip undoes), indirect
// names resolved at run time and failed conversions leaving every position unchanged.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/controller_state.h"
#include "interpreter/position_runs.h"
#include "job_fixture.h"
#include "joblang/position_commands.h"
#include "jobs/controller.h"

using namespace testsupport;

namespace {

// P001 joints 10..60, P002 base pose, P003 in user coordinates with tool 2, user 3.
const char kPosRunPositions[] =
    "P001 = 0,0,5,1,0,0,0,10,20,30,40,50,60,0\n"
    "P002 = 1,0,0,0,0,0,0,100,200,300,0.1,0.2,0.3,0\n"
    "P003 = 3,1,2,2,3,0,0,1,2,3,4,5,6,0\n";

struct PosCheckCase {
    const char* name;
    const char* body;
    int runMode;  // of the run context: 0 job, 2 global background
    std::vector<int> codes;
};

const PosCheckCase kChecks[] = {
    {"defined", "READPOS D001 P001 RF 1\nPOSADD P002 BF 3 D001\nCOPYPOS P001 TO P002\n", 0, {}},
    {"undefined", "READPOS D001 P099 RF 1\n", 0, {0x1612}},
    {"undefined background", "READPOS D001 P099 RF 1\n", 2, {0x1613}},
    {"bool target", "READPOS B001 P001 RF 1\n", 0, {0x160f}},
    {"both reported", "READPOS B001 P099 RF 1\n", 0, {0x1612, 0x160f}},
    {"operation bool operand", "POSADD P001 BF 1 B001\n", 0, {0x163b}},
    {"operation undefined", "POSSETALL P099 BF 1 2 3 0 0 0 0\n", 0, {0x1612}},
    {"msg double target", "READPOSMSG P001 UCS D001\n", 0, {0x1639}},
    {"msg undefined", "READPOSMSG P099 UCS I001\n", 0, {0x1612}},
    {"copy undefined destination", "COPYPOS CURPOS TO P099\n", 0, {0x1612}},
    {"axis 8 of a position", "READPOS D001 P001 RF 8\n", 0, {0x162f}},
    {"current axis 9 of one external", "READPOS D001 CURPOS RF 9\n", 0, {0x162f}},
    {"current axis 8 of one external", "READPOS D001 CURPOS RF 8\n", 0, {}},
    {"operation axis 0", "POSADD P001 BF 0 1\n", 0, {0x162f}},
};

class PositionChecks : public JobFixture, public ::testing::WithParamInterface<PosCheckCase> {};

}  // namespace

TEST_P(PositionChecks, PreCheck)
{
    const PosCheckCase& c = GetParam();
    host.externalAxes = 1;
    writeJob("main", c.body, kPosRunPositions);
    auto run = std::make_shared<JobRun>(1, ".JBR", c.runMode);
    ASSERT_TRUE(run->openJob("main"));
    bool ok = true;
    for (int i = 0; i < run->runSize(); ++i) {
        run->curEntry_ = i;
        ok = run->entry(i)->check(1, *run) && ok;
    }
    EXPECT_EQ(ok, c.codes.empty());
    EXPECT_EQ(codes(), c.codes);
}

INSTANTIATE_TEST_SUITE_P(Programs, PositionChecks, ::testing::ValuesIn(kChecks),
                         [](const ::testing::TestParamInfo<PosCheckCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

namespace {

class PositionRuns : public JobFixture {
protected:
    // Opens and checks the job; runs it to its end.
    std::shared_ptr<JobRun> runBody(const std::string& body, const std::string& positions = kPosRunPositions)
    {
        writeJob("main", body, positions);
        return checkAndRun(open("main"));
    }
    std::shared_ptr<JobRun> checkAndRun(std::shared_ptr<JobRun> run)
    {
        EXPECT_TRUE(interp::preCheckRunList(*run)) << ::testing::PrintToString(codes());
        run->curEntry_ = 0;
        // The run loop clears the local variables at its end: step the entries instead.
        while (!run->atEnd() && !host.rs.quitJob.load()) {
            const int before = run->curEntry_.load();
            run->current()->run(1, *run);
            if (run->curEntry_.load() == before) break;
        }
        return run;
    }
    static std::vector<double> axes(const JobRun& run, const std::string& name)
    {
        const PositionValues& v = run.positionVars_.at(name);
        std::vector<double> out(v.begin() + 7, v.end());
        // Conversions there and back leave rounding below a micrometre.
        for (double& x : out) x = std::round(x * 1e6) / 1e6;
        return out;
    }
    static double local(JobRun& run, const char* name)
    {
        VarName v;
        EXPECT_TRUE(v.parse(name));
        return run.localVar(v).toDouble();
    }
};

}  // namespace

TEST_F(PositionRuns, NamesKeepTheFullNumberAndIndirectTextsTheirVariable)
{
    writeJob("main", "POSADD P1005 RF 1 1\nPOSSET P$I005 RF 1 2\nREADPOS D001 G$GI010 RF 1\nREADPOSMSG G007 UCS I001\n",
             "P1005 = 0,0,0,0,0,0,0,1,2,3,4,5,6,0\n");
    auto run = open("main");
    EXPECT_EQ(dynamic_cast<POSOPCmdRun*>(run->entry(0))->posName, "P1005");
    EXPECT_EQ(dynamic_cast<POSOPCmdRun*>(run->entry(1))->posName, "PI005");
    EXPECT_EQ(dynamic_cast<POSREADCmdRun*>(run->entry(2))->posName, "GGI010");
    EXPECT_EQ(dynamic_cast<POSREADMSGCmdRun*>(run->entry(3))->posName, "G007");
    EXPECT_EQ(interp::indirectPositionName("P001"), "");
    EXPECT_TRUE(run->positionVars_.count("P1005"));
    auto* op = dynamic_cast<POSOPCmdRun*>(run->entry(0));
    EXPECT_DOUBLE_EQ(op->values[0], 1.0);
    EXPECT_EQ(op->valueKinds[0], 0);
    for (int i = 1; i < 7; ++i) EXPECT_EQ(op->values[i], 0.0);
}

TEST_F(PositionRuns, AnOperationInAnotherTypeConvertsOperatesAndConvertsBack)
{
    // P001 is a joint position: BF adds in base coordinates (the fake shifts by 1000).
    auto run = runBody("POSADD P001 BF 3 10\nPOSSUBALL P002 RF 1 2 3 0 0 0 0\nPOSSET P003 UF 2 7.5\n");
    EXPECT_FALSE(host.rs.quitJob.load()) << ::testing::PrintToString(codes());
    EXPECT_EQ(axes(*run, "P001"), (std::vector<double>{10, 20, 40, 40, 50, 60, 0}));
    EXPECT_EQ(axes(*run, "P002"), (std::vector<double>{99, 198, 297, 0.1, 0.2, 0.3, 0}));
    EXPECT_EQ(axes(*run, "P003"), (std::vector<double>{1, 7.5, 3, 4, 5, 6, 0}));
    EXPECT_EQ(host.conversionLog, (std::vector<std::string>{"0>1", "1>0", "1>0", "0>1"}));
    // Settings stay the position's own.
    EXPECT_EQ(run->positionVars_.at("P001")[2], 5.0);
    EXPECT_EQ(run->positionVars_.at("P001")[3], 1.0);
}

TEST_F(PositionRuns, AnUnreachableResultOrSourceLeavesEveryPositionUnchanged)
{
    struct Case {
        const char* body;
        bool backFails;  // the conversion back fails, else the first
        int code;
    } cases[] = {
        {"POSADD P001 BF 3 10\n", true, 0x2627},
        {"POSADDALL P001 BF 1 0 0 0 0 0 0\n", false, 0x2626},
        {"COPYPOS P001 TO P002\n", false, 0x2626},
    };
    for (const Case& c : cases) {
        host.rs.quitJob = false;
        const size_t before = codes().size();
        host.converter = [&](int from, const double* in, int to, double* out, int) {
            if (c.backFails ? to == 0 : from == 0) return false;
            for (int i = 0; i < 7; ++i) out[i] = in[i];
            return true;
        };
        auto run = runBody(c.body);
        EXPECT_TRUE(host.rs.quitJob.load()) << c.body;
        const std::vector<int> now = codes();
        EXPECT_EQ(std::vector<int>(now.begin() + static_cast<long>(before), now.end()), std::vector<int>{c.code})
            << c.body;
        EXPECT_EQ(axes(*run, "P001"), (std::vector<double>{10, 20, 30, 40, 50, 60, 0})) << c.body;
        EXPECT_EQ(axes(*run, "P002"), (std::vector<double>{100, 200, 300, 0.1, 0.2, 0.3, 0})) << c.body;
        EXPECT_EQ(run->curEntry_.load(), 0) << c.body;
    }
    EXPECT_GE(host.calcErrors, 3);
    // A failed conversion shows no line.
    EXPECT_TRUE(host.shownLines.empty());
}

TEST_F(PositionRuns, AnIndirectNumberOutsideTheRangeStopsTheJobAndTheNameIsKept)
{
    auto run = runBody("SETINT I005 = 1000\nPOSSET P$I005 UF 1 2\n");
    EXPECT_TRUE(host.rs.quitJob.load());
    EXPECT_EQ(codes(), std::vector<int>{0x1611});
    auto* op = dynamic_cast<POSOPCmdRun*>(run->entry(1));
    EXPECT_EQ(op->posName, "PI005");
    EXPECT_EQ(host.shownLines, std::vector<std::string>{"main:2"});
    // The same run object resolves again.
    host.rs.quitJob = false;
    VarName i5;
    ASSERT_TRUE(i5.parse("I005"));
    run->localVar(i5).assignDouble(3);
    run->curEntry_ = 1;
    op->run(1, *run);
    EXPECT_FALSE(host.rs.quitJob.load());
    EXPECT_EQ(axes(*run, "P003")[0], 2.0);
}

TEST_F(PositionRuns, ReadPosReadsConvertedAxesDegreesAndExternalAxes)
{
    ControllerState::get().m_isDeg = true;
    host.current = {1, 2, 3, 0.5, 0.25, 1.0, 0};
    host.external = {123.5, 7};
    host.externalAxes = 2;
    auto run = runBody(
        "READPOS D001 P001 RF 2\nREADPOS D002 P002 BF 6\nREADPOS D003 CURPOS BF 4\n"
        "READPOS D004 CURPOS BF 8\nREADPOS I001 P002 BF 1\n");
    ControllerState::get().m_isDeg = false;
    EXPECT_EQ(local(*run, "D001"), 20.0);
    EXPECT_NEAR(local(*run, "D002"), 0.3 * 180.0 / M_PI, 1e-12);
    // The fake's current BF position is shifted by 1000.
    EXPECT_NEAR(local(*run, "D003"), 1000.5 * 180.0 / M_PI, 1e-9);
    EXPECT_EQ(local(*run, "D004"), 123.5);
    EXPECT_EQ(local(*run, "I001"), 100.0);
}

TEST_F(PositionRuns, OnAFourAxisRobotAxisFourOfACartesianReadIsTheRotationAboutZ)
{
    writeJob("main", "READPOS D001 P002 BF 4\nREADPOS D002 P001 RF 4\n", kPosRunPositions);
    auto opened = open("main");
    host.type = R_SCARA;
    ControllerState::get().m_isDeg = true;
    auto run = checkAndRun(opened);
    ControllerState::get().m_isDeg = false;
    EXPECT_EQ(dynamic_cast<POSREADCmdRun*>(run->entry(0))->axis, 6);
    EXPECT_EQ(dynamic_cast<POSREADCmdRun*>(run->entry(1))->axis, 4);
    EXPECT_NEAR(local(*run, "D001"), 0.3 * 180.0 / M_PI, 1e-12);
    EXPECT_EQ(local(*run, "D002"), 40.0);
}

TEST_F(PositionRuns, CopyTakesTheDestinationsTypeAndUnitAndTheCurrentShape)
{
    host.current = {1, 2, 3, 4, 5, 6, 0};
    host.shape = 3;
    auto run = runBody("COPYPOS P001 TO P003\nCOPYPOS CURPOS TO P002\n");
    EXPECT_FALSE(host.rs.quitJob.load()) << ::testing::PrintToString(codes());
    const PositionValues& p3 = run->positionVars_.at("P003");
    EXPECT_EQ(p3[0], 3.0);
    EXPECT_EQ(p3[1], 1.0);
    EXPECT_EQ(p3[2], 5.0);  // the source's shape and frames
    EXPECT_EQ(axes(*run, "P003"), (std::vector<double>{3010, 3020, 3030, 3040, 3050, 3060, 3000}));
    const PositionValues& p2 = run->positionVars_.at("P002");
    EXPECT_EQ(p2[0], 1.0);
    EXPECT_EQ(p2[2], 3.0);
    EXPECT_EQ(p2[3], 0.0);
    EXPECT_EQ(axes(*run, "P002"), (std::vector<double>{1001, 1002, 1003, 1004, 1005, 1006, 1000}));
}

TEST_F(PositionRuns, OperandVariablesInDegreesAndGlobalPositionsWrittenThroughTheRobot)
{
    ControllerState::get().m_isDeg = true;
    host.globals["G001"] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto run = runBody(
        "SETDOUBLE D001 = 90\nPOSADD G001 BF 5 D001\nPOSADD G001 BF 2 D001\nREADPOSMSG G001 CSTYPE I002\n"
        "READPOSMSG P003 UCS I003\nREADPOSMSG P003 ANGLEUNIT I004\n");
    ControllerState::get().m_isDeg = false;
    EXPECT_FALSE(host.rs.quitJob.load()) << ::testing::PrintToString(codes());
    EXPECT_NEAR(host.globals["G001"][11], M_PI / 2, 1e-12);
    EXPECT_EQ(host.globals["G001"][8], 90.0);
    EXPECT_EQ(local(*run, "I002"), 1.0);
    EXPECT_EQ(local(*run, "I003"), 3.0);
    EXPECT_EQ(local(*run, "I004"), 1.0);
}

TEST_F(PositionRuns, AnIndirectVariableThatIsNotIntFailsItsCheck)
{
    // Lines cannot hold such names; instructions edited as JSON can.
    auto run = std::make_shared<JobRun>(1, ".JBR", 0);
    READPOSCommand read;
    read.varname = "D001";
    read.posidtype = 1;
    read.posidname = "P$D001";
    read.coord = "RF";
    read.axis = 1;
    POSCALCommand op;
    op.posidtype = 1;
    op.posidname = "P$B001";
    op.coord = "RF";
    op.axis = 1;
    op.datatype = 0;
    op.desData = "1";
    COPYPOSCommand copy;
    copy.cppostype = 1;
    copy.cpposname = "P$D002";
    copy.cpdpostype = 0;
    copy.cpdposId = 0x500001;
    EXPECT_FALSE(POSREADCmdRun(read).check(1, *run));
    EXPECT_FALSE(POSSINGLEOPCmdRun(op).check(1, *run));
    EXPECT_FALSE(POSCOPYCmdRun(copy).check(1, *run));
    EXPECT_EQ(codes(), (std::vector<int>{0x1637, 0x160f, 0x1637}));
}

TEST_F(PositionRuns, InBackgroundProgramsRunsReportNoLinesAndAGlobalOneStopsItself)
{
    VarName i5;
    ASSERT_TRUE(i5.parse("I005"));
    host.shape = 3;
    writeJob("bg", "COPYPOS CURPOS TO P002\nPOSSET P$I005 UF 1 2\n", kPosRunPositions, ".JBPG");
    auto global = open("bg", ".JBPG", 2);
    ASSERT_TRUE(interp::preCheckRunList(*global)) << ::testing::PrintToString(codes());
    global->localVar(i5).assignDouble(1000);
    global->curEntry_ = 0;
    for (int i = 0; i < 2; ++i) global->current()->pthreadRun(1, *global);
    EXPECT_EQ(global->positionVars_.at("P002")[2], 0.0);  // no shape in a background program
    EXPECT_EQ(global->curEntry_.load(), 1);
    EXPECT_TRUE(global->stopFlag_.load());
    EXPECT_FALSE(host.rs.quitJob.load());
    EXPECT_EQ(codes(), std::vector<int>{0x1611});
    EXPECT_TRUE(host.reports().empty());
    EXPECT_TRUE(host.shownLines.empty());

    // A local one ends the job instead; a stopped program does nothing.
    writeJob("bg", "POSSET P$I005 UF 1 2\n", kPosRunPositions, ".JBP");
    auto local = open("bg", ".JBP", 1);
    local->localVar(i5).assignDouble(0);
    local->curEntry_ = 0;
    local->current()->pthreadRun(1, *local);
    EXPECT_TRUE(host.rs.quitJob.load());
    EXPECT_FALSE(local->stopFlag_.load());
    global->curEntry_ = 0;
    global->current()->pthreadRun(1, *global);
    EXPECT_EQ(global->curEntry_.load(), 0);
}
