// The offset section: the checks that pair TOFFSETON with TOFFSETOFF, and the offset the run
// leaves for the moves that follow (variables converted to radians for rotations in degrees).
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/controller_state.h"
#include "interpreter/frame_runs.h"
#include "interpreter/run_loop.h"
#include "job_fixture.h"

using namespace testsupport;

namespace {

struct OffsetCheckCase {
    const char* name;
    const char* body;
    int mode;  // operating mode
    bool ok;
    std::vector<int> codes;
    int shownLine;  // 0 none
};

// A TOFFSETON is refused as the first entry of a job, which is why the other rows with one begin
// with a SETINT line. Tool 0 can be selected but not set, so SWITCHTOOL (0) passes and
// TOOLFRAME_SET ID = 0 fails. An index held in a variable passes the check, because its value is
// known only during the run.
const OffsetCheckCase kOffsetCases[] = {
    {"section passes", "SETINT I001 = 1\nTOFFSETON BF 0 0 10 0 0 0 0\nTOFFSETOFF\n", 2, true, {}, 0},
    {"first entry", "TOFFSETON BF 0 0 10 0 0 0 0\nTOFFSETOFF\n", 2, false, {0x1641}, 1},
    {"on on off", "SETINT I001 = 1\nTOFFSETON BF 1\nTOFFSETON BF 2\nTOFFSETOFF\n", 2, false, {0x163d}, 2},
    {"no off", "SETINT I001 = 1\nTOFFSETON BF 1\n", 2, false, {0x163d}, 2},
    {"lone off teach", "SETINT I001 = 1\nTOFFSETOFF\n", 0, true, {}, 0},
    {"lone off run", "SETINT I001 = 1\nTOFFSETOFF\n", 2, false, {0x163f}, 2},
    {"bool value", "SETINT I001 = 1\nTOFFSETON TF B001\nTOFFSETOFF\n", 2, false, {0x163b}, 2},
    {"user frame 1000", "USERFRAME_SET ID = 1000 UX 5\n", 2, false, {0x1643}, 1},
    {"tool frame 0", "TOOLFRAME_SET ID = 0 TX 5\n", 2, false, {0x1649}, 1},
    {"user frame double", "USERFRAME_SET ID = 1 UX D001\nSWITCHUSER (1)\n", 2, true, {}, 0},
    {"switch tool variable", "SWITCHTOOL (I001)\n", 2, true, {}, 0},
    {"switch user 1000", "SWITCHUSER (1000)\n", 2, false, {0x1643}, 1},
    {"switch tool 1000", "SETINT I001 = 1\nSWITCHTOOL (1000)\n", 2, false, {0x1649}, 2},
    {"switch tool 0", "SWITCHTOOL (0)\n", 2, true, {}, 0},
    {"compose range", "USERCOORD_TRANS (3) (0) (2)\n", 2, false, {0x1643}, 1},
    {"compose", "USERCOORD_TRANS (3) (1) (2)\n", 2, true, {}, 0},
};

class OffsetCheckTable : public JobFixture, public ::testing::WithParamInterface<OffsetCheckCase> {};

}  // namespace

TEST_P(OffsetCheckTable, PreCheck)
{
    const OffsetCheckCase& c = GetParam();
    setMode(c.mode);
    bool ok = false;
    auto run = prepare(c.body, ok);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(codes(), c.codes);
    std::vector<std::string> lines;
    // The complete list is compared: a failing row shows exactly one line, and a passing row shows
    // none.
    if (c.shownLine) lines.push_back("main:" + std::to_string(c.shownLine));
    EXPECT_EQ(host.shownLines, lines);
}

