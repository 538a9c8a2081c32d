// CPU time of the idle daemon on the sample cell (no pendant, no job) beside that of cyclictest
// waking every 1 ms at the bus cycle's priority on the bus cycle's CPU, over the same seconds of
// the same run: the daemon's own bus cycle is its one task that must wake that often, so the
// ratio shows what the rest costs (target: daemon <= 1.5 x cyclictest). The daemon's busiest
// tasks follow, and each task's wake-ups per second (which a loaded machine does not distort).
//
// The daemon binds its bus cycle to CPU 0 (the master's default); when the benchmark itself is
// restricted to other CPUs (taskset), the tasks so bound move to the first of those, so that
// both stay on the CPUs the benchmark was given.
//
// ROBOT_IDLE_SECONDS sets the length of a measured window (default 30 s, after 5 s to settle),
// ROBOT_IDLE_WINDOWS their number (default 3): each window's ratio is printed, and their median,
// so that one burst of a shared machine's load does not decide the figure.
#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/app/daemon_fixture.h"
#include "../tests/app/sample_cell.h"
#include "sample_cell_daemon.h"

extern char** environ;

namespace {

constexpr const char* kPriority = "98";  // the bus cycle's

int idleSeconds()
{
    const char* s = std::getenv("ROBOT_IDLE_SECONDS");
    const int v = s ? std::atoi(s) : 0;
    return v > 0 ? v : 30;
}

int idleWindows()
{
    const char* s = std::getenv("ROBOT_IDLE_WINDOWS");
    const int v = s ? std::atoi(s) : 0;
    return v > 0 ? std::min(v, 20) : 3;
}

// utime + stime of a /proc stat file, in seconds; the name is what stands in the brackets.
double cpuSecondsOf(const std::string& statPath, std::string* name = nullptr)
{
    std::ifstream in(statPath);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return -1.0;
    if (name) *name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields 3 to 13, then utime (14) and stime (15).
    for (int i = 3; i <= 13 && rest >> field; ++i) {}
    rest >> utime >> stime;
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Context switches (voluntary and not) of a thread: its wake-ups, which the machine's load
// does not distort as it does CPU time.
long long switchesOf(const std::string& statusPath)
{
    std::ifstream in(statusPath);
    std::string line;
    long long n = 0;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon);
        if (key == "voluntary_ctxt_switches" || key == "nonvoluntary_ctxt_switches")
            n += std::atoll(line.c_str() + colon + 1);
    }
    return n;
}

// The one CPU the thread named name of pid may run on, or -1 (none such, or more CPUs).
int pinnedCpuOf(pid_t pid, const std::string& name)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return -1;
    int cpu = -1;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = dir + "/" + e->d_name;
        std::ifstream commIn(task + "/comm");
        std::string comm;
        std::getline(commIn, comm);
        if (comm != name) continue;
        std::ifstream in(task + "/status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("Cpus_allowed_list:", 0) != 0) continue;
            const std::string list = line.substr(line.find(':') + 1);
            if (list.find_first_of(",-") == std::string::npos) cpu = std::atoi(list.c_str());
        }
        break;
    }
    ::closedir(d);
    return cpu;
}

// Moves every task of pid bound to one CPU outside the benchmark's own set onto the first CPU
// of that set; returns how many moved.
int keepBoundTasksOnOurCpus(pid_t pid)
{
    cpu_set_t ours;
    CPU_ZERO(&ours);
    if (::sched_getaffinity(0, sizeof ours, &ours) != 0) return 0;
    int first = -1;
    for (int c = 0; c < CPU_SETSIZE && first < 0; ++c)
        if (CPU_ISSET(c, &ours)) first = c;
    if (first < 0) return 0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return 0;
    int moved = 0;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const pid_t tid = std::atoi(e->d_name);
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(tid, sizeof set, &set) != 0 || CPU_COUNT(&set) != 1) continue;
        int cpu = 0;
        while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &set)) ++cpu;
        if (cpu >= CPU_SETSIZE || CPU_ISSET(cpu, &ours)) continue;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        if (::sched_setaffinity(tid, sizeof set, &set) == 0) ++moved;
    }
    ::closedir(d);
    return moved;
}

