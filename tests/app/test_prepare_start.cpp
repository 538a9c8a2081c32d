/*
 * Runs the controller's start-up logging and reads the log file back to check its first four lines
 * in order; a second test takes the version text apart piece by piece. Log output arrives
 * asynchronously, so the first test waits for a late line and shuts the logger down before
 * reading.
 */
#include "app/start_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../foundation/test_elog_env.h"
#include "foundation/controller_state.h"
#include "foundation/util/build_info.h"

namespace {

// Splits at the newline only, so a carriage return stays at the end of each line for the banner
// test to check.
std::vector<std::string> logLines()
{
    std::vector<std::string> lines;
    std::istringstream in(testsupport::readFile("log/logInfo.0"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(PrepareStart, LogsTheBannerLinesInOrder)
{
    testsupport::TempDir dir(true);
    elogtest::useOwnIpcNames();
    // Set before the start because the third expected banner line quotes this id.
    setControllerId("test-controller-id");
    prepareStart();
    // The save task logs its start line once; the logger is taken down only after that line,
    // and one more line through the logger's lock orders the task's logging before it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (testsupport::readFile("log/logInfo.0").find("启动文件缓存功能轮询任务") == std::string::npos &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    log_i("startup", "test end");
    elog_deinit();  // drains the ring and ends the writer process
    sys::logShm().removeObjects();

    const std::vector<std::string> lines = logLines();
    const char* expected[] = {
        "****************控制器开始初始化。********************",
        "BIOS TIME : ",
        "获取本机唯一标识符为\"test-controller-id\"",
        "本机版本号为\"",
    };
    ASSERT_GE(lines.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i].rfind("I/startup    [", 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].back(), '\r');
    }
}

TEST(PrepareStart, VersionTextJoinsTagBuildTimeAndVersion)
{
    const std::string text = versionText();
    const std::string tag = build_info::kBuildTag;
    // Must hold before the substr below, which throws if the text is shorter than the tag plus its
    // dash.
    ASSERT_EQ(text.rfind(tag + "-", 0), 0u);
    const std::string rest = text.substr(tag.size() + 1);
    // 14 digits, a dash and the five characters of 3.7.1 make 20.
    ASSERT_EQ(rest.size(), 14u + 1 + 5);
    for (size_t i = 0; i < 14; ++i) EXPECT_TRUE(rest[i] >= '0' && rest[i] <= '9') << rest;
    EXPECT_EQ(rest.substr(14), "-3.7.1");
}
