// External-axis sections: the checks that pair EXTMOV, GEARIN and READLINEAR with their ends and
// test axes, the gear's master in the drive map and the sync group, and the runs that start and
// end the robot's follow, gear and linear-speed work.
#include <gtest/gtest.h>

#include "interpreter/extaxis_runs.h"
#include "job_fixture.h"

using namespace testsupport;

namespace {

// External-axis moves have no run class of their own yet; a stand-in lets a job hold them.
class ExtMoveStandIn : public CmdRun {
public:
    using CmdRun::CmdRun;
    void run(int, JobRun& run) override { run.advance(); }
};

CmdRun* makeExtMove(const Command& c) { return new ExtMoveStandIn(c); }

// The expected result has no field of its own: an empty codes list stands for a check that passes,
// so a row that has to fail must name at least one message. The codes stand in the order they are
// raised, repeats included.
struct SectionCase {
    const char* name;
    const char* body;
    int mode;  // operating mode
    std::vector<int> codes;
    std::vector<int> masterMap;
};

// The gear's master picks its place in the map counting from 1. With {1, 0, 3}, master 2 of
// "GEARIN 2 1 0.5" finds 0 and is refused; master 9 lies past the six entries here. Both give
// 0x1632.
const std::vector<int> kMap = {1, 2, 3, 4, 5, 6};

const SectionCase kCases[] = {
    {"follow section", "EXTMOV 1 FOLLOW 0.5\nTIMER T = 1\nENDEXTMOV\n", 2, {}, kMap},
    {"no end", "EXTMOV 1 FOLLOW 0.5\nTIMER T = 1\n", 2, {0x162a}, kMap},
    {"opener before end", "EXTMOV 1 FOLLOW 0.5\nEXTMOV 1 FOLLOW 0.5\nENDEXTMOV\n", 2, {0x162a}, kMap},
    {"lone end teach", "TIMER T = 1\nENDEXTMOV\n", 0, {}, kMap},
    {"lone end run", "TIMER T = 1\nENDEXTMOV\n", 2, {0x1629}, kMap},
    {"axis 6", "EXTMOV 6 FOLLOW 1\nENDEXTMOV\n", 2, {0x162e}, kMap},
    {"axis 2 of one", "EXTMOV 2 FOLLOW 1\nENDEXTMOV\n", 2, {0x162f}, kMap},
    {"two external moves inside",
     "EXTMOV 1 FOLLOW 1\nMOVLEXT E002 V = 80 mm/s PL = 0 ACC = 10 DEC = 10 SYNC = 1 0\n"
     "MOVLEXT E002 V = 80 mm/s PL = 0 ACC = 10 DEC = 10 SYNC = 1 0\nENDEXTMOV\n",
     2,
     {0x162b, 0x162b},
     kMap},
    {"gear", "GEARIN 2 1 0.5\nENDGEARIN\n", 2, {}, kMap},
    {"gear virtual master", "GEARIN 2 1 0.5\nENDGEARIN\n", 2, {0x1632}, {1, 0, 3}},
    {"gear master outside the map", "GEARIN 9 1 0.5\nENDGEARIN\n", 2, {0x1632}, kMap},
    {"gear no end", "GEARIN 2 1 0.5\n", 2, {0x1631}, kMap},
    {"gear lone end", "TIMER T = 1\nENDGEARIN\n", 2, {0x1633}, kMap},
    {"gear external move inside",
     "GEARIN 2 1 0.5\nMOVLEXT E002 V = 80 mm/s PL = 0 ACC = 10 DEC = 10 SYNC = 1 0\n"
     "ENDGEARIN\n",
     2,
     {0x1616},
     kMap},
    {"linear no end", "READLINEAR D001\n", 2, {0x162d}, kMap},
    {"linear lone end", "TIMER T = 1\nENDREADLINEAR\n", 2, {0x162c}, kMap},
    {"sync 0", "SWITCHSYNC 0\n", 2, {}, kMap},
    {"sync 5", "SWITCHSYNC 5\n", 2, {0x166c, 0x162f}, kMap},
    {"sync 2 of one", "SWITCHSYNC 2\n", 2, {0x162f}, kMap},
};

class SectionChecks : public JobFixture, public ::testing::WithParamInterface<SectionCase> {};

}  // namespace

