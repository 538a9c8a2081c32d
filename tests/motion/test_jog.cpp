// Jogging end to end: the calculation, the hand-over tasks and a cycle-side consumer thread
// that outputs the jog buffers one point per cycle as the bus cycle does.
#include <gtest/gtest.h>
#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/tasks/pendant_jog.h"
#include "foundation/tasks/sem.h"
#include "interpolation/jog_interp.h"
#include "interpolation/robot_model_proxy.h"
#include "motion/jog.h"
#include "test_motion_calc_fixture.h"
#include "wait_for.h"

namespace {

using namespace motiontest;
using Clock = std::chrono::steady_clock;

// The cycle side of a jog: each period the front value of every jogged axis of jogOutput,
// jogStandby pulled in when it runs empty, the end of the output when both are empty.
class JogConsumer {
public:
    // periodMs: the test's cycle. The robot's own is 2 ms; a longer one keeps a loaded test
    // machine from running the output dry between two chunks. waitLate: unlike the robot's
    // cycle, wait for a chunk that comes late until the jog is finishing, for tests that look at
    // a continuous jog's planned points, which a planner held back by the load would cut short.
    JogConsumer(Robot& robot, int axes, int periodMs = 5, bool waitLate = false)
        : m_robot(robot), m_axes(axes), m_period(periodMs), m_waitLate(waitLate), m_thread([this] { run(); })
    {}
    ~JogConsumer()
    {
        m_stop = true;
        m_thread.join();
    }
    std::vector<std::vector<double>> points()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_points;
    }

private:
    void run()
    {
        while (!m_stop) {
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(m_period));
        }
    }
    void step()
    {
        JogState& j = m_robot.jogState();
        if (!m_robot.robotRunning.load() || m_robot.MotionState.load() != 2) return;
        if (!j.tryLockSwap()) return;
        if (!j.jogOutput.frontEmpty()) {
            std::vector<double> p;
            for (int i = 0; i < m_axes; ++i) p.push_back(j.jogOutput.remaining(i) ? j.jogOutput.popFront(i) : NAN);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_points.push_back(p);
        }
        if (j.jogOutput.frontEmpty() && m_robot.MotionState.load() == 2) {
            if (!j.jogStandby.frontEmpty()) {
                j.jogOutput.swapAxes(j.jogStandby, m_axes);
                j.comeon = true;
            } else if (!m_waitLate || j.jogFinishing.load()) {
                m_robot.robotRunning = false;
                giveSem(m_robot.ringSem(semJogStep));
                m_robot.MotionState = 0;
            }
        }
        j.unlockSwap();
    }

    Robot& m_robot;
    int m_axes;
    int m_period;
    bool m_waitLate;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::vector<double>> m_points;
    std::thread m_thread;
};

