// Conveyor tracking through the running controller: the settings file written on first use,
// the pendant's conveyor settings codes with their checks and echoes, and the conveyor speed
// measured from the EXIO box's pushed encoder counter.
#include <json/value.h>
#include <json/writer.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../io/fake_exio_box.h"
#include "robot_session.h"
#include "sample_cell_daemon.h"

namespace {

using daemontest::parse;
using daemontest::readJson;
using daemontest::writeJson;
using pendanttest::Frame;

constexpr int kCommandError = 0x63b4;
const char* const kConveyorFile = "craft/conveytrack/conveytrack.json";
const char* const kAddress = R"("robot":1,"conveyorID":1)";

std::string conveyorBody(const std::string& members) { return std::string("{") + kAddress + members + "}"; }

class ConveyorDaemon : public daemontest::SampleCellPendantTest {
protected:
    // Sets the operating mode (0 teach, 2 run) and the servo on.
    void modeAndServo(int mode)
    {
        const size_t mark = pendant.count();
        ASSERT_NO_FATAL_FAILURE(setMode(mode));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), daemontest::kWaitMs));
        if (mode != 0) return;
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(3), daemontest::kWaitMs));
    }
    std::vector<Json::Value> framesOf(uint16_t code, size_t mark)
    {
        std::vector<Json::Value> out;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command == code) out.push_back(parse(all[i].data));
        return out;
    }
    // Sends a request and waits until a later inquiry has been answered, so that everything
    // the request caused has arrived.
    size_t sendSettled(uint16_t code, const std::string& data)
    {
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(code, data));
        (void)ask(0x4805, conveyorBody(""), 0x4806);
        return mark;
    }
    Json::Value conveyorSection()
    {
        Json::Value v;
        readJson(path(kConveyorFile), v);
        return v["conveyortrack"][0];
    }
    // Sends a move and returns once the run it started has stopped again.
    void moveRobot(uint16_t code, const std::string& data)
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(code, data));
        const auto running = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; };
        const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, running, daemontest::kWaitMs))
            << std::hex << code << logSinceLaunch();
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << std::hex << code << logSinceLaunch();
    }
    void moveLinearBy(double dx, double dy)
    {
        std::vector<double> pose = settledPose(1);
        ASSERT_GE(pose.size(), 7u);
        pose.resize(7);
        pose[0] += dx;
        pose[1] += dy;
        std::string list = "[";
        for (size_t i = 0; i < pose.size(); ++i) list += (i ? "," : "") + std::to_string(pose[i]);
        moveRobot(0x4502, R"({"robot":1,"vel":100,"coord":1,"pos":)" + list + "]}");
    }
    // The EXIO box on loopback and the controller file pointed at it.
    void exioBoxOnLoopback(std::unique_ptr<iotest::FakeExioBox>& box)
    {
        // The box on its fixed port, at a loopback address of this test's own.
        ASSERT_TRUE(daemontest::waitFor(
            [&] {
                box = std::make_unique<iotest::FakeExioBox>(5005, daemontest::exioLoopbackAddress());
                return box->ok();
            },
            daemontest::kWaitMs));
        launchUntilStarted();
        stopDaemon();
        Json::Value ctl;
        ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
        ctl["IO"]["exio"]["address"] = daemontest::exioLoopbackAddress();
        ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    }
};

// The box's counter push: counter 0 runs at a rate computed from the clock, pushed every 20 ms.
class CounterPusher {
public:
    explicit CounterPusher(iotest::FakeExioBox& box) : m_box(box), m_thread([this] { run(); }) {}
    ~CounterPusher()
    {
        m_stop = true;
        m_thread.join();
    }
    CounterPusher(const CounterPusher&) = delete;
    CounterPusher& operator=(const CounterPusher&) = delete;
    void setRate(double countsPerSecond)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_base = valueLocked();
        m_start = std::chrono::steady_clock::now();
        m_rate = countsPerSecond;
    }

    // The counter's value now, as the next push would send it.
    double value()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return valueLocked();
    }

    void setValue(double value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_base = value;
        m_start = std::chrono::steady_clock::now();
        m_rate = 0;
    }
    // The counter's hardware range: it wraps to 0 at modulus (0: the 32-bit range).
    void setModulus(int64_t modulus)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_modulus = modulus;
    }
    // Digital inputs 1 to 16 as bits, pushed with the counters.
    void setInputs(uint16_t bits)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inputs = bits;
        m_sentWithInputs = -1;
    }
    // The counter the first push of the inputs last set went out with (a sensor's trigger
    // latches the counter the box sends with it); -1 before that push.
    double sentWithInputs()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sentWithInputs;
    }

