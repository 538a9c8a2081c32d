// Quick stop: the settings and the per-cycle check of the sources, their events to the status
// task, the ramp-out with the planned path kept or discarded, and the job stop task.
#include "test_stop_path_support.h"

#include <atomic>
#include <string>
#include <thread>

#include "motion/quick_stop_cycle.h"

using namespace stoptest;

namespace {

// A source whose condition the test sets; its callbacks write to a log.
struct ScriptedSource {
    std::atomic<bool> condition{false};
    std::vector<std::string> calls;

    QuickStopCallbacks callbacks(int user)
    {
        QuickStopCallbacks cb;
        cb.check = [this](int, int) { return condition.load(); };
        cb.event = [this](int r, int t, int u) {
            calls.push_back("event " + std::to_string(r) + std::to_string(t) + std::to_string(u));
        };
        cb.eventDetail = [this](int r, int t, int s, int u) {
            calls.push_back("detail " + std::to_string(r) + std::to_string(t) + std::to_string(s) + std::to_string(u));
        };
        cb.shieldEnd = [this](int r, int u) { calls.push_back("shieldEnd " + std::to_string(r) + std::to_string(u)); };
        cb.userData = user;
        return cb;
    }
};

class QuickStopTest : public StopFixture {
protected:
    // The supervision and run halves of one control cycle.
    void cycle()
    {
        cycleCheck(*robot);
        stepRobot(*robot);
    }
    std::vector<QuickStopEvent> drainEvents()
    {
        std::vector<QuickStopEvent> v;
        QuickStopEvent e;
        while (stop().quickStopEvents.pop(e)) v.push_back(e);
        return v;
    }
    QuickStopSource& source(const std::string& name) { return stop().quickStopSources.at(name); }
    // Cycles until the ramp-out has ended (bounded).
    void runOutRamp()
    {
        for (int k = 0; k < 1000 && (out().rampStep.load() != 0 || out().rampOutRequest.load()); ++k) cycle();
    }
};

// --- Settings ---

struct StopTimeCase {
    int cycleMs;
    int stopTimeMs;
    int cycles;
};

TEST(QuickStopSettings, StopTimeIsClampedAndCountedInCycles)
{
    const StopTimeCase cases[] = {{2, 30, 25}, {2, 500, 100}, {2, 120, 60}, {3, 200, 66}, {1, 50, 50}};
    for (const StopTimeCase& c : cases) {
        testsupport::TempDir dir(true);
        SlaveManager slaves;
        ControllerState::get().m_controlCycleMs = c.cycleMs;
        std::shared_ptr<Robot> robot = makeRobot(slaves);
        robot->stopPathState().configQuickStopSource("iostop1", true, c.stopTimeMs, 12);
        const QuickStopSource& s = robot->stopPathState().quickStopSources.at("iostop1");
        EXPECT_EQ(s.stopCycles.load(), c.cycles) << c.cycleMs << " ms, " << c.stopTimeMs;
        EXPECT_EQ(s.shieldTime.load(), 12);
        EXPECT_TRUE(s.enabled.load());
        ControllerState::get().resetToDefaults();
    }
}

TEST_F(QuickStopTest, SafetyInputSourcesExistDisabledWithDefaults)
{
    for (const char* name : {"iostop1", "iostop2"}) {
        const QuickStopSource& s = source(name);
        EXPECT_FALSE(s.enabled.load()) << name;
        EXPECT_EQ(s.stopCycles.load(), 60) << name;
        EXPECT_EQ(s.shieldTime.load(), 30) << name;
        EXPECT_TRUE(static_cast<bool>(s.callbacks.check)) << name;
    }
    EXPECT_EQ(source("iostop1").callbacks.userData, 1);
    EXPECT_EQ(source("iostop2").callbacks.userData, 2);
    // Enabled on an input that no board carries they never stop the robot.
    robot->stopPathState().configQuickStopSource("iostop1", true, 100, 30);
    for (int k = 0; k < 5; ++k) cycle();
    EXPECT_EQ(out().quickStopActive.load(), 0);
    // Unknown names change nothing.
    robot->stopPathState().configQuickStopSource("nosuch", true, 100, 30);
    robot->stopPathState().setQuickStopSourceShield("nosuch", true);
    EXPECT_EQ(stop().quickStopSources.size(), 2u);
}

TEST_F(QuickStopTest, AddingAnExistingNameKeepsTheFirstSource)
{
    ScriptedSource a, b;
    robot->stopPathState().addSource("weld", a.callbacks(7));
    robot->stopPathState().addSource("weld", b.callbacks(8));
    EXPECT_EQ(source("weld").callbacks.userData, 7);
}

// --- Per-cycle check ---

TEST_F(QuickStopTest, RisingEdgeTriggersOnceAndReleaseNeedsTheStopHandled)
{
    ScriptedSource a;
    robot->stopPathState().addSource("a", a.callbacks(5));
    robot->stopPathState().configQuickStopSource("a", true, 100, 30);
    a.condition = true;
    cycle();
    EXPECT_TRUE(source("a").triggered.load());
    EXPECT_TRUE(robot->stopPathState().isQuickStopTriggered());
    EXPECT_EQ(out().rampCycles.load(), 50);
    std::vector<QuickStopEvent> ev = drainEvents();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].name, "a");
    EXPECT_TRUE(ev[0].triggered);
    EXPECT_FALSE(ev[0].shield);
    EXPECT_EQ(ev[0].userData, 5);
    // Not running: the stop is dealt with at once (job stop task), quickStopActive back to 0.
    EXPECT_EQ(out().quickStopActive.load(), 0);
    ASSERT_TRUE(waitTasks(*robot));

    // Still true: stays triggered, no new event, no release.
    for (int k = 0; k < 5; ++k) cycle();
    EXPECT_TRUE(source("a").triggered.load());
    EXPECT_TRUE(drainEvents().empty());
    // Gone: released.
    a.condition = false;
    cycle();
    EXPECT_FALSE(source("a").triggered.load());
    EXPECT_FALSE(robot->stopPathState().isQuickStopTriggered());
    ev = drainEvents();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_FALSE(ev[0].triggered);
    EXPECT_FALSE(ev[0].shield);
    // A new edge triggers again.
    a.condition = true;
    cycle();
    EXPECT_TRUE(source("a").triggered.load());
    ASSERT_TRUE(waitTasks(*robot));
}

