/*
 * Runs the serial-port functions over a pseudo-terminal pair kept alive by a child socat process,
 * and checks the termios settings they make, both on plain records and on an opened port. Port
 * numbers become device names through the serial prefix in sys::paths(), which tests point at a
 * temporary directory and put back afterwards. Timing checks use wide upper bounds, chosen so that
 * they still tell one time-out from the other.
 */
#include "foundation/io/uart.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/io/uart_format.h"
#include "platform/paths.h"
#include "temp_dir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is set, so the measured waits stay valid.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Serial ports 0 and 1 are the two ends of a pseudo-terminal pair made by socat.
class SerialPair : public ::testing::Test {
protected:
    // The old prefix is saved before anything can fail, because TearDown also runs after a failed
    // assertion here and writes it back.
    void SetUp() override
    {
        m_oldPrefix = sys::paths().serialPrefix;
        sys::paths().serialPrefix = m_dir.path() + "/ttyS";
        const std::string a = "pty,raw,echo=0,link=" + m_dir.path() + "/ttyS0";
        const std::string b = "pty,raw,echo=0,link=" + m_dir.path() + "/ttyS1";
        const char* argv[] = {"socat", "-d", "-d", a.c_str(), b.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's output goes to /dev/null so that its messages do not mix with the test log.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // posix_spawnp returns the error number itself, so zero means that the child was started,
        // not yet that the ports exist.
        const int rc = posix_spawnp(&m_socat, "socat", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(rc, 0) << "socat did not start";
        const auto start = Clock::now();
        // socat creates the links some time after the spawn returns. Opening a port before both
        // exist would fail, so this polls every 10 ms for up to 10 s.
        while (!(testsupport::fileExists(m_dir.file("ttyS0")) && testsupport::fileExists(m_dir.file("ttyS1")))) {
            ASSERT_LT(secondsSince(start), 10.0) << "socat made no pty links";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    void TearDown() override
    {
        // The descriptors are closed while socat still runs, so closing never meets a port whose
        // other end has gone, except in the test that stops socat itself.
        for (int fd : m_fds) uartClose(fd);
        stopSocat();
        sys::paths().serialPrefix = m_oldPrefix;
    }

    void stopSocat()
    {
        // Makes a second call harmless, as when a test has stopped socat before TearDown does. It
        // also keeps kill away from pid 0, which would signal the test's own process group.
        if (m_socat <= 0) return;
        ::kill(m_socat, SIGTERM);
        // Waiting reaps the child and ensures it has exited, and so closed its pseudo-terminal
        // ends, before the caller goes on.
        int status = 0;
        ::waitpid(m_socat, &status, 0);
        m_socat = 0;
    }

    // Opens with 8 data bits, 1 stop bit, no parity and no flow control. TearDown closes the
    // recorded descriptors, so a test must not close them itself.
    int open(int port, int baud = 115200)
    {
        const int fd = uartOpen(port, baud, 8, 1, 0, 0);
        if (fd >= 0) m_fds.push_back(fd);
        return fd;
    }

    testsupport::TempDir m_dir;
    std::string m_oldPrefix;
    // Zero means that no child is running.
    pid_t m_socat = 0;
    std::vector<int> m_fds;
};

// Captures what the uart functions print on standard output.
class StdoutCapture {
public:
    // Capture starts with the object and ends in text(), which must be called exactly once: gtest
    // allows one capture of standard output at a time.
    StdoutCapture() { ::testing::internal::CaptureStdout(); }
    std::string text() { return ::testing::internal::GetCapturedStdout(); }
};

}  // namespace

TEST_F(SerialPair, ExchangesRawBytesBothWays)
{
    const int a = open(0);
    const int b = open(1);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Bytes a cooked terminal would eat or change: CR, LF, XON, XOFF, NUL, Ctrl-C, high bit.
    const uint8_t request[] = {0x01, 0x0D, 0x0A, 0x11, 0x13, 0x00, 0x03, 0xFF, 0x7F, 0x80};
    ASSERT_EQ(uartWrite(a, request, sizeof request), static_cast<int>(sizeof request));
    uint8_t got[sizeof request] = {};
    // The last four arguments are two time-outs in seconds and microseconds: 2 s for the first
    // byte and 1 s for the rest.
    ASSERT_EQ(uartRead(b, got, sizeof got, 2, 0, 1, 0), static_cast<int>(sizeof request));
    EXPECT_EQ(std::memcmp(got, request, sizeof request), 0);

    const uint8_t reply[] = {0x4E, 0x66, 0x00};
    ASSERT_EQ(uartWrite(b, reply, 3), 3);
    uint8_t back[3] = {};
    ASSERT_EQ(uartRead(a, back, 3, 2, 0, 1, 0), 3);
    EXPECT_EQ(std::memcmp(back, reply, 3), 0);
}

TEST_F(SerialPair, ShortReplyEndsAfterTheFurtherTimeOut)
{
    const int a = open(0);
    const int b = open(1);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_EQ(uartWrite(a, "abc", 3), 3);
    uint8_t got[7];
    const auto start = Clock::now();
    // Seven bytes are wanted and three come, so the call returns what it has once the 50 ms
    // further time-out has run out.
    EXPECT_EQ(uartRead(b, got, 7, 1, 0, 0, 50000), 3);
    const double took = secondsSince(start);
    EXPECT_LT(took, 1.0 + 4.0);  // about 0.05 s; generous for a loaded machine
    EXPECT_GE(took, 0.04);
    EXPECT_EQ(std::memcmp(got, "abc", 3), 0);
}

TEST_F(SerialPair, NoReplyEndsAfterTheFirstTimeOut)
{
    const int b = open(1);
    ASSERT_GE(b, 0);
    uint8_t got[4];
    const auto start = Clock::now();
    // With no byte at all only the first time-out of 0.3 s counts. Had the further one of 5 s been
    // waited for, the upper bound of 4 s below would fail.
    EXPECT_EQ(uartRead(b, got, 4, 0, 300000, 5, 0), 0);
    const double took = secondsSince(start);
    EXPECT_GE(took, 0.25);
    EXPECT_LT(took, 4.0);
}

TEST_F(SerialPair, FurtherTimeOutCoversAllLaterBytesTogether)
{
    const int a = open(0);
    const int b = open(1);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Each gap fits the 1 s further time-out, both together do not.
    std::thread writer([a] {
        for (int i = 0; i < 3; ++i) {
            // The bytes leave at about 0, 0.6 and 1.2 s. A budget of 1 s from the first byte ends
            // before the third, whereas one restarted at each byte would collect all three.
            if (i) std::this_thread::sleep_for(std::chrono::milliseconds(600));
            uartWrite(a, "x", 1);
        }
    });
    uint8_t got[3];
    const int n = uartRead(b, got, 3, 5, 0, 1, 0);
    // Joined before the checks, since the thread still writes to the port after the read has
    // returned.
    writer.join();
    EXPECT_GE(n, 1);
    EXPECT_LT(n, 3);
}

TEST_F(SerialPair, HungUpPeerEndsTheReadAtOnce)
{
    const int b = open(1);
    ASSERT_GE(b, 0);
    stopSocat();
    uint8_t got[4];
    const auto start = Clock::now();
    // Both time-outs are 3 s, so returning 0 within 2.5 s shows that the hang-up ended the read
    // and not the clock.
    EXPECT_EQ(uartRead(b, got, 4, 3, 0, 3, 0), 0);
    EXPECT_LT(secondsSince(start), 2.5);
}

TEST_F(SerialPair, BlockingReadTakesTheCount)
{
    const int a = open(0);
    const int b = open(1);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_EQ(uartWrite(a, "1234", 4), 4);
    char got[4];
    // This call takes no time-out, so the four bytes are written first; otherwise the test could
    // wait forever.
    EXPECT_EQ(uartReadBlocking(b, got, 4), 4);
    EXPECT_EQ(std::string(got, 4), "1234");
}

TEST_F(SerialPair, OpensWhenStandardInputIsNoTerminal)
{
    // Standard input is swapped for /dev/null and restored right after the open, so later tests
    // get the original back.
    const int savedStdin = ::dup(0);
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    ::close(devNull);
    const int fd = open(0);
    ::dup2(savedStdin, 0);
    ::close(savedStdin);
    EXPECT_GE(fd, 0);
}

TEST(UartFormat, FrameSettingsOnTheTermiosRecord)
{
    // Parity 1 is odd, 2 even, and 3 disables the parity bit like 0 but leaves the input flags
    // alone. Flow 1 goes with CRTSCTS and flow 2 with HUPCL. Nine data bits are still accepted;
    // the cleared size field then reads as CS5, which is zero on Linux.
    const struct {
        int dataBits, stopBits, parity, flow;
        tcflag_t size;
        bool parEnb, parOdd, stop2, inpck, crtscts, hupcl;
    } cases[] = {
        {8, 1, 0, 0, CS8, false, false, false, false, false, false},
        {7, 1, 1, 0, CS7, true, true, false, true, false, false},
        {7, 2, 2, 0, CS7, true, false, true, true, false, false},
        {6, 1, 3, 1, CS6, false, false, false, false, true, false},
        {5, 2, 0, 2, CS5, false, false, true, false, false, true},
        {9, 1, 0, 0, CS5, false, false, false, false, false, false},  // reported, left at 5 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("data " + std::to_string(c.dataBits) + " parity " + std::to_string(c.parity));
        // Start from what a cooked terminal has, so every flag has to be set or cleared.
        struct termios t;
        std::memset(&t, 0, sizeof t);
        t.c_cflag = CS8 | PARENB | PARODD | CSTOPB | CRTSCTS;
        t.c_iflag = ICRNL | IXON | INPCK;
        t.c_oflag = OPOST;
        t.c_lflag = ICANON | ECHO | ECHOE | ISIG;
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        // CRTSCTS stays set only for flow 1. For the other values the check below shows just that
        // formatting does not switch it on.
        if (c.flow != 1) t.c_cflag &= ~CRTSCTS;
        ASSERT_TRUE(uartFormatOptions(t, 115200, c.dataBits, c.stopBits, c.parity, c.flow));
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parEnb);
        // PARODD has no effect while parity is off, so its value is compared only when PARENB is
        // set.
        if (c.parEnb) {
            EXPECT_EQ((t.c_cflag & PARODD) != 0, c.parOdd);
        }
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stop2);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.crtscts);
        EXPECT_EQ((t.c_cflag & HUPCL) != 0, c.hupcl);
        // INPCK starts set: parity 0 has to clear it, while parity 3 leaves it as it was.
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.inpck || c.parity == 3);  // parity 3 keeps the input flags
        if (c.parity != 3) {
            EXPECT_FALSE(t.c_iflag & (IXON | ICRNL));
        }
        EXPECT_TRUE(t.c_cflag & CREAD);
        EXPECT_TRUE(t.c_cflag & CLOCAL);
        EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ECHOE | ISIG));
        EXPECT_FALSE(t.c_oflag & OPOST);
        EXPECT_EQ(t.c_cc[VMIN], 1);
        EXPECT_EQ(t.c_cc[VTIME], 1);
        EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
        EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B115200));
    }
}

