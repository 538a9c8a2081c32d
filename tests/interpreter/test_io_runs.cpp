// IO instructions in jobs on simulated IO boards: what each line writes or reads, the timed
// reset of a DOUT, the failures that end the job, and the pairing of AITOON with AITOOFF.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "../io/io_fixture.h"
#include "ethercat/slave_type_maps.h"
#include "foundation/messages/message_codes.h"
#include "interpreter/io_runs.h"
#include "interpreter/job_run.h"
#include "interpreter/run_condition.h"
#include "io/logical_io.h"
#include "job_fixture.h"
#include "joblang/io_commands.h"
#include "jobs/controller.h"
#include "wait_for.h"

using namespace testsupport;

namespace {

class IoRuns : public JobFixture {
protected:
    void SetUp() override
    {
        // The IO layer is shared by all tests in the process, so what an earlier case left is
        // dropped before the new board is handed over.
        JobFixture::SetUp();
        resetIoLayer();
        fillSlaveTypeMaps();
        m_board = iotest::korval();
        IO_Extension_Checkout({m_board->handle.get()}, true, 0);
    }
    // The IO layer was given a plain pointer into m_board. Resetting here, before the fixture's
    // members are destroyed, lets go of the module while it still exists.
    void TearDown() override { resetIoLayer(); }

    // The reference leads to the controller's own slot, so assigning to it sets the variable that
    // the job reads. Values stay there after a test.
    static VarValue& global(const char* name)
    {
        VarName n;
        EXPECT_TRUE(n.parse(name));
        return Controller::getInstance()->getGlobalVarSlot(n);
    }

