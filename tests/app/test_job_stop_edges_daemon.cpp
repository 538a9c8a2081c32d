// Job stops and starts at their edges on the sample cell: a stop and clear at any moment of a
// move leaves the robot ready, so the next job's unreachable target is reported at once, its
// spray gun goes off and the job after it moves.
#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "robot_session.h"
#include "sample_cell_daemon.h"

namespace {

using daemontest::kWaitMs;
using daemontest::parse;
using daemontest::pulseJob;
using daemontest::servoStatus;
using pendanttest::Frame;
using Clock = std::chrono::steady_clock;

constexpr int kUnreachable = 0x2615;

class JobStopEdgesDaemon : public daemontest::SampleCellPendantTest {
protected:
    void SetUp() override
    {
        SampleCellPendantTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(daemontest::addSimulatedIoBoard(path("config/controller.json")));
        // A slow joint move, two blended ones, a gun switched on before a target out of reach,
        // and a short move the other way.
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/LONG.JBR"),
                                           pulseJob("LONG", "P001 = 0,0,0,0,0,0,0,40,0,0,0,0,0,0\n", 1,
                                                    "MOVJ P001 VJ = 5 % PL = 0 ACC = 50 DEC = 50 0\n")));
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/BLEND.JBR"),
                                           pulseJob("BLEND",
                                                    "P001 = 0,0,0,0,0,0,0,20,0,0,0,0,0,0\n"
                                                    "P002 = 0,0,0,0,0,0,0,40,0,0,0,0,0,0\n",
                                                    2,
                                                    "MOVJ P001 VJ = 10 % PL = 5 ACC = 50 DEC = 50 0\n"
                                                    "MOVJ P002 VJ = 10 % PL = 0 ACC = 50 DEC = 50 0\n")));
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/BAD.JBR"),
                                           pulseJob("BAD", "P001 = 1,1,0,0,0,0,0,5000,0,900,3.14159265,0,0,0\n", 1,
                                                    "SPRAY_ON G = 1 T = 1 AO = 1\n"
                                                    "MOVL P001 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\n")));
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/OK.JBR"),
                                           pulseJob("OK", "P001 = 0,0,0,0,0,0,0,-5,0,0,0,0,0,0\n", 1,
                                                    "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n")));
    }

    // Gun 1 on outputs 1 to 6, opening without delays.
    void configureGun()
    {
        Json::Value gun(Json::objectValue);
        gun["robot"] = 1;
        gun["ID"] = 1;
        for (int i = 0; i < 6; ++i) {
            gun["signalPort"].append(i + 1);
            gun["signalValue"].append(1);
        }
        for (int i = 0; i < 10; ++i) {
            gun["colorPort"].append(7 + i);
            gun["colorValue"].append(1);
            gun["colorRGB"].append("FF0000");
        }
        Json::FastWriter w;
        w.omitEndingLineFeed();
        ASSERT_TRUE(pendant.send(0x4704, w.write(gun)));
        Json::Value seq(Json::objectValue);
        seq["robot"] = 1;
        seq["ID"] = 1;
        for (int i = 0; i < 8; ++i) seq["openGun"].append(0);
        for (int i = 0; i < 7; ++i) seq["change"].append(0);
        ASSERT_TRUE(pendant.send(0x4707, w.write(seq)));
        (void)ask(0x4718, R"({"robot":1})", 0x4719);
    }

    void runModeServoOn()
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, kWaitMs));
        ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2603, mark, [](const Json::Value& v) { return v["speed"].asInt() == 100; }, kWaitMs));
        servoOn();
    }

    double jointOne()
    {
        const Json::Value at = ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03);
        EXPECT_GE(at["pos"].size(), 6u) << logSinceLaunch();
        return at["pos"].size() > 0 ? at["pos"][0].asDouble() : 0.0;
    }
    int runStatus() { return ask(0x3d02, R"({"robot":1})", 0x3d03)["status"].asInt(); }
    bool gunOff()
    {
        const Json::Value out = ask(0x3602, "", 0x3603)["status"];
        for (Json::ArrayIndex p = 0; p < 6; ++p)
            if (out[p].asInt() != 0) return false;
        return true;
    }
    int messages(size_t mark, int code) { return static_cast<int>(messagesOf(mark, code).size()); }

    // Index of the first frame from `from` on that pred accepts, or -1.
    long find(size_t from, const std::function<bool(const Frame&)>& pred)
    {
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = from; i < all.size(); ++i)
            if (pred(all[i])) return static_cast<long>(i);
        return -1L;
    }
    // Polled every millisecond: the next request goes out as soon as the frame is in.
    bool await(const std::function<bool()>& pred)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(kWaitMs);
        while (!pred()) {
            if (Clock::now() > end) return false;
            pendant.keepAlive();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The job started and seen running; the mark its frames come after and when it ran. A
    // start right after the stopped status is taken: a cleared job's run task ends with it.
    size_t startRunning(const std::string& name, Clock::time_point* runningAt = nullptr)
    {
        const size_t mark = pendant.count();
        EXPECT_TRUE(
            pendant.send(0x2501, R"({"robot":1,"jobname":")" + name + R"(","suffixname":".JBR","line":1,"index":1})"));
        EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, servoStatus(2), kWaitMs, runningAt)) << name << logSinceLaunch();
        return mark;
    }

    // The unreachable job ends at once with its message, stopped, its gun off; the next job
    // moves to its target.
    void expectUnreachableThenMove(const std::string& label)
    {
        Clock::time_point runningAt{};
        Clock::time_point reportedAt{};
        const size_t logFrom = logSinceLaunch().size();
        size_t mark = startRunning("BAD", &runningAt);
        ASSERT_TRUE(pendant.waitFrame(
            0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == kUnreachable; }, kWaitMs, &reportedAt))
            << label << logSinceLaunch();
        // About 60 ms on an idle machine, the gun's stop and the power-off on the way; a job held
        // up by what the last one left behind waits for good, or a second and more. The steps on
        // the way run on the daemon's tasks and bus cycles, so on a machine too busy to run the
        // cycles at their pace they stretch with them (a saturated two-core machine took just
        // over the second): there only the report's coming at all is judged.
        const double seconds = std::chrono::duration<double>(reportedAt - runningAt).count();
        if (seconds >= 1.0) {
            // The cycles' report of the stretch (the status task writes one every few seconds).
            (void)daemontest::waitFor(
                [&] { return logSinceLaunch().find("cycle time :", logFrom) != std::string::npos; }, 10000);
            const double cycleUs = longestAverageCycleUs(logFrom);
            if (cycleUs > kJudgedCycleUs)
                std::cout << "[ NOTE     ] " << label << ": reported after " << seconds << " s with control cycles of "
                          << cycleUs << " us on average: the delay not judged\n";
            else
                ADD_FAILURE() << label << ": reported after " << seconds << " s, control cycles of " << cycleUs
                              << " us on average";
        }
        EXPECT_TRUE(jobStatusSeen(mark, 0, kWaitMs)) << label << logSinceLaunch();
        EXPECT_EQ(runStatus(), 0) << label;
        EXPECT_TRUE(daemontest::waitFor([&] { return gunOff(); }, kWaitMs)) << label;
        EXPECT_EQ(messages(mark, kUnreachable), 1) << label;

        servoOn();
        if (HasFatalFailure()) return;
        mark = startRunning("OK");
        EXPECT_TRUE(jobStatusSeen(mark, 0, 60000)) << label << logSinceLaunch();
        EXPECT_EQ(messages(mark, kUnreachable), 0) << label;
        EXPECT_NEAR(jointOne(), -5.0, 0.05) << label;
    }
};

