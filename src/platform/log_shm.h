#pragma once
// The IPC objects that the controller process shares with its log writer process:
// a System V segment for the line ring, a named POSIX semaphore that wakes the writer,
// and a System V semaphore that serialises writes to the log files between processes.
// Every object is created for its owner only. Tests give each run its own key and
// names so that parallel runs never meet.
#include <semaphore.h>

#include <cstddef>
#include <string>

namespace sys {

struct LogShm {
    int segmentKey = 0;  // 0 (IPC_PRIVATE): a new private segment per start
    std::string noticeName = "output_notice";
    int fileLockKey = 0x19910612;

    // Creates (or, for a non-private key, opens) the segment and attaches it; nullptr on
    // failure. A private segment is marked for removal at once: it stays attached in this
    // process and in the children forked later, and goes away with the last of them.
    void* attachSegment(std::size_t size) const;
    static void detachSegment(void* addr);

    // Opens the writer's wake-up semaphore, creating it with value 0 when create is set;
    // nullptr on failure.
    sem_t* openNotice(bool create) const;
    static void closeNotice(sem_t* sem);

    // Creates the file lock free, or opens an existing one once its creator has finished
    // setting it up (checked 10 times, 10 ms apart). -1 when neither works: the caller
    // then runs without the lock.
    int openFileLock() const;
    // Both with undo, so a process that dies holding the lock releases it.
    static bool takeFileLock(int id);
    static void releaseFileLock(int id);

    // Removes the named semaphore, the file lock and a keyed segment from the system.
    // The controller never does (they outlive it); tests and tools clean up with it.
    void removeObjects() const;
};

LogShm& logShm();

}  // namespace sys