INSTANTIATE_TEST_SUITE_P(Programs, OffsetCheckTable, ::testing::ValuesIn(kOffsetCases),
                         [](const ::testing::TestParamInfo<OffsetCheckCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

class OffsetRuns : public JobFixture {};

TEST_F(OffsetRuns, PairsLinkAndTheRunSetsThenClearsTheOffset)
{
    // The degree setting belongs to a shared object that outlives the test. It is put back before
    // the ASSERT below, since a failed ASSERT leaves the function at once and would hand the
    // setting on to later tests.
    ControllerState::get().m_isDeg = true;
    bool ok = false;
    auto run = prepare("SETINT I001 = 1\nTOFFSETON TF 0 0 5 D001 90 0 0\nTOFFSETOFF\n", ok);
    ControllerState::get().m_isDeg = false;
    ASSERT_TRUE(ok) << ::testing::PrintToString(codes());
    auto* on = dynamic_cast<TOFFSETCmdRun*>(run->entry(1));
    auto* off = dynamic_cast<TOFFSETCmdRun*>(run->entry(2));
    ASSERT_TRUE(on && off);
    EXPECT_EQ(on->partner, 2);
    EXPECT_EQ(off->partner, 1);

    ControllerState::get().m_isDeg = true;
    // The entries are run one by one and SETINT is skipped, so the variable gets its value here.
    // The cursor must stand on the TOFFSETON, because its run moves on from there to entry 2.
    run->localVar(VarName("D001")).assignDouble(90.0);
    run->curEntry_ = 1;
    on->run(1, *run);
    ControllerState::get().m_isDeg = false;
    EXPECT_EQ(run->curEntry_.load(), 2);
    EXPECT_TRUE(host.is.targetOffsetOn.load());
    // TF selects coordinate 2. The offset array counts from 0, so the third number, 5, is at index
    // 2 and D001 is at index 3.
    EXPECT_EQ(host.is.targetOffsetCoord, 2);
    EXPECT_DOUBLE_EQ(host.is.targetOffset[2], 5.0);
    EXPECT_DOUBLE_EQ(host.is.targetOffset[3], M_PI / 2);  // the variable, a rotation in degrees
    EXPECT_DOUBLE_EQ(host.is.targetOffset[4], 90.0);  // the constant stays as written

    // The closing entry has to reset the values as well as the flag; otherwise the 5 would still
    // be stored for a later reader.
    off->run(1, *run);
    EXPECT_EQ(run->curEntry_.load(), 3);
    EXPECT_FALSE(host.is.targetOffsetOn.load());
    EXPECT_EQ(host.is.targetOffsetCoord, 0);
    EXPECT_DOUBLE_EQ(host.is.targetOffset[2], 0.0);
}

TEST_F(OffsetRuns, FrameLinesReachTheRobotsFrames)
{
    // Degrees must be on while the job runs, because the variable is converted then.
    ControllerState::get().m_isDeg = true;
    EXPECT_TRUE(
        runJob("SETDOUBLE D001 = 90\nTOOLFRAME_SET ID = 2 TA D001\nTOOLFRAME_SET ID = 2 TZ 10.0\n"
               "USERFRAME_SET ID = 4 UY 7\nSWITCHTOOL (0)\nSWITCHUSER (4)\nUSERCOORD_TRANS (3) (1) (2)\n"));
    ControllerState::get().m_isDeg = false;
    // Positions count from 1 here, unlike in the offset array: TA is 4, TZ is 3 and UY is 2. D001
    // is converted from 90 to about 1.570796, while the lengths go through unchanged.
    EXPECT_EQ(host.frameCalls,
              (std::vector<std::string>{"set tool 2 4 " + std::to_string(M_PI / 2), "set tool 2 3 10.000000",
                                        "set user 4 2 7.000000", "tool 0", "user 4", "compose 3 1 2"}));
    EXPECT_TRUE(codes().empty());
}

TEST_F(OffsetRuns, ASwitchToAToolOutsideTheTableFromAVariableEndsTheJob)
{
    // runJob still returns true: the check cannot know that I001 will be 1000. The run refuses it
    // with the code a constant 1000 gets in the check, and the empty call list shows that
    // SWITCHUSER was not reached either.
    EXPECT_TRUE(runJob("SETINT I001 = 1000\nSWITCHTOOL (I001)\nSWITCHUSER (2)\n"));
    EXPECT_EQ(codes(), std::vector<int>{0x1649});
    EXPECT_TRUE(host.frameCalls.empty());
    EXPECT_TRUE(host.rs.quitJob.load());
}
