// A device that hangs a pendant request holds no other request: a screwdriver that never
// clears its command register (each program read waits about 5 s for it) and a laser sensor
// that accepts the link and never answers. Meanwhile a job stop and a plain request are
// answered at once; the hung requests still get their answers, in the order they came.
#include <arpa/inet.h>
#include <json/value.h>
#include <json/writer.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "screwdriver_cell_daemon.h"

namespace {

using daemontest::parse;
using daemontest::readJson;
using daemontest::writeJson;
using pendanttest::Frame;
using Clock = std::chrono::steady_clock;

constexpr int kRefused = 0x63b4;
// Far below the hung exchanges (5 s, 1.5 s and more), well above a loaded machine's answer on
// the daemon's clock.
constexpr int kPromptMs = 1000;

long msBetween(Clock::time_point a, Clock::time_point b)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count());
}

// A loopback listener that takes connections into its backlog and never reads them.
class SilentListener {
public:
    SilentListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 16) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
    }
    ~SilentListener()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

class CraftDeviceRequestsDaemon : public daemontest::ScrewdriverCellTest {
protected:
    // The index of the first frame of code after mark that pred accepts; -1 when none came.
    long frameIndex(uint16_t code, size_t mark, const std::function<bool(const Json::Value&)>& pred = nullptr)
    {
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command == code && (!pred || pred(parse(all[i].data)))) return static_cast<long>(i);
        return -1;
    }
    // The operator message code after mark, for the request code when given (refusals).
    long messageIndex(size_t mark, int code, int forRequest = 0)
    {
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i) {
            if (all[i].command < 0x2b03 || all[i].command > 0x2b05) continue;
            const Json::Value v = parse(all[i].data);
            const Json::Value& p = v["param"];
            if (v["code"].asInt() == code &&
                (forRequest == 0 || (p.isArray() && !p.empty() && p[0].asInt() == forRequest)))
                return static_cast<long>(i);
        }
        return -1;
    }
    // Keeps the link alive meanwhile: its watchdog ends a link that sends nothing for 20 s.
    bool waitIndex(const std::function<long()>& index, int timeoutMs)
    {
        return daemontest::waitFor(
            [&] {
                pendant.keepAlive();
                return index() >= 0;
            },
            timeoutMs);
    }

    // Run mode, servo on and a job that only waits: there is a run for a stop request to end.
    void runWaitingJob()
    {
        size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, 10000));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        mark = startJob("WAITING");
        ASSERT_TRUE(jobStatusSeen(mark, 2, 10000)) << logSinceLaunch();
    }

    // Ms on the daemon's clock from its log line for taking up a request (taken, the first at or
    // after offset from) to the one for sending its answer (sent, the first after it); -1 while
    // the log lacks them.
    long loggedAnswerMs(size_t from, const std::string& taken, const std::string& sent) const
    {
        const std::string log = logSinceLaunch();
        const double s = from < log.size() ? daemontest::loggedSeconds(log.substr(from), taken, sent) : -1.0;
        return s < 0 ? -1 : std::lround(s * 1000.0);
    }
    // The same for the n-th (from 0) of a request asked over and over: the n-th line holding
    // taken to the n-th holding sent, both at or after offset from. An answer's line is written
    // once it went out, at times after the line of the request that followed it.
    long loggedNthAnswerMs(size_t from, const std::string& taken, const std::string& sent, int n) const
    {
        const std::string log = logSinceLaunch();
        const auto nthLine = [&](const std::string& text) {
            size_t at = from < log.size() ? log.find(text, from) : std::string::npos;
            for (int k = 0; k < n && at != std::string::npos; ++k) at = log.find(text, at + text.size());
            if (at == std::string::npos) return std::string();
            const size_t newline = log.rfind('\n', at);
            const size_t begin = newline == std::string::npos ? 0 : newline + 1;
            return log.substr(begin, log.find('\n', at) - begin);
        };
        const std::string takenLine = nthLine(taken);
        const std::string sentLine = nthLine(sent);
        if (takenLine.empty() || sentLine.empty()) return -1;
        const double s = daemontest::loggedSeconds(takenLine + "\n" + sentLine, taken, sent);
        return s < 0 ? -1 : std::lround(s * 1000.0);
    }
    void expectLoggedAnswerWithin(size_t from, const std::string& taken, const std::string& sent, const char* what)
    {
        ASSERT_TRUE(daemontest::waitFor([&] { return loggedAnswerMs(from, taken, sent) >= 0; }, daemontest::kWaitMs))
            << what << "\n"
            << logSinceLaunch();
        EXPECT_LT(loggedAnswerMs(from, taken, sent), kPromptMs) << what << "\n" << logSinceLaunch();
    }

    // While a request hangs on the device: a stop of the running job and a plain request are
    // answered at once. That is judged on the daemon's clock, from its log's line for taking the
    // request up to the one for sending the answer: on two cores busy with real-time daemons the
    // test's own process is held back for a second and more, and its clock would judge that.
    // answers, when given, takes the indexes of the two answers' frames, for the test to place
    // before the end of the hang once that is told.
    void expectPromptAnswers(long* answers = nullptr)
    {
        long at[2] = {-1, -1};
        const std::string stop = R"({"robot":1,"type":5})";
        const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2401, stop));
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 20000));
        at[0] = frameIndex(0x3d03, mark, stopped);
        // Any answer after the stop's is to a request sent after the stop.
        ASSERT_TRUE(pendant.send(0x5052, ""));
        ASSERT_TRUE(waitIndex([&] { return frameIndex(0x5053, static_cast<size_t>(at[0])); }, 20000));
        at[1] = frameIndex(0x5053, static_cast<size_t>(at[0]));
        if (answers != nullptr) std::copy(at, at + 2, answers);

        const std::string stopTaken = "-->>收到指令[0x2401],$" + stop + "$";
        expectLoggedAnswerWithin(0, stopTaken, R"(发送指令-->>[0x3d03],${"robot":1,"status":0})", "the job stop");
        if (HasFatalFailure()) return;
        const size_t stopLine = logSinceLaunch().find(stopTaken);
        expectLoggedAnswerWithin(stopLine, "-->>收到指令[0x5052],$$", "发送指令-->>[0x5053],$",
                                 "the controller's number");
    }

    // Laser sensor file 2 of robot 1 at 127.0.0.1:port, answering within 1.5 s.
    void laserSensorAt(int port)
    {
        ask(0x4131, R"({"robot":1,"fileNum":2})", 0x4132);
        Json::Value laser = parse(R"({"robot":1,"fileNum":2,"laserParam":{"vendor":"通用","devid":2,"ip":"127.0.0.1",)"
                                  R"("timePeriod":40,"timeLimit":400,"scaleFactor":0.1,"responseTimeout":1.5}})");
        laser["laserParam"]["port"] = port;
        ASSERT_TRUE(pendant.send(0x4130, Json::FastWriter().write(laser)));
        ASSERT_EQ(ask(0x4131, R"({"robot":1,"fileNum":2})", 0x4132)["laserParam"]["port"].asInt(), port);
    }

    void startWithScrewdriver(int port)
    {
        screwdriverAt(port);
        if (HasFatalFailure()) return;
        writeJob("WAITING", "TIMER T = 60\n");
        start();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(
            waitForLog("Screwdriver:开始启动Modbus主站模块(TCP,127.0.0.1:" + std::to_string(port) + ")", 10000));
    }
};

