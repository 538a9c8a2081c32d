/*
 * Runs serial ports as raw byte lines over plain descriptors, with no state of its own between
 * calls; the settings live in the kernel's termios record for the port. uartOpen turns a port
 * number into a path, opens it and hands the descriptor to uartSetFormat, which edits a copy of
 * that record through uartFormatOptions and writes it back. uartRead waits with ppoll against time
 * budgets before each one-byte read, while uartReadBlocking leans on the VMIN value set with the
 * format. uartShortDeviceName stands apart: it examines paths and opens nothing.
 */
#include "foundation/io/uart.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "foundation/io/uart_format.h"
#include "foundation/util/text_util.h"
#include "platform/paths.h"

// Rate 0 has a code of its own (B0), so an unsupported rate is marked by -1 and not by 0.
int uartSpeedCode(int baudRate)
{
    switch (baudRate) {
    case 0: return B0;
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return -1;
    }
}

// Edits only the record passed in, step by step, so a false return can leave it half changed;
// uartSetFormat then drops its copy and the port keeps its old settings.
bool uartFormatOptions(struct termios& options, int baudRate, int dataBits, int stopBits, int parity, int flowControl)
{
    // The size is a field of several bits, so the old value must go first: on Linux a leftover CS6
    // ORed with CS7 would read as CS8.
    options.c_cflag &= ~CSIZE;
    switch (dataBits) {
    case 5: options.c_cflag |= CS5; break;
    case 6: options.c_cflag |= CS6; break;
    case 7: options.c_cflag |= CS7; break;
    case 8: options.c_cflag |= CS8; break;
    default: std::printf("unsupported data size %d\n", dataBits); break;
    }

    switch (flowControl) {
    case 0: options.c_cflag &= ~CRTSCTS; break;
    case 1: options.c_cflag |= CRTSCTS; break;
    // Hang up on close; the speed bits stay the speed setting's.
    case 2: options.c_cflag |= HUPCL | CLOCAL; break;
    default: break;
    }

    const int speed = uartSpeedCode(baudRate);
    if (speed != -1) {
        ::cfsetispeed(&options, static_cast<speed_t>(speed));
        ::cfsetospeed(&options, static_cast<speed_t>(speed));
    }

    switch (parity) {
    case 0:
        options.c_cflag &= ~PARENB;
        // Without these, bytes such as 0x11 and 0x13 (XON/XOFF) would be swallowed and 0x0D turned
        // into 0x0A on input.
        options.c_iflag &= ~(INPCK | IXON | ICRNL);
        break;
    case 1:
        options.c_cflag |= PARENB | PARODD;
        options.c_iflag |= INPCK;
        options.c_iflag &= ~(IXON | ICRNL);
        break;
    case 2:
        options.c_cflag |= PARENB;
        // PARODD may still be set from an earlier odd setting, and PARENB alone would then go on
        // meaning odd.
        options.c_cflag &= ~PARODD;
        options.c_iflag |= INPCK;
        options.c_iflag &= ~(IXON | ICRNL);
        break;
    case 3: options.c_cflag &= ~(PARENB | CSTOPB); break;
    default: return false;
    }
    // CREAD turns the receiver on; CLOCAL ignores the modem status lines, so a missing carrier
    // does not hold up the port.
    options.c_cflag |= CREAD | CLOCAL;

    switch (stopBits) {
    case 1: options.c_cflag &= ~CSTOPB; break;
    case 2: options.c_cflag |= CSTOPB; break;
    default: return false;
    }

    // Bytes leave unaltered, and arrive at once instead of by line, without echo and without 0x03
    // raising a signal.
    options.c_oflag &= ~OPOST;
    options.c_lflag &= ~(ICANON | ECHO | ECHOE | ISIG);
    // A read blocks until one byte is there. VTIME counts tenths of a second between bytes and
    // starts only after the first, so it never ends a wait on a silent line.
    options.c_cc[VTIME] = 1;
    options.c_cc[VMIN] = 1;
    return true;
}

int uartSetFormat(int fd, int baudRate, int dataBits, int stopBits, int parity, int flowControl)
{
    struct termios options;
    if (::tcgetattr(fd, &options) != 0) return -1;
    if (!uartFormatOptions(options, baudRate, dataBits, stopBits, parity, flowControl)) return -1;
    ::tcflush(fd, TCIFLUSH);
    // Unread input was dropped just before, so bytes received under the old format do not mix with
    // those of the new one.
    if (::tcsetattr(fd, TCSANOW, &options) != 0) {
        std::printf("设置通讯帧格式出错\n");
        return -1;
    }
    return 0;
}

std::string uartDevicePath(int port) { return sys::paths().serialPrefix + std::to_string(port); }

namespace {

// Why what is at path is no serial line; empty for a character device, and for nothing there.
std::string notASerialDevice(const char* path)
{
    struct stat st {};
    // A stat that fails yields no reason either, so a short path whose device has not appeared yet
    // is accepted.
    if (::stat(path, &st) != 0 || S_ISCHR(st.st_mode)) return std::string();
    const char* kind = S_ISDIR(st.st_mode)    ? "a directory"
                       : S_ISREG(st.st_mode)  ? "a regular file"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "no device";
    return std::string("it is ") + kind + " (" + path + "), not a serial device";
}

}  // namespace

