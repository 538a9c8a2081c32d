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

const OffsetCheckCase kCases[] = {
    {"section passes", "SETINT I001 = 1\nTOFFSETON BF 0 0 10 0 0 0 0\nTOFFSETOFF\n", 2, true, {}, 0},
    {"first entry", "TOFFSETON BF 0 0 10 0 0 0 0\nTOFFSETOFF\n", 2, false, {0x1641}, 1},
    {"on on off", "SETINT I001 = 1\nTOFFSETON BF 1\nTOFFSETON BF 2\nTOFFSETOFF\n", 2, false, {0x163d}, 2},
    {"no off", "SETINT I001 = 1\nTOFFSETON BF 1\n", 2, false, {0x163d}, 2},
    {"lone off teach", "SETINT I001 = 1\nTOFFSETOFF\n", 0, true, {}, 0},
    {"lone off run", "SETINT I001 = 1\nTOFFSETOFF\n", 2, false, {0x163f}, 2},
    {"bool value", "SETINT I001 = 1\nTOFFSETON TF B001\nTOFFSETOFF\n", 2, false, {0x163b}, 2},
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
    if (c.shownLine) lines.push_back("main:" + std::to_string(c.shownLine));
    EXPECT_EQ(host.shownLines, lines);
}

INSTANTIATE_TEST_SUITE_P(Programs, OffsetCheckTable, ::testing::ValuesIn(kCases),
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
    run->localVar(VarName("D001")).assignDouble(90.0);
    run->curEntry_ = 1;
    on->run(1, *run);
    ControllerState::get().m_isDeg = false;
    EXPECT_EQ(run->curEntry_.load(), 2);
    EXPECT_TRUE(host.is.targetOffsetOn.load());
    EXPECT_EQ(host.is.targetOffsetCoord, 2);
    EXPECT_DOUBLE_EQ(host.is.targetOffset[2], 5.0);
    EXPECT_DOUBLE_EQ(host.is.targetOffset[3], M_PI / 2);  // the variable, a rotation in degrees
    EXPECT_DOUBLE_EQ(host.is.targetOffset[4], 90.0);  // the constant stays as written

    off->run(1, *run);
    EXPECT_EQ(run->curEntry_.load(), 3);
    EXPECT_FALSE(host.is.targetOffsetOn.load());
    EXPECT_EQ(host.is.targetOffsetCoord, 0);
    EXPECT_DOUBLE_EQ(host.is.targetOffset[2], 0.0);
}
