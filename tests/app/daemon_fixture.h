#pragma once
// The real daemon binary in a directory of its own: launching it, finding its processes by
// their working directory, reading its log and output, and ending every process it left.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/sem.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "../foundation/test_elog_env.h"
#include "../pendant/pendant_client.h"
#include "log_since.h"
#include "platform/log_shm.h"
#include "platform/os_thread.h"
#include "platform/sandbox.h"
#include "source_paths.h"
#include "temp_dir.h"

namespace daemontest {

// The binary the fixture launches; a test of a test-only daemon build points it at that.
inline std::string& daemonBinary()
{
    static std::string path = std::string(ROBOT_BINARY_DIR) + "/bin/robotd";
    return path;
}
inline const std::string& robotdPath() { return daemonBinary(); }
constexpr int kDefaultCommandPort = 6000;
constexpr int kDefaultFilePort = 5000;
// The command and file ports of this test process's daemon: ports of its own that
// DaemonTest::SetUp picks, or the default ones for a FixedPortsDaemonTest.
inline int kCommandPort = kDefaultCommandPort;
inline int kFilePort = kDefaultFilePort;
// The host-computer service's port likewise (7000 for a FixedPortsDaemonTest).
inline int kHostPort = 7000;

inline std::string linkTarget(const std::string& path)
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

inline bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Field 4 of /proc/<pid>/stat (the parent), or -1; zombie tells whether the process has ended.
inline pid_t parentOf(pid_t pid, bool* zombie = nullptr)
{
    const std::string stat = testsupport::readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) return -1;
    if (zombie != nullptr) *zombie = stat[close + 2] == 'Z';
    return static_cast<pid_t>(std::strtol(stat.c_str() + close + 4, nullptr, 10));
}

// Live (not zombie) processes whose working directory is dir.
inline std::vector<pid_t> processesIn(const std::string& dir)
{
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return pids;
    while (dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        if (linkTarget(std::string("/proc/") + e->d_name + "/cwd") != dir) continue;
        bool zombie = false;
        if (parentOf(static_cast<pid_t>(pid), &zombie) < 0 || zombie) continue;
        pids.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return pids;
}

// Reaps whatever child of the test has ended (the daemon's processes end up as its children).
inline void reapChildren()
{
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {}
}

// Kills by PID every process the daemon left in its directory and reaps it.
inline void killAllIn(const std::string& dir)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const std::vector<pid_t> pids = processesIn(dir);
        for (pid_t pid : pids) ::kill(pid, SIGKILL);
        reapChildren();
        if (pids.empty() || std::chrono::steady_clock::now() > end) return;
        ::usleep(20000);
    }
}

// Whether a listener could bind the port as the daemon does (any address, address reuse).
inline bool portFree(int port)
{
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return false;
    const int one = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(sock);
    return free;
}

// The ports this test process gives its daemon, claimed for as long as it may use them. A daemon
// whose pendant is connected has closed its listener, and to a probe its port looks free: a test
// beside it whose scan started at the same place (pids wrap, and the starts with them) took the
// port, and one test's pendant reached the other's daemon. A claim is a lock on the port's byte
// of a file all test processes open, held by this process's open file: it ends with the process.
class PortClaims {
public:
    static PortClaims& get()
    {
        static PortClaims claims;
        return claims;
    }
    // False when another process claims the port; without the file every port is claimable.
    bool claim(int port) { return lock(port, F_WRLCK); }
    void release(int port) { (void)lock(port, F_UNLCK); }
    // Every claim let go: the daemon of this process's last test has ended.
    void releaseAll()
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    PortClaims(const PortClaims&) = delete;
    PortClaims& operator=(const PortClaims&) = delete;

private:
    PortClaims() = default;
    bool lock(int port, short type)
    {
        const char* tmp = std::getenv("TMPDIR");
        const std::string file = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/robotd-test-ports.lock";
        if (file != m_file) releaseAll();
        m_file = file;
        if (m_fd < 0) m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd < 0) return true;
        struct flock range {};
        range.l_type = type;
        range.l_whence = SEEK_SET;
        range.l_start = port;
        range.l_len = 1;
        return ::fcntl(m_fd, F_OFD_SETLK, &range) == 0;
    }
    int m_fd = -1;
    std::string m_file;
};

