// The shared conveyor encoder on a scripted counter: wrap counting at the threshold, count
// differences across wraps and in both directions, the counting task held by several users,
// and the speed a conveyor measures from the counter.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "conveyor/conveyor.h"
#include "conveyor/conveyor_craft.h"
#include "conveyor/encoder.h"
#include "pendant_recorder.h"
#include "temp_dir.h"
#include "vision/vision.h"
#include "wait_for.h"

namespace {

using TrackSpace::Encoder;

std::atomic<int> g_scriptedCount{0};
int scriptedCounter() { return g_scriptedCount.load(); }

// A counter that runs at a rate from a start, computed from the clock so that a loaded
// machine's scheduling does not change the travel.
std::atomic<double> g_rate{0.0};
std::atomic<int64_t> g_rateStartNs{0};
std::atomic<int> g_rateBase{0};
int runningCounter()
{
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    const double s = static_cast<double>(now - g_rateStartNs.load()) / 1e9;
    return g_rateBase.load() + static_cast<int>(g_rate.load() * s);
}
void runCounterAt(double countsPerSecond)
{
    g_rateBase.store(runningCounter());
    g_rateStartNs.store(std::chrono::steady_clock::now().time_since_epoch().count());
    g_rate.store(countsPerSecond);
}

struct Reading {
    int64_t value;
    int32_t circles;
};

Reading readAt(Encoder& e, int raw)
{
    g_scriptedCount.store(raw);
    Reading r{};
    r.value = e.getCurValue(r.circles);
    return r;
}

TEST(ConveyorEncoder, WrapsAreCountedOnlyBeyondHalfTheRange)
{
    constexpr int64_t kMax32 = 2147483647;
    constexpr int64_t kMin32 = -2147483648LL;
    const struct {
        const char* name;
        int64_t max, min;
        int direction;
        std::vector<int> raws;
        int circlesAfter;
        int64_t delta;  // from the first reading to the last
    } cases[] = {
        {"up through the max",
         kMax32,
         kMin32,
         1,
         {static_cast<int>(kMax32 - 10), static_cast<int>(kMin32 + 10)},
         1,
         21},
        {"down through the min",
         kMax32,
         kMin32,
         1,
         {static_cast<int>(kMin32 + 10), static_cast<int>(kMax32 - 10)},
         -1,
         -21},
        {"16-bit: a jump of exactly T", 65535, 0, 1, {0, 32767}, 0, 32767},
        {"16-bit: a jump of T + 1 is a wrap", 65535, 0, 1, {0, 32768}, -1, 32768 - 65536},
        {"16-bit: one turn and on", 65535, 0, 1, {65000, 65535, 200, 1000}, 1, 1536},
        {"16-bit counter under the 32-bit range: no wrap seen", kMax32, kMin32, 1, {65535, 0}, 0, -65535},
        {"direction -1 turns a rising count negative", 65535, 0, -1, {100, 600}, 0, -500},
    };
    for (const auto& c : cases) {
        Encoder e(&scriptedCounter);
        e.setValueRange(c.max, c.min);
        e.setDirection(c.direction);
        std::vector<Reading> readings;
        for (int raw : c.raws) readings.push_back(readAt(e, raw));
        EXPECT_EQ(readings.front().circles, 0) << c.name;
        EXPECT_EQ(readings.back().circles, c.circlesAfter) << c.name;
        EXPECT_EQ(e.calcDelta(readings.front().value, readings.front().circles, readings.back().value,
                              readings.back().circles),
                  c.delta)
            << c.name;
    }
}

TEST(ConveyorEncoder, TheFirstReadingNeverCountsAWrap)
{
    Encoder e(&scriptedCounter);
    g_scriptedCount.store(-2000000000);
    int32_t circles = 7;
    EXPECT_EQ(e.getCurValue(circles), -2000000000);
    EXPECT_EQ(circles, 0);
    // getDelta takes its own reading against the stored one.
    g_scriptedCount.store(-1999999000);
    EXPECT_EQ(e.getDelta(-2000000000, 0), 1000);
}

TEST(ConveyorEncoder, CountingRunsWhileAnyUserHoldsIt)
{
    Encoder e(&scriptedCounter);
    bool first = false;
    bool second = false;
    e.holdCounting(first);
    e.holdCounting(first);  // a second hold of one user counts once
    e.holdCounting(second);
    ASSERT_TRUE(testsupport::waitFor([&] { return e.countTaskRunning(); }, 5000));
    e.releaseCounting(first);
    e.releaseCounting(first);
    // The other user still counts.
    sleepMs(600);
    EXPECT_TRUE(e.countTaskRunning());
    e.releaseCounting(second);
    EXPECT_TRUE(testsupport::waitFor([&] { return !e.countTaskRunning(); }, 5000));
    // A stop with no task leaves the next start running.
    e.terminateTask();
    e.holdCounting(first);
    ASSERT_TRUE(testsupport::waitFor([&] { return e.countTaskRunning(); }, 5000));
    sleepMs(600);
    EXPECT_TRUE(e.countTaskRunning());
    e.releaseCounting(first);
    EXPECT_TRUE(testsupport::waitFor([&] { return !e.countTaskRunning(); }, 5000));
}

class ConveyorSpeed : public ::testing::Test {
protected:
    void SetUp() override
    {
        Encoder* e = Encoder::getInstance();
        ASSERT_NE(e, nullptr);
        runCounterAt(0);
        e->setRawSource(&runningCounter);
    }
    void TearDown() override
    {
        g_rate.store(0);
        if (Encoder* e = Encoder::getInstance()) e->setRawSource(&scriptedCounter);
    }
    testsupport::TempDir dir{true};
    testsupport::PendantRecorder pendant;
};

TEST_F(ConveyorSpeed, TheSpeedFollowsTheCounterAndFallsToZeroWhenItStops)
{
    TrackSpace::Conveyor c(1, 1);  // 44.33 counts per mm by default
    c.startEncoderCountTask();
    runCounterAt(4433);
    c.openConveySpeedflushTask();
    EXPECT_NEAR(c.getSpeed(), 100.0, 10.0);  // the first 0.2 s measurement
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            const double s = c.getSpeed();
            return s > 97.0 && s < 103.0;
        },
        8000))
        << c.getSpeed();
    runCounterAt(0);
    EXPECT_TRUE(testsupport::waitFor([&] { return c.getSpeed() == 0.0; }, 5000)) << c.getSpeed();
    // Against the counting direction the speed reads 0, never negative.
    runCounterAt(-4433);
    sleepMs(1500);
    EXPECT_EQ(c.getSpeed(), 0.0);
    c.closeTask();
    EXPECT_TRUE(testsupport::waitFor([&] { return !c.speedTaskRunning(); }, 5000));
    // Opened again it measures afresh.
    runCounterAt(4433 * 2);
    c.openConveySpeedflushTask();
    EXPECT_NEAR(c.getSpeed(), 200.0, 20.0);
    c.closeTask();
    EXPECT_TRUE(testsupport::waitFor([&] { return !c.speedTaskRunning(); }, 5000));
}

// The vision debug points read the registry's conveyors through the installed source.
TEST_F(ConveyorSpeed, TheVisionDebugPointsReadTheConveyorsEncoder)
{
    TrackSpace::registerHooks();
    VisionSpace::IEncoderSource* source = VisionSpace::encoderSource();
    ASSERT_NE(source, nullptr);
    runCounterAt(0);
    long long value = -1;
    int circle = -1;
    ASSERT_TRUE(source->getEncoderValue(0, 1, value, circle));
    EXPECT_EQ(circle, 0);
    g_rateBase.store(static_cast<int>(value) + 4433);
    EXPECT_EQ(source->getEncoderDelta(0, 1, value, circle), 4433);
    EXPECT_DOUBLE_EQ(source->encoderResolution(0, 1), 44.33);
    EXPECT_EQ(source->encoderCompensation(0, 1), 0.0);
    EXPECT_FALSE(source->getEncoderValue(0, 10, value, circle));
    VisionSpace::setEncoderSource(nullptr);
}

}  // namespace
