/*
 * Drives CycleBuffer through scripted scenarios, random traffic and a few direct calls, comparing
 * it with a plain queue. Model sits between the tests and the buffer: its write numbers the bytes
 * and queues those the buffer accepted, and its read takes bytes out and compares them with the
 * front of that queue. The scenario test also checks return value, length and flags after each
 * step and then peeks at the held bytes. The tests that use CycleBuffer directly cover edges that
 * Model does not reach, such as null pointers, clear and capacities below one.
 */
#include "foundation/io/cycle_buffer.h"

#include <deque>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

// One step of a scenario: write or read n bytes, then the expected result and state.
struct Step {
    char op;  // 'w' write, 'r' read
    int n;
    int result;
    // Bytes in the buffer after the step; the free length is checked as capacity minus this.
    int held;
    bool empty;
    bool full;
};

struct Scenario {
    const char* name;
    int capacity;
    std::vector<Step> steps;
};

// Bytes are numbered in write order, so every read can be checked for order and loss.
class Model {
public:
    explicit Model(int capacity) : buffer(capacity) {}

    // Passes n on unchanged, so zero and negative lengths reach the buffer. Only the stored prefix
    // is queued, yet the dropped bytes use up numbers too: with 5 of 8 places taken, a write of 10
    // makes bytes 6 to 15, keeps 6, 7 and 8, and the next write starts at 16.
    int write(int n)
    {
        std::vector<uint8_t> src(n > 0 ? n : 0);
        for (auto& b : src) b = static_cast<uint8_t>(m_next++);
        const int stored = buffer.write(src.data(), n);
        for (int i = 0; i < stored; ++i) m_expected.push_back(src[i]);
        return stored;
    }

    int read(int n)
    {
        // At least one byte long, so that a zero or negative n still comes with a valid pointer
        // and the result depends on the length alone.
        std::vector<uint8_t> dst(n > 0 ? n : 1);
        const int taken = buffer.read(dst.data(), n);
        for (int i = 0; i < taken; ++i) {
            EXPECT_EQ(dst[i], m_expected.front()) << "byte " << i << " of a read";
            m_expected.pop_front();
        }
        return taken;
    }

    // An ASSERT failure returns from this function only; the calling test goes on with its next
    // step.
    void checkPeek()
    {
        for (size_t i = 0; i < m_expected.size(); ++i)
            ASSERT_EQ(buffer.peekByte(static_cast<int>(i)), m_expected[i]) << "offset " << i;
    }

    // Public for state queries. Reading or writing through it directly would leave m_expected out
    // of step.
    CycleBuffer buffer;

private:
    unsigned m_next = 1;
    std::deque<uint8_t> m_expected;
};

}  // namespace

TEST(CycleBuffer, NewBufferIsEmpty)
{
    CycleBuffer b(10240);
    EXPECT_EQ(b.getDataLen(), 0);
    EXPECT_EQ(b.getFreeLen(), 10240);
    EXPECT_EQ(b.peekByte(0), 0);
    EXPECT_TRUE(b.isEmpty());
    EXPECT_FALSE(b.isFull());
}

TEST(CycleBuffer, ScenariosKeepOrderDropOverflowAndWrap)
{
    // In the write wrap scenario 10000 - 100 = 9900 bytes are held, so 10240 - 9900 = 340 of the
    // 500 fit: 240 up to the end of the array and 100 at its start.
    const std::vector<Scenario> scenarios = {
        {"fill exactly, then nothing more fits",
         10240,
         {{'w', 10240, 10240, 10240, false, true}, {'w', 1, 0, 10240, false, true}}},
        {"overflow keeps the held bytes",
         8,
         {{'w', 5, 5, 5, false, false}, {'w', 10, 3, 8, false, true}, {'r', 8, 8, 0, true, false}}},
        {"write wraps past the end of the array",
         10240,
         {{'w', 10000, 10000, 10000, false, false},
          {'r', 100, 100, 9900, false, false},
          {'w', 500, 340, 10240, false, true},
          {'r', 10240, 10240, 0, true, false}}},
        {"read wraps past the end of the array",
         10,
         {{'w', 8, 8, 8, false, false},
          {'r', 6, 6, 2, false, false},
          {'w', 7, 7, 9, false, false},
          {'r', 9, 9, 0, true, false}}},
        {"reading more than held empties the buffer",
         64,
         {{'w', 5, 5, 5, false, false}, {'r', 20, 5, 0, true, false}, {'r', 1, 0, 0, true, false}}},
        {"zero and negative lengths do nothing",
         16,
         {{'w', 0, 0, 0, true, false},
          {'w', -3, 0, 0, true, false},
          {'w', 4, 4, 4, false, false},
          {'r', 0, 0, 4, false, false},
          {'r', -1, 0, 4, false, false}}},
        {"emptied full buffer takes a full load again",
         4,
         {{'w', 4, 4, 4, false, true},
          {'r', 3, 3, 1, false, false},
          {'w', 3, 3, 4, false, true},
          {'r', 4, 4, 0, true, false},
          {'w', 4, 4, 4, false, true}}},
    };
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.name);
        Model m(sc.capacity);
        int index = 0;
        for (const Step& s : sc.steps) {
            SCOPED_TRACE("step " + std::to_string(index++));
            const int result = s.op == 'w' ? m.write(s.n) : m.read(s.n);
            EXPECT_EQ(result, s.result);
            EXPECT_EQ(m.buffer.getDataLen(), s.held);
            EXPECT_EQ(m.buffer.getFreeLen(), sc.capacity - s.held);
            EXPECT_EQ(m.buffer.isEmpty(), s.empty);
            EXPECT_EQ(m.buffer.isFull(), s.full);
            m.checkPeek();
        }
    }
}

