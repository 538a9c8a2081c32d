// The bus cycle never allocates and never waits: every heap allocation and every blocking
// lock, semaphore wait or sleep made on the cycle thread is counted, over cycles that run
// planned segments, a pause with its stop path, a jog, a quick stop and the re-creation of
// a robot, and over cycles that report lines done and resume a job of the real job manager. The counters replace the process's allocator and wrap its lock calls, so this
// program is built and run only without a sanitizer.
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <thread>

#include "interpreter/cmd_run.h"
#include "interpreter/job_run.h"
#include "jobs/robot_job.h"
#include "motion/cycle.h"
#include "robot/cycle_service.h"
#include "robot/process_hooks.h"
#include "test_craft.h"
#include "test_stop_path_support.h"

extern "C" {
void* __libc_malloc(size_t n);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t n);
void* __libc_memalign(size_t align, size_t n);
void __libc_free(void* p);
}

namespace {

// Set only around the cycle callbacks of the thread under test.
thread_local bool t_onCycle = false;
std::atomic<long> g_allocs{0};
std::atomic<long> g_waits{0};

void noteAlloc()
{
    if (t_onCycle) g_allocs.fetch_add(1, std::memory_order_relaxed);
}
void noteWait()
{
    if (t_onCycle) g_waits.fetch_add(1, std::memory_order_relaxed);
}

template <class Fn>
Fn next(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// --- Allocation counters ---

extern "C" {
void* malloc(size_t n)
{
    noteAlloc();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size)
{
    noteAlloc();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n)
{
    noteAlloc();
    return __libc_realloc(p, n);
}
void* aligned_alloc(size_t align, size_t n)
{
    noteAlloc();
    return __libc_memalign(align, n);
}
int posix_memalign(void** out, size_t align, size_t n)
{
    noteAlloc();
    *out = __libc_memalign(align, n);
    return *out ? 0 : ENOMEM;
}
void free(void* p) { __libc_free(p); }
}

void* operator new(std::size_t n)
{
    noteAlloc();
    if (void* p = __libc_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    noteAlloc();
    return __libc_malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t) noexcept { __libc_free(p); }

// --- Wait counters (a try-lock, a semaphore post or a value read are not waits) ---

extern "C" {
int pthread_mutex_lock(pthread_mutex_t* m)
{
    noteWait();
    static const auto real = next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    return real(m);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l)
{
    noteWait();
    static const auto real = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
    return real(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l)
{
    noteWait();
    static const auto real = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
    return real(l);
}
int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m)
{
    noteWait();
    static const auto real = next<int (*)(pthread_cond_t*, pthread_mutex_t*)>("pthread_cond_wait");
    return real(c, m);
}
int sem_wait(sem_t* s)
{
    noteWait();
    static const auto real = next<int (*)(sem_t*)>("sem_wait");
    return real(s);
}
int sem_timedwait(sem_t* s, const struct timespec* t)
{
    noteWait();
    static const auto real = next<int (*)(sem_t*, const struct timespec*)>("sem_timedwait");
    return real(s, t);
}
int nanosleep(const struct timespec* req, struct timespec* rem)
{
    noteWait();
    static const auto real = next<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
    return real(req, rem);
}
int clock_nanosleep(clockid_t clock, int flags, const struct timespec* req, struct timespec* rem)
{
    noteWait();
    static const auto real = next<int (*)(clockid_t, int, const struct timespec*, struct timespec*)>("clock_nanosleep");
    return real(clock, flags, req, rem);
}
int usleep(useconds_t us)
{
    noteWait();
    static const auto real = next<int (*)(useconds_t)>("usleep");
    return real(us);
}
}

using namespace stoptest;

namespace {

int countedCallbacks = 0;

// One cycle callback with the counters on.
void countedCycle()
{
    t_onCycle = true;
    robotCycleCallback();
    t_onCycle = false;
    ++countedCallbacks;
}

// The counters see something: an allocation and a lock on a marked thread are counted.
TEST(CycleCounters, CountAllocationsAndLocksOnTheMarkedThreadOnly)
{
    const long allocs = g_allocs.load();
    const long waits = g_waits.load();
    std::mutex m;
    t_onCycle = true;
    auto* p = new int(1);
    m.lock();
    m.unlock();
    t_onCycle = false;
    delete p;
    m.lock();
    m.unlock();
    EXPECT_EQ(g_allocs.load() - allocs, 1);
    EXPECT_EQ(g_waits.load() - waits, 1);
}

class CycleNoWaitTest : public StopFixture {
protected:
    static constexpr double VMAX = 0.1;

    CycleNoWaitTest()
    {
        StartupStatus::get().robotsReady = true;
        ControllerState::get().m_robotSum = 1;
        ControllerState::get().m_robotNumber = 1;
        stop().addSource("cycletest", sourceCallbacks());
        stop().configQuickStopSource("cycletest", true, 100, 30);
        g_allocs = 0;
        g_waits = 0;
        countedCallbacks = 0;
    }
    ~CycleNoWaitTest() override
    {
        drainCycleLog();
        StartupStatus::get().resetToDefaults();
    }

    QuickStopCallbacks sourceCallbacks()
    {
        QuickStopCallbacks cb;
        std::atomic<bool>* flag = &stopInput;
        cb.check = [flag](int, int) { return flag->load(); };
        cb.userData = 3;
        return cb;
    }

    // What a planner does between two cycles: a segment into every free slot while the path
    // has points left.
    void plan()
    {
        while (planned < path.size() && robot->semValue(semFreeSegments) > 0) {
            const size_t to = std::min(path.size(), planned + 300);
            queuePoints(*robot, path, planned, to);
            planned = to;
        }
    }
    void newPath(size_t points)
    {
        path = smoothPath(6, points, VMAX, 40);
        // Starts where the robot stands, so that no step trips the step check.
        for (auto& point : path)
            for (int i = 0; i < 6; ++i) point[static_cast<size_t>(i)] += out().cycleTarget[static_cast<size_t>(i)];
        planned = 0;
        plan();
    }
    // Cycles with the planner beside them until the motion has ended (bounded).
    void runToEnd(int bound)
    {
        for (int k = 0; k < bound && robot->MotionState.load() != MOTION_NONE; ++k) {
            plan();
            countedCycle();
            if (k % 64 == 0) drainCycleLog();
        }
    }
    void idle(int n)
    {
        for (int k = 0; k < n; ++k) countedCycle();
    }
    // A path paused after 200 cycles: its stop path, the rest, the resume along the restart
    // path to the end.
    void pauseAndResume(const JobRunState& js)
    {
        newPath(1800);
        for (int k = 0; k < 200; ++k) {
            plan();
            countedCycle();
        }
        robot->Robot_Group_State = RUN_PAUSED;
        countedCycle();
        ASSERT_TRUE(waitTasks(*robot));
        ASSERT_TRUE(stop().stopPathReady.load());
        idle(10 + 2 * a() + 20);
        EXPECT_TRUE(js.reStart.load());
        robot->Robot_Group_State = RUN_RUNNING;
        runToEnd(4000);
        ASSERT_EQ(robot->MotionState.load(), MOTION_NONE);
        EXPECT_FALSE(js.reStart.load());
    }

    // A quick stop from the source 200 cycles into a path, cycled until its ramp has ended.
    void quickStopMidPath()
    {
        newPath(1800);
        for (int k = 0; k < 200; ++k) {
            plan();
            countedCycle();
        }
        stopInput = true;
        countedCycle();
        EXPECT_TRUE(stop().isQuickStopTriggered());
        ASSERT_TRUE(waitTasks(*robot));
        for (int k = 0; k < 500 && (out().rampStep.load() != 0 || out().quickStopActive.load() != 0); ++k) {
            countedCycle();
            if (k % 16 == 0) {
                ASSERT_TRUE(waitTasks(*robot));
            }
        }
        ASSERT_TRUE(waitTasks(*robot));
    }

    std::atomic<bool> stopInput{false};
    std::vector<std::vector<double>> path;
    size_t planned = 0;
};

TEST_F(CycleNoWaitTest, TenThousandCallbacksWithoutAnAllocationOrAWait)
{
    limitSteps(VMAX, 2.0);

    // Planned segments to their end.
    newPath(1500);
    runToEnd(3000);
    ASSERT_EQ(robot->MotionState.load(), MOTION_NONE);

    // A pause with its stop path, the rest, the resume along the restart path.
    pauseAndResume(job.state);
    if (HasFatalFailure()) return;

    // A jog of robot axes, ended by the cycle.
    JogState& j = robot->jogState();
    j.jogSync = false;
    j.jogOutput.renew(6, 6);
    j.jogStandby.renew(6, 6);
    for (int k = 0; k < 300; ++k)
        for (int i = 0; i < 6; ++i)
            j.jogOutput.queues[static_cast<size_t>(i)]->push_back(out().cycleTarget[static_cast<size_t>(i)] +
                                                                  0.001 * k);
    robot->Robot_Group_State = RUN_STOPPED;
    robot->MotionState = MOTION_JOG;
    robot->robotRunning = true;
    for (int k = 0; k < 400 && robot->MotionState.load() == MOTION_JOG; ++k) countedCycle();
    ASSERT_EQ(robot->MotionState.load(), MOTION_NONE);

    // A quick stop from the source while a job runs: ramp, stop path, job stop.
    quickStopMidPath();
    if (HasFatalFailure()) return;
    EXPECT_EQ(out().quickStopActive.load(), 0);
    EXPECT_EQ(job.stops.load(), 1);
    stopInput = false;
    idle(5);
    EXPECT_FALSE(stop().isQuickStopTriggered());
    stop().handleQuickStopEvents();

    // The robot re-created between two cycles; the new one runs a path.
    std::shared_ptr<Robot> fresh = makeRobot(slaves, 1, 1, 6, 0);
    fresh->setJobLink(std::shared_ptr<IRobotJob>(&job, [](IRobotJob*) {}));
    fresh->Robot_Group_State = RUN_STOPPED;
    job.state.programRunStatus = 2;
    job.state.reStart = false;
    job.state.cycleEndStop = false;
    installRobot(1, fresh);
    robot = fresh;
    limitSteps(VMAX, 2.0);
    newPath(900);
    runToEnd(2000);
    ASSERT_EQ(robot->MotionState.load(), MOTION_NONE);

    idle(10000 - countedCallbacks);
    EXPECT_EQ(countedCallbacks, 10000);
    EXPECT_EQ(g_allocs.load(), 0);
    EXPECT_EQ(g_waits.load(), 0);
}

// The same cycles with a craft in every slot: the seam tracker is asked before every point,
// the conveyor at a tracking segment's, and the press hears the quick stop, all without an
// allocation or a wait.
TEST_F(CycleNoWaitTest, FilledCraftSlotsAddNoAllocationOrWait)
{
    testcraft::TestCraft craft;
    craft.install(ProcessHooks::get());
    job.state.seamTracking = true;
    limitSteps(VMAX, 2.0);

    newPath(1500);
    runToEnd(3000);
    ASSERT_EQ(robot->MotionState.load(), MOTION_NONE);
    EXPECT_GT(craft.track.compensations.load(), 1000);

    // A tracking segment asks the conveyor at its first point; this model's kinematics cannot
    // place the follow target, which ends the tracking at once.
    out().trackFlagCount = 4;
    out().followBaseReset = false;
    newPath(100);
    runToEnd(300);
    ASSERT_EQ(robot->MotionState.load(), MOTION_NONE);
    EXPECT_GE(craft.conveyor.updates.load(), 1);
    EXPECT_EQ(out().trackFlagCount.load(), 0);

    quickStopMidPath();
    if (HasFatalFailure()) return;
    stopInput = false;
    idle(5);
    stop().handleQuickStopEvents();
    const std::vector<std::string> names = craft.ring.names();
    EXPECT_NE(std::find(names.begin(), names.end(), "press.quickStop"), names.end());
    ProcessHooks::get().clear();

    EXPECT_EQ(g_allocs.load(), 0);
    EXPECT_EQ(g_waits.load(), 0);
}

// A robot replaced while the cycle runs in its own thread: the cycle neither allocates nor
// waits, and every replaced robot is destroyed on the replacing thread.
TEST_F(CycleNoWaitTest, RobotReplacedWhileTheCycleRunsIsReleasedOffTheCycle)
{
    std::atomic<bool> done{false};
    std::atomic<long> cycles{0};
    std::thread cycle([&] {
        while (!done.load()) {
            countedCycle();
            cycles.fetch_add(1);
        }
    });
    const std::thread::id self = std::this_thread::get_id();
    std::atomic<int> destroyedHere{0};
    std::atomic<int> destroyedElsewhere{0};
    for (int k = 0; k < 20; ++k) {
        std::shared_ptr<Robot> r(
            new Robot(createRobotModel(simpleModelParam(6, 0)), simpleRobotConfig(1, 1, 6, 0), simpleModelParam(6, 0),
                      &slaves),
            [&](Robot* p) {
                (std::this_thread::get_id() == self ? destroyedHere : destroyedElsewhere).fetch_add(1);
                delete p;
            });
        r->setAxisServoMap(std::vector<int>(6, 0));
        r->setJobLink(std::shared_ptr<IRobotJob>(&job, [](IRobotJob*) {}));
        r->Robot_Group_State = RUN_STOPPED;
        installRobot(1, r);
        r.reset();
        const long seen = cycles.load();
        for (int w = 0; w < 1000 && cycles.load() < seen + 5; ++w)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    installRobot(1, nullptr);
    done = true;
    cycle.join();
    EXPECT_GT(cycles.load(), 100);
    EXPECT_EQ(destroyedHere.load(), 20);
    EXPECT_EQ(destroyedElsewhere.load(), 0);
    EXPECT_EQ(g_allocs.load(), 0);
    EXPECT_EQ(g_waits.load(), 0);
}

// --- The same cycle driving the job manager of the daemon ---

class CycleNoWaitJobTest : public CycleNoWaitTest {
protected:
    static constexpr int CMD_CURRENT_LINE = 0x3501;

    CycleNoWaitJobTest() : realJob(std::make_shared<RobotJob>(1))
    {
        realJob->setRobot(robot);
        robot->setJobLink(realJob);
        realJob->m_state.programRunStatus = JOB_RUNNING;
        realJob->createJobFolder();
        std::string text =
            "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
            "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n";
        for (int i = 0; i < 40; ++i) text += "TIMER T = 0.01\n";
        EXPECT_TRUE(testsupport::writeFile("job/R1/main.JBR", text + "END\n"));
        run = std::make_shared<JobRun>(1, ".JBR", 0);
        EXPECT_TRUE(run->openJob("main"));
        realJob->currentProgram = realJob->fileProgram;
        realJob->fileProgram->mainName = "main";
        realJob->fileProgram->current = run;
        realJob->fileProgram->program = run;
        realJob->fileProgram->callStack = {run};
    }
    ~CycleNoWaitJobTest() override
    {
        flushCycleRequests();
        robot->setJobLink(nullptr);
        realJob->setRobot(nullptr);
    }

    // The line shown last and the number of line messages so far.
    std::pair<int, size_t> shown()
    {
        const std::string prefix = std::to_string(CMD_CURRENT_LINE) + " ";
        std::pair<int, size_t> out{0, 0};
        for (const std::string& f : pendant.frames()) {
            if (f.compare(0, prefix.size(), prefix) != 0) continue;
            ++out.second;
            const size_t at = f.find("\"num\":");
            if (at != std::string::npos) out.first = std::atoi(f.c_str() + at + 6);
        }
        return out;
    }
    int seqOf(int entry) const { return run->entry(entry)->seqNum; }
    // What the post-treatment task of a run does with the queued reports.
    void postTreatment()
    {
        std::thread task([this] { realJob->runningPostTreatment(); });
        task.join();
    }
    // A continue path of n points that ends under the weld back-off mark.
    void continuePath(size_t n, bool resumedByRestart)
    {
        path = smoothPath(6, n, VMAX, 40);
        for (auto& point : path)
            for (int i = 0; i < 6; ++i) point[static_cast<size_t>(i)] += out().cycleTarget[static_cast<size_t>(i)];
        resetPathQueues(stop().continuePath, 6);
        for (const std::vector<double>& p : path)
            for (int i = 0; i < 6; ++i)
                stop().continuePath[static_cast<size_t>(i)]->push_back(p[static_cast<size_t>(i)]);
        robot->weldBackFlag = 2;
        realJob->m_state.restartRunning = resumedByRestart;
        realJob->m_state.reStart = true;
        robot->Robot_Group_State = RUN_RUNNING;
        robot->MotionState = MOTION_PLANNED;
        robot->robotRunning = true;
        out().continueRunActive = true;
    }

    std::shared_ptr<RobotJob> realJob;
    std::shared_ptr<JobRun> run;
};

TEST_F(CycleNoWaitJobTest, LineReportsAndTheResumeOfARealJobNeitherAllocateNorWait)
{
    limitSteps(VMAX, 2.0);

    // Run mode: each segment end is queued for the post-treatment task.
    newPath(1500);
    runToEnd(3000);
    ASSERT_EQ(robot->MotionState.load(), MOTION_NONE);
    EXPECT_EQ(realJob->lineDoneQueueSize(), 5u);
    EXPECT_EQ(shown().second, 0u);
    postTreatment();
    EXPECT_EQ(shown(), std::make_pair(seqOf(5), size_t{5}));

    // A pause with its stop path: the stop path ends segments too.
    pauseAndResume(realJob->m_state);
    if (HasFatalFailure()) return;
    postTreatment();
    EXPECT_EQ(shown(), std::make_pair(seqOf(11), size_t{11}));

    // Teach mode: the helper task shows the lines, in order, once it has been flushed.
    ControllerState::get().m_teachState = MODE_TEACH;
    newPath(900);
    runToEnd(2000);
    ASSERT_EQ(robot->MotionState.load(), MOTION_NONE);
    flushCycleRequests();
    EXPECT_EQ(shown(), std::make_pair(seqOf(14), size_t{14}));
    EXPECT_EQ(realJob->lineDoneQueueSize(), 0u);

    // The ends of two continue paths: the job resumed, then its background programs.
    ControllerState::get().m_teachState = 2;
    auto background = std::make_shared<JobRun>(1, ".JBR", 0);
    background->pauseFlag_ = true;
    realJob->localPthreads["bg"] = background;
    continuePath(200, true);
    for (int k = 0; k < 300 && out().continueRunActive.load(); ++k) countedCycle();
    EXPECT_FALSE(out().continueRunActive.load());
    EXPECT_FALSE(realJob->m_state.reStart.load());
    flushCycleRequests();
    EXPECT_TRUE(background->pauseFlag_.load());
    continuePath(200, false);
    for (int k = 0; k < 300 && out().continueRunActive.load(); ++k) countedCycle();
    EXPECT_FALSE(out().continueRunActive.load());
    flushCycleRequests();
    EXPECT_FALSE(background->pauseFlag_.load());

    idle(10000 - countedCallbacks);
    EXPECT_EQ(countedCallbacks, 10000);
    EXPECT_EQ(g_allocs.load(), 0);
    EXPECT_EQ(g_waits.load(), 0);
}

}  // namespace
