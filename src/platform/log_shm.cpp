#include "platform/log_shm.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <cerrno>
#include <ctime>

namespace sys {

namespace {

constexpr int kOwnerOnly = 0600;

union SemArg {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
};

bool fileLockOp(int id, short delta)
{
    struct sembuf op;
    op.sem_num = 0;
    op.sem_op = delta;
    op.sem_flg = SEM_UNDO;
    while (::semop(id, &op, 1) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

void sleep10ms()
{
    struct timespec ts = {0, 10 * 1000 * 1000};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

}  // namespace

void* LogShm::attachSegment(std::size_t size) const
{
    int id = ::shmget(static_cast<key_t>(segmentKey), size, IPC_CREAT | kOwnerOnly);
    if (id < 0) return nullptr;
    void* addr = ::shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) return nullptr;
    // Nobody can ever open a private segment by name, so removal changes nothing but
    // that the kernel frees it once the writer and the controller have both ended.
    if (segmentKey == IPC_PRIVATE) ::shmctl(id, IPC_RMID, nullptr);
    return addr;
}

void LogShm::detachSegment(void* addr)
{
    if (addr) ::shmdt(addr);
}

sem_t* LogShm::openNotice(bool create) const
{
    sem_t* sem = create ? ::sem_open(noticeName.c_str(), O_CREAT, kOwnerOnly, 0) : ::sem_open(noticeName.c_str(), 0);
    return sem == SEM_FAILED ? nullptr : sem;
}

void LogShm::closeNotice(sem_t* sem)
{
    if (sem) ::sem_close(sem);
}

int LogShm::openFileLock() const
{
    const key_t key = static_cast<key_t>(fileLockKey);
    int id = ::semget(key, 1, IPC_CREAT | IPC_EXCL | kOwnerOnly);
    if (id >= 0) {
        // Value 0, then one +1 operation: free, and the operation time tells other
        // processes that the set is ready.
        SemArg arg;
        arg.val = 0;
        if (::semctl(id, 0, SETVAL, arg) != 0) return -1;
        struct sembuf op = {0, 1, 0};
        if (::semop(id, &op, 1) != 0) return -1;
        return id;
    }
    if (errno != EEXIST) return -1;
    id = ::semget(key, 1, kOwnerOnly);
    if (id < 0) return -1;
    for (int i = 0; i < 10; ++i) {
        struct semid_ds ds;
        SemArg arg;
        arg.buf = &ds;
        if (::semctl(id, 0, IPC_STAT, arg) == 0 && ds.sem_otime != 0) return id;
        sleep10ms();
    }
    return -1;
}

bool LogShm::takeFileLock(int id) { return id >= 0 && fileLockOp(id, -1); }

void LogShm::releaseFileLock(int id)
{
    if (id >= 0) fileLockOp(id, 1);
}

void LogShm::removeObjects() const
{
    ::sem_unlink(noticeName.c_str());
    int id = ::semget(static_cast<key_t>(fileLockKey), 1, 0);
    if (id >= 0) ::semctl(id, 0, IPC_RMID);
    if (segmentKey != IPC_PRIVATE) {
        int shm = ::shmget(static_cast<key_t>(segmentKey), 0, 0);
        if (shm >= 0) ::shmctl(shm, IPC_RMID, nullptr);
    }
}

LogShm& logShm()
{
    // Never destroyed: detached tasks may still use it while the process exits.
    static LogShm* instancePtr = new LogShm;
    LogShm& instance = *instancePtr;
    return instance;
}

}  // namespace sys