TEST_F(QuickStopTest, ReleaseWaitsWhileTheStopIsStillActive)
{
    ScriptedSource a;
    robot->stopPathState().addSource("a", a.callbacks(1));
    robot->stopPathState().configQuickStopSource("a", true, 100, 30);
    a.condition = true;
    cycleCheck(*robot);  // check only: the stop is not dealt with yet
    a.condition = false;
    cycleCheck(*robot);
    EXPECT_TRUE(source("a").triggered.load());
    EXPECT_EQ(out().quickStopActive.load(), 1);
    out().quickStopActive = 0;
    cycleCheck(*robot);
    EXPECT_FALSE(source("a").triggered.load());
}

TEST_F(QuickStopTest, FirstSourceInNameOrderSetsTheRamp)
{
    ScriptedSource a, b;
    robot->stopPathState().addSource("b", b.callbacks(2));
    robot->stopPathState().addSource("a", a.callbacks(1));
    robot->stopPathState().configQuickStopSource("a", true, 50, 30);  // 25 cycles
    robot->stopPathState().configQuickStopSource("b", true, 200, 30);  // 100 cycles
    a.condition = true;
    b.condition = true;
    cycleCheck(*robot);
    EXPECT_EQ(out().rampCycles.load(), 25);
    EXPECT_TRUE(source("a").triggered.load());
    EXPECT_TRUE(source("b").triggered.load());
    const std::vector<QuickStopEvent> ev = drainEvents();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].name, "a");
    EXPECT_EQ(ev[1].name, "b");
}

TEST_F(QuickStopTest, DisabledSourceIsSkippedAndEnablingChangeClearsTriggered)
{
    ScriptedSource a;
    robot->stopPathState().addSource("a", a.callbacks(1));
    a.condition = true;
    cycleCheck(*robot);
    EXPECT_FALSE(source("a").triggered.load());
    EXPECT_EQ(source("a").lastCheck.load(), 0);
    robot->stopPathState().configQuickStopSource("a", true, 100, 30);
    cycleCheck(*robot);
    EXPECT_TRUE(source("a").triggered.load());
    robot->stopPathState().configQuickStopSource("a", false, 100, 30);
    EXPECT_FALSE(source("a").triggered.load());
    out().quickStopActive = 0;
}

