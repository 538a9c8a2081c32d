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
        if (event == JobEvent::CLEAR_RUN_STATUS) {
            run->clearPalletOnFlags();
            run->dropJobVariables();
        } else if (event == JobEvent::RUN_END) {
            run->dropJobVariables();
        }
        return 0;
    }
};
}  // namespace

void registerHooks()
{
    static PalletCraft craft;
    (void)ProcessHooks::get().addCraft(&craft);
    registerPalletCommands();
    registerPalletRuns();
}

}  // namespace Pallet
