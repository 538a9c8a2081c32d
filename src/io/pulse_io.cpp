#include "io/pulse_io.h"

#include "foundation/log/stand_in.h"

void IO_Pulse_Out(int, int) { logStandInOnce("IO_Pulse_Out", "the pulse output devices are not built"); }
