// Digital outputs of one board written from four tasks at once, each owning other bits of the
// same output word (single ports and groups of 4): no task loses a bit another task wrote,
// and every task reads back what it wrote.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ethercat/slave_base.h"
#include "ethercat/slave_handle.h"
#include "io/io_checkout.h"
#include "io/logical_io.h"
#include "io_fixture.h"

namespace {

using iotest::IoLayerTest;
using iotest::Module;

constexpr int kRounds = 20000;

struct BoardCase {
    const char* name;
    const char* type;  // null: a simulated board
    Module::Layout layout;
};

class IoConcurrentWriters : public IoLayerTest, public ::testing::WithParamInterface<BoardCase> {
protected:
    void SetUp() override
    {
        const BoardCase& c = GetParam();
        if (c.type) {
            m_module = std::make_unique<Module>(c.type, c.layout);
            checkout({m_module.get()});
        } else {
            m_simu = std::make_unique<SlaveHandle>(new Slave::SimuSlave());
            IO_Extension_Checkout({m_simu.get()}, true, 0);
        }
        ASSERT_GE(ioLayerState().map.entries[IO_KIND_DO].size(), 16u);
    }

    std::unique_ptr<Module> m_module;
    std::unique_ptr<SlaveHandle> m_simu;
};

// Ports 1-8 (groups 1 and 2) alternate between two single-port writers, groups 3 and 4
// (ports 9-16) have a group writer each; all sixteen bits lie in one word, or in two bytes.
TEST_P(IoConcurrentWriters, LoseNoBitOfTheSharedWord)
{
    std::atomic<int> wrong{0};
    std::atomic<int> ready{0};
    // All four start together, so that their writes overlap.
    const auto startTogether = [&ready] {
        ready.fetch_add(1);
        while (ready.load() < 4) std::this_thread::yield();
    };
    std::vector<std::thread> tasks;
    for (int t = 0; t < 2; ++t)
        tasks.emplace_back([t, &wrong, &startTogether] {
            startTogether();
            for (int k = 0; k < kRounds; ++k)
                for (int j = 0; j < 4; ++j) {
                    const int port = 2 * j + t + 1;
                    const int v = (k >> j) & 1;
                    if (Dig_IO_Out(port, v) != 1 || Dig_IO_Read_Out(port) != v) ++wrong;
                }
        });
    for (int group = 3; group <= 4; ++group)
        tasks.emplace_back([group, &wrong, &startTogether] {
            startTogether();
            for (int k = 0; k < kRounds; ++k) {
                const int v = (k * 7 + group) & 0xF;
                int bits = -1;
                if (Dig_IO_Group_Out(1, group, v) != 1 || Dig_IO_Group_Read_Out(1, group, bits) != 4 || bits != v)
                    ++wrong;
            }
        });
    for (std::thread& t : tasks) t.join();
    EXPECT_EQ(wrong.load(), 0);

    // The last writes of every task are all there.
    const int last = kRounds - 1;
    for (int port = 1; port <= 8; ++port) EXPECT_EQ(Dig_IO_Read_Out(port), (last >> ((port - 1) / 2)) & 1) << port;
    for (int group = 3; group <= 4; ++group) {
        int bits = -1;
        EXPECT_EQ(Dig_IO_Group_Read_Out(1, group, bits), 4);
        EXPECT_EQ(bits, (last * 7 + group) & 0xF) << group;
    }
    if (m_simu) {
        // The simulated board's inputs follow every change too.
        for (int port = 1; port <= 16; ++port) EXPECT_EQ(Dig_IO_Read_In(port), Dig_IO_Read_Out(port)) << port;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, IoConcurrentWriters,
                         ::testing::Values(BoardCase{"word16", "KORVAL_IO_A1", Module::WORD16},
                                           BoardCase{"word32", "MECAT1000", Module::WORD32},
                                           BoardCase{"bytes", "KORVAL_IO_A2B", Module::BYTES},
                                           BoardCase{"simulated", nullptr, Module::NONE}),
                         [](const ::testing::TestParamInfo<BoardCase>& i) { return i.param.name; });

}  // namespace
