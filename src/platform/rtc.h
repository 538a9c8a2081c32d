#pragma once
#include <array>
#include <cstdint>
#include <vector>

// The PC's battery-backed CMOS clock, read register by register through port IO.
namespace sys {

class Rtc {
public:
    virtual ~Rtc() = default;
    // Asks for port access; false when this process or machine cannot reach the ports.
    virtual bool access() = 0;
    // Raw byte of one CMOS register (0 seconds, 2 minutes, 4 hours, 7 day, 8 month,
    // 9 year, each two BCD digits); 0 unless access() succeeded on this thread.
    virtual uint8_t readRegister(uint8_t index) = 0;
};

// Index port 0x70, data port 0x71; x86 only, needs the I/O privilege (iopl 3).
class PortRtc : public Rtc {
public:
    bool access() override;
    uint8_t readRegister(uint8_t index) override;
};

// Test double: a register table and a switch for port access.
class TableRtc : public Rtc {
public:
    bool access() override { return portAccess; }
    uint8_t readRegister(uint8_t index) override;

    bool portAccess = true;
    std::array<uint8_t, 128> registers{};
    std::vector<uint8_t> reads;  // indexes in the order they were read
};

// The installed clock; the PortRtc until setRtc installs another (nullptr restores it).
Rtc& rtc();
void setRtc(Rtc* instance);

}  // namespace sys
