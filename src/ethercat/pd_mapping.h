#pragma once
// Binding the process data of the bus to the slave handles: each entry of a configured
// slave's process-data table (object index, subindex, image address) feeds the variable of
// the handle it belongs to.
#include <cstdint>

// On the process-wide slave manager (SlaveManager::findSlaveOutCmd / findSlaveInCmd).
// slave: bus position (0-based); address: the image byte holding the entry's first bit.
void findSlaveOutCmd(int slave, uint16_t index, uint16_t subIndex, uint8_t* address);
void findSlaveInCmd(int slave, uint16_t index, uint16_t subIndex, uint8_t* address);
