#include "ethercat/ec_platform.h"

int ecatPlatformInit() { return 0; }
void ecatSignalInit() {}
