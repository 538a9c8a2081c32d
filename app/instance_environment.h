#pragma once
// What lets several controllers run side by side on one machine (the daemon tests, a second
// cell on a development machine): the fixed listening ports and the log writer's shared
// objects, each overridable by an environment variable read once at start-up.
//   ROBOTD_COMMAND_PORT   TCP port of the pendant's command channel (default 6000)
//   ROBOTD_FILE_PORT      TCP port of the pendant's file channel (default 5000)
//   ROBOTD_HOST_PORT      TCP or UDP port of the host-computer service (default 7000)
//   ROBOTD_LOG_NOTICE     name of the log writer's wake-up semaphore (default "output_notice")
//   ROBOTD_LOG_LOCK_KEY   System V key of the log files' lock, decimal or 0x hex (default 0x19910612)
// An invalid value is reported on standard error and the default kept.
#include <functional>
#include <string>

struct InstanceEnvironment {
    int commandPort;
    int filePort;
    int hostPort;
    std::string logNotice;
    int logLockKey;
};

// The settings that lookup (getenv's shape: nullptr for an unset name) gives, starting from
// the defaults; one line per refused value goes to complaints.
InstanceEnvironment readInstanceEnvironment(const std::function<const char*(const char*)>& lookup,
                                            std::string& complaints);

// Reads the process environment and installs the log objects' names; runs first in main,
// before the logger exists.
void applyInstanceEnvironment();

// The command channel's port that applyInstanceEnvironment found (the default before it ran).
int instanceCommandPort();
// The file channel's port likewise.
int instanceFilePort();
// The host-computer service's port likewise.
int instanceHostPort();
