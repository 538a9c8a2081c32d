// The user command codes and the user-defined instruction on the shipped daemon, where no
// linked program has registered a handler: the commands are ignored and the instruction is
// refused with its message.
#include <json/value.h>

#include <string>

#include "sample_cell_daemon.h"

namespace {

using daemontest::SampleCellPendantTest;

constexpr int kUserDefineNotFound = 0x166E;

std::string userDefineJob()
{
    return "//DIR\n//JOB\n//NAME UDEF\n//POS\n///NPOS 0,0,0,0,0,0\n//INSTRUCTION\n///DATE 2026.12.16 09:00:00\n"
           "ROBOTTYPE = [R_GENERAL_6S]\nDOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
           "USERDEFINE ID = 7\nEND\n";
}

class UserCommandsDaemon : public SampleCellPendantTest {};

TEST_F(UserCommandsDaemon, UnhandledUserCommandsAreIgnoredAndUserDefinedLinesRefused)
{
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/UDEF.JBR"), userDefineJob()));
    start();
    if (HasFatalFailure()) return;

    // Every user code without a handler: no reply, the link goes on answering.
    for (int code = 0x9200; code <= 0x920E; ++code)
        ASSERT_TRUE(pendant.send(static_cast<uint16_t>(code), R"({"a":1})"));
    const Json::Value mode = ask(0x2102, "{}", 0x2103);
    EXPECT_EQ(mode["mode"].asInt(), 0);
    for (const pendanttest::Frame& f : pendant.frames())
        EXPECT_FALSE(f.command >= 0x9200 && f.command <= 0x920E) << std::hex << f.command;

    // Run mode, servo ready, then the job with the USERDEFINE line.
    size_t at = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, at, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, 10000));
    at = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, at, daemontest::servoStatus(1), 10000)) << logSinceLaunch();
    at = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"jobname":"UDEF","line":1,"robot":1,"teachState":2})"));
    EXPECT_TRUE(pendant.waitFrame(
        0x2b03, at, [](const Json::Value& v) { return v["code"].asInt() == kUserDefineNotFound; }, 30000))
        << logSinceLaunch();
}

}  // namespace
