#pragma once
// The pendant's pallet settings codes: each set writes the robot's pallet file and reloads
// the robot's units from it; each inquiry answers from the loaded units.

// Registers the codes with the dispatcher's craft table (before start-up).
void registerPalletCommands();