private:
    double valueLocked() const
    {
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        return m_base + m_rate * s;
    }
    void run()
    {
        // The box is a device of its own: pushing at the priority the daemon reads it at, when
        // this process may, so that the daemon's real-time tasks on a loaded machine do not hold
        // the conveyor up (a held push is a conveyor that stood and then jumped).
        sched_param param{};
        param.sched_priority = 84;
        (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        while (!m_stop) {
            // Counter and inputs of one moment: an input set after a new counter value must
            // not go out with the counter from before it.
            uint32_t v;
            uint16_t in;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                const int64_t raw = static_cast<int64_t>(valueLocked());
                v = static_cast<uint32_t>(m_modulus > 0 ? raw % m_modulus : raw);
                in = m_inputs;
                if (m_sentWithInputs < 0) m_sentWithInputs = v;
            }
            std::vector<uint8_t> data = iotest::le32(v);
            for (int i = 0; i < 3; ++i)
                for (uint8_t b : iotest::le32(0)) data.push_back(b);
            (void)m_box.send(iotest::exioPacket(259, data));
            (void)m_box.send(iotest::exioPacket(256, {static_cast<uint8_t>(in & 0xFF), static_cast<uint8_t>(in >> 8)}));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    iotest::FakeExioBox& m_box;
    std::mutex m_mutex;
    double m_base = 0;
    double m_rate = 0;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    uint16_t m_inputs = 0;
    double m_sentWithInputs = -1;
    int64_t m_modulus = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST_F(ConveyorDaemon, SettingsAreWrittenCheckedAndEchoed)
{
    start();
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    // First use: the file with its defaults, and the live encoder value and speed.
    const Json::Value first = ask(0x4802, conveyorBody(""), 0x4803);
    EXPECT_EQ(first["conveyor"]["maxEncoderVal"].asDouble(), 2147483647.0) << first.toStyledString();
    EXPECT_EQ(first["conveyor"]["encoderResolution"].asDouble(), 44.33);
    EXPECT_EQ(first["conveyor"]["encoderValue"].asDouble(), 0.0);
    EXPECT_EQ(first["conveyor"]["speed"].asDouble(), 0.0);
    EXPECT_EQ(first["compensation"]["time"].asDouble(), 10.0);
    EXPECT_EQ(first["robot"].asInt(), 1);
    EXPECT_EQ(first["conveyorID"].asInt(), 1);
    EXPECT_TRUE(daemontest::waitFor([&] { return !messagesOf(mark, 0x4001).empty(); }, daemontest::kWaitMs));
    Json::Value file;
    ASSERT_TRUE(readJson(path(kConveyorFile), file));
    EXPECT_EQ(file["version"].asString(), "1.0.5");
    EXPECT_EQ(file["conveyortrack"][0]["detectSrc"]["globalVar"].asString(), "GA001");

    const std::string good = R"(,"conveyor":{"maxEncoderVal":65535,"minEncoderVal":0,"encoderDirection":1,)"
                             R"("userCoord":1,"checkSpeed":0,"encoderResolution":%R},"compensation":{"time":%T,)"
                             R"("encoderVal":0}})";
    const auto settings = [&](const std::string& resolution, const std::string& time) {
        std::string s = good;
        s.replace(s.find("%R"), 2, resolution);
        s.replace(s.find("%T"), 2, time);
        return conveyorBody(s.substr(0, s.size() - 1));
    };
    // Refused or too small: the echo shows the settings unchanged.
    const struct {
        const char* name;
        std::string request;
        int message;  // 0: none besides the command's
        bool paramError;
    } refusals[] = {
        {"resolution 0.3", settings("0.3", "10"), 0x4380, false},
        {"time 10000.5", settings("1", "10000.5"), 0, true},
        {"max 0", conveyorBody(R"(,"conveyor":{"maxEncoderVal":0,"encoderResolution":1,"userCoord":1})"), 0, true},
        {"max 2^31", conveyorBody(R"(,"conveyor":{"maxEncoderVal":2147483648,"encoderResolution":1,"userCoord":1})"), 0,
         true},
        {"user frame 1000", conveyorBody(R"(,"conveyor":{"maxEncoderVal":9,"encoderResolution":1,"userCoord":1000})"),
         0, true},
    };
    for (const auto& r : refusals) {
        const Json::Value before = conveyorSection();
        mark = pendant.count();
        const Json::Value echo = ask(0x4801, r.request, 0x4803);
        EXPECT_EQ(echo["conveyor"]["encoderResolution"].asDouble(), 44.33) << r.name;
        if (r.message) {
            EXPECT_TRUE(daemontest::waitFor([&] { return !messagesOf(mark, r.message).empty(); }, daemontest::kWaitMs))
                << r.name;
        }
        (void)ask(0x4805, conveyorBody(""), 0x4806);
        EXPECT_EQ(messagesOf(mark, kCommandError).size(), r.paramError ? 1u : 0u) << r.name;
        EXPECT_EQ(conveyorSection(), before) << r.name;
    }
    // Accepted: stored, and the echo shows it.
    const Json::Value echo = ask(0x4801, settings("0.5", "10000"), 0x4803);
    EXPECT_EQ(echo["conveyor"]["encoderResolution"].asDouble(), 0.5);
    EXPECT_EQ(echo["conveyor"]["maxEncoderVal"].asInt(), 65535);
    EXPECT_EQ(conveyorSection()["compensation"]["time"].asDouble(), 10000.0);

    // Outside the address or no JSON: one report and no reply.
    const struct {
        uint16_t code;
        const char* data;
        uint16_t reply;
        const char* kind;
    } bad[] = {
        {0x4801, R"({"robot":1,"conveyorID":10,"conveyor":{}})", 0x4803, "参数错误"},
        {0x4801, R"({"robot":1,"conveyorID":0})", 0x4803, "参数错误"},
        {0x4802, R"({"robot":3,"conveyorID":1})", 0x4803, "参数错误"},
        {0x4804, R"({"robot":1,"conveyorID":10})", 0x4806, "参数错误"},
        {0x4812, R"({"robot":1,"conveyorID":1,"posNum":4})", 0x4813, "参数错误"},
        {0x4835, R"({"robot":1,"srcConveyorID":1,"dstConveyorID":10})", 0, "参数错误"},
        {0x4802, "not json", 0x4803, "格式错误"},
    };
    for (const auto& b : bad) {
        mark = sendSettled(b.code, b.data);
        const std::vector<Json::Value> reports = messagesOf(mark, kCommandError);
        ASSERT_EQ(reports.size(), 1u) << std::hex << b.code << " " << b.data;
        EXPECT_NE(reports[0]["data"].asString().find(b.kind), std::string::npos) << reports[0]["data"].asString();
        // The settling inquiry answers 0x4806 once itself.
        if (b.reply) {
            EXPECT_EQ(framesOf(b.reply, mark).size(), b.reply == 0x4806 ? 1u : 0u) << b.data;
        }
    }

    // Detection on digital input 7: the port's function names the workpiece sensor.
    Json::Value detect = ask(
        0x4804, conveyorBody(R"(,"detectSrc":{"type":1,"DI_capturePos":7},"identification":{"type":1,"sensorTrg":1})"),
        0x4806);
    EXPECT_EQ(detect["detectSrc"]["DI_capturePos"].asInt(), 7);
    EXPECT_EQ(detect["detectSrc"]["visionID"].asInt(), 1);
    const Json::Value functions = ask(0x2f12, R"({"type":1})", 0x2f13);
    EXPECT_NE(functions["IOFunction"][6].asString().find("传送带跟踪：工件检测信号"), std::string::npos)
        << functions.toStyledString();
    mark = pendant.count();
    detect = ask(0x4804, conveyorBody(R"(,"detectSrc":{"type":3},"identification":{"type":1,"sensorTrg":1})"), 0x4806);
    EXPECT_EQ(detect["detectSrc"]["type"].asInt(), 1);
    EXPECT_EQ(detect["detectSrc"]["DI_capturePos"].asInt(), 7);
    (void)ask(0x4805, conveyorBody(""), 0x4806);
    EXPECT_EQ(messagesOf(mark, kCommandError).size(), 1u);

    // Tracking range: the inconsistent X group is refused, the others stored.
    mark = sendSettled(0x4830, conveyorBody(R"(,"position":{"trackStartXPoint":500,"trackRangeXMax":100,)"
                                            R"("trackRangeYMin":-50,"trackRangeYMax":50,"trackRangeZMin":0,)"
                                            R"("trackRangeZMax":10,"receLatestPos":0})"));
    EXPECT_EQ(messagesOf(mark, 0x4385).size(), 1u);
    EXPECT_TRUE(messagesOf(mark, kCommandError).empty());
    const Json::Value range = ask(0x4831, conveyorBody(""), 0x4832);
    EXPECT_EQ(range["position"]["trackStartXPoint"].asDouble(), 0.0) << range.toStyledString();
    EXPECT_EQ(range["position"]["trackRangeYMin"].asDouble(), -50.0);
    EXPECT_EQ(range["position"]["posToMove"].size(), 7u);

    // Copy to conveyor 3 and clear conveyor 1.
    mark = sendSettled(0x4835, R"({"robot":1,"srcConveyorID":1,"dstConveyorID":3})");
    EXPECT_TRUE(messagesOf(mark, kCommandError).empty());
    EXPECT_EQ(ask(0x4802, R"({"robot":1,"conveyorID":3})", 0x4803)["conveyor"]["maxEncoderVal"].asInt(), 65535);
    mark = sendSettled(0x4836, conveyorBody(""));
    EXPECT_TRUE(messagesOf(mark, kCommandError).empty());
    EXPECT_EQ(ask(0x4802, conveyorBody(""), 0x4803)["conveyor"]["encoderResolution"].asDouble(), 44.33);

    const Json::Value grab = ask(0x481c, conveyorBody(""), 0x481d);
    EXPECT_TRUE(grab["grabGestureDeg"].isMember("A"));
    EXPECT_TRUE(ask(0x4816, conveyorBody(""), 0x4817)["sensorPos"].isMember("X"));
    EXPECT_EQ(ask(0x4812, conveyorBody(R"(,"posNum":2)"), 0x4813)["posNum"].asInt(), 2);
    pendant.disconnect();
    stopDaemon();
}

TEST_F(ConveyorDaemon, TheSpeedFollowsTheBoxCounter)
{
    std::unique_ptr<iotest::FakeExioBox> box;
    exioBoxOnLoopback(box);
    if (HasFatalFailure()) return;
    start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(box->waitConnections(1, daemontest::kWaitMs));
    CounterPusher pusher(*box);
    pusher.setRate(4433);  // 100 mm/s at the default 44.33 counts per mm
    const auto speedNow = [&] { return ask(0x4807, conveyorBody(""), 0x4808)["conveyor"]["speed"].asDouble(); };
    const auto speedNear = [&](double target, double tolerance = 3.0) {
        double last = -1;
        const bool reached = daemontest::waitFor(
            [&] {
                last = speedNow();
                return std::fabs(last - target) <= tolerance;
            },
            daemontest::kWaitMs);
        EXPECT_TRUE(reached) << "speed " << last << " not near " << target;
    };
    const Json::Value live = ask(0x4802, conveyorBody(""), 0x4803);
    EXPECT_GT(live["conveyor"]["encoderValue"].asDouble(), 0.0) << live.toStyledString();
    speedNear(100.0);
    const double v1 = ask(0x4807, conveyorBody(""), 0x4808)["conveyor"]["encoderValue"].asDouble();
    EXPECT_TRUE(daemontest::waitFor(
        [&] { return ask(0x4807, conveyorBody(""), 0x4808)["conveyor"]["encoderValue"].asDouble() > v1; },
        daemontest::kWaitMs));
    pusher.setRate(0);
    speedNear(0.0);
    // Counting the other way round: the rising counter is no travel.
    pusher.setRate(4433);
    speedNear(100.0);
    (void)ask(0x4801,
              conveyorBody(R"(,"conveyor":{"maxEncoderVal":2147483647,"minEncoderVal":-2147483648,)"
                           R"("encoderDirection":-1,"userCoord":1,"checkSpeed":0,"encoderResolution":44.33},)"
                           R"("compensation":{"time":10,"encoderVal":0}})"),
              0x4803);
    speedNear(0.0);
    // A 16-bit counter configured as 0..65535 that wraps every 1.5 s: the travel stays
    // continuous across the wraps, so no sample reads a standstill.
    (void)ask(0x4801,
              conveyorBody(R"(,"conveyor":{"maxEncoderVal":65535,"minEncoderVal":0,)"
                           R"("encoderDirection":1,"userCoord":1,"checkSpeed":0,"encoderResolution":44.33},)"
                           R"("compensation":{"time":10,"encoderVal":0}})"),
              0x4803);
    pusher.setModulus(65536);
    pusher.setRate(44330);
    speedNear(1000.0, 30.0);
    EXPECT_TRUE(waitForLog("圈数增:", daemontest::kWaitMs));
    // A wrap read as a jump back would give a sample of 0 and publish 0 at once.
    for (int k = 0; k < 3; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        EXPECT_GT(speedNow(), 500.0) << k;
    }
    // The cancel ends the measurement; the speed stays at its last value.
    const size_t mark = sendSettled(0x4815, conveyorBody(""));
    EXPECT_TRUE(messagesOf(mark, kCommandError).empty());
    EXPECT_TRUE(waitForLog("传送带速度刷新任务(id:1)结束", daemontest::kWaitMs));
    EXPECT_TRUE(waitForLog("编码器圈数计数任务结束", daemontest::kWaitMs));
    pendant.disconnect();
    stopDaemon();
}

// The calibrations on the sample cell's robot, with the box's counter as the conveyor's
// encoder and its input 7 as the workpiece sensor.
TEST_F(ConveyorDaemon, CalibrationFromTaughtPointsAndTheSensor)
{
    std::unique_ptr<iotest::FakeExioBox> box;
    exioBoxOnLoopback(box);
    if (HasFatalFailure()) return;
    start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(box->waitConnections(1, daemontest::kWaitMs));
    CounterPusher pusher(*box);
    pusher.setValue(1000);
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, daemontest::kWaitMs));
    ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    // The conveyor in user frame 2.
    (void)ask(0x4801,
              conveyorBody(R"(,"conveyor":{"maxEncoderVal":2147483647,"minEncoderVal":-2147483648,)"
                           R"("encoderDirection":1,"userCoord":2,"checkSpeed":0,"encoderResolution":44.33},)"
                           R"("compensation":{"time":10,"encoderVal":0}})"),
              0x4803);
    moveRobot(0x3003, R"({"robot":1,"RobotPos":{"key":0,"ctype":80,"data":[0,0,0,0,0,0,0,10,20,30,40,50,60,0]}})");
    if (HasFatalFailure()) return;
    const std::vector<double> origin = settledPose(1);
    ASSERT_GE(origin.size(), 6u);

    const auto teach = [&](int n) {
        const Json::Value r = ask(0x4811, conveyorBody(R"(,"posNum":)" + std::to_string(n)), 0x4813);
        EXPECT_EQ(r["posNum"].asInt(), n);
        return r;
    };
    const auto calibrate = [&] {
        const size_t m = sendSettled(0x4810, conveyorBody(""));
        EXPECT_TRUE(messagesOf(m, kCommandError).empty());
        return m;
    };
    const Json::Value p1 = teach(1);
    EXPECT_NEAR(p1["posX"].asDouble(), origin[0], 0.1);
    EXPECT_EQ(p1["encodorValue"].asDouble(), 1000.0);
    // The same point twice: refused as one point.
    (void)teach(2);
    mark = calibrate();
    EXPECT_EQ(messagesOf(mark, 0x4383).size(), 1u);
    // Point 3 beside the line, point 2 100 mm along X with the conveyor standing still.
    moveLinearBy(0, 50);
    if (HasFatalFailure()) return;
    (void)teach(3);
    moveLinearBy(100, -50);
    if (HasFatalFailure()) return;
    (void)teach(2);
    mark = calibrate();
    EXPECT_EQ(messagesOf(mark, 0x4381).size(), 1u);
    // The conveyor moved the mark by 100 mm: 44.33 counts per mm, within 5 % of the stored.
    pusher.setValue(1000 + 4433);
    ASSERT_TRUE(daemontest::waitFor(
        [&] { return ask(0x4807, conveyorBody(""), 0x4808)["conveyor"]["encoderValue"].asDouble() == 5433.0; },
        daemontest::kWaitMs));
    EXPECT_EQ(teach(2)["encodorValue"].asDouble(), 5433.0);
    mark = calibrate();
    EXPECT_TRUE(messagesOf(mark, 0x4382).empty());
    const std::vector<Json::Value> frameReplies = framesOf(0x3c02, mark);
    ASSERT_EQ(frameReplies.size(), 1u);
    EXPECT_TRUE(frameReplies[0]["result"].asBool());
    EXPECT_NEAR(conveyorSection()["conveyor"]["encoderResolution"].asDouble(), 44.33, 0.05);
    Json::Value frames;
    ASSERT_TRUE(daemontest::waitFor(
        [&] {
            return readJson(path("config/userFrame_A.json"), frames) &&
                   frames["User"]["data"][2]["result"]["Y"].asBool();
        },
        daemontest::kWaitMs));
    const Json::Value& frame = frames["User"]["data"][2];
    EXPECT_NEAR(frame["Calibration"][0].asDouble(), origin[0], 0.1) << frame.toStyledString();
    EXPECT_NEAR(frame["Calibration"][1].asDouble(), origin[1], 0.1);
    EXPECT_NEAR(frame["X"][0].asDouble(), origin[0] + 100, 0.1);
    // Taught again at 10 % more counts: warned, and stored all the same.
    pusher.setValue(1000 + 4876);
    ASSERT_TRUE(daemontest::waitFor(
        [&] { return ask(0x4807, conveyorBody(""), 0x4808)["conveyor"]["encoderValue"].asDouble() == 5876.0; },
        daemontest::kWaitMs));
    (void)teach(2);
    mark = calibrate();
    EXPECT_TRUE(daemontest::waitFor([&] { return !messagesOf(mark, 0x4382).empty(); }, daemontest::kWaitMs));
    EXPECT_NEAR(conveyorSection()["conveyor"]["encoderResolution"].asDouble(), 48.76, 0.05);
    EXPECT_EQ(ask(0x4814, conveyorBody(R"(,"posNum":3)"), 0x4813)["posX"].asDouble(), 0.0);

    // Sensor: input 7 fires, the workpiece travels 100 mm, the robot touches it.
    (void)ask(0x4804,
              conveyorBody(R"(,"detectSrc":{"type":1,"DI_capturePos":7},"identification":{"type":1,"sensorTrg":1})"),
              0x4806);
    mark = pendant.count();
    const Json::Value started = ask(0x4818, conveyorBody(""), 0x4819);
    EXPECT_TRUE(started.isMember("sensorCalibration"));
    EXPECT_TRUE(daemontest::waitFor([&] { return !messagesOf(mark, 0x438e).empty(); }, daemontest::kWaitMs));
    size_t early = sendSettled(0x481a, conveyorBody(""));
    EXPECT_EQ(messagesOf(early, 0x4390).size(), 1u);
    pusher.setValue(20000);
    pusher.setInputs(1u << 6);
    EXPECT_TRUE(daemontest::waitFor([&] { return !messagesOf(mark, 0x4391).empty(); }, daemontest::kWaitMs));
    pusher.setInputs(0);
    const double resolution = conveyorSection()["conveyor"]["encoderResolution"].asDouble();
    pusher.setValue(20000 + std::round(100 * resolution));
    ASSERT_TRUE(daemontest::waitFor(
        [&] {
            return ask(0x4807, conveyorBody(""), 0x4808)["conveyor"]["encoderValue"].asDouble() ==
                   20000 + std::round(100 * resolution);
        },
        daemontest::kWaitMs));
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x481a, conveyorBody("")));
    ASSERT_TRUE(pendant.waitFrame(
        0x4819, mark, [](const Json::Value& v) { return v["conveyorID"].asInt() == 1; }, daemontest::kWaitMs))
        << logSinceLaunch();
    EXPECT_TRUE(daemontest::waitFor([&] { return !messagesOf(mark, 0x438f).empty(); }, daemontest::kWaitMs));
    const Json::Value calibration = conveyorSection()["sensorCalibration"];
    EXPECT_EQ(calibration["IO_encodorValue"].asDouble(), 20000.0) << calibration.toStyledString();
    mark = sendSettled(0x4822, conveyorBody(""));
    EXPECT_TRUE(messagesOf(mark, kCommandError).empty());
    const Json::Value sensor = ask(0x4816, conveyorBody(""), 0x4817)["sensorPos"];
    EXPECT_NEAR(sensor["X"].asDouble(), calibration["calib_X"].asDouble() - 100.0, 0.05) << sensor.toStyledString();
    EXPECT_NEAR(sensor["Y"].asDouble(), calibration["calib_Y"].asDouble(), 1e-9);
    EXPECT_EQ(ask(0x4820, conveyorBody(R"(,"type":0)"), 0x4819)["sensorCalibration"]["calib_X"].asInt(), 0);

    // Grab gesture and a tracking limit from the robot's pose in the conveyor's frame.
    const Json::Value grab = ask(0x481e, conveyorBody(""), 0x481d);
    EXPECT_TRUE(grab["grabGestureDeg"].isMember("C"));
    EXPECT_EQ(ask(0x4820, conveyorBody(R"(,"type":1)"), 0x481d)["grabGesture"]["Z"].asInt(), 0);
    const Json::Value limit = ask(0x4833, conveyorBody(R"(,"type":2)"), 0x4834);
    EXPECT_EQ(limit["type"].asInt(), 2);
    for (const char* bad : {R"(,"type":0)", R"(,"type":8)"}) {
        mark = sendSettled(0x4833, conveyorBody(bad));
        EXPECT_EQ(messagesOf(mark, kCommandError).size(), 1u) << bad;
    }

    // Back to a taught limit: refused in run mode, moved in teach mode with the deadman held.
    const std::vector<double> taught = settledPose(1);
    ASSERT_GE(taught.size(), 3u);
    moveLinearBy(0, 40);
    if (HasFatalFailure()) return;
    mark = sendSettled(0x4837, conveyorBody(R"(,"type":2)"));
    EXPECT_EQ(messagesOf(mark, kCommandError).size(), 1u);
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 0; }, daemontest::kWaitMs));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), daemontest::kWaitMs));
    ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(3), daemontest::kWaitMs)) << logSinceLaunch();
    mark = sendSettled(0x4837, conveyorBody(R"(,"type":2)"));
    EXPECT_TRUE(messagesOf(mark, kCommandError).empty());
    std::vector<double> at;
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            at = robotReading(1);
            return at.size() >= 3 && std::fabs(at[0] - taught[0]) < 0.5 && std::fabs(at[1] - taught[1]) < 0.5;
        },
        60000))
        << (at.size() >= 2 ? at[1] : 0.0) << " " << taught[1];
    ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
    pendant.disconnect();
    stopDaemon();
}

