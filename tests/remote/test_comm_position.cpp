// The hand-over queue between the host's run control and MOVCOMM: closed records leave whole,
// open records are delivered again each time they grew and leave with their closing.
#include <gtest/gtest.h>

#include "remote/comm_position.h"

namespace {

// Each number becomes one point that carries it in pos[7], and the other fields keep their
// defaults. One number per point is then enough to check both the order and the completeness of a
// delivery.
CommQueueRecord recordOf(std::initializer_list<double> firstValues)
{
    CommQueueRecord r;
    for (double v : firstValues) {
        CommTargetPoint p;
        p.pos[7] = v;
        r.points.push_back(p);
    }
    return r;
}

std::vector<double> firstValues(const CommQueueRecord& r)
{
    std::vector<double> out;
    for (const CommTargetPoint& p : r.points) out.push_back(p.pos[7]);
    return out;
}

TEST(CommPosition, ClosedRecordsLeaveInOrder)
{
    CommPosition q;
    q.insertAQueue(recordOf({1}));
    q.insertAQueue(recordOf({2, 3}));
    CommQueueRecord out;
    ASSERT_TRUE(q.getQueueData(out));
    EXPECT_EQ(firstValues(out), std::vector<double>({1}));
    ASSERT_TRUE(q.getQueueData(out));
    EXPECT_EQ(firstValues(out), std::vector<double>({2, 3}));
    EXPECT_FALSE(q.getQueueData(out));
}

// handedOut tells the reader how many leading points of a delivery it has seen before. Here it
// runs 0, 2, 3: nothing was known at first, two points were known when the third came, and all
// three were known at the closing.
TEST(CommPosition, OpenRecordGrowsUntilClosed)
{
    CommPosition q;
    CommQueueRecord out;
    q.appendRealTimeQueue(recordOf({1, 2}));
    ASSERT_TRUE(q.getQueueData(out));
    EXPECT_EQ(firstValues(out), std::vector<double>({1, 2}));
    EXPECT_EQ(out.handedOut, 0);
    EXPECT_FALSE(out.closed);
    EXPECT_FALSE(q.getQueueData(out)) << "nothing new";

    q.appendRealTimeQueue(recordOf({3}));
    ASSERT_TRUE(q.getQueueData(out));
    EXPECT_EQ(firstValues(out), std::vector<double>({1, 2, 3}));
    EXPECT_EQ(out.handedOut, 2);
    EXPECT_FALSE(q.getQueueData(out));

    // The end adds no point, yet it is news: the record comes out once more, marked closed, and
    // only that delivery removes it from the queue.
    q.endRealTimeQueue();
    ASSERT_TRUE(q.getQueueData(out));
    EXPECT_EQ(out.handedOut, 3);
    EXPECT_TRUE(out.closed);
    EXPECT_EQ(q.recordCount(), 0);
    EXPECT_FALSE(q.getQueueData(out));
}

TEST(CommPosition, AppendAfterEndStartsASecondRecord)
{
    CommPosition q;
    q.appendRealTimeQueue(recordOf({1}));
    // The first record is closed before anyone has fetched it, so the next append cannot extend it
    // and has to open a new one.
    q.endRealTimeQueue();
    q.appendRealTimeQueue(recordOf({2}));
    EXPECT_EQ(q.recordCount(), 2);
    CommQueueRecord out;
    ASSERT_TRUE(q.getQueueData(out));
    EXPECT_TRUE(out.closed);
    ASSERT_TRUE(q.getQueueData(out));
    EXPECT_FALSE(out.closed);
    EXPECT_EQ(firstValues(out), std::vector<double>({2}));
}

TEST(CommPosition, EndOnEmptyQueueChangesNothing)
{
    CommPosition q;
    // An end without an open record must not be remembered, or it would close the stream that
    // begins next.
    q.endRealTimeQueue();
    EXPECT_EQ(q.recordCount(), 0);
    q.appendRealTimeQueue(recordOf({5}));
    CommQueueRecord out;
    ASSERT_TRUE(q.getQueueData(out));
    EXPECT_FALSE(out.closed) << "a stream begun after an end on an empty queue is open";
}

TEST(CommPosition, QueuesExistForRobotsOneToFour)
{
    // Robot numbers start at 1, so both 0 and 5 give a null pointer, which a caller has to check
    // before using the queue.
    EXPECT_EQ(commPosition(0), nullptr);
    EXPECT_EQ(commPosition(5), nullptr);
    EXPECT_NE(commPosition(1), commPosition(4));
}

}  // namespace
