/*
 * Lets one process hold a working directory through flock on an open descriptor, not through the
 * file's existence, so a left-over robotd.lock does not block the next start. takeDirectoryLock
 * returns the descriptor, which must stay open while the controller lives; the PID is recorded
 * separately because main forks in between.
 */
#include "app/directory_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/own_file.h"

namespace {

int g_lockFd = -1;

void closeLockInChild()
{
    // Closing the child's copy leaves the parent's lock held, since flock lasts until the last
    // copy is closed; the -1 stops a later fork from closing a reused number.
    if (g_lockFd >= 0) ::close(g_lockFd);
    g_lockFd = -1;
}

// 0 means that no PID could be read: "4312\n" gives 4312, an empty file gives 0.
pid_t readHolder(int fd)
{
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return pid > 0 && end != text ? static_cast<pid_t>(pid) : 0;
}

std::string workingDirectory()
{
    char dir[4096];
    return ::getcwd(dir, sizeof dir) != nullptr ? std::string(dir) : std::string(".");
}

}  // namespace

int takeDirectoryLock(std::string& refusal)
{
    // The PID is written into it.
    const int fd = openOwnFile(kDirectoryLockFile, O_RDWR, 0644, refusal);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    // Saved at once, as building the message or closing the file may change errno.
    const int error = errno;
    if (error != EWOULDBLOCK) {
        refusal = std::string("robotd: cannot lock ") + kDirectoryLockFile + ": " + std::strerror(error);
        ::close(fd);
        return -1;
    }
    // The holder writes its PID just after taking the lock: a start at that moment waits for it.
    pid_t holder = readHolder(fd);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (holder == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        holder = readHolder(fd);
    }
    ::close(fd);
    refusal = "robotd: a controller already runs in " + workingDirectory() +
              (holder > 0 ? " (PID " + std::to_string(holder) + ")" : std::string(" (PID unknown)"));
    return -1;
}

void recordDirectoryLockHolder(int lockFd, pid_t pid)
{
    const std::string text = std::to_string(pid) + "\n";
    // Emptied first, so that a shorter PID leaves no digits of a longer one behind it.
    if (::ftruncate(lockFd, 0) != 0) return;
    (void)::pwrite(lockFd, text.data(), text.size(), 0);
}

void keepDirectoryLockFromChildren(int lockFd)
{
    g_lockFd = lockFd;
    (void)::pthread_atfork(nullptr, nullptr, closeLockInChild);
}
