#include "app/craft_libraries.h"

#include "pallet/pallet_craft.h"

void registerCraftLibraries() { Pallet::registerHooks(); }
