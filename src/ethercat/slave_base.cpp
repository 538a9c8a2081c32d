#include "ethercat/slave_base.h"

#include <cstddef>
#include <typeinfo>

#include "platform/ecat/image_word.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "process-image values are read in host byte order");

namespace Slave {

namespace {

// The bus cycle copies the image while other tasks read and write single entries, so every
// access is a relaxed atomic: an entry at its natural alignment as one load or store of its
// width (the same instruction as a plain access, without the data race). Packed process data
// can put an entry off its alignment (a target position right after a control word); such an
// entry goes through the aligned 64-bit word around it, read whole and changed by
// compare-exchange so a neighbour written by another task keeps its value. Only an entry
// spread over two such words goes byte by byte and can tear between them.
template <typename T>
bool naturallyAligned(const T* p)
{
    return (reinterpret_cast<uintptr_t>(p) & (sizeof(T) - 1)) == 0;
}

// The aligned word holding all of *p, or null; shift receives the entry's bit position in it.
template <typename T>
uint64_t* wordAround(const T* p, uint32_t& shift)
{
    return ecat::imageWordAround(p, 0, 8 * sizeof(T), shift);
}

template <typename T>
T loadValue(const T* p)
{
    if (naturallyAligned(p)) return __atomic_load_n(p, __ATOMIC_RELAXED);
    uint32_t shift = 0;
    if (const uint64_t* w = wordAround(p, shift)) return static_cast<T>(__atomic_load_n(w, __ATOMIC_RELAXED) >> shift);
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t(__atomic_load_n(b + i, __ATOMIC_RELAXED)) << (8 * i);
    return static_cast<T>(v);
}

template <typename T>
void storeValue(T* p, int32_t value)
{
    const T v = static_cast<T>(static_cast<uint32_t>(value));
    if (naturallyAligned(p)) {
        __atomic_store_n(p, v, __ATOMIC_RELAXED);
        return;
    }
    uint32_t shift = 0;
    if (uint64_t* w = wordAround(p, shift)) {
        ecat::storeImageBits(w, ecat::lowMask(8 * sizeof(T)) << shift, uint64_t(v) << shift);
        return;
    }
    auto* b = reinterpret_cast<uint8_t*>(p);
    for (size_t i = 0; i < sizeof(T); ++i)
        __atomic_store_n(b + i, static_cast<uint8_t>(uint64_t(v) >> (8 * i)), __ATOMIC_RELAXED);
}

// The bits of mask set to those of bits in one atomic step. A plain set or clear is one
// fetch-or or fetch-and (no retry under contention); a mixed change is a compare-exchange.
template <typename T>
void changeBits(T* p, uint32_t mask, uint32_t bits)
{
    const T m = static_cast<T>(mask);
    const T b = static_cast<T>(bits & mask);
    if (m == 0) return;
    if (naturallyAligned(p)) {
        if (b == m) {
            __atomic_fetch_or(p, m, __ATOMIC_RELAXED);
        } else if (b == 0) {
            __atomic_fetch_and(p, static_cast<T>(~m), __ATOMIC_RELAXED);
        } else {
            T old = __atomic_load_n(p, __ATOMIC_RELAXED);
            while (!__atomic_compare_exchange_n(p, &old, static_cast<T>((old & ~m) | b), true, __ATOMIC_RELAXED,
                                                __ATOMIC_RELAXED)) {}
        }
        return;
    }
    uint32_t shift = 0;
    if (uint64_t* w = wordAround(p, shift)) {
        ecat::storeImageBits(w, uint64_t(m) << shift, uint64_t(b) << shift);
        return;
    }
    // Spread over two words: each byte changes atomically on its own.
    auto* bytes = reinterpret_cast<uint8_t*>(p);
    for (size_t i = 0; i < sizeof(T); ++i) {
        const auto bm = static_cast<uint8_t>(uint64_t(m) >> (8 * i));
        if (bm == 0) continue;
        const auto bb = static_cast<uint8_t>(uint64_t(b) >> (8 * i));
        uint8_t old = __atomic_load_n(bytes + i, __ATOMIC_RELAXED);
        while (!__atomic_compare_exchange_n(bytes + i, &old, static_cast<uint8_t>((old & ~bm) | bb), true,
                                            __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {}
    }
}

// Element i (1-based) of a pointer list, or null.
template <typename T>
T* element(const std::vector<T*>& list, int i)
{
    if (i < 1 || static_cast<size_t>(i) > list.size()) return nullptr;
    return list[static_cast<size_t>(i) - 1];
}

// 8- and 16-bit values zero-extended, 32-bit values as stored.
template <typename T>
int32_t widen(T v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

}  // namespace

SlaveBase::SlaveBase(int axis, const SlaveInfo& info)
    : kind(info.kind),
      name(info.name),
      vendorId(info.vendorId),
      productCode(info.productCode),
      slaveIndex(info.slaveIndex),
      firstAxisIndex(info.firstAxisIndex),
      axisIndex(axis),
      objectStride(info.vendorId == 9 ? 0x100 : 0x800)
{}

SlaveBase::~SlaveBase() = default;

#define SLAVE_SINGLE(Var)                                            \
    bool SlaveBase::isNull##Var() const { return (Var) == nullptr; } \
    int32_t SlaveBase::get##Var() const { return (Var) ? widen(loadValue(Var)) : 0; }

#define SLAVE_LIST(Var)                                                             \
    bool SlaveBase::isNull##Var(int i) const { return element(Var, i) == nullptr; } \
    int32_t SlaveBase::get##Var(int i) const                                        \
    {                                                                               \
        const auto* p = element(Var, i);                                            \
        return p ? widen(loadValue(p)) : 0;                                         \
    }

#define SLAVE_SET(Var)                                         \
    void SlaveBase::set##Var(int32_t value)                    \
    {                                                          \
        if (!isNull##Var() && (Var)) storeValue((Var), value); \
    }

#define SLAVE_SET_LIST(Var)                             \
    void SlaveBase::set##Var(int i, int32_t value)      \
    {                                                   \
        auto* p = element(Var, i);                      \
        if (p && !isNull##Var(i)) storeValue(p, value); \
    }

SLAVE_SINGLE(StatusWord)
SLAVE_SINGLE(ActPosition)
SLAVE_SINGLE(ErrorCode)
SLAVE_SINGLE(TorqueActualValue)
SLAVE_SINGLE(MotorRatedTorque)
SLAVE_SINGLE(CurrentActualValue)
SLAVE_SINGLE(MotorRatedCurrent)
SLAVE_SINGLE(AccumulatedMotorOverload)
SLAVE_SINGLE(ActVelocity)
SLAVE_SINGLE(IoIn_32Bit)
SLAVE_SINGLE(IoIn_16Bit)
SLAVE_LIST(IoIn_8Bit)
SLAVE_LIST(IoAnaIn)
SLAVE_SINGLE(EncodorValue_16Bit)
SLAVE_SINGLE(EncodorValue_32Bit)
SLAVE_SINGLE(HighPrecisionClock_TXCNT)
SLAVE_SINGLE(ControlWord)
SLAVE_SINGLE(TargetPosition)
SLAVE_SINGLE(TargetTorq)
SLAVE_SINGLE(TorqOffset)
SLAVE_SINGLE(VelLimitTorqControl)
SLAVE_SINGLE(ModerOfOperation)
SLAVE_SINGLE(HomingMethod)
SLAVE_SINGLE(TorqueCompensationValue)
SLAVE_SINGLE(CollisionThreshold)
SLAVE_SINGLE(SpeedLimit)
SLAVE_SINGLE(IoOut_32Bit)
SLAVE_SINGLE(IoOut_16Bit)
SLAVE_LIST(IoOut_8Bit)
SLAVE_LIST(IoAnaOut)
SLAVE_SINGLE(PWM_Period)
SLAVE_SINGLE(PWM_Duty)
SLAVE_SINGLE(PulseOutEnable)
SLAVE_SINGLE(PulseOutFreq)

bool SlaveBase::isNullHighPrecisionClock_DCTIME() const { return HighPrecisionClock_DCTIME == nullptr; }

uint64_t SlaveBase::getHighPrecisionClock_DCTIME() const
{
    return HighPrecisionClock_DCTIME ? loadValue(HighPrecisionClock_DCTIME) : 0;
}

SLAVE_SET(ControlWord)
SLAVE_SET(TargetPosition)
SLAVE_SET(TargetTorq)
SLAVE_SET(TorqOffset)
SLAVE_SET(VelLimitTorqControl)
SLAVE_SET(ModerOfOperation)
SLAVE_SET(HomingMethod)
SLAVE_SET(TorqueCompensationValue)
SLAVE_SET(CollisionThreshold)
SLAVE_SET(SpeedLimit)
SLAVE_SET(IoOut_32Bit)
SLAVE_SET(IoOut_16Bit)
SLAVE_SET_LIST(IoOut_8Bit)
SLAVE_SET_LIST(IoAnaOut)
SLAVE_SET(PWM_Period)
SLAVE_SET(PWM_Duty)
SLAVE_SET(PulseOutEnable)
SLAVE_SET(PulseOutFreq)

void SlaveBase::changeIoOut_32Bit(uint32_t mask, uint32_t bits)
{
    if (!isNullIoOut_32Bit() && IoOut_32Bit) changeBits(IoOut_32Bit, mask, bits);
}

void SlaveBase::changeIoOut_16Bit(uint32_t mask, uint32_t bits)
{
    if (!isNullIoOut_16Bit() && IoOut_16Bit) changeBits(IoOut_16Bit, mask, bits);
}

void SlaveBase::changeIoOut_8Bit(int i, uint32_t mask, uint32_t bits)
{
    auto* p = element(IoOut_8Bit, i);
    if (p && !isNullIoOut_8Bit(i)) changeBits(p, mask, bits);
}

#undef SLAVE_SINGLE
#undef SLAVE_LIST
#undef SLAVE_SET
#undef SLAVE_SET_LIST

SimuSlave::SimuSlave()
{
    name = "NULL";  // row 0 of the servo-drive catalogue
    Storage& s = m_storage;
    StatusWord = &s.statusWord;
    ActPosition = &s.actPosition;
    ErrorCode = &s.errorCode;
    TorqueActualValue = &s.torqueActualValue;
    MotorRatedTorque = &s.motorRatedTorque;
    CurrentActualValue = &s.currentActualValue;
    MotorRatedCurrent = &s.motorRatedCurrent;
    AccumulatedMotorOverload = &s.accumulatedMotorOverload;
    ActVelocity = &s.actVelocity;
    // Digital inputs read the output cells themselves: every write, whole or bit by bit, loops
    // back at once, with one atomic access.
    IoIn_32Bit = &s.ioOut32;
    IoIn_16Bit = &s.ioOut16;
    IoIn_8Bit = {&s.ioOut8[0], &s.ioOut8[1]};
    IoAnaIn = {&s.anaIn[0], &s.anaIn[1]};
    EncodorValue_16Bit = &s.encoder16;
    EncodorValue_32Bit = &s.encoder32;
    ControlWord = &s.controlWord;
    TargetPosition = &s.targetPosition;
    ModerOfOperation = &s.modeOfOperation;
    HomingMethod = &s.homingMethod;
    TorqueCompensationValue = &s.torqueCompensation;
    CollisionThreshold = &s.collisionThreshold;
    SpeedLimit = &s.speedLimit;
    IoOut_32Bit = &s.ioOut32;
    IoOut_16Bit = &s.ioOut16;
    IoOut_8Bit = {&s.ioOut8[0], &s.ioOut8[1]};
    IoAnaOut = {&s.anaOut[0], &s.anaOut[1]};
    PWM_Period = &s.pwmPeriod;
    PWM_Duty = &s.pwmDuty;
}

// The simulated cells are shared between tasks like a bus image, so they go through the
// same atomic accessors.
void SimuSlave::setControlWord(int32_t value)
{
    Storage& s = m_storage;
    storeValue(&s.controlWord, value);
    // Switched on follows control bit 0, operation enabled follows control bit 3.
    uint16_t status = static_cast<uint16_t>(loadValue(&s.statusWord) & ~0x0006u);
    if (value & 0x01) status |= 0x0002;
    if (value & 0x08) status |= 0x0004;
    storeValue(&s.statusWord, status);
}

void SimuSlave::setTargetPosition(int32_t value)
{
    storeValue(&m_storage.targetPosition, value);
    storeValue(&m_storage.actPosition, value);
}

void SimuSlave::setIoAnaOut(int i, int32_t value)
{
    if (i < 1 || i > 2) return;
    storeValue(&m_storage.anaOut[i - 1], value);
    storeValue(&m_storage.anaIn[i - 1], value);
}

bool isSimuSlave(const SlaveBase* slave) { return slave != nullptr && typeid(*slave) == typeid(SimuSlave); }

}  // namespace Slave