TEST_F(JobStopEdgesDaemon, AStopAndClearAtAnyMomentOfAMoveLeavesTheNextJobsToRunAndFail)
{
    startLinked();
    if (HasFatalFailure()) return;
    configureGun();
    runModeServoOn();
    if (HasFatalFailure()) return;
    // Without a stop before it the unreachable job is refused at once.
    expectUnreachableThenMove("no stop before");
    if (HasFatalFailure()) return;

    struct Moment {
        const char* label;
        const char* job;
        int afterMs;  // after the job is seen running
        bool pauseFirst;  // a pause first, and the stop and clear while its ramp-out runs
    };
    const Moment moments[] = {
        {"before the first point", "LONG", 0, false},
        {"mid-segment", "LONG", 1500, false},
        {"during the blend", "BLEND", 2200, false},
        {"during the ramp-out", "LONG", 1500, true},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.label);
        const size_t mark = startRunning(m.job);
        if (HasFailure()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(m.afterMs));
        if (m.pauseFirst) {
            ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":1})"));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":2})"));
        ASSERT_TRUE(jobStatusSeen(mark, 0, kWaitMs)) << logSinceLaunch();
        // A cleared job moves no more, not even by a plan that ends after the clear.
        const double stoppedAt = jointOne();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_NEAR(jointOne(), stoppedAt, 0.01);
        servoOn();
        if (HasFatalFailure()) return;
        expectUnreachableThenMove(m.label);
        if (HasFatalFailure()) return;
    }
}

