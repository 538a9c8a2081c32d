#include "app/craft_libraries.h"

// No craft library is part of this controller yet: every slot keeps its absent answer.
void registerCraftLibraries() {}
