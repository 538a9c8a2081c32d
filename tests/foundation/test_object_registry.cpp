/*
 * Checks getObjectPtr, which takes a list of shared pointers and one or two keys and returns a raw
 * pointer to the object built for those keys. The small key types count their constructions or
 * throw on demand, and their isMatched tells whether an object belongs to the keys asked for.
 * Tests compare pointers, list sizes and build counts to tell a reused object from a new one. The
 * lists own the objects, so a returned pointer is good only while its list keeps the entry.
 */
#include "foundation/util/object_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct TwoKey {
    // Atomic, since the concurrent test requests objects from several threads. OneKey::built can
    // be a plain int because its objects are built on the test thread alone.
    static std::atomic<int> built;
    TwoKey(unsigned r, unsigned n) : robot(r), number(n) { built.fetch_add(1); }
    bool isMatched(unsigned r, unsigned n) const { return r == robot && n == number; }
    unsigned robot;
    unsigned number;
};
std::atomic<int> TwoKey::built{0};

struct OneKey {
    static int built;
    explicit OneKey(unsigned r) : robot(r) { ++built; }
    bool isMatched(unsigned r) const { return r == robot; }
    unsigned robot;
};
int OneKey::built = 0;

// Fails to build as the chosen keys say.
struct Fragile {
    // Static, so a test can choose the failure before the object exists. SetUp does not reset
    // these flags, so a test that sets one clears it again itself.
    static bool outOfMemory;
    static bool broken;
    Fragile(unsigned r, unsigned n) : robot(r), number(n)
    {
        if (outOfMemory) throw std::bad_alloc();
        if (broken) throw std::runtime_error("settings unreadable");
    }
    bool isMatched(unsigned r, unsigned n) const { return r == robot && n == number; }
    unsigned robot;
    unsigned number;
};
bool Fragile::outOfMemory = false;
bool Fragile::broken = false;

// Its constructor takes an object of another type, as a tracker takes its sensor.
std::vector<std::shared_ptr<OneKey>> g_oneKeys;
struct Nested {
    // Calls getObjectPtr while an outer getObjectPtr call is still building this object. A
    // non-recursive lock shared by both types and held during construction would deadlock here.
    explicit Nested(unsigned r) : robot(r), part(getObjectPtr(g_oneKeys, r)) {}
    bool isMatched(unsigned r) const { return r == robot; }
    unsigned robot;
    OneKey* part;
};

class ObjectRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counters are static and would otherwise carry counts over from an earlier test.
        // g_oneKeys is not cleared, so no test may expect it to be empty.
        TwoKey::built.store(0);
        OneKey::built = 0;
    }
};

}  // namespace

TEST_F(ObjectRegistry, SameKeysGiveTheSameObject)
{
    std::vector<std::shared_ptr<TwoKey>> list;
    TwoKey* a = getObjectPtr(list, 0, 5);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->robot, 0u);
    EXPECT_EQ(a->number, 5u);
    EXPECT_EQ(getObjectPtr(list, 0, 5), a);
    TwoKey* b = getObjectPtr(list, 1, 5);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    EXPECT_EQ(getObjectPtr(list, 3, 98)->number, 98u);
    // Four requests but three builds: (0, 5) was asked for twice, then came (1, 5) and (3, 98).
    EXPECT_EQ(TwoKey::built.load(), 3);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].get(), a);  // creation order
    EXPECT_EQ(list[1].get(), b);
}

TEST_F(ObjectRegistry, KeysOutOfRangeGiveNullAndCreateNothing)
{
    // Robot 3 and number 98 are accepted above, so 4 and 99 are the first values out of range. The
    // casts of -1 give the largest unsigned value, which a signed comparison with an upper limit
    // alone would let through.
    const struct {
        unsigned robot;
        unsigned number;
    } cases[] = {{4, 0}, {0, 99}, {4, 99}, {static_cast<unsigned>(-1), 0}, {0, static_cast<unsigned>(-1)}};
    std::vector<std::shared_ptr<TwoKey>> list;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.robot);
        SCOPED_TRACE(c.number);
        EXPECT_EQ(getObjectPtr(list, c.robot, c.number), nullptr);
    }
    std::vector<std::shared_ptr<OneKey>> ones;
    EXPECT_EQ(getObjectPtr(ones, 4), nullptr);
    EXPECT_EQ(getObjectPtr(ones, static_cast<unsigned>(-1)), nullptr);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(ones.empty());
    EXPECT_EQ(TwoKey::built.load(), 0);
    EXPECT_EQ(OneKey::built, 0);
}