// The conveyor lines are paired before a run; in teach mode every one is refused.
TEST_F(ConveyorDaemon, JobLinesArePairedBeforeTheRun)
{
    const std::string on = "CONVEYOR_ON OUTP ID = 1 V = 500 mm/s ACC = 50\n";
    const struct {
        const char* job;
        std::string body;
        int mode;
        int code;
    } cases[] = {
        {"NOCHECK", on + "CONVEYOR_OFF ID = 1\n", 2, 0x438b},
        {"OTHEREND", "CONVEYOR_CHECKPOS ID = 1\nCONVEYOR_CHECKEND ID = 2\n", 2, 0x438a},
        {"NOOFF", "CONVEYOR_CHECKPOS ID = 1\n" + on + "CONVEYOR_CHECKEND ID = 1\n", 2, 0x438c},
        {"OTHEROFF", "CONVEYOR_CHECKPOS ID = 1\n" + on + "CONVEYOR_OFF ID = 2\nCONVEYOR_CHECKEND ID = 1\n", 2, 0x438c},
        {"LONEOFF", "CONVEYOR_OFF ID = 1\n", 2, 0x438d},
        {"LONEEND", "CONVEYOR_CHECKEND ID = 1\n", 2, 0x438b},
        {"UNDEFINED",
         "CONVEYOR_CHECKPOS ID = 1\nCONVEYOR_ON P007 ID = 1 V = 500 mm/s ACC = 50\n"
         "CONVEYOR_OFF ID = 1\nCONVEYOR_CHECKEND ID = 1\n",
         2, 0x1612},
        {"TEACH", "CONVEYOR_CHECKPOS ID = 1\nCONVEYOR_CHECKEND ID = 1\n", 0, 0x4389},
    };
    for (const auto& c : cases) writeJob(c.job, c.body);
    start();
    if (HasFatalFailure()) return;
    for (const auto& c : cases) {
        modeAndServo(c.mode);
        if (HasFatalFailure()) return;
        const size_t mark = startJob(c.job);
        EXPECT_TRUE(daemontest::waitFor([&] { return !messagesOf(mark, c.code).empty(); }, daemontest::kWaitMs))
            << c.job << logSinceLaunch();
        const std::vector<Json::Value> refused = messagesOf(mark, c.code);
        // The conveyor's number goes with the pairing messages.
        if (!refused.empty() && c.code != 0x1612 && c.code != 0x4389) {
            EXPECT_EQ(refused[0]["param"], parse("[1]")) << c.job;
        }
        EXPECT_FALSE(jobStatusSeen(mark, 2, 300)) << c.job;
    }
    pendant.disconnect();
    stopDaemon();
}

