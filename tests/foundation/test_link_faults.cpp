// A fault that repeats on one link logs its first occurrence through the caller and then at
// most one summing-up line a second per kind; reconnect waits double and start again after a
// link that held. Driven by a virtual clock.
#include "foundation/log/link_faults.h"

#include <string>
#include <vector>

#include "platform/os_clock.h"
#include "test_elog_env.h"

namespace {

int occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

int faultsLines(const std::string& log) { return occurrences(log, "link 4: "); }

class LinkFaultsTest : public elogtest::ElogTest {
protected:
    void SetUp() override
    {
        elogtest::ElogTest::SetUp();
        os::installClock(&m_clock);
        startDirect();
    }
    void TearDown() override
    {
        os::installClock(nullptr);
        elogtest::ElogTest::TearDown();
    }
    os::VirtualClock m_clock;
};

}  // namespace

TEST_F(LinkFaultsTest, AFloodGivesOneFirstAndOneLineASecondPerKind)
{
    LinkFaults faults("linkTest", "link 1");
    int firsts = 0;
    // 10 000 bad frames and 10 000 bad lengths over 5 s.
    for (int i = 0; i < 10000; ++i) {
        if (faults.fault(0, "bad frame")) ++firsts;
        if (faults.fault(1, "bad length")) ++firsts;
        if (i % 20 == 19) m_clock.advanceMs(10);
    }
    EXPECT_EQ(firsts, 2);
    EXPECT_EQ(faults.episodeCount(0), 10000);
    EXPECT_EQ(faults.episodeCount(1), 10000);
    // One line a second for each kind: 5 s, 4 or 5 lines each.
    const std::string log = elogtest::logText();
    EXPECT_GE(occurrences(log, "\"bad frame\""), 4) << log;
    EXPECT_LE(occurrences(log, "\"bad frame\""), 5) << log;
    EXPECT_GE(occurrences(log, "\"bad length\""), 4) << log;
    EXPECT_LE(occurrences(log, "\"bad length\""), 5) << log;
    EXPECT_EQ(occurrences(log, "link 1: "), faults.summaryLines());
}

TEST_F(LinkFaultsTest, RecoveryEndsTheEpisodeWithTheRestOfTheCount)
{
    LinkFaults faults("linkTest", "link 2");
    EXPECT_TRUE(faults.fault(3, "peer closed"));
    EXPECT_FALSE(faults.fault(3, "peer closed"));
    EXPECT_FALSE(faults.fault(3, "peer closed"));
    EXPECT_EQ(elogtest::logText().find("link 2"), std::string::npos);
    m_clock.advanceMs(1000);
    faults.recovered();
    EXPECT_EQ(faults.episodeCount(3), 0);
    const std::string log = elogtest::logText();
    EXPECT_EQ(occurrences(log, "link 2: 2 more of \"peer closed\" in 1000 ms, then the link worked again"), 1) << log;
    // A new episode a second after the last line: told again.
    m_clock.advanceMs(1000);
    EXPECT_TRUE(faults.fault(3, "peer closed"));
    // A recovery of one kind leaves the others open.
    EXPECT_TRUE(faults.fault(4, "bad frame"));
    faults.recovered(4);
    EXPECT_FALSE(faults.fault(3, "peer closed"));
    EXPECT_EQ(faults.episodeCount(3), 2);
    EXPECT_EQ(faults.summaryLines(), 1);
    // A kind out of range shares the last one and never writes out of bounds.
    EXPECT_TRUE(faults.fault(99, "other"));
    EXPECT_FALSE(faults.fault(-1, "other"));
    EXPECT_EQ(faults.episodeCount(LinkFaults::KINDS - 1), 2);
}

