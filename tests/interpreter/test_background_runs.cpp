// Background programs run on the fake job manager, on the test's thread: each program is
// pre-checked and run once through its instructions' background operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/controller_state.h"
#include "foundation/messages/message_codes.h"
#include "foundation/tasks/ms_clock.h"
#include "interpreter/clock_runs.h"
#include "interpreter/frame_runs.h"
#include "interpreter/move_runs.h"
#include "job_fixture.h"
#include "jobs/background_programs.h"
#include "jobs/controller.h"
#include "platform/os_clock.h"

using namespace testsupport;

namespace {

// A name that fails to parse is recorded as a failure, but the lookup still runs, because a
// function returning a value cannot use the ASSERT macros.
double globalNumber(const char* name)
{
    VarName n;
    EXPECT_TRUE(n.parse(name)) << name;
    return Controller::getInstance()->getGlobalVarSlot(n).toDouble();
}

// Here a bad name returns before the write, so no slot is set from an unparsed name.
void setGlobal(const char* name, double value)
{
    VarName n;
    ASSERT_TRUE(n.parse(name)) << name;
    Controller::getInstance()->setGlobalVar(n, value);
}

// A virtual clock whose sleeps advance it and let the test act at given times.
class SteppedClock : public os::VirtualClock {
public:
    // The base clock moves before the callback runs, so a callback that reads the time sees the
    // sleep as already over.
    int sleepMs(unsigned ms) override
    {
        os::VirtualClock::sleepMs(ms);
        slept += ms;
        if (onSleep) onSleep(slept);
        return 0;
    }
    // Total over the life of the object, not per run: thresholds in a second callback must
    // continue from where the first run left off.
    int64_t slept = 0;
    std::function<void(int64_t)> onSleep;
};

class BackgroundRuns : public JobFixture {
protected:
    // The program of the lines, pre-checked (ok) as a local or global background program.
    std::shared_ptr<JobRun> load(const std::string& body, bool global, bool& ok)
    {
        // Suffix and open mode must agree: .JBPG goes with mode 2 for a global program, .JBP with
        // mode 1 for a local one. The tests rely on this pair to choose how an error ends the
        // program.
        const std::string suffix = global ? ".JBPG" : ".JBP";
        writeJob("bg", body, "", suffix);
        auto run = open("bg", suffix, global ? 2 : 1);
        ok = interp::checkPthreadRunList(*run);
        return run;
    }
    // Runs the program to its end, a stop or a quit; false when its check refused it.
    std::shared_ptr<JobRun> runProgram(const std::string& body, bool global = true)
    {
        bool ok = false;
        auto run = load(body, global, ok);
        // ASSERT needs a void function, so the refusal is recorded here and the run is guarded by
        // the next line instead.
        EXPECT_TRUE(ok) << body;
        if (ok) interp::jobPthreadRun(run);
        return run;
    }
};

}  // namespace