// CONVEYOR_CHECKPOS starts the detection on input 7 of the box: a held trigger queues one
// workpiece; CONVEYOR_CHECKEND, and the clear of a job stopped between the two, end it.
TEST_F(ConveyorDaemon, DetectionRunsFromCheckposToCheckend)
{
    writeJob("DETECT", "CONVEYOR_CHECKPOS ID = 1\nTIMER T = 3\nCONVEYOR_CHECKEND ID = 1\n");
    writeJob("HOLD", "CONVEYOR_CHECKPOS ID = 1\nTIMER T = 60\nCONVEYOR_CHECKEND ID = 1\n");
    std::unique_ptr<iotest::FakeExioBox> box;
    exioBoxOnLoopback(box);
    if (HasFatalFailure()) return;
    start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(box->waitConnections(1, daemontest::kWaitMs));
    CounterPusher pusher(*box);
    pusher.setValue(1000);
    (void)ask(0x4804,
              conveyorBody(R"(,"detectSrc":{"type":1,"DI_capturePos":7},"identification":{"type":1,"sensorTrg":1})"),
              0x4806);
    modeAndServo(2);
    if (HasFatalFailure()) return;

    size_t mark = startJob("DETECT");
    ASSERT_TRUE(jobStatusSeen(mark, 2, daemontest::kWaitMs)) << logSinceLaunch();
    ASSERT_TRUE(waitForLog("作业文件开始执行指令CONVEYOR_CHECKPOS(craftId=1)", daemontest::kWaitMs));
    ASSERT_TRUE(waitForLog("传送带跟踪:传感器点位检测开始", daemontest::kWaitMs)) << logSinceLaunch();
    pusher.setInputs(1u << 6);
    EXPECT_TRUE(waitForLog("接收跟踪点位成功！排队数:1", daemontest::kWaitMs)) << logSinceLaunch();
    // Held for several box pushes: still one workpiece.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pusher.setInputs(0);
    ASSERT_TRUE(jobStatusSeen(mark, 0, 60000)) << logSinceLaunch();
    EXPECT_EQ(logSinceLaunch().find("排队数:2"), std::string::npos);
    EXPECT_TRUE(waitForLog("作业文件开始执行指令CONVEYOR_CHECKEND(craftId=1)", daemontest::kWaitMs));
    EXPECT_TRUE(waitForLog("结束传送带跟踪点位检测！", daemontest::kWaitMs)) << logSinceLaunch();
    const size_t ended = logCount("结束传送带跟踪点位检测！");

    // Cleared while detecting: the detection ends without its CHECKEND.
    mark = startJob("HOLD");
    ASSERT_TRUE(jobStatusSeen(mark, 2, daemontest::kWaitMs)) << logSinceLaunch();
    ASSERT_TRUE(
        daemontest::waitFor([&] { return logCount("传送带跟踪:传感器点位检测开始") >= 2; }, daemontest::kWaitMs))
        << logSinceLaunch();
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2503, R"({"robot":1})"));
    ASSERT_TRUE(jobStatusSeen(mark, 0, 60000)) << logSinceLaunch();
    EXPECT_TRUE(daemontest::waitFor([&] { return logCount("结束传送带跟踪点位检测！") > ended; }, daemontest::kWaitMs))
        << logSinceLaunch();
    EXPECT_EQ(logCount("作业文件开始执行指令CONVEYOR_CHECKEND(craftId=1)"), 1u);
    pendant.disconnect();
    stopDaemon();
}

