#pragma once
// The run objects of the press-tending lines: the press stroke, the gripper's pick and lay,
// the moves to the press positions and the safe positions that bracket a stay in a press.
#include "interpreter/cmd_run.h"

class PunchCmdRun : public CmdRun {
public:
    explicit PunchCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void preTreatment(int robot, JobRun& run) override;
    void postTreatment(int robot, JobRun& run) override;

    bool linear = false;  // "MovL"
    double head[7] = {};  // first seven values of the position record
    double coords[7] = {};  // the seven coordinates
    double V = 0.0;
    double time = 0.0;  // ms
    int unDelete = 1;
    int markPoint = 0;
    int step = 1;
    int partner = -1;
    bool palletSection = false;
    int palletId = 0;
};

namespace press {
// The piece of a failed pick goes back to its pallet (robot 1-based): a stacking pallet's count
// one down, an unstacking one's one up; a pallet without a count, or a stacking one at 0, is
// left alone. False when nothing changed.
bool takeBackPalletPiece(int robot, int pallet);
// Registers the run class with the interpreter's run registry.
void registerPunchRuns();
}  // namespace press