TEST(CycleBuffer, RandomTrafficMatchesAQueue)
{
    // The fixed seed repeats the same traffic in each run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    for (int capacity : {1, 7, 64, 10240}) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        Model m(capacity);
        for (int i = 0; i < 3000; ++i) {
            // Ranges from 0 to 2 * capacity + 1, for example 0 to 3 at capacity 1, so empty,
            // partial and oversized requests all come up.
            const int n = static_cast<int>(rng() % (2 * capacity + 2));
            if (rng() % 2)
                m.write(n);
            else
                m.read(n);
            ASSERT_EQ(m.buffer.getDataLen() + m.buffer.getFreeLen(), capacity);
            ASSERT_FALSE(m.buffer.isEmpty() && m.buffer.isFull());
            ASSERT_EQ(m.buffer.isEmpty(), m.buffer.getDataLen() == 0);
        }
        // Visits all held bytes, so it runs once per capacity; during the traffic the order is
        // checked inside Model::read.
        m.checkPeek();
    }
}

TEST(CycleBuffer, PeekWrapsAndClampsToTheHeldLength)
{
    CycleBuffer b(8);
    const uint8_t first[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t second[4] = {7, 8, 9, 10};
    uint8_t sink[8];
    b.write(first, 6);
    // Leaves only the 6, at index 5. The next four bytes then go to indices 6, 7, 0 and 1.
    b.read(sink, 5);
    b.write(second, 4);  // held 6, 7, 8, 9, 10 across the end of the array
    EXPECT_EQ(b.peekByte(0), 6);
    EXPECT_EQ(b.peekByte(2), 8);
    EXPECT_EQ(b.peekByte(4), 10);
    EXPECT_EQ(b.peekByte(-1), 0);
    // Past the held bytes the offset is clamped: no access outside the array.
    b.peekByte(5);
    b.peekByte(1 << 30);
    EXPECT_EQ(b.getDataLen(), 5);
}

TEST(CycleBuffer, ClearEmptiesAFullBuffer)
{
    CycleBuffer b(4);
    const uint8_t src[4] = {1, 2, 3, 4};
    b.write(src, 4);
    ASSERT_TRUE(b.isFull());
    b.clear();
    EXPECT_TRUE(b.isEmpty());
    EXPECT_FALSE(b.isFull());
    EXPECT_EQ(b.getFreeLen(), 4);
    EXPECT_EQ(b.write(src, 4), 4);
}

TEST(CycleBuffer, BadArgumentsStoreAndTakeNothing)
{
    CycleBuffer b(16);
    uint8_t buf[4] = {1, 2, 3, 4};
    EXPECT_EQ(b.write(nullptr, 4), 0);
    EXPECT_TRUE(b.isEmpty());
    b.write(buf, 4);
    EXPECT_EQ(b.read(nullptr, 4), 0);
    EXPECT_EQ(b.getDataLen(), 4);

    // With no room at all the buffer counts as empty but not as full, although its length and its
    // free length are both 0.
    for (int capacity : {0, -5}) {
        CycleBuffer none(capacity);
        EXPECT_EQ(none.write(buf, 4), 0);
        EXPECT_EQ(none.read(buf, 4), 0);
        EXPECT_EQ(none.peekByte(0), 0);
        EXPECT_EQ(none.getDataLen(), 0);
        EXPECT_EQ(none.getFreeLen(), 0);
        EXPECT_TRUE(none.isEmpty());
        EXPECT_FALSE(none.isFull());
    }
}