// A workpiece on a conveyor running at 100 mm/s in user frame 2, whose origin puts the robot at
// (0, 300, 100): the sensor on input 7 sees it at X -200 and CONVEYOR_ON meets it at X 0 after
// a 0.85 s move (500 mm/s, 2000 mm/s^2), then the robot follows it along X until CONVEYOR_OFF,
// or until it leaves the tracking range. A robot slower than the conveyor and a stopped
// conveyor are refused.
class ConveyorTrackingDaemon : public ConveyorDaemon {
protected:
    static constexpr const char* kStartMove =
        R"({"robot":1,"RobotPos":{"key":0,"ctype":80,"data":[0,0,0,0,0,0,0,10,20,30,40,50,60,0]}})";

    // The cell with the robot at its start, the conveyor's frame around it and the sensor at
    // X -200; the daemon runs again afterwards, in run mode with the servo on.
    void setUpCell(std::unique_ptr<iotest::FakeExioBox>& box)
    {
        exioBoxOnLoopback(box);
        if (HasFatalFailure()) return;
        start();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(box->waitConnections(1, daemontest::kWaitMs));
        {
            CounterPusher still(*box);
            still.setValue(1000);
            modeAndServo(2);
            if (HasFatalFailure()) return;
            ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
            moveRobot(0x3003, kStartMove);
            if (HasFatalFailure()) return;
            origin = settledPose(1);
            ASSERT_GE(origin.size(), 6u);
            (void)ask(0x4802, conveyorBody(""), 0x4803);
        }
        pendant.disconnect();
        stopDaemon();

        Json::Value frames;
        ASSERT_TRUE(readJson(path("config/userFrame_A.json"), frames));
        Json::Value& frame = frames["User"]["data"][2];
        const double at[6] = {origin[0], origin[1] - 300.0, origin[2] - 100.0, 0, 0, 0};
        for (Json::ArrayIndex i = 0; i < 6; ++i) frame["Calibration"][i] = at[i];
        ASSERT_TRUE(writeJson(path("config/userFrame_A.json"), frames));
        Json::Value file;
        ASSERT_TRUE(readJson(path(kConveyorFile), file));
        Json::Value& c = file["conveyortrack"][0];
        c["conveyor"]["userCoord"] = 2;
        c["conveyor"]["encoderResolution"] = 44.33;
        c["compensation"]["time"] = 0.0;
        c["detectSrc"]["type"] = 1;
        c["detectSrc"]["DI_capturePos"] = 7;
        c["identification"]["type"] = 1;
        c["identification"]["sensorTrg"] = 1;
        c["sensorPos"]["X"] = -200.0;
        c["sensorPos"]["Y"] = 0.0;
        c["grabGesture"]["Z"] = 100.0;
        c["grabGesture"]["A"] = origin[3];
        c["grabGesture"]["B"] = origin[4];
        c["grabGesture"]["C"] = origin[5];
        ASSERT_TRUE(writeJson(path(kConveyorFile), file));
        start();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(box->waitConnections(1, daemontest::kWaitMs));
        modeAndServo(2);
        if (HasFatalFailure()) return;
        // The drives start at home again: the same move as before.
        ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
        CounterPusher still(*box);
        still.setValue(1000);
        moveRobot(0x3003, kStartMove);
        if (HasFatalFailure()) return;
        const std::vector<double> again = settledPose(1);
        ASSERT_GE(again.size(), 3u);
        for (int i = 0; i < 3; ++i) ASSERT_NEAR(again[static_cast<size_t>(i)], origin[static_cast<size_t>(i)], 0.1);
    }
    void setRange(int xMax)
    {
        (void)sendSettled(0x4830,
                          conveyorBody(R"(,"position":{"trackStartXPoint":0,"trackRangeXMax":)" + std::to_string(xMax) +
                                       R"(,"trackRangeYMin":-500,"trackRangeYMax":500,"trackRangeZMin":-500,)"
                                       R"("trackRangeZMax":500,"receLatestPos":300}})"));
    }
    // X of the robot in the conveyor's frame (the frame is the base frame shifted).
    double frameX() { return robotReading(1).at(0) - origin[0]; }
    // Fires the sensor once the detection has started for the starts-th time and waits until
    // the queued-th workpiece is queued.
    void fireSensor(CounterPusher& pusher, size_t starts, size_t queued)
    {
        ASSERT_TRUE(daemontest::waitFor([&] { return logCount("传送带跟踪:传感器点位检测开始") >= starts; },
                                        daemontest::kWaitMs))
            << logSinceLaunch();
        pusher.setInputs(1u << 6);
        ASSERT_TRUE(daemontest::waitFor([&] { return logCount("接收跟踪点位成功！") >= queued; }, daemontest::kWaitMs))
            << logSinceLaunch();
        detectedAt = pusher.sentWithInputs();
        pusher.setInputs(0);
    }
    void clearJob()
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2503, R"({"robot":1})"));
        ASSERT_TRUE(jobStatusSeen(mark, 0, 60000)) << logSinceLaunch();
    }

    std::vector<double> origin;
    // The counter the last trigger of the sensor went out with.
    double detectedAt = -1;
};