// CPU seconds of every thread of pid, by thread id, with its name.
std::vector<std::pair<std::string, double>> threadTimes(pid_t pid, std::vector<int>& ids,
                                                        std::vector<long long>* switches = nullptr)
{
    std::vector<std::pair<std::string, double>> out;
    ids.clear();
    if (switches) switches->clear();
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return out;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string name;
        const double s = cpuSecondsOf(dir + "/" + e->d_name + "/stat", &name);
        if (s < 0) continue;
        ids.push_back(std::atoi(e->d_name));
        out.emplace_back(name, s);
        if (switches) switches->push_back(switchesOf(dir + "/" + e->d_name + "/status"));
    }
    ::closedir(d);
    return out;
}

class Daemon : public SampleCellDaemon {
public:
    pid_t pid() const { return daemonPid(); }
    // The log writer: the daemon's own child.
    pid_t logWriter() const
    {
        for (pid_t p : daemontest::processesIn(m_root))
            if (daemontest::parentOf(p) == daemonPid()) return p;
        return -1;
    }
};

struct Figures {
    double daemonCpu = -1, writerCpu = -1, cyclictestCpu = -1, seconds = 0;
    int cpu = -1;
    std::vector<std::pair<std::string, double>> busiest;
    // Wake-ups per second by task, the most frequent first.
    std::vector<std::pair<std::string, double>> wakeups;
};

std::vector<Figures> g_windows;