TEST_F(CraftDeviceRequestsDaemon, AScrewdriverThatNeverEndsItsCommandHoldsNoOtherRequest)
{
    spawnScrewdriverPeer(R"({"stuck": true})");
    if (HasFatalFailure()) return;
    startWithScrewdriver(m_port);
    if (HasFatalFailure()) return;
    runWaitingJob();
    if (HasFatalFailure()) return;

    // The program read waits for the command register; the IO read queues behind it.
    const size_t mark = pendant.count();
    const Clock::time_point asked = Clock::now();
    ASSERT_TRUE(pendant.send(0x5732, R"({"proNum":3})"));
    ASSERT_TRUE(pendant.send(0x5735, ""));
    long answers[2] = {-1, -1};
    expectPromptAnswers(answers);
    if (HasFatalFailure()) return;

    // The hung read fails at its time-out as it did: the device message and the refusal, no program.
    ASSERT_TRUE(waitIndex([&] { return messageIndex(mark, kRefused, 0x5732); }, 30000)) << logSinceLaunch();
    EXPECT_GE(msBetween(asked, Clock::now()), 4000) << "the handshake's time-out";
    const long deviceMessage = messageIndex(mark, 0x63A8);
    EXPECT_GE(deviceMessage, 0);
    EXPECT_LT(deviceMessage, messageIndex(mark, kRefused, 0x5732));
    for (long at : answers) EXPECT_LT(at, deviceMessage) << "answered only once the read had failed";
    EXPECT_LT(frameIndex(0x5733, mark), 0);
    // The IO read answers after it, and before it nothing of the screwdriver's.
    ASSERT_TRUE(waitIndex([&] { return frameIndex(0x5736, mark); }, 20000));
    EXPECT_GT(frameIndex(0x5736, mark), messageIndex(mark, kRefused, 0x5732));
    EXPECT_GT(frameIndex(0x5736, mark), frameIndex(0x5053, mark));

    // A device that clears its register again answers as before.
    ASSERT_TRUE(testsupport::writeFile(path("screw_control.json"), "{}"));
    EXPECT_EQ(ask(0x5732, R"({"proNum":3})", 0x5733)["proNum"].asInt(), 3);
}

