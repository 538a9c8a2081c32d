#pragma once
// The arc tracker: during a weaving weld, the weld current (or voltage) sampled on the two
// sides of the weave re-centres the torch on the seam.
//
// Threads: start, end and setArcTrackPath on the job thread; compensation on the bus cycle
// (neither blocking nor allocating); the data task samples and plans the corrections, the
// output task writes the samples to files. The cycle meets the tasks only through fixed
// one-writer one-reader rings and atomics.
#include <semaphore.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "robot/process_hooks.h"
#include "seam/arc_track_ring.h"
#include "seam/param_sets.h"

namespace SeamSpace {

class ArcTrackEnv;

class ArcTrack : public ITrack {
public:
    ArcTrack(int robot, int index);  // robot index 0..3, tracker index 0..98 (ID - 1)
    ArcTrack(int robot, int index, std::shared_ptr<ArcTrackEnv> env);
    ~ArcTrack() override;
    ArcTrack(const ArcTrack&) = delete;
    ArcTrack& operator=(const ArcTrack&) = delete;

    int start() override;
    int end() override;
    int compensation(double out[7]) override;
    void resetPathQueue() override;
    void setArcTrackPath(const AbsoluteTrackParams& params) override;
    int state() const;  // 0 idle, 1 started

    // The side of the weave a base-frame pose (seven values) lies on: 1 left, -1 right, 0 on
    // the start of a line.
    int judgeCurPosDirectionBySeam(double position[7]);

    // --- The data task's steps (the task runs them; tests drive them one by one) ---
    // Channel codes: lateral 0 or ±1, vertical 0 or ±2.
    struct SideSums {
        double sum = 0;
        int count = 0;
    };
    // Before the first sample: the references and the weld link; false without a link.
    bool beginCollect();
    // One sample: side, crossing, sample, corrections.
    void collectOnce();
    void addSample(int& count, double sample, double& sum, std::vector<double>& list, double reference);
    void calcCompenParamByAverage(int& lateralDirCode, int& verticalDirCode, SideSums& left, SideSums& right,
                                  int enteredSide, int halfWeaveCount);
    void calcCompenParamByIntegral(int& lateralDirCode, int& verticalDirCode, std::vector<double>& leftList,
                                   std::vector<double>& rightList, int enteredSide, int halfWeaveCount, double scale);
    void calcLateralCompensationQue();
    void calcVerticalCompensationQue();

    // --- The output task's steps ---
    // The directory and the removal of the old files.
    void beginOutput();
    // Writes what the queues hold.
    void printOnce();
    void endOutput();

    // --- Read-outs of the data task's state (tests) ---
    int halfWeaveCount() const { return m_halfWeaveCount; }
    double lateralLength() const { return m_lateralLength; }
    double verticalLength() const { return m_verticalLength; }
    double lateralNormalAvg() const { return m_lateralNormalAvg; }
    double verticalBaseAvg() const { return m_verticalBaseAvg; }
    void directions(double lateral[3], double vertical[3]) const;
    // Values the full rings dropped so far, over all the queues.
    unsigned long droppedValues() const;

private:
    struct Path {
        int type = 0;  // 0 line, 1 arc, 2 full circle
        double speed = 0;
        double acc = 0;
        TrackPoint start{};
        TrackPoint middle{};
        TrackPoint end{};
        double centre[3] = {0, 0, 0};
        double radius = 0;
        double lateralDir[3] = {0, 0, 0};
        double verticalDir[3] = {0, 0, 0};
        double circleNormal[3] = {0, 0, 0};
        // The compensation when the path was set: a line's ends move with what comes after.
        double compensationAtSet[3] = {0, 0, 0};
    };
    enum Queue {
        Q_CURRENT,
        Q_LCURRENT,
        Q_RCURRENT,
        Q_VOLTAGE,
        Q_LVOLTAGE,
        Q_RVOLTAGE,
        Q_LATERAL_LEN,
        Q_VERTICAL_LEN,
        Q_LATERAL_VEC1,
        Q_VERTICAL_VEC1,
        Q_LATERAL_VEC2,
        Q_VERTICAL_VEC2,
        Q_LATERAL_VEC3,
        Q_VERTICAL_VEC3,
        Q_COUNT
    };
    // Several seconds of the cycle's values at a 1 ms cycle; the output task drains every 5 ms.
    using LogRing = ArcRing<double, 4096>;
    using ProfileRing = ArcRing<CompenProfile, 8>;
    // The correction of one channel as the cycle plays it.
    struct Playing {
        CompenProfile profile;
        long long next = 0;
        double travelled = 0;  // s of the sample played last
        bool active = false;
    };

    static void* dataTaskEntry(void* arg);
    static void* outputTaskEntry(void* arg);
    void collectData();
    void printData();
    void resetDataState();
    void loadParams();
    bool sleepUnlessEnded(int ms);
    void calcCompensationQue(bool lateral);
    void takeIncrement(ProfileRing& ring, Playing& playing, double inc[3]);
    int judgeLocked(Path& path, double position[7]);
    void compensationNow(double out[3]) const;

    const int m_robot;
    const int m_index;
    const std::shared_ptr<ArcTrackEnv> m_env;
    std::atomic<int> m_state{0};
    std::atomic<bool> m_endRequested{false};
    std::atomic<bool> m_dataTaskRunning{false};
    std::atomic<bool> m_outputTaskRunning{false};
    // Serialises the start of a task with a task's end (job thread and the tasks).
    std::mutex m_taskLock;
    sem_t m_pathSem;
    // Bumped by every start; a running data task starts its sampling state afresh on it.
    std::atomic<unsigned> m_startCount{0};
    unsigned m_startSeen = 0;

    mutable std::mutex m_paramLock;  // job thread and the data task
    ArcTrackData m_params;
    ArcTrackData m_taskParams;  // the data task's copy

    mutable std::mutex m_pathLock;  // job thread and the data task; never the cycle
    Path m_path;

    // Written by the cycle only.
    std::atomic<double> m_compensation[3];
    std::atomic<unsigned> m_resetRequests{0};
    unsigned m_resetSeen = 0;
    Playing m_lateralPlaying;
    Playing m_verticalPlaying;
    ProfileRing m_lateralProfiles;
    ProfileRing m_verticalProfiles;
    LogRing m_queues[Q_COUNT];

    // The data task's state.
    int m_halfWeaveCount = 0;
    int m_lateralDirCode = 0;
    int m_verticalDirCode = 0;
    double m_lateralNormalAvg = 0;
    double m_verticalBaseAvg = 0;
    double m_lateralNormalInt = 0;
    double m_verticalBaseInt = 0;
    double m_lateralLength = 0;
    double m_verticalLength = 0;
    int m_previousSide = 0;
    int m_sideBefore = 0;
    SideSums m_leftCurrent, m_rightCurrent, m_leftVoltage, m_rightVoltage;
    std::vector<double> m_leftCurrentList, m_rightCurrentList, m_leftVoltageList, m_rightVoltageList;
    double m_currentReference = 0;
    double m_voltageReference = 0;

    // The output task's files, by queue.
    std::FILE* m_files[Q_COUNT] = {};
    unsigned m_turns = 0;
};

}  // namespace SeamSpace
