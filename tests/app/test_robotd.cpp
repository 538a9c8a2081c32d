// The real daemon binary in a directory of its own: it comes up, answers the pendant on its
// command port, and leaves nothing running once killed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <vector>

#include "../pendant/pendant_client.h"
#include "platform/log_shm.h"
#include "temp_dir.h"

namespace {

const std::string kRobotd = std::string(ROBOT_BINARY_DIR) + "/bin/robotd";
constexpr int kCommandPort = 6000;

std::string linkTarget(const std::string& path)
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool exists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// Live (not zombie) processes whose working directory is dir.
std::vector<pid_t> processesIn(const std::string& dir)
{
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return pids;
    while (dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        const std::string base = std::string("/proc/") + e->d_name;
        if (linkTarget(base + "/cwd") != dir) continue;
        const std::string stat = testsupport::readFile(base + "/stat");
        const size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
        pids.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return pids;
}

// Kills by PID every process the daemon left in its directory and reaps it; the test is
// their subreaper, so each ends up as its child.
void killAllIn(const std::string& dir)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const std::vector<pid_t> pids = processesIn(dir);
        for (pid_t pid : pids) ::kill(pid, SIGKILL);
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (pids.empty() || std::chrono::steady_clock::now() > end) return;
        ::usleep(20000);
    }
}

class RobotdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The daemon unbinds the bus card from the real igb driver: never where one exists.
        if (exists("/sys/bus/pci/drivers/igb")) GTEST_SKIP() << "igb driver present";
        if (!exists(kRobotd)) GTEST_SKIP() << "no daemon binary";
        m_hadNotice = exists("/dev/shm/sem." + sys::logShm().noticeName);
        m_hadFileLock = ::semget(sys::logShm().fileLockKey, 0, 0) >= 0;
        pendanttest::PendantClient probe;
        if (probe.connect(kCommandPort)) GTEST_SKIP() << "command port in use";
        char real[PATH_MAX];
        ASSERT_NE(::realpath(m_dir.path().c_str(), real), nullptr);
        m_root = real;
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        m_started = true;
    }
    void TearDown() override
    {
        if (!m_started) return;
        killAllIn(m_root);
        EXPECT_TRUE(processesIn(m_root).empty());
        // Only the log objects this run created: others may belong to someone else.
        if (!m_hadNotice) ::sem_unlink(sys::logShm().noticeName.c_str());
        const int lock = ::semget(sys::logShm().fileLockKey, 0, 0);
        if (!m_hadFileLock && lock >= 0) ::semctl(lock, 0, IPC_RMID);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    // Runs the daemon in the directory; true once its first process has daemonised.
    bool launch()
    {
        const pid_t child = ::fork();
        if (child < 0) return false;
        if (child == 0) {
            if (::chdir(m_root.c_str()) != 0) ::_exit(126);
            const int out = ::open("robotd.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out >= 0) {
                ::dup2(out, STDOUT_FILENO);
                ::dup2(out, STDERR_FILENO);
                ::close(out);
            }
            ::execl(kRobotd.c_str(), "robotd", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child) return false;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    testsupport::TempDir m_dir;
    std::string m_root;
    bool m_started = false;
    bool m_hadNotice = false;
    bool m_hadFileLock = false;
};

TEST_F(RobotdTest, AnswersThePendantAndLeavesNothingBehindWhenKilled)
{
    ASSERT_TRUE(launch());
    ASSERT_FALSE(processesIn(m_root).empty());

    pendanttest::PendantClient pendant;
    ASSERT_TRUE(pendant.connectWithin(kCommandPort, 60000)) << testsupport::readFile(m_root + "/robotd.out");
    ASSERT_TRUE(pendant.sendFrame(0x2202, R"({"robot":1})"));
    pendanttest::Frame reply;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        pendanttest::Frame f = pendant.readFrame();
        if (f.ok && f.command == 0x2203) {
            reply = f;
            break;
        }
    }
    ASSERT_TRUE(reply.ok);
    EXPECT_NE(reply.data.find("\"coord\""), std::string::npos) << reply.data;
    EXPECT_TRUE(exists(m_root + "/config/controller.json"));
    EXPECT_TRUE(exists(m_root + "/job/R1"));

    pendant.close();
    killAllIn(m_root);
    EXPECT_TRUE(processesIn(m_root).empty());
}

}  // namespace
