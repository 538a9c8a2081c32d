#pragma once
// The frame-format rules of uartSetFormat on a termios record, apart from the device, so
// the flags can be checked where the driver (a pseudo-terminal) would override them.
#include <termios.h>

// False for a parity outside 0 to 3 or stop bits other than 1 and 2.
bool uartFormatOptions(struct termios& options, int baudRate, int dataBits, int stopBits, int parity, int flowControl);
