/*
 * Keeps a mutex-guarded queue of target records for each of four robots. Producers add closed
 * records whole or let an open one grow, and the consumer fetches from the front through
 * getQueueData.
 */
#include "remote/comm_position.h"

#include <array>

#include "foundation/log/elog.h"

void CommPosition::insertAQueue(const CommQueueRecord& record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(record);
    log_i("CommPos", "CommPos:插入一条新队列,剩余长度为%d", static_cast<int>(m_queue.size()));
}

void CommPosition::appendRealTimeQueue(const CommQueueRecord& record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_queue.empty() && !m_queue.back().closed) {
        auto& points = m_queue.back().points;
        // Just the points are taken over; other fields of a later record, such as its speed, are
        // ignored while the last record is open.
        points.insert(points.end(), record.points.begin(), record.points.end());
        return;
    }
    m_queue.push_back(record);
    m_queue.back().closed = false;
    m_queue.back().handedOut = 0;
}

void CommPosition::endRealTimeQueue()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_queue.empty()) m_queue.back().closed = true;
    log_i("CommPos", "CommPos:结束一次实时队列插入,剩余长度为%d", static_cast<int>(m_queue.size()));
}

bool CommPosition::getQueueData(CommQueueRecord& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_queue.empty()) return false;
    CommQueueRecord& first = m_queue.front();
    if (first.points.empty()) return false;
    const int count = static_cast<int>(first.points.size());
    // An open record is delivered again only after it has grown. With 3 points handed out and 5
    // present, out receives all 5 and handedOut becomes 5.
    if (!first.closed && count == first.handedOut) return false;
    out = first;
    if (first.closed)
        m_queue.pop_front();
    else
        first.handedOut = count;
    return true;
}

int CommPosition::recordCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_queue.size());
}

void CommPosition::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.clear();
}

CommPosition* commPosition(int robot)
{
    // The queues live as long as the process, so callers may keep the pointer. Robot 1 uses index
    // 0.
    static std::array<CommPosition, 4> queues;
    if (robot < 1 || robot > 4) return nullptr;
    return &queues[static_cast<size_t>(robot - 1)];
}

bool takeHostCommRecord(int robot, CommQueueRecord& out)
{
    CommPosition* q = commPosition(robot);
    return q != nullptr && q->getQueueData(out);
}