// A PLC or pendant that starts the next job on the stopped status: never refused as a start
// while the last one was still ending.
TEST_F(JobStopEdgesDaemon, AStartOnTheStoppedStatusIsNeverRefused)
{
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/EDGE.JBR"), pulseJob("EDGE", "", 0, "TIMER T = 0.1\n")));
    startLinked();
    if (HasFatalFailure()) return;
    runModeServoOn();
    if (HasFatalFailure()) return;
    const size_t first = pendant.count();
    const auto status = [](int s) {
        return [s](const Frame& f) {
            const Json::Value v = parse(f.data);
            return f.command == 0x3d03 && v["robot"].asInt() == 1 && v["status"].asInt() == s;
        };
    };
    const auto refused = [](const Frame& f) {
        return f.command >= 0x2b03 && f.command <= 0x2b05 && parse(f.data)["code"].asInt() == 0x1003;
    };
    // The start is refused where the last run's end is held up: the machine is kept busy
    // from each run's start until the next start has been judged.
    std::atomic<bool> busy{false};
    std::atomic<bool> done{false};
    std::vector<std::thread> load;
    for (unsigned k = 0; k < std::max(2U, std::thread::hardware_concurrency()); ++k)
        load.emplace_back([&] {
            while (!done.load())
                if (!busy.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    struct Joined {
        std::atomic<bool>& done;
        std::vector<std::thread>& threads;
        ~Joined()
        {
            done.store(true);
            for (std::thread& t : threads) t.join();
        }
    } joined{done, load};
    for (int run = 0; run < 100; ++run) {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"EDGE","suffixname":".JBR","line":1,"index":1})"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        busy.store(false);
        long running = -1;
        ASSERT_TRUE(await([&] {
            running = find(mark, status(2));
            return running >= 0 || find(mark, refused) >= 0;
        })) << "run "
            << run << logSinceLaunch();
        ASSERT_GE(running, 0) << "run " << run << " refused" << logSinceLaunch();
        busy.store(true);
        ASSERT_TRUE(await([&] { return find(static_cast<size_t>(running) + 1, status(0)) >= 0; }))
            << "run " << run << logSinceLaunch();
    }
    EXPECT_EQ(messages(first, 0x1003), 0);
}

// A pendant or host that starts a job on the servo-on status that pressing the deadman brings:
// never refused as coming with the servo off. The status is sampled every 100 ms and the
// power-on takes some 30 ms, the drives enabled after 20: the presses come at phases across the
// sampling period, so that some sample falls between the drives' enabling and the sequence's end.
TEST_F(JobStopEdgesDaemon, AStartOnTheServoOnStatusIsNeverRefused)
{
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/EDGE.JBR"), pulseJob("EDGE", "", 0, "TIMER T = 0.05\n")));
    startLinked();
    if (HasFatalFailure()) return;
    setMode(0);
    if (HasFatalFailure()) return;
    servoOn();
    if (HasFatalFailure()) return;
    const auto frameOf = [](uint16_t command, int s) {
        return [command, s](const Frame& f) {
            const Json::Value v = parse(f.data);
            return f.command == command && v["robot"].asInt() == 1 && v["status"].asInt() == s;
        };
    };
    const auto refused = [](const Frame& f) {
        return f.command >= 0x2b03 && f.command <= 0x2b05 && parse(f.data)["code"].asInt() == 0x1001;
    };
    const size_t first = pendant.count();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Released, and its servo-off sequence run: a press counts only after it.
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
        ASSERT_TRUE(daemontest::waitFor([&] { return ask(0x2302, "", 0x2303)["deadman"].asInt() == 0; }, kWaitMs));
        ASSERT_TRUE(
            daemontest::waitFor([&] { return ask(0x2002, R"({"robot":1})", 0x2003)["status"].asInt() == 1; }, kWaitMs))
            << logSinceLaunch();
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 5));
        size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
        ASSERT_TRUE(await([&] { return find(mark, frameOf(0x2003, 3)) >= 0; })) << logSinceLaunch();
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"EDGE","suffixname":".JBR","line":1,"index":1})"));
        long running = -1;
        ASSERT_TRUE(await([&] {
            running = find(mark, frameOf(0x3d03, 2));
            return running >= 0 || find(mark, refused) >= 0;
        })) << logSinceLaunch();
        ASSERT_GE(running, 0) << "refused" << logSinceLaunch();
        ASSERT_TRUE(await([&] { return find(static_cast<size_t>(running) + 1, frameOf(0x3d03, 0)) >= 0; }))
            << logSinceLaunch();
    }
    EXPECT_EQ(messages(first, 0x1001), 0);
}

