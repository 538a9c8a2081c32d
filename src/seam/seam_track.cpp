#include "seam/seam_track.h"

#include <mutex>

namespace SeamSpace {

SeamTrack::SeamTrack(int robot, int index) : m_robot(robot), m_index(index), m_laser(robot, index), m_arc(robot, index)
{}

ITrack* SeamTrack::selectTrack(int type, bool set)
{
    if (set) {
        switch (type) {
        case TRACK_NONE: m_active.store(nullptr, std::memory_order_release); return nullptr;
        case TRACK_LASER: m_active.store(&m_laser, std::memory_order_release); return &m_laser;
        case TRACK_ARC: m_active.store(&m_arc, std::memory_order_release); return &m_arc;
        default: break;
        }
    }
    return m_active.load(std::memory_order_acquire);
}

namespace {

std::atomic<SeamTrack*> g_holders[SeamTrack::ROBOTS][SeamTrack::TRACKERS]{};
std::mutex g_holdersLock;

bool inRange(int robot, int index)
{
    return robot >= 0 && robot < SeamTrack::ROBOTS && index >= 0 && index < SeamTrack::TRACKERS;
}

}  // namespace

SeamTrack* findSeamTrack(int robot, int index)
{
    if (!inRange(robot, index)) return nullptr;
    return g_holders[robot][index].load(std::memory_order_acquire);
}

SeamTrack* seamTrack(int robot, int index)
{
    if (!inRange(robot, index)) return nullptr;
    if (SeamTrack* found = findSeamTrack(robot, index)) return found;
    std::lock_guard<std::mutex> lock(g_holdersLock);
    std::atomic<SeamTrack*>& slot = g_holders[robot][index];
    SeamTrack* held = slot.load(std::memory_order_acquire);
    if (!held) {
        // Never freed: the bus cycle may hold a pointer to its trackers at any time.
        held = new SeamTrack(robot, index);
        slot.store(held, std::memory_order_release);
    }
    return held;
}

ITrack* SeamTrackerSource::activeTracker(int robot, int number, int type, bool set)
{
    // A lookup that changes nothing must not make a holder: it runs on the bus cycle, and a
    // new holder has none active anyway.
    SeamTrack* holder = set ? seamTrack(robot - 1, number - 1) : findSeamTrack(robot - 1, number - 1);
    return holder ? holder->selectTrack(type, set) : nullptr;
}

}  // namespace SeamSpace