void BM_IdleCpu(benchmark::State& state, Daemon* daemon)
{
    const int seconds = idleSeconds();
    g_windows.clear();
    for (auto _ : state) {
        for (int window = 0; window < idleWindows(); ++window) {
            Figures fig;  // this window's
            const pid_t pid = daemon->pid();
            const pid_t writer = daemon->logWriter();
            std::vector<int> idsBefore, idsAfter;
            std::vector<long long> switchesBefore, switchesAfter;
            const auto before = threadTimes(pid, idsBefore, &switchesBefore);
            const double daemonBefore = cpuSecondsOf("/proc/" + std::to_string(pid) + "/stat");
            const double writerBefore = writer > 0 ? cpuSecondsOf("/proc/" + std::to_string(writer) + "/stat") : -1;

            const std::string duration = std::to_string(seconds);
            std::vector<std::string> words = {"cyclictest", "-p", kPriority, "-i",     "1000",
                                              "-t",         "1",  "-D",      duration, "-q"};
            // On the bus cycle's own CPU, as it is pinned: the same neighbours, the same caches.
            fig.cpu = pinnedCpuOf(pid, "tEcJobTask");
            if (fig.cpu >= 0) {
                words.emplace_back("-a");
                words.push_back(std::to_string(fig.cpu));
            }
            std::vector<char*> argv;
            argv.reserve(words.size() + 1);
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            pid_t peer = -1;
            const auto t0 = std::chrono::steady_clock::now();
            const int spawned = posix_spawnp(&peer, "cyclictest", &fa, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&fa);
            if (spawned != 0) {
                state.SkipWithError("cyclictest not found (Debian package rt-tests)");
                return;
            }
            int status = 0;
            rusage usage{};
            if (::wait4(peer, &status, 0, &usage) != peer || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                state.SkipWithError("cyclictest failed");
                return;
            }
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const auto after = threadTimes(pid, idsAfter, &switchesAfter);
            fig.seconds = wall;
            fig.daemonCpu = cpuSecondsOf("/proc/" + std::to_string(pid) + "/stat") - daemonBefore;
            if (writer > 0) fig.writerCpu = cpuSecondsOf("/proc/" + std::to_string(writer) + "/stat") - writerBefore;
            fig.cyclictestCpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
            fig.busiest.clear();
            fig.wakeups.clear();
            for (size_t i = 0; i < idsAfter.size(); ++i) {
                double was = 0;
                long long switchesWere = 0;
                for (size_t j = 0; j < idsBefore.size(); ++j) {
                    if (idsBefore[j] != idsAfter[i]) continue;
                    was = before[j].second;
                    switchesWere = switchesBefore[j];
                }
                fig.busiest.emplace_back(after[i].first, after[i].second - was);
                fig.wakeups.emplace_back(after[i].first, static_cast<double>(switchesAfter[i] - switchesWere) / wall);
            }
            const auto more = [](const auto& a, const auto& b) { return a.second > b.second; };
            std::sort(fig.busiest.begin(), fig.busiest.end(), more);
            std::sort(fig.wakeups.begin(), fig.wakeups.end(), more);
            g_windows.push_back(fig);
        }
        double wall = 0;
        for (const Figures& f : g_windows) wall += f.seconds;
        state.SetIterationTime(wall);
    }
    double daemonCpu = 0, cyclictestCpu = 0, allSeconds = 0;
    for (const Figures& f : g_windows) {
        daemonCpu += f.daemonCpu;
        cyclictestCpu += f.cyclictestCpu;
        allSeconds += f.seconds;
    }
    if (allSeconds > 0) {
        state.counters["daemon_cpu_pct"] = 100.0 * daemonCpu / allSeconds;
        state.counters["cyclictest_cpu_pct"] = 100.0 * cyclictestCpu / allSeconds;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Daemon daemon;
    int status = 1;
    if (!daemon.start()) {
        std::fprintf(stderr, "the daemon did not start\n%s\n", daemon.output().c_str());
    } else {
        if (const int moved = keepBoundTasksOnOurCpus(daemon.pid()))
            std::printf("%d task(s) bound outside this benchmark's CPUs moved onto its first CPU\n", moved);
        // Start-up work (file caches, the first status passes) is over by then.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        benchmark::RegisterBenchmark("IdleCpu/daemon_vs_cyclictest", BM_IdleCpu, &daemon)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
        benchmark::RunSpecifiedBenchmarks();
        std::vector<double> ratios;
        for (const Figures& f : g_windows)
            if (f.seconds > 0 && f.cyclictestCpu > 0) ratios.push_back(f.daemonCpu / f.cyclictestCpu);
        for (size_t i = 0; i < g_windows.size(); ++i) {
            const Figures& f = g_windows[i];
            if (f.seconds <= 0 || f.cyclictestCpu <= 0) continue;
            const std::string where = f.cpu >= 0 ? "on CPU " + std::to_string(f.cpu) + " (the bus cycle's)"
                                                 : std::string("on any CPU (the bus cycle is not pinned)");
            std::printf(
                "window %zu, idle over %.1f s: daemon %.3f s CPU (%.2f %%), its log writer %.3f s, cyclictest at "
                "1 ms %s %.3f s (%.2f %%); daemon / cyclictest %.2fx\n",
                i + 1, f.seconds, f.daemonCpu, 100.0 * f.daemonCpu / f.seconds, f.writerCpu, where.c_str(),
                f.cyclictestCpu, 100.0 * f.cyclictestCpu / f.seconds, f.daemonCpu / f.cyclictestCpu);
            std::printf("  busiest tasks:");
            for (size_t k = 0; k < f.busiest.size() && k < 8; ++k)
                std::printf(" %s %.3f s;", f.busiest[k].first.c_str(), f.busiest[k].second);
            std::printf("\n  wake-ups per second:");
            for (const auto& w : f.wakeups)
                if (w.second >= 0.5) std::printf(" %s %.0f;", w.first.c_str(), w.second);
            std::printf("\n");
        }
        if (!ratios.empty()) {
            std::vector<double> sorted = ratios;
            std::sort(sorted.begin(), sorted.end());
            const size_t n = sorted.size();
            const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
            std::printf("idle, daemon / cyclictest, median of %zu windows: %.2fx (target <= 1.5); range %.2f-%.2fx\n",
                        n, median, sorted.front(), sorted.back());
        }
        status = 0;
    }
    daemon.stop();
    benchmark::Shutdown();
    return status;
}