// With longest 15, "/dev/ttyS1" (10 characters) is returned as it stands, while a 19-character
// link such as "/dev/serial/by-id/x" is resolved and gives "/dev/ttyS1" if it leads there. On
// success why is left empty.
bool uartShortDeviceName(const std::string& path, size_t longest, std::string& name, std::string& why)
{
    // PATH_MAX counts the terminating NUL, hence the limit of one less in the message.
    if (path.size() >= PATH_MAX) {
        why = "longer than the system's path limit of " + std::to_string(PATH_MAX - 1) + " characters";
        return false;
    }
    // Opened as a serial line it would fail at every attempt, some with no reason at all.
    if (path.size() <= longest) {
        why = notASerialDevice(path.c_str());
        name = path;
        return why.empty();
    }
    // On the heap: the link's small tasks open it.
    const std::unique_ptr<char, decltype(&std::free)> found(::realpath(path.c_str(), nullptr), &std::free);
    // Unlike a short path, a longer one must exist in full, since its links have to be followed to
    // find the name.
    if (!found) {
        why = textutil::systemErrorText(errno);
        return false;
    }
    const std::string real = found.get();
    why = notASerialDevice(real.c_str());
    if (!why.empty()) return false;
    if (real.size() > longest) {
        why = "it is the device " + real + ", whose name is longer than " + std::to_string(longest) + " characters";
        return false;
    }
    name = real;
    return true;
}

int uartOpen(int port, int baudRate, int dataBits, int stopBits, int parity, int flowControl)
{
    const std::string name = uartDevicePath(port);
    // O_NONBLOCK keeps the open from waiting for a carrier, O_NOCTTY keeps the line from becoming
    // the controlling terminal, and O_CLOEXEC closes it in programs started by exec. From here on,
    // each failure path closes fd.
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::printf("failed to open COM! name:%s errno:%s\n", name.c_str(), textutil::systemErrorText(errno).c_str());
        return -1;
    }
    // Back to blocking reads; uartRead waits with its own time-outs.
    if (::fcntl(fd, F_SETFL, 0) < 0) {
        std::printf("fcntl failed!\n");
        ::close(fd);
        return -1;
    }
    if (!::isatty(fd)) {
        std::printf("%s is not a terminal device\n", name.c_str());
        ::close(fd);
        return -1;
    }
    if (uartSetFormat(fd, baudRate, dataBits, stopBits, parity, flowControl) == -1) {
        std::printf("failed to initial!\n");
        ::close(fd);
        return -1;
    }
    return fd;
}

int uartWrite(int fd, const void* data, int length)
{
    // A null buffer passes with length 0. errno is set so that a caller can treat this like a
    // failed write(); a short count is handed on without a retry.
    if ((!data && length > 0) || length < 0) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(::write(fd, data, static_cast<size_t>(length)));
}

namespace {

// The monotonic clock does not jump when the system time is set, so budgets measured with it hold.
int64_t monotonicNs()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Waits until fd is readable, spending from budgetNs what the wait took. 1 readable,
// 0 time-out, -1 error or hang-up.
int waitReadable(int fd, int64_t& budgetNs)
{
    for (;;) {
        // The measured time can exceed the budget a little, and ppoll rejects a negative time-out.
        // Zero still polls once, so a byte already received is found.
        if (budgetNs < 0) budgetNs = 0;
        struct timespec ts = {static_cast<time_t>(budgetNs / 1000000000), static_cast<long>(budgetNs % 1000000000)};
        struct pollfd pfd = {fd, POLLIN, 0};
        const int64_t start = monotonicNs();
        const int r = ::ppoll(&pfd, 1, &ts, nullptr);
        budgetNs -= monotonicNs() - start;
        // The time before the signal is already deducted, so repeated signals cannot stretch the
        // wait.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) return 0;
        // Tested before any hang-up flag, so data still queued when the line drops is read out
        // first.
        if (pfd.revents & POLLIN) return 1;
        return -1;
    }
}

}  // namespace

// With count 8, a first time-out of 1 s and a further one of 50 ms, a byte after 0.9 s starts the
// 50 ms, which the other seven share; if five of them arrive in time, the result is 6. Time-out
// and error look alike to the caller: a short count.
int uartRead(int fd, void* buffer, int count, long firstSec, long firstUsec, long furtherSec, long furtherUsec)
{
    if (fd < 0 || !buffer || count <= 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int64_t firstNs = static_cast<int64_t>(firstSec) * 1000000000 + static_cast<int64_t>(firstUsec) * 1000;
    int64_t furtherNs = static_cast<int64_t>(furtherSec) * 1000000000 + static_cast<int64_t>(furtherUsec) * 1000;
    for (int i = 0; i < count;) {
        // A reference, so that what each wait spends stays deducted for the next byte.
        int64_t& budget = i == 0 ? firstNs : furtherNs;
        if (waitReadable(fd, budget) != 1) return i;
        uint8_t byte;
        const ssize_t n = ::read(fd, &byte, 1);
        if (n == 1) {
            out[i++] = byte;
            continue;
        }
        // A hung-up or broken port stays "readable": waiting again would spin until the
        // time-out, so the short count is final.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return i;
    }
    return count;
}

// Has no time-out of its own: on a silent line it blocks for as long as the port's VMIN setting
// makes read() wait. An error shows only as a short count.
int uartReadBlocking(int fd, void* buffer, int count)
{
    if (!buffer || count <= 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int i = 0;
    while (i<count&& ::read(fd, out + i, 1)> 0) ++i;
    return i;
}

// Takes the constant from uartSpeedCode, not the rate: B9600, not 9600. Failures are only printed,
// and the rest of the record is written back as it was read.
void uartSetSpeed(int fd, unsigned int speed)
{
    struct termios options;
    if (::tcgetattr(fd, &options) != 0) {
        std::printf("设置波特率时不能正常获取状态块");
        return;
    }
    if (::cfsetispeed(&options, speed) != 0 || ::cfsetospeed(&options, speed) != 0) {
        std::printf("设置I/O波特率失败");
        return;
    }
    if (::tcsetattr(fd, TCSANOW, &options) != 0) std::printf("设置波特率回写失败");
}

int uartClose(int fd) { return ::close(fd); }
