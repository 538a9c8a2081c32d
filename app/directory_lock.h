#pragma once
// One controller per working directory: a second one on the same tree binds none of the ports,
// yet polls the same serial lines and writes the same files. The controller holds an exclusive
// lock on robotd.lock in its working directory for its life; the file names its PID.
#include <sys/types.h>

#include <string>

// The lock file, relative to the working directory.
inline constexpr const char* kDirectoryLockFile = "robotd.lock";

// Takes the lock; the descriptor, or -1 with the line to print in refusal (naming the running
// controller's PID when the lock is held). A robotd.lock that is a link, symbolic or hard, or
// no regular file is refused: the PID is written into it.
int takeDirectoryLock(std::string& refusal);

// Writes pid into the lock file, the controller's own once it has detached.
void recordDirectoryLockHolder(int lockFd, pid_t pid);

// The processes the controller forks (the log writer, shell commands) do not keep the lock: a
// log writer outliving its controller would refuse the next start.
void keepDirectoryLockFromChildren(int lockFd);
