#include "seam/seam_track.h"

#include <memory>
#include <vector>

#include "foundation/util/object_registry.h"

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

// The bus cycle's way to the holders, without the registry's lock.
std::atomic<SeamTrack*> g_holders[SeamTrack::ROBOTS][SeamTrack::TRACKERS]{};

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
    // Never freed, not even at exit: the bus cycle may hold a tracker of it until the end.
    static auto* list = new std::vector<std::shared_ptr<SeamTrack>>();
    SeamTrack* held = getObjectPtr(*list, static_cast<unsigned>(robot), static_cast<unsigned>(index));
    if (held) g_holders[robot][index].store(held, std::memory_order_release);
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
