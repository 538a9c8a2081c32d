#include "crafts/crafts_hooks.h"

#include "crafts/crafts_commands.h"
#include "crafts/crafts_runs.h"
#include "crafts/lasercut.h"
#include "crafts/polish_commands.h"
#include "crafts/polish_runs.h"
#include "crafts/screwdriver.h"
#include "remote/modbus_comm.h"
#include "robot/process_hooks.h"

namespace Crafts {

namespace {

class LaserCutSlot : public ILaserCutHooks {
public:
    bool laserOn(int craftNumber) override { return LaserCut::getInstance().laserOn(craftNumber); }
    void stop() override { LaserCut::getInstance().stopLaserCut(); }
};

class CraftsCraft : public ICraft {
public:
    const char* craftName() const override { return "crafts"; }
    int onStartStep(StartStep step, int /*robotSum*/) override
    {
        if (step == StartStep::LASER_CUT) LaserCut::getInstance().openLaserCutCraft();
        return 0;
    }
    int stopWeldingAndLaserCut() override
    {
        LaserCut::getInstance().stopLaserCut();
        return 0;
    }
};

}  // namespace

void registerHooks()
{
    static auto* const craft = new CraftsCraft;
    static auto* const laserSlot = new LaserCutSlot;
    ProcessHooks& hooks = ProcessHooks::get();
    (void)hooks.addCraft(craft);
    for (int robot = 1; robot <= ProcessHooks::MAX_ROBOTS; ++robot) hooks.setLaserCut(robot, laserSlot);
    ModbusSpace::installModbusMasterClient(&Screwdriver::getInstance());
    registerCraftsCommands();
    registerCraftsRuns();
    PolishSpace::registerPolishCommands();
    PolishSpace::registerPolishRuns();
}

}  // namespace Crafts
