#pragma once
// TIG stitching: a MOVL after TIGWELDON is cut into pieces and the arc switched between them,
// spots at a pitch (type 1) or welds of a length with equal gaps (type 2).
#include "interpreter/cmd_run.h"

class Command;

namespace weldcraft {

// How a path of length M is cut. Spots: n moves of M / n, the arc burning at each stop.
// Segments: a weld of L1, then n times a gap and a weld of L1. valid is false for settings
// that cut nothing (a pitch or period of 0 or less, a path shorter than one weld).
struct TigPlan {
    bool valid = false;
    int pieces = 0;
    double gap = 0.0;  // segment stitching only
};
TigPlan tigSpotPlan(double length, double pitch);
TigPlan tigSegmentPlan(double length, double weldLength, double gapLength);

void registerTigRuns();

}  // namespace weldcraft

class TIGWELDCmdRun : public CmdRun {
public:
    explicit TIGWELDCmdRun(const Command& command);
    void run(int robot, JobRun& run) override;

private:
    int tigType = 0;  // 0 TIGWELDOFF
    double t = 0.0;
    double l1 = 0.0;
    double l2 = 0.0;
};

// The TIG move of a MOVL: the target as the instruction gives it, the four speed values of
// the same move without TIG. True when the robot reached the target (the line is done).
bool runTIGWeldingMOVL(int coordType, const double* target, const double speeds[4]);
