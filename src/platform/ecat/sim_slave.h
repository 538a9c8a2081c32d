#pragma once
// One slave of the simulated bus: its object dictionary, the process-data links between
// dictionary entries and the images, and its behaviour: a CiA 402 drive (one or more axes,
// objects of axis k at the axis-0 index + k x 0x800) when it maps a controlword, else a
// plain module whose outputs stay readable and whose inputs a test sets, or a welding machine
// (vendor 8, product 0x9252) whose inputs follow its command bytes.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/ecat/eni_file.h"

namespace ecat {

struct OdEntry {
    uint8_t size = 0;  // bytes, at most 16 (records longer than a number go by SDO only)
    bool writable = true;
    uint8_t bytes[16] = {0};

    // As numbers: the first 8 bytes at most.
    int64_t get() const;  // sign-extended from size for signed CoE types
    uint64_t getU() const;
    void set(int64_t value);  // truncated to size
    uint16_t dataType = 0;
};

// CiA 402 device states.
enum class DriveState {
    SWITCH_ON_DISABLED,
    READY_TO_SWITCH_ON,
    SWITCHED_ON,
    OPERATION_ENABLED,
    QUICK_STOP_ACTIVE,
    FAULT,
};

class SimSlave {
public:
    explicit SimSlave(const EniSlave& desc);
    // The dictionary links hold entry addresses.
    SimSlave(const SimSlave&) = delete;
    SimSlave& operator=(const SimSlave&) = delete;

    const EniSlave& desc() const { return m_desc; }
    uint32_t vendorId() const { return m_vendorId; }
    uint32_t productCode() const { return m_productCode; }
    void setIdentity(uint32_t vendorId, uint32_t productCode);

    bool isDrive() const { return !m_axes.empty(); }
    int axisCount() const { return static_cast<int>(m_axes.size()); }

    OdEntry* find(uint16_t index, uint8_t subIndex);
    const OdEntry* find(uint16_t index, uint8_t subIndex) const;

    // Copies between the images and the mapped entries.
    void takeOutputs(const uint8_t* image, uint32_t imageBytes);
    void giveInputs(uint8_t* image, uint32_t imageBytes) const;

    // One bus cycle of the slave's own behaviour (the dictionary may also change by SDO).
    void step(uint32_t cycleUs);
    // The drive (every axis) leaves OP while its operation was enabled.
    void commLost();

    // Drive axis k enters FAULT with this error code; false when there is no such axis.
    bool injectFault(int axis, uint16_t errorCode);
    // Keeps axis k from operation enabled while on (see SimDrivePanel).
    void withholdOperation(int axis, bool on);
    DriveState driveState(int axis) const;
    // Sets axis k's actual torque until its next step; false when there is no such axis.
    bool setActualTorque(int axis, int64_t torque);
    // Axis k in cyclic synchronous torque mode (10) while enabled: its commanded torque
    // (target torque plus torque offset); false otherwise.
    bool torqueModeCommand(int axis, int64_t& command) const;
    // Moves axis k's actual position by delta counts (torque-mode following of a test plant).
    bool moveActualPosition(int axis, int64_t delta, uint32_t cycleUs);
    // Faults that were entered since the last call (for emergencies): axis and code.
    bool takeNewFault(int& axis, uint16_t& errorCode);

    uint16_t alState = 1;  // EtherCAT state with STATE_ERROR_FLAG
    uint16_t refuseAbove = 8;  // highest state the slave accepts
    bool silent = false;  // mailbox never answers
    bool blocked = false;
    uint16_t stationAddress = 0;

private:
    struct Axis {
        DriveState state = DriveState::SWITCH_ON_DISABLED;
        uint16_t lastControl = 0;
        int homingCycles = -1;  // >= 0 while homing runs
        bool homed = false;
        bool newFault = false;
        bool withheld = false;  // kept from operation enabled
        OdEntry* control = nullptr;
        OdEntry* status = nullptr;
        OdEntry* mode = nullptr;
        OdEntry* modeDisplay = nullptr;
        OdEntry* targetPos = nullptr;
        OdEntry* actualPos = nullptr;
        OdEntry* targetVel = nullptr;
        OdEntry* actualVel = nullptr;
        OdEntry* errorCode = nullptr;
        OdEntry* homeOffset = nullptr;
        OdEntry* torque = nullptr;
        OdEntry* threshold = nullptr;
        OdEntry* brakeRecord = nullptr;
        OdEntry* brakeCommand = nullptr;
    };
    struct Link {
        OdEntry* entry;
        uint32_t bitOffset;
        uint32_t bitSize;
    };