// The instruction kinds' results and errors, one program per case.
TEST_F(BackgroundRuns, OperationsComputeAndFailAsTheirKindsSay)
{
    // The variable is read back after the run even when an error is expected, so those rows also
    // prove that the failing instruction left it as the first line set it. The failing entry
    // counts from 0 at the first body line and is compared only when code is not 0.
    struct Case {
        const char* body;
        const char* variable;
        double expected;
        int code;  // 0: none; else the one message sent and the program ended there
        int failingEntry;
    };
    // Storing 2.7 in an integer cuts it to 2, and 0.5 in a bool becomes 1. DIV refuses the divisor
    // 0.000000001 but takes 0.00001, giving 100000. MOD works on whole numbers: 7.9 and 2.5 become
    // 7 and 2, remainder 1; -7 by 2 keeps the sign, -1; and 0.5 becomes 0, which is refused.
    // Globals carry over between rows, so rows that depend on an earlier value set it first.
    const Case cases[] = {
        {"SETDOUBLE GI001 = 2.7\n", "GI001", 2, 0, 0},
        {"SETDOUBLE GB001 = 0.5\n", "GB001", 1, 0, 0},
        {"SETDOUBLE GD001 = 1\nDIV GD001 0.000000001\n", "GD001", 1, MSG_DIV_BY_ZERO, 1},
        {"SETDOUBLE GD001 = 1\nDIV GD001 0.00001\n", "GD001", 100000, 0, 0},
        {"SETDOUBLE GD002 = 7.9\nMOD GD002 2.5\n", "GD002", 1, 0, 0},
        {"SETDOUBLE GD002 = -7\nMOD GD002 2\n", "GD002", -1, 0, 0},
        {"SETDOUBLE GD002 = 7\nMOD GD002 0.5\n", "GD002", 7, MSG_MOD_BY_ZERO, 1},
        {"SIN GD003 1.5707963267948966\n", "GD003", 1, 0, 0},
        {"SETBOOL GB002 = 1\nLOGICAL_OP GB002 = DIN99 AND GB003\n", "GB002", 1, MSG_DIN_NOT_READ, 1},
        {"SETBOOL GB004 = 1\nLOGICAL_OP GB004 = GB005 AND 0\n", "GB004", 0, 0, 0},
        {"SETINT GI004 = 0\nSWITCHUSER (GI004)\n", "GI004", 0, 0x1644, 1},
        {"SPEED = 30 %\nSETINT GI005 = 3\n", "GI005", 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The recorder keeps the codes of earlier rows, so each row remembers the count and looks
        // just at what was added after it.
        const size_t before = pendant.codes().size();
        auto run = runProgram(c.body);
        const std::vector<int> all = pendant.codes();
        const std::vector<int> sent(all.begin() + static_cast<long>(before), all.end());
        // The tolerance scales with large results, 0.0001 for 100000, and stays at 1e-9 for values
        // up to 1.
        EXPECT_NEAR(globalNumber(c.variable), c.expected, 1e-9 * std::max(1.0, std::fabs(c.expected)));
        if (c.code == 0) {
            EXPECT_TRUE(sent.empty());
            EXPECT_TRUE(run->atEnd());
        } else {
            EXPECT_EQ(sent, std::vector<int>{c.code});
            // A failing instruction does not advance the program, so the current entry still
            // points at it.
            EXPECT_EQ(run->curEntry_.load(), c.failingEntry);
        }
        // A global program ends only itself.
        EXPECT_FALSE(host.rs.quitJob.load());
    }
}

// The same failing line as in a global program, but opened as a local one: the error also raises
// quitJob for the whole job. The entry stays at 0, so the second line is not reached.
TEST_F(BackgroundRuns, ALocalProgramsErrorQuitsTheJob)
{
    auto run = runProgram("LOGICAL_OP GB002 = DIN99 AND GB003\nSETINT GI009 = 4\n", false);
    EXPECT_EQ(pendant.codes(), std::vector<int>{MSG_DIN_NOT_READ});
    EXPECT_TRUE(host.rs.quitJob.load());
    EXPECT_EQ(run->curEntry_.load(), 0);
}

TEST_F(BackgroundRuns, FramesTakeTheirNumbersAndAnglesFromVariables)
{
    // With degrees selected, UA turns 90 into pi/2 radians, while UZ is a length and must stay 90.
    ControllerState::get().m_isDeg = true;
    auto run = runProgram(
        "SETDOUBLE GD005 = 90\nUSERFRAME_SET ID = 1 UA GD005\nUSERFRAME_SET ID = 1 UZ GD005\n"
        "SWITCHTOOL (0)\n");
    // The entries keep the value they worked out during the run, so it can be read afterwards.
    // Entry 0 is the SETDOUBLE, and a cast to the wrong kind gives null, hence the assert before
    // use.
    auto* angle = dynamic_cast<UsrFraSetCmdRun*>(run->entry(1));
    auto* offset = dynamic_cast<UsrFraSetCmdRun*>(run->entry(2));
    ASSERT_TRUE(angle && offset);
    EXPECT_DOUBLE_EQ(angle->value, 1.5707963267948966);
    EXPECT_DOUBLE_EQ(offset->value, 90);
    // Two frame settings and one tool switch; the count must hold before index 2 is read.
    ASSERT_EQ(host.frameCalls.size(), 3u);
    EXPECT_EQ(host.frameCalls[2], "tool 0");
    EXPECT_TRUE(pendant.codes().empty());
}

// Each conversion of the job's text is printed by its own piece: the literal percent signs
// are text, never printf arguments.
TEST_F(BackgroundRuns, PrintmsgFormatsOnlyItsOneConversion)
{
    // Just $GI006 is replaced, by 5. If the surrounding text reached printf as a format, its %s
    // and %n would read arguments that do not exist.
    setGlobal("GI006", 5);
    runProgram("PRINTMSG #a%s%n%x $GI006 b%n%s#\n");
    const auto sent = pendant.messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].record.code, MSG_PRINT_TEXT);
    EXPECT_EQ(sent[0].record.text, "a%s%n%x 5 b%n%s");
}

