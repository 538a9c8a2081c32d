// The cycle's half of a blend planned on a copy: the planner publishes the copy, the cycle
// decides at its next step whether it can still take it. A copy whose first changed point
// the output has already passed would make the drives jump, so it is refused and both
// segments run as planned.
#include "robot/robot.h"

bool SegmentRing::takePendingBlend(std::size_t slot, int popNum)
{
    bool pending = true;
    // Claimed first: a planner that gives up waiting retracts the same flag.
    if (!swapPending[slot].compare_exchange_strong(pending, false, std::memory_order_acq_rel)) return false;
    const bool take = popNum <= blendStart[slot].load(std::memory_order_relaxed);
    if (take) {
        Snap_AglSeqPtr[slot].swap(blendSegments[slot]);
        if (leadPending[slot].load(std::memory_order_relaxed)) {
            const std::size_t next = (slot + 1) % SEGMENT_RING_SIZE;
            Snap_AglSeqPtr[next].swap(leadSegments[next]);
        }
    }
    leadPending[slot].store(false, std::memory_order_relaxed);
    blendVerdict[slot].store(take ? BLEND_TAKEN : BLEND_REFUSED, std::memory_order_release);
    return take;
}
