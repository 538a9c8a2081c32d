// The value an ARCBUILTIN line hands its custom function of the weld machine: the function takes
// the value's integer part, so a value beyond 32 bits stops the job with the weld's data
// message instead of being sent as some other number.
#include <json/value.h>

#include <string>

#include "sample_cell_daemon.h"

namespace daemontest {
namespace {

constexpr int kBadBuiltinData = 0x6343;

class ArcBuiltinDaemon : public SampleCellPendantTest {};

TEST_F(ArcBuiltinDaemon, AValueBeyondThirtyTwoBitsStopsTheJobWithItsMessage)
{
    writeJob("BIG", "ARCBUILTIN ID = 0 3000000000.0\nTIMER T = 0.1\n");
    writeJob("FITS", "ARCBUILTIN ID = 0 2147483647\nTIMER T = 0.1\n");
    start();
    if (HasFatalFailure()) return;
    setMode(2);
    if (HasFatalFailure()) return;
    servoOn();
    if (HasFatalFailure()) return;
    struct Case {
        const char* job;
        bool refused;
    };
    for (const Case& c : {Case{"BIG", true}, Case{"FITS", false}}) {
        SCOPED_TRACE(c.job);
        const size_t run = startJob(c.job);
        ASSERT_TRUE(jobStatusSeen(run, 2, kWaitMs)) << logSinceLaunch();
        ASSERT_TRUE(jobStatusSeen(run, 0, 60000)) << logSinceLaunch();
        // A code nothing handles: its report comes behind every message sent before it.
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x1234, ""));
        ASSERT_TRUE(pendant.waitFrame(
            0x2b03, mark, [](const Json::Value& m) { return m["param"][0].asInt() == 0x1234; }, kWaitMs));
        EXPECT_EQ(messagesOf(run, kBadBuiltinData).size(), c.refused ? 1u : 0u) << logSinceLaunch();
        if (c.refused) {
            servoOn();
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
}  // namespace daemontest
