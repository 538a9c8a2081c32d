#pragma once
// TIG stitching: a MOVL or MOVC after TIGWELDON is cut into pieces and the arc switched between them,
// spots at a pitch (type 1) or welds of a length with equal gaps (type 2).
#include <Eigen/Core>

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

// The circle of an arc from start through aux to target: its centre, the axis a positive turn
// about which runs from start through aux, and the turn to the target (0..2 pi). valid is
// false for points on no circle.
struct TigArc {
    bool valid = false;
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    Eigen::Vector3d normal = Eigen::Vector3d::UnitZ();
    double radius = 0.0;
    double theta = 0.0;
};
TigArc tigArcOf(const Eigen::Vector3d& start, const Eigen::Vector3d& aux, const Eigen::Vector3d& target);
// The point of the arc turned by angle from start.
Eigen::Vector3d tigArcPoint(const TigArc& arc, const Eigen::Vector3d& start, double angle);

// A TIGWELDON value the stitching can use: a spot time above 0 and finite, a weld or idle
// length above 0 and no longer than a path of one move can be.
bool tigTimeUsable(double seconds);
bool tigLengthUsable(double mm);

// The settings of a TIGWELDON; type 0: none in force.
struct TigSettings {
    int type = 0;
    double t = 0.0;
    double l1 = 0.0;
    double l2 = 0.0;
};

// At an ARCON about to strike, the robot at rest: false (the operator told, the job to end)
// when a TIG move before its ARCOFF (run-list index arcOff), as far as the job fixes the path
// from where the robot stands, is one the settings cut nothing of.
bool tigSeamFitsAtArcOn(JobRun& run, int arcOff);

void registerTigRuns();

}  // namespace weldcraft

class TIGWELDCmdRun : public CmdRun {
public:
    explicit TIGWELDCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    // What a TIGWELDON sets; none for a TIGWELDOFF.
    weldcraft::TigSettings settings() const;

private:
    // Stitching of moves whose ends the job fixes before the run: settings that cut nothing of
    // a move are refused with the message the move would end the job with.
    bool weldsFit(JobRun& run) const;

    int tigType = 0;  // 0 TIGWELDOFF
    double t = 0.0;
    double l1 = 0.0;
    double l2 = 0.0;
    int partner = -1;
};

// The TIG move of a MOVL: the target as the instruction gives it, the four speed values of
// the same move without TIG. True when the robot reached the target (the line is done).
bool runTIGWeldingMOVL(int coordType, const double* target, const double speeds[4]);
// The TIG move of a MOVC: auxiliary and target base-frame poses of 6 values.
bool runTIGWeldingMOVC(const double* auxPose, const double* targetPose, const double speeds[4]);
