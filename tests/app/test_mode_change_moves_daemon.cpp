// Operating-mode changes against moves on the sample cell: a mode change during a teach-mode
// move (a job's joint move, the replay of the unsaved drag recording, the replay of a named drag
// path) stops the arm within its stop ramp and never holds up the pendant's requests, nor a
// deadman release or a stop key sent after it; and whatever ended the last job, the next jog
// moves the arm.
#include <json/value.h>

#include <sys/stat.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "robot_session.h"
#include "sample_cell_daemon.h"

namespace modechangetest {

using daemontest::kWaitMs;
using daemontest::pulseJob;
using daemontest::servoStatus;
using Clock = std::chrono::steady_clock;

class ModeChangeDaemon : public daemontest::SampleCellPendantTest {
protected:
    void SetUp() override
    {
        SampleCellPendantTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/HOME.JBR"),
                                           pulseJob("HOME", "P001 = 0,0,0,0,0,0,0,0,0,0,0,0,0,0\n", 1,
                                                    "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n")));
    }

    std::vector<double> joints()
    {
        const Json::Value at = ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03);
        std::vector<double> out;
        for (Json::ArrayIndex j = 0; j < at["pos"].size() && j < 6; ++j) out.push_back(at["pos"][j].asDouble());
        EXPECT_EQ(out.size(), 6u) << logSinceLaunch();
        out.resize(6, 0.0);
        return out;
    }

    // Teach mode, servo ready, deadman pressed: servo running. A press counts only once a
    // release has run its servo-off sequence.
    void teachAndPress()
    {
        setMode(0);
        if (HasFatalFailure()) return;
        servoOn();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
        ASSERT_TRUE(daemontest::waitFor([&] { return ask(0x2302, "", 0x2303)["deadman"].asInt() == 0; }, kWaitMs));
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(3), kWaitMs)) << logSinceLaunch();
    }

    // Robot 1's job run to its end, the servo on.
    void runToEnd(const std::string& name)
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(
            pendant.send(0x2501, R"({"robot":1,"jobname":")" + name + R"(","suffixname":".JBR","line":1,"index":1})"));
        ASSERT_TRUE(jobStatusSeen(mark, 2, kWaitMs)) << name << logSinceLaunch();
        ASSERT_TRUE(jobStatusSeen(mark, 0, 60000)) << name << logSinceLaunch();
        // The next start is refused until the run has ended, which comes after the status.
        ASSERT_TRUE(daemontest::waitFor(
            [&] {
                pendant.keepAlive();
                const std::string log = logSinceLaunch();
                return daemontest::occurrences(log, "机器人1开始循环运行作业文件") <=
                       daemontest::occurrences(log, "机器人1循环运行作业文件结束");
            },
            kWaitMs))
            << name << logSinceLaunch();
    }
};

// --- A mode change during a teach-mode move ---

enum class Move { TEACH_JOB, UNSAVED_REPLAY, NAMED_REPLAY };
enum class After { NOTHING, DEADMAN_RELEASE, STOP_KEY };

struct MoveCase {
    const char* name;
    Move move;
    double end;  // joint 1 where the move ends
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class ModeChangeMoveDaemon : public ModeChangeDaemon, public ::testing::WithParamInterface<MoveCase> {
protected:
    void prepareMove(Move move)
    {
        if (move == Move::TEACH_JOB) {
            ASSERT_TRUE(testsupport::writeFile(path("job/R1/GO.JBR"),
                                               pulseJob("GO", "P001 = 0,0,0,0,0,0,0,8,0,0,0,0,0,0\n", 1,
                                                        "MOVJ P001 VJ = 10 % PL = 0 ACC = 50 DEC = 50 0\n")));
        } else if (move == Move::NAMED_REPLAY) {
            // Joint 1 from 0 to 8 degrees in 200 samples of 30 ms, from where the arm stands.
            std::string text;
            for (int i = 0; i <= 200; ++i) {
                char line[64];
                std::snprintf(line, sizeof line, "%g\t0\t0\t0\t0\t0\t\n", 0.04 * i);
                text += line;
            }
            ::mkdir(path("dragPos").c_str(), 0755);
            ASSERT_TRUE(testsupport::writeFile(path("dragPos/path"), text));
        } else {
            // Recorded standing at joint 1 = 30: the replay moves there first.
            ASSERT_TRUE(testsupport::writeFile(path("job/R1/AWAY.JBR"),
                                               pulseJob("AWAY", "P001 = 0,0,0,0,0,0,0,30,0,0,0,0,0,0\n", 1,
                                                        "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n")));
        }
    }

    void recordAway()
    {
        runToEnd("AWAY");
        if (HasFatalFailure()) return;
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x7507, R"({"SamplingInterval":0.03,"MaxSamplingNum":20,"Start":true})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x750b, mark, [](const Json::Value& v) { return v["record"].asBool(); }, kWaitMs))
            << logSinceLaunch();
        runToEnd("HOME");
    }

    size_t startMove(Move move)
    {
        const size_t mark = pendant.count();
        switch (move) {
        case Move::TEACH_JOB:
            EXPECT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"GO","suffixname":".JBR","line":1,"index":1})"));
            break;
        case Move::UNSAVED_REPLAY: EXPECT_TRUE(pendant.send(0x750c, R"({"trajName":"","vel":100})")); break;
        case Move::NAMED_REPLAY: EXPECT_TRUE(pendant.send(0x750c, R"({"trajName":"path","vel":100})")); break;
        }
        return mark;
    }
};

