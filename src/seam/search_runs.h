#pragma once
// The runs of the seam-search lines: SEARCH_START to SEARCH_END drive the searchers,
// SEARCH_CALC the calculations, SEARCH_OFFSET ... SEARCH_OFFSETEND shift the moves between.
#include <string>
#include <vector>

#include "interpreter/cmd_run.h"
#include "seam/search_points.h"

namespace SeamSpace {

class SeamSearchCmdRun : public CmdRun {
public:
    explicit SeamSearchCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    int craftId = 1;
    int searchType = 1;
    int tableId = 1;
    double delay = 0.5;
    int dynamicMode = 0;
    std::string pointName;
    double prepareMotion[3] = {100.0, 300.0, -300.0};
    int prepareBlend = 0;
    std::string outName;
    int calcType = 0;
    int coordNum = 1;
    int calcLength = 0;
    std::vector<std::string> calcPoints;
    std::string offsetName;
    int partner = -1;

private:
    bool checkEntry(int robot, JobRun& run);
    void runStart(int robot, JobRun& run);
    void runStatic(int robot, JobRun& run);
    void runDynamic(int robot, JobRun& run);
    void runEnd(int robot, JobRun& run);
    void runCalc(int robot, JobRun& run);
    void runOffset(int robot, JobRun& run);
    void runOffsetEnd(int robot, JobRun& run);
    // The found point stored as a base point or into the position of outName.
    void storeResult(int robot, JobRun& run, SearchPoint& point, bool base);
};

// A position of a job by name: the job's own, else the robot's global one.
bool readSearchPosition(JobRun& run, const std::string& name, SearchPoint& out);
// Cartesian turns in radians and joints in degrees, whatever unit the position was kept in; the
// unit member then tells the new unit.
void toCalculationUnits(SearchPoint& p);
// The position of the name as a base-frame pose (radians); false when there is none or it does
// not convert.
bool readBaseSearchPosition(JobRun& run, const std::string& name, SearchPoint& out);
// Written into the job's own position of the name, else into the global one; false when neither
// exists.
bool writeSearchPosition(JobRun& run, const std::string& name, const SearchPoint& values);

void registerSearchRuns();

}  // namespace SeamSpace
