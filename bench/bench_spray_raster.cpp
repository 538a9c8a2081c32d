// The spray raster of a trajectory with 1000 layers and 3 extra passes beside one linear plan
// of the same arm in the same run: the raster's time per generated point over the line's plan
// time (target: at most 0.01).
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>

#include <chrono>
#include <deque>

#include "../tests/interpolation/interp_fixtures.h"
#include "interpolation/interp_status.h"
#include "spray/spray_path.h"

using namespace interptest;

namespace {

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

void BM_SprayRasterBesideALine(benchmark::State& state)
{
    std::shared_ptr<RobotModelProxy> proxy = makeProxy();
    const JointVector mid = degrees({0, 10, -10, 0, 40, 0});
    JointVector pose(6);
    proxy->calcForwardKin(mid, pose);
    JointVector start = pose, target = pose, startJoints(6);
    start[1] -= 500.0;
    target[1] += 500.0;
    proxy->calcInverseKin_RPY(start, mid, startJoints, IkConfig());

    Trajectory t;
    t.type = 0;
    t.kind = 1;
    t.layerNum = 1000;
    t.append = 3;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 6; ++k) t.pos[i][k] = pose[static_cast<Eigen::Index>(k)];
    t.pos[1][0] += 300;
    t.pos[2][0] += 300;
    t.pos[2][1] += 200;

    double lineSec = 0, rasterSec = 0;
    std::size_t points = 0;
    AxisPointSet line;
    std::deque<SprayPathPoint> list;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const uint32_t code = proxy->calcLineInterp(moveRequest(target, 0.001, 1000.0, 4000.0, 4000.0),
                                                    PathStart{start, startJoints}, line);
        const auto t1 = std::chrono::steady_clock::now();
        if (code != RBTINTERF_NO_ERROR) {
            state.SkipWithError("line not planned");
            break;
        }
        (void)calcSprayTrajectory(t, list, rasterBenchPose);
        const auto t2 = std::chrono::steady_clock::now();
        lineSec += std::chrono::duration<double>(t1 - t0).count();
        rasterSec += std::chrono::duration<double>(t2 - t1).count();
        points = list.size();
        benchmark::DoNotOptimize(line);
        benchmark::DoNotOptimize(list);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["raster_points"] = static_cast<double>(points);
    state.counters["line_plan_ms"] = lineSec / n * 1000.0;
    state.counters["point_us"] = points ? rasterSec / n / static_cast<double>(points) * 1e6 : 0.0;
    state.counters["point_over_line"] =
        points && lineSec > 0 ? (rasterSec / static_cast<double>(points)) / lineSec : 0.0;
}
BENCHMARK(BM_SprayRasterBesideALine)->Unit(benchmark::kMillisecond);

}  // namespace
