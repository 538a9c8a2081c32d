/*
 * Runs commands behind a replaceable shell: shell() hands out the installed one or else a shared
 * SystemShell. The real shell turns both call forms into a wait status, which shellResult reduces
 * to 1 or 0. The recording and printing shells join an argument list into one text and pass it to
 * their own run.
 */
#include "platform/shell.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace sys {

int shellResult(int status)
{
    if (status == -1) {
        std::printf("mySystem: system error!\n");
        return 0;
    }
    if (!WIFEXITED(status)) {
        std::printf("mySystem: exit status = [%d]\n", (status >> 8) & 0xFF);
        return 0;
    }
    if (WEXITSTATUS(status) != 0) {
        std::printf("mySystem: run shell script fail, script exit code: %d\n", WEXITSTATUS(status));
        return 0;
    }
    return 1;
}

int SystemShell::run(const std::string& command)
{
    std::fflush(stdout);  // keep our own output ahead of the command's
    return shellResult(std::system(command.c_str()));
}

int SystemShell::runArgs(const std::vector<std::string>& argv)
{
    // Without a first word there is no program to start; words[0] below relies on this test.
    if (argv.empty()) return 0;
    std::vector<char*> words;
    words.reserve(argv.size() + 1);
    // The pointers lead into argv's strings, and the list is built before the fork so that the
    // child need not allocate.
    for (const std::string& w : argv) words.push_back(const_cast<char*>(w.c_str()));
    words.push_back(nullptr);
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) return shellResult(-1);
    // When execvp fails, the child leaves with 127, which shellResult turns into 0; _exit skips
    // flushing the stdio buffers copied from the parent.
    if (child == 0) {
        ::execvp(words[0], words.data());
        ::_exit(127);
    }
    int status = 0;
    // A signal may interrupt the wait; giving up on EINTR would report a failure while the command
    // still runs.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return shellResult(-1);
    }
    return shellResult(status);
}

namespace {
std::string joinWords(const std::vector<std::string>& argv)
{
    std::string text;
    for (const std::string& w : argv) text += (text.empty() ? "" : " ") + w;
    return text;
}
}  // namespace

int RecordingShell::runArgs(const std::vector<std::string>& argv) { return run(joinWords(argv)); }

int LoggingShell::run(const std::string& command)
{
    RecordingShell::run(command);
    std::printf("sandbox: shell command (not run): %s\n", command.c_str());
    std::fflush(stdout);
    return 1;
}

int LoggingShell::runArgs(const std::vector<std::string>& argv) { return run(joinWords(argv)); }

int RecordingShell::run(const std::string& command)
{
    commands.push_back(command);
    if (m_results.empty()) return 1;
    int result = m_results.front();
    m_results.pop_front();
    return result;
}

void RecordingShell::script(std::vector<int> results) { m_results.assign(results.begin(), results.end()); }

// Inside single quotes only the quote itself is special: it's becomes 'it'\''s', and an empty word
// becomes ''.
std::string shellQuote(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

namespace {
std::atomic<Shell*> g_installedShell{nullptr};
}

Shell& shell()
{
    // Never destroyed: detached tasks may still use it while the process exits.
    static SystemShell* systemShellPtr = new SystemShell;
    SystemShell& systemShell = *systemShellPtr;
    Shell* installed = g_installedShell.load();
    return installed ? *installed : systemShell;
}

void setShell(Shell* instance) { g_installedShell.store(instance); }

}  // namespace sys
