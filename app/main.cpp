#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/craft_libraries.h"
#include "app/directory_lock.h"
#include "app/own_file.h"
#include "app/start_controller.h"

namespace {

// The detached daemon keeps its standard streams: started from a terminal it would go on
// writing its console lines into it. They go to this file of the working directory instead.
constexpr const char* kConsoleFile = "robotd.console";

// False, with the line to print in refusal, when the console file cannot be used.
bool leaveTheTerminal(std::string& refusal)
{
    const bool out = ::isatty(STDOUT_FILENO) == 1;
    const bool err = ::isatty(STDERR_FILENO) == 1;
    if (::isatty(STDIN_FILENO) == 1) {
        const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (none >= 0) {
            ::dup2(none, STDIN_FILENO);
            ::close(none);
        }
    }
    if (!out && !err) return true;
    // As the lock: the lines would land in a file outside the working directory.
    const int fd = openOwnFile(kConsoleFile, O_WRONLY | O_APPEND, 0640, refusal);
    if (fd < 0) return false;
    std::fflush(nullptr);
    if (out) ::dup2(fd, STDOUT_FILENO);
    if (err) ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // What the controller makes has its own modes (folders 0755, files 0644, secrets 0600),
    // not those a service manager's umask would leave: a umask of 0 made them writable by all.
    ::umask(022);
    if (argc == 3) upLoadType = argv[2];
    // Its reports of invalid settings still reach the terminal that started the daemon.
    applyStartEnvironment();
    // Before the streams leave the terminal: the one who started a second controller hears why.
    std::string refusal;
    const int lock = takeDirectoryLock(refusal);
    if (lock < 0 || !leaveTheTerminal(refusal)) {
        std::fprintf(stderr, "%s\n", refusal.c_str());
        return EXIT_FAILURE;
    }
    // Detaches as daemon(3) with the working directory and the standard streams kept; the lock
    // passes to the child, and the parent writes the child's PID into the lock file before it
    // returns, so that whoever started it finds the PID there at once.
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("error daemon\n");
        return EXIT_FAILURE;
    }
    if (child > 0) {
        recordDirectoryLockHolder(lock, child);
        ::_exit(EXIT_SUCCESS);
    }
    (void)::setsid();
    keepDirectoryLockFromChildren(lock);
    installStartupServices();
    registerCraftLibraries();
    start_controller();
}
