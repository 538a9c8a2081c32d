#pragma once
// Hand-over of host-computer targets to the MOVCOMM instruction: one queue per robot of
// target records. A record is queued closed (complete) or open; an open record grows while
// MOVCOMM already moves through its first points, until the producer closes it.
#include <deque>
#include <mutex>

#include "interpreter/movcomm_run.h"

class CommPosition {
public:
    CommPosition() = default;
    virtual ~CommPosition() = default;
    CommPosition(const CommPosition&) = delete;
    CommPosition& operator=(const CommPosition&) = delete;

    void insertAQueue(const CommQueueRecord& record);
    // Appends to the last record while it is open, else queues a new open record.
    void appendRealTimeQueue(const CommQueueRecord& record);
    void endRealTimeQueue();
    // The first record when it has something new for the consumer; a closed record leaves
    // the queue with this delivery, an open one remembers how much was handed out.
    bool getQueueData(CommQueueRecord& out);
    int recordCount();
    void clear();

private:
    std::mutex m_mutex;
    std::deque<CommQueueRecord> m_queue;
};

// The queue of robot 1 to 4; null for another number.
CommPosition* commPosition(int robot);
// MOVCOMM's source of the host computer's records (the queue of the robot).
bool takeHostCommRecord(int robot, CommQueueRecord& out);
