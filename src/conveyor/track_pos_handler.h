#pragma once
// The workpieces detected on one conveyor of one robot, in the order of detection: a check
// task fills the queue on each trigger of the conveyor's detection source, the tracking takes
// them from its front. Every record carries the encoder reading of its trigger.
//
// Any thread: the queue is guarded by its own mutex, never held while waiting; the stop
// request and the check state are atomics.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "joblang/var_value.h"

namespace TrackSpace {

class Conveyor;

struct WorkpiecePos {
    double pos[14] = {};  // a position record: type, ..., tool, user frame, ..., seven values
    int32_t recvTimeMs = 0;
    int64_t encoderValue = 0;
    int32_t encoderCircles = 0;
    int32_t id = 0;  // Modbus position list; 0 for the sensor and the camera
};

// A camera's or a PLC's position record.
using TrackPosition = std::array<double, 14>;

class TrackPosHandler {
public:
    explicit TrackPosHandler(Conveyor* conveyor) : m_conveyor(conveyor) {}
    virtual ~TrackPosHandler();
    TrackPosHandler(const TrackPosHandler&) = delete;
    TrackPosHandler& operator=(const TrackPosHandler&) = delete;

    // Starts the check task, or empties the queue of the running one.
    void checkWorkpiecePos();
    // Ends the check task and empties the queue (once per start).
    void terminateCheck();
    // The front workpiece when the source's rule allows it.
    bool popWorkpiecePos(WorkpiecePos& out);
    int getPosCount();
    int getFrontPosId();
    void clearPos();
    bool getPosAt(int index, double pos[14]);
    bool setPosAt(int index, const double pos[14]);
    int64_t getEncoderValue(int32_t& circles);
    // One test of the detection source.
    bool checkTrigger();
    int checkState() const { return m_checkState.load(); }

    // A camera's targets of a base-frame type as poses of the conveyor's user frame; a list
    // that starts with a user-frame target stays as it is.
    void convertVisionPosToUserFrame(std::vector<TrackPosition>& list);
    // Drops from current what the previous photo already showed, moved by the conveyor's
    // travel since; previous then becomes the photo as received.
    bool filterOverlappedPos(const WorkpiecePos& record, std::vector<TrackPosition>& previous,
                             std::vector<TrackPosition>& current);
    // The PLC's list that arrived after the call, its first position into pos; false after the
    // wait limit (which then grows by 60 s) or on a stop.
    bool getMatchedCommPos(int& id, double pos[14]);
    int modbusWaitLimitSec() const { return m_modbusWaitLimitSec; }

    const double overlapLimitX = 10.0;
    const double overlapLimitY = 5.0;
    const double overlapLimitC = 0.1;
    VarName queueLenVar;

private:
    static void* targetsCheckTask(void* arg);
    bool startVisionTracking();
    void checkRecvPosFromSensor();
    void checkRecvPosFromVision();
    void checkRecvPosFromModbus();
    bool getModbusPos();
    void drainVisionTrigger();
    bool getVisionTrackPos(std::vector<TrackPosition>& list);
    bool waitVisionTrigger();
    void beginLoop(const char* line);
    void endLoop(const char* line);
    void append(const WorkpiecePos& record);
    void waitTriggerRelease();
    static int32_t getCurTimeMs();
    void entryIndexMessage(int index, int length);

    Conveyor* m_conveyor;
    std::atomic<bool> m_checkEnd{false};
    std::atomic<int> m_checkState{0};
    std::atomic<bool> m_taskAlive{false};
    std::mutex m_startLock;
    std::mutex m_queueMutex;
    std::deque<WorkpiecePos> m_queue;
    // The check task's own: the last photo and its reading, the PLC wait limit.
    int64_t m_prevEncoderValue = 0;
    int32_t m_prevEncoderCircles = 0;
    int m_modbusWaitLimitSec = 30;
};

// The handler of robot 1-4, conveyor 1-9, created on first use and kept for the process;
// null outside those numbers.
TrackPosHandler* getTrackPosHandler(int robot, int conveyor);

}  // namespace TrackSpace
