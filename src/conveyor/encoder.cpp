/*
 * Turns a raw counter that wraps around into a position that can be followed over any number of
 * turns. Each reading is compared with the previous one under m_lock, and a jump of more than half
 * the range counts as a wrap. This holds only if readings come often enough, so a background task
 * takes one every quarter second while somebody holds the counting. Conveyors store a reading with
 * its circle count and later ask for the signed distance between two of them. Starting the task
 * and counting its holders are guarded by a second lock, m_startLock.
 */
#include "conveyor/encoder.h"

#include <chrono>
#include <new>
#include <thread>

#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "io/pulse_io.h"

namespace TrackSpace {

namespace {

constexpr const char* ENCODER_TAG = "conveyor";
constexpr int MSG_ENCODER_INIT_FAILED = 0x4386;
// Between two readings the counter must move less than half its range, or the movement is taken
// for a wrap the other way.
constexpr double COUNT_PERIOD_S = 0.25;

}  // namespace

// The second test under the lock keeps racing first calls from creating two encoders. A failure is
// not remembered, so the next call tries again.
Encoder* Encoder::getInstance()
{
    static auto* const creation = new std::mutex;
    static std::atomic<Encoder*> instance{nullptr};
    Encoder* e = instance.load();
    if (e) return e;
    std::lock_guard<std::mutex> lock(*creation);
    e = instance.load();
    if (e) return e;
    // Never destroyed: the counting task and the conveyors use it until the process ends.
    e = new (std::nothrow) Encoder(&Encoder_IO_Read_In);
    if (!e) {
        log_e(ENCODER_TAG, "编码器初始化失败，请重启系统");
        sendMsgToTeachBox(MessageRecord(MSG_ENCODER_INIT_FAILED, 0), false);
        return nullptr;
    }
    instance.store(e);
    return e;
}

Encoder::Encoder(RawSource source) : m_source(source) { (void)initSem(&m_countSem, 0, 0); }

Encoder::~Encoder()
{
    terminateTask();
    while (m_countRunning.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sem_destroy(&m_countSem);
}

void Encoder::setRawSource(RawSource source)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_source = source;
    // Without this the jump from the old counter to the new one could count as a wrap. The circles
    // counted so far are kept.
    m_havePrevious = false;
}

int64_t Encoder::getCurValue(int32_t& circles)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return readHeld(circles, true);
}

bool Encoder::tryGetCurValue(int64_t& value, int32_t& circles)
{
    std::unique_lock<std::mutex> lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    value = readHeld(circles, false);
    return true;
}

int64_t Encoder::readHeld(int32_t& circles, bool log)
{
    const int64_t max = m_max.load();
    const int64_t min = m_min.load();
    // Each limit is halved before subtracting, which keeps very wide ranges from overflowing. For
    // 0 to 65535 the threshold is 32767: 65530 followed by 5 drops by 65525 and adds a circle, and
    // the reverse takes one off.
    const int64_t threshold = max / 2 - min / 2;
    const int64_t w = m_source ? static_cast<int64_t>(m_source()) : 0;
    if (!m_havePrevious) {
        // The first reading has nothing to compare with: it never counts a wrap.
        m_previous = w;
        m_havePrevious = true;
    }
    if (m_previous > w && m_previous - w > threshold) {
        ++m_circles;
        if (log)
            log_i(ENCODER_TAG, "圈数增:%d,preVal:%lld，curVal:%lld", m_circles, static_cast<long long>(m_previous),
                  static_cast<long long>(w));
    } else if (w > m_previous && w - m_previous > threshold) {
        --m_circles;
        if (log)
            log_i(ENCODER_TAG, "圈数减:%d,preVal:%lld，curVal:%lld", m_circles, static_cast<long long>(m_previous),
                  static_cast<long long>(w));
    }
    m_previous = w;
    circles = m_circles;
    return w;
}

void Encoder::setValueRange(int64_t max, int64_t min)
{
    m_max.store(max);
    m_min.store(min);
    log_i(ENCODER_TAG, "设置编码器值范围 max=%lld; min=%lld", static_cast<long long>(max), static_cast<long long>(min));
}

void Encoder::setDirection(int32_t direction)
{
    m_direction.store(direction);
    log_i(ENCODER_TAG, "设置编码器旋转方向:%s(%d)", direction == 1 ? "正向" : "反向", direction);
}

int64_t Encoder::calcDelta(int64_t value1, int32_t circles1, int64_t value2, int32_t circles2) const
{
    // With the range 0 to 65535 the span is 65536, so from 65530 in circle 0 to 5 in circle 1 is
    // -65525 + 65536 = 11 counts, or -11 with direction -1.
    const int64_t span = m_max.load() - m_min.load() + 1;
    return ((value2 - value1) + static_cast<int64_t>(circles2 - circles1) * span) * m_direction.load();
}

int64_t Encoder::getDelta(int64_t value, int32_t circles)
{
    int32_t now = 0;
    const int64_t v = getCurValue(now);
    return calcDelta(value, circles, v, now);
}

void Encoder::startCountTask()
{
    std::lock_guard<std::mutex> lock(m_startLock);
    if (m_countRunning.load()) return;
    // A stop posted while no task waited must not end the new one at once.
    while (sem_trywait(&m_countSem) == 0) {}
    // Set before the task exists, because the task clears it at its end and a later store could
    // overwrite that.
    m_countRunning.store(true);
    if (!createTask(TaskInfos::Convey_EncoderCircles, &Encoder::countCircles, this)) m_countRunning.store(false);
}

void Encoder::holdCounting(bool& held)
{
    {
        // The lock is dropped before startCountTask, which takes the same mutex.
        std::lock_guard<std::mutex> lock(m_startLock);
        if (!held) ++m_holders;
        held = true;
    }
    startCountTask();
}

void Encoder::releaseCounting(bool& held)
{
    {
        std::lock_guard<std::mutex> lock(m_startLock);
        if (!held) return;
        held = false;
        // With two holders the first release leaves 1 and the task goes on.
        if (--m_holders > 0) return;
    }
    terminateTask();
}

void Encoder::terminateTask()
{
    log_i(ENCODER_TAG, "结束编码器任务");
    giveSem(&m_countSem);
}

void* Encoder::countCircles(void* arg)
{
    auto* self = static_cast<Encoder*>(arg);
    log_i(ENCODER_TAG, "编码器圈数计数任务开始");
    for (;;) {
        int32_t circles = 0;
        (void)self->getCurValue(circles);
        // The wait is both the sampling pause and the stop signal: a result of 0 means
        // terminateTask posted, anything else leads to the next reading.
        if (takeSem(&self->m_countSem, COUNT_PERIOD_S) == 0) break;
    }
    log_i(ENCODER_TAG, "编码器圈数计数任务结束");
    self->m_countRunning.store(false);
    return nullptr;
}

}  // namespace TrackSpace
