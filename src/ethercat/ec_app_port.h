#pragma once
// What the slave layer asks of the EtherCAT application layer: bus and configured slave
// counts, slave states and the master's message log. The application layer (or a simulated
// bus in tests) installs its implementation; with none installed the counts are 0 and
// nothing is printed.
#include <cstdint>

class EcBusPort {
public:
    virtual ~EcBusPort() = default;
    virtual int busSlaveCount() = 0;
    virtual int cfgSlaveCount() = 0;
    // EtherCAT state of configured slave i (1 INIT, 2 PREOP, 3 BOOTSTRAP, 4 SAFEOP, 8 OP).
    virtual uint16_t slaveState(uint32_t index) = 0;
    // One finished text for the master's message log (the port decides whether it prints).
    virtual void printText(const char* text) = 0;
};

// Installs the port (nullptr uninstalls). The port must outlive every call made through it.
void installEcBusPort(EcBusPort* port);

int ecatGetBusSlaveCount();
int ecatGetCfgSlaveCount();
// 0 when index is not below the configured count.
uint16_t ecatGetSlaveStateByIndex(uint32_t index);
// Formats into 1024 bytes (at most 1023 characters) and hands the text to the port;
// the number of characters handed over, 0 without a port.
int ecatPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
