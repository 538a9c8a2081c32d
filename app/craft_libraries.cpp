#include "app/craft_libraries.h"

#include "dynamics/dynamics.h"

void registerCraftLibraries()
{
    // Each craft library fills its slots, its pendant codes and its cycle seams.
    registerDynamicsHooks();
}
