#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "test_ecat_support.h"

using namespace ecat;
using ecattest::BusCycle;

namespace {

class EcatConcurrency : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RES_OK, bus.init(InitParams()));
        ASSERT_EQ(RES_OK, bus.configure(ecattest::writeEni(
                              dir, {ecattest::drive(1001), ecattest::drive(1002), ecattest::ioModule(1003)})));
        ASSERT_EQ(RES_OK, bus.scanBus(1000));
    }

    void walkToOp()
    {
        for (uint16_t s : {STATE_INIT, STATE_PREOP, STATE_SAFEOP, STATE_OP})
            ASSERT_EQ(RES_OK, bus.setMasterState(s, 5000));
    }

    testsupport::TempDir dir;
    SimBus bus;
};

struct Counter {
    std::atomic<int> calls{0};
    std::atomic<int> inside{0};
    std::atomic<bool> afterUnregister{false};
    std::atomic<bool> closed{false};
    static uint32_t callback(uint32_t, const NotifyParams& p)
    {
        auto* c = static_cast<Counter*>(p.context);
        ++c->inside;
        if (c->closed.load()) c->afterUnregister = true;
        ++c->calls;
        --c->inside;
        return 0;
    }
};

}  // namespace

// Notifications raised from several threads at once reach every client; after
// unregisterClient has returned, that client is never called again.
TEST_F(EcatConcurrency, NotificationsFromManyThreads)
{
    Counter a, b;
    uint32_t idA = 0, idB = 0;
    ASSERT_EQ(RES_OK, bus.registerClient(&Counter::callback, &a, idA));
    ASSERT_EQ(RES_OK, bus.registerClient(&Counter::callback, &b, idB));
    BusCycle cycle(bus);
    walkToOp();

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    std::atomic<int> scans{0};
    threads.emplace_back([&] {
        while (!stop) {
            bus.scanBus(100);
            ++scans;
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; !stop; ++i) {
            bus.injectDriveFault(static_cast<size_t>(i % 2), 0, 0x1000);
            std::this_thread::yield();
        }
    });
    threads.emplace_back([&] {
        while (!stop) {
            bus.setLinkConnected(false);
            bus.setLinkConnected(true);
        }
    });
    ASSERT_TRUE(cycle.waitCycles(20));
    ASSERT_EQ(RES_OK, bus.unregisterClient(idA));
    a.closed = true;
    EXPECT_EQ(0, a.inside.load());
    const int bAtUnregister = b.calls.load();
    ASSERT_TRUE(cycle.waitCycles(20));
    stop = true;
    for (auto& t : threads) t.join();
    cycle.stop();
    EXPECT_FALSE(a.afterUnregister.load());
    EXPECT_GT(b.calls.load(), bAtUnregister);
    EXPECT_GE(b.calls.load(), scans.load());  // at least every scan's status
}

// SDO transfers from several tasks while the cycle drives the process data: each transfer
// gets its own answer, the cycle keeps its pace of one job set per cycle.
TEST_F(EcatConcurrency, SdoBesideTheCycle)
{
    uint8_t* out = bus.processImageOut();
    VarInfo vars[8];
    uint32_t n = 0;
    ASSERT_EQ(RES_OK, bus.slaveOutputVars(0, vars, 8, n));
    const VarInfo target = vars[1];
    ASSERT_EQ(0x607A, target.index);
    std::atomic<int> pos{0};
    BusCycle cycle(bus, [&] { ecattest::writeImage(out, target, ++pos); });
    walkToOp();

    std::atomic<int> failures{0};
    std::vector<std::thread> tasks;
    for (int t = 0; t < 4; ++t) {
        tasks.emplace_back([&, t] {
            const uint32_t slave = static_cast<uint32_t>(t % 2);
            for (int i = 0; i < 40; ++i) {
                const int32_t value = t * 100000 + i;
                uint8_t w[4], r[4] = {0};
                std::memcpy(w, &value, 4);
                uint32_t got = 0;
                // Each task owns one object: home offset of its slave for even tasks, the
                // homing speed for odd ones.
                const uint16_t index = t < 2 ? 0x607C : 0x6099;
                const uint8_t sub = t < 2 ? 0 : 1;
                if (bus.sdoDownload(slave, index, sub, w, 4, 5000) != RES_OK ||
                    bus.sdoUpload(slave, index, sub, r, 4, got, 5000) != RES_OK || got != 4 ||
                    std::memcmp(w, r, 4) != 0)
                    ++failures;
            }
        });
    }
    for (auto& t : tasks) t.join();
    EXPECT_EQ(0, failures.load());
    int64_t actual = 0;
    ASSERT_TRUE(cycle.waitCycles(3));
    ASSERT_TRUE(bus.getObject(0, 0x607A, 0, actual));
    EXPECT_GT(actual, 40);  // the targets kept flowing during the transfers
}

// A state request from one task and SDO traffic from another share the acyclic path.
TEST_F(EcatConcurrency, StateChangesBesideSdo)
{
    BusCycle cycle(bus);
    walkToOp();
    std::atomic<bool> stop{false};
    std::atomic<int> errors{0};
    std::thread sdo([&] {
        uint8_t b[4];
        uint32_t got = 0;
        while (!stop) {
            const uint32_t r = bus.sdoUpload(2, 0x1018, 2, b, 4, got, 5000);
            if (r != RES_OK && r != ERR_SDO_NO_MAILBOX) ++errors;
        }
    });
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(RES_OK, bus.setMasterState(STATE_PREOP, 5000));
        EXPECT_EQ(RES_OK, bus.setMasterState(STATE_OP, 5000));
    }
    stop = true;
    sdo.join();
    EXPECT_EQ(0, errors.load());
}
