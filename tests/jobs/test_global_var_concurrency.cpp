/*
 * Lets four threads work on the process-wide Controller and checks that no update to the global
 * variables is lost. The first case has all threads increment one variable under the operation
 * lock. The second gives each thread its own variables while the file task runs beside them, then
 * compares memory and file with the last round's values and counts how often the file was
 * rewritten. The second case starts the task itself, after SetUp() has loaded the variables.
 */
#include <gtest/gtest.h>
#include <json/value.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "foundation/config/cfg_file_buff.h"
#include "foundation/tasks/ms_clock.h"
#include "jobs/controller.h"
#include "temp_dir.h"

namespace {

constexpr int kThreads = 4;

class GlobalVarConcurrency : public ::testing::Test {
protected:
    void SetUp() override
    {
        mkdir("variant", 0777);
        m_controller = Controller::getInstance();
        m_controller->loadGlobalVariables();
    }

    testsupport::TempDir m_dir{true};
    Controller* m_controller = nullptr;
};

// Read-modify-write under the operation lock: every increment counts.
TEST_F(GlobalVarConcurrency, IncrementsUnderTheOperationLockLoseNothing)
{
    constexpr int kRounds = 2000;
    const VarName name("GI007");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                // The lock has to span both the read and the store. With separate calls, two
                // threads could both read 5 and both store 6, losing one increment.
                m_controller->lockGlobalVarOperation();
                const int now = m_controller->getGlobalVarSlot(name).toInt();
                m_controller->setGlobalVar(name, now + 1);
                m_controller->unlockGlobalVarOperation();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // 4 threads times 2000 rounds give 8000, counted from the 0 that GI007 holds after loading.
    EXPECT_EQ(m_controller->getGlobalVar(2, 7).toInt(), kThreads * kRounds);
}

// Writers of their own variables beside the file task: memory and file end with every
// last value, and the task rewrites at most once per interval.
TEST_F(GlobalVarConcurrency, WritersBesideTheFileTaskLoseNoUpdate)
{
    ASSERT_NE(m_controller->startGlobalVariableFileTask(), nullptr);
    constexpr int kPerThread = 200;
    constexpr int kRounds = 30;
    const int64_t start = getTimeMs();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 1; round <= kRounds; ++round) {
                for (int i = 0; i < kPerThread; ++i) {
                    // Gives each thread a block of its own: 1 to 200 for the first, 601 to 800 for
                    // the last. As no variable has two writers, no operation lock is needed.
                    const int number = t * kPerThread + i + 1;
                    // Names need three digits, so 7 is padded to GD007. The value combines round
                    // and number, 30007 for GD007 in round 30, so a stale or misplaced value would
                    // show.
                    m_controller->setGlobalVar(VarName("GD" +
                                                       std::string(number < 10    ? "00"
                                                                   : number < 100 ? "0"
                                                                                  : "") +
                                                       std::to_string(number)),
                                               round * 1000.0 + number);
                    if (i % 50 == 0) {
                        VarName note("GB" +
                                     std::string(number < 10    ? "00"
                                                 : number < 100 ? "0"
                                                                : "") +
                                     std::to_string(number));
                        m_controller->setGlobalVarNote(note, "round " + std::to_string(round));
                    }
                }
                sleepMs(50);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    const int64_t writing = getTimeMs() - start;

    // The last changes are written by the next pass, at most one interval later.
    const uint64_t before = m_controller->globalVarFileUpdates();
    Json::Value file;
    bool complete = false;
    for (int wait = 0; wait < 100 && !complete; ++wait) {
        sleepMs(100);
        // Taking and releasing the lock waits for whoever holds the file at this moment before it
        // is read.
        m_controller->lockGlobalVarFile();
        m_controller->unlockGlobalVarFile();
        if (m_controller->readGlobalVarFile(file) > 0) {
            const Json::Value& values = file["varType"][2]["varValue"];
            // The size is checked first, so the element loop runs only once all 800 values are
            // present.
            complete = values.size() >= static_cast<unsigned>(kThreads * kPerThread);
            for (int n = 1; complete && n <= kThreads * kPerThread; ++n) {
                complete = values[n - 1].asDouble() == kRounds * 1000.0 + n;
            }
        }
    }
    EXPECT_TRUE(complete);
    for (int n = 1; n <= kThreads * kPerThread; ++n) {
        ASSERT_DOUBLE_EQ(m_controller->getGlobalVar(3, n).toDouble(), kRounds * 1000.0 + n) << n;
    }
    EXPECT_EQ(m_controller->getGlobalVarNote(1, 1), "round " + std::to_string(kRounds));
    // One pass at the first change, then one per interval at most, plus the final one.
    const uint64_t passes = m_controller->globalVarFileUpdates();
    EXPECT_GE(passes, 1u);
    // The division rounds down; the 2 added covers the pass at the first change and the partly
    // elapsed interval.
    EXPECT_LE(before, static_cast<uint64_t>(writing / Controller::FILE_UPDATE_INTERVAL_MS + 2));
    EXPECT_LE(passes, before + 1);
}

}  // namespace
