// MOVCOMM's count of the points it has moved to, which the PLC reads while the list runs.
#include <gtest/gtest.h>

#include <deque>

#include "interpreter/movcomm_run.h"
#include "job_fixture.h"

using namespace testsupport;

namespace {

std::deque<CommQueueRecord>& pending()
{
    static std::deque<CommQueueRecord> records;
    return records;
}

bool takePending(int, CommQueueRecord& out)
{
    if (pending().empty()) return false;
    out = pending().front();
    pending().pop_front();
    return true;
}

CommQueueRecord record(int moveKind, int points)
{
    CommQueueRecord r;
    r.kindSet = moveKind != 0;
    r.moveKind = moveKind;
    for (int k = 0; k < points; ++k) {
        CommTargetPoint p;
        p.pos[7] = 10.0 * (k + 1);
        p.timeStamp = k + 1;
        r.points.push_back(p);
    }
    return r;
}

class MovCommCount : public JobFixture {
protected:
    void SetUp() override
    {
        JobFixture::SetUp();
        pending().clear();
        installMovCommHostSource(takePending);
    }
    void TearDown() override
    {
        installMovCommHostSource(nullptr);
        pending().clear();
    }
};

}  // namespace

TEST_F(MovCommCount, CountsThePointsOfTheRecordMovedTo)
{
    struct Case {
        const char* name;
        int moveKind;
        int points;
        int planned;
    } cases[] = {
        {"joint moves", 1, 3, 3},
        {"straight lines", 2, 2, 2},
        {"one spline", 3, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.moves.clear();
        pending().push_back(record(c.moveKind, c.points));
        ASSERT_TRUE(runJob("MOVCOMM  MovJ VJ = 20 % PL = 0 ACC = 10 DEC = 10 0\n"));
        EXPECT_EQ(static_cast<int>(host.moves.size()), c.planned);
        EXPECT_EQ(movCommPointCount(1), c.points);
    }
    // The next record counts from its own start.
    pending().push_back(record(1, 1));
    ASSERT_TRUE(runJob("MOVCOMM  MovJ VJ = 20 % PL = 0 ACC = 10 DEC = 10 0\n"));
    EXPECT_EQ(movCommPointCount(1), 1);
    EXPECT_EQ(movCommPointCount(0), 0);
    EXPECT_EQ(movCommPointCount(5), 0);
}

TEST_F(MovCommCount, AStoppedRunCountsOnlyThePointsItReached)
{
    pending().push_back(record(1, 3));
    int planned = 0;
    host.onPlan = [&](FakeRunHost& h) {
        if (++planned == 2) h.cancel = true;
    };
    ASSERT_TRUE(runJob("MOVCOMM  MovJ VJ = 20 % PL = 0 ACC = 10 DEC = 10 0\n"));
    EXPECT_EQ(movCommPointCount(1), 1);
}
