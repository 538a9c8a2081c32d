// The laser-search and laser-tracking tables in memory: readers on job threads that insert
// records while the pendant's task sets, clears and reloads the same table.
#include <json/value.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "seam/param_sets.h"
#include "temp_dir.h"

namespace {

TEST(LaserTables, JobThreadsReadAndInsertWhileThePendantChangesTheTable)
{
    testsupport::TempDir dir(true);
    SeamSpace::LaserTrackParams* table = SeamSpace::seamObject<SeamSpace::LaserTrackParams>(0, 0);
    ASSERT_NE(table, nullptr);
    // The same robot and number give the same object, so job threads and pendant work on one
    // table. Numbers out of range give null.
    EXPECT_EQ(table, SeamSpace::seamObject<SeamSpace::LaserTrackParams>(0, 0));
    EXPECT_EQ(SeamSpace::seamObject<SeamSpace::LaserTrackParams>(4, 0), nullptr);
    EXPECT_EQ(SeamSpace::seamObject<SeamSpace::LaserTrackParams>(0, 99), nullptr);
    EXPECT_EQ(table->getTaskParam(1).laserTaskId, 1);

    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i) {
                // The readers walk records 1 to 40, shifted by one per thread, while the writer
                // touches 1 to 5. They meet it there and read defaults elsewhere.
                const SeamSpace::LaserTrackTaskParam p = table->getTaskParam(1 + (i + t) % 40);
                // A record is whole: either the defaults or one that was set.
                if (p.laserTaskId != 1 && p.laserTaskId != 7) ADD_FAILURE() << p.laserTaskId;
                ++reads;
            }
        });
    }
    Json::Value request;
    // 7 differs from the default 1, so the id tells a set record from a cleared one.
    request["trackParam"]["laserTaskId"] = 7;
    request["trackParam"]["positionHold"]["time"] = 5.0;
    for (int round = 0; round < 50; ++round) {
        table->setParam(1 + round % 5, request);
        // Clears after rounds 9, 19, 29, 39 and 49, so the loop leaves the table at its defaults.
        if (round % 10 == 9) table->clearParams();
        Json::Value reply;
        table->inquireParam(3, reply);
        EXPECT_EQ(reply["tableid"].asInt(), 3);
    }
    // Gives slowly scheduled readers up to 30 s to reach 1000 reads.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (reads.load() < 1000 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    stop = true;
    // The readers hold references to locals of this test and must end before those do. From here
    // on the table has one user.
    for (std::thread& r : readers) r.join();
    table->setParam(2, request);
    EXPECT_EQ(table->getTaskParam(2).laserTaskId, 7);
    EXPECT_DOUBLE_EQ(table->getTaskParam(2).positionHoldTime, 5.0);
    table->clearParams();
    EXPECT_EQ(table->getTaskParam(2).laserTaskId, 1);
}

}  // namespace