TEST(UartFormat, BadParityStopBitsOrRate)
{
    struct termios t;
    std::memset(&t, 0, sizeof t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    EXPECT_FALSE(uartFormatOptions(t, 9600, 8, 1, 4, 0));
    EXPECT_FALSE(uartFormatOptions(t, 9600, 8, 3, 0, 0));
    EXPECT_FALSE(uartFormatOptions(t, 9600, 8, 1, -1, 0));
    // An unsupported rate is not a failure, unlike a bad parity or stop-bit count: the call
    // succeeds and the earlier speed stays.
    ASSERT_TRUE(uartFormatOptions(t, 14400, 8, 1, 0, 0));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    // Flow control 2 must not touch the speed bits, also when the rate is refused.
    ASSERT_TRUE(uartFormatOptions(t, 14400, 8, 1, 0, 2));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
}

TEST_F(SerialPair, RawModeReachesTheDevice)
{
    const int fd = open(0);
    ASSERT_GE(fd, 0);
    struct termios t;
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    // Make the port cooked, then set the format again.
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST;
    t.c_lflag |= ICANON | ECHO | ISIG;
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
    // Goes through the descriptor, so reading the settings back shows what the terminal driver
    // took over, not just what was put into a record.
    ASSERT_EQ(uartSetFormat(fd, 9600, 8, 1, 0, 0), 0);
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    EXPECT_FALSE(t.c_iflag & (ICRNL | IXON));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ECHOE | ISIG));
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 1);
}

