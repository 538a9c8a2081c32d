// A stand-in's warning appears at its first call only, for each stand-in of its own.
#include "foundation/log/stand_in.h"

#include <string>
#include <thread>
#include <vector>

#include "test_elog_env.h"

namespace {

// Each search resumes one character after the last match, so overlapping matches count too: "aa"
// occurs twice in "aaa".
int occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

using elogtest::ElogTest;

TEST_F(ElogTest, EachStandInWarnsOnceWhateverTheCallsAndThreads)
{
    startDirect();
    // Static, so the lambda can use them without a capture, and each name keeps one address
    // through all calls.
    static const char first[] = "firstStandIn";
    static const char second[] = "secondStandIn";
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([] {
            for (int i = 0; i < 100; ++i) {
                logStandInOnce(first, "the first feature is not built");
                logStandInOnce(second, "the second feature is not built");
            }
        });
    for (std::thread& c : callers) c.join();
    const std::string log = elogtest::logText();
    // Each name is logged 4 * 100 = 400 times, yet only two warning lines may appear in total. The
    // next two checks show that they are one for each name.
    EXPECT_EQ(occurrences(log, "W/standIn    ["), 2) << log;
    EXPECT_EQ(occurrences(log, "firstStandIn: the first feature is not built"), 1) << log;
    EXPECT_EQ(occurrences(log, "secondStandIn: the second feature is not built"), 1) << log;
}