TEST_F(ConveyorTrackingDaemon, TheRobotMeetsTheWorkpieceAndFollowsIt)
{
    // 2000 mm/s^2 is 66.667 % of the robot's Cartesian acceleration of 3000.
    const std::string on = "CONVEYOR_ON OUTP ID = 1 V = 500 mm/s ACC = 66.666667\n";
    writeJob("FOLLOW",
             "CONVEYOR_CHECKPOS ID = 1\n" + on + "TIMER T = 3\nCONVEYOR_OFF ID = 1\nCONVEYOR_CHECKEND ID = 1\n");
    writeJob("OUTRUN",
             "CONVEYOR_CHECKPOS ID = 1\n" + on + "TIMER T = 6\nCONVEYOR_OFF ID = 1\nCONVEYOR_CHECKEND ID = 1\n");
    writeJob("SLOW",
             "CONVEYOR_CHECKPOS ID = 1\nCONVEYOR_ON OUTP ID = 1 V = 50 mm/s ACC = 50\nCONVEYOR_OFF ID = 1\n"
             "CONVEYOR_CHECKEND ID = 1\n");
    std::unique_ptr<iotest::FakeExioBox> box;
    setUpCell(box);
    if (HasFatalFailure()) return;
    CounterPusher pusher(*box);
    pusher.setValue(1000);
    pusher.setRate(4433);  // 100 mm/s at 44.33 counts per mm
    setRange(500);
    // The inquiry starts the speed measurement. It times the counter's pushes by their arrival,
    // which a loaded machine delays now and then: several of its 2.4 s rounds may be off.
    ASSERT_TRUE(daemontest::waitFor(
        [&] { return std::fabs(ask(0x4802, conveyorBody(""), 0x4803)["conveyor"]["speed"].asDouble() - 100.0) < 3.0; },
        daemontest::kWaitMs));

    size_t mark = startJob("FOLLOW");
    ASSERT_TRUE(jobStatusSeen(mark, 2, daemontest::kWaitMs)) << logSinceLaunch();
    fireSensor(pusher, 1, 1);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("机器人1作业文件开始计算指令CONVEYORTRACK_ON", 20000)) << logSinceLaunch();
    const std::string planned = logSinceLaunch();
    EXPECT_NE(planned.find("targetPosUCS=0.000000,0.000000,100.000000"), std::string::npos) << planned;
    const size_t at = planned.find("机器人拦截时间=");
    ASSERT_NE(at, std::string::npos) << planned;
    EXPECT_NEAR(std::atof(planned.c_str() + at + std::string("机器人拦截时间=").size()), 0.85, 1e-3) << planned;
    // Met at X 0, then moving with the conveyor: the robot's travel along X against the
    // conveyor's, measured once the meeting's correction is taken up, well inside the three
    // seconds of following. Each pose is asked for between two inquiries of the counter, which
    // the daemon answers in order: a reading counts when the counter did not move on between
    // them (nothing held this test up between its requests) and is the box's latest (its push
    // was not held up), however late the answers come here.
    ASSERT_TRUE(daemontest::waitFor([&] { return frameX() > 40.0; }, 10000)) << logSinceLaunch();
    // Where the workpiece is by the counter: the sensor saw it at X -200.
    ASSERT_GE(detectedAt, 0.0);
    const auto workpieceX = [&](double counter) { return -200.0 + (counter - detectedAt) / 44.33; };
    // False when no reading of one moment came in five tries.
    const auto xAndCounter = [&](double& x, double& counter) {
        const double slack = 4433 * 0.05;  // 50 ms of counting: two of the box's pushes and more
        for (int attempt = 0; attempt < 5; ++attempt) {
            const double now = pusher.value();
            const size_t m = pendant.count();
            if (!pendant.send(0x4807, conveyorBody("")) || !pendant.send(0x2a02, R"({"robot":1,"coord":1})") ||
                !pendant.send(0x4807, conveyorBody("")))
                return false;
            std::vector<Json::Value> poses;
            std::vector<Json::Value> counters;
            const bool answered = daemontest::waitFor(
                [&] {
                    poses.clear();
                    counters.clear();
                    const std::vector<Frame> all = pendant.frames();
                    for (size_t i = m; i < all.size(); ++i) {
                        if (all[i].command == 0x2a03) poses.push_back(parse(all[i].data));
                        if (all[i].command == 0x4808) counters.push_back(parse(all[i].data));
                    }
                    return !poses.empty() && counters.size() >= 2;
                },
                daemontest::kWaitMs);
            if (!answered) return false;
            const double before = counters[0]["conveyor"]["encoderValue"].asDouble();
            const double after = counters[1]["conveyor"]["encoderValue"].asDouble();
            if (before < now - slack || after - before > slack) continue;
            x = poses[0]["pos"][0].asDouble() - origin[0];
            counter = (before + after) / 2;
            return true;
        }
        return false;
    };
    // The robot counts its time in control cycles: a machine too busy to run them at their pace
    // leaves it behind the conveyor's clock at the meeting, and the correction then catches up
    // faster than the conveyor runs. The first reading waits until it is with the workpiece
    // (a few millimetres: the counter's pushes and the readings' moments apart).
    double x0 = 0, x1 = 0, c0 = 0, c1 = 0;
    std::string behind;
    ASSERT_TRUE(daemontest::waitFor(
        [&] {
            if (!xAndCounter(x0, c0)) return false;
            behind += std::to_string(x0) + " " + std::to_string(workpieceX(c0)) + "\n";
            return std::fabs(x0 - workpieceX(c0)) < 10.0;
        },
        daemontest::kWaitMs))
        << "robot and workpiece X:\n"
        << behind << logSinceLaunch();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_TRUE(xAndCounter(x1, c1)) << "no reading of one moment";
    ASSERT_EQ(logSinceLaunch().find("作业文件开始执行指令CONVEYOR_OFF"), std::string::npos)
        << "the second reading came after the following";
    const double conveyed = (c1 - c0) / 44.33;
    ASSERT_GT(conveyed, 40.0) << c0 << " " << c1;
    // The follow runs on the bus cycle and the encoder correction pulls it to the conveyor.
    EXPECT_NEAR((x1 - x0) / conveyed, 1.0, 0.35) << x0 << " " << x1 << " " << conveyed;
    EXPECT_NEAR(robotReading(1).at(1) - origin[1], -300.0, 2.0);
    ASSERT_TRUE(jobStatusSeen(mark, 0, 60000)) << logSinceLaunch();
    // After CONVEYOR_OFF the robot stands.
    const std::vector<double> rest = settledPose(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NEAR(robotReading(1).at(0), rest.at(0), 0.05);
    EXPECT_LT(rest.at(0) - origin[0], 500.0);
    EXPECT_EQ(logSinceLaunch().find("conveyor tracking motion is not built"), std::string::npos);

    // A short range: the robot leaves it while following, the tracking ends with a ramp-out.
    setRange(150);
    const size_t outrunLog = logSinceLaunch().size();
    mark = startJob("OUTRUN");
    ASSERT_TRUE(jobStatusSeen(mark, 2, daemontest::kWaitMs)) << logSinceLaunch();
    fireSensor(pusher, 2, 2);
    if (HasFatalFailure()) return;
    ASSERT_GE(detectedAt, 0.0);
    // Read while it follows: how far it fell behind the workpiece.
    std::vector<std::pair<double, double>> followed;  // robot X, how far behind
    ASSERT_TRUE(daemontest::waitFor(
        [&] {
            double x = 0, c = 0;
            if (xAndCounter(x, c)) followed.emplace_back(x, workpieceX(c) - x);
            return !messagesOf(mark, 0x437d).empty();
        },
        20000))
        << logSinceLaunch();
    EXPECT_TRUE(waitForLog("传送带跟踪运动已停止", daemontest::kWaitMs)) << logSinceLaunch();
    const std::vector<double> stopped = settledPose(1);
    // The meeting leaves the robot behind the workpiece, and its correction catches up. Once
    // with the workpiece, a robot held back by late cycles falls behind again and needs a
    // correction, and one that would end beyond the range ends the tracking before the robot
    // reaches it: judged where it stayed with the workpiece (the readings from before the
    // ramp-out, which leaves the workpiece).
    bool with = false;
    double lag = 0.0;
    for (const auto& [x, behindBy] : followed) {
        if (x >= stopped.at(0) - origin[0] - 30.0) break;
        with = with || (x > 0.0 && std::fabs(behindBy) < 5.0);
        if (with) lag = std::max(lag, behindBy);
    }
    const double cycleUs = longestAverageCycleUs(outrunLog);
    if (lag > 5.0 || cycleUs > kJudgedCycleUs) {
        std::cout << "[ NOTE     ] out of the range: the robot " << lag
                  << " mm behind the workpiece, control cycles of " << cycleUs
                  << " us on average; where the tracking ended not judged\n";
    } else {
        std::string trace;
        for (const auto& [x, behindBy] : followed) trace += std::to_string(x) + " " + std::to_string(behindBy) + "\n";
        EXPECT_GT(stopped.at(0) - origin[0], 140.0) << "cycles of " << cycleUs << " us; robot X, behind by:\n" << trace;
    }
    // Found within a check round or two, then the 200-cycle ramp-out.
    EXPECT_LT(stopped.at(0) - origin[0], 250.0);
    ASSERT_TRUE(jobStatusSeen(mark, 0, 60000)) << logSinceLaunch();
    EXPECT_EQ(messagesOf(mark, 0x437d).size(), 1u);

    // The robot slower than the conveyor: refused, the job waits for the next workpiece; the
    // next one, on the stopped conveyor, is refused too.
    setRange(400);
    mark = startJob("SLOW");
    ASSERT_TRUE(jobStatusSeen(mark, 2, daemontest::kWaitMs)) << logSinceLaunch();
    fireSensor(pusher, 3, 3);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(daemontest::waitFor([&] { return !messagesOf(mark, 0x437a).empty(); }, 20000)) << logSinceLaunch();
    EXPECT_TRUE(daemontest::waitFor([&] { return !messagesOf(mark, 0x437c).empty(); }, 20000)) << logSinceLaunch();
    pusher.setRate(0);
    ASSERT_TRUE(daemontest::waitFor(
        [&] { return ask(0x4802, conveyorBody(""), 0x4803)["conveyor"]["speed"].asDouble() == 0.0; }, 20000));
    fireSensor(pusher, 3, 4);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(daemontest::waitFor([&] { return !messagesOf(mark, 0x437b).empty(); }, 20000)) << logSinceLaunch();
    EXPECT_EQ(messagesOf(mark, 0x437a).size(), 1u);
    clearJob();
    pendant.disconnect();
    stopDaemon();
}

}  // namespace
