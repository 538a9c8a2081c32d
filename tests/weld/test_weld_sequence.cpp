// The arc-on and arc-off sequences and their detection against a link whose machine the test
// scripts: when the arc burns, whether it drops while being confirmed, and a stop meanwhile.
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/controller_state.h"
#include "foundation/tasks/sem.h"
#include "weld/weld.h"

namespace {

using Clock = std::chrono::steady_clock;

// Drives the shared Weld object through arc-on, arc-off, stop, restart and fly-arc, and checks the
// commands it sends, its end state and the time it took. The scripted link logs the commands and
// works out from the time since the arc command whether the arc burns; its polling thread answers
// Weld's waits by giving the arc semaphores. The fixture hooks a new link into the one Weld object
// before each test and unhooks it afterwards. Weld settings outlive a test, so what SetUp() does
// not reset a test must put back itself.
long long msSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// The machine answers the arc command after strikeMs; with dropOnce the arc goes out once
// for dropMs right after it came. A task as the real links have one posts the arc events.
class ScriptedLink : public WeldCommunication {
public:
    ScriptedLink()
    {
        linkState = 2;
        // Started in the constructor body, when the flags that poll() reads have been initialised.
        m_thread = std::thread([this] { poll(); });
    }
    ~ScriptedLink() override
    {
        // poll() sees the flag after at most one 5 ms sleep. The join has to come before the
        // members go: destroying a joinable std::thread calls std::terminate.
        m_stop = true;
        m_thread.join();
    }
    void weldCommTaskStart() override {}
    // The event is logged before the flag changes, so a test that sees getGasState() return 1 also
    // finds "gas on" in the log.
    void setGasOn() override { record("gas on"), m_gas = true; }
    void setGasOff() override { record("gas off"), m_gas = false; }
    int getGasState() override { return m_gas ? 1 : 0; }
    void setWireFeedOn() override { record("feed on"); }
    void setWireFeedOff() override { record("feed off"); }
    void setArcOn() override
    {
        record("arc on");
        m_arcCommand = true;
        m_arcSince = Clock::now();
    }
    void setArcOff() override
    {
        record("arc off");
        m_arcCommand = false;
    }
    void setCurrentAndVoltage(double current, double /*voltage*/) override
    {
        // The current is cut to a whole number and the voltage is left out, so 150.0 is logged as
        // "values 150".
        record("values " + std::to_string(static_cast<int>(current)));
    }
    void clearCurrentVoltage() override { record("zero"); }
    bool checkArcOnSuccess() override { return burning(); }
    bool checkArcOffFinish() override { return !burning(); }

