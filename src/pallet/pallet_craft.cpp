/*
 * Joins the pallet code to the core through two objects that registerHooks hands to ProcessHooks.
 * One loads the units at the pallet start-up step and tidies a robot's run state on job events;
 * the other finds the pallet number of a run entry and reads or sets that pallet's piece count.
 * Robots arrive numbered from 1, while getPalletRun takes an index from 0, hence the subtraction
 * at each call.
 */
#include "pallet/pallet_craft.h"

#include "pallet/pallet_commands.h"
#include "pallet/pallet_config.h"
#include "pallet/pallet_run.h"
#include "pallet/pallet_runs.h"
#include "robot/process_hooks.h"

namespace Pallet {

namespace {
class PalletCraft : public ICraft {
public:
    const char* craftName() const override { return "pallet"; }
    int onStartStep(StartStep step, int robotSum) override
    {
        if (step == StartStep::PALLET) initPalletModule(robotSum);
        return 0;
    }
    int onJobEvent(JobEvent event, int robot) override
    {
        PalletRun* run = getPalletRun(robot - 1);
        if (!run) return 0;
        // A cleared run status also turns the pallet sections off; a plain run end leaves them on
        // and only forgets the job's variables.
        if (event == JobEvent::CLEAR_RUN_STATUS) {
            run->clearPalletOnFlags();
            run->dropJobVariables();
        } else if (event == JobEvent::RUN_END) {
            run->dropJobVariables();
        }
        return 0;
    }
};

constexpr int PALON_TYPE_ID = 69;

// A press pick that failed inside a pallet section takes its piece back.
class PalletPieces : public IPalletPieces {
public:
    bool palletOf(const CmdRun& entry, int& pallet) override
    {
        const auto* on = dynamic_cast<const PALCmdRun*>(&entry);
        if (!on || on->type != PALON_TYPE_ID) return false;
        pallet = on->ID;
        return true;
    }
    bool pieceCount(int robot, int pallet, int& count, int& type) override
    {
        PalletRun* run = getPalletRun(robot - 1);
        if (!run || pallet < 1 || pallet > PalletRun::PALLETS) return false;
        count = run->getCurrentCount(pallet);
        type = run->getPalletType(pallet);
        // A cleared pallet has the count -1, which must not reach the caller as a number of
        // pieces.
        return count >= 0;
    }
    void setPieceCount(int robot, int pallet, int count) override
    {
        if (PalletRun* run = getPalletRun(robot - 1)) run->setCurrentCount(pallet, count);
    }
};
}  // namespace

void registerHooks()
{
    static PalletCraft craft;
    (void)ProcessHooks::get().addCraft(&craft);
    static auto* const pieces = new PalletPieces;
    ProcessHooks::get().setPalletPieces(pieces);
    registerPalletCommands();
    registerPalletRuns();
}

}  // namespace Pallet
