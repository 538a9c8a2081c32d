#pragma once
// The run objects of the pallet instructions: PALON, PALGRIPPER, PALCLEAR and PALOFF count
// and select; PALENTER, PALSHIFT and PALREAL move to the pallet's points of the next piece.
#include "interpreter/cmd_run.h"
#include "joblang/var_value.h"

class PALCmdRun : public CmdRun {
public:
    explicit PALCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    int ID = 1;
    int STACKTYPE = 0;
    VarName PalVar;  // PALOFF: the finished flag's variable
    VarName PalLevel;
    VarName PalNumber;
    bool MULTIPAL = false;
    int tool = 0;
    int partner = -1;
};

class PALMOVCmdRun : public CmdRun {
public:
    explicit PALMOVCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    bool isCircularPalletMove() const override { return moveType == 3; }
    bool getJointTarget(int robot, JobRun& run, double target[14]) override;

    int ID = 1;
    int moveType = 0;  // 1 MovJ, 2 MovL, 3 MovC
    double V = 0.0;
    double ACC = 0.0;
    double DEC = 0.0;
    int PL = 0;
    bool xyOpt = false;
    bool zOpt = false;
    int posKind = 0;  // 0 entry, 1 shift, 2 work point
    int refIndex = -1;
    int time = 0;
};

namespace Pallet {
// Registers the run classes with the interpreter's run registry.
void registerPalletRuns();
}  // namespace Pallet
