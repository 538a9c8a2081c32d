#include "platform/rtc.h"

#include <sys/wait.h>
#include <unistd.h>
#include <thread>

#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

TEST(PortRtc, ReadsNothingWithoutPortAccess)
{
    // Without a granted access() on the reading thread a port read would kill the process;
    // it must give 0. A fresh thread has asked for nothing yet.
    std::thread([] {
        sys::PortRtc rtc;
        EXPECT_EQ(rtc.readRegister(0), 0);
        if (!rtc.access()) {
            EXPECT_EQ(rtc.readRegister(9), 0);
        }
    }).join();
}

TEST(PortRtc, UnprivilegedProcessIsRefused)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
#if defined(__x86_64__) || defined(__i386__)
        ::iopl(0);  // an inherited level would survive the user change
#endif
        if (::getuid() == 0 && ::setuid(65534) != 0) ::_exit(2);
        sys::PortRtc rtc;
        const bool refused = !rtc.access() && rtc.readRegister(0) == 0;
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PortRtc, ThisMachineGivesAPlausibleSecondsRegister)
{
    sys::PortRtc rtc;
    if (!rtc.access()) GTEST_SKIP() << "no port IO here";
    const uint8_t sec = rtc.readRegister(0);
    EXPECT_LT(sec >> 4, 6);
    EXPECT_LT(sec & 0x0F, 10);
}

TEST(RtcSeam, InstallAndRestore)
{
    sys::TableRtc table;
    table.registers[9] = 0x21;
    sys::setRtc(&table);
    EXPECT_TRUE(sys::rtc().access());
    EXPECT_EQ(sys::rtc().readRegister(9), 0x21);
    sys::setRtc(nullptr);
    EXPECT_NE(dynamic_cast<sys::PortRtc*>(&sys::rtc()), nullptr);
}
