#include "app/craft_libraries.h"

#include "seam/seam_craft.h"

void registerCraftLibraries() { SeamSpace::registerHooks(); }
