/*
 * Declares one run class for all the sensor's line types; each type fills and reads just its own
 * operands.
 */
#pragma once
// The runs of the self-correcting sensor's lines, SEARCH_INITIALIZE to SEARCH_OFF.
#include "interpreter/cmd_run.h"

namespace SeamSpace {

class SeamSearchHBCmdRun : public CmdRun {
public:
    explicit SeamSearchHBCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    int craftId = 1;
    // Entry index of the matching initialize or off line, set by the initialize line's check; -1
    // while unpaired.
    int partner = -1;
    int programId = 1;
    int noCorrection = 0;
    int featurePoint = 1;
    int workpiece = 1;
    int taskNumber = 1;
    int pointA = 1;
    int pointB = 2;
    int pointC = 3;
    int userFrame = 1;
    int toolFrame = 1;

private:
    bool checkEntry(int robot, JobRun& run, int self);
};

void registerSearchHBRuns();

}  // namespace SeamSpace