// A screwdriver that never answers holds each register request for the link's time-out (1 s):
// the link's state is still answered at once, while the requests behind the first one wait.
TEST_F(CraftDeviceRequestsDaemon, ASilentScrewdriverHoldsNeitherTheLinkStateNorAStop)
{
    SilentListener device;
    ASSERT_GT(device.port(), 0);
    startWithScrewdriver(device.port());
    if (HasFatalFailure()) return;
    runWaitingJob();
    if (HasFatalFailure()) return;

    const size_t mark = pendant.count();
    const size_t logMark = logSinceLaunch().size();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(pendant.send(0x5732, R"({"proNum":3})"));
    // While the reads hold the link (about a second each), its state answers at once each time,
    // on the daemon's clock (as in expectPromptAnswers).
    const std::string stateTaken = "-->>收到指令[0x5718],${}$";
    const std::string stateSent = "发送指令-->>[0x5719],$";
    const Clock::time_point asked = Clock::now();
    for (int i = 0; i < 100 && msBetween(asked, Clock::now()) < 2000; ++i) {
        const size_t before = pendant.count();
        ASSERT_TRUE(pendant.send(0x5718, "{}"));
        ASSERT_TRUE(pendant.waitFrame(
            0x5719, before, [](const Json::Value&) { return true; }, 20000));
        long ms = -1;
        ASSERT_TRUE(daemontest::waitFor(
            [&] { return (ms = loggedNthAnswerMs(logMark, stateTaken, stateSent, i)) >= 0; }, daemontest::kWaitMs))
            << "the link's state, query " << i << "\n"
            << logSinceLaunch();
        ASSERT_LT(ms, 500) << "the link's state, query " << i << "\n" << logSinceLaunch();
    }
    expectPromptAnswers();
    if (HasFatalFailure()) return;
    // Each read fails with the device message and the refusal.
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            int refusals = 0;
            for (const Frame& f : pendant.frames())
                if (f.command >= 0x2b03 && f.command <= 0x2b05 && parse(f.data)["code"].asInt() == kRefused &&
                    parse(f.data)["param"][0].asInt() == 0x5732)
                    ++refusals;
            return refusals == 3;
        },
        30000))
        << logSinceLaunch();
    EXPECT_LT(frameIndex(0x5733, mark), 0);
}

