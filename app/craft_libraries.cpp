#include "app/craft_libraries.h"

#include "vision/vision_hooks.h"

void registerCraftLibraries() { VisionSpace::registerHooks(); }
