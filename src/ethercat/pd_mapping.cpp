#include "ethercat/pd_mapping.h"

void findSlaveOutCmd(int, uint16_t, uint16_t, uint8_t*) {}
void findSlaveInCmd(int, uint16_t, uint16_t, uint8_t*) {}