TEST_F(LinkFaultsTest, GoodAndBadFramesInTurnStillGiveOneLineASecond)
{
    LinkFaults faults("linkTest", "link 3");
    int firsts = 0;
    // 3 s of a bad frame then a good one, 1000 pairs a second.
    for (int i = 0; i < 3000; ++i) {
        if (faults.fault(0, "bad frame")) ++firsts;
        faults.recovered();
        m_clock.advanceMs(1);
    }
    EXPECT_GE(firsts, 3);
    EXPECT_LE(firsts, 4);
    // The first of each second and at most one summing-up line a second: no count is lost.
    const std::string log = elogtest::logText();
    EXPECT_LE(faults.summaryLines(), 4) << log;
    EXPECT_GE(faults.summaryLines(), 2) << log;
    EXPECT_NE(log.find("link 3: 999 more of \"bad frame\""), std::string::npos) << log;
}

TEST_F(LinkFaultsTest, AValueThatChattersGivesItsCountAndLastValueASecondAndTheTimerTellsTheEnd)
{
    LinkFaults changes("linkTest", "link 4");
    // 2.5 s of a signal that changes every millisecond (1 last), the timer looking every 250 ms.
    int firsts = 0;
    for (int i = 0; i <= 2500; ++i) {
        if (changes.fault(0, "signal", (i + 1) % 2)) ++firsts;
        m_clock.advanceMs(1);
        if (i % 250 == 249) changes.tick();
    }
    EXPECT_EQ(firsts, 1);
    std::string log = elogtest::logText();
    EXPECT_EQ(faultsLines(log), 2) << log;
    EXPECT_NE(log.find("link 4: 999 more of \"signal\" in 1000 ms, last value 0"), std::string::npos) << log;
    EXPECT_NE(log.find("link 4: 1000 more of \"signal\" in 1000 ms, last value 0"), std::string::npos) << log;
    // The changes stop: the timer tells the rest with the last value, a second after the last
    // line.
    changes.tick();
    EXPECT_EQ(changes.summaryLines(), 2);
    m_clock.advanceMs(500);
    changes.tick();
    log = elogtest::logText();
    EXPECT_NE(log.find("link 4: 501 more of \"signal\" in 1001 ms, last value 1"), std::string::npos) << log;
    // A second without a change ends the episode: the next change is told in full again, and a
    // kind without values keeps its words.
    m_clock.advanceMs(1000);
    changes.tick();
    EXPECT_EQ(changes.episodeCount(0), 0);
    EXPECT_TRUE(changes.fault(0, "signal", 7));
    EXPECT_TRUE(changes.fault(1, "bad frame"));
    EXPECT_FALSE(changes.fault(1, "bad frame"));
    m_clock.advanceMs(1000);
    changes.tick();
    log = elogtest::logText();
    const std::string badFrames = "link 4: 1 more of \"bad frame\" in 1000 ms";
    const size_t at = log.find(badFrames);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log[at + badFrames.size()], ',') << log;
    EXPECT_EQ(changes.summaryLines(), 4);
}

TEST_F(LinkFaultsTest, ReconnectWaitsDoubleToTheMaximumAndALinkThatHeldStartsThemAgain)
{
    ReconnectBackoff backoff(100, 3200, 2000);
    std::vector<int> waits;
    for (int i = 0; i < 8; ++i) {
        waits.push_back(backoff.nextWaitMs());
        // A peer that accepts and closes at once: no reset.
        backoff.connected();
        backoff.dropped();
    }
    EXPECT_EQ(waits, (std::vector<int>{100, 200, 400, 800, 1600, 3200, 3200, 3200}));
    // A link up for less than the hold time leaves the waits where they are ...
    backoff.connected();
    m_clock.advanceMs(1999);
    EXPECT_FALSE(backoff.dropped());
    EXPECT_EQ(backoff.nextWaitMs(), 3200);
    // ... one that held starts them again.
    backoff.connected();
    m_clock.advanceMs(2000);
    EXPECT_TRUE(backoff.dropped());
    EXPECT_EQ(backoff.nextWaitMs(), 100);
    EXPECT_EQ(backoff.nextWaitMs(), 200);
    // A drop without a connect counts as a failed attempt.
    EXPECT_FALSE(backoff.dropped());
    EXPECT_EQ(backoff.nextWaitMs(), 400);
    backoff.reset();
    EXPECT_EQ(backoff.nextWaitMs(), 100);
}
