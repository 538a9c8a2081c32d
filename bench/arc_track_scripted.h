#pragma once
// An arc tracker's robot and welder for the benchmarks: the torch weaves 2 mm either side of
// the programmed seam along +x at 2 Hz, plus the offset the bus cycle applied (offsetY). The
// groove pulls the current up by 20 A per mm the torch is off the real seam, which starts to
// drift to the left at 0.5 mm/s after 2 s, so that the tracker keeps deciding corrections
// once it has learnt the centred weave. Its tasks are real; each adds its CPU time to the
// environment's totals when it ends.
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>

#include "kinematics/robot_model.h"
#include "seam/arc_track.h"
#include "seam/arc_track_env.h"

namespace benchcycle {

class ScriptedArcEnv : public SeamSpace::ArcTrackEnv {
public:
    Matrix4 poseToMatrix(const JointVector& pose) const override { return m_model.poseToMatrix(pose); }
    JointVector matrixToPose(const Matrix4& t) const override { return m_model.matrixToPose(t); }
    bool currentBasePose(double p[7]) override
    {
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_begin).count();
        const double y = 2.0 * std::sin(2 * 3.141592653589793 * 2.0 * t) + offsetY.load();
        const double pose[7] = {10.0 * t, y, 0, 3.141592653589793, 0, 0, 0};
        for (int i = 0; i < 7; ++i) p[i] = pose[i];
        const double seam = t > 2.0 ? 0.5 * (t - 2.0) : 0.0;
        m_current = 200.0 + 20.0 * std::fabs(y - seam);
        return true;
    }
    void moveStartPose(double p[7]) override
    {
        const double start[7] = {0, 0, 0, 3.141592653589793, 0, 0, 0};
        for (int i = 0; i < 7; ++i) p[i] = start[i];
    }
    bool toBase(SeamSpace::TrackPoint&) override { return true; }
    bool outputPointPose(double[7]) override { return false; }
    int controlCycleMs() override { return 1; }
    bool weldLinked() override { return true; }
    double actualCurrent() override { return m_current.load(); }
    double actualVoltage() override { return 20.0; }
    void weldReferences(double& current, double& voltage) override
    {
        current = 200;
        voltage = 20;
    }
    bool weave(WeaveParams& out) override
    {
        out.weavingFreq = 2;
        return true;
    }
    bool startTask(const TaskInfo& info, TaskEntry entry, void* arg) override
    {
        auto* run = new Run{this, entry, arg, info.name.rfind("ArcTrack_Output", 0) == 0};
        alive.fetch_add(1);
        if (createTask(info, trampoline, run) != nullptr) return true;
        alive.fetch_sub(1);
        delete run;
        return false;
    }

    std::atomic<double> offsetY{0.0};
    std::atomic<int> alive{0};
    std::atomic<long long> taskCpuNs{0};
    std::atomic<long long> dataCpuNs{0};
    std::atomic<long long> outputCpuNs{0};

private:
    struct Run {
        ScriptedArcEnv* env;
        TaskEntry entry;
        void* arg;
        bool output;
    };
    static void* trampoline(void* p)
    {
        std::unique_ptr<Run> run(static_cast<Run*>(p));
        run->entry(run->arg);
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        const long long ns = static_cast<long long>(cpu.tv_sec) * 1000000000LL + cpu.tv_nsec;
        run->env->taskCpuNs.fetch_add(ns);
        (run->output ? run->env->outputCpuNs : run->env->dataCpuNs).fetch_add(ns);
        run->env->alive.fetch_sub(1);
        return nullptr;
    }

    RobotModel m_model{"bench", "XYZ", R_GENERAL_6S, 1, 1, 1, 1};
    const std::chrono::steady_clock::time_point m_begin = std::chrono::steady_clock::now();
    std::atomic<double> m_current{200.0};
};

// A started tracker on the seam of the scripted weave.
inline void startOnScriptedSeam(SeamSpace::ArcTrack& track)
{
    track.start();
    SeamSpace::AbsoluteTrackParams path;
    path.length = 15;  // mm/s
    path.value = 100;  // mm/s²
    path.endPoint[0] = path.endPoint[1] = 1;
    path.endPoint[7] = 1000;
    path.endPoint[10] = 3.141592653589793;
    track.setArcTrackPath(path);
}

}  // namespace benchcycle
