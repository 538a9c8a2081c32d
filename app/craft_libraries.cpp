#include "app/craft_libraries.h"

#include "seam/seam_craft.h"
#include "weld/weld_craft.h"

// Each craft library fills its own slots and pendant codes.
void registerCraftLibraries()
{
    weldcraft::registerHooks();
    SeamSpace::registerHooks();
}