TEST_P(ModeChangeMoveDaemon, StopsTheArmWithinItsRampAndAnswersThePendant)
{
    const MoveCase& c = GetParam();
    prepareMove(c.move);
    if (HasFatalFailure()) return;
    startLinked();
    if (HasFatalFailure()) return;
    teachAndPress();
    if (HasFatalFailure()) return;
    if (c.move == Move::UNSAVED_REPLAY) recordAway();
    if (HasFatalFailure()) return;

    struct Follow {
        const char* name;
        After after;
    };
    for (const Follow& f :
         {Follow{"mode change alone", After::NOTHING}, Follow{"then a deadman release", After::DEADMAN_RELEASE},
          Follow{"then the stop key", After::STOP_KEY}}) {
        SCOPED_TRACE(f.name);
        const size_t logFrom = logSinceLaunch().size();
        const size_t mark = startMove(c.move);
        ASSERT_TRUE(jobStatusSeen(mark, 2, kWaitMs)) << logSinceLaunch();

        // Joint 1 read every 50 ms; the mode change goes once it is a degree on its way, the
        // release or the stop key 0.3 s after it.
        struct Reading {
            double at;  // seconds after the mode change was sent (before it: below 0)
            double answerS;  // from the request to its answer
            double joint;
        };
        std::vector<Reading> readings;
        const auto began = Clock::now();
        Clock::time_point changed{};
        bool change = false;
        bool followed = f.after == After::NOTHING;
        const auto since = [&](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
        while (!change || since(changed) < 3.0) {
            ASSERT_LT(since(began), 30.0) << "joint 1 never went a degree" << logSinceLaunch();
            if (!change && !readings.empty() && readings.back().joint >= 1.0) {
                change = true;
                changed = Clock::now();
                ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
            }
            if (change && !followed && since(changed) >= 0.3) {
                followed = true;
                ASSERT_TRUE(f.after == After::DEADMAN_RELEASE ? pendant.send(0x2301, R"({"deadman":0})")
                                                              : pendant.send(0x2401, R"({"robot":1,"type":1})"));
            }
            const auto asked = Clock::now();
            const double q = joints()[0];
            const double at = change ? std::chrono::duration<double>(asked - changed).count() : -1.0;
            readings.push_back({at, since(asked), q});
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::string trace;
        for (const Reading& r : readings) {
            char line[96];
            std::snprintf(line, sizeof line, "%.3f s: %.3f deg (answered in %.3f s)\n", r.at, r.joint, r.answerS);
            trace += line;
        }
        double atChange = 0.0;
        double beforeChange = 0.0;
        double slowest = 0.0;
        for (const Reading& r : readings) {
            if (r.at < 0) {
                beforeChange = atChange;
                atChange = r.joint;
            } else {
                slowest = std::max(slowest, r.answerS);
            }
        }
        const double last = readings.back().joint;
        EXPECT_GT(atChange - beforeChange, 0.001) << "not moving at the mode change\n" << trace;
        // The answers wait for the stop ramp at most, which runs on the bus cycles: on a machine
        // too busy to run them at their pace it stretches with them.
        if (slowest >= 0.5) {
            const double cycleUs = longestAverageCycleUs(logFrom);
            if (cycleUs > kJudgedCycleUs)
                std::cout << "[ NOTE     ] " << c.name << " / " << f.name << ": answered after " << slowest
                          << " s with control cycles of " << cycleUs << " us on average: not judged\n";
            else
                ADD_FAILURE() << "answered after " << slowest << " s\n" << trace << logSinceLaunch().substr(logFrom);
        }
        // At rest, short of the move's end, once the stop ramp and the answer are over: a move
        // run out goes on for seconds, or to its end.
        for (const Reading& r : readings) {
            if (r.at > 1.0) {
                EXPECT_NEAR(r.joint, last, 0.002) << trace << logSinceLaunch().substr(logFrom);
            }
        }
        EXPECT_LT(last, c.end - 1.0) << trace;

        ASSERT_TRUE(jobStatusSeen(mark, 0, kWaitMs)) << logSinceLaunch();
        teachAndPress();
        if (HasFatalFailure()) return;
        runToEnd("HOME");
        if (HasFatalFailure()) return;
    }
    pendant.disconnect();
    stopDaemon();
}

INSTANTIATE_TEST_SUITE_P(Moves, ModeChangeMoveDaemon,
                         ::testing::Values(MoveCase{"TeachJobJointMove", Move::TEACH_JOB, 8.0},
                                           MoveCase{"UnsavedRecordingReplay", Move::UNSAVED_REPLAY, 30.0},
                                           MoveCase{"NamedPathReplay", Move::NAMED_REPLAY, 8.0}),
                         [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

// --- A deadman release's servo-off against what comes after it ---

// The release's servo-off powers the arm off and then clears the run it stopped; here held at
// the test gate between the two. A switch to run mode meanwhile clears by itself, and the job
// started after it is not the release's: it runs to its end. Without a switch the release
// still clears the teach-mode run.
TEST_F(ModeChangeDaemon, AReleasesServoOffClearsOnlyTheRunItStopped)
{
    // Joint 1 to 8 degrees and back to 4: seconds at 10 %, longer than a clear waits for a move.
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/THERE.JBR"),
        pulseJob("THERE", "P001 = 0,0,0,0,0,0,0,8,0,0,0,0,0,0\nP002 = 0,0,0,0,0,0,0,4,0,0,0,0,0,0\n", 2,
                 "MOVJ P001 VJ = 10 % PL = 0 ACC = 50 DEC = 50 0\nMOVJ P002 VJ = 10 % PL = 0 ACC = 50 DEC = 50 0\n")));
    const std::string gate = path("servo_off_gate");
    ASSERT_TRUE(testsupport::writeFile(gate, "\n"));
    ASSERT_EQ(::setenv("ROBOTD_TEST_GATE", gate.c_str(), 1), 0);
    startLinked();
    ::unsetenv("ROBOTD_TEST_GATE");
    if (HasFatalFailure()) return;

    const auto startThere = [&] {
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"THERE","suffixname":".JBR","line":1,"index":1})"));
        return mark;
    };
    // The release, its servo-off held once its power-off is done.
    size_t holds = 0;
    const auto releaseAndHold = [&] {
        ASSERT_TRUE(testsupport::writeFile(gate, "servoOff\n"));
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
        ++holds;
        ASSERT_TRUE(daemontest::waitFor([&] { return logCount("测试闸门:机器人1停在servoOff") >= holds; }, kWaitMs))
            << logSinceLaunch();
    };
    // The gate open, and the servo-off at its end (the deadman state reads 0 again).
    const auto openGate = [&] {
        ASSERT_TRUE(testsupport::writeFile(gate, "\n"));
        ASSERT_TRUE(daemontest::waitFor([&] { return ask(0x2302, "", 0x2303)["deadman"].asInt() == 0; }, kWaitMs))
            << logSinceLaunch();
    };

    {
        SCOPED_TRACE("a switch to run mode and a start while the servo-off is held");
        teachAndPress();
        if (HasFatalFailure()) return;
        releaseAndHold();
        if (HasFatalFailure()) return;
        setMode(2);
        if (HasFatalFailure()) return;
        servoOn();
        if (HasFatalFailure()) return;
        const size_t mark = startThere();
        ASSERT_TRUE(jobStatusSeen(mark, 2, kWaitMs)) << logSinceLaunch();
        openGate();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(jobStatusSeen(mark, 0, 60000)) << logSinceLaunch();
        EXPECT_NEAR(settledPose(0)[0], 4.0, 0.01) << logSinceLaunch();
    }
    {
        SCOPED_TRACE("a release during a teach-mode run");
        teachAndPress();
        if (HasFatalFailure()) return;
        waitForJobsEnded();
        const double from = joints()[0];
        const size_t mark = startThere();
        ASSERT_TRUE(jobStatusSeen(mark, 2, kWaitMs)) << logSinceLaunch();
        ASSERT_TRUE(daemontest::waitFor([&] { return joints()[0] > from + 0.5; }, kWaitMs)) << logSinceLaunch();
        releaseAndHold();
        if (HasFatalFailure()) return;
        // The arm stands with its drives off and the run waits for its move: the clear ends it.
        const size_t held = pendant.count();
        openGate();
        if (HasFatalFailure()) return;
        EXPECT_TRUE(jobStatusSeen(held, 0, kWaitMs)) << logSinceLaunch();
        EXPECT_LT(settledPose(0)[0], 7.0) << logSinceLaunch();
    }
    pendant.disconnect();
    stopDaemon();
}