TEST_F(SerialPair, UnsupportedRateKeepsTheSpeed)
{
    // Opened at 9600 so that the speed left after the refused 14400 is known.
    const int fd = open(0, 9600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(uartSetFormat(fd, 14400, 8, 1, 0, 0), 0);
    struct termios t;
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));

    // Takes the termios code, not the rate in baud as uartSetFormat does.
    uartSetSpeed(fd, B19200);
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
}

TEST_F(SerialPair, BadParityOrStopBitsFail)
{
    const int fd = open(0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(uartSetFormat(fd, 9600, 8, 1, 4, 0), -1);
    EXPECT_EQ(uartSetFormat(fd, 9600, 8, 3, 0, 0), -1);
    // The pairs are stop bits and parity. Port 1 exists, so the failure comes from the settings
    // and not from opening the device.
    for (const auto& bad : {std::make_pair(1, 4), std::make_pair(3, 0)}) {
        StdoutCapture out;
        EXPECT_EQ(uartOpen(1, 9600, 8, bad.first, bad.second, 0), -1);
        EXPECT_NE(out.text().find("failed to initial!\n"), std::string::npos);
    }
}

TEST(Uart, MissingDeviceFailsWithTheSystemsReason)
{
    testsupport::TempDir dir;
    const std::string old = sys::paths().serialPrefix;
    sys::paths().serialPrefix = dir.path() + "/ttyS";
    StdoutCapture out;
    const int fd = uartOpen(7, 9600, 8, 1, 0, 0);
    const std::string text = out.text();
    sys::paths().serialPrefix = old;
    EXPECT_EQ(fd, -1);
    // The comparison is exact, so the failed open may print this one line and nothing more.
    EXPECT_EQ(text, "failed to open COM! name:" + dir.path() + "/ttyS7 errno:No such file or directory\n");
}

TEST(Uart, DeviceThatIsNoTerminalFails)
{
    testsupport::TempDir dir;
    // A regular file opens without trouble, so the refusal has to come from the terminal check.
    ASSERT_TRUE(testsupport::writeFile(dir.file("ttyS2"), "not a port"));
    const std::string old = sys::paths().serialPrefix;
    sys::paths().serialPrefix = dir.path() + "/ttyS";
    StdoutCapture out;
    const int fd = uartOpen(2, 9600, 8, 1, 0, 0);
    const std::string text = out.text();
    sys::paths().serialPrefix = old;
    EXPECT_EQ(fd, -1);
    EXPECT_NE(text.find("is not a terminal device"), std::string::npos) << text;
}

TEST(Uart, PortNumberIsAppendedToThePrefix)
{
    const std::string old = sys::paths().serialPrefix;
    sys::paths().serialPrefix = "/nonexistent/ttyS";
    StdoutCapture out;
    EXPECT_EQ(uartOpen(0, 9600, 8, 1, 0, 0), -1);
    // A negative port is not rejected up front; it becomes part of the name, as the second search
    // below shows.
    EXPECT_EQ(uartOpen(-1, 9600, 8, 1, 0, 0), -1);
    const std::string text = out.text();
    sys::paths().serialPrefix = old;
    EXPECT_NE(text.find("name:/nonexistent/ttyS0 "), std::string::npos) << text;
    EXPECT_NE(text.find("name:/nonexistent/ttyS-1 "), std::string::npos) << text;
}

TEST(Uart, SpeedCodes)
{
    // Rate 0 has the valid code B0, so only -1 marks an unsupported rate.
    const struct {
        int rate;
        int code;
    } cases[] = {{0, B0},         {50, B50},         {1200, B1200},     {9600, B9600}, {19200, B19200}, {38400, B38400},
                 {57600, B57600}, {115200, B115200}, {230400, B230400}, {14400, -1},   {460800, -1},    {-9600, -1}};
    for (const auto& c : cases) EXPECT_EQ(uartSpeedCode(c.rate), c.code) << c.rate;
}

TEST(Uart, BadDescriptorsAndBuffers)
{
    uint8_t buf[4];
    // Reads report bad arguments as 0, the same as a time-out, while writes, formatting and
    // closing report -1.
    EXPECT_EQ(uartRead(-1, buf, 4, 1, 0, 1, 0), 0);
    EXPECT_EQ(uartRead(0, nullptr, 4, 1, 0, 1, 0), 0);
    EXPECT_EQ(uartRead(0, buf, 0, 1, 0, 1, 0), 0);
    EXPECT_EQ(uartReadBlocking(-1, buf, 4), 0);
    EXPECT_EQ(uartReadBlocking(0, nullptr, 4), 0);
    EXPECT_EQ(uartWrite(-1, buf, 4), -1);
    EXPECT_EQ(uartWrite(1, nullptr, 4), -1);
    EXPECT_EQ(uartWrite(1, buf, -1), -1);
    EXPECT_EQ(uartSetFormat(-1, 9600, 8, 1, 0, 0), -1);
    EXPECT_EQ(uartClose(-1), -1);
    uartSetSpeed(-1, B9600);  // prints, no crash

    // A closed descriptor ends the read at once instead of waiting.
    int fds[2];
    // With the write end closed the read end is at end of file. The descriptor counts as ready at
    // once, so neither 3 s time-out should pass.
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    const auto start = Clock::now();
    EXPECT_EQ(uartRead(fds[0], buf, 4, 3, 0, 3, 0), 0);
    EXPECT_LT(secondsSince(start), 2.5);
    ::close(fds[0]);
}