TEST_F(QuickStopTest, ShieldingIgnoresTheSourceUntilItsTimeIsOver)
{
    ScriptedSource a;
    robot->stopPathState().addSource("a", a.callbacks(3));
    robot->stopPathState().configQuickStopSource("a", true, 100, 30);
    robot->stopPathState().setQuickStopSourceShield("a", true);
    a.condition = true;
    // 30 s at 2 ms: 15000 cycles.
    for (int k = 0; k < 14999; ++k) cycleCheck(*robot);
    EXPECT_FALSE(source("a").triggered.load());
    EXPECT_EQ(out().quickStopActive.load(), 0);
    EXPECT_TRUE(drainEvents().empty());
    EXPECT_FALSE(robot->stopPathState().isQuickStopTriggered());
    cycleCheck(*robot);
    // Still true at the end: stops without a new edge.
    EXPECT_FALSE(source("a").shielded.load());
    EXPECT_TRUE(source("a").triggered.load());
    EXPECT_EQ(out().quickStopActive.load(), 1);
    const std::vector<QuickStopEvent> ev = drainEvents();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_TRUE(ev[0].triggered);
    EXPECT_TRUE(ev[0].shield);
    out().quickStopActive = 0;
}

TEST_F(QuickStopTest, FalseConditionEndsTheShieldingAtOnce)
{
    ScriptedSource a;
    robot->stopPathState().addSource("a", a.callbacks(3));
    robot->stopPathState().configQuickStopSource("a", true, 100, 30);
    a.condition = true;
    robot->stopPathState().setQuickStopSourceShield("a", true);
    for (int k = 0; k < 10; ++k) cycleCheck(*robot);
    a.condition = false;
    cycleCheck(*robot);
    EXPECT_FALSE(source("a").shielded.load());
    const std::vector<QuickStopEvent> ev = drainEvents();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_FALSE(ev[0].triggered);
    EXPECT_TRUE(ev[0].shield);
    // The source was true for its whole shielding: no edge afterwards until it was false.
    EXPECT_FALSE(source("a").triggered.load());
}

// --- Events to the status task ---

TEST_F(QuickStopTest, EventsCallTheirCallbacksInOrder)
{
    ScriptedSource a;
    robot->stopPathState().addSource("a", a.callbacks(4));
    StopPathState& s = stop();
    s.quickStopEvents.push({"a", true, false, 4});
    s.quickStopEvents.push({"a", false, true, 4});
    s.quickStopEvents.push({"a", true, true, 4});
    s.quickStopEvents.push({"gone", true, false, 9});
    robot->stopPathState().handleQuickStopEvents();
    const std::vector<std::string> expected = {"event 114",    "detail 1104", "shieldEnd 14",
                                               "shieldEnd 14", "event 114",   "detail 1114"};
    EXPECT_EQ(a.calls, expected);
    EXPECT_EQ(s.quickStopEvents.size(), 0u);
}

