#pragma once
// MOVCOMM: moves through points that arrive while the job runs, from the host computer's run
// control or the Modbus position list, until a record marked complete has been executed.
#include <deque>

#include "interpreter/cmd_run.h"

// One target from outside: the 14-value position block (0 coordinate type, 1 unit, 2..6 the
// position words, 7..13 one value per robot axis), the axes' speeds and accelerations and
// the sender's time stamp, each with its flag.
struct CommTargetPoint {
    double pos[14] = {};
    bool hasVel = false;
    bool hasAcc = false;
    double vel[7] = {};
    double acc[7] = {};
    bool hasTime = false;
    int timeStamp = 0;
};

// One record of targets and how to move through them.
struct CommQueueRecord {
    bool speedSet = false;
    int speed = 100;  // 1..100
    bool accSet = false;
    int acc = 100;  // 1..100
    bool kindSet = false;
    // 0 the instruction's own motion type; 1 MOVJ to each point; 2 MOVL to each point;
    // 3 MOVS through the points; 4 continuous move through time-stamped points.
    int moveKind = 0;
    std::deque<CommTargetPoint> points;
    bool closed = true;  // complete: no more points will be appended
    int handedOut = 0;  // points an earlier delivery of this record already handed out
};

// A source of records for a robot (1 to 4): true with the oldest record it has.
using MovCommSource = bool (*)(int robot, CommQueueRecord& out);
// The host computer's queue, tried first; then the Modbus position list. An empty slot
// yields nothing.
void installMovCommHostSource(MovCommSource source);
void installMovCommModbusSource(MovCommSource source);
// Points of the record the robot's MOVCOMM runs (or ran last) that it has moved to; 0 for a
// robot number outside 1 to 4.
int movCommPointCount(int robot);

class MOVCOMMCmdRun : public CmdRun {
public:
    explicit MOVCOMMCmdRun(const Command& command);
    void run(int robot, JobRun& run) override;

    int kind = 0;  // 1 MovJ, 2 MovL, 6 MovS, 0 another word
    double V = 0;
    double ACC = 0;
    double DEC = 0;
    int PL = 0;
    int time = 0;
};

namespace interp {
void registerMovCommCmdRun(void (*reg)(int, CmdRunFactory));
}
