#include "app/craft_libraries.h"

#include "dynamics/dynamics.h"
#include "pallet/pallet_craft.h"
#include "seam/seam_craft.h"
#include "weld/weld_craft.h"

// Each craft library fills its own slots and pendant codes.
void registerCraftLibraries()
{
    registerDynamicsHooks();
    Pallet::registerHooks();
    weldcraft::registerHooks();
    SeamSpace::registerHooks();
}
