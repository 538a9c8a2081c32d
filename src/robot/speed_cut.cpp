// The ring side of a running job's speed change: the queued plan behind the output position
// is dropped so that the job can plan it again at the new speed.
#include <mutex>

#include "robot/drive_output.h"
#include "robot/robot.h"

namespace {

int slotAfter(int i, int step) { return (i + step) % SEGMENT_RING_SIZE; }

}  // namespace

// Expects the caller to hold cycleLock, as both callers do. The read slot keeps its points and its
// count.
void Robot::dropQueuedAfter(int read)
{
    // Taken once, before the loop lowers semAglSeqPtrInfo. With 3 counted, k runs over 1 and 2,
    // the two slots behind the read slot.
    const int counted = ringCount();
    for (int k = 1; k < counted; ++k) {
        const size_t slot = static_cast<size_t>(slotAfter(read, k));
        for (const PointQueuePtr& q : m_segmentRing.Snap_AglSeqPtr[slot].queues) q->clear();
        m_segmentRing.swapPending[slot].store(false, std::memory_order_release);
        // Each dropped slot moves one count from filled to free, so the two semaphores keep
        // matching the ring.
        sem_trywait(&m_ringSems[semAglSeqPtrInfo]);
        sem_post(&m_ringSems[semFreeSegments]);
    }
    // A blend into the dropped motion would lead the current slot away from its own end.
    m_segmentRing.swapPending[static_cast<size_t>(read)].store(false, std::memory_order_release);
}

bool Robot::cutCurrentSegment(int lead, double rows[3][14])
{
    const std::lock_guard<std::recursive_mutex> hold(driveOutput().cycleLock);
    const int read = readIndex();
    MotionSegment& seg = m_segmentRing.Snap_AglSeqPtr[static_cast<size_t>(read)];
    // Index of the first point to go: popNum 100 and lead 20 give 120, so points 0 to 119 stay and
    // rows receive points 120, 119 and 118.
    const size_t cut = static_cast<size_t>(popNum.load()) + static_cast<size_t>(lead);
    // Checked before anything changes, so false leaves the ring as it was. A lead of at least 2
    // keeps cut - 2 from falling behind popNum.
    if (lead < 2 || seg.readableLength() <= cut) return false;
    dropQueuedAfter(read);
    // Planning resumes in the read slot itself, behind the points that are kept.
    m_writeIndex.store(read, std::memory_order_release);
    for (int i = 0; i < seg.axisCount() && i < 14; ++i) {
        PointQueue& q = *seg.queues[static_cast<size_t>(i)];
        // Read before truncate, which removes this point.
        rows[0][i] = q.at(cut);
        rows[1][i] = q.at(cut - 1);
        rows[2][i] = q.at(cut - 2);
        q.truncate(cut);
    }
    semInformation.store(ringCount());
    return true;
}

void Robot::dropSegmentsAfterCurrent(double (*rows)[14])
{
    const std::lock_guard<std::recursive_mutex> hold(driveOutput().cycleLock);
    const int read = readIndex();
    dropQueuedAfter(read);
    // Here the read slot stays whole, so planning resumes in the slot after it.
    m_writeIndex.store(slotAfter(read, 1), std::memory_order_release);
    const MotionSegment& seg = m_segmentRing.Snap_AglSeqPtr[static_cast<size_t>(read)];
    for (int i = 0; i < m_robotAxisNum && i < seg.axisCount() && i < m_lastPlannedPos.size(); ++i)
        if (!seg.queues[static_cast<size_t>(i)]->empty())
            m_lastPlannedPos[i] = seg.queues[static_cast<size_t>(i)]->back();
    for (int i = 0; i < m_externalAxisNum && m_robotAxisNum + i < seg.axisCount(); ++i) {
        const PointQueue& q = *seg.queues[static_cast<size_t>(m_robotAxisNum + i)];
        if (!q.empty() && i < m_lastPlannedSyncPos.size()) m_lastPlannedSyncPos[i] = q.back();
    }
    for (int i = 0; rows && i < seg.axisCount() && i < 14; ++i) {
        const PointQueue& q = *seg.queues[static_cast<size_t>(i)];
        const size_t n = q.size();
        // Newest point first; a short queue repeats its first value, so with n = 2 the rows take
        // indices 1, 0 and 0.
        for (size_t k = 0; k < 3; ++k) rows[k][i] = n == 0 ? 0.0 : q.at(n > k ? n - 1 - k : 0);
    }
    semInformation.store(ringCount());
}