// --- Jogging after whatever ended the last job ---

class JogAfterClearDaemon : public ModeChangeDaemon {
protected:
    void runModeServoOn()
    {
        setMode(2);
        if (HasFatalFailure()) return;
        servoOn();
    }
    // The long job started in run mode and paused 3 s into it; at rest after its stop ramp
    // unless not.
    void pausedInRunMode(bool atRest = true)
    {
        runModeServoOn();
        if (HasFatalFailure()) return;
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"LONG","suffixname":".JBR","line":1,"index":1})"));
        ASSERT_TRUE(jobStatusSeen(mark, 2, kWaitMs)) << logSinceLaunch();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":1})"));
        ASSERT_TRUE(jobStatusSeen(mark, 1, kWaitMs)) << logSinceLaunch();
        if (atRest) (void)settledPose(0);
    }
    // Axis 2 jogged as the pendant does it: the key's command every 50 ms for ms, then its
    // release; returns how far joint 2 went.
    double jogAxisTwo(int ms)
    {
        const double before = joints()[1];
        // A failed send says why, with what the controller logged: one seen once in a loaded
        // two-core run left nothing to go on.
        const auto sent = [&](uint16_t command, const char* data) {
            if (pendant.send(command, data)) return;
            const int error = errno;
            const std::string log = logSinceLaunch();
            ADD_FAILURE() << "sending 0x" << std::hex << command << std::dec << ": " << std::strerror(error) << "\n"
                          << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
        };
        for (int t = 0; t < ms; t += 50) {
            sent(0x2901, R"({"axis":2,"direction":1})");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        sent(0x2902, R"({"axis":2})");
        // Settled: two readings 100 ms apart alike.
        double last = joints()[1];
        (void)daemontest::waitFor(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const double now = joints()[1];
                const bool still = std::fabs(now - last) < 1e-4;
                last = now;
                return still;
            },
            kWaitMs);
        return last - before;
    }

    // The key presses the controller told apart among the key's commands it logged from offset
    // from on: a command more than its keep-alive (half a second) after the one before begins a
    // press of its own. A loaded two-core run held the test's commands back a second at a time,
    // and the controller rightly took each for a new press. 0 when a gap lies too near the
    // keep-alive for the log's milliseconds to tell.
    int pressesSeen(size_t from)
    {
        constexpr int64_t kKeepAliveMs = 500;
        constexpr int64_t kUnclearMs = 100;
        const std::string log = logSinceLaunch();
        const std::string key = "收到指令[0x2901]";
        int presses = 0;
        int64_t last = -1;
        for (size_t at = log.find(key, from); at != std::string::npos; at = log.find(key, at + 1)) {
            const size_t lineStart = log.rfind('\n', at);
            const size_t open = log.find('[', lineStart == std::string::npos ? 0 : lineStart);
            std::tm t{};
            int ms = 0;
            if (open == std::string::npos ||
                std::sscanf(log.c_str() + open + 1, "%d-%d-%d %d:%d:%d.%d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                            &t.tm_hour, &t.tm_min, &t.tm_sec, &ms) != 7)
                return 0;
            t.tm_year -= 1900;
            t.tm_mon -= 1;
            const int64_t now = static_cast<int64_t>(::timegm(&t)) * 1000 + ms;
            if (last >= 0 && std::llabs(now - last - kKeepAliveMs) <= kUnclearMs) return 0;
            if (last < 0 || now - last > kKeepAliveMs) ++presses;
            last = now;
        }
        return presses;
    }

    // The key held for a second in a state that refuses the jog: the arm stays, and the state is
    // named once for each press the controller saw, not at each command of the key. A press whose
    // gaps the log cannot tell from the keep-alive is made again.
    void refusedPress(int code)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const size_t mark = pendant.count();
            const size_t from = logSinceLaunch().size();
            EXPECT_NEAR(jogAxisTwo(1000), 0.0, 1e-4);
            // The log writer lags the controller: the press is whole once its release is there.
            ASSERT_TRUE(daemontest::waitFor(
                [&] {
                    pendant.keepAlive();
                    return occurrencesSince(from, "收到指令[0x2902]") > 0;
                },
                kWaitMs))
                << logSinceLaunch();
            const size_t presses = static_cast<size_t>(pressesSeen(from));
            // Made again after the keep-alive: sooner, the controller would take it for more of
            // this press.
            if (presses == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
                continue;
            }
            // The wait keeps the link: failed, the link's watchdog would end it, and every
            // request after it.
            EXPECT_TRUE(daemontest::waitFor(
                [&] {
                    pendant.keepAlive();
                    return messagesOf(mark, code).size() >= presses;
                },
                kWaitMs))
                << logSinceLaunch();
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            EXPECT_EQ(messagesOf(mark, code).size(), presses) << logSinceLaunch().substr(from);
            return;
        }
        ADD_FAILURE() << "no press whose commands the log tells apart\n" << logSinceLaunch();
    }
};

