#pragma once
#include <deque>
#include <string>
#include <vector>

// Shell commands change the machine (unbind, install, reboot), so every one of them goes
// through this seam; tests install a RecordingShell and nothing runs.
namespace sys {

class Shell {
public:
    virtual ~Shell() = default;
    // Runs the command text through /bin/sh and waits: 1 when it ran and exited with
    // status 0, else 0 (the reason is printed on standard output).
    virtual int run(const std::string& command) = 0;
    // Runs the program argv[0] (looked up in PATH) with the arguments, without a shell, and
    // waits: 1 on exit status 0, else 0. Nothing in the words is interpreted.
    virtual int runArgs(const std::vector<std::string>& argv) = 0;
};

class SystemShell : public Shell {
public:
    int run(const std::string& command) override;
    int runArgs(const std::vector<std::string>& argv) override;
};

// Test double: records every command and answers from a script (1 when the script is empty).
// An argument-form call is recorded as its words joined by single blanks.
class RecordingShell : public Shell {
public:
    int run(const std::string& command) override;
    int runArgs(const std::vector<std::string>& argv) override;
    void script(std::vector<int> results);

    std::vector<std::string> commands;

private:
    std::deque<int> m_results;
};

// The sandbox's shell: one line on standard output per command instead of running it; 1.
class LoggingShell : public RecordingShell {
public:
    int run(const std::string& command) override;
    int runArgs(const std::vector<std::string>& argv) override;
};

// Result of a status as system() returns it, printing the reason of a failure.
int shellResult(int status);

// One word for /bin/sh however it is written: callers quote every path they put into a
// command, so a file name cannot add commands or options of its own.
std::string shellQuote(const std::string& word);

// The installed shell; the SystemShell until setShell installs another (nullptr restores it).
Shell& shell();
void setShell(Shell* instance);

}  // namespace sys
