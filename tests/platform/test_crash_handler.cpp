#include "platform/crash_handler.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// What start-up's callback does, plus the success flag so the tests can see it. The flush
// matters: the process dies without flushing stdio.
bool printDumpPath(const char* path, void*, bool succeeded)
{
    std::printf("Dump path: %s\nwritten %d\n", path, succeeded ? 1 : 0);
    std::fflush(stdout);
    return succeeded;
}

// ---- ways to die ----

// The sanitizer builds must not catch these faults before the signal does.
__attribute__((no_sanitize("undefined"))) void writeNull()
{
    volatile int* volatile p = nullptr;
    *p = 1;
}

void callAbort() { std::abort(); }
void raiseFpe() { ::raise(SIGFPE); }
void illegalInstruction() { __builtin_trap(); }

void touchBeyondFileEnd()
{
    int fd = ::memfd_create("empty", 0);  // zero length: its pages have no backing
    auto* p = static_cast<volatile char*>(::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
    if (p == MAP_FAILED) ::_exit(4);
    (void)p[0];
}

volatile int s_neverDepth = -1;
__attribute__((noinline)) int recurse(int depth)
{
    if (depth == s_neverDepth) return 0;
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return recurse(depth + 1) + frame[0];
}
void overflowStack() { (void)recurse(0); }  // the handler then needs its own stack

void writeNullOnThread()
{
    std::thread t(writeNull);
    t.join();
}

struct Crash {
    const char* name;
    void (*crash)();
    int signal;
    const char* signalName;
    bool fault;  // raised by the kernel for a fault (else sent by the process itself)
};

const Crash kCrashes[] = {
    {"null write", writeNull, SIGSEGV, "SIGSEGV", true},
    {"abort", callAbort, SIGABRT, "SIGABRT", false},
    {"raise SIGFPE", raiseFpe, SIGFPE, "SIGFPE", false},
    {"illegal instruction", illegalInstruction, SIGILL, "SIGILL", true},
    {"read beyond file end", touchBeyondFileEnd, SIGBUS, "SIGBUS", true},
    {"stack overflow", overflowStack, SIGSEGV, "SIGSEGV", true},
    {"null write on another thread", writeNullOnThread, SIGSEGV, "SIGSEGV", true},
};

// ---- the crashing child ----

struct ChildEnd {
    pid_t pid = -1;
    int status = 0;
    std::string out;  // the child's standard output
};

// Runs body in a child whose standard output is captured; the child installs the real
// handler itself, so the test process keeps its own signal handling.
template <class Body>
ChildEnd runChild(Body body)
{
    int fds[2];
    if (::pipe(fds) != 0) return {};
    std::fflush(stdout);  // else the child would repeat the parent's pending output
    ChildEnd end;
    end.pid = ::fork();
    if (end.pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        // No core files from the deliberate crashes.
        struct rlimit none = {0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        ::prctl(PR_SET_DUMPABLE, 0);
        body();
        ::_exit(3);  // still alive: the handler did not end the process
    }
    ::close(fds[1]);
    pollfd pfd{fds[0], POLLIN, 0};
    for (;;) {
        if (::poll(&pfd, 1, 30000) != 1) {  // generous; a hung child is killed
            ::kill(end.pid, SIGKILL);
            break;
        }
        char buf[512];
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        end.out.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    ::waitpid(end.pid, &end.status, 0);
    return end;
}

std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    return names;
}

void installOrExit(const std::string& dir)
{
    sys::SignalCrashHandler handler;
    if (handler.install(dir, printDumpPath, nullptr) != 0) ::_exit(2);
}

TEST(CrashHandler, FatalSignalWritesOneDumpAndDiesOfIt)
{
    for (const Crash& c : kCrashes) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dumps;
        ChildEnd end = runChild([&] {
            installOrExit(dumps.path());
            c.crash();
        });

        ASSERT_TRUE(WIFSIGNALED(end.status)) << "exit status " << end.status;
        EXPECT_EQ(WTERMSIG(end.status), c.signal);

        std::vector<std::string> files = entries(dumps.path());
        ASSERT_EQ(files.size(), 1u);
        const std::string path = dumps.file(files[0]);
        EXPECT_EQ(end.out, "Dump path: " + path + "\nwritten 1\n");

        const std::string dump = testsupport::readFile(path);
        EXPECT_EQ(dump.rfind("signal " + std::to_string(c.signal) + " " + c.signalName + "\n", 0), 0u) << dump;
        if (c.fault) {
            EXPECT_NE(dump.find("\naddress 0x"), std::string::npos) << dump;
        } else {
            EXPECT_NE(dump.find("\nsender " + std::to_string(end.pid) + "\n"), std::string::npos) << dump;
        }
        EXPECT_NE(dump.find("\npid " + std::to_string(end.pid) + "\n"), std::string::npos);
        // backtrace_symbols_fd writes one "object(symbol+offset) [address]" line per frame
        size_t bt = dump.find("\nbacktrace:\n");
        ASSERT_NE(bt, std::string::npos) << dump;
        EXPECT_NE(dump.find("[0x", bt), std::string::npos) << dump;
    }
}

TEST(CrashHandler, NullWriteRecordsTheFaultAddress)
{
    testsupport::TempDir dumps;
    ChildEnd end = runChild([&] {
        installOrExit(dumps.path());
        writeNull();
    });
    ASSERT_TRUE(WIFSIGNALED(end.status));
    std::vector<std::string> files = entries(dumps.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string dump = testsupport::readFile(dumps.file(files[0]));
    EXPECT_NE(dump.find("\naddress 0x" + std::string(2 * sizeof(void*), '0') + "\n"), std::string::npos) << dump;
}

TEST(CrashHandler, MissingDumpFolderStillCallsBackAndDies)
{
    testsupport::TempDir base;
    const std::string missing = base.file("dump_log");
    ChildEnd end = runChild([&] {
        installOrExit(missing);
        raiseFpe();
    });
    ASSERT_TRUE(WIFSIGNALED(end.status));
    EXPECT_EQ(WTERMSIG(end.status), SIGFPE);
    EXPECT_EQ(end.out.rfind("Dump path: " + missing + "/", 0), 0u) << end.out;
    EXPECT_NE(end.out.find("\nwritten 0\n"), std::string::npos) << end.out;
    EXPECT_TRUE(entries(base.path()).empty());
}

TEST(CrashHandler, SecondInstallIsRefusedAndTheFirstStays)
{
    testsupport::TempDir first;
    testsupport::TempDir second;
    ChildEnd end = runChild([&] {
        installOrExit(first.path());
        sys::SignalCrashHandler again;
        if (again.install(second.path(), printDumpPath, nullptr) != -1) ::_exit(5);
        callAbort();
    });
    ASSERT_TRUE(WIFSIGNALED(end.status)) << "exit status " << end.status;
    EXPECT_EQ(WTERMSIG(end.status), SIGABRT);
    EXPECT_EQ(entries(first.path()).size(), 1u);
    EXPECT_TRUE(entries(second.path()).empty());
}

TEST(CrashHandler, RecordingDoubleRecordsTheOneInstall)
{
    sys::RecordingCrashHandler rec;
    sys::setCrashHandler(&rec);
    int ctx = 0;
    EXPECT_EQ(sys::crashHandler().install("dump_log", printDumpPath, &ctx), 0);
    EXPECT_EQ(sys::crashHandler().install("other", nullptr, nullptr), -1);
    EXPECT_EQ(rec.installCount, 2);
    EXPECT_EQ(rec.dumpDir, "dump_log");
    EXPECT_EQ(rec.callback, &printDumpPath);
    EXPECT_EQ(rec.context, &ctx);

    sys::setCrashHandler(nullptr);
    EXPECT_NE(dynamic_cast<sys::SignalCrashHandler*>(&sys::crashHandler()), nullptr);
}

}  // namespace
