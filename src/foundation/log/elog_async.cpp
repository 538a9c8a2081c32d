#include "foundation/log/elog_async.h"

#include "foundation/log/elog.h"
#include "foundation/log/elog_file.h"
#include "foundation/log/elog_utils.h"
#include "platform/log_shm.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

namespace {

// The ring as the writer sees it; indexes and flags change only under the ring lock.
struct ElogRing {
    int32_t writeIndex;
    int32_t readIndex;
    uint8_t full;
    uint8_t empty;
    uint8_t data[ELOG_RING_SIZE];
};
static_assert(sizeof(ElogRing) == 102412, "the ring's layout in the segment");

// Everything both processes share lives in the one segment.
struct ElogShared {
    ElogRing ring;
    // Robust: a process that dies while holding it (the controller killed mid-line, the
    // writer killed mid-piece) must not stop the other one for good.
    pthread_mutex_t lock;
    std::atomic<int> paused;
    std::atomic<int> stop;  // set by elog_stop_writer
};

const char kFullNotice[] = "\nASSERT/log @@@@@ log缓冲区已满  @@@@@\n";
static_assert(sizeof(kFullNotice) - 1 == ELOG_RING_SIZE - ELOG_RING_NOTICE_OFFSET,
              "the notice fills the last 44 bytes of the ring");

constexpr size_t kWriterPiece = 2044;
constexpr size_t kWriterBuf = 2048;

struct AsyncState {
    bool on = false;
    bool started = false;
    pid_t parentPid = 0;
    pid_t writerPid = 0;
    sem_t* notice = nullptr;
    ElogShared* shared = nullptr;
    bool localPaused = false;  // only while there is no ring
};

AsyncState s_async;

void sleepFor(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

// The writer is only woken, never counted: posting a notice that is already pending would
// just make it spin through empty drains after a long pause.
void postNotice()
{
    if (!s_async.notice) return;
    int value = 0;
    if (::sem_getvalue(s_async.notice, &value) == 0 && value > 0) return;
    ::sem_post(s_async.notice);
}

// Puts and takes commit in an order (bytes, index, then flags; a take that empties the ring
// marks it empty before moving its index) that lets a later locker tell what a process
// killed in the middle had done: unequal indexes mean neither full nor empty; equal indexes
// with both flags mean an emptying take; with neither flag, a filling put.
void repairRing(ElogRing& r)
{
    if (r.writeIndex != r.readIndex) {
        r.full = 0;
        r.empty = 0;
    } else if (r.full && r.empty) {
        r.full = 0;
    } else if (!r.full && !r.empty) {
        r.full = 1;
    }
}

// The stores of one commit must reach the segment in program order: a kill can fall
// between any two of them.
inline void commitStep() { std::atomic_signal_fence(std::memory_order_seq_cst); }

bool ringLock(ElogShared* sh)
{
    int rc = ::pthread_mutex_lock(&sh->lock);
    if (rc == EOWNERDEAD) {
        repairRing(sh->ring);
        ::pthread_mutex_consistent(&sh->lock);
        return true;
    }
    return rc == 0;
}

void ringUnlock(ElogShared* sh) { ::pthread_mutex_unlock(&sh->lock); }

size_t ringUsed(const ElogRing& r)
{
    if (r.writeIndex > r.readIndex) return static_cast<size_t>(r.writeIndex - r.readIndex);
    if (r.full) return ELOG_RING_SIZE;
    if (r.empty) return 0;
    return ELOG_RING_SIZE - static_cast<size_t>(r.readIndex - r.writeIndex);
}

void ringCopyIn(ElogRing& r, const char* src, size_t len)
{
    size_t at = static_cast<size_t>(r.writeIndex);
    size_t first = len < ELOG_RING_SIZE - at ? len : ELOG_RING_SIZE - at;
    std::memcpy(r.data + at, src, first);
    std::memcpy(r.data, src + first, len - first);
    commitStep();
    r.writeIndex = static_cast<int32_t>((at + len) % ELOG_RING_SIZE);
    commitStep();
}

void ringCopyOut(ElogRing& r, char* dst, size_t len, bool emptying)
{
    size_t at = static_cast<size_t>(r.readIndex);
    size_t first = len < ELOG_RING_SIZE - at ? len : ELOG_RING_SIZE - at;
    std::memcpy(dst, r.data + at, first);
    std::memcpy(dst + first, r.data, len - first);
    commitStep();
    if (emptying) {
        r.empty = 1;
        commitStep();
    }
    r.readIndex = static_cast<int32_t>((at + len) % ELOG_RING_SIZE);
    commitStep();
}

bool isPaused() { return s_async.shared ? s_async.shared->paused.load() != 0 : s_async.localPaused; }

void setPaused(bool paused)
{
    if (s_async.shared)
        s_async.shared->paused.store(paused ? 1 : 0);
    else
        s_async.localPaused = paused;
}

void waitNotice(sem_t* notice)
{
    if (!notice) {
        sleepFor(1000);
        return;
    }
    struct timespec deadline;
    ::clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 1;
    while (::sem_timedwait(notice, &deadline) != 0 && errno == EINTR) {}
}

void initShared(ElogShared* sh)
{
    new (sh) ElogShared{};
    sh->ring.writeIndex = 0;
    sh->ring.readIndex = 0;
    sh->ring.full = 0;
    sh->ring.empty = 1;
    pthread_mutexattr_t attr;
    ::pthread_mutexattr_init(&attr);
    ::pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    ::pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    ::pthread_mutex_init(&sh->lock, &attr);
    ::pthread_mutexattr_destroy(&attr);
}

}  // namespace

void elog_ring_put(uint8_t, const char* line, size_t len)
{
    if (!s_async.on) {
        elog_file_write(line, len);
        return;
    }
    ElogShared* sh = s_async.shared;
    if (!sh || !ringLock(sh)) return;
    ElogRing& r = sh->ring;
    if (!r.full) {
        size_t freeBytes = ELOG_RING_SIZE - ringUsed(r);
        bool fills = len >= freeBytes;
        if (fills) len = freeBytes;
        ringCopyIn(r, line, len);
        if (fills) {
            r.full = 1;
            commitStep();
        }
        // An empty put must not turn an empty ring into a seemingly full one.
        if (len > 0) r.empty = 0;
    }
    if (r.full) {
        std::memcpy(r.data + ELOG_RING_NOTICE_OFFSET, kFullNotice, sizeof(kFullNotice) - 1);
        postNotice();
    } else if (ringUsed(r) > ELOG_RING_SIZE / 2) {
        postNotice();
    }
    ringUnlock(sh);
}

size_t elog_ring_get(char* dst, size_t max)
{
    ElogShared* sh = s_async.shared;
    if (!sh || !ringLock(sh)) return 0;
    ElogRing& r = sh->ring;
    size_t taken = 0;
    if (!r.empty && max > 0) {
        size_t used = ringUsed(r);
        taken = max >= used ? used : max;
        ringCopyOut(r, dst, taken, taken == used);
        r.full = 0;
    }
    ringUnlock(sh);
    return taken;
}

size_t elog_ring_used()
{
    ElogShared* sh = s_async.shared;
    if (!sh || !ringLock(sh)) return 0;
    size_t used = ringUsed(sh->ring);
    ringUnlock(sh);
    return used;
}

void elog_set_async_on(bool on) { s_async.on = on; }

bool elog_async_is_on() { return s_async.on; }

int elog_ring_setup()
{
    if (s_async.shared) return 0;
    const sys::LogShm& shm = sys::logShm();
    if (!s_async.notice) s_async.notice = shm.openNotice(true);
    void* addr = shm.attachSegment(sizeof(ElogShared));
    if (!s_async.notice || !addr) {
        // Nothing can carry the lines to the writer: they are dropped, the caller goes on.
        std::perror("log ring");
        sys::LogShm::detachSegment(addr);
        sys::LogShm::closeNotice(s_async.notice);
        s_async.notice = nullptr;
        return -1;
    }
    s_async.shared = static_cast<ElogShared*>(addr);
    initShared(s_async.shared);
    return 0;
}

int elog_start_writer()
{
    if (s_async.started) return 0;
    s_async.started = true;
    if (elog_ring_setup() != 0) return 0;
    s_async.parentPid = ::getpid();
    // Buffered output would otherwise be written twice, once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        return 0;
    }
    if (pid == 0) {
        std::printf("I'm a child process with PID [%d].\n", static_cast<int>(::getpid()));
        std::fflush(stdout);
        async_output();
    }
    s_async.writerPid = pid;
    std::printf("I'm a parent process, with PID [%d]\n", static_cast<int>(pid));
    std::fflush(stdout);
    return 0;
}

