#pragma once
// Binds the IO layer to the seams through which the lower libraries read and write IO: the
// job conditions (DIN, AIN, READ_DOUT) and the robot status task (IO deadman, continue-run
// output, bus cycle times).
void installIoLayerSeams();
