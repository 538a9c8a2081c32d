#include "pallet/pallet_craft.h"

#include "pallet/pallet_commands.h"
#include "pallet/pallet_config.h"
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
};
}  // namespace

void registerHooks()
{
    static PalletCraft craft;
    (void)ProcessHooks::get().addCraft(&craft);
    registerPalletCommands();
}

}  // namespace Pallet
