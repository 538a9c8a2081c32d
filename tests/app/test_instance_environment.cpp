// The environment settings that let controllers run side by side: what each accepts, and
// that a refused value keeps the default with one line saying so.
#include "app/instance_environment.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Feeds a table of made-up environments to readInstanceEnvironment through a lookup callback, so
// the process's real environment is neither read nor changed. Each row holds the variables set and
// the four settings expected back, plus the number of complaint lines. One loop checks every row
// the same way, so a new rule needs only a new row.
struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    int port;
    std::string notice;
    int lockKey;
    int complaints;
    // Last and defaulted, so rows that leave it out expect 5000.
    int filePort = 5000;
};

TEST(InstanceEnvironment, TakesValidSettingsAndKeepsTheDefaultForOthers)
{
    // The lock key expected wherever a row sets none or has its own refused.
    const int kKey = 0x19910612;
    const Case cases[] = {
        {"nothing set", {}, 6000, "output_notice", kKey, 0},
        {"all set",
         {{"ROBOTD_COMMAND_PORT", "20123"},
          {"ROBOTD_LOG_NOTICE", "/robotd-a.1"},
          {"ROBOTD_LOG_LOCK_KEY", "0x40000041"}},
         20123,
         "/robotd-a.1",
         0x40000041,
         0},
        {"file port", {{"ROBOTD_FILE_PORT", "20124"}}, 6000, "output_notice", kKey, 0, 20124},
        {"file port refused", {{"ROBOTD_FILE_PORT", "5000x"}}, 6000, "output_notice", kKey, 1},
        {"decimal and negative key", {{"ROBOTD_LOG_LOCK_KEY", "-7"}}, 6000, "output_notice", -7, 0},
        {"port bounds", {{"ROBOTD_COMMAND_PORT", "65535"}}, 65535, "output_notice", kKey, 0},
        {"port 0", {{"ROBOTD_COMMAND_PORT", "0"}}, 6000, "output_notice", kKey, 1},
        {"port too large", {{"ROBOTD_COMMAND_PORT", "65536"}}, 6000, "output_notice", kKey, 1},
        {"port with text", {{"ROBOTD_COMMAND_PORT", "60o0"}}, 6000, "output_notice", kKey, 1},
        {"port with blank", {{"ROBOTD_COMMAND_PORT", " 6001"}}, 6000, "output_notice", kKey, 1},
        {"port empty", {{"ROBOTD_COMMAND_PORT", ""}}, 6000, "output_notice", kKey, 1},
        {"notice path", {{"ROBOTD_LOG_NOTICE", "../x"}}, 6000, "output_notice", kKey, 1},
        {"notice inner slash", {{"ROBOTD_LOG_NOTICE", "/a/b"}}, 6000, "output_notice", kKey, 1},
        {"notice only slash", {{"ROBOTD_LOG_NOTICE", "/"}}, 6000, "output_notice", kKey, 1},
        {"notice too long", {{"ROBOTD_LOG_NOTICE", std::string(201, 'n')}}, 6000, "output_notice", kKey, 1},
        {"private key", {{"ROBOTD_LOG_LOCK_KEY", "0"}}, 6000, "output_notice", kKey, 1},
        {"key too large", {{"ROBOTD_LOG_LOCK_KEY", "0x100000000"}}, 6000, "output_notice", kKey, 1},
        {"all refused",
         {{"ROBOTD_COMMAND_PORT", "x"}, {"ROBOTD_LOG_NOTICE", "a b"}, {"ROBOTD_LOG_LOCK_KEY", "+1"}},
         6000,
         "output_notice",
         kKey,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string complaints;
        const InstanceEnvironment env = readInstanceEnvironment(
            [&](const char* name) {
                // Null stands for an unset variable and differs from an empty one: "nothing set"
                // expects 0 complaints, "port empty" expects 1. The pointer given back points into
                // the row's own map, which outlives the call.
                const auto it = c.env.find(name);
                return it == c.env.end() ? nullptr : it->second.c_str();
            },
            complaints);
        EXPECT_EQ(env.commandPort, c.port);
        EXPECT_EQ(env.filePort, c.filePort);
        EXPECT_EQ(env.logNotice, c.notice);
        EXPECT_EQ(env.logLockKey, c.lockKey);
        int lines = 0;
        // Counts line feeds, so a complaint has to end its line to be counted: "all refused" needs
        // 3. For "file port refused" this count is what shows the refusal, since reading 5000 out
        // of "5000x" would give the default port too.
        for (char ch : complaints) lines += ch == '\n' ? 1 : 0;
        EXPECT_EQ(lines, c.complaints) << complaints;
        if (c.complaints > 0) {
            // Looks for the wording once; the count above covers the number of lines.
            EXPECT_NE(complaints.find("ignored, the default is kept"), std::string::npos);
        }
    }
}

}  // namespace