class JogTest : public MotionFixture {
protected:
    void setJogLimit(int axis, double maxSpeed, double maxAcc)
    {
        robot->mutableParams().robotAxes[static_cast<size_t>(axis)].jogMaxSpeed = maxSpeed;
        robot->mutableParams().robotAxes[static_cast<size_t>(axis)].jogMaxAcc = maxAcc;
    }
    void command(int axis, double value) { robot->jogState().jogCommand[static_cast<size_t>(axis)] = value; }
    std::future<uint32_t> startJog(int coordType, int axis, int direction)
    {
        return std::async(std::launch::async,
                          [=] { return MCE_MoveJogging(*robot, coordType, axis, direction, false); });
    }
    // The jog is over and gave back everything it took.
    void expectJogReleased()
    {
        const JogState& j = robot->jogState();
        for (int k = 0; k < 5000 && (j.handoverTasks.load() > 0 || robot->MotionState.load() != 0); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(robot->semValue(semJogEnd), 1);
        EXPECT_EQ(robot->semValue(semJogCalcReq), 1);
        EXPECT_EQ(robot->semValue(semJogStep), 0);
        EXPECT_EQ(robot->MotionState.load(), 0);
        EXPECT_FALSE(j.jogContinue.load());
        EXPECT_TRUE(j.jogDone.load());
        for (int k = 0; k < 2000 && j.handoverTasks.load() > 0; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(j.handoverTasks.load(), 0);
    }
    // The test's cycle has output `count` more points than `from`: the jog's own clock, which a
    // loaded machine slows down together with its planner.
    static bool waitForPoints(JogConsumer& cycle, size_t from, size_t count)
    {
        return testsupport::waitFor([&] { return cycle.points().size() >= from + count; }, 30000);
    }
    // A continuous joint jog of the axis at full jog speed: each command held for its number of
    // output cycles, then 0; every point output once the jog has ended and given everything back.
    std::vector<std::vector<double>> heldJog(int axis, int direction,
                                             const std::vector<std::pair<double, size_t>>& commands)
    {
        robot->jogState().jogSpeedStage = 100;
        JogConsumer cycle(*robot, 6, 5, true);
        command(axis, commands.front().first);
        auto result = startJog(0, axis, direction);
        for (const auto& c : commands) {
            command(axis, c.first);
            if (!waitForPoints(cycle, cycle.points().size(), c.second)) ADD_FAILURE() << "the jog output stopped";
        }
        command(axis, 0.0);
        if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the jog did not end";
            return {};
        }
        EXPECT_EQ(result.get(), 0x20000000u);
        for (int k = 0; k < 2000 && robot->MotionState.load() != 0; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        expectJogReleased();
        return cycle.points();
    }
    static std::vector<double> column(const std::vector<std::vector<double>>& pts, int axis)
    {
        std::vector<double> v;
        for (const auto& p : pts) v.push_back(p[static_cast<size_t>(axis)]);
        return v;
    }
};

TEST_F(JogTest, EarlyExitsReturnTheirCodeAndGiveBackEverything)
{
    struct Case {
        const char* name;
        int driveState;
        int teachState;
        bool noLibrary;
        bool calcReqTaken;
        int coordType;
        uint32_t status;
        std::vector<int> messages;
    };
    const Case cases[] = {
        {"no motion library", 7, 0, true, false, 0, 0xE0060001u, {}},
        {"fault reaction active", 15, 0, false, false, 0, 0xE0050003u, {}},
        {"drives mixed", 8, 0, false, false, 0, 0xE0050003u, {}},
        {"servo off", 64, 0, false, false, 0, 0xE0050003u, {0x1211}},
        {"run mode", 7, 2, false, false, 0, JOG_NOT_TEACH_MODE, {}},
        {"calculation request not free", 7, 0, false, true, 0, JOG_CALC_REQ_BUSY, {}},
        {"coordinate type out of range", 7, 0, false, false, 7, JOG_BAD_COORD_TYPE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int state = c.driveState;
        setServoDriveStateSource([state](Robot&) { return state; });
        ControllerState::get().m_teachState = c.teachState;
        if (c.noLibrary) setMotionLibrary(*robot, nullptr);
        if (c.calcReqTaken) sem_trywait(robot->ringSem(semJogCalcReq));
        const size_t before = codes().size();
        command(0, 1.0);
        EXPECT_EQ(MCE_MoveJogging(*robot, c.coordType, 0, 1, false), c.status);
        const std::vector<int> all = codes();
        EXPECT_EQ(std::vector<int>(all.begin() + static_cast<long>(before), all.end()), c.messages);
        EXPECT_EQ(robot->semValue(semJogEnd), 1);
        EXPECT_EQ(robot->semValue(semJogCalcReq), 1);
        EXPECT_EQ(robot->MotionState.load(), 0);
        EXPECT_FALSE(robot->robotRunning.load());
        forgetMotionLibrary(*robot);
    }
}

TEST_F(JogTest, RequestWhileAJogRunsIsDroppedAfter100Ms)
{
    sem_trywait(robot->ringSem(semJogEnd));  // a jog is still stopping
    const auto t0 = Clock::now();
    EXPECT_EQ(MCE_MoveJogging(*robot, 0, 0, 1, false), 0x20000000u);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_GE(ms, 90);
    EXPECT_EQ(robot->semValue(semJogEnd), 0);  // still the running jog's
    EXPECT_EQ(robot->MotionState.load(), 0);
}

TEST_F(JogTest, JointJogSpeedCapsByAxisAndRobotType)
{
    struct Case {
        int type;
        int axis;
        double maxSpeed;
        int stage;
        double expected;
    };
    const Case cases[] = {
        {R_GENERAL_6S, 0, 80, 100, 50}, {R_GENERAL_6S, 0, 80, 50, 40}, {R_GENERAL_6S, 2, 30, 100, 30},
        {R_SCARA, 2, 80, 100, 80},      {R_SCARA, 2, 250, 100, 200},   {R_SCARA, 1, 250, 100, 50},
        {R_SCARA_1, 0, 250, 100, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " axis " << c.axis << " speed " << c.maxSpeed);
        forgetMotionLibrary(*robot);
        const RobotModelParam p = armParam(c.type);
        RobotConfig cfg = armConfig(c.type);
        robot.reset(new TestRobot(createRobotModel(p), cfg, p, &slaves));
        robot->Robot_Group_State = RUN_STOPPED;
        setJogLimit(c.axis, c.maxSpeed, 800);
        robot->jogState().jogSpeedStage = c.stage;
        // A command of 0: the jog ends at its first hand-over without moving.
        EXPECT_EQ(MCE_MoveJogging(*robot, 0, c.axis, 1, false), 0x20000000u);
        ASSERT_NE(jogInterpOf(*robot), nullptr);
        EXPECT_DOUBLE_EQ(jogInterpOf(*robot)->maxSpeedOf()[c.axis], c.expected);
        // 800 x ratio x 2 ms x 0.25
        EXPECT_DOUBLE_EQ(jogInterpOf(*robot)->maxAccOf()[c.axis], 800 * c.stage * 0.01 * 2 * 0.25);
        expectJogReleased();
    }
}

TEST_F(JogTest, HeldKeyCruisesAtTheCappedSpeedAndEndsAtRestWhenReleased)
{
    setJogLimit(1, 80, 800);  // 50 deg/s after the cap, 400 deg/s^2
    const std::vector<std::vector<double>> points = heldJog(1, 1, {{1.0, 300}});

    const std::vector<double> q = column(points, 1);
    ASSERT_GT(q.size(), 150u);
    const double T = 0.002, cap = 50.0 * T;
    size_t cruising = 0;
    for (size_t k = 1; k < q.size(); ++k) {
        const double step = q[k] - q[k - 1];
        EXPECT_GE(step, -1e-9) << k;
        EXPECT_LE(step, cap + 1e-9) << k;
        if (std::fabs(step - cap) < 1e-9) ++cruising;
    }
    EXPECT_GT(cruising, 50u);
    // It came to rest: the last steps are still.
    EXPECT_NEAR(q[q.size() - 1] - q[q.size() - 2], 0.0, 1e-6);
    // The other axes never moved.
    for (double v : column(points, 0)) EXPECT_DOUBLE_EQ(v, 0.0);
}

// The 3D mouse writes fractional and changing ratios into the same commands as the jog keys.
TEST_F(JogTest, CommandRatioScalesTheAxisSpeedWithItsSignAndZeroStopsIt)
{
    setJogLimit(1, 40, 800);  // below the joint jog cap
    // A ratio below 1 starts the jog with direction 0.
    const std::vector<std::vector<double>> points = heldJog(1, 0, {{0.5, 300}, {-0.25, 300}});

    const std::vector<double> q = column(points, 1);
    ASSERT_GT(q.size(), 300u);
    const double T = 0.002, half = 0.5 * 40.0 * T, quarter = 0.25 * 40.0 * T;
    size_t atHalf = 0, atQuarterBack = 0;
    for (size_t k = 1; k < q.size(); ++k) {
        const double step = q[k] - q[k - 1];
        EXPECT_LE(step, half + 1e-9) << k;
        EXPECT_GE(step, -quarter - 1e-9) << k;
        if (std::fabs(step - half) < 1e-9) ++atHalf;
        if (std::fabs(step + quarter) < 1e-9) ++atQuarterBack;
    }
    EXPECT_GT(atHalf, 30u);
    EXPECT_GT(atQuarterBack, 30u);
    EXPECT_NEAR(q[q.size() - 1] - q[q.size() - 2], 0.0, 1e-6);
}

// A mode change asks a held jog of a robot in error to stop: the jog ends as after a release
// though the key is still down, and only a running jog takes the request.
TEST_F(JogTest, AStopRequestEndsAHeldJogAndNoLaterOne)
{
    setJogLimit(0, 50, 800);
    robot->jogState().jogSpeedStage = 100;
    robot->requestJogStop();  // no jog runs: nothing is stored for the next one
    EXPECT_FALSE(robot->jogState().jogStopRequest.load());
    // Waits for late chunks: a loaded machine would otherwise end the jog before the request.
    JogConsumer cycle(*robot, 6, 5, true);
    command(0, 1.0);
    auto result = startJog(0, 0, 1);
    for (int k = 0; k < 2000 && !robot->jogState().jogContinue.load(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_NE(result.wait_for(std::chrono::milliseconds(0)), std::future_status::ready) << "the key holds the jog";
    robot->requestJogStop();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(result.get(), 0x20000000u);
    for (int k = 0; k < 2000 && robot->MotionState.load() != 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    expectJogReleased();
    EXPECT_FALSE(robot->jogState().jogStopRequest.load()) << "the request was taken";
    const std::vector<double> q = column(cycle.points(), 0);
    ASSERT_GT(q.size(), 10u);
    EXPECT_GT(q.back(), q.front());
}

TEST_F(JogTest, ReleasePlaysOutTheChunkAndItsStopRamp)
{
    setJogLimit(0, 50, 800);
    robot->jogState().jogSpeedStage = 100;
    // The test's cycle waits for late chunks: on a loaded machine one that ran dry would end the
    // jog before the release, which then stays untaken.
    JogConsumer cycle(*robot, 6, 5, true);
    command(0, -1.0);
    auto result = startJog(0, 0, -1);
    ASSERT_TRUE(waitForPoints(cycle, 0, 200));
    PendantJog::get().giveRelease();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(result.get(), 0x20000000u);
    for (int k = 0; k < 2000 && robot->MotionState.load() != 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    expectJogReleased();
    EXPECT_NE(sem_trywait(PendantJog::get().releaseSem()), 0);  // the release was consumed

    const std::vector<double> q = column(cycle.points(), 0);
    ASSERT_GT(q.size(), 100u);
    const double T = 0.002;
    // Continuous: no step beyond the cap, and the last step at rest.
    for (size_t k = 1; k < q.size(); ++k) EXPECT_LE(std::fabs(q[k] - q[k - 1]), 50.0 * T + 1e-9) << k;
    // The speed falls off at the end over at least 41 cycles rather than dropping at once.
    size_t slowing = 0;
    for (size_t k = q.size() - 1; k > 1; --k) {
        const double v1 = std::fabs(q[k] - q[k - 1]), v0 = std::fabs(q[k - 1] - q[k - 2]);
        if (v0 < 50.0 * T - 1e-9 && v0 >= v1 - 1e-12)
            ++slowing;
        else
            break;
    }
    EXPECT_GE(slowing, 40u);
    EXPECT_LT(std::fabs(q[q.size() - 1] - q[q.size() - 2]), 1e-4);
}

// Pendant link whose keep-alive stop releases the jog, as the pendant link does.
class KeepAlivePort : public testsupport::PendantRecorder {
public:
    void giveSemForJog(void*) override { PendantJog::get().giveRelease(); }
};

TEST_F(JogTest, KeepAliveStopsAJogWhoseCommandsStopComing)
{
    KeepAlivePort port;
    setJogLimit(2, 20, 800);
    robot->jogState().jogSpeedStage = 100;
    // The test's cycle waits for a chunk that comes late: one that ended the output when a
    // loaded machine held the planner back cut the jog short, not the keep-alive.
    JogConsumer cycle(*robot, 6, 5, true);
    command(2, 1.0);
    std::thread keepAlive([] { dotMoveTimerTask(nullptr); });
    auto result = startJog(0, 2, 1);
    const auto t0 = Clock::now();
    // The operator keeps the key for 300 ms, and until the jog has moved: a planner held back by
    // a loaded machine would otherwise see the keep-alive run out before its first point.
    for (int k = 0; k < 30 || (cycle.points().size() < 10 && k < 3000); ++k) {
        PendantJog::get().setKeepAliveTicks(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool ended = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    keepAlive.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(result.get(), 0x20000000u);
    // 300 ms held plus the 500 ms keep-alive; the command itself never went to 0.
    EXPECT_GE(ms, 700);
    EXPECT_EQ(robot->jogState().jogCommand[2].load(), 1.0);
    for (int k = 0; k < 2000 && robot->MotionState.load() != 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    expectJogReleased();
    const std::vector<double> q = column(cycle.points(), 2);
    ASSERT_GT(q.size(), 2u);
    EXPECT_LT(std::fabs(q[q.size() - 1] - q[q.size() - 2]), 1e-4);
}

TEST_F(JogTest, JointOutsideItsRangeMayOnlyJogBack)
{
    // The robot stands at 0 with axis 3's range -100 .. -1: 1 degree beyond the positive limit.
    robot->mutableParams().robotAxes[3].joint.PosSWLimit = -1;
    robot->mutableParams().robotAxes[3].joint.NegSWLimit = -100;
    setJogLimit(3, 40, 800);
    robot->jogState().jogSpeedStage = 100;
    {
        JogConsumer cycle(*robot, 6);
        command(3, 1.0);
        auto result = startJog(0, 3, 1);
        ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(result.get(), JOG_STOPPED_AT_LIMIT);
        for (int k = 0; k < 2000 && robot->MotionState.load() != 0; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        expectJogReleased();
        const std::vector<int> c = codes();
        ASSERT_FALSE(c.empty());
        EXPECT_EQ(c.back(), 0x2601);
        EXPECT_EQ(pendant.messages().back().record.param, std::vector<int>{4});
    }
    // The limit stop ran the deadman-released handling, which powered off: on again.
    robot->Robot_Group_State = RUN_STOPPED;
    {
        JogConsumer cycle(*robot, 6, 5, true);
        command(3, -1.0);
        auto result = startJog(0, 3, -1);
        // The deadman-released mark of the limit stop delays this start by 200 ms; held until the
        // joint is well back, as a loaded machine runs the test's cycle late.
        EXPECT_TRUE(testsupport::waitFor(
            [&] {
                const std::vector<double> q = column(cycle.points(), 3);
                return !q.empty() && q.back() < -0.6;
            },
            20000));
        command(3, 0.0);
        ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(result.get(), 0x20000000u);
        EXPECT_EQ(codes().size(), 1u);  // only the first jog's
        for (int k = 0; k < 2000 && robot->MotionState.load() != 0; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::vector<double> q = column(cycle.points(), 3);
        ASSERT_FALSE(q.empty());
        EXPECT_LT(q.back(), -0.5);
    }
}

TEST_F(JogTest, JogTooFastForTheDriveStopsWithTheSpeedMessage)
{
    // Axis 4 may turn 2 deg/s in the model; the jog asks for 40.
    forgetMotionLibrary(*robot);
    RobotModelParam p = armParam();
    p.axes[4].RatedVel = 1;
    p.axes[4].MaxRotSpeed = 2;
    robot.reset(new TestRobot(createRobotModel(p), armConfig(), p, &slaves));
    robot->Robot_Group_State = RUN_STOPPED;
    robot->mutableParams().robotAxes[4].joint = JointParam{170, -170, 1, -1, 5, -5, 2, -2, 3000, -3000};
    setJogLimit(4, 40, 800);
    robot->jogState().jogSpeedStage = 100;
    JogConsumer cycle(*robot, 6);
    command(4, 1.0);
    auto result = startJog(0, 4, 1);
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(result.get(), JOG_STOPPED_AT_LIMIT);
    for (int k = 0; k < 2000 && robot->MotionState.load() != 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    expectJogReleased();
    ASSERT_FALSE(codes().empty());
    EXPECT_EQ(codes().back(), 0x2602);
    EXPECT_EQ(pendant.messages().back().record.param, std::vector<int>{5});
}

TEST_F(JogTest, InchingMovesExactlyOneStep)
{
    struct Case {
        int micro;
        int axis;
        int direction;
        double step;
    };
    const Case cases[] = {{-1, 0, 1, 0.1}, {-2, 2, 1, 0.01}, {-3, 5, -1, -0.001}, {-2, 1, 5, 0.01}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "micro " << c.micro << " axis " << c.axis);
        robot->jogState().microDotSpeed = c.micro;
        command(c.axis, c.direction);
        JogConsumer cycle(*robot, 6);
        EXPECT_EQ(MCE_MoveJogging(*robot, 0, c.axis, c.direction, false), 0x20000000u);
        for (int k = 0; k < 2000 && robot->MotionState.load() != 0; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        expectJogReleased();
        const auto pts = cycle.points();
        ASSERT_FALSE(pts.empty());
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(pts.back()[static_cast<size_t>(i)], i == c.axis ? c.step : 0.0, 1e-9) << i;
        command(c.axis, 0.0);
    }
}

TEST_F(JogTest, InchingWithoutCommandOutputsNothing)
{
    robot->jogState().microDotSpeed = -1;
    command(0, 0.0);
    JogConsumer cycle(*robot, 6);
    EXPECT_EQ(MCE_MoveJogging(*robot, 0, 0, 1, false), 0x20000000u);
    expectJogReleased();
    EXPECT_FALSE(robot->robotRunning.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(cycle.points().empty());
}

TEST_F(JogTest, RunStateLeavingStoppedAbandonsTheJogCleanly)
{
    setJogLimit(0, 40, 800);
    robot->jogState().jogSpeedStage = 100;
    command(0, 1.0);
    // No cycle side: the calculation waits for it until the run state changes.
    auto result = startJog(0, 0, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    robot->Robot_Group_State = RUN_RUNNING;
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(result.get(), JOG_RUN_STATE_LEFT);
    expectJogReleased();
    EXPECT_FALSE(robot->robotRunning.load());
    // The next jog can start.
    robot->Robot_Group_State = RUN_STOPPED;
    command(0, 0.0);
    EXPECT_EQ(MCE_MoveJogging(*robot, 0, 0, 1, false), 0x20000000u);
    expectJogReleased();
}

JointVector tcpOf(Robot& robot, const std::vector<double>& jointsDeg)
{
    JointVector rad(6, 0.0), pose(6, 0.0);
    for (int i = 0; i < 6; ++i) rad[i] = jointsDeg[static_cast<size_t>(i)] * DEG;
    motionLibrary(robot)->calcForwardKin(rad, pose);
    return pose;
}

TEST_F(JogTest, CartesianJogMovesTheToolAlongOneBaseAxisOnly)
{
    robot->jogState().jogSpeedStage = 50;  // 100 mm/s of the 200 of the file
    JogConsumer cycle(*robot, 6, 5, true);
    const JointVector start = tcpOf(*robot, std::vector<double>(6, 0.0));
    command(1, 1.0);  // y
    auto result = startJog(1, 1, 1);
    // Held for a number of cycles rather than a time: a loaded machine runs the test's cycle late.
    EXPECT_TRUE(testsupport::waitFor([&] { return cycle.points().size() >= 160; }, 20000));
    command(1, 0.0);
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(result.get(), 0x20000000u);
    expectJogReleased();
    const auto pts = cycle.points();
    ASSERT_GT(pts.size(), 100u);
    double prevY = start[1];
    for (size_t k = 0; k < pts.size(); ++k) {
        const JointVector p = tcpOf(*robot, pts[k]);
        for (int c : {0, 2}) EXPECT_NEAR(p[c], start[c], 1e-3) << k;
        for (int c : {3, 4, 5}) EXPECT_NEAR(p[c], start[c], 1e-6) << k;
        EXPECT_GE(p[1], prevY - 1e-9) << k;
        EXPECT_LE(p[1] - prevY, 100.0 * 0.002 + 1e-6) << k;
        prevY = p[1];
    }
    EXPECT_GT(prevY - start[1], 10.0);
}

TEST_F(JogTest, CartesianInchingMovesOneComponentByItsStep)
{
    struct Case {
        int coordType;
        int component;
        int micro;
        double step;  // mm, or degrees for the angles
    };
    const Case cases[] = {{1, 0, -2, 0.1}, {1, 2, -1, 1.0}, {2, 2, -3, 0.01}, {3, 1, -2, 0.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "coord " << c.coordType << " component " << c.component);
        robot->jogState().microDotSpeed = c.micro;
        command(c.component, 1.0);
        JogConsumer cycle(*robot, 6);
        const JointVector start = tcpOf(*robot, std::vector<double>(6, 0.0));
        EXPECT_EQ(MCE_MoveJogging(*robot, c.coordType, c.component, 1, false), 0x20000000u);
        expectJogReleased();
        const auto pts = cycle.points();
        ASSERT_FALSE(pts.empty());
        const JointVector end = tcpOf(*robot, pts.back());
        // Tool and user axes need not be base axes: the distance moved is the step.
        const double moved =
            std::sqrt(std::pow(end[0] - start[0], 2) + std::pow(end[1] - start[1], 2) + std::pow(end[2] - start[2], 2));
        EXPECT_NEAR(moved, c.step, 1e-6);
        if (c.coordType == 1) {
            EXPECT_NEAR(end[c.component] - start[c.component], c.step, 1e-6);
        }
        command(c.component, 0.0);
    }
}

TEST_F(JogTest, OutputRunningDryEndsTheJogInsteadOfHanging)
{
    setJogLimit(0, 40, 800);
    robot->jogState().jogSpeedStage = 100;
    JogConsumer cycle(*robot, 6, 0);  // drains far faster than chunks are made
    command(0, 1.0);
    auto result = startJog(0, 0, 1);
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(result.get(), 0x20000000u);
    expectJogReleased();
    EXPECT_FALSE(robot->robotRunning.load());
}

}  // namespace