    std::unique_ptr<iotest::Module> m_board;
};

TEST_F(IoRuns, EveryLineWithConstantsAndVariables)
{
    global("GD001").assignDouble(0.9);
    global("GI002").assignDouble(6);
    global("GD003").assignDouble(7.5);
    m_board->setInWord(0x0108);  // inputs 4 and 9
    // The analog scale is 409.6 counts per unit: 2048 reads as 5.0, and writing 2.5 and 7.5 gives
    // 1024 and 3072.
    m_board->setAnaIn(1, 2048);
    ASSERT_TRUE(
        runJob("DOUT OT#(1) 1\n"
               "DOUT OT#(2) GD001\n"  // 0.9 writes 0
               "DOUT OT#(3) 2\n"  // not 0: set
               "DOUT OGH#(2) GI002\n"  // outputs 5 to 8 get 0110
               "DIN GI010 IN#(4)\n"
               "DIN GI011 IG#(2)\n"
               "READ_DOUT GI012 OGH#(2)\n"
               "READ_DOUT GI013 OT#(1)\n"
               "AOUT AOUT2 GD003\n"
               "AOUT AOUT1 2.5\n"
               "AIN GD014 AIN1\n"));
    // Outputs 1 and 3 give 0x05. The value 6 in the second group of four lands on outputs 5 to 8
    // and adds 0x60. Output 2 stays 0.
    EXPECT_EQ(m_board->outWord(), 0x0065u);
    EXPECT_EQ(global("GI010").toInt(), 1);
    // Group 2 covers inputs 9 to 16, so input 9 is its lowest bit and the value is 1.
    EXPECT_EQ(global("GI011").toInt(), 0x01);
    EXPECT_EQ(global("GI012").toInt(), 6);
    EXPECT_EQ(global("GI013").toInt(), 1);
    EXPECT_EQ(m_board->anaOut(1), 1024);
    EXPECT_EQ(m_board->anaOut(2), 3072);
    EXPECT_DOUBLE_EQ(global("GD014").toDouble(), 5.0);
    EXPECT_EQ(host.reportedLines(), 11);
    EXPECT_TRUE(codes().empty());
    EXPECT_FALSE(host.rs.quitJob.load());
}

struct FailCase {
    const char* name;
    const char* line;
    int code;
    std::vector<int> params;
};

class IoRunFailures : public IoRuns, public ::testing::WithParamInterface<FailCase> {};

TEST_P(IoRunFailures, EndTheJob)
{
    const FailCase& c = GetParam();
    // A missing port is not found by the check, so runJob returns true and the failure comes from
    // the line itself. The extra DOUT line would set output 1 if the job went on.
    ASSERT_TRUE(runJob(std::string(c.line) + "\nDOUT OT#(1) 1\n"));
    ASSERT_EQ(pendant.messages().size(), 1u);
    EXPECT_EQ(pendant.messages()[0].record.code, c.code);
    EXPECT_EQ(pendant.messages()[0].record.robot, 1);
    EXPECT_EQ(pendant.messages()[0].record.param, c.params);
    EXPECT_TRUE(host.rs.quitJob.load());
    EXPECT_EQ(m_board->outWord(), 0u);  // the job ended before the next line
    EXPECT_EQ(host.reportedLines(), 0);
}

// The ports lie past what the board has. In the row with the huge group, 1000000000 groups of 8
// would need about 8000000000 ports, more than a 32-bit int can hold; it has to end like the other
// missing outputs.
INSTANTIATE_TEST_SUITE_P(
    Table, IoRunFailures,
    ::testing::Values(FailCase{"dinMissing", "DIN GI001 IN#(17)", MSG_DIN_NOT_READ, {17}},
                      FailCase{"dinGroupMissing", "DIN GI001 IG#(3)", MSG_DIN_NOT_READ, {3}},
                      FailCase{"ainMissing", "AIN GD001 AIN3", MSG_AIN_VALUE_NOT_READ, {}},
                      FailCase{"readbackMissing", "READ_DOUT GI001 OT#(20)", MSG_DOUT_NOT_READ, {20}},
                      FailCase{"doutMissing", "DOUT OT#(99) 1", MSG_IO_OUTPUT_FAILED, {}},
                      FailCase{"doutHugeGroup", "DOUT OG#(1000000000) 1", MSG_IO_OUTPUT_FAILED, {}},
                      FailCase{"aoutMissing", "AOUT AOUT3 1", MSG_IO_OUTPUT_FAILED, {}}),
    [](const ::testing::TestParamInfo<FailCase>& i) { return i.param.name; });

TEST_F(IoRuns, AnAnalogReadingOfMinusOneFails)
{
    // The map has the port, but the module lacks its entry: the board reads -1.
    m_board->base.IoAnaIn[1] = nullptr;
    // Port 2 is still in the map, so the failure comes from the value read and not from a missing
    // port, as it does for AIN3 in the table above.
    ASSERT_TRUE(runJob("AIN GD001 AIN2\n"));
    EXPECT_EQ(codes(), std::vector<int>{MSG_AIN_VALUE_NOT_READ});
    EXPECT_TRUE(host.rs.quitJob.load());
}

TEST_F(IoRuns, TimedResetAfterRunTime)
{
    // Output 5 is also the lowest bit of the group of four written next. The final word is the
    // same whichever of their resets comes last: the first clears output 5, and the group's
    // complement 1010 has a 0 there too.
    ASSERT_TRUE(runJob("DOUT OT#(5) 1 T = 0.5\nDOUT OGH#(2) 5 T = 1\nDOUT OG#(2) 5 T = 1\n"));
    // The groups go to their complements: 10 in 4 bits, 250 in 8.
    ASSERT_TRUE(waitFor([&] { return m_board->outWord() == 0xFAA0u; }, 5000)) << m_board->outWord();
    int bits = 0;
    // The return value is the number of bits in the group, and the value itself comes back through
    // the last argument. Here 15 - 5 = 10 and 255 - 5 = 250.
    EXPECT_EQ(Dig_IO_Group_Read_Out(1, 2, bits), 4);
    EXPECT_EQ(bits, 10);
    EXPECT_EQ(Dig_IO_Group_Read_Out(2, 2, bits), 8);
    EXPECT_EQ(bits, 250);
    // Each reset task has recorded its wait before its write. The waits were the run times of
    // the lines.
    ASSERT_TRUE(waitFor([&] { return host.waitedTimes().size() == 3; }, 5000));
    std::vector<double> waited = host.waitedTimes();
    // The resets run in tasks of their own, so the order in which their waits were recorded is not
    // fixed.
    std::sort(waited.begin(), waited.end());
    EXPECT_EQ(waited, (std::vector<double>{0.5, 1.0, 1.0}));
}

TEST_F(IoRuns, CheckRefusesInvalidVariables)
{
    struct {
        const char* line;
        int mode;
        int code;
    } rows[] = {{"DIN B0000 IN#(1)", 0, MSG_UNKNOWN_VARIABLE},
                {"AIN I1000 AIN1", 0, MSG_UNKNOWN_VARIABLE},
                {"DOUT OT#(1) GI000", 0, MSG_UNKNOWN_VARIABLE}};
    for (const auto& r : rows) {
        bool ok = true;
        prepare(std::string(r.line) + "\n", ok);
        EXPECT_FALSE(ok) << r.line;
    }
    // Numbers 0 and 1000 are both outside the range of a variable. Three refused lines give three
    // messages, so each is reported once.
    EXPECT_EQ(codes(), (std::vector<int>{MSG_UNKNOWN_VARIABLE, MSG_UNKNOWN_VARIABLE, MSG_UNKNOWN_VARIABLE}));
}

// The check names the program kind: 0x160e only in a local background program.
TEST_F(IoRuns, CheckCodeFollowsTheProgramKind)
{
    struct {
        int mode;
        int code;
    } rows[] = {{0, MSG_UNKNOWN_VARIABLE}, {1, MSG_BACKGROUND_UNKNOWN_VARIABLE}, {2, MSG_UNKNOWN_VARIABLE}};
    std::vector<int> expected;
    for (const auto& r : rows) {
        IOCommand dout(16);
        dout.groupType = "OT#";
        dout.portId = 1;
        dout.valueIsVariant = true;
        dout.varName = "GI000";
        IOCmdRun step(dout);
        // The suffix is the same in all rounds and only the mode changes, so the code has to
        // follow the mode.
        JobRun run(1, ".JBR", r.mode);
        EXPECT_FALSE(step.check(1, run)) << r.mode;
        expected.push_back(r.code);
    }
    EXPECT_EQ(codes(), expected);
}

// A WAIT on a board input through the conditions' IO reads, as the daemon binds them: the
// job goes on once the module's input is set.
TEST_F(IoRuns, WaitOnABoardInput)
{
    interp::ConditionIo io;
    io.digitalIn = Dig_IO_Read_In;
    interp::setConditionIo(io);
    bool ok = false;
    auto run = prepare("WAIT (DIN4 == 1)\nDOUT OT#(1) 1\n", ok);
    ASSERT_TRUE(ok);
    // The time is taken before the thread starts, so its 200 ms of sleep lie fully inside the
    // measured span. A WAIT that went on without the input would give a shorter time.
    const auto start = std::chrono::steady_clock::now();
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // 0x0008 is bit 3, which is input 4, the DIN4 of the condition.
        m_board->setInWord(0x0008);
    });
    interp::jobRun(*run, 1);
    setter.join();
    // The binding is shared state and is cleared for the tests that follow, after the run and the
    // thread have both ended.
    interp::setConditionIo(interp::ConditionIo());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(m_board->outWord(), 0x0001u);
    EXPECT_TRUE(codes().empty());
}