TEST_F(BackgroundRuns, ATimerCountsOnlyUnpausedTimeAndAStopEndsItInPlace)
{
    SteppedClock clock;
    // The timer's seconds now pass through virtual sleeps, and the time base is reset so that
    // readings start from this clock.
    os::installClock(&clock);
    resetTimeMsBase();
    bool ok = false;
    auto run = load("TIMER T = 1\n", true, ok);
    ASSERT_TRUE(ok);
    // The pause lasts from 300 to 5300 ms, so the 1 s timer needs 1000 + 5000 = 6000 ms of clock
    // time. The margin of 20 ms covers the length of the sleep steps.
    clock.onSleep = [&](int64_t slept) {
        if (slept >= 300 && slept < 5300) run->pauseFlag_ = true;
        if (slept >= 5300) run->pauseFlag_ = false;
    };
    const int64_t begun = getTimeMs();
    run->curEntry_ = 0;
    run->entry(0)->pthreadRun(1, *run);
    EXPECT_EQ(run->curEntry_.load(), 1);
    EXPECT_NEAR(static_cast<double>(getTimeMs() - begun), 6000.0, 20.0);

    // About 6000 ms were slept already, so 6500 falls roughly halfway through the second 1 s
    // timer. A stopped timer leaves the entry at 0 instead of moving on to 1.
    clock.onSleep = [&](int64_t slept) {
        if (slept >= 6500) run->stopFlag_ = true;
    };
    run->curEntry_ = 0;
    run->entry(0)->pthreadRun(1, *run);
    EXPECT_EQ(run->curEntry_.load(), 0);
    clock.onSleep = nullptr;
    // The clock is a local object and must be uninstalled before it goes out of scope.
    os::installClock(nullptr);
    resetTimeMsBase();
}

