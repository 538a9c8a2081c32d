// One controller per working directory: a second start is refused at once, by the daemon and
// by scripts/run.sh, and the one running stays as it was.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <regex>
#include <thread>

#include "daemon_fixture.h"
#include "pendant_tool.h"
#include "robot_session.h"
#include "sample_cell.h"

namespace daemontest {
namespace {

constexpr const char* kLockFileName = "robotd.lock";

struct Finished {
    int status = -1;  // exit status, -1 when it did not exit
    std::string output;
};

// Runs the daemon in dir in the foreground of this test, its standard output and error
// collected in dir/second.out, as a user's second start from a shell would (or, with terminal
// a pseudo-terminal's other end, written to that terminal, as from a terminal); environment
// variables set for it alone in env.
Finished startIn(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& env = {},
                 int terminal = -1)
{
    Finished f;
    const std::string out = dir + "/second.out";
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::setenv(sys::SANDBOX_VARIABLE, "1", 1);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        const int fd = terminal >= 0 ? ::dup(terminal) : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            ::close(fd);
        }
        // Nothing of this test's own (a pendant's socket) stays open in the daemon.
        for (int other = STDERR_FILENO + 1; other < 1024; ++other) ::close(other);
        ::execl(robotdPath().c_str(), "robotd", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return f;
    if (WIFEXITED(status)) f.status = WEXITSTATUS(status);
    if (terminal < 0) f.output = testsupport::readFile(out);
    return f;
}

// A pseudo-terminal: what is written to its terminal end is read at the other.
struct Terminal {
    int master = -1;
    int slave = -1;
    Terminal()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        (void)::fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~Terminal()
    {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    // What was written to it so far.
    std::string shown() const
    {
        std::string text;
        char buf[4096];
        ssize_t n = 0;
        while ((n = ::read(master, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        return text;
    }
};

std::vector<pid_t> sortedProcessesIn(const std::string& dir)
{
    std::vector<pid_t> pids = processesIn(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

// The processes of dir that hold file open.
std::vector<pid_t> holdersIn(const std::string& dir, const std::string& file)
{
    std::vector<pid_t> holders;
    for (const pid_t pid : sortedProcessesIn(dir)) {
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        for (const std::string& fd : testsupport::directoryEntries(fds)) {
            char target[4096];
            const ssize_t n = ::readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<size_t>(n)) == file) {
                holders.push_back(pid);
                break;
            }
        }
    }
    return holders;
}

class DirectoryLockDaemon : public DaemonTest {};

TEST_F(DirectoryLockDaemon, ASecondControllerInTheSameDirectoryExitsNamingTheFirstWhichRunsOn)
{
    launchUntilStarted();
    const pid_t first = daemonPid();
    ASSERT_GT(first, 0);
    EXPECT_EQ(testsupport::readFile(path(kLockFileName)), std::to_string(first) + "\n");
    const std::vector<pid_t> before = sortedProcessesIn(m_root);

    const Finished second = startIn(m_root);
    EXPECT_EQ(second.status, 1) << second.output;
    EXPECT_EQ(occurrences(second.output, "\n"), 1) << second.output;
    EXPECT_NE(second.output.find("PID " + std::to_string(first) + ")"), std::string::npos) << second.output;

    EXPECT_EQ(sortedProcessesIn(m_root), before);
    EXPECT_EQ(testsupport::readFile(path(kLockFileName)), std::to_string(first) + "\n");
    // Its log writer (and whatever it runs) holds no copy of the lock.
    EXPECT_EQ(holdersIn(m_root, path(kLockFileName)), std::vector<pid_t>{first});
    pendanttest::PendantClient pendant;
    EXPECT_TRUE(pendant.connect(kCommandPort)) << "the first controller no longer serves its pendant";
    pendant.close();
    stopDaemon();

    // Its end frees the directory for the next start.
    launchUntilStarted();
    EXPECT_EQ(testsupport::readFile(path(kLockFileName)), std::to_string(daemonPid()) + "\n");
}

TEST_F(DirectoryLockDaemon, TheLogWriterOfAKilledControllerHoldsNoLock)
{
    launchUntilStarted();
    const pid_t controller = daemonPid();
    ASSERT_GT(controller, 0);
    ASSERT_EQ(::kill(controller, SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return ::kill(controller, 0) != 0; }, kWaitMs));
    // The log writer ends about a second after its controller; meanwhile the directory is free.
    const bool writerLeft = !processesIn(m_root).empty();
    const int fd = ::open(path(kLockFileName).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "lock still held; log writer alive: " << writerLeft;
    ::close(fd);
}

// A robotd.lock that is no file of the directory's own (a link, symbolic or hard, to a file
// elsewhere, a link to nothing, a directory): the start is refused with one line naming it,
// and nothing outside the directory is written or made.
TEST_F(DirectoryLockDaemon, ALockFileThatLeadsElsewhereIsRefusedAndNothingOutsideIsWritten)
{
    testsupport::TempDir outside;
    const std::string kept = "a file of someone else's\n";
    const std::string lock = path(kLockFileName);
    struct Case {
        const char* what;
        std::function<int()> make;  // 0 when made
    };
    const std::vector<Case> cases = {
        {"symbolic link to a file", [&] { return ::symlink(outside.file("victim").c_str(), lock.c_str()); }},
        {"symbolic link to nothing", [&] { return ::symlink(outside.file("made").c_str(), lock.c_str()); }},
        {"hard link to a file", [&] { return ::link(outside.file("victim").c_str(), lock.c_str()); }},
        {"directory", [&] { return ::mkdir(lock.c_str(), 0755); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testsupport::writeFile(outside.file("victim"), kept));
        ASSERT_EQ(c.make(), 0) << std::strerror(errno);
        const Finished start = startIn(m_root);
        EXPECT_EQ(start.status, 1) << start.output;
        EXPECT_EQ(occurrences(start.output, "\n"), 1) << start.output;
        EXPECT_NE(start.output.find(kLockFileName), std::string::npos) << start.output;
        EXPECT_EQ(testsupport::readFile(outside.file("victim")), kept);
        EXPECT_FALSE(testsupport::fileExists(outside.file("made")));
        EXPECT_TRUE(processesIn(m_root).empty()) << "a controller started";
        killAllIn(m_root);
        if (::unlink(lock.c_str()) != 0) ::rmdir(lock.c_str());
        ::unlink(outside.file("made").c_str());
    }
}

// Started from a terminal, the daemon writes its console lines into robotd.console: one that is
// no file of the directory's own is refused as the lock is, with one line on the terminal and
// status 1, and nothing outside the directory is written or made.
TEST_F(DirectoryLockDaemon, AConsoleFileThatLeadsElsewhereIsRefusedAndNothingOutsideIsWritten)
{
    testsupport::TempDir outside;
    const std::string kept = "a file of someone else's\n";
    const std::string console = path("robotd.console");
    struct Case {
        const char* what;
        std::function<int()> make;  // 0 when made
        const char* says;
    };
    const std::vector<Case> cases = {
        {"hard link to a file", [&] { return ::link(outside.file("victim").c_str(), console.c_str()); },
         "robotd: cannot use robotd.console: it has another name (a hard link); remove it"},
        {"symbolic link to a file", [&] { return ::symlink(outside.file("victim").c_str(), console.c_str()); },
         "robotd: cannot open robotd.console: it is a symbolic link; remove it"},
        {"symbolic link to nothing", [&] { return ::symlink(outside.file("made").c_str(), console.c_str()); },
         "robotd: cannot open robotd.console: it is a symbolic link; remove it"},
        {"FIFO with a reader", [&] { return ::mkfifo(console.c_str(), 0600); },
         "robotd: cannot use robotd.console: it is not a regular file; remove it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testsupport::writeFile(outside.file("victim"), kept));
        ASSERT_EQ(c.make(), 0) << std::strerror(errno);
        // The FIFO's reader: a write-only open would not wait for one then.
        const int reader = ::open(console.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        Terminal terminal;
        ASSERT_GE(terminal.slave, 0);
        const Finished start = startIn(m_root, {}, terminal.slave);
        const std::string shown = terminal.shown();
        if (reader >= 0) ::close(reader);
        EXPECT_EQ(start.status, 1) << shown;
        EXPECT_EQ(occurrences(shown, "\n"), 1) << shown;
        EXPECT_NE(shown.find(c.says), std::string::npos) << shown;
        EXPECT_EQ(testsupport::readFile(outside.file("victim")), kept);
        EXPECT_FALSE(testsupport::fileExists(outside.file("made")));
        EXPECT_TRUE(processesIn(m_root).empty()) << "a controller started";
        killAllIn(m_root);
        ::unlink(console.c_str());
        ::unlink(outside.file("made").c_str());
    }
    // A console of its own is taken: the start goes on writing there, not into the terminal.
    Terminal terminal;
    ASSERT_GE(terminal.slave, 0);
    const Finished start = startIn(m_root, {}, terminal.slave);
    EXPECT_EQ(start.status, 0) << terminal.shown();
    EXPECT_TRUE(waitFor([&] { return !testsupport::readFile(console).empty(); }, kWaitMs));
    killAllIn(m_root);
}

// A listener of this test on port (loopback), which keeps the daemon from binding it; -1 when
// it could not be made.
int holdPort(int port)
{
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(sock, 1) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

// A second controller of the network, in another directory, takes the command port in the
// moment the first one's pendant holds its link (it listens only without one). The first one
// says on its standard error that it cannot listen once the pendant left, once however often it
// tries, and that it listens again once the port is free.
TEST_F(DirectoryLockDaemon, AControllerWhosePortAnotherTookSaysSoOnItsStandardError)
{
    launchUntilStarted();
    const std::string port = std::to_string(kCommandPort);
    const std::string cannot = "robotd: pendant command port " + port + ": cannot listen";
    const std::string listening = "robotd: pendant command port " + port + ": listening";
    EXPECT_TRUE(waitForOutput(listening, kWaitMs)) << outputSinceLaunch();
    pendanttest::PendantClient pendant;
    ASSERT_TRUE(pendant.connect(kCommandPort));
    ASSERT_TRUE(waitForLog("socket网络已连接。", kWaitMs)) << logSinceLaunch();

    // Its own log writer's names, the log of the first being none of its business.
    sys::LogShm second = sys::logShm();
    second.noticeName += "-second";
    second.fileLockKey ^= 0x20;
    const std::string other = path("other");
    ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
    const Finished started = startIn(
        other, {{"ROBOTD_LOG_NOTICE", second.noticeName}, {"ROBOTD_LOG_LOCK_KEY", std::to_string(second.fileLockKey)}});
    EXPECT_EQ(started.status, 0) << started.output;
    EXPECT_TRUE(waitFor(
        [&] { return testsupport::readFile(other + "/second.out").find(listening) != std::string::npos; }, 60000))
        << testsupport::readFile(other + "/second.out");

    pendant.close();
    EXPECT_TRUE(waitForOutput(cannot, kWaitMs)) << outputSinceLaunch();
    // It tries again about every 6.5 s; the second's end frees the port for the next try.
    EXPECT_FALSE(waitFor([&] { return occurrences(outputSinceLaunch(), cannot) > 1; }, 8000)) << outputSinceLaunch();
    killAllIn(other);
    second.removeObjects();
    EXPECT_TRUE(waitFor([&] { return occurrences(outputSinceLaunch(), listening) == 2; }, kWaitMs))
        << outputSinceLaunch();
    EXPECT_EQ(occurrences(outputSinceLaunch(), cannot), 1) << outputSinceLaunch();
    EXPECT_TRUE(pendant.connect(kCommandPort)) << "the first controller serves its pendant again";
    pendant.close();
}

// The test's own port taken by another process between its pick and the daemon's bind: the
// fixture starts the daemon again on a port free now, and the pendant reaches this controller.
TEST_F(DirectoryLockDaemon, AFixturePortTakenBeforeTheBindIsReplacedAtTheStart)
{
    const int picked = kCommandPort;
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    const int one = 1;
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(picked));
    // Taken once the daemon runs, after the fixture's look at the port and before the daemon's
    // pendant link binds it a second or so into its start.
    std::atomic<bool> held{false};
    std::thread take([&] {
        if (!waitFor([&] { return !processesIn(m_root).empty(); }, kWaitMs)) return;
        held = ::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(holder, 1) == 0;
    });
    launchUntilStarted();
    take.join();
    ::close(holder);
    if (HasFatalFailure()) return;
    if (held)
        EXPECT_NE(kCommandPort, picked);
    else
        std::cout << "[ NOTE     ] the daemon bound its port before the test could take it\n";
    EXPECT_TRUE(waitForOutput("robotd: pendant command port " + std::to_string(kCommandPort) + ": listening", kWaitMs))
        << outputSinceLaunch();
    pendanttest::PendantClient pendant;
    ASSERT_TRUE(pendant.connect(kCommandPort));
    EXPECT_TRUE(waitForLog("socket网络已连接。", kWaitMs)) << logSinceLaunch();
    pendant.close();
}

// scripts/run.sh of a copy of the checkout's scripts, with the daemon this build made in place
// of the one it would build (installing and building are left out).
class RunScriptDaemon : public DaemonTest {
protected:
    void SetUp() override
    {
        DaemonTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_tree = path("tree");
        for (const char* dir : {"", "/scripts", "/build-run", "/build-run/bin"})
            ASSERT_EQ(::mkdir((m_tree + dir).c_str(), 0755), 0) << dir;
        const std::string source = ROBOT_SOURCE_DIR;
        ASSERT_TRUE(
            testsupport::writeFile(m_tree + "/scripts/run.sh", testsupport::readFile(source + "/scripts/run.sh")));
        for (const char* stub : {"/scripts/install-deps.sh", "/scripts/build.sh"})
            ASSERT_TRUE(testsupport::writeFile(m_tree + stub, "#!/bin/sh\nexit 0\n"));
        ASSERT_EQ(::chmod((m_tree + "/scripts/install-deps.sh").c_str(), 0755), 0);
        ASSERT_EQ(::chmod((m_tree + "/scripts/build.sh").c_str(), 0755), 0);
        ASSERT_EQ(::symlink(robotdPath().c_str(), (m_tree + "/build-run/bin/robotd").c_str()), 0);
        ASSERT_EQ(::symlink((source + "/examples").c_str(), (m_tree + "/examples").c_str()), 0);
        ASSERT_EQ(::symlink((source + "/eni").c_str(), (m_tree + "/eni").c_str()), 0);
    }
    void TearDown() override
    {
        if (!m_tree.empty()) {
            killAllIn(m_tree + "/run");
            killAllIn(m_tree + "/run-weld");
        }
        DaemonTest::TearDown();
    }

    Finished runScript(const std::string& option = "")
    {
        Finished f;
        ::setenv(sys::SANDBOX_VARIABLE, "1", 1);
        const std::string command = "timeout 120 bash " + m_tree + "/scripts/run.sh " + option + " 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        ::unsetenv(sys::SANDBOX_VARIABLE);
        if (pipe == nullptr) return f;
        char buf[4096];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) f.output.append(buf, n);
        const int status = ::pclose(pipe);
        if (WIFEXITED(status)) f.status = WEXITSTATUS(status);
        return f;
    }

    // The PID the script names as "PID <n>", 0 when none.
    static pid_t namedPid(const std::string& output)
    {
        std::smatch m;
        return std::regex_search(output, m, std::regex("PID ([0-9]+)")) ? static_cast<pid_t>(std::stol(m[1])) : 0;
    }

    std::string m_tree;
};

TEST_F(RunScriptDaemon, ASecondRunSaysTheControllerRunsAndStartsNone)
{
    const std::string work = m_tree + "/run";
    const Finished first = runScript();
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_NE(first.output.find("robotd started"), std::string::npos) << first.output;
    const pid_t started = namedPid(first.output);
    EXPECT_GT(started, 0) << first.output;
    EXPECT_EQ(testsupport::readFile(work + "/" + kLockFileName), std::to_string(started) + "\n");
    ASSERT_TRUE(waitFor(
        [&] { return testsupport::readFile(work + "/log/logInfo.0").find("控制器初始化完成。") != std::string::npos; },
        60000))
        << testsupport::readFile(work + "/robotd.console");
    const std::vector<pid_t> before = sortedProcessesIn(work);
    // The controller, not its log writer: the PID whose SIGTERM ends the controller in order.
    ASSERT_EQ(std::count(before.begin(), before.end(), started), 1);
    EXPECT_EQ(parentOf(started), ::getpid());

    const Finished second = runScript();
    EXPECT_EQ(second.status, 1) << second.output;
    EXPECT_EQ(second.output.find("robotd started"), std::string::npos) << second.output;
    EXPECT_NE(second.output.find("already running"), std::string::npos) << second.output;
    EXPECT_EQ(namedPid(second.output), started) << second.output;
    EXPECT_EQ(sortedProcessesIn(work), before);
}

// A robotd.console of run/ that leads elsewhere: the script, which appends the daemon's output
// to it, refuses it with one line and status 1 before starting anything.
TEST_F(RunScriptDaemon, AConsoleFileThatLeadsElsewhereIsRefusedAndNothingIsStarted)
{
    const std::string work = m_tree + "/run";
    ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
    testsupport::TempDir outside;
    const std::string kept = "a file of someone else's\n";
    const std::string console = work + "/robotd.console";
    struct Case {
        const char* what;
        std::function<int()> make;  // 0 when made
        const char* says;
    };
    const std::vector<Case> cases = {
        {"hard link to a file", [&] { return ::link(outside.file("victim").c_str(), console.c_str()); },
         "has another name (a hard link)"},
        {"symbolic link to a file", [&] { return ::symlink(outside.file("victim").c_str(), console.c_str()); },
         "is a symbolic link"},
        {"FIFO", [&] { return ::mkfifo(console.c_str(), 0600); }, "is no regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testsupport::writeFile(outside.file("victim"), kept));
        ASSERT_EQ(c.make(), 0) << std::strerror(errno);
        const Finished start = runScript();
        EXPECT_EQ(start.status, 1) << start.output;
        EXPECT_NE(start.output.find(c.says), std::string::npos) << start.output;
        EXPECT_EQ(start.output.find("robotd started"), std::string::npos) << start.output;
        EXPECT_EQ(testsupport::readFile(outside.file("victim")), kept);
        EXPECT_TRUE(processesIn(work).empty()) << "a controller started";
        killAllIn(work);
        ::unlink(console.c_str());
    }
}

// A start beside another controller of the network that holds a pendant port: the script
// says so with the controller's own line and exits 1, the controller running on.
TEST_F(RunScriptDaemon, AStartWhosePendantPortIsHeldSaysSoAndExitsOne)
{
    const std::string work = m_tree + "/run";
    struct Case {
        const char* channel;
        int port;
    };
    for (const Case& c : {Case{"command", kCommandPort}, Case{"file", kFilePort}}) {
        SCOPED_TRACE(c.channel);
        const int held = holdPort(c.port);
        ASSERT_GE(held, 0) << "port " << c.port;
        const Finished start = runScript();
        ::close(held);
        EXPECT_EQ(start.status, 1) << start.output;
        EXPECT_EQ(start.output.find("robotd started"), std::string::npos) << start.output;
        EXPECT_NE(start.output.find(std::string("robotd: pendant ") + c.channel + " port " + std::to_string(c.port) +
                                    ": cannot listen (Address already in use)"),
                  std::string::npos)
            << start.output;
        const pid_t controller = namedPid(start.output);
        EXPECT_GT(controller, 0) << start.output;
        EXPECT_NE(start.output.find("runs on"), std::string::npos) << start.output;
        EXPECT_EQ(::kill(controller, 0), 0) << "it said the controller runs on";
        killAllIn(work);
    }
}

// The weld cell of the script: the bus welder comes up, and the README's weld line strikes the
// arc of the job WELD on it.
TEST_F(RunScriptDaemon, TheWeldCellWeldsOnTheSimulatedBusWelder)
{
    const std::string work = m_tree + "/run-weld";
    const Finished started = runScript("--weld");
    ASSERT_EQ(started.status, 0) << started.output;
    const auto logHas = [&](const char* text) {
        return waitFor([&] { return testsupport::readFile(work + "/log/logInfo.0").find(text) != std::string::npos; },
                       60000);
    };
    ASSERT_TRUE(logHas("控制器初始化完成。")) << testsupport::readFile(work + "/robotd.console");
    EXPECT_TRUE(logHas("启动数字控制奥太EtherCat通讯焊机任务成功")) << testsupport::readFile(work + "/log/logInfo.0");
    const pendanttool::Result r =
        pendanttool::run({"--timeout", "15", "--connect-timeout", "30", "run", "servo-on", "raw", "0x401a",
                          R"({"robot":1,"type":1,"value":1})", "start", "WELD", "watch", "15"},
                         90000);
    EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_TRUE(r.dataOf("0x2b03").empty()) << r.out;
    // The welder saw the arc and the gas on (first command byte bit 0, second bit 0).
    EXPECT_NE(testsupport::readFile(work + "/welder.log").find(" out 03 01"), std::string::npos)
        << testsupport::readFile(work + "/welder.log");
}

// The weld cell detects the strike: a welder that never strikes ("strike 0") times the ARCON
// out (0x633a) with arc and gas off, and a striking one sees craft 1's three currents.
TEST_F(RunScriptDaemon, TheWeldCellTimesOutAStrikeThatFailsAndSendsEachCurrent)
{
    const std::string work = m_tree + "/run-weld";
    const Finished started = runScript("--weld");
    ASSERT_EQ(started.status, 0) << started.output;
    const auto log = [&] { return testsupport::readFile(work + "/log/logInfo.0"); };
    ASSERT_TRUE(
        waitFor([&] { return log().find("启动数字控制奥太EtherCat通讯焊机任务成功") != std::string::npos; }, 60000))
        << testsupport::readFile(work + "/robotd.console");
    const auto runEnds = [&] { return occurrences(log(), "机器人1循环运行作业文件结束"); };
    const std::vector<std::string> weld = {"--timeout", "15",     "--connect-timeout",
                                           "30",        "run",    "servo-on",
                                           "raw",       "0x401a", R"({"robot":1,"type":1,"value":1})",
                                           "start",     "WELD",   "watch",
                                           "15"};
    const pendanttool::Result r = pendanttool::run(weld, 90000);
    EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_TRUE(r.dataOf("0x2b03").empty()) << r.out;
    // The job goes on after the client has watched its 15 s: its end says the welder has had
    // every current, and that the next start finds it stopped.
    ASSERT_TRUE(waitFor([&] { return runEnds() >= 1; }, 60000)) << log();
    // Command bytes 4-5: the current setpoint, 500 A full scale (cut to a whole count), low byte first.
    const std::string currents = testsupport::readFile(work + "/welder.log");
    for (int amps : {120, 150, 100}) {
        const long raw = static_cast<long>(amps / 500.0 * 65535.0);
        char bytes[8];
        std::snprintf(bytes, sizeof bytes, "%02lX %02lX", raw & 0xFF, (raw >> 8) & 0xFF);
        EXPECT_NE(currents.find(bytes), std::string::npos) << amps << " A: " << bytes << "\n" << currents;
    }

    ASSERT_TRUE(testsupport::writeFile(work + "/welder.ctl", "strike 0\n"));
    PendantSession pendant;
    ASSERT_TRUE(pendant.connect(30000));
    const size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"WELD","suffixname":".JBR","line":1,"index":1})"));
    EXPECT_TRUE(pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& m) { return m["code"].asInt() == 0x633a; }, kWaitMs))
        << log();
    // The job stops (its run status goes to 2 and back to 0), and the welder's last command is arc
    // (byte 0 bit 0) and gas (byte 1 bit 0) off.
    EXPECT_TRUE(waitFor(
        [&] {
            const std::vector<pendanttest::Frame> all = pendant.frames();
            bool running = false;
            for (size_t i = mark; i < all.size(); ++i) {
                if (all[i].command != 0x3d03 || parse(all[i].data)["robot"].asInt() != 1) continue;
                const int status = parse(all[i].data)["status"].asInt();
                if (running && status == 0) return true;
                running = running || status == 2;
            }
            return false;
        },
        kWaitMs))
        << log();
    std::string after;
    EXPECT_TRUE(waitFor(
        [&] {
            after = testsupport::readFile(work + "/welder");
            unsigned arc = 0xFF;
            unsigned gas = 0xFF;
            return std::sscanf(after.c_str(), "out %x %x", &arc, &gas) == 2 && (arc & 1U) == 0 && (gas & 1U) == 0;
        },
        kWaitMs))
        << after;
    pendant.disconnect();
}

}  // namespace
}  // namespace daemontest
