#pragma once
// Hand-over of host-computer targets to the MOVCOMM instruction: one queue per robot of
// target records. A record is queued closed (complete) or open; an open record grows while
// MOVCOMM already moves through its first points, until the producer closes it.
#include <deque>
#include <mutex>

struct CommTargetPoint {
    // 0: coordinate type (0 joints, 1 base, 2 PCS, 3 user frame); 1: 1 for a Cartesian type;
    // 2 to 6: 0; 7 to 13: the target, one value per robot axis.
    double pos[14] = {};
    bool hasVel = false;
    bool hasAcc = false;
    double vel[7] = {};
    double acc[7] = {};
    bool hasTime = false;
    int timeStamp = 0;
};

struct CommQueueRecord {
    bool speedSet = false;
    int speed = 100;
    bool accSet = false;
    int acc = 100;
    bool kindSet = false;
    // 0 the instruction's own motion type; 1 MOVJ to each point; 2 MOVL to each point;
    // 3 MOVS through the points; 4 continuous move through time-stamped points.
    int moveKind = 0;
    std::deque<CommTargetPoint> points;
    bool closed = true;
    int handedOut = 0;  // points already handed to the consumer (open records)
};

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
