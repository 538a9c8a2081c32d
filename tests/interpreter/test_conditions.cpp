// Condition evaluation against variables and IO, and the flow runs inside background programs.
#include <gtest/gtest.h>

#include <cmath>

#include "interpreter/flow_runs.h"
#include "interpreter/run_condition.h"
#include "job_fixture.h"
#include "joblang/command_condition.h"
#include "jobs/controller.h"

using namespace testsupport;

namespace {

// Values the readers below hand out, whatever port is asked for. They outlive a test, so SetUp
// puts them back to 0.
int g_din = 0;
double g_ain = 0;
int g_dout = 0;
int readDin(int) { return g_din; }
double readAin(int) { return g_ain; }
int readDout(int) { return g_dout; }

class Conditions : public JobFixture {
protected:
    void SetUp() override
    {
        // The override replaces the fixture's own SetUp, so the job folder and mode must be
        // prepared by this call.
        JobFixture::SetUp();
        g_din = 0;
        g_ain = 0;
        g_dout = 0;
        interp::ConditionIo io;
        io.digitalIn = readDin;
        io.analogIn = readAin;
        io.digitalOut = readDout;
        interp::setConditionIo(io);
    }

    // The one port number fills both sides, so a condition on an input finds it whichever side is
    // read.
    static RunCondition make(int keyType, const char* key, int logic, int desType, const char* desValue, int port = 1)
    {
        CommandCondition c;
        c.keyType = keyType;
        c.key = key;
        c.inNumLeft = port;
        c.logicType = logic;
        c.desType = desType;
        c.desValue = desValue;
        c.inNumRight = port;
        return RunCondition(c);
    }

    // Runs a background program's list the way its task would, for at most rounds entries.
    static void runBackground(JobRun& run, int rounds = 200)
    {
        run.curEntry_ = 0;
        // The round limit keeps a loop that does not end from hanging the test.
        for (int i = 0; i < rounds && !run.atEnd() && !run.stopFlag_.load(); ++i) {
            int before = run.curEntry_.load();
            run.current()->pthreadRun(1, run);
            // A failing local program raises quitJob and stays on its entry without setting its
            // own stop flag, so both signs together end the list here.
            if (run.curEntry_.load() == before && IRunHostQuit()) break;
        }
    }
    static bool IRunHostQuit() { return interp::runHost(1) && interp::runHost(1)->runState().quitJob.load(); }
};

}  // namespace

TEST_F(Conditions, OperandKindMapping)
{
    struct Case {
        int command;
        int run;
    };
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{3, 1}, Case{6, 1}, Case{7, 2}, Case{8, 3}, Case{9, 4}, Case{42, 1}}) {
        EXPECT_EQ(interp::runConditionKind(c.command), c.run) << c.command;
    }
}

TEST_F(Conditions, ComparisonsOfVariablesAndConstants)
{
    JobRun run(1, ".JBR", 0);
    // In doubles this sum is 0.30000000000000004, so an exact comparison with 0.3 would fail. The
    // first two cases need the tolerance to treat them as equal.
    run.doubleVars_[0].assignDouble(0.1 + 0.2);
    run.boolVars_[0].assignDouble(1);
    run.intVars_[0].assignDouble(4);
    run.intVars_[1].assignDouble(5);
    // Slot 7 of this group is the one the cases read as GI007, whereas the local arrays count from
    // 0, so I001 is intVars_[0].
    Controller::getInstance()->getGlobalVar(2, 7).assignDouble(9);
    struct Case {
        int keyType;
        const char* key;
        int logic;
        int desType;
        const char* des;
        bool want;
    };
    // The last two rows use logic types 0 and 7. They come out false, and quietly, even though 4
    // is compared with 4.
    const Case cases[] = {
        {2, "D001", 1, 0, "0.3", true},  // difference below the tolerance
        {2, "D001", 6, 0, "0.3", false}, {3, "B001", 1, 0, "2", false},  // a bool holds 0 or 1
        {3, "B001", 1, 0, "1", true},    {1, "I001", 2, 0, "5", true},
        {1, "I001", 3, 0, "5", false},   {1, "I001", 4, 0, "4", true},
        {1, "I001", 5, 0, "4.5", false}, {1, "I001", 2, 1, "I002", true},  // variable on the right
        {4, "GI007", 1, 0, "9", true},   {1, "I001", 0, 0, "4", false},  // "<>" is no comparison here
        {1, "I001", 7, 0, "4", false},
    };
    for (const Case& c : cases) {
        RunCondition cond = make(c.keyType, c.key, c.logic, c.desType, c.des);
        EXPECT_TRUE(cond.check()) << c.key;
        EXPECT_EQ(interp::evaluateCondition(cond, 1, run), c.want) << c.key << " " << c.logic << " " << c.des;
        // A comparison that comes out false is a normal result and must not leave a message, which
        // is kept for operands that cannot be read.
        EXPECT_FALSE(cond.hasMessage);
    }
    EXPECT_TRUE(codes().empty());
}

TEST_F(Conditions, InputsAndOutputReadBack)
{
    JobRun run(1, ".JBR", 0);
    g_din = 1;
    g_ain = 2.5;
    g_dout = 1;
    RunCondition din = make(7, "DIN3", 1, 0, "1");
    RunCondition ain = make(8, "AIN2", 5, 0, "2.5");
    RunCondition dout = make(9, "READ_DOUT4", 1, 0, "1");
    EXPECT_TRUE(interp::evaluateCondition(din, 1, run));
    EXPECT_TRUE(interp::evaluateCondition(ain, 1, run));
    EXPECT_TRUE(interp::evaluateCondition(dout, 1, run));
}