// Whether this process may give its daemon the port: claimed by no other test process and free
// to a probe. It is then claimed.
inline bool takePort(int port)
{
    if (!PortClaims::get().claim(port)) return false;
    if (portFree(port)) return true;
    PortClaims::get().release(port);
    return false;
}

// A free port for this process's daemon, claimed, 0 when none is found. Below the kernel's
// ephemeral range (from 32768), so no client connection takes it before the daemon binds it; the
// start is derived from the pid, so the test processes of one run mostly probe a place of their
// own. A region other than the pid's (region > 0) is for a start again after a port turned out
// to be another's.
inline int pickCommandPort(int besides = 0, int region = 0)
{
    constexpr int kFirst = 20000;
    constexpr int kCount = 12000;
    const int start = (static_cast<int>(::getpid()) * 7 + region * 997) % kCount;
    for (int i = 0; i < 500; ++i) {
        const int port = kFirst + (start + i) % kCount;
        if (port != besides && takePort(port)) return port;
    }
    return 0;
}

// How long a test waits for a frame or log line of an ordinary command: long, since a loaded
// machine running many daemons whose tasks are real-time can hold a test's process back for
// seconds; a passing test never waits it out.
inline constexpr int kWaitMs = 20000;
// File transfers and what follows them (backups, restarts) take longer.
inline constexpr int kFileWaitMs = 15000;

// The EXIO box listens on a fixed port: each test process's fake box takes a loopback address
// of its own (all of 127/8 reaches the loopback device, 127.0.0.1 stays free), so the tests of
// the box run side by side.
inline std::string exioLoopbackAddress()
{
    const auto pid = static_cast<unsigned>(::getpid());
    return "127." + std::to_string(1 + (pid >> 16) % 254) + "." + std::to_string((pid >> 8) & 0xffU) + "." +
           std::to_string(pid & 0xffU);
}

inline int occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Seconds on the daemon's clock from the log line holding from to the first after it holding
// to (lines read "I/tag   [2024-05-06 07:08:09.123] text"); -1 when one is missing.
inline double loggedSeconds(const std::string& runLog, const std::string& from, const std::string& to)
{
    const auto stampOf = [&](size_t at) {
        const size_t line = runLog.rfind('\n', at);
        const size_t open = runLog.find('[', line == std::string::npos ? 0 : line);
        int h = 0, m = 0, sec = 0, ms = 0;
        if (open == std::string::npos || open > at ||
            std::sscanf(runLog.c_str() + open, "[%*d-%*d-%*d %d:%d:%d.%d]", &h, &m, &sec, &ms) != 4)
            return -1.0;
        return h * 3600.0 + m * 60.0 + sec + ms / 1000.0;
    };
    const size_t a = runLog.find(from);
    const size_t b = a == std::string::npos ? a : runLog.find(to, a);
    if (b == std::string::npos) return -1;
    const double t0 = stampOf(a);
    const double t1 = stampOf(b);
    if (t0 < 0 || t1 < 0) return -1;
    return t1 >= t0 ? t1 - t0 : t1 + 86400.0 - t0;
}

// Puts every thread process pid has now under SCHED_FIFO at priority (its later threads
// inherit it); false when one is refused or the process has none, and in a sanitizer build,
// whose daemon's tasks all run at normal priority too (the sanitizers' spin locks and real-time
// threads do not mix).
inline bool setProcessPriority(pid_t pid, int priority)
{
    if (!os::kRealtimeThreads) return false;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr) return false;
    sched_param param{};
    param.sched_priority = priority;
    bool all = true;
    int threads = 0;
    while (const dirent* e = ::readdir(dir)) {
        const pid_t tid = static_cast<pid_t>(std::atoi(e->d_name));
        if (tid <= 0) continue;
        ++threads;
        all = ::sched_setscheduler(tid, SCHED_FIFO, &param) == 0 && all;
    }
    ::closedir(dir);
    return all && threads > 0;
}

