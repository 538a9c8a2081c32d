// The polishing runs on a fake job manager: the pairing checks with their messages and lines,
// the first-motion rule, the moves of an edge with their speeds, and the ends of an edge
// that never started or that a stop cut short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../interpreter/job_fixture.h"
#include "crafts/polish.h"
#include "crafts/polish_runs.h"

namespace {

// The eighth value is the x of the target, the 100 that the planned moves are compared with.
const char* const kPolishPositions = "P001 = 1,1,0,0,0,0,0,100,0,0,0,0,0,0\n";

class PolishRuns : public testsupport::JobFixture {
protected:
    // The base fixture is set up first, since the host and the pendant used below come from it.
    // The edge's state is held outside the fixture, so it can outlast a test and is ended here.
    void SetUp() override
    {
        JobFixture::SetUp();
        PolishSpace::registerPolishRuns();
        // The robot stands at the base origin (the fake adds 1000 for the base frame).
        host.current = std::vector<double>(7, -1000.0);
        // A run before may have left the edge in work.
        if (PolishSpace::Polish* p = PolishSpace::polishOf(0)) (void)p->terminateGrinding();
        // Taken last, so that messages sent during the set-up do not count as the test's own.
        m_first = pendant.codes().size();
    }
    // Checks and runs the job with the taught positions; false when the check refused it.
    bool runPolishJob(const std::string& body)
    {
        bool ok = false;
        auto run = prepare(body, ok, kPolishPositions);
        // The result tells only whether the check passed. What goes wrong while the job runs shows
        // in the messages and in quitJob.
        if (ok) interp::jobRun(*run, 1);
        return ok;
    }
    // The recorder keeps adding up over a test. A test that runs a second job moves m_first
    // forward, or the first job's messages would be counted again.
    std::vector<int> newCodes()
    {
        const std::vector<int> all = codes();
        return std::vector<int>(all.begin() + static_cast<long>(m_first), all.end());
    }
    size_t m_first = 0;
};

TEST_F(PolishRuns, ChecksPairEachEdgeWithItsEndOfTheSameCraft)
{
    // The edges are plain character pointers, which cannot be added to one another. A row
    // therefore needs a std::string as one of its first two parts, which is why some rows wrap
    // edge1.
    const char* edge1 = "POLISH_EDGE P001 V = 100 mm/s PL = 0 ACC = 30 DEC = 30 T = 1 ID = 1 ANGLE = 0 0\n";
    const char* edge2 = "POLISH_EDGE P001 V = 100 mm/s PL = 0 ACC = 30 DEC = 30 T = 1 ID = 2 ANGLE = 0 0\n";
    const std::string cont1 = "POLISH_CONTINUE ID = 1 TIMES = 1 ANGLE = 0 0\n";
    const std::string cont2 = "POLISH_CONTINUE ID = 2 TIMES = 1 ANGLE = 0 0\n";
    const std::string off1 = "POLISH_OFF ID = 1\n";
    const std::string off3 = "POLISH_OFF ID = 3\n";
    const struct {
        const char* name;
        std::string body;
        int code;  // 0: passes
        std::string line;  // shown in error
        int mode = 2;
    } cases[] = {
        {"paired", edge1 + cont1 + off1, 0, ""},
        {"end of another craft", edge2 + off3, 0x638E, "main:1"},
        {"continue of another craft", edge1 + cont2 + off1, 0x638E, "main:1"},
        {"no end", edge1 + std::string("TIMER T = 1\n"), 0x638D, "main:1"},
        {"edge before the end", edge1 + std::string(edge1) + off1, 0x638D, "main:1"},
        {"continue first", cont1 + std::string(edge1) + off1, 0x6391, "main:1"},
        {"continue after an end", edge1 + off1 + cont1 + off1, 0x6391, "main:3"},
        {"end alone", "TIMER T = 1\n" + off1, 0x6391, "main:2"},
        {"end alone in teach mode", "TIMER T = 1\n" + off1, 0, "", 0},
        {"undefined global target",
         "POLISH_EDGE G005 V = 100 mm/s PL = 0 ACC = 30 DEC = 30 T = 1 ID = 1 ANGLE = 0 0\n" + off1, 0x1612, "main:1"},
    };
    for (const auto& c : cases) {
        setMode(c.mode);
        host.shownLines.clear();
        // Codes add up over the cases, so a case looks at the part after this count. The shown
        // lines are cleared instead.
        const size_t before = codes().size();
        bool ok = false;
        writeJob("main", c.body, kPolishPositions);
        auto run = open("main");
        // The check runs alone here; no job is started, so the codes come from the pairing rules
        // and not from motion.
        ok = interp::preCheckRunList(*run);
        EXPECT_EQ(ok, c.code == 0) << c.name;
        const std::vector<int> all = codes();
        const std::vector<int> sent(all.begin() + static_cast<long>(before), all.end());
        if (c.code == 0) {
            EXPECT_TRUE(sent.empty()) << c.name;
            continue;
        }
        // Exactly one message is expected, also where several lines of a job are out of place.
        ASSERT_EQ(sent, std::vector<int>{c.code}) << c.name;
        ASSERT_FALSE(host.shownLines.empty()) << c.name;
        EXPECT_EQ(host.shownLines.back(), c.line) << c.name;
    }
    // The mismatch names the edge's craft.
    setMode(2);
    // The edge is of craft 2 and the end of craft 3, so finding 2 in the text tells which of them
    // is named.
    bool ok = true;
    (void)prepare(edge2 + off3, ok, kPolishPositions);
    const std::string text = pendant.messages().back().record.text;
    EXPECT_TRUE(text.find("打磨2") != std::string::npos || text.find("polish 2") != std::string::npos) << text;
}

TEST_F(PolishRuns, AnEdgeMovesInStraightLinesAtItsSpeedsAndReportsItsLineOnce)
{
    // With the ratio 0.5, V = 100 gives 50. ACC = 50 percent of 2000 is 1000, halved to 500; DEC =
    // 40 percent of 3000 is 1200, halved to 600. The two limits differ, so a deceleration taken
    // from the acceleration limit would show as 400. The jerk is half of 10000.
    host.rs.speedRatio = 0.5;
    host.rs.maxCartAcc = 2000;
    host.is.maxCartDec = 3000;
    host.is.maxCartJerk = 10000;
    // Without this the edge would count as the first motion and be refused with 0x638F.
    host.rs.firstMotionPending = false;
    ASSERT_TRUE(
        runPolishJob("POLISH_EDGE P001 V = 100 mm/s PL = 0 ACC = 50 DEC = 40 T = 3 ID = 1 ANGLE = 0 0\n"
                     "POLISH_CONTINUE ID = 1 TIMES = 1 ANGLE = 0 0\nPOLISH_OFF ID = 1\n"));
    EXPECT_TRUE(newCodes().empty());
    // Three passes from where the robot stands (0, 0, 0) to the target (100, 0, 0), one more.
    const std::vector<double> xs = {0, 100, 0, 100, 100, 0};
    // An edge plans a move to its start and one for each pass: T = 3 gives 0, 100, 0, 100. The
    // continue starts where that ended, at 100, and makes its pass back to 0.
    ASSERT_EQ(host.moves.size(), xs.size());
    for (size_t i = 0; i < xs.size(); ++i) {
        const testsupport::PlannedMove& m = host.moves[i];
        EXPECT_EQ(m.kind, 2) << i;
        EXPECT_NEAR(m.values[0], xs[i], 1e-9) << i;
        EXPECT_EQ(m.coordType, 1);
        EXPECT_EQ(m.unit, 1);
        EXPECT_DOUBLE_EQ(m.first.speed, 50);
        EXPECT_DOUBLE_EQ(m.first.acc, 500);
        EXPECT_DOUBLE_EQ(m.first.dec, 600);
        EXPECT_DOUBLE_EQ(m.first.jerk, 5000);
        EXPECT_DOUBLE_EQ(m.second.speed, 20);
        EXPECT_DOUBLE_EQ(m.second.acc, 50);
        EXPECT_DOUBLE_EQ(m.second.dec, 50);
        EXPECT_DOUBLE_EQ(m.second.jerk, 360);
    }
    // One line each: the moves of a path report nothing of their own.
    EXPECT_EQ(host.reportedLines(), 3);
    // Both flags have to be down once the edge has ended, or later moves would still be treated as
    // part of it.
    EXPECT_FALSE(host.rs.polishActive.load());
    EXPECT_FALSE(host.rs.suppressDoneReport.load());
}

TEST_F(PolishRuns, TheFirstMotionMayBeAnEdgeOnlyAfterAnEnduntil)
{
    const std::string edge = "POLISH_EDGE P001 V = 100 mm/s PL = 0 ACC = 30 DEC = 30 T = 1 ID = 1 ANGLE = 0 0\n";
    host.rs.firstMotionPending = true;
    // The check passes, since the edge is paired with its end. The first-motion rule is applied
    // when the edge runs, so the refusal appears as a message and a set quitJob.
    ASSERT_TRUE(runPolishJob(edge + "POLISH_OFF ID = 1\n"));
    EXPECT_EQ(newCodes(), std::vector<int>{0x638F});
    EXPECT_TRUE(host.moves.empty());
    EXPECT_TRUE(host.rs.quitJob.load());

    // The refused job left quitJob set. It is cleared, and the pending flag raised again, so that
    // the next job starts under the same conditions.
    host.rs.quitJob = false;
    host.rs.firstMotionPending = true;
    m_first = codes().size();
    ASSERT_TRUE(runPolishJob("UNTIL (I001 == 1)\nENDUNTIL\n" + edge + "POLISH_OFF ID = 1\n"));
    // gtest evaluates the streamed part only on failure, so the first element is not touched while
    // the list is empty.
    EXPECT_TRUE(newCodes().empty()) << newCodes()[0];
    // The refused job planned nothing, so both moves are this job's: to the start, then one pass.
    EXPECT_EQ(host.moves.size(), 2u);
    EXPECT_FALSE(host.rs.firstMotionPending.load());

    // POLISH_CONTINUE as the first motion after a jump over its edge.
    host.rs.quitJob = false;
    // The check goes by the order of the lines and not by the jump, so this job passes it. The
    // continue is then met with no edge run before it, which has its own code, 0x6392, beside the
    // edge's 0x638F.
    host.rs.firstMotionPending = true;
    m_first = codes().size();
    ASSERT_TRUE(runPolishJob("JUMP *PAST\n" + edge +
                             "LABEL *PAST\nPOLISH_CONTINUE ID = 1 TIMES = 1 ANGLE = 0 0\n"
                             "POLISH_OFF ID = 1\n"));
    EXPECT_EQ(newCodes(), std::vector<int>{0x6392});
}

TEST_F(PolishRuns, TheEndOfAnEdgeNeverStartedStopsTheJobAndAStopCutsThePassesShort)
{
    // The pending flag is down, so that the first-motion rule does not answer before the missing
    // edge does.
    host.rs.firstMotionPending = false;
    ASSERT_TRUE(
        runPolishJob("JUMP *PAST\n"
                     "POLISH_EDGE P001 V = 100 mm/s PL = 0 ACC = 30 DEC = 30 T = 1 ID = 4 ANGLE = 0 0\n"
                     "LABEL *PAST\nPOLISH_OFF ID = 4\nTIMER T = 1\n"));
    EXPECT_EQ(newCodes(), std::vector<int>{0x638C});
    EXPECT_TRUE(host.rs.quitJob.load());
    // The TIMER after the end would have left a wait here, so the job did stop at POLISH_OFF.
    EXPECT_TRUE(host.waited.empty());
    const std::string text = pendant.messages().back().record.text;
    EXPECT_TRUE(text.find("POLISH_EDGE(4)") != std::string::npos) << text;

    // A stop after the second move: the edge stays inactive and its line is not reported.
    host.rs.quitJob = false;
    host.moves.clear();
    m_first = codes().size();
    // The cancel is raised while the second move is planned. T = 5 would plan six moves, so a
    // count of two shows that the passes stop at once.
    host.onPlan = [](testsupport::FakeRunHost& h) {
        if (h.moves.size() == 2) h.cancel = true;
    };
    // Lines reported by the earlier job are in the count too, so the stopped job is compared with
    // this value and not with zero.
    const int reported = host.reportedLines();
    ASSERT_TRUE(
        runPolishJob("POLISH_EDGE P001 V = 100 mm/s PL = 0 ACC = 30 DEC = 30 T = 5 ID = 1 ANGLE = 0 0\n"
                     "POLISH_OFF ID = 1\n"));
    EXPECT_EQ(host.moves.size(), 2u);
    EXPECT_EQ(host.reportedLines(), reported);
    // POLISH_OFF was not carried out, so the stopped edge itself has to put the flags back.
    EXPECT_FALSE(host.rs.polishActive.load());
    EXPECT_FALSE(host.rs.suppressDoneReport.load());
    PolishSpace::Polish* polish = PolishSpace::polishOf(0);
    // An ASSERT, because the pointer is used on the next line.
    ASSERT_NE(polish, nullptr);
    EXPECT_FALSE(polish->edgeActive());
}

}  // namespace
