#pragma once
#include <cstddef>
#include <string>

// Serial ports: port n is sys::paths().serialPrefix + n (/dev/ttyS0, /dev/ttyS1, ...). An open
// port is a plain descriptor owned by the caller. Messages go to standard output.

// The device path of port n.
std::string uartDevicePath(int port);
// A name of at most longest characters for the device at path, for an interface that takes no
// longer one: the path itself, or the device it leads to through its links. False with the
// reason when there is none (nothing at the end of a longer path yet, links in a loop, a path
// beyond the system's limit, a device whose own name is longer, or no character device there:
// a directory, a regular file).
bool uartShortDeviceName(const std::string& path, size_t longest, std::string& name, std::string& why);

// Opens and configures port n; data bits 5 to 8, stop bits 1 or 2, parity 0 none, 1 odd,
// 2 even, 3 none with one stop bit; flow control 0 none, 1 RTS/CTS, 2 hang up on close.
// Returns the descriptor, or -1.
int uartOpen(int port, int baudRate, int dataBits, int stopBits, int parity, int flowControl);
// Raw frame format on an open descriptor; 0, or -1. An unsupported rate keeps the speed.
int uartSetFormat(int fd, int baudRate, int dataBits, int stopBits, int parity, int flowControl);
// The termios speed constant of a rate (0 to 230400 baud), or -1.
int uartSpeedCode(int baudRate);
// The result of write(); -1 for a null buffer or a negative length.
int uartWrite(int fd, const void* data, int length);
// Reads up to count bytes. The first time-out bounds the wait for the first byte; the
// further time-out bounds the waits for all later bytes together. Returns the count read.
int uartRead(int fd, void* buffer, int count, long firstSec, long firstUsec, long furtherSec, long furtherUsec);
// Reads one byte at a time until count bytes arrived or a read returns 0 or less.
int uartReadBlocking(int fd, void* buffer, int count);
// Sets a termios speed constant for both directions.
void uartSetSpeed(int fd, unsigned int speed);
// The result of close().
int uartClose(int fd);