TEST_F(CraftDeviceRequestsDaemon, ASilentLaserSensorHoldsNoOtherRequest)
{
    SilentListener sensor;
    ASSERT_GT(sensor.port(), 0);
    writeJob("WAITING", "TIMER T = 60\n");
    start();
    if (HasFatalFailure()) return;
    laserSensorAt(sensor.port());
    if (HasFatalFailure()) return;
    runWaitingJob();
    if (HasFatalFailure()) return;

    // Switching the sensor on waits for its answers; recording a point queues behind. The stop
    // and the plain request go once the sensor's task has told the link is up, so that its
    // exchange hangs while they are answered: sent at once, they were at times answered before
    // the task had even begun it.
    const size_t mark = pendant.count();
    const Clock::time_point asked = Clock::now();
    ASSERT_TRUE(pendant.send(0x4140, R"({"robot":1,"fileNum":2})"));
    ASSERT_TRUE(pendant.send(0x4142, R"({"robot":1,"fileNum":2,"pointNum":2})"));
    ASSERT_TRUE(waitIndex([&] { return messageIndex(mark, 0x6364); }, 20000)) << logSinceLaunch();
    long answers[2] = {-1, -1};
    expectPromptAnswers(answers);
    if (HasFatalFailure()) return;

    // Both still answer, in order, after the sensor's time-outs.
    ASSERT_TRUE(waitIndex([&] { return frameIndex(0x4141, mark); }, 30000)) << logSinceLaunch();
    EXPECT_GE(msBetween(asked, Clock::now()), 1400) << "the sensor's time-out";
    const long failed = messageIndex(mark, 0x6367);
    EXPECT_GE(failed, 0) << "the failed switching on";
    // The stop and the plain request were answered while the sensor still held the link.
    for (long at : answers) EXPECT_LT(at, failed) << logSinceLaunch();
    ASSERT_TRUE(waitIndex([&] { return frameIndex(0x4143, mark); }, 30000)) << logSinceLaunch();
    EXPECT_GT(frameIndex(0x4143, mark), frameIndex(0x4141, mark));
    EXPECT_EQ(parse(pendant.frames()[static_cast<size_t>(frameIndex(0x4143, mark))].data)["recordResult"],
              Json::Value(false));
    EXPECT_GT(frameIndex(0x4141, mark), answers[1]);

    // A request that needs no sensor is answered at once again.
    EXPECT_EQ(ask(0x4149, R"({"robot":1,"fileNum":2})", 0x414a)["laserCalibrated"], Json::Value(false));
}

// More requests than the sensor's queue holds, to a sensor that never answers: those it cannot
// take are refused at once as the device being busy (as the screwdriver's are), not as a
// parameter error.
TEST_F(CraftDeviceRequestsDaemon, RequestsBeyondTheLaserSensorsQueueAreRefusedAsBusy)
{
    SilentListener sensor;
    ASSERT_GT(sensor.port(), 0);
    start();
    if (HasFatalFailure()) return;
    laserSensorAt(sensor.port());
    if (HasFatalFailure()) return;
    // What the sensor's task holds: the one running and those waiting behind it.
    constexpr int kQueued = 16;
    constexpr int kAsked = 20;
    const size_t mark = pendant.count();
    for (int i = 0; i < kAsked; ++i) ASSERT_TRUE(pendant.send(0x4140, R"({"robot":1,"fileNum":2})"));
    const auto refusals = [&] {
        std::vector<Json::Value> out;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i) {
            if (all[i].command < 0x2b03 || all[i].command > 0x2b05) continue;
            const Json::Value v = parse(all[i].data);
            const Json::Value& p = v["param"];
            if (v["code"].asInt() == kRefused && p.isArray() && !p.empty() && p[0].asInt() == 0x4140) out.push_back(v);
        }
        return out;
    };
    // The queue's refusals come at once, long before the first exchange's time-out ends the
    // first request (with the same refusal, as the device's failure).
    ASSERT_TRUE(daemontest::waitFor([&] { return refusals().size() >= kAsked - kQueued; }, 20000)) << logSinceLaunch();
    const std::vector<Json::Value> told = refusals();
    ASSERT_GE(told.size(), static_cast<size_t>(kAsked - kQueued));
    for (size_t i = 0; i < static_cast<size_t>(kAsked - kQueued); ++i) {
        EXPECT_NE(told[i]["data"].asString().find("请稍候"), std::string::npos) << told[i];
        const Json::Value& p = told[i]["param"];
        EXPECT_NE(p[p.size() - 1].asInt(), 2) << "a parameter error: " << told[i];
    }
}

}  // namespace
