#pragma once
// The laser seam tracker of one tracking table of one robot. A sensor ahead of the torch is
// read by a task of its own; in absolute mode every reading becomes a path point that the
// tracker plans a straight move to, in incremental mode the readings become a tool-frame
// correction that the bus cycle takes every cycle. A second task watches the sensor's status.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <ctime>
#include <memory>
#include <mutex>

#include "robot/process_hooks.h"
#include "seam/laser_comm.h"
#include "seam/laser_sensor.h"
#include "seam/param_sets.h"
#include "seam/track_point_queue.h"

class IRunHost;

namespace SeamSpace {

// The tasks' waits by the sensor's reading period (ms): after a reading taken or failed, between
// two polls of the tracked move for a path point, and between two status readings (seconds).
int readingWaitMs(int timePeriod, bool taken);
int pollWaitMs(int timePeriod);
double statusWaitSeconds(int timePeriod);

class LaserTrack : public ITrack {
public:
    LaserTrack(int robot, int index);  // robot index 0..3, tracker index 0..98 (ID - 1)
    // access: the robot as the point queue reaches it (null: the robot's own).
    LaserTrack(int robot, int index, std::shared_ptr<TrackRobot> access);
    ~LaserTrack() override;
    LaserTrack(const LaserTrack&) = delete;
    LaserTrack& operator=(const LaserTrack&) = delete;

    int start() override;
    // The resume of a stopped job: the sensor switched on again when the clear switched it off.
    int holdOff() override;
    // The job's clear: reading, status check and tracked move wait, the sensor switched off.
    int holdOn() override;
    int end() override;
    // The job's pause and its start again: the reading, the status check and the tracked move
    // wait, the sensor stays on.
    void pause();
    void resume();
    int compensation(double out[7]) override;
    void resetPathQueue() override;
    int calcMotion(int pl, int reserved, double vel, double acc, double dec, double jerk) override;
    void setAbsoluteTrackParams(const AbsoluteTrackParams& params) override;
    // The status task's body.
    int checkError();
    void setSegmentParam(int segmentParam);  // from LASERTRACK_ON
    void setDelay(double seconds);  // from LASERTRACK_ON
    int state() const;  // 0 idle, 1 started
    bool absoluteMode() const;  // trackMode 0 of the record in use (valid after start)

    // The sensor settings, the table record and the link of the tracker; false when one is missing.
    bool initParam();
    // The reading task's body.
    void processSeamInfo();
    // The position hold: arms the one-shot timer once; its expiry freezes the correction.
    void startPosHoldTimer();
    void giveSemPosHold();

    TrackPointQueue& queue() { return m_queue; }
    bool seamLost() const { return m_seamLost.load(); }
    bool holding() const { return m_hold.load(); }
    bool readingTaskRunning() const { return m_seamInfoRunning.load(); }
    bool statusTaskRunning() const { return m_errCheckRunning.load(); }
    // Sensor readings that failed (no reply, refused, garbage or not finite) since construction.
    std::size_t failedReadings() const { return m_failedReadings.load(); }

private:
    // A semaphore posted once: posts while it is posted count once.
    class OneShot {
    public:
        void init(bool posted);
        void give();
        // Real-time wait of at most ms; true when taken.
        bool takeFor(int ms);
        bool tryTake();

    private:
        std::mutex m_lock;
        std::condition_variable m_cv;
        bool m_posted = false;
    };

    IRunHost* host() const;
    std::shared_ptr<LaserComm> link();
    int initFailed(const char* format);
    // The link connected, laser and tracking mode on, the record's task set: 0 or start's code.
    int switchOn();
    // Tracking mode and laser off and the link closed, when it is connected.
    void switchOff();
    void finishOldTasks();
    void startTasks();
    // The status task's wait: at most ms, ended early by a post of the wake.
    void waitStatusWake(int ms);
    // One reading of the sensor under the link lock; false for a failed or unusable reading.
    bool readSeam(const std::shared_ptr<LaserComm>& link, SeamInfo& info);
    int planPoint(IRunHost& h, const TrackPoint& point, int count, int pl, double vel, double acc, double dec,
                  double jerk);

    const int m_robot;
    const int m_index;
    int m_segmentParam = 1;
    double m_delay = 0.5;
    std::atomic<int> m_state{0};

    std::atomic<bool> m_endRequested{false};
    std::atomic<bool> m_hold{false};
    // The clear switched the sensor off; the resume switches it on again.
    std::atomic<bool> m_switchedOff{false};
    std::atomic<bool> m_seamLost{false};
    std::atomic<bool> m_seamInfoRunning{false};
    std::atomic<bool> m_errCheckRunning{false};
    OneShot m_seamInfoSem;
    OneShot m_errCheckWakeSem;
    LaserTrackParams* m_params = nullptr;
    std::shared_ptr<LaserComm> m_link;
    LaserSettings m_settings;
    std::atomic<int> m_timePeriod{50};
    LaserTrackTaskParam m_task;
    std::atomic<bool> m_absolute{false};
    // The tracked move that a stop cut short, as it was handed over; its run again after the
    // resume goes on with it (job thread).
    AbsoluteTrackParams m_cutMove;
    std::atomic<bool> m_cutByStop{false};
    std::atomic<bool> m_resumed{false};
    TrackPointQueue m_queue;
    std::mutex m_linkLock;

    // Bus cycle only; the job side asks for the zeroing through m_zeroRequested.
    std::array<double, 7> m_compensation{};
    std::atomic<bool> m_zeroRequested{true};
    std::atomic<bool> m_posHoldSwitch{false};
    std::atomic<bool> m_posHoldArmed{false};
    std::atomic<bool> m_posHoldTriggered{false};
    timer_t m_posHoldTimer{};
    bool m_timerCreated = false;
    int m_timerKey = -1;
    std::atomic<std::size_t> m_failedReadings{0};
};

}  // namespace SeamSpace