    std::vector<std::string> events()
    {
        // Returns a copy made under the lock, so a test can walk through it while the sequence
        // goes on logging.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::atomic<int> strikeMs{0};  // -1: never
    std::atomic<bool> dropOnce{false};
    std::atomic<int> dropMs{0};

private:
    void record(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
    }
    bool burning()
    {
        if (!m_arcCommand || strikeMs < 0) return false;
        const long long t = msSince(m_arcSince);
        if (t < strikeMs) return false;
        // With strikeMs 30 and dropMs 150 the arc burns from 30 to 50 ms, is out from 50 to 200 ms
        // and burns again from then on. The time only grows until the next setArcOn(), hence a
        // single drop per arc command.
        if (dropOnce && t >= strikeMs + 20 && t < strikeMs + 20 + dropMs) return false;
        return true;
    }
    void poll()
    {
        while (!m_stop) {
            // Posts on the present state, not on its change: a wait that begins after the arc has
            // come is still answered at the next pass.
            if (waitingArcOn && burning()) giveSem(&arcOnSem);
            if (waitingArcOff && !burning()) giveSem(&arcOffSem);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_gas{false};
    std::atomic<bool> m_arcCommand{false};
    Clock::time_point m_arcSince;
    std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::thread m_thread;
};

class WeldSequence : public ::testing::Test {
protected:
    void SetUp() override
    {
        ControllerState::get().m_teachState = 2;  // run mode
        Weld& w = weld();
        // Points into the fixture, so it is valid only until TearDown() clears it.
        w.weldComm = &link;
        w.myWeldMacStatu = Weld::STATE_IDLE;
        w.weldStep = Weld::STEP_NONE;
        w.weldEnabled = true;
        w.handArconMode = false;
        w.weldHasStarted = true;
        // Weld's times are in seconds, those of the link in milliseconds. They are kept short so
        // that the tests run quickly.
        w.preAspirated = 0.05F;
        w.delAspirated = 0.05F;
        w.arconDetect = 1.0F;
        w.arcoffDetect = 1.0F;
        w.arconConfirm = 0.1F;
        w.anaToZeroSwitch = true;
        w.withdrawSwitch = false;
        WeldCraftParm p;
        // The three currents differ so that each "values" entry in the log shows which phase sent
        // it.
        p.arcOnCur = 150;
        p.arcOnTime = 0.05F;
        p.weldingCur = 200;
        p.arcOffCur = 100;
        p.arcOffTime = 0.05F;
        w.curCraftParm = p;
    }
    void TearDown() override
    {
        // The link is destroyed with the fixture after this, and the Weld object lives on.
        weld().weldComm = nullptr;
        weld().weldEnabled = false;
        weld().weldHasStarted = false;
        ControllerState::get().m_teachState = MODE_TEACH;
    }
    static Weld& weld() { return Weld::get(); }
    ScriptedLink link;
};

TEST_F(WeldSequence, ArcOnAndOffRunTheirStepsInOrder)
{
    link.strikeMs = 30;
    ASSERT_TRUE(weld().arcOn());
    EXPECT_EQ(weld().weldStep.load(), Weld::STEP_WELDING);
    EXPECT_EQ(weld().myWeldMacStatu.load(), Weld::STATE_RUNNING);
    ASSERT_TRUE(weld().arcOff());
    EXPECT_EQ(weld().myWeldMacStatu.load(), Weld::STATE_IDLE);
    EXPECT_EQ(weld().weldStep.load(), Weld::STEP_NONE);
    const std::vector<std::string> want = {"gas on",     "values 150", "arc on", "values 200",
                                           "values 100", "arc off",    "zero",   "gas off"};
    // The whole log is compared, so an extra, missing or swapped command fails the test.
    EXPECT_EQ(link.events(), want);
}

// Detection: its time limit, the confirmation, and an arc that goes out while being confirmed.
TEST_F(WeldSequence, DetectionCases)
{
    struct Case {
        const char* name;
        float detect;
        float confirm;
        int strikeMs;
        bool dropOnce;
        int dropMs;
        bool struck;
        long long minMs;  // the strike's own share of arcOn's time
        long long maxMs;
    };
    // The lower bounds lie 10 or 20 ms under the computed time. Confirmed: 50 + 100 = 150 ms,
    // bound 140. Dropped: the arc is back at 200 ms and is confirmed anew for 100 ms, so 300 ms,
    // bound 280. In the last case the arc is out from 50 to 1050 ms, past the 300 ms limit.
    // Without detection arcOn() succeeds even though the arc never comes.
    const Case cases[] = {
        {"no detection: at once", 0.0F, 0.1F, -1, false, 0, true, 0, 400},
        {"confirmed after the strike", 1.0F, 0.1F, 50, false, 0, true, 140, 900},
        {"no confirmation time", 1.0F, 0.0F, 50, false, 0, true, 40, 800},
        {"dropped while confirming, awaited again", 1.0F, 0.1F, 30, true, 150, true, 280, 1000},
        {"never strikes: time-out", 0.3F, 0.1F, -1, false, 0, false, 280, 1000},
        {"drops for longer than the time left", 0.3F, 0.1F, 30, true, 1000, false, 280, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest calls this once per test, not once per case. It must come before the case's
        // own values, which it would overwrite.
        SetUp();
        weld().arconDetect = c.detect;
        weld().arconConfirm = c.confirm;
        // With no pre-flow and no arc-on time, the measured time is that of strike and
        // confirmation.
        weld().preAspirated = 0.0F;
        weld().curCraftParm.arcOnTime = 0.0F;
        link.strikeMs = c.strikeMs;
        link.dropOnce = c.dropOnce;
        link.dropMs = c.dropMs;
        const auto t0 = Clock::now();
        const bool ok = weld().arcOn();
        const long long ms = msSince(t0);
        EXPECT_EQ(ok, c.struck);
        EXPECT_GE(ms, c.minMs);
        EXPECT_LE(ms, c.maxMs);
        if (c.struck) {
            EXPECT_EQ(weld().weldStep.load(), Weld::STEP_WELDING);
            weld().stopWelding();
        } else {
            // Arc and gas off, and the failed state taken back by the entry.
            EXPECT_EQ(weld().myWeldMacStatu.load(), Weld::STATE_IDLE);
            EXPECT_EQ(weld().weldStep.load(), Weld::STEP_NONE);
            EXPECT_EQ(link.getGasState(), 0);
            EXPECT_FALSE(link.checkArcOnSuccess());
        }
    }
}

TEST_F(WeldSequence, StopWhileArconWaitsLetsItReturn)
{
    // The arc never comes and the limit is 5 s, so a return within 4 s can only be due to the
    // stop.
    link.strikeMs = -1;
    weld().arconDetect = 5.0F;
    std::atomic<bool> done{false};
    std::atomic<bool> result{false};
    // arcOn() blocks while it waits, hence the thread. done is set after result, so whoever sees
    // done also sees the final result.
    std::thread job([&] {
        result = weld().arcOn();
        done = true;
    });
    const auto t0 = Clock::now();
    // The stop has to land in the strike wait, not before it. The 5 s bound lets a sequence that
    // never gets there fail instead of hanging the test.
    while (weld().weldStep.load() != Weld::STEP_STRIKE && msSince(t0) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    weld().stopWelding();
    const auto t1 = Clock::now();
    while (!done && msSince(t1) < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // EXPECT, not ASSERT: leaving the test here with job still joinable would end the whole
    // program.
    EXPECT_TRUE(done.load());
    EXPECT_TRUE(result.load());  // a stop is no failure of the sequence
    job.join();
    EXPECT_EQ(weld().myWeldMacStatu.load(), Weld::STATE_IDLE);
    EXPECT_FALSE(weld().weldHasStarted.load());
    EXPECT_EQ(link.getGasState(), 0);
    EXPECT_LT(msSince(t0), 4000);  // well before the detection time
}

TEST_F(WeldSequence, NothingIsStruckInTeachModeOrWithAFaultOrWithoutTheSwitch)
{
    const auto none = [&] { return link.events().empty(); };
    ControllerState::get().m_teachState = MODE_TEACH;
    // True with an empty log: in teach mode the instruction is skipped, which is no failure.
    EXPECT_TRUE(weld().arcOnInstr());
    EXPECT_TRUE(none());
    ControllerState::get().m_teachState = 2;
    // A machine in fault: the strike fails (the job stops), for the ARCON as for a TIG piece.
    weld().myWeldMacStatu = Weld::STATE_FAULT;
    EXPECT_FALSE(weld().arcOnInstr());
    weld().weldHasStarted = true;
    EXPECT_FALSE(weld().arcOn());
    weld().weldHasStarted = false;
    EXPECT_TRUE(none());
    weld().myWeldMacStatu = Weld::STATE_IDLE;
    weld().weldEnabled = false;
    // With welding switched off both instructions also report success, unlike the fault above,
    // which returns false.
    EXPECT_TRUE(weld().arcOnInstr());
    EXPECT_TRUE(weld().arcOffInstr());
    EXPECT_TRUE(none());
}

TEST_F(WeldSequence, FeedWireAndCustomFunctionRefusals)
{
    // Zero, negative, NaN and infinite durations must all be refused before any feed command goes
    // out.
    for (float t : {0.0F, -1.0F, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        weld().feedWireInstr(t);
    EXPECT_TRUE(link.events().empty());
    weld().customFuns.clear();
    weld().customFuns.resize(2);
    EXPECT_FALSE(weld().execDigitalCustomFunction(2, 1.0));  // index = list size
    EXPECT_TRUE(weld().execDigitalCustomFunction(1, 1.0));  // this link takes every item
    EXPECT_TRUE(weld().execDigitalCustomFunction(0, std::numeric_limits<double>::infinity()));
    weld().customFuns.clear();
}

TEST_F(WeldSequence, ArcRestartNeedsItsDistanceAndSpeed)
{
    struct Case {
        bool on;
        double distance;
        double velocity;
        bool enabled;
    };
    // The pairs sit on the limits: a distance of 0.2 is refused and 0.21 accepted, a speed of 2.0
    // is accepted and 1.99 refused.
    for (const Case& c : {Case{true, 10, 5, true}, Case{false, 10, 5, false}, Case{true, 0.2, 5, false},
                          Case{true, 0.21, 2.0, true}, Case{true, 10, 1.99, false}}) {
        weld().arcInterRestart = c.on;
        weld().restartDistance = c.distance;
        weld().restartVelocity = c.velocity;
        EXPECT_EQ(weld().isArcRestartEnabled(), c.enabled) << c.distance << " " << c.velocity;
    }
    // SetUp() does not reset this switch, so it would stay on for later tests.
    weld().arcInterRestart = false;
}

// A fly arc: the ARCON's craft starts the sequence early (gas during the last move), the
// strike waits for the ARCON itself; with no pre-flow there is no early start.
TEST_F(WeldSequence, FlyArcStartsEarlyAndStrikesAtTheArcon)
{
    WeldCraftParm p = weld().curCraftParm;
    p.flyArcSwitch = true;
    weld().setWeldCraftParm(42, p);
    weld().weldHasStarted = false;
    weld().preAspirated = 0.05F;
    link.strikeMs = 10;
    // Returns while the sequence still runs in the background, so the gas is polled for below.
    ASSERT_TRUE(weld().checkIsFlyArc(42));
    EXPECT_EQ(weld().myWeldMacStatu.load(), Weld::STATE_RUNNING);
    const auto t0 = Clock::now();
    while (link.getGasState() != 1 && msSince(t0) < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(link.getGasState(), 1);
    // No strike before the ARCON, however long it takes to come.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The 200 ms are four times the 50 ms pre-flow, so a strike made right at the end of the
    // pre-flow would show up here.
    for (const std::string& e : link.events()) EXPECT_NE(e, "arc on");
    ASSERT_TRUE(weld().arcOnInstr());
    EXPECT_EQ(weld().weldStep.load(), Weld::STEP_WELDING);
    // The second half expects the idle state, so the running weld has to end first.
    weld().stopWelding();

    weld().preAspirated = 0.0F;
    EXPECT_FALSE(weld().checkIsFlyArc(42));
    EXPECT_EQ(weld().myWeldMacStatu.load(), Weld::STATE_IDLE);
    weld().craftParmMap.erase(42);
}

}  // namespace
