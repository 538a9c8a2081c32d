#pragma once
// The seam tracker front: one holder per robot and tracking table, owning a laser and an arc
// tracker and saying which of the two is active. Holders are made on first use on the job
// thread and live as long as the process; the bus cycle finds them without a lock.
#include <atomic>

#include "robot/process_hooks.h"
#include "seam/arc_track.h"
#include "seam/laser_track.h"

namespace SeamSpace {

// Tracker kinds as the job keeps them.
enum TrackKind { TRACK_NONE = 0, TRACK_LASER = 1, TRACK_ARC = 2 };

class SeamTrack {
public:
    static constexpr int ROBOTS = 4;
    static constexpr int TRACKERS = 99;

    SeamTrack(int robot, int index);  // robot index 0..3, tracker index 0..98
    SeamTrack(const SeamTrack&) = delete;
    SeamTrack& operator=(const SeamTrack&) = delete;

    bool isMatched(int robot, int index) const { return robot == m_robot && index == m_index; }
    // With set: kind 0 makes none active, 1 the laser tracker, 2 the arc tracker; any other
    // kind keeps the selection. Without set the kind is ignored. The active tracker or null.
    ITrack* selectTrack(int type, bool set);

    int robot() const { return m_robot; }
    int index() const { return m_index; }
    LaserTrack& laser() { return m_laser; }
    ArcTrack& arc() { return m_arc; }

private:
    const int m_robot;
    const int m_index;
    // Written by the job thread, read by the bus cycle.
    std::atomic<ITrack*> m_active{nullptr};
    LaserTrack m_laser;
    ArcTrack m_arc;
};

// The holder of (robot index, tracker index), made when there is none yet; null outside
// 0..3 and 0..98. Job side: may allocate.
SeamTrack* seamTrack(int robot, int index);
// The holder if it has been made; null otherwise. Any thread, lock-free, allocation-free.
SeamTrack* findSeamTrack(int robot, int index);

// The trackers as the core reaches them through the process hooks (robot and table 1-based).
class SeamTrackerSource : public ITrackerSource {
public:
    ITrack* activeTracker(int robot, int number, int type, bool set) override;
};

}  // namespace SeamSpace
