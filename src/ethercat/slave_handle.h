#pragma once
// The holder through which the IO layer and the welding-machine link reach one slave:
// the module-side variables of its Slave::SlaveBase, forwarded call by call. The holder of
// a simulated IO board owns its Slave::SimuSlave; the holder of a real module does not.
#include <cstdint>
#include <string>
#include <vector>

namespace Slave {
class SlaveBase;
}

class SlaveHandle {
public:
    explicit SlaveHandle(Slave::SlaveBase* slave);
    ~SlaveHandle();
    SlaveHandle(const SlaveHandle&) = delete;
    SlaveHandle& operator=(const SlaveHandle&) = delete;

    Slave::SlaveBase* slave() const { return m_slave; }

    // "SimuIO" for a simulated board, else the slave's type name.
    std::string getTypeName() const;
    bool isSimu() const;
    std::string getName() const;

    int getReadVecNum() const;
    int getWriteVecNum() const;
    // The welder's byte lists; empty lists for a holder without a slave.
    std::vector<uint8_t*>& getReadVec();
    std::vector<uint8_t*>& getWriteVec();

    int getIoIn_8BitNum() const;
    int getIoAnaInNum() const;
    int getIoOut_8BitNum() const;
    int getIoAnaOutNum() const;

    bool isNullIoIn_32Bit() const;
    bool isNullIoIn_16Bit() const;
    bool isNullIoIn_8Bit(int i) const;
    bool isNullIoAnaIn(int i) const;
    bool isNullEncodorValue_16Bit() const;
    bool isNullEncodorValue_32Bit() const;
    bool isNullHighPrecisionClock_DCTIME() const;
    bool isNullHighPrecisionClock_TXCNT() const;
    bool isNullIoOut_32Bit() const;
    bool isNullIoOut_16Bit() const;
    bool isNullIoOut_8Bit(int i) const;
    bool isNullIoAnaOut(int i) const;
    bool isNullPWM_Period() const;
    bool isNullPWM_Duty() const;
    bool isNullPulseOutEnable() const;
    bool isNullPulseOutFreq() const;

    int32_t getIoIn_32Bit() const;
    int32_t getIoIn_16Bit() const;
    int32_t getIoIn_8Bit(int i) const;
    int32_t getIoAnaIn(int i) const;
    int32_t getEncodorValue_16Bit() const;
    int32_t getEncodorValue_32Bit() const;
    uint64_t getHighPrecisionClock_DCTIME() const;
    int32_t getHighPrecisionClock_TXCNT() const;
    int32_t getIoOut_32Bit() const;
    int32_t getIoOut_16Bit() const;
    int32_t getIoOut_8Bit(int i) const;
    int32_t getIoAnaOut(int i) const;
    int32_t getPWM_Period() const;
    int32_t getPWM_Duty() const;
    int32_t getPulseOutEnable() const;
    int32_t getPulseOutFreq() const;

    void setIoOut_32Bit(int32_t value);
    void setIoOut_16Bit(int32_t value);
    void setIoOut_8Bit(int i, int32_t value);
    void setIoAnaOut(int i, int32_t value);
    void setPWM_Period(int32_t value);
    void setPWM_Duty(int32_t value);
    void setPulseOutEnable(int32_t value);
    void setPulseOutFreq(int32_t value);
    // Atomic changes of single output bits (Slave::SlaveBase).
    void changeIoOut_32Bit(uint32_t mask, uint32_t bits);
    void changeIoOut_16Bit(uint32_t mask, uint32_t bits);
    void changeIoOut_8Bit(int i, uint32_t mask, uint32_t bits);

private:
    Slave::SlaveBase* m_slave;
};