TEST_F(JogAfterClearDaemon, EveryPriorHistoryLeavesTheArmJogReady)
{
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/LONG.JBR"), pulseJob("LONG",
                                                                 "P001 = 0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
                                                                 "P002 = 0,0,0,0,0,0,0,90,30,40,0,30,0,0\n",
                                                                 2,
                                                                 "MOVJ P001 VJ = 10 % PL = 0 ACC = 50 DEC = 50 0\n"
                                                                 "MOVJ P002 VJ = 5 % PL = 0 ACC = 50 DEC = 50 0\n")));
    startLinked();
    if (HasFatalFailure()) return;

    struct History {
        const char* name;
        std::function<void()> leadUp;
    };
    const History histories[] = {
        {"nothing", [] {}},
        {"a job that ended",
         [&] {
             runModeServoOn();
             if (HasFatalFailure()) return;
             runToEnd("HOME");
         }},
        {"paused, then cleared by the mode change", [&] { pausedInRunMode(); }},
        {"paused and cleared by the mode change during the stop ramp", [&] { pausedInRunMode(false); }},
        {"paused, cleared by the mode change, then the stop key",
         [&] {
             pausedInRunMode();
             if (HasFatalFailure()) return;
             setMode(0);
             if (HasFatalFailure()) return;
             ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":2})"));
         }},
    };
    for (const History& h : histories) {
        SCOPED_TRACE(h.name);
        const size_t logFrom = logSinceLaunch().size();
        h.leadUp();
        if (HasFatalFailure()) return;
        teachAndPress();
        if (HasFatalFailure()) return;
        // Two seconds of the key go degrees at the sample cell's jog speed, 0.6 on a loaded
        // two-core machine; a dropped jog not a thousandth.
        EXPECT_GT(jogAxisTwo(2000), 0.3) << logSinceLaunch().substr(logFrom);
    }
    pendant.disconnect();
    stopDaemon();
}

