/*
 * Keeps a time-stamped trace of each robot's commanded joint positions, written by the bus cycle
 * and fetched in blocks by readers. The first read creates the robot's buffer; until then
 * recording and flushing return without effect. After that one lock per robot guards the buffer,
 * and only readers and flushes wait for it.
 */
#include "robot/detailed_motion.h"

#include <time.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "robot/drive_output.h"
#include "robot/robot.h"

namespace {

using Record = Robot::DetailedMotionPos;

// One buffer per robot number. The cycle only tries the lock: while a reader copies, the
// records of those cycles wait in a few slots of the cycle's own and go in with the next one.
struct DetailedMotionStore {
    std::once_flag created;
    std::atomic<CycleBufferWritePriority<Record>*> buffer{nullptr};
    std::unique_ptr<CycleBufferWritePriority<Record>> owner;
    std::mutex lock;
    std::array<Record, 16> pending{};
    int pendingCount = 0;  // cycle thread only
};

DetailedMotionStore* storeOf(int robot)
{
    static std::array<DetailedMotionStore, 5> stores;
    // Robot numbers outside 0 to 4 have no store; the callers check for null and then do nothing.
    return robot >= 0 && robot <= 4 ? &stores[static_cast<size_t>(robot)] : nullptr;
}

DetailedMotionStore* existingStore(int robot)
{
    DetailedMotionStore* s = storeOf(robot);
    return s != nullptr && s->buffer.load(std::memory_order_acquire) != nullptr ? s : nullptr;
}

}  // namespace

void Robot::recordDetailedMotionPos(const double* jointCommand)
{
    DetailedMotionStore* s = existingStore(m_robotNum);
    if (s == nullptr || jointCommand == nullptr) return;
    Record rec{};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    rec.seconds = static_cast<int32_t>(now.tv_sec);
    rec.nanoseconds = static_cast<int32_t>(now.tv_nsec);
    // The record starts zeroed, so with six axes joint[6] stays 0.
    const int n = std::min(m_robotAxisNum, 7);
    const DriveOutputState& d = driveOutput();
    for (int i = 0; i < n; ++i)
        rec.joint[i] = jointCommand[i] * d.direction[static_cast<size_t>(i)] * d.axisDirection[static_cast<size_t>(i)];
    std::unique_lock<std::mutex> hold(s->lock, std::try_to_lock);
    if (!hold.owns_lock()) {
        // With all 16 slots taken the oldest record is dropped: a 17th cycle in a row without the
        // lock loses the first.
        if (s->pendingCount == static_cast<int>(s->pending.size())) {
            std::move(s->pending.begin() + 1, s->pending.end(), s->pending.begin());
            --s->pendingCount;
        }
        s->pending[static_cast<size_t>(s->pendingCount++)] = rec;
        return;
    }
    CycleBufferWritePriority<Record>* b = s->buffer.load(std::memory_order_relaxed);
    // Waiting records go in before the current one, which keeps the buffer in time order.
    for (int i = 0; i < s->pendingCount; ++i) b->write(s->pending[static_cast<size_t>(i)]);
    s->pendingCount = 0;
    b->write(rec);
}

int Robot::readDetailedMotionPos(DetailedMotionPos* dest, int count)
{
    DetailedMotionStore* s = storeOf(m_robotNum);
    if (s == nullptr) return 0;
    // The buffer is allocated on the reader's thread, not in the cycle. The release store pairs
    // with the acquire load in existingStore(), so the cycle sees it fully built.
    std::call_once(s->created, [s] {
        s->owner = std::make_unique<CycleBufferWritePriority<Record>>(1000, 32);
        s->buffer.store(s->owner.get(), std::memory_order_release);
    });
    std::lock_guard<std::mutex> hold(s->lock);
    return s->buffer.load(std::memory_order_relaxed)->read(dest, count);
}

void Robot::flushDetailedMotionPos()
{
    DetailedMotionStore* s = existingStore(m_robotNum);
    if (s == nullptr) return;
    std::lock_guard<std::mutex> hold(s->lock);
    s->buffer.load(std::memory_order_relaxed)->flush();
}
