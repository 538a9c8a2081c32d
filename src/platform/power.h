#pragma once
// Flushing the file systems and restarting the machine. Everything that reboots goes through
// this seam: tests install a RecordingPower, a sandboxed daemon a LoggingPower, and neither
// ever restarts the machine.
#include <atomic>

namespace sys {

class Power {
public:
    virtual ~Power() = default;
    virtual void sync() = 0;
    // Restarts the machine; the real one does not return (it sleeps until the machine is down).
    virtual void reboot() = 0;
};

class SystemPower : public Power {
public:
    void sync() override;
    void reboot() override;
};

// Test double: counts the calls, touches nothing.
class RecordingPower : public Power {
public:
    void sync() override { ++syncs; }
    void reboot() override { ++reboots; }

    std::atomic<int> syncs{0};
    std::atomic<int> reboots{0};
};

// The sandbox's power: one line on standard output per call instead of the act.
class LoggingPower : public RecordingPower {
public:
    void sync() override;
    void reboot() override;
};

// The installed power; the SystemPower until setPower installs another (nullptr restores it).
Power& power();
void setPower(Power* instance);

}  // namespace sys