// A jog that a state must refuse says which, once per key press, and moves nothing.
TEST_F(JogAfterClearDaemon, ARefusedJogNamesTheStateOncePerKeyPress)
{
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/WAIT.JBR"), pulseJob("WAIT", "", 0, "TIMER T = 30\n")));
    startLinked();
    if (HasFatalFailure()) return;
    teachAndPress();
    if (HasFatalFailure()) return;
    const size_t started = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"WAIT","suffixname":".JBR","line":1,"index":1})"));
    ASSERT_TRUE(jobStatusSeen(started, 2, kWaitMs)) << logSinceLaunch();

    struct Refusal {
        const char* name;
        const char* request;  // sent before the key is held; none when empty
        int status;  // the job's run status then
        int code;
    };
    const Refusal refusals[] = {
        {"a running job", "", 2, 0x1002},
        {"a paused job", R"({"robot":1,"type":1})", 1, 0x1002},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        size_t mark = pendant.count();
        if (*r.request != '\0') {
            ASSERT_TRUE(pendant.send(0x2401, r.request));
            ASSERT_TRUE(jobStatusSeen(mark, r.status, kWaitMs)) << logSinceLaunch();
        }
        // Two presses of the key, each held for a second.
        for (int press = 0; press < 2; ++press) {
            SCOPED_TRACE("press " + std::to_string(press));
            refusedPress(r.code);
            if (HasFatalFailure()) return;
        }
    }
    const size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":2})"));
    ASSERT_TRUE(jobStatusSeen(mark, 0, kWaitMs)) << logSinceLaunch();
    EXPECT_GT(jogAxisTwo(2000), 0.3) << logSinceLaunch();
    EXPECT_TRUE(messagesOf(mark, 0x1002).empty());
    pendant.disconnect();
    stopDaemon();
}

}  // namespace modechangetest