// A single step whose target is out of reach switches the servo off; the steps after it are
// refused with the servo-not-ready message until the deadman is pressed again, and then run.
TEST_F(JobStopEdgesDaemon, ASingleStepAfterAnUnreachableOneIsRefusedAloudAndRunsOnceTheServoIsOn)
{
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/STEP.JBR"), pulseJob("STEP",
                                                                 "P001 = 1,1,0,0,0,0,0,5000,0,900,3.14159265,0,0,0\n"
                                                                 "P002 = 0,0,0,0,0,0,0,3,0,0,0,0,0,0\n",
                                                                 2,
                                                                 "MOVL P001 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                                                                 "MOVJ P002 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n")));
    startLinked();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pendant.send(0x3114, R"({"robot":1,"suffixname":".JBR","jobName":"STEP"})"));
    (void)ask(0x3118, R"({"robot":1})", 0x3119);
    const auto press = [&] {
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
        ASSERT_TRUE(daemontest::waitFor([&] { return ask(0x2302, "", 0x2303)["deadman"].asInt() == 0; }, kWaitMs));
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(3), kWaitMs)) << logSinceLaunch();
    };
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 0; }, kWaitMs));
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(1), kWaitMs)) << logSinceLaunch();
    press();
    if (HasFatalFailure()) return;

    const auto step = [&](int line) {
        const size_t at = pendant.count();
        EXPECT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"STEP","suffixname":".JBR","line":)" +
                                             std::to_string(line) + R"(,"index":0,"stepRunSum":1})"));
        return at;
    };
    mark = step(1);
    ASSERT_TRUE(pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == kUnreachable; }, kWaitMs))
        << logSinceLaunch();
    ASSERT_TRUE(jobStatusSeen(mark, 0, kWaitMs)) << logSinceLaunch();

    // The servo went off with the failed plan: each step says so, none runs.
    for (int k = 0; k < 2; ++k) {
        mark = step(2);
        EXPECT_TRUE(daemontest::waitFor(
            [&] {
                pendant.keepAlive();
                return messages(mark, 0x1001) == 1;
            },
            kWaitMs))
            << k << logSinceLaunch();
        EXPECT_FALSE(jobStatusSeen(mark, 2, 300)) << k;
    }
    EXPECT_NEAR(jointOne(), 0.0, 0.01);

    press();
    if (HasFatalFailure()) return;
    mark = step(2);
    ASSERT_TRUE(jobStatusSeen(mark, 2, kWaitMs)) << logSinceLaunch();
    ASSERT_TRUE(jobStatusSeen(mark, 0, 60000)) << logSinceLaunch();
    EXPECT_EQ(messages(mark, 0x1001), 0);
    EXPECT_NEAR(jointOne(), 3.0, 0.01);
}

}  // namespace

// A blending level of a job file beyond any path (the file takes any integer) blends as far as
// the paths allow and the job runs to its last target: its products with the points per level
// overflowed an int.
TEST_F(JobStopEdgesDaemon, ABlendingLevelBeyondAnyPathRunsTheJobToItsEnd)
{
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/HUGEPL.JBR"),
                                       pulseJob("HUGEPL",
                                                "P001 = 0,0,0,0,0,0,0,10,0,0,0,0,0,0\n"
                                                "P002 = 0,0,0,0,0,0,0,20,0,0,0,0,0,0\n"
                                                "P003 = 0,0,0,0,0,0,0,-5,0,0,0,0,0,0\n",
                                                3,
                                                "MOVJ P001 VJ = 50 % PL = 2147483647 ACC = 50 DEC = 50 0\n"
                                                "MOVJ P002 VJ = 50 % PL = 2147483647 ACC = 50 DEC = 50 0\n"
                                                "MOVJ P003 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n")));
    startLinked();
    if (HasFatalFailure()) return;
    runModeServoOn();
    if (HasFatalFailure()) return;
    const size_t mark = startRunning("HUGEPL");
    EXPECT_TRUE(jobStatusSeen(mark, 0, 60000)) << logSinceLaunch();
    EXPECT_NEAR(jointOne(), -5.0, 0.05);
}
