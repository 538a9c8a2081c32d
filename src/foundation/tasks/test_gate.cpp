/*
 * Reads the step file afresh at each look, so a test can hold or release a running task just by
 * rewriting it.
 */
#include "foundation/tasks/test_gate.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "foundation/log/elog.h"

namespace testgate {

namespace {

const char* gateFile()
{
    // The environment is read once, at the first call; an empty value counts as unset.
    static const char* const path = [] {
        const char* p = std::getenv("ROBOTD_TEST_GATE");
        return p != nullptr && *p != '\0' ? p : nullptr;
    }();
    return path;
}

}  // namespace

bool enabled() { return gateFile() != nullptr; }

std::string named()
{
    if (gateFile() == nullptr) return std::string();
    std::ifstream in(gateFile());
    std::string word;
    if (!(in >> word)) return std::string();
    return word;
}

void holdWhileNamed(const char* tag, int robot, const char* step)
{
    if (named() != step) return;
    log_i(tag, "测试闸门:机器人%d停在%s", robot, step);
    // The steady clock keeps the one-minute limit unaffected by changes to the system time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (named() == step && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    log_i(tag, "测试闸门:机器人%d在%s放开", robot, step);
}

}  // namespace testgate
