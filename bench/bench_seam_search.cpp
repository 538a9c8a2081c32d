// One SEARCH_CALC line as the job runs it: the calculator reads the searched-points file (here
// with 200 base points and touch vectors), loads its points and calculates. Every type must stay
// within 1 ms; the frame types run against a geometry that keeps the frame in memory, so that
// the user-frame file's save task is not measured.
//
// The touch search's reaction: the touch check task (at its real-time priority, polling once a
// control cycle) from the welder's touch sign turning true to the end of its stop request (the
// current segment cut two points on), which the task's end follows at once: no robot stands in
// the table here, so the cut itself is not in it. The sign here comes straight from
// the welder link, so the IO layer's own poll is not in it. The robot stands still two cycles
// after the stop request, so "stopped_p99_cycles" = the reaction's p99 in cycles + 2; the target
// is 2 cycles + the IO poll, i.e. a reaction within one poll period.
//
// The laser dynamic search's reading period: the seam check task against the pymodbus sensor
// of the seam tests on loopback, which stamps every read on CLOCK_MONOTONIC. Each iteration is
// one dynamic search (no robot moves, so the task reads until it has classified the search:
// five valid readings); the intervals between the data reads of one search must stay within
// 10 % of "timePeriod". "period_mean_ms" and "deviation_p99_pct" report them.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <json/value.h>

#include "../tests/interpreter/fake_run_host.h"
#include "foundation/controller_state.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "laser_sensor_entry.h"
#include "seam/laser_comm.h"
#include "seam/laser_sensor.h"
#include "seam/param_sets.h"
#include "seam/seam_files.h"
#include "seam/search.h"
#include "seam/search_calc.h"
#include "seam/search_points.h"
#include "source_paths.h"
#include "temp_dir.h"
#include "weld/weld.h"
#include "weld/weld_comm.h"

extern char** environ;

