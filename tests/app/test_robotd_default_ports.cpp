// The daemon's defaults: without the environment's settings, or with settings it refuses, it
// serves the pendant on port 6000 and logs through the default log objects.
#include <sys/ipc.h>
#include <sys/sem.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "daemon_fixture.h"

namespace {

using daemontest::kCommandPort;

class DefaultPortsTest : public daemontest::FixedPortsDaemonTest {};

TEST_F(DefaultPortsTest, ServesPort6000WithTheDefaultLogObjectsAlsoWhenTheSettingsAreRefused)
{
    ASSERT_EQ(kCommandPort, 6000);
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"ROBOTD_COMMAND_PORT", "70000"}, {"ROBOTD_LOG_NOTICE", "../notice"}, {"ROBOTD_LOG_LOCK_KEY", "0"}};
    for (bool withRefused : {false, true}) {
        SCOPED_TRACE(withRefused ? "refused settings" : "no settings");
        for (const auto& setting : refused) {
            if (withRefused) {
                ASSERT_EQ(::setenv(setting.first.c_str(), setting.second.c_str(), 1), 0);
            }
        }
        launchUntilStarted();
        pendanttest::PendantClient pendant;
        EXPECT_TRUE(pendant.connectWithin(kCommandPort, 30000)) << outputSinceLaunch();
        pendant.close();
        EXPECT_TRUE(daemontest::exists("/dev/shm/sem.output_notice"));
        EXPECT_GE(::semget(0x19910612, 0, 0), 0);
        const std::string out = outputSinceLaunch();
        for (const auto& setting : refused) {
            const std::string line = setting.first + "=\"" + setting.second + "\" ignored, the default is kept";
            EXPECT_EQ(out.find(line) != std::string::npos, withRefused) << out;
        }
        stopDaemon();
    }
    for (const auto& setting : refused) ::unsetenv(setting.first.c_str());
}

}  // namespace
