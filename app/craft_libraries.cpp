#include "app/craft_libraries.h"

#include "dynamics/dynamics.h"

void registerCraftLibraries()
{
    registerDynamicsHooks();
}