struct AitoCase {
    const char* name;
    const char* body;
    int teachState;
    bool ok;
    int code;
};

class AitoPairing : public IoRuns, public ::testing::WithParamInterface<AitoCase> {};

TEST_P(AitoPairing, PairsOnWithOff)
{
    const AitoCase& c = GetParam();
    setMode(c.teachState);
    bool ok = false;
    prepare(c.body, ok);
    EXPECT_EQ(ok, c.ok);
    // A code of 0 stands for no message at all. In the row with two AITOON lines just one message
    // is expected, although only one AITOOFF follows.
    EXPECT_EQ(codes(), c.code ? std::vector<int>{c.code} : std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, AitoPairing,
    ::testing::Values(AitoCase{"paired", "AITOON AIN1 AOUT1 0 1 0\nAITOOFF\n", 2, true, 0},
                      AitoCase{"twoOn", "AITOON AIN1 AOUT1 0 1 0\nAITOON AIN1 AOUT1 0 1 0\nAITOOFF\n", 2, false,
                               MSG_AITO_MISSING_OFF},
                      AitoCase{"onAlone", "AITOON AIN1 AOUT1 0 1 0\n", 2, false, MSG_AITO_MISSING_OFF},
                      AitoCase{"offAloneRun", "AITOOFF\n", 2, false, MSG_AITO_MISSING_ON},
                      AitoCase{"offAloneTeach", "AITOOFF\n", 0, true, 0}),
    [](const ::testing::TestParamInfo<AitoCase>& i) { return i.param.name; });

TEST_F(IoRuns, AitoMapsTheInputUntilOff)
{
    m_board->setAnaIn(1, 1024);  // 2.5
    // The entries are run by hand and not through jobRun, so the test sets the run state itself
    // and puts it back at the end.
    host.rs.programRunStatus = JOB_RUNNING;
    bool ok = false;
    auto run = prepare("AITOON AIN1 AOUT2 0.4 1 0.5\nTIMER T = 0\nAITOOFF\n", ok);
    ASSERT_TRUE(ok);
    // Run the AITOON alone: the mapping writes 0.4·2.5² + 2.5 + 0.5 = 5.5 to AO 2.
    run->curEntry_ = 0;
    run->current()->run(1, *run);
    EXPECT_TRUE(interp::aitoMappingActive(1));
    // 5.5 times 409.6 is 2252.8, and the cast cuts it to 2252. The mapping writes in the
    // background, so the output is waited for.
    ASSERT_TRUE(waitFor([&] { return m_board->anaOut(2) == static_cast<uint16_t>(5.5 * 409.6); }, 3000))
        << m_board->anaOut(2);
    // The cursor jumps over the TIMER to the AITOOFF. The mapping ends some time after that line
    // has run, hence the wait below.
    run->curEntry_ = 2;
    run->current()->run(1, *run);
    EXPECT_TRUE(waitFor([] { return !interp::aitoMappingActive(1); }, 3000));
    host.rs.programRunStatus = JOB_STOPPED;
}

}  // namespace
