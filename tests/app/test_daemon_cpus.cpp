// The CPUs the daemon tests give their daemons: daemons started side by side get windows whose
// first CPUs (where each pins its bus task) differ while there are CPUs enough, and share them
// out evenly beyond; a window stays inside the CPUs the test may use and keeps two or more.
#include <sched.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "daemon_fixture.h"
#include "own_tmpdir.h"

namespace {

using daemontest::DaemonCpus;

cpu_set_t setOf(const std::vector<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) CPU_SET(cpu, &set);
    return set;
}

std::vector<int> cpusOf(const cpu_set_t& set)
{
    std::vector<int> out;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) out.push_back(cpu);
    return out;
}

// The claims' lock file in a directory of this test's own, so that the daemons of tests running
// beside it take no CPU from these claims.
class DaemonCpusTest : public ::testing::Test {
protected:
    daemontest::OwnTmpDir m_tmp;
};

TEST_F(DaemonCpusTest, DaemonsSideBySideKeepTheirBusCyclesApart)
{
    const struct {
        std::vector<int> base;
        size_t width;
    } cases[] = {
        {{4, 5, 6, 7}, 2},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 3},
        {{1, 3, 8}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base.size());
        const cpu_set_t base = setOf(c.base);
        const size_t starts = c.base.size() - c.width + 1;
        // Three times as many daemons as first CPUs: each first CPU carries three bus tasks.
        std::vector<std::unique_ptr<DaemonCpus>> claims;
        std::map<int, int> busTasks;
        for (size_t k = 0; k < 3 * starts; ++k) {
            claims.push_back(std::make_unique<DaemonCpus>());
            const std::vector<int> window = cpusOf(claims.back()->claim(base));
            ASSERT_EQ(window.size(), c.width);
            for (int cpu : window) EXPECT_TRUE(CPU_ISSET(cpu, &base)) << cpu;
            if (k < starts) {
                EXPECT_EQ(busTasks.count(window[0]), 0u) << window[0];
            }
            ++busTasks[window[0]];
        }
        EXPECT_EQ(busTasks.size(), starts);
        for (const auto& [cpu, n] : busTasks) EXPECT_EQ(n, 3) << cpu;
        // A claim given up is free for the next daemon; one claim kept stays where it was.
        const int freed = cpusOf(claims[1]->claim(base))[0];
        claims[1]->release();
        const int kept = cpusOf(claims[0]->claim(base))[0];
        EXPECT_EQ(cpusOf(claims[0]->claim(base))[0], kept);
        DaemonCpus next;
        EXPECT_EQ(cpusOf(next.claim(base))[0], freed);
    }
}

TEST_F(DaemonCpusTest, TwoCpusOrFewerAreGivenWhole)
{
    for (const std::vector<int>& cpus : {std::vector<int>{3}, std::vector<int>{0, 1}}) {
        const cpu_set_t base = setOf(cpus);
        DaemonCpus a;
        DaemonCpus b;
        EXPECT_EQ(cpusOf(a.claim(base)), cpus);
        EXPECT_EQ(cpusOf(b.claim(base)), cpus);
    }
}

}  // namespace