namespace {

sem_t* s_writerNotice = nullptr;

void onParentEnded(int)
{
    const int saved = errno;
    if (s_writerNotice) ::sem_post(s_writerNotice);
    errno = saved;
}

// The writer learns of the controller's end from the kernel at once, rather than at the end
// of its wait: a killed or ended controller is followed by its writer within moments. The
// kernel tells when the thread that forked the writer ends; the wake only has the writer look
// whether its parent is gone.
void wakeWhenTheParentEnds(sem_t* notice)
{
    s_writerNotice = notice;
    struct sigaction action {};
    action.sa_handler = &onParentEnded;
    ::sigemptyset(&action.sa_mask);
    if (::sigaction(SIGUSR2, &action, nullptr) != 0) return;
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGUSR2);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    (void)::prctl(PR_SET_PDEATHSIG, SIGUSR2);
}

}  // namespace

void async_output()
{
    sem_t* notice = sys::logShm().openNotice(false);
    if (!notice) notice = s_async.notice;
    bool init_ok = s_async.started && s_async.shared;
    ELOG_ASSERT(init_ok);
    ElogShared* sh = s_async.shared;
    if (notice) {
        wakeWhenTheParentEnds(notice);
        // Ended before the kernel was asked to tell.
        if (::getppid() != s_async.parentPid) ::sem_post(notice);
    }
    sleepFor(1);

    static char piece[kWriterBuf];
    bool exiting = false;
    int exitDrains = 0;
    for (;;) {
        if (!exiting) waitNotice(notice);
        // A dead controller hands this process to another parent at once, while kill(pid, 0)
        // would still find it as long as it stays unreaped.
        if (!exiting && (::getppid() != s_async.parentPid || (sh && sh->stop.load() != 0))) exiting = true;
        if (!exiting && isPaused()) continue;
        size_t n;
        // One sync per drain: a sync per piece would cap the writer at a few pieces per
        // millisecond, below what the tasks put in under load, and the ring would overflow.
        bool wrote = false;
        while ((n = elog_ring_get(piece, kWriterPiece)) > 0) {
            elog_file_write_unsynced(piece, n);
            wrote = true;
        }
        if (wrote) elog_file_sync();
        if (exiting && ++exitDrains >= 3) {
            std::printf("log put exit\n");
            std::fflush(stdout);
            // No exit handlers: they belong to the process this one was forked from.
            ::_exit(0);
        }
    }
}

void elog_wake_writer() { postNotice(); }

void elog_async_output_block(bool paused)
{
    if (paused == isPaused()) return;
    if (paused) {
        log_i("log", "日志系统即将被暂停");
        postNotice();
        sleepFor(500);
        setPaused(true);
    } else {
        setPaused(false);
        postNotice();
        sleepFor(100);
        log_i("log", "日志系统已重新启动");
    }
}

int elog_stop_writer()
{
    int status = -1;
    if (s_async.writerPid > 0 && s_async.shared) {
        s_async.shared->stop.store(1);
        if (s_async.notice) ::sem_post(s_async.notice);
        int st = 0;
        pid_t r;
        while ((r = ::waitpid(s_async.writerPid, &st, 0)) < 0 && errno == EINTR) {}
        if (r == s_async.writerPid && WIFEXITED(st)) status = WEXITSTATUS(st);
    }
    sys::LogShm::detachSegment(s_async.shared);
    sys::LogShm::closeNotice(s_async.notice);
    bool on = s_async.on;
    s_async = AsyncState{};
    s_async.on = on;
    return status;
}