TEST_F(QuickStopTest, CycleAndStatusTaskShareTheEventQueue)
{
    // The cycle thread toggles a source while the status task works the events off.
    ScriptedSource a;
    std::atomic<int> delivered{0};
    QuickStopCallbacks cb = a.callbacks(1);
    cb.event = [&](int, int, int) { delivered.fetch_add(1); };
    cb.eventDetail = nullptr;
    robot->stopPathState().addSource("a", cb);
    robot->stopPathState().configQuickStopSource("a", true, 100, 30);
    std::atomic<bool> done{false};
    std::thread status([&] {
        while (!done.load()) {
            robot->stopPathState().handleQuickStopEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        robot->stopPathState().handleQuickStopEvents();
    });
    int edges = 0;
    for (int k = 0; k < 2000; ++k) {
        const bool on = (k / 3) % 2 == 0;
        if (on && !a.condition.load()) ++edges;
        a.condition = on;
        out().quickStopActive = 0;  // each stop counts as dealt with
        cycleCheck(*robot);
    }
    done = true;
    status.join();
    // Every trigger and every release arrived.
    EXPECT_EQ(delivered.load(), 2 * edges - (a.condition.load() ? 1 : 0));
}

TEST_F(QuickStopTest, SourcesAddedWhileTheCycleChecks)
{
    std::atomic<bool> done{false};
    std::thread adder([&] {
        for (int k = 0; k < 50; ++k) {
            QuickStopCallbacks cb;
            cb.check = [](int, int) { return false; };
            cb.userData = k;
            robot->stopPathState().addSource("s" + std::to_string(100 + k), cb);
            robot->stopPathState().configQuickStopSource("s" + std::to_string(100 + k), true, 100, 30);
        }
        done = true;
    });
    for (int k = 0; k < 100000 && !done.load(); ++k) cycleCheck(*robot);
    adder.join();
    cycleCheck(*robot);
    EXPECT_EQ(stop().sources().size(), 52u);
    EXPECT_EQ(out().quickStopActive.load(), 0);
}

// --- Stop of a running job ---

class QuickStopRunTest : public QuickStopTest {
protected:
    static constexpr double VMAX = 0.1;
    void startPath(size_t segments, size_t points)
    {
        path = smoothPath(6, segments * points, VMAX, 40);
        for (size_t s = 0; s < segments; ++s) queuePoints(*robot, path, s * points, (s + 1) * points);
        limitSteps(VMAX, 1.0);
    }
    std::vector<std::vector<double>> path;
};

TEST_F(QuickStopRunTest, StopWithEnoughPathKeepsItForTheResume)
{
    startPath(2, 300);
    const int A = a();
    for (int k = 0; k < 100; ++k) cycle();
    out().quickStopActive = 1;
    out().rampCycles = 50;
    cycle();
    ASSERT_TRUE(waitTasks(*robot));
    EXPECT_EQ(out().stopKind.load(), 2);
    EXPECT_FALSE(out().stopPathArmed.load());
    // Stop points from the point the ramp started at; the path moved on to the end point.
    EXPECT_DOUBLE_EQ(stop().stopMiddle[0], path[100 + static_cast<size_t>(A) + 9][0]);
    EXPECT_EQ(robot->popNum.load(), 101 + 2 * A + 11);
    EXPECT_TRUE(job.state.reStart.load());
    EXPECT_FALSE(job.state.cycleEndStop.load());

    runOutRamp();
    ASSERT_TRUE(waitTasks(*robot));
    EXPECT_FALSE(robot->robotRunning.load());
    EXPECT_EQ(out().quickStopActive.load(), 0);
    EXPECT_EQ(job.state.programRunStatus.load(), 1);
    // The resume point is the stop path's rest point.
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(out().breakPos[static_cast<size_t>(i)], stop().stopMiddle[static_cast<size_t>(i)]);
    EXPECT_EQ(job.stops.load(), 1);
    EXPECT_EQ(job.clears.load(), 1);
    EXPECT_EQ(out().stopKind.load(), 0);
}

TEST_F(QuickStopRunTest, StopWithTooLittlePathDiscardsItAndReportsEverySegment)
{
    const int A = a();
    startPath(2, 70);  // 140 points in all
    for (int k = 0; k < 10; ++k) cycle();
    ASSERT_LT(140 - 10, 2 * A + 11);
    out().quickStopActive = 1;
    out().rampCycles = 30;
    cycle();
    EXPECT_TRUE(job.state.cycleEndStop.load());
    EXPECT_TRUE(out().stopPathArmed.load());  // no stop path
    runOutRamp();
    ASSERT_TRUE(waitTasks(*robot));
    EXPECT_EQ(job.doneReports.load(), 2);
    EXPECT_EQ(robot->semValue(semAglSeqPtrInfo), 0);
    EXPECT_EQ(robot->semValue(semFreeSegments), 6);
    // The break position is the last planned point.
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(out().breakPos[static_cast<size_t>(i)], path.back()[static_cast<size_t>(i)]);
    EXPECT_EQ(out().quickStopActive.load(), 0);
    EXPECT_EQ(job.stops.load(), 1);
}

TEST_F(QuickStopRunTest, StopOfARobotAtRestOnlyStopsTheJob)
{
    out().quickStopActive = 1;
    cycle();
    ASSERT_TRUE(waitTasks(*robot));
    EXPECT_EQ(out().quickStopActive.load(), 0);
    EXPECT_EQ(out().rampStep.load(), 0);
    EXPECT_EQ(job.stops.load(), 1);
    EXPECT_EQ(job.clears.load(), 1);
    EXPECT_EQ(robot->getServoState(), 0);
}

}  // namespace
