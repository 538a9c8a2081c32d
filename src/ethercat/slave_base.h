#pragma once
// The handle of one EtherCAT slave (or of one axis of a multi-axis drive): typed pointers
// into the master's process image, null where the slave's process-data configuration maps
// no such entry. Every user asks isNull<Var> first; the setters ask it themselves, through
// the virtual table, so a derived class that maps a variable differently is honoured.
//
// Values are the raw bits in the image's byte order (little-endian): 8- and 16-bit values
// read zero-extended, 32-bit values as stored. The image is shared with the bus cycle, so
// every access is a relaxed atomic: of the variable's width where it is naturally aligned,
// else of the aligned 64-bit word around it (the image must be readable to the end of that
// word), and byte by byte only for a variable spread over two such words.
#include <cstdint>
#include <string>
#include <vector>

#include "ethercat/slave_info.h"

namespace Slave {

class SlaveBase {
public:
    SlaveBase() = default;
    // A bus slave's handle for channel axisIndex of the configured slave info.
    SlaveBase(int axisIndex, const SlaveInfo& info);
    virtual ~SlaveBase();

    SlaveBase(const SlaveBase&) = default;
    SlaveBase& operator=(const SlaveBase&) = default;

    // Inputs
    virtual bool isNullStatusWord() const;
    virtual bool isNullActPosition() const;
    virtual bool isNullErrorCode() const;
    virtual bool isNullTorqueActualValue() const;
    virtual bool isNullMotorRatedTorque() const;
    virtual bool isNullCurrentActualValue() const;
    virtual bool isNullMotorRatedCurrent() const;
    virtual bool isNullAccumulatedMotorOverload() const;
    virtual bool isNullActVelocity() const;
    virtual bool isNullIoIn_32Bit() const;
    virtual bool isNullIoIn_16Bit() const;
    virtual bool isNullIoIn_8Bit(int i) const;  // list elements are 1-based
    virtual bool isNullIoAnaIn(int i) const;
    virtual bool isNullEncodorValue_16Bit() const;
    virtual bool isNullEncodorValue_32Bit() const;
    virtual bool isNullHighPrecisionClock_DCTIME() const;
    virtual bool isNullHighPrecisionClock_TXCNT() const;
    // Outputs
    virtual bool isNullControlWord() const;
    virtual bool isNullTargetPosition() const;
    virtual bool isNullTargetTorq() const;
    virtual bool isNullTorqOffset() const;
    virtual bool isNullVelLimitTorqControl() const;
    virtual bool isNullModerOfOperation() const;
    virtual bool isNullHomingMethod() const;
    virtual bool isNullTorqueCompensationValue() const;
    virtual bool isNullCollisionThreshold() const;
    virtual bool isNullSpeedLimit() const;
    virtual bool isNullIoOut_32Bit() const;
    virtual bool isNullIoOut_16Bit() const;
    virtual bool isNullIoOut_8Bit(int i) const;
    virtual bool isNullIoAnaOut(int i) const;
    virtual bool isNullPWM_Period() const;
    virtual bool isNullPWM_Duty() const;
    virtual bool isNullPulseOutEnable() const;
    virtual bool isNullPulseOutFreq() const;

    // Getters give 0 for an absent variable or list element.
    virtual int32_t getStatusWord() const;
    virtual int32_t getActPosition() const;
    virtual int32_t getErrorCode() const;
    virtual int32_t getTorqueActualValue() const;
    virtual int32_t getMotorRatedTorque() const;
    virtual int32_t getCurrentActualValue() const;
    virtual int32_t getMotorRatedCurrent() const;
    virtual int32_t getAccumulatedMotorOverload() const;
    virtual int32_t getActVelocity() const;
    virtual int32_t getIoIn_32Bit() const;
    virtual int32_t getIoIn_16Bit() const;
    virtual int32_t getIoIn_8Bit(int i) const;
    virtual int32_t getIoAnaIn(int i) const;
    virtual int32_t getEncodorValue_16Bit() const;
    virtual int32_t getEncodorValue_32Bit() const;
    virtual uint64_t getHighPrecisionClock_DCTIME() const;
    virtual int32_t getHighPrecisionClock_TXCNT() const;
    virtual int32_t getControlWord() const;
    virtual int32_t getTargetPosition() const;
    virtual int32_t getTargetTorq() const;
    virtual int32_t getTorqOffset() const;
    virtual int32_t getVelLimitTorqControl() const;
    virtual int32_t getModerOfOperation() const;
    virtual int32_t getHomingMethod() const;
    virtual int32_t getTorqueCompensationValue() const;
    virtual int32_t getCollisionThreshold() const;
    virtual int32_t getSpeedLimit() const;
    virtual int32_t getIoOut_32Bit() const;
    virtual int32_t getIoOut_16Bit() const;
    virtual int32_t getIoOut_8Bit(int i) const;
    virtual int32_t getIoAnaOut(int i) const;
    virtual int32_t getPWM_Period() const;
    virtual int32_t getPWM_Duty() const;
    virtual int32_t getPulseOutEnable() const;
    virtual int32_t getPulseOutFreq() const;

