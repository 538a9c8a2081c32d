#include "foundation/tasks/posix_timer.h"

#include <cstdint>
#include <cstring>

#include "foundation/tasks/realtime_deadline.h"

#if defined(__SANITIZE_THREAD__)
#define ROBOT_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ROBOT_TSAN 1
#endif
#endif

#if defined(ROBOT_TSAN)
#include <pthread.h>
#include <unistd.h>
#include <atomic>
#include <mutex>
#include <thread>
#endif

namespace {

timespec toTimespec(int64_t ns)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / kNsPerSec);
    ts.tv_nsec = static_cast<long>(ns % kNsPerSec);
    return ts;
}

#if defined(ROBOT_TSAN)
// The thread sanitizer cannot follow the threads that the C library starts for SIGEV_THREAD
// and crashes in them. Sanitizer builds therefore deliver expiries as a signal to a
// dispatcher thread of their own, which starts a new thread per expiry as the library would.
struct Notification {
    TimerNotify notify;
    union sigval value;
};

std::once_flag g_dispatcherOnce;
std::mutex g_notificationMutex;  // the signal carries no ordering the sanitizer can see
std::atomic<pid_t> g_dispatcherTid{0};

int dispatchSignal() { return SIGRTMIN + 4; }

void* dispatch(void*)
{
    g_dispatcherTid.store(static_cast<pid_t>(gettid()));
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, dispatchSignal());
    for (;;) {
        siginfo_t info;
        if (sigwaitinfo(&set, &info) < 0) continue;
        Notification n;
        {
            std::lock_guard<std::mutex> lock(g_notificationMutex);
            n = *static_cast<Notification*>(info.si_value.sival_ptr);
        }
        std::thread([n] { n.notify(n.value); }).detach();
    }
    return nullptr;
}

void startDispatcher()
{
    // The signal stays blocked in the dispatcher (inherited mask), so sigwaitinfo takes it.
    sigset_t block;
    sigset_t old;
    sigemptyset(&block);
    sigaddset(&block, dispatchSignal());
    pthread_sigmask(SIG_BLOCK, &block, &old);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, dispatch, nullptr) == 0) pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    while (g_dispatcherTid.load() == 0) sched_yield();
}

int createNotifyTimer(timer_t* timer, TimerNotify notify, union sigval value)
{
    std::call_once(g_dispatcherOnce, startDispatcher);
    // Kept for the process: an expiry already signalled may still point at it.
    Notification* n;
    {
        std::lock_guard<std::mutex> lock(g_notificationMutex);
        n = new Notification{notify, value};
    }
    sigevent sev;
    std::memset(&sev, 0, sizeof(sev));
    sev.sigev_notify = SIGEV_THREAD_ID;
    sev.sigev_signo = dispatchSignal();
    sev.sigev_value.sival_ptr = n;
    sev._sigev_un._tid = g_dispatcherTid.load();
    return timer_create(CLOCK_REALTIME, &sev, timer);
}
#else
int createNotifyTimer(timer_t* timer, TimerNotify notify, union sigval value)
{
    sigevent sev;
    std::memset(&sev, 0, sizeof(sev));
    sev.sigev_notify = SIGEV_THREAD;
    sev.sigev_signo = SIGALRM;
    sev.sigev_notify_function = notify;
    sev.sigev_notify_attributes = nullptr;
    sev.sigev_value = value;
    return timer_create(CLOCK_REALTIME, &sev, timer);
}
#endif

}  // namespace

int createTimer(timer_t* timer, TimerNotify notify, const int* arg, int kind)
{
    union sigval value;
    std::memset(&value, 0, sizeof(value));
    if (arg != nullptr && kind != TIMER_ARG_NONE) value.sival_int = *arg;
    return createNotifyTimer(timer, notify, value);
}

int startTimer(timer_t* timer, double firstSec, double periodSec)
{
    itimerspec setting{};
    setting.it_value = realtimeAfterNs(secondsToNs(firstSec));
    setting.it_interval = toTimespec(secondsToNs(periodSec));
    return timer_settime(*timer, TIMER_ABSTIME, &setting, nullptr);
}

int fireTimerNow(timer_t* timer)
{
    itimerspec setting{};
    setting.it_value.tv_nsec = 1;
    return timer_settime(*timer, 0, &setting, nullptr);
}

int stopTimer(timer_t* timer)
{
    itimerspec setting{};
    return timer_settime(*timer, TIMER_ABSTIME, &setting, nullptr);
}

int deleteTimer(timer_t* timer) { return timer_delete(*timer); }