namespace {

using SeamSpace::SearchPoint;

SearchPoint benchPoint(double x, double y, double z, double b = 0)
{
    SearchPoint p{};
    p[0] = 1;
    p[1] = 1;
    p[7] = x;
    p[8] = y;
    p[9] = z;
    p[11] = b;
    return p;
}

class MemoryGeometry : public SeamSpace::SearchGeometry {
public:
    Matrix4 poseToMatrix(const double p[6]) const override
    {
        Matrix4 m = Matrix4::Identity();
        m(0, 0) = std::cos(p[4]);
        m(0, 2) = std::sin(p[4]);
        m(2, 0) = -std::sin(p[4]);
        m(2, 2) = std::cos(p[4]);
        m(0, 3) = p[0];
        m(1, 3) = p[1];
        m(2, 3) = p[2];
        return m;
    }
    void matrixToPose(const Matrix4& m, double pose[6]) const override
    {
        for (int i = 0; i < 6; ++i) pose[i] = i < 3 ? m(i, 3) : 0.0;
    }
    int calibrateUserFrame(const double o[6], const double*, const double*, double frame[6]) override
    {
        for (int i = 0; i < 6; ++i) frame[i] = i < 3 ? o[i] : 0.0;
        return 0;
    }
    Matrix4 currentUserMatrix() const override { return Matrix4::Identity(); }
    void writeUserFrame(int n, const double frame[6], const double*, const double*, const double*) override
    {
        setUserFrameInMemory(n, frame);
    }
    void setUserFrameInMemory(int n, const double frame[6]) override { frames[n] = frame[0]; }
    std::map<int, double> frames;
};

struct CalcCase {
    int type;
    std::vector<SearchPoint> points;
};

const std::vector<CalcCase>& calcCases()
{
    static const std::vector<CalcCase> cases = {
        {1, {benchPoint(102, 0, 51), benchPoint(0, 97, 51)}},
        {4, {benchPoint(0, 0, 0), benchPoint(10, 10, 0), benchPoint(0, 10, 2), benchPoint(10, 0, 2)}},
        {8, {benchPoint(20, 5, 0), benchPoint(0, 7, 15, 1.5707963)}},
        {5, {benchPoint(0, 0, 0), benchPoint(100, 0, 0), benchPoint(30, 50, 0)}},
        {9,
         {benchPoint(10, 10, 0), benchPoint(40, 10, 0), benchPoint(10, 40, 0), benchPoint(20, 0, 10),
          benchPoint(40, 0, 10), benchPoint(0, 20, 10)}},
    };
    return cases;
}

void BM_SearchCalc(benchmark::State& state)
{
    testsupport::TempDir dir(true);
    const CalcCase& c = calcCases()[static_cast<size_t>(state.range(0))];
    const double touch[3] = {0, 0, 0};
    for (int i = 0; i < 200; ++i) {
        const SearchPoint p = benchPoint(i, i, i);
        SeamSpace::saveBasePoint("G" + std::to_string(i), p.data());
        SeamSpace::saveTouchMovVector("G" + std::to_string(i), touch);
    }
    std::map<std::string, SearchPoint> positions;
    std::vector<std::string> names;
    for (size_t i = 0; i < c.points.size(); ++i) {
        names.push_back("P" + std::to_string(i + 1));
        positions[names.back()] = c.points[i];
        SeamSpace::saveBasePoint(names.back(), c.points[i].data());
        SeamSpace::saveTouchMovVector(names.back(), touch);
    }
    MemoryGeometry geometry;
    const auto lookup = [&](const std::string& n, SearchPoint& p) {
        p = positions[n];
        return true;
    };
    for (auto _ : state) {
        SeamSpace::SearchCalc calc(0, &geometry);
        calc.setType(c.type);
        int rc = calc.loadPoints(lookup, names);
        SearchPoint out{};
        if (rc == 0) rc = (c.type == 5 || c.type == 9) ? calc.calcUsrFrame(5) : calc.calcOffset(out, 0);
        if (rc != 0) state.SkipWithError("calculation failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel("type " + std::to_string(c.type) + ", target 1 ms");
}

// A welder whose touch sign the benchmark raises.
class TouchSignLink : public WeldCommunication {
public:
    void weldCommTaskStart() override {}
    bool getSearchSign() override { return sign.load(); }
    std::atomic<bool> sign{false};
};

struct TouchCheckRun {
    SeamSpace::TouchSearch* search;
    std::atomic<bool> ended{false};
};

void* benchTouchCheckEntry(void* arg)
{
    auto* run = static_cast<TouchCheckRun*>(arg);
    run->search->checkTouch();
    run->ended = true;
    return nullptr;
}

void BM_TouchReaction(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const int cycleMs = static_cast<int>(state.range(0));
    ControllerState::get().m_controlCycleMs = cycleMs;
    testsupport::FakeRunHost host(1);
    TouchSignLink link;
    WeldCommunication* const before = Weld::get().weldComm;
    Weld::get().weldComm = &link;
    SeamSpace::TouchSearch search(0, 0);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> phaseUs(0, cycleMs * 1000);
    std::vector<double> reactionsMs;
    for (auto _ : state) {
        link.sign = false;
        TouchCheckRun run{&search};
        if (!createTask(TaskInfos::TouchSearch_TouchCheck, benchTouchCheckEntry, &run)) {
            state.SkipWithError("the check task did not start");
            break;
        }
        // The touch falls anywhere in the poll period.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * cycleMs) +
                                    std::chrono::microseconds(phaseUs(random)));
        const Clock::time_point touched = Clock::now();
        link.sign = true;
        // The stop keeps the continue's restart (a pause's continue still has it to run): the
        // task's end, right after its stop request, is the stop's own signal.
        const Clock::time_point deadline = touched + std::chrono::seconds(2);
        while (!run.ended.load() && Clock::now() < deadline) std::this_thread::yield();
        const Clock::time_point stopped = Clock::now();
        if (!run.ended.load()) {
            // The task still uses run: never leave it behind.
            search.finished = true;
            while (!run.ended.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            state.SkipWithError("the check task did not see the touch");
            break;
        }
        reactionsMs.push_back(std::chrono::duration<double, std::milli>(stopped - touched).count());
        state.SetIterationTime(reactionsMs.back() / 1000.0);
    }
    Weld::get().weldComm = before;
    if (reactionsMs.empty()) return;
    std::sort(reactionsMs.begin(), reactionsMs.end());
    const double p99 = reactionsMs[std::min(reactionsMs.size() - 1, reactionsMs.size() * 99 / 100)];
    state.counters["reaction_p99_ms"] = p99;
    state.counters["stopped_p99_cycles"] = p99 / cycleMs + 2;
    state.SetLabel("cycle " + std::to_string(cycleMs) + " ms, target 2 cycles + the IO poll");
}

int64_t monotonicNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The pymodbus sensor with a valid seam reading, its reads stamped into reads.
class StampingSensor {
public:
    StampingSensor(const std::string& dir) : m_record(dir + "/record.txt"), reads(dir + "/reads.txt")
    {
        port = 20000 + static_cast<int>(::getpid() % 20000) + 7;
        const std::string script = std::string(ROBOT_SOURCE_DIR) + "/tests/seam/peers/laser_sensor_peer.py";
        const std::string portText = std::to_string(port);
        const char* presets = R"({"16":[1,0,1234,64969]})";
        char* argv[] = {const_cast<char*>("/usr/bin/python3"),
                        const_cast<char*>(script.c_str()),
                        const_cast<char*>(portText.c_str()),
                        const_cast<char*>(m_record.c_str()),
                        const_cast<char*>(presets),
                        nullptr};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back("LASER_PEER_READS=" + reads);
        std::vector<char*> envp;
        envp.reserve(env.size() + 1);
        for (std::string& e : env) envp.push_back(&e[0]);
        envp.push_back(nullptr);
        if (::posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv, envp.data()) != 0) m_pid = 0;
        for (int i = 0; i < 300 && m_pid > 0 && !isReady(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~StampingSensor()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    bool isReady() const
    {
        std::ifstream in(m_record);
        std::string line;
        while (std::getline(in, line))
            if (line == "ready") return true;
        return false;
    }
    // The stamps of the reads of function 3 at address.
    std::vector<int64_t> readStamps(int address) const
    {
        std::vector<int64_t> stamps;
        std::ifstream in(reads);
        int function = 0, at = 0;
        long long ns = 0;
        while (in >> function >> at >> ns)
            if (function == 3 && at == address) stamps.push_back(ns);
        return stamps;
    }

    int port = 0;

private:
    std::string m_record;

public:
    std::string reads;

private:
    pid_t m_pid = 0;
};

void BM_LaserReadingPeriod(benchmark::State& state)
{
    const int periodMs = static_cast<int>(state.range(0));
    testsupport::TempDir dir(true);
    StampingSensor sensor(dir.path());
    if (!sensor.isReady()) {
        state.SkipWithError("the sensor did not start");
        for (auto _ : state) {}
        return;
    }
    testsupport::FakeRunHost host(1);
    // The search move "runs" until the check task has had time for its readings.
    host.onBlock = [&](testsupport::FakeRunHost&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10 * periodMs + 300));
    };
    // The sensor's settings with an identity hand-eye calibration: a search refuses an
    // uncalibrated sensor.
    SeamSpace::SeamFile& file = SeamSpace::laserTrackFile();
    file.open(1, SeamSpace::STATUS_LASER_TRACK_FILE);
    Json::Value root;
    (void)file.read(root);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, zero[3] = {0, 0, 0};
    testsupport::setLoopbackLaserSensor(root, 1, sensor.port, identity, zero, periodMs);
    file.write(root);
    SeamSpace::LaserSensor* laser = SeamSpace::seamObject<SeamSpace::LaserSensor>(0, 0);
    if (laser) {
        laser->readParams();
        laser->loadCalibration();
    }
    auto* link = dynamic_cast<SeamSpace::LaserCommModbusTcp*>(SeamSpace::getInstance(0, 0).get());
    SeamSpace::LaserSearch search(0, 0);
    search.setSearchParam(1, 0.0);
    if (!laser || !link || search.start() != SeamSpace::SEARCH_OK) {
        state.SkipWithError("the laser search did not start");
        for (auto _ : state) {}
        return;
    }
    const int dataRegister = link->registerMap().dataRegister;
    std::vector<std::pair<int64_t, int64_t>> windows;
    for (auto _ : state) {
        SeamSpace::SearchPoint from{};
        from[0] = 1;
        from[1] = 1;
        SeamSpace::SearchPoint to = from;
        to[7] = 50;
        search.preparePoint = from;
        search.state = SeamSpace::SEARCH_PREPARED;
        SeamSpace::SearchPoint out{};
        const int64_t begin = monotonicNs();
        search.dynamicSearch(to, out);
        const int64_t end = monotonicNs();
        windows.emplace_back(begin, end);
        state.SetIterationTime(static_cast<double>(end - begin) / 1e9);
    }
    search.end();
    const std::vector<int64_t> stamps = sensor.readStamps(dataRegister);
    std::vector<double> periods;
    for (const auto& w : windows) {
        int64_t last = -1;
        for (int64_t t : stamps) {
            if (t < w.first || t > w.second) continue;
            if (last >= 0) periods.push_back(static_cast<double>(t - last) / 1e6);
            last = t;
        }
    }
    if (periods.empty()) {
        state.SkipWithError("no two readings in one search");
        return;
    }
    double sum = 0;
    std::vector<double> deviations;
    for (double p : periods) {
        sum += p;
        deviations.push_back(std::fabs(p - periodMs) * 100.0 / periodMs);
    }
    std::sort(deviations.begin(), deviations.end());
    state.counters["period_mean_ms"] = sum / static_cast<double>(periods.size());
    state.counters["deviation_p99_pct"] = deviations[std::min(deviations.size() - 1, deviations.size() * 99 / 100)];
    state.counters["readings"] = static_cast<double>(periods.size());
    state.SetLabel("timePeriod " + std::to_string(periodMs) + " ms, target within 10 %");
}

}  // namespace

BENCHMARK(BM_SearchCalc)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TouchReaction)->Arg(1)->Arg(4)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaserReadingPeriod)->Arg(20)->Arg(50)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
