#include "ethercat/slave_handle.h"

#include "ethercat/slave_base.h"

SlaveHandle::SlaveHandle(Slave::SlaveBase* slave) : m_slave(slave)
{
    // A simulated board has no type of its own; its display name comes from isSimu.
    if (Slave::isSimuSlave(m_slave)) m_slave->name.clear();
}

SlaveHandle::~SlaveHandle()
{
    if (Slave::isSimuSlave(m_slave)) delete m_slave;
}

std::string SlaveHandle::getTypeName() const
{
    if (isSimu()) return "SimuIO";
    return m_slave ? m_slave->name : std::string();
}

bool SlaveHandle::isSimu() const { return Slave::isSimuSlave(m_slave); }

std::string SlaveHandle::getName() const { return m_slave ? m_slave->name : std::string(); }

namespace {
std::vector<uint8_t*>& emptyBytes()
{
    thread_local std::vector<uint8_t*> empty;
    empty.clear();  // a caller may have appended to it
    return empty;
}
}  // namespace

int SlaveHandle::getReadVecNum() const
{
    return m_slave ? static_cast<int>(m_slave->WeldMachine_AOTAI.readVec.size()) : 0;
}

int SlaveHandle::getWriteVecNum() const
{
    return m_slave ? static_cast<int>(m_slave->WeldMachine_AOTAI.writeVec.size()) : 0;
}

std::vector<uint8_t*>& SlaveHandle::getReadVec() { return m_slave ? m_slave->WeldMachine_AOTAI.readVec : emptyBytes(); }

std::vector<uint8_t*>& SlaveHandle::getWriteVec()
{
    return m_slave ? m_slave->WeldMachine_AOTAI.writeVec : emptyBytes();
}

int SlaveHandle::getIoIn_8BitNum() const { return m_slave ? static_cast<int>(m_slave->IoIn_8Bit.size()) : 0; }

int SlaveHandle::getIoAnaInNum() const { return m_slave ? static_cast<int>(m_slave->IoAnaIn.size()) : 0; }

int SlaveHandle::getIoOut_8BitNum() const { return m_slave ? static_cast<int>(m_slave->IoOut_8Bit.size()) : 0; }

int SlaveHandle::getIoAnaOutNum() const { return m_slave ? static_cast<int>(m_slave->IoAnaOut.size()) : 0; }

#define HANDLE_IN(Var)                                                                   \
    bool SlaveHandle::isNull##Var() const { return !m_slave || m_slave->isNull##Var(); } \
    int32_t SlaveHandle::get##Var() const { return m_slave ? m_slave->get##Var() : 0; }

#define HANDLE_IN_LIST(Var)                                                                    \
    bool SlaveHandle::isNull##Var(int i) const { return !m_slave || m_slave->isNull##Var(i); } \
    int32_t SlaveHandle::get##Var(int i) const { return m_slave ? m_slave->get##Var(i) : 0; }

#define HANDLE_OUT(Var)                        \
    HANDLE_IN(Var)                             \
    void SlaveHandle::set##Var(int32_t value)  \
    {                                          \
        if (m_slave) m_slave->set##Var(value); \
    }

#define HANDLE_OUT_LIST(Var)                         \
    HANDLE_IN_LIST(Var)                              \
    void SlaveHandle::set##Var(int i, int32_t value) \
    {                                                \
        if (m_slave) m_slave->set##Var(i, value);    \
    }

HANDLE_IN(IoIn_32Bit)
HANDLE_IN(IoIn_16Bit)
HANDLE_IN_LIST(IoIn_8Bit)
HANDLE_IN_LIST(IoAnaIn)
HANDLE_IN(EncodorValue_16Bit)
HANDLE_IN(EncodorValue_32Bit)
HANDLE_IN(HighPrecisionClock_TXCNT)
HANDLE_OUT(IoOut_32Bit)
HANDLE_OUT(IoOut_16Bit)
HANDLE_OUT_LIST(IoOut_8Bit)
HANDLE_OUT_LIST(IoAnaOut)
HANDLE_OUT(PWM_Period)
HANDLE_OUT(PWM_Duty)
HANDLE_OUT(PulseOutEnable)
HANDLE_OUT(PulseOutFreq)

#undef HANDLE_IN
#undef HANDLE_IN_LIST
#undef HANDLE_OUT
#undef HANDLE_OUT_LIST

void SlaveHandle::changeIoOut_32Bit(uint32_t mask, uint32_t bits)
{
    if (m_slave) m_slave->changeIoOut_32Bit(mask, bits);
}

void SlaveHandle::changeIoOut_16Bit(uint32_t mask, uint32_t bits)
{
    if (m_slave) m_slave->changeIoOut_16Bit(mask, bits);
}

void SlaveHandle::changeIoOut_8Bit(int i, uint32_t mask, uint32_t bits)
{
    if (m_slave) m_slave->changeIoOut_8Bit(i, mask, bits);
}

bool SlaveHandle::isNullHighPrecisionClock_DCTIME() const
{
    return !m_slave || m_slave->isNullHighPrecisionClock_DCTIME();
}

uint64_t SlaveHandle::getHighPrecisionClock_DCTIME() const
{
    return m_slave ? m_slave->getHighPrecisionClock_DCTIME() : 0;
}