TEST_F(BackgroundRuns, ClocksAccumulateAndRefuseWhatIsOpen)
{
    os::VirtualClock clock;
    os::installClock(&clock);
    resetTimeMsBase();
    host.setGlobalProgram("bg", true);
    bool ok = false;
    auto run = load(
        "CLKRESET ID = 5\nCLKSTART ID = 5 GD010\nCLKSTOP ID = 5\nCLKSTART ID = 5 GD010\n"
        "CLKSTART ID = 6 GD010\nCLKSTART ID = 5 GD011\nCLKSTOP ID = 5\n",
        true, ok);
    ASSERT_TRUE(ok);
    // Runs one chosen entry out of program order. The stop flag is cleared first so that a refusal
    // in one step does not carry into the next.
    auto step = [&](int entry) {
        run->stopFlag_ = false;
        run->curEntry_ = entry;
        run->entry(entry)->pthreadRun(1, *run);
    };
    step(0);
    step(1);
    clock.advanceMs(1500);
    step(2);
    EXPECT_DOUBLE_EQ(globalNumber("GD010"), 1.5);
    step(3);
    clock.advanceMs(1000);
    // Entry 6 is another CLKSTOP for clock 5. Starting again without a reset adds to the old
    // reading: 1.5 + 1.0 = 2.5 s.
    step(6);
    EXPECT_DOUBLE_EQ(globalNumber("GD010"), 2.5);
    EXPECT_TRUE(pendant.codes().empty());
    // Another clock into the running clock's variable, and the running clock again.
    step(3);
    // Clock 5 is running into GD010, so clock 6 may not use that variable (0x1607). Entry 5 then
    // tries to start clock 5 a second time (0x1605).
    step(4);
    EXPECT_TRUE(run->stopFlag_.load());
    EXPECT_EQ(run->curEntry_.load(), 4);
    step(5);
    EXPECT_TRUE(run->stopFlag_.load());
    EXPECT_EQ(pendant.codes(), (std::vector<int>{0x1607, 0x1605}));
    // Stopping and then resetting clock 5 brings its state back to 0, so no running clock is left
    // behind.
    step(6);
    step(0);
    EXPECT_EQ(interp::jobClock(5).state, 0);
    host.setGlobalProgram("bg", false);
    os::installClock(nullptr);
    resetTimeMsBase();
}

namespace {

// The program is stopped while its move waits for the free slot it has just taken.
class StoppingHost : public FakeRunHost {
public:
    // Serves as a hook inside the move: raising the flag here stops the program midway through the
    // instruction, on the same thread and without timing luck.
    void limitMoveSpeed(double&, double&, double&, int) override
    {
        if (stopping) stopping->stopFlag_ = true;
    }
    JobRun* stopping = nullptr;
};

}  // namespace

TEST_F(BackgroundRuns, AStoppedMoveGivesItsSlotBackAndABlendFollowsOnlyMoves)
{
    // Hides the fixture's member of the same name, so the host checks below read this object.
    StoppingHost host;
    writeJob("mv",
             "MOVJ P001 VJ = 50 % PL = 3 ACC = 10 DEC = 10 0\nMOVJ P001 VJ = 50 % PL = 3 ACC = 10 DEC = 10 0\n"
             "TIMER T = 0.01\n",
             "", ".JBPG");
    auto run = std::make_shared<JobRun>(1, ".JBPG", 2);
    ASSERT_TRUE(run->openJob("mv"));
    ASSERT_TRUE(interp::checkPthreadRunList(*run));
    host.stopping = run.get();
    // Ten rounds against six slots: if a stopped move kept its slot, none would be left after the
    // sixth round.
    for (int i = 0; i < 10; ++i) {
        run->stopFlag_ = false;
        run->curEntry_ = 0;
        run->entry(0)->pthreadRun(1, *run);
        EXPECT_EQ(run->curEntry_.load(), 0);
    }
    EXPECT_EQ(FakeRunHost::semValue(host.freeSlots), 6);
    EXPECT_TRUE(host.moves.empty());
    EXPECT_FALSE(host.is.pthreadMoveBusy.load());

    host.stopping = nullptr;
    run->stopFlag_ = false;
    run->curEntry_ = 0;
    run->entry(0)->pthreadRun(1, *run);
    // The next entry is also a move, so the blend level 3 from PL is kept. Entry 1 is followed by
    // a TIMER, so its level drops to 0.
    EXPECT_EQ(host.rs.plLevel.load(), 3);
    run->entry(1)->pthreadRun(1, *run);
    EXPECT_EQ(host.rs.plLevel.load(), 0);
    EXPECT_EQ(run->curEntry_.load(), 2);
    EXPECT_EQ(host.moves.size(), 2u);
    EXPECT_EQ(FakeRunHost::semValue(host.freeSlots), 6);
}