    // Setters write the low 8, 16 or 32 bits, and only where isNull<Var> is false.
    virtual void setControlWord(int32_t value);
    virtual void setTargetPosition(int32_t value);
    virtual void setTargetTorq(int32_t value);
    virtual void setTorqOffset(int32_t value);
    virtual void setVelLimitTorqControl(int32_t value);
    virtual void setModerOfOperation(int32_t value);
    virtual void setHomingMethod(int32_t value);
    virtual void setTorqueCompensationValue(int32_t value);
    virtual void setCollisionThreshold(int32_t value);
    virtual void setSpeedLimit(int32_t value);
    virtual void setIoOut_32Bit(int32_t value);
    virtual void setIoOut_16Bit(int32_t value);
    virtual void setIoOut_8Bit(int i, int32_t value);
    virtual void setIoAnaOut(int i, int32_t value);
    virtual void setPWM_Period(int32_t value);
    virtual void setPWM_Duty(int32_t value);
    virtual void setPulseOutEnable(int32_t value);
    virtual void setPulseOutFreq(int32_t value);

    // Digital outputs changed bit by bit: the bits of mask take those of bits in one atomic
    // step, so tasks writing other bits of the same variable keep theirs (no lock, no lost bit).
    virtual void changeIoOut_32Bit(uint32_t mask, uint32_t bits);
    virtual void changeIoOut_16Bit(uint32_t mask, uint32_t bits);
    virtual void changeIoOut_8Bit(int i, uint32_t mask, uint32_t bits);

    int32_t kind = SLAVE_KIND_NONE;
    std::string name;
    uint32_t vendorId = 0;
    uint32_t productCode = 0;
    int32_t slaveIndex = 0;
    int32_t firstAxisIndex = 0;
    int32_t axisIndex = 0;
    int32_t useCount = 0;  // robot axes bound to this handle
    uint16_t objectStride = 0x800;  // SDO object distance between neighbouring axes

    // Process-image pointers, filled by the process-data mapping.
    uint16_t* StatusWord = nullptr;
    uint32_t* ActPosition = nullptr;
    uint16_t* ErrorCode = nullptr;
    uint16_t* TorqueActualValue = nullptr;
    uint32_t* MotorRatedTorque = nullptr;
    uint16_t* CurrentActualValue = nullptr;
    uint32_t* MotorRatedCurrent = nullptr;
    uint16_t* AccumulatedMotorOverload = nullptr;
    uint32_t* ActVelocity = nullptr;
    uint32_t* IoIn_32Bit = nullptr;
    uint16_t* IoIn_16Bit = nullptr;
    std::vector<uint8_t*> IoIn_8Bit;
    std::vector<uint16_t*> IoAnaIn;
    uint16_t* EncodorValue_16Bit = nullptr;
    uint32_t* EncodorValue_32Bit = nullptr;
    uint64_t* HighPrecisionClock_DCTIME = nullptr;
    uint32_t* HighPrecisionClock_TXCNT = nullptr;
    uint16_t* ControlWord = nullptr;
    uint32_t* TargetPosition = nullptr;
    uint16_t* TargetTorq = nullptr;
    uint16_t* TorqOffset = nullptr;
    uint16_t* VelLimitTorqControl = nullptr;
    uint8_t* ModerOfOperation = nullptr;
    uint8_t* HomingMethod = nullptr;
    uint32_t* TorqueCompensationValue = nullptr;
    uint16_t* CollisionThreshold = nullptr;
    uint32_t* SpeedLimit = nullptr;
    uint32_t* IoOut_32Bit = nullptr;
    uint16_t* IoOut_16Bit = nullptr;
    std::vector<uint8_t*> IoOut_8Bit;
    std::vector<uint16_t*> IoAnaOut;
    uint16_t* PWM_Period = nullptr;
    uint16_t* PWM_Duty = nullptr;
    uint8_t* PulseOutEnable = nullptr;
    uint32_t* PulseOutFreq = nullptr;

    // The bytes of an EtherCAT welding machine, in process-image order.
    struct WeldBytes {
        std::vector<uint8_t*> readVec;
        std::vector<uint8_t*> writeVec;
    };
    WeldBytes WeldMachine_AOTAI;
};

// A slave without a bus: the pointers aim at its own storage, and commands come back as
// feedback (control word to status word, target to actual position, outputs to inputs).
class SimuSlave : public SlaveBase {
public:
    SimuSlave();
    // The pointers aim into this object's own storage, so a copy would alias it.
    SimuSlave(const SimuSlave&) = delete;
    SimuSlave& operator=(const SimuSlave&) = delete;

    void setControlWord(int32_t value) override;
    void setTargetPosition(int32_t value) override;
    void setIoAnaOut(int i, int32_t value) override;

private:
    // One cell per simulated variable; all start at 0 except the status word (ready to
    // switch on).
    struct Storage {
        uint16_t statusWord = 1;
        uint32_t actPosition = 0;
        uint16_t errorCode = 0;
        uint16_t torqueActualValue = 0;
        uint32_t motorRatedTorque = 0;
        uint16_t currentActualValue = 0;
        uint32_t motorRatedCurrent = 0;
        uint16_t accumulatedMotorOverload = 0;
        uint32_t actVelocity = 0;
        uint16_t anaIn[2] = {0, 0};
        uint16_t encoder16 = 0;
        uint32_t encoder32 = 0;
        uint16_t controlWord = 0;
        uint32_t targetPosition = 0;
        uint8_t modeOfOperation = 0;
        uint8_t homingMethod = 0;
        uint32_t torqueCompensation = 0;
        uint16_t collisionThreshold = 0;
        uint32_t speedLimit = 0;
        uint32_t ioOut32 = 0;
        uint16_t ioOut16 = 0;
        uint8_t ioOut8[2] = {0, 0};
        uint16_t anaOut[2] = {0, 0};
        uint16_t pwmPeriod = 0;
        uint16_t pwmDuty = 0;
    };
    Storage m_storage;
};

// True when the handle's dynamic type is exactly SimuSlave.
bool isSimuSlave(const SlaveBase* slave);

}  // namespace Slave