TEST_F(ObjectRegistry, OneObjectPerRobot)
{
    std::vector<std::shared_ptr<OneKey>> list;
    OneKey* r2 = getObjectPtr(list, 2);
    ASSERT_NE(r2, nullptr);
    EXPECT_EQ(getObjectPtr(list, 2), r2);
    OneKey* r0 = getObjectPtr(list, 0);
    EXPECT_NE(r0, r2);
    EXPECT_EQ(r0->robot, 0u);
    EXPECT_EQ(OneKey::built, 2);
    // Entries are appended on first request, not placed by robot index: robots 2 and 0 give two
    // entries, not three.
    EXPECT_EQ(list.size(), 2u);
}

TEST_F(ObjectRegistry, FailedAllocationGivesNullAndAddsNothing)
{
    std::vector<std::shared_ptr<Fragile>> list;
    Fragile::outOfMemory = true;
    EXPECT_EQ(getObjectPtr(list, 1, 2), nullptr);
    Fragile::outOfMemory = false;
    EXPECT_TRUE(list.empty());
    // The mutex was released: the next request builds the object.
    Fragile* f = getObjectPtr(list, 1, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(ObjectRegistry, OtherConstructorErrorsReachTheCaller)
{
    std::vector<std::shared_ptr<Fragile>> list;
    Fragile::broken = true;
    EXPECT_THROW(getObjectPtr(list, 0, 0), std::runtime_error);
    Fragile::broken = false;
    // A constructor that throws must leave no entry behind, or the next request would find it
    // instead of building the object.
    EXPECT_TRUE(list.empty());
    EXPECT_NE(getObjectPtr(list, 0, 0), nullptr);
}

TEST_F(ObjectRegistry, ConstructorMayUseAnotherTypesRegistry)
{
    std::vector<std::shared_ptr<Nested>> list;
    Nested* n = getObjectPtr(list, 1);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->part, getObjectPtr(g_oneKeys, 1));
}

TEST_F(ObjectRegistry, ConcurrentRequestsBuildEachObjectOnce)
{
    std::vector<std::shared_ptr<TwoKey>> list;
    constexpr int kThreads = 8;
    // One map per thread, sized before the threads start, so each thread writes its own element
    // without a lock.
    std::vector<std::map<std::pair<unsigned, unsigned>, TwoKey*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                for (unsigned robot = 0; robot < 4; ++robot) {
                    for (unsigned number = 0; number < 10; ++number) {
                        // Thread 3 at number 8 asks for (8 + 3) % 10 = 1, so threads meet on the
                        // same keys at different moments.
                        const unsigned n = (number + static_cast<unsigned>(t)) % 10;  // different orders
                        TwoKey* p = getObjectPtr(list, robot, n);
                        auto key = std::make_pair(robot, n);
                        auto it = seen[t].find(key);
                        if (it == seen[t].end()) {
                            seen[t][key] = p;
                        } else if (it->second != p) {
                            seen[t][key] = nullptr;  // a second object: fails below
                        }
                    }
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    // 4 robots times 10 numbers make 40 objects, however the 8 * 50 * 40 = 16000 requests
    // interleave.
    EXPECT_EQ(TwoKey::built.load(), 40);
    EXPECT_EQ(list.size(), 40u);
    // Equal maps mean that every thread got the same pointer for the same keys, not just one that
    // stayed the same within a thread.
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
    for (const auto& kv : seen[0]) EXPECT_NE(kv.second, nullptr);
}