    OdEntry& add(uint16_t index, uint8_t subIndex, uint8_t size, bool writable, uint16_t dataType, int64_t value = 0);
    void stepWelder();
    void stepAxis(Axis& axis, uint32_t cycleUs);
    void enterFault(Axis& axis, uint16_t code);

    EniSlave m_desc;
    uint32_t m_vendorId = 0;
    uint32_t m_productCode = 0;
    std::map<uint32_t, OdEntry> m_od;  // key index << 8 | subIndex; nodes never move
    std::vector<Link> m_outLinks;
    std::vector<Link> m_inLinks;
    std::vector<Axis> m_axes;
    // The welder's command bytes (0x7010:1..) and status bytes (0x6000:1..); empty otherwise.
    std::vector<OdEntry*> m_weldOut;
    std::vector<OdEntry*> m_weldIn;
};

// The simulated welder seen from outside the process. With ROBOTD_SIM_WELDER naming a file,
// the bus's welder writes its command and status bytes there whenever they change, as two
// lines "out XX XX ..." and "in XX XX ..." (hex), and reads the file's name followed by ".ctl"
// for what a test makes of the machine: "fault N" (status byte 1), "strike 0" (the arc
// never burns) and "current A" (the burning arc measures A amperes; -1 as commanded). Each change of the first twelve command bytes is also appended to the file's
// name followed by ".log" as "<ms> out XX XX ...", ms on the monotonic clock of the bus cycle
// that saw it.
struct SimWelderPanel {
    static constexpr int kBytes = 32;
    std::atomic<int> outCount{0};
    std::atomic<int> inCount{0};
    std::atomic<uint8_t> out[kBytes] = {};
    std::atomic<uint8_t> in[kBytes] = {};
    std::atomic<int> fault{0};
    std::atomic<bool> strikes{true};
    std::atomic<int> arcCurrent{-1};  // A; -1: the commanded current
    // Command-byte changes stamped by the cycle that saw them; one writer (the cycle), one
    // reader (the watcher). A full ring drops the newest.
    struct Change {
        long long ms = 0;
        uint8_t out[12] = {};
    };
    static constexpr unsigned kRing = 256;
    Change changes[kRing];
    std::atomic<unsigned> changeHead{0};
    std::atomic<unsigned> changeTail{0};
    uint8_t lastOut[12] = {};
};
SimWelderPanel& simWelderPanel();

// Drives kept out of operation from outside the process. With ROBOTD_SIM_DRIVES naming a file,
// each line "withhold P K" of it (P the drive's index in the bus configuration, K its axis)
// keeps that drive from operation enabled: an enabled one drops to switched on and stays there,
// as a drive whose enable input is off, until the line is gone. A thread of its own reads the
// file about every 20 ms; the bus cycle only reads the flags.
struct SimDrivePanel {
    static constexpr size_t kSlaves = 64;
    static constexpr int kAxes = 8;
    std::atomic<bool> withheld[kSlaves][kAxes] = {};
    bool isWithheld(size_t slave, int axis) const
    {
        return slave < kSlaves && axis >= 0 && axis < kAxes && withheld[slave][axis].load(std::memory_order_relaxed);
    }
};
SimDrivePanel& simDrivePanel();
// Starts the reader of ROBOTD_SIM_DRIVES's file once, when the variable is set.
void watchSimDrivesOnce();

// A test plant's torque of the drive at configuration index slave, axis k, taken after each
// step of that drive (true: torque set); null: the drives' own torque.
using SimTorqueSource = bool (*)(size_t slave, int axis, int64_t& torque);
void setSimTorqueSource(SimTorqueSource source);
SimTorqueSource simTorqueSource();

// A test plant's motion of a drive in torque mode: given the commanded torque of the drive at
// configuration index slave, axis k, the counts its position moves this cycle (true: moved).
using SimTorqueFollow = bool (*)(size_t slave, int axis, int64_t command, int64_t& delta);
void setSimTorqueFollow(SimTorqueFollow follow);
SimTorqueFollow simTorqueFollow();

// Bit-exact copies between an image and a little-endian value of up to 64 bits, by relaxed
// atomics on the image's aligned 64-bit words: the image must be readable and writable to the
// end of the last word it touches.
void copyBitsToValue(const uint8_t* image, uint32_t bitOffset, uint32_t bitSize, uint8_t* value);
void copyValueToBits(const uint8_t* value, uint32_t bitSize, uint8_t* image, uint32_t bitOffset);

}  // namespace ecat
