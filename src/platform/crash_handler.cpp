#include "platform/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace sys {

namespace {

// Everything the handler needs is set up at install: it must not allocate.
const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kNameRoom = 64;  // "/crash-<time>-<pid>.dmp"
constexpr int kMaxFrames = 64;

std::atomic<bool> s_installed{false};
char s_dumpDir[PATH_MAX];
DumpCallback s_callback = nullptr;
void* s_context = nullptr;
// Thread that is writing the dump (0: none); a second crash must neither wait for itself
// nor write a second file.
std::atomic<long> s_handlingThread{0};
static_assert(ATOMIC_LONG_LOCK_FREE == 2, "the signal handler needs a lock-free atomic");
alignas(16) char s_altStack[64 * 1024];

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "?";
    }
}

// Async-signal-safe text building into a fixed buffer (snprintf is not safe here);
// what does not fit is cut.
class Text {
public:
    Text(char* buf, size_t cap) : m_buf(buf), m_cap(cap) { m_buf[0] = '\0'; }
    Text& add(const char* s)
    {
        while (*s && m_len + 1 < m_cap) m_buf[m_len++] = *s++;
        m_buf[m_len] = '\0';
        return *this;
    }
    Text& dec(long long v)
    {
        char digits[24];
        int n = 0;
        unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (v < 0) digits[n++] = '-';
        char out[24];
        for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
        out[n] = '\0';
        return add(out);
    }
    Text& hex(uintptr_t v)
    {
        char out[2 + 2 * sizeof v + 1] = {'0', 'x'};
        for (size_t i = 0; i < 2 * sizeof v; ++i)
            out[2 + i] = "0123456789abcdef"[(v >> (4 * (2 * sizeof v - 1 - i))) & 0xF];
        out[sizeof out - 1] = '\0';
        return add(out);
    }
    const char* str() const { return m_buf; }
    size_t size() const { return m_len; }

private:
    char* m_buf;
    size_t m_cap;
    size_t m_len = 0;
};

bool writeAll(int fd, const char* data, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool writeDump(int fd, int sig, const siginfo_t* info)
{
    char buf[512];
    Text t(buf, sizeof buf);
    t.add("signal ").dec(sig).add(" ").add(signalName(sig)).add("\n");
    t.add("code ").dec(info->si_code).add("\n");
    // A positive code means the kernel raised it for a fault, so the address is meaningful;
    // otherwise the signal was sent (kill, raise, abort) and the sender is known instead.
    if (info->si_code > 0)
        t.add("address ").hex(reinterpret_cast<uintptr_t>(info->si_addr)).add("\n");
    else
        t.add("sender ").dec(info->si_pid).add("\n");
    t.add("pid ").dec(::getpid()).add("\n");
    t.add("thread ").dec(::syscall(SYS_gettid)).add("\n");
    t.add("backtrace:\n");
    if (!writeAll(fd, t.str(), t.size())) return false;

    void* frames[kMaxFrames];
    int n = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, n, fd);
    return true;
}

void restoreDefault(int sig)
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
}

void onFatalSignal(int sig, siginfo_t* info, void*)
{
    const long self = ::syscall(SYS_gettid);
    long expected = 0;
    if (!s_handlingThread.compare_exchange_strong(expected, self)) {
        if (expected == self) {
            // The handler itself crashed: die at once rather than loop.
            restoreDefault(sig);
            ::raise(sig);
            return;
        }
        // Another thread is writing the dump and will end the process.
        for (;;) ::pause();
    }

    char pathBuf[PATH_MAX + kNameRoom];
    Text path(pathBuf, sizeof pathBuf);
    struct timespec now = {0, 0};
    ::clock_gettime(CLOCK_REALTIME, &now);
    path.add(s_dumpDir).add("/crash-").dec(now.tv_sec).add("-").dec(::getpid()).add(".dmp");

    bool ok = false;
    int fd = ::open(path.str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ok = writeDump(fd, sig, info);
        ok = ::close(fd) == 0 && ok;
    }
    if (s_callback) s_callback(path.str(), s_context, ok);

    // The signal stays blocked until the handler returns; then the default action ends
    // the process with it, whether the kernel or a sender raised it.
    restoreDefault(sig);
    ::raise(sig);
}

CrashHandler* s_current = nullptr;

}  // namespace

int SignalCrashHandler::install(const std::string& dumpDir, DumpCallback callback, void* context)
{
    if (dumpDir.empty() || dumpDir.size() >= sizeof s_dumpDir) return -1;
    if (s_installed.exchange(true)) return -1;

    std::memcpy(s_dumpDir, dumpDir.c_str(), dumpDir.size() + 1);
    s_callback = callback;
    s_context = context;
    // The first backtrace() loads the unwinder library; doing it here keeps the handler
    // free of the allocation and locking that loading needs.
    void* frame[1];
    ::backtrace(frame, 1);

    // Keep a large enough stack someone else set up (a sanitizer runtime does).
    stack_t old;
    if (::sigaltstack(nullptr, &old) != 0) return -1;
    if ((old.ss_flags & SS_DISABLE) || old.ss_size < sizeof s_altStack) {
        stack_t ss;
        std::memset(&ss, 0, sizeof ss);
        ss.ss_sp = s_altStack;
        ss.ss_size = sizeof s_altStack;
        if (::sigaltstack(&ss, nullptr) != 0) return -1;
    }

    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = onFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kFatalSignals)
        if (::sigaction(sig, &sa, nullptr) != 0) return -1;
    return 0;
}

int RecordingCrashHandler::install(const std::string& dir, DumpCallback cb, void* ctx)
{
    ++installCount;
    if (installCount > 1) return -1;
    dumpDir = dir;
    callback = cb;
    context = ctx;
    return 0;
}

CrashHandler& crashHandler()
{
    // Never destroyed: detached tasks may still use it while the process exits.
    static SignalCrashHandler* realPtr = new SignalCrashHandler;
    SignalCrashHandler& real = *realPtr;
    return s_current ? *s_current : real;
}

void setCrashHandler(CrashHandler* handler) { s_current = handler; }

}  // namespace sys
