#pragma once
// The craft libraries' registration: each library's registerHooks() fills its ProcessHooks
// slots and registers its run classes and dispatcher handlers. main calls it before start-up,
// whatever the start-up will skip, so a slot is filled exactly when its call can run. A
// test-only daemon links its own definition with the test craft instead.
void registerCraftLibraries();