TEST_F(Conditions, UnreadableOperandsFailWithTheirMessage)
{
    JobRun run(1, ".JBR", 0);
    // These are the readings that count as a failed read: -1 for a digital or analog input, 255
    // for an output.
    g_din = -1;
    g_ain = -1.0;
    g_dout = 255;
    struct Case {
        int keyType;
        int sentCode;  // sent at once
        int messageCode;  // left for the instruction to report
    };
    // Inputs report by themselves, so their message code stays 0 and the instruction has nothing
    // to send again. The output sends nothing and leaves 0x160a in the condition.
    for (Case c : {Case{7, 0x1401, 0}, Case{8, 0x1402, 0}, Case{9, 0, 0x160a}}) {
        size_t before = codes().size();
        RunCondition cond = make(c.keyType, "", 1, 0, "1", 6);
        EXPECT_FALSE(interp::evaluateCondition(cond, 1, run));
        EXPECT_TRUE(cond.hasMessage);
        EXPECT_EQ(cond.message.code, c.messageCode);
        std::vector<int> all = codes();
        std::vector<int> sent(all.begin() + static_cast<long>(before), all.end());
        EXPECT_EQ(sent, c.sentCode ? std::vector<int>{c.sentCode} : std::vector<int>{});
    }
    // The digital input case ran first, so the first message is its own, and its parameter names
    // port 6.
    EXPECT_EQ(pendant.messages()[0].record.param, (std::vector<int>{6}));
}

TEST_F(Conditions, CheckRefusesAnUnknownVariable)
{
    RunCondition bad = make(1, "X001", 1, 0, "1");
    EXPECT_FALSE(bad.check());
    EXPECT_EQ(bad.message.code, 0x160d);
    // The left side is valid here, so the refusal comes from the variable name on the right.
    RunCondition badRight = make(1, "I001", 1, 1, "nothing");
    EXPECT_FALSE(badRight.check());
    // An input is addressed by its port number, so an empty key is accepted.
    RunCondition port = make(7, "", 1, 0, "1");
    EXPECT_TRUE(port.check());
}

TEST_F(Conditions, BackgroundLoopRunsWithoutLineReports)
{
    writeJob("bg", "WHILE (I001 < 1)\nIF (I002 == 1)\nJUMP *OUT\nENDIF\nWAIT (I003 == 0)\nENDWHILE\nLABEL *OUT\n", "",
             ".JBPG");
    auto run = open("bg", ".JBPG", 2);
    ASSERT_TRUE(interp::preCheckRunList(*run));
    // Sets I002, so the IF jumps to *OUT on the first pass. The loop body does not change I001,
    // which makes the JUMP the way out of the WHILE.
    run->intVars_[1].assignDouble(1);
    runBackground(*run);
    EXPECT_TRUE(run->atEnd());
    // Background programs must leave the foreground's line reports and block count untouched.
    EXPECT_TRUE(host.reports().empty());
    EXPECT_EQ(host.blocks.load(), 0);
}

TEST_F(Conditions, BackgroundConditionFailureEndsOnlyAGlobalProgram)
{
    g_din = -1;
    struct Case {
        const char* suffix;
        int mode;
        bool quitJob;
        bool stopped;
    };
    // An unreadable input ends a global program through its own stop flag and leaves the job
    // running. A local one raises quitJob and leaves its stop flag clear.
    for (Case c : {Case{".JBPG", 2, false, true}, Case{".JBP", 1, true, false}}) {
        // The host is shared by both cases, so the flag is cleared before each.
        host.rs.quitJob = false;
        writeJob("bg", "WHILE (DIN2 == 1)\nENDWHILE\n", "", c.suffix);
        auto run = open("bg", c.suffix, c.mode);
        ASSERT_TRUE(interp::preCheckRunList(*run));
        runBackground(*run, 5);
        EXPECT_EQ(host.rs.quitJob.load(), c.quitJob) << c.suffix;
        EXPECT_EQ(run->stopFlag_.load(), c.stopped) << c.suffix;
        // The WHILE that failed is still the current entry in both cases.
        EXPECT_EQ(run->curEntry_.load(), 0);
    }
}

TEST_F(Conditions, BackgroundWaitHonoursPauseStopAndTimeOut)
{
    writeJob("bg", "WAIT (I001 == 1)  T = 0.1\n", "", ".JBPG");
    auto run = open("bg", ".JBPG", 2);
    ASSERT_TRUE(interp::preCheckRunList(*run));
    run->curEntry_ = 0;
    run->current()->pthreadRun(1, *run);
    // With I001 still unequal to 1, the 0.1 s limit ends the wait, and the entry moves from 0 to 1
    // as if the condition had been met.
    EXPECT_EQ(run->curEntry_.load(), 1);  // timed out, goes on

    run->curEntry_ = 0;
    // The flag is raised before the wait starts. A stopped wait keeps its entry, unlike one that
    // timed out.
    run->stopFlag_ = true;
    run->current()->pthreadRun(1, *run);
    EXPECT_EQ(run->curEntry_.load(), 0);
}