TEST_P(SectionChecks, PreCheck)
{
    const SectionCase& c = GetParam();
    // The registration outlasts a single case, so it is made only while kind 33 has no run class.
    // It has to come before prepare, which builds the entries of the rows with MOVLEXT lines.
    if (!interp::hasCmdRun(33)) interp::registerCmdRun(33, makeExtMove);
    setMode(c.mode);
    // With one axis and one group, number 2 is the first that is missing: EXTMOV 2 and SWITCHSYNC
    // 2 get 0x162f. The host needs these values before prepare, because the checks run in there.
    host.externalAxes = 1;
    host.syncGroups = 1;
    host.masterMap = c.masterMap;
    bool ok = false;
    prepare(c.body, ok);
    EXPECT_EQ(ok, c.codes.empty());
    EXPECT_EQ(codes(), c.codes);
    if (std::string(c.name) == "axis 2 of one") {
        // The message names the axis that is not set.
        const std::string text = pendant.messages().back().record.text;
        // The text may be in Chinese or in English, so either wording that names axis 2 is
        // accepted.
        EXPECT_TRUE(text.find("外部轴2未设置") != std::string::npos || text.find("axis 2 is not") != std::string::npos)
            << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, SectionChecks, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SectionCase>& info) {
                             // GoogleTest takes only letters, digits and underscores in a case
                             // name, so "sync 2 of one" becomes sync_2_of_one. Row names must
                             // still differ after this replacement.
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

namespace {

class SectionRuns : public JobFixture {};

}  // namespace

TEST_F(SectionRuns, SectionsStartAndEndTheRobotsWorkBesideTheMoves)
{
    host.externalAxes = 2;
    host.syncGroups = 1;
    bool ok = false;
    auto run = prepare(
        "SETDOUBLE D003 = 30\nEXTMOV 1 CONST D003\nENDEXTMOV\nEXTMOV 2 FOLLOW 0.5\nENDEXTMOV\n"
        "GEARIN 3 2 0.25\nENDGEARIN\nREADLINEAR D001\nENDREADLINEAR\nSWITCHSYNC 1\n",
        ok);
    ASSERT_TRUE(ok) << ::testing::PrintToString(codes());
    // Entries count from 0 and SETDOUBLE is entry 0, so the first EXTMOV is entry 1 and its end is
    // entry 2.
    auto* open = dynamic_cast<MovFollowCmdRun*>(run->entry(1));
    EXPECT_EQ(open->partner, 2);
    EXPECT_EQ(dynamic_cast<MovFollowCmdRun*>(run->entry(2))->partner, 1);
    interp::jobRun(*run, 1);
    // CONST is recorded with a leading 1 and FOLLOW with a leading 0, then the axis and the value.
    // D003 is read while the job runs, which is why the 30 set by the first line arrives. The gear
    // call names its axis before its master, the reverse of the job line.
    EXPECT_EQ(host.followCalls,
              (std::vector<std::string>{"follow 1 1 30.000000", "end follow", "follow 0 2 0.500000", "end follow",
                                        "gear 2 3 0.250000", "end gear", "linear D001", "end linear", "sync 1"}));
    EXPECT_EQ(host.reportedLines(), 10);
    EXPECT_FALSE(host.rs.quitJob.load());
}

TEST_F(SectionRuns, ASyncGroupThatCannotBeSelectedEndsTheJob)
{
    host.syncGroups = 1;
    // Group 1 exists, so the check passes and the refusal comes only when the line runs. The empty
    // list of waits then shows that the TIMER after it was not reached.
    host.selectOk = false;
    bool ok = false;
    auto run = prepare("SWITCHSYNC 1\nTIMER T = 1\n", ok);
    ASSERT_TRUE(ok);
    interp::jobRun(*run, 1);
    EXPECT_TRUE(host.rs.quitJob.load());
    EXPECT_TRUE(host.waited.empty());
}
