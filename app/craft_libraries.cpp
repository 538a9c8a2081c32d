/*
 * Calls the craft libraries' registration functions one after another, so that their hooks are in
 * place before the start spine and the start-up task run; both main and zylStartController call it
 * after installStartupServices.
 */
#include "app/craft_libraries.h"

#include "conveyor/conveyor_craft.h"
#include "crafts/crafts_hooks.h"
#include "dynamics/dynamics.h"
#include "pallet/pallet_craft.h"
#include "press/press_craft.h"
#include "seam/seam_craft.h"
#include "spray/spray_craft.h"
#include "sync/sync_craft.h"
#include "vision/vision_hooks.h"
#include "weld/weld_craft.h"

// Each craft library fills its own slots, pendant codes and instruction runs.
void registerCraftLibraries()
{
    synccraft::registerHooks();
    registerDynamicsHooks();
    weldcraft::registerHooks();
    SeamSpace::registerHooks();
    VisionSpace::registerHooks();
    Pallet::registerHooks();
    press::registerHooks();
    Crafts::registerHooks();
    SprayCraft::registerHooks();
    TrackSpace::registerHooks();
}