// Puts thread under SCHED_FIFO at priority, or back under the normal class with 0; false
// when this process may not, and in a sanitizer build (as setProcessPriority).
inline bool setThreadPriority(pthread_t thread, int priority)
{
    if (!os::kRealtimeThreads) return false;
    sched_param param{};
    param.sched_priority = priority;
    return ::pthread_setschedparam(thread, priority > 0 ? SCHED_FIFO : SCHED_OTHER, &param) == 0;
}

// Polls pred every 20 ms, reaping ended children meanwhile.
inline bool waitFor(const std::function<bool()>& pred, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        reapChildren();
        if (pred()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The CPUs a test gives its daemon. The daemon pins its bus task, and the status task beside it,
// to the first CPU it may run on: daemons of parallel tests started on one set of CPUs would all
// keep their real-time bus cycles on its first CPU, and late cycles there slow every daemon's
// motion at once. So each daemon gets a window of consecutive CPUs of the set it inherits, and
// the windows' first CPUs are shared out among the daemons that run at the same time: a claim is
// a lock on a byte of a file all test processes share (its first CPU and a level), taken level by
// level, so that no CPU carries a second bus task before each has one. The window keeps at least
// two CPUs (the daemon's other tasks run beside its bus task) and a quarter of the set on a larger
// machine; a set of two CPUs or fewer is given whole.
class DaemonCpus {
public:
    DaemonCpus() = default;
    DaemonCpus(const DaemonCpus&) = delete;
    DaemonCpus& operator=(const DaemonCpus&) = delete;
    ~DaemonCpus() { release(); }

    // The window for a daemon started from a thread that may run on base; an earlier claim from
    // the same base is kept.
    const cpu_set_t& claim(const cpu_set_t& base)
    {
        if (m_claimed && CPU_EQUAL(&base, &m_base)) return m_window;
        release();
        m_base = base;
        m_window = base;
        m_claimed = true;
        std::vector<int> cpus;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &base)) cpus.push_back(cpu);
        const int n = static_cast<int>(cpus.size());
        if (n <= 2) return m_window;
        const int width = std::max(2, n / 4);
        const int starts = n - width + 1;
        const int first = static_cast<int>(::getpid() % starts);
        int start = first;
        const char* tmp = std::getenv("TMPDIR");
        const std::string file = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/robotd-test-cpus.lock";
        m_lockFd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        bool locked = false;
        for (int level = 0; level < kLevels && m_lockFd >= 0 && !locked; ++level) {
            for (int i = 0; i < starts && !locked; ++i) {
                const int at = (first + i) % starts;
                struct flock lock {};
                lock.l_type = F_WRLCK;
                lock.l_whence = SEEK_SET;
                lock.l_start = static_cast<off_t>(cpus[static_cast<size_t>(at)]) * kLevels + level;
                lock.l_len = 1;
                if (::fcntl(m_lockFd, F_OFD_SETLK, &lock) == 0) {
                    locked = true;
                    start = at;
                }
            }
        }
        // Without the file every daemon still gets a window of its own choosing.
        CPU_ZERO(&m_window);
        for (int k = 0; k < width; ++k) CPU_SET(cpus[static_cast<size_t>(start + k)], &m_window);
        return m_window;
    }
    // Gives the claim up (closing the file drops its lock).
    void release()
    {
        if (m_lockFd >= 0) ::close(m_lockFd);
        m_lockFd = -1;
        m_claimed = false;
    }

private:
    static constexpr int kLevels = 64;
    cpu_set_t m_base{};
    cpu_set_t m_window{};
    bool m_claimed = false;
    int m_lockFd = -1;
};

