// The plane spray raster of a trajectory with 1000 layers and 3 extra passes (4999 moves):
// the raster's time per generated point beside the same raster vectorised in numpy
// (bench/peers/spray_raster_numpy.py: the layers' ends, their poses through a rotation matrix
// and a unit quaternion, the zig-zag order), on the same taught points in the same run.
// "vs_numpy" is our time per raster over numpy's; both rasters must agree in their number of
// points and the sum of their positions. The raster is made in the job's task when SPRAY_MOVE
// starts: "raster_of_cycle" is one raster's time in 1 ms bus cycles.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>

#include "source_paths.h"
#include "spray/spray_path.h"

namespace {

constexpr int kLayers = 1000;
constexpr int kAppend = 3;

// The run's pose construction: the taught angles through a rotation matrix and a unit
// quaternion.
void rasterBenchPose(const double xyz[3], const double angles[3], double out[7])
{
    const Eigen::Matrix3d r = (Eigen::AngleAxisd(angles[2], Eigen::Vector3d::UnitZ()) *
                               Eigen::AngleAxisd(angles[1], Eigen::Vector3d::UnitY()) *
                               Eigen::AngleAxisd(angles[0], Eigen::Vector3d::UnitX()))
                                  .toRotationMatrix();
    const Eigen::Matrix3d unit = Eigen::Quaterniond(r).normalized().toRotationMatrix();
    const Eigen::Vector3d e = unit.eulerAngles(2, 1, 0);
    for (int k = 0; k < 3; ++k) out[k] = xyz[k];
    out[3] = e[2];
    out[4] = e[1];
    out[5] = e[0];
    out[6] = 0;
}

Trajectory benchTrajectory()
{
    Trajectory t;
    t.type = 0;
    t.kind = 1;
    t.layerNum = kLayers;
    t.append = kAppend;
    const double p1[6] = {650.0, -500.0, 420.0, 3.1, 0.2, -0.4};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 6; ++k) t.pos[i][k] = p1[k];
    t.pos[1][0] += 300;
    t.pos[1][5] += 0.3;
    t.pos[2][0] += 300;
    t.pos[2][1] += 200;
    return t;
}

struct Peer {
    double us = -1.0;
    long points = 0;
    double positionSum = 0.0;
};

// numpy's time per raster of the same trajectory, once per run.
const Peer& numpyRaster(const Trajectory& t)
{
    static Peer peer;
    static bool asked = false;
    if (asked) return peer;
    asked = true;
    std::string cmd = "/usr/bin/python3 " + std::string(ROBOT_SOURCE_DIR) + "/bench/peers/spray_raster_numpy.py " +
                      std::to_string(kLayers) + " " + std::to_string(kAppend) + " 50";
    char value[32];
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 6; ++k) {
            std::snprintf(value, sizeof value, " %.17g", t.pos[i][k]);
            cmd += value;
        }
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return peer;
    if (std::fscanf(p, "%lf %ld %lf", &peer.us, &peer.points, &peer.positionSum) != 3) peer.us = -1.0;
    ::pclose(p);
    return peer;
}

void BM_SprayRaster(benchmark::State& state)
{
    const Trajectory t = benchTrajectory();
    const Peer& peer = numpyRaster(t);
    if (peer.us <= 0.0) {
        state.SkipWithError("the numpy raster did not run");
        return;
    }
    std::deque<SprayPathPoint> list;
    bool made = true;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        made = calcSprayTrajectory(t, list, rasterBenchPose) && made;
        benchmark::DoNotOptimize(list);
    }
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() /
                      static_cast<double>(state.iterations());
    double sum = 0.0;
    for (const SprayPathPoint& point : list) sum += point.first[0] + point.first[1] + point.first[2];
    const long points = static_cast<long>(list.size());
    if (!made || points != kLayers * (kAppend + 2) - 1) {
        state.SkipWithError("the raster was not made whole");
        return;
    }
    if (points != peer.points || std::abs(sum - peer.positionSum) > 1e-6 * std::abs(sum)) {
        state.SkipWithError("the raster and numpy's differ");
        return;
    }
    state.counters["raster_points"] = static_cast<double>(points);
    state.counters["per_point_us"] = us / static_cast<double>(points);
    state.counters["numpy_per_point_us"] = peer.us / static_cast<double>(points);
    state.counters["vs_numpy"] = us / peer.us;
    state.counters["raster_of_cycle"] = us / 1000.0;
    state.SetLabel("reference: the same raster in numpy, vectorised");
}
BENCHMARK(BM_SprayRaster)->Unit(benchmark::kMicrosecond);

}  // namespace