// The daemon binary in a directory of its own. By default each test's daemon gets command and
// file ports and log-writer objects of its own (ROBOTD_COMMAND_PORT, ROBOTD_FILE_PORT,
// ROBOTD_LOG_NOTICE and ROBOTD_LOG_LOCK_KEY, set in this process's environment so that the
// daemon and tools/pendant.py inherit them), so daemon tests run side by side; kCommandPort
// and kFilePort hold the ports.
class DaemonTest : public ::testing::Test {
protected:
    enum class Ports { OWN, FIXED };
    explicit DaemonTest(Ports ports = Ports::OWN) : m_fixedPorts(ports == Ports::FIXED) {}

    void SetUp() override
    {
        // The daemon unbinds the bus card from the real igb driver: never where one exists.
        if (exists("/sys/bus/pci/drivers/igb")) GTEST_SKIP() << "igb driver present";
        if (!exists(robotdPath())) GTEST_SKIP() << "no daemon binary";
        if (m_fixedPorts) {
            for (const char* name : {"ROBOTD_COMMAND_PORT", "ROBOTD_FILE_PORT", "ROBOTD_HOST_PORT", "ROBOTD_LOG_NOTICE",
                                     "ROBOTD_LOG_LOCK_KEY"})
                ::unsetenv(name);
            sys::logShm() = sys::LogShm();
            kCommandPort = kDefaultCommandPort;
            kFilePort = kDefaultFilePort;
            kHostPort = 7000;
            m_hadNotice = exists("/dev/shm/sem." + sys::logShm().noticeName);
            m_hadFileLock = ::semget(sys::logShm().fileLockKey, 0, 0) >= 0;
            pendanttest::PendantClient probe;
            if (probe.connect(kCommandPort)) GTEST_SKIP() << "command port in use";
        } else {
            // Names of this process (pid and a serial): any such object is a dead run's.
            elogtest::useOwnIpcNames();
            m_hadNotice = false;
            m_hadFileLock = false;
            PortClaims::get().releaseAll();
            kCommandPort = pickCommandPort();
            kFilePort = pickCommandPort(kCommandPort);
            kHostPort = kFilePort + 1;
            while (kHostPort < 32000 && (kHostPort == kCommandPort || !takePort(kHostPort))) ++kHostPort;
            ASSERT_NE(kCommandPort, 0) << "no free port";
            ASSERT_NE(kFilePort, 0) << "no free port";
            const sys::LogShm& shm = sys::logShm();
            ASSERT_EQ(::setenv("ROBOTD_COMMAND_PORT", std::to_string(kCommandPort).c_str(), 1), 0);
            ASSERT_EQ(::setenv("ROBOTD_FILE_PORT", std::to_string(kFilePort).c_str(), 1), 0);
            ASSERT_EQ(::setenv("ROBOTD_HOST_PORT", std::to_string(kHostPort).c_str(), 1), 0);
            ASSERT_EQ(::setenv("ROBOTD_LOG_NOTICE", shm.noticeName.c_str(), 1), 0);
            ASSERT_EQ(::setenv("ROBOTD_LOG_LOCK_KEY", std::to_string(shm.fileLockKey).c_str(), 1), 0);
        }
        char real[PATH_MAX];
        ASSERT_NE(::realpath(m_dir.path().c_str(), real), nullptr);
        m_root = real;
        // Daemonised processes are re-parented to the test, so it can wait for them.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        m_started = true;
    }
    void TearDown() override
    {
        if (!m_started) return;
        killAllIn(m_root);
        EXPECT_TRUE(processesIn(m_root).empty());
        m_cpus.release();
        // A sanitizer build of the daemon reports memory faults and undefined behaviour on its
        // standard error (the process may go on running). Races are left to the tests of the
        // subsystems: the drives' process image is shared with the bus cycle without a lock.
        const std::string out = testsupport::readFile(path("robotd.out"));
        for (const char* report : {"ERROR: AddressSanitizer", "runtime error:"}) {
            const size_t at = out.find(report);
            EXPECT_EQ(at, std::string::npos) << out.substr(at == std::string::npos ? 0 : at, 4000);
        }
        // Only the log objects this run created: others may belong to someone else.
        if (!m_hadNotice) ::sem_unlink(sys::logShm().noticeName.c_str());
        const int lock = ::semget(sys::logShm().fileLockKey, 0, 0);
        if (!m_hadFileLock && lock >= 0) ::semctl(lock, 0, IPC_RMID);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    std::string path(const std::string& name) const { return m_root + "/" + name; }

    // Between two runs of this test's daemon its ports are free for anyone, and another test
    // may have picked one of them meanwhile: such a port is replaced before the next start. A
    // region above 0 replaces both, from another region of ports: a port free to the probe may
    // still be another daemon's, one whose listener is closed while its pendant is connected.
    void takeFreePorts(int region = 0)
    {
        if (region > 0 || !portFree(kCommandPort)) {
            const int port = pickCommandPort(region > 0 ? kCommandPort : kFilePort, region);
            if (port != 0) {
                PortClaims::get().release(kCommandPort);
                kCommandPort = port;
            }
        }
        if (region > 0 || !portFree(kFilePort)) {
            const int port = pickCommandPort(kCommandPort, region);
            if (port != 0) {
                if (kFilePort != kCommandPort) PortClaims::get().release(kFilePort);
                kFilePort = port;
            }
        }
        if (!portFree(kHostPort) || kHostPort == kCommandPort || kHostPort == kFilePort) {
            const int taken = kHostPort;
            kHostPort = kFilePort + 1;
            while (kHostPort < 32000 && (kHostPort == kCommandPort || !takePort(kHostPort))) ++kHostPort;
            if (taken != kHostPort && taken != kCommandPort && taken != kFilePort) PortClaims::get().release(taken);
        }
        ::setenv("ROBOTD_COMMAND_PORT", std::to_string(kCommandPort).c_str(), 1);
        ::setenv("ROBOTD_FILE_PORT", std::to_string(kFilePort).c_str(), 1);
        ::setenv("ROBOTD_HOST_PORT", std::to_string(kHostPort).c_str(), 1);
    }

    // Runs the daemon in the directory with the given arguments after the program name, its
    // standard output and error into "robotd.out" (or into outputFd when one is given); true
    // once its first process has daemonised and exited with status 0.
    bool launch(const std::vector<std::string>& args = {}, int outputFd = -1)
    {
        if (!m_fixedPorts && processesIn(m_root).empty()) takeFreePorts();
        m_log.mark(path("log"));
        m_outOffset = testsupport::readFile(path("robotd.out")).size();
        // The daemon inherits the CPUs of the thread that starts it: a window of them.
        cpu_set_t base;
        CPU_ZERO(&base);
        const bool known = ::pthread_getaffinity_np(::pthread_self(), sizeof base, &base) == 0;
        const cpu_set_t window = known && m_cpuWindow ? m_cpus.claim(base) : base;
        const pid_t child = ::fork();
        if (child < 0) return false;
        if (child == 0) {
            if (::chdir(m_root.c_str()) != 0) ::_exit(126);
            if (known) (void)::sched_setaffinity(0, sizeof window, &window);
            // Nothing the controller does may reboot or reconfigure this machine.
            ::setenv(sys::SANDBOX_VARIABLE, "1", 1);
            // Its tasks' stacks are watched, and their deepest use reported at its orderly end.
            ::setenv("ROBOTD_STACK_WATCH", "1", 1);
            const int out = outputFd >= 0 ? outputFd : ::open("robotd.out", O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (out >= 0) {
                ::dup2(out, STDOUT_FILENO);
                ::dup2(out, STDERR_FILENO);
                ::close(out);
            }
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>("robotd"));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(robotdPath().c_str(), argv.data());
            ::_exit(127);
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child) return false;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // The daemonised controller process: the one of the directory re-parented to the test
    // (its log writer is its own child); -1 when none runs.
    pid_t daemonPid() const
    {
        for (pid_t pid : processesIn(m_root))
            if (parentOf(pid) == ::getpid()) return pid;
        return -1;
    }

    // Log text and standard output written since the last launch.
    std::string logSinceLaunch() const { return m_log.text(); }
    // A 1 ms control cycle a tenth longer on average: the machine is too busy for the daemon's
    // timing to be judged.
    static constexpr double kJudgedCycleUs = 1100.0;
    // How often text stands in the log written from offset from on.
    int occurrencesSince(size_t from, const std::string& text) const
    {
        const std::string log = logSinceLaunch();
        return log.size() > from ? occurrences(log.substr(from), text) : 0;
    }
    // The longest average control cycle (us) the daemon reported in its log from offset from on,
    // in the lines that begin before offset to (0: none reported).
    double longestAverageCycleUs(size_t from, size_t to = std::string::npos) const
    {
        const std::string log = logSinceLaunch();
        const std::string key = "cycle time :";
        double longest = 0.0;
        for (size_t at = log.find(key, from); at != std::string::npos && at < to; at = log.find(key, at + 1)) {
            const size_t avg = log.find("avg=", at);
            if (avg == std::string::npos) break;
            longest = std::max(longest, std::atof(log.c_str() + avg + 4));
        }
        return longest;
    }
    std::string outputSinceLaunch() const
    {
        const std::string text = testsupport::readFile(path("robotd.out"));
        return text.size() > m_outOffset ? text.substr(m_outOffset) : std::string();
    }
    bool waitForLog(const std::string& text, int timeoutMs) const
    {
        // Each look goes on from where the last one ended: the log only grows between them.
        size_t from = 0;
        return waitFor(
            [&] {
                return withLog([&](const std::string& log) {
                    if (from > log.size()) from = 0;
                    if (log.find(text, from) != std::string::npos) return true;
                    from = log.size() > text.size() ? log.size() - text.size() : 0;
                    return false;
                });
            },
            timeoutMs);
    }
    bool waitForOutput(const std::string& text, int timeoutMs) const
    {
        return waitFor([&] { return outputSinceLaunch().find(text) != std::string::npos; }, timeoutMs);
    }

    // A start while robot 1's last job is still ending is refused ("previous job not ended"):
    // its stopped status comes before its end. Waits until every run it began has ended; the
    // wait runs out for a job that never ends, and the start goes.
    void waitForJobsEnded()
    {
        (void)waitFor(
            [&] {
                const std::string log = logSinceLaunch();
                return occurrences(log, "机器人1开始循环运行作业文件") <=
                       occurrences(log, "机器人1循环运行作业文件结束");
            },
            30000);
    }

    // Launches and waits until the start-up task has finished. A port of this test's own was free
    // when it was picked, yet another test process may have bound it before this daemon did:
    // the daemon says so on its console, and is started again on ports free now.
    void launchUntilStarted(const std::vector<std::string>& args = {}, int outputFd = -1)
    {
        for (int attempt = 1;; ++attempt) {
            ASSERT_TRUE(launch(args, outputFd));
            ASSERT_TRUE(waitForLog("控制器初始化完成。", 60000)) << outputSinceLaunch() << logSinceLaunch();
            std::string said;
            if (m_fixedPorts || outputFd >= 0 || attempt == 3 || !portsTakenByOthers(said)) return;
            std::cout << "[ NOTE     ] a port of this test was another's when its daemon bound it:\n" << said;
            stopDaemon();
            if (HasFatalFailure()) return;
            takeFreePorts(attempt);
        }
    }

    // Whether the daemon's first listening result for a pendant port was that it cannot listen;
    // said gets the daemon's lines of both.
    bool portsTakenByOthers(std::string& said) const
    {
        bool taken = false;
        for (const char* channel : {"command", "file"}) {
            const std::string prefix = std::string("robotd: pendant ") + channel + " port ";
            std::string line;
            (void)waitFor(
                [&] {
                    const std::string out = outputSinceLaunch();
                    const size_t at = out.find(prefix);
                    if (at == std::string::npos) return false;
                    line = out.substr(at, out.find('\n', at) - at);
                    return true;
                },
                kWaitMs);
            said += line + "\n";
            taken = taken || line.find(": cannot listen") != std::string::npos;
        }
        return taken;
    }

    // Sends the signal to the controller and waits for it to end; true with its wait status
    // when it ended in time, else it is killed (the status then tells SIGKILL).
    bool signalDaemon(int signal, int& status, int timeoutMs = 60000)
    {
        status = 0;
        const pid_t pid = daemonPid();
        if (pid <= 0 || ::kill(pid, signal) != 0) return false;
        return waitDaemonEnd(pid, status, timeoutMs);
    }
    // Waits for the controller of that PID to end; true with its wait status when it ended in
    // time, else it is killed (the status then tells SIGKILL).
    static bool waitDaemonEnd(pid_t pid, int& status, int timeoutMs)
    {
        // Not waitFor: its reaping of every child would take this one's status.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (::waitpid(pid, &status, WNOHANG) == pid) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return false;
    }

    // Ends the controller by its PID as an operator does: SIGTERM ends it in order (jobs
    // stopped, drives off, files written) with exit status 0, and its log writer follows by
    // itself. Every process of the directory is gone afterwards, or the test fails.
    void stopDaemon()
    {
        ASSERT_GT(daemonPid(), 0);
        int status = 0;
        EXPECT_TRUE(signalDaemon(SIGTERM, status)) << "SIGTERM did not end the controller";
        if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
            const std::string log = logSinceLaunch();
            ADD_FAILURE() << "wait status " << status << "\n"
                          << outputSinceLaunch() << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
        }
        EXPECT_TRUE(waitFor([&] { return processesIn(m_root).empty(); }, 15000)) << "a process outlived the daemon";
        // Whatever the test ran, no task came near the end of its stack.
        for (const StackUse& use : stackUses()) {
            EXPECT_LE(use.used * 2, use.size)
                << "task " << use.name << " used " << use.used << " of its " << use.size << " bytes of stack";
        }
    }

    // Whether the controller reports its stacks: not in a sanitizer build (built as this test).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr bool kStacksReported = false;
#else
    static constexpr bool kStacksReported = true;
#endif
    // The deepest stack use of each task name, as the controller reported it at its last
    // orderly end (empty before one, and in a sanitizer build).
    struct StackUse {
        std::string name;
        size_t used;
        size_t size;
    };
    std::vector<StackUse> stackUses() const
    {
        std::vector<StackUse> uses;
        const std::string out = outputSinceLaunch();
        const std::string key = "robotd: stack ";
        for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
            const size_t end = out.find('\n', at);
            const std::string line =
                out.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size());
            const size_t used = line.rfind(" used ");
            const size_t of = line.rfind(" of ");
            if (used == std::string::npos || of == std::string::npos || of < used) continue;
            uses.push_back({line.substr(0, used), std::strtoul(line.c_str() + used + 6, nullptr, 10),
                            std::strtoul(line.c_str() + of + 4, nullptr, 10)});
        }
        return uses;
    }

    testsupport::TempDir m_dir;
    std::string m_root;
    const bool m_fixedPorts;
    bool m_started = false;
    bool m_hadNotice = false;
    bool m_hadFileLock = false;
    // Runs look on the log since the launch (see LogSince).
    template <typename F>
    auto withLog(F look) const -> decltype(look(std::string()))
    {
        return m_log.with(look);
    }
    mutable LogSince m_log;
    size_t m_outOffset = 0;
    DaemonCpus m_cpus;
    // Off for a benchmark, which measures the daemon on exactly the CPUs it was started on.
    bool m_cpuWindow = true;
};

// For the tests of the daemon's defaults: the fixed command port 6000 and log objects; their
// programs take TEST_RESOURCE_LOCK daemon_ports. Skipped when something else holds the port.
class FixedPortsDaemonTest : public DaemonTest {
protected:
    FixedPortsDaemonTest() : DaemonTest(Ports::FIXED) {}
};

}  // namespace daemontest
