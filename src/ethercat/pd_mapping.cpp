#include "ethercat/pd_mapping.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ethercat/ec_app_port.h"
#include "ethercat/slave_manager.h"
#include "foundation/log/elog.h"

namespace {

// Objects of drive axis k lie this far from those of axis 0 in the process data, whatever
// distance the handle uses for SDO access.
constexpr int kAxisObjectDistance = 0x800;

// The address as the log lines show it (the image is far below 2 GiB on the target).
int addressNumber(const uint8_t* a) { return static_cast<int>(reinterpret_cast<uintptr_t>(a)); }

void report(int handle, const char* var, const uint8_t* a)
{
    ecatPrintf("SlaveList[%d].%s = %d", handle, var, addressNumber(a));
    log_i("EcStart", "SlaveList[%d].%s = %d", handle, var, addressNumber(a));
}

void reportElement(int handle, const char* var, int position, const uint8_t* a)
{
    ecatPrintf("SlaveList[%d].%s[%d] = %d", handle, var, position, addressNumber(a));
    log_i("EcStart", "SlaveList[%d].%s[%d] = %d", handle, var, position, addressNumber(a));
}

enum Direction { OUT, IN };

// How an entry is stored into the variable of its rule.
enum class Store {
    SET,  // the latest entry of the object
    FIRST,  // only the first entry of the object
    APPEND,  // one more element; the log shows `element` as its position, whatever the length
    DISTINCT,  // one more element, unless it is the byte of the last one (bit entries share a byte)
    ELEMENT,  // element number `element`, when the list has just that many and not this byte
};

struct PdRule;
// Stores an entry at address a into the rule's variable of the handle with that index.
using Bind = void (*)(Slave::SlaveBase& slave, uint8_t* a, int handle, const PdRule& rule);

constexpr int kAnySub = -1;

// One object of the process data and the handle variable it feeds.
struct PdRule {
    Direction dir;
    SlaveKind kind;
    bool perAxis;  // every axis handle of a drive, else only the slave's first handle
    const char* types;  // the slave type names it applies to, space-separated; null: all
    uint16_t object;  // an entry's index, masked, must equal it
    uint16_t mask;
    int sub;  // the entry's subindex, or kAnySub
    const char* var;  // the variable as the log names it
    Bind bind;
    Store store;
    int element;
};

template <typename T>
void store(T*& var, uint8_t* a, int handle, const PdRule& r)
{
    if (r.store == Store::FIRST && var) return;
    var = reinterpret_cast<T*>(a);
    report(handle, r.var, a);
}

template <typename T>
void store(std::vector<T*>& list, uint8_t* a, int handle, const PdRule& r)
{
    T* const p = reinterpret_cast<T*>(a);
    const bool sameByte = !list.empty() && list.back() == p;
    if ((r.store == Store::DISTINCT || r.store == Store::ELEMENT) && sameByte) return;
    if (r.store == Store::ELEMENT && list.size() != static_cast<size_t>(r.element)) return;
    const int shown = r.store == Store::APPEND ? r.element : static_cast<int>(list.size());
    list.push_back(p);
    reportElement(handle, r.var, shown, a);
}

template <auto Member>
void bindTo(Slave::SlaveBase& s, uint8_t* a, int handle, const PdRule& r)
{
    store(s.*Member, a, handle, r);
}

template <auto Part, auto Member>
void bindToPart(Slave::SlaveBase& s, uint8_t* a, int handle, const PdRule& r)
{
    store(s.*Part.*Member, a, handle, r);
}

using SB = Slave::SlaveBase;

constexpr PdRule axis(Direction d, uint16_t object, const char* var, Bind bind)
{
    return {d, SLAVE_KIND_SERVO, true, nullptr, object, 0xFFFF, kAnySub, var, bind, Store::SET, 0};
}
constexpr PdRule drive(Direction d, uint16_t object, const char* var, Bind bind)
{
    return {d, SLAVE_KIND_SERVO, false, nullptr, object, 0xFFFF, kAnySub, var, bind, Store::SET, 0};
}
constexpr PdRule ioModule(const char* types, Direction d, uint16_t object, const char* var, Bind bind,
                          Store how = Store::SET, int element = 0, int sub = kAnySub)
{
    return {d, SLAVE_KIND_IO, false, types, object, 0xFFFF, sub, var, bind, how, element};
}
// HUATAI modules give each byte of digital data an object xxx0 and each analog word xxx1,
// over 0x1000 objects from `first`.
constexpr PdRule huatai(Direction d, uint16_t first, int word, const char* var, Bind bind)
{
    return {d,   SLAVE_KIND_IO, false,           "HUATAI", static_cast<uint16_t>(first + word), 0xF00F, kAnySub,
            var, bind,          Store::DISTINCT, 0};
}
constexpr PdRule welder(Direction d, uint16_t object, const char* var, Bind bind)
{
    return {d,    SLAVE_KIND_OTHER, false, "WELD_AOTAI WELD_AOTAI_8", object, 0xFFFF, kAnySub, var,
            bind, Store::DISTINCT,  0};
}

constexpr const char* kKorval = "KORVAL_IO_A1 KORVAL_IO_A1_PWM KORVAL_IO_A2 KORVAL_IO_A3 KORVAL_IO_A4";
constexpr const char* kMecat = "MECAT1000 MECAT_OLD";
constexpr const char* kByteModules = "ITEGVA KORVAL_IO_A2B KORVAL_IO_A3B";

// For each slave and entry the first rule that matches applies.
constexpr PdRule kRules[] = {
    axis(OUT, 0x6040, "ControlWord", bindTo<&SB::ControlWord>),
    axis(OUT, 0x607A, "TargetPosition", bindTo<&SB::TargetPosition>),
    axis(OUT, 0x6071, "TargetTorq", bindTo<&SB::TargetTorq>),
    axis(OUT, 0x60B2, "TorqOffset", bindTo<&SB::TorqOffset>),
    axis(OUT, 0x6060, "ModerOfOperation", bindTo<&SB::ModerOfOperation>),
    axis(OUT, 0x6080, "VelLimitTorqControl", bindTo<&SB::VelLimitTorqControl>),
    axis(OUT, 0x6098, "HomingMethod", bindTo<&SB::HomingMethod>),
    drive(OUT, 0x2207, "TorqueCompensationValue", bindTo<&SB::TorqueCompensationValue>),
    drive(OUT, 0x605A, "CollisionThreshold", bindTo<&SB::CollisionThreshold>),
    drive(OUT, 0x6081, "SpeedLimit", bindTo<&SB::SpeedLimit>),
    axis(IN, 0x6041, "StatusWord", bindTo<&SB::StatusWord>),
    axis(IN, 0x6064, "ActPosition", bindTo<&SB::ActPosition>),
    axis(IN, 0x606C, "ActVelocity", bindTo<&SB::ActVelocity>),
    axis(IN, 0x603F, "ErrorCode", bindTo<&SB::ErrorCode>),
    axis(IN, 0x6077, "TorqueActualValue", bindTo<&SB::TorqueActualValue>),
    axis(IN, 0x6076, "MotorRatedTorque", bindTo<&SB::MotorRatedTorque>),
    axis(IN, 0x6078, "CurrentActualValue", bindTo<&SB::CurrentActualValue>),
    axis(IN, 0x6075, "MotorRatedCurrent", bindTo<&SB::MotorRatedCurrent>),
    drive(IN, 0x20A1, "AccumulatedMotorOverload", bindTo<&SB::AccumulatedMotorOverload>),

    ioModule(kKorval, OUT, 0x7011, "IoOut_16Bit", bindTo<&SB::IoOut_16Bit>, Store::FIRST),
    ioModule(kKorval, OUT, 0x7012, "IoAnaOut", bindTo<&SB::IoAnaOut>, Store::APPEND, 0),
    ioModule(kKorval, OUT, 0x7013, "IoAnaOut", bindTo<&SB::IoAnaOut>, Store::APPEND, 1),
    ioModule(kKorval, OUT, 0x7014, "PWM_Period", bindTo<&SB::PWM_Period>),
    ioModule(kKorval, OUT, 0x7015, "PWM_Duty", bindTo<&SB::PWM_Duty>),
    ioModule(kKorval, IN, 0x6001, "IoIn_16Bit", bindTo<&SB::IoIn_16Bit>, Store::FIRST),
    ioModule(kKorval, IN, 0x6002, "IoAnaIn", bindTo<&SB::IoAnaIn>, Store::APPEND, 0),
    ioModule(kKorval, IN, 0x6003, "IoAnaIn", bindTo<&SB::IoAnaIn>, Store::APPEND, 1),
    ioModule("KORVAL_IO_A4", IN, 0x6004, "EncodorValue_32Bit", bindTo<&SB::EncodorValue_32Bit>),
    ioModule(kKorval, IN, 0x6004, "EncodorValue_16Bit", bindTo<&SB::EncodorValue_16Bit>),

    ioModule(kMecat, OUT, 0x7010, "IoOut_32Bit", bindTo<&SB::IoOut_32Bit>),
    ioModule(kMecat, IN, 0x6001, "IoIn_32Bit", bindTo<&SB::IoIn_32Bit>),

    ioModule(kByteModules, OUT, 0x7001, "IoOut_8Bit", bindTo<&SB::IoOut_8Bit>, Store::DISTINCT),
    ioModule(kByteModules, IN, 0x6001, "IoIn_8Bit", bindTo<&SB::IoIn_8Bit>, Store::DISTINCT),

    ioModule("GPG_16DI_16DO", OUT, 0x7000, "IoOut_16Bit", bindTo<&SB::IoOut_16Bit>, Store::FIRST),
    ioModule("GPG_16DI_16DO LEADSHINE_EM32DX_E1", IN, 0x6000, "IoIn_16Bit", bindTo<&SB::IoIn_16Bit>, Store::FIRST),

    // Two output bytes: the first from 0x7000, the second from 0x7010.
    ioModule("LEADSHINE_EM32DX_E1", OUT, 0x7000, "IoOut_8Bit", bindTo<&SB::IoOut_8Bit>, Store::ELEMENT, 0),
    ioModule("LEADSHINE_EM32DX_E1", OUT, 0x7010, "IoOut_8Bit", bindTo<&SB::IoOut_8Bit>, Store::ELEMENT, 1),

    ioModule("XILING_EJ1861", OUT, 0x7000, "IoOut_16Bit", bindTo<&SB::IoOut_16Bit>, Store::SET, 0, 1),
    ioModule("XILING_EJ1861", OUT, 0x7000, "IoAnaOut", bindTo<&SB::IoAnaOut>, Store::APPEND, 0, 0x11),
    ioModule("XILING_EJ1861", OUT, 0x7000, "IoAnaOut", bindTo<&SB::IoAnaOut>, Store::APPEND, 0, 0x12),
    ioModule("XILING_EJ1861", IN, 0x6000, "IoIn_16Bit", bindTo<&SB::IoIn_16Bit>, Store::SET, 0, 1),

    ioModule("YANWEI_CATIOA", OUT, 0x2300, "IoOut_16Bit", bindTo<&SB::IoOut_16Bit>),
    ioModule("YANWEI_CATIOA", OUT, 0x2310, "IoAnaOut", bindTo<&SB::IoAnaOut>, Store::APPEND, 0),
    ioModule("YANWEI_CATIOA", OUT, 0x2311, "IoAnaOut", bindTo<&SB::IoAnaOut>, Store::APPEND, 0),
    ioModule("YANWEI_CATIOA", IN, 0x2000, "IoIn_16Bit", bindTo<&SB::IoIn_16Bit>),
    ioModule("YANWEI_CATIOA", IN, 0x2010, "IoAnaIn", bindTo<&SB::IoAnaIn>, Store::APPEND, 1),
    ioModule("YANWEI_CATIOA", IN, 0x2011, "IoAnaIn", bindTo<&SB::IoAnaIn>, Store::APPEND, 1),

    huatai(OUT, 0x7000, 0, "IoOut_8Bit", bindTo<&SB::IoOut_8Bit>),
    huatai(OUT, 0x7000, 1, "IoAnaOut", bindTo<&SB::IoAnaOut>),
    huatai(IN, 0x6000, 0, "IoIn_8Bit", bindTo<&SB::IoIn_8Bit>),
    huatai(IN, 0x6000, 1, "IoAnaIn", bindTo<&SB::IoAnaIn>),

    ioModule("HIGH_PRECISION_CLOCK", IN, 0x8000, "HighPrecisionClock_DCTIME", bindTo<&SB::HighPrecisionClock_DCTIME>),
    ioModule("HIGH_PRECISION_CLOCK", IN, 0x8004, "HighPrecisionClock_TXCNT", bindTo<&SB::HighPrecisionClock_TXCNT>),

    welder(OUT, 0x7010, "WeldMachine_AOTAI.writeVec", bindToPart<&SB::WeldMachine_AOTAI, &SB::WeldBytes::writeVec>),
    welder(IN, 0x6000, "WeldMachine_AOTAI.readVec", bindToPart<&SB::WeldMachine_AOTAI, &SB::WeldBytes::readVec>),
};

// Whether name is one of the space-separated names of list.
bool typeIn(const std::string& name, const char* list)
{
    for (const char* p = list; *p;) {
        const char* end = std::strchr(p, ' ');
        const size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (name.compare(0, std::string::npos, p, len) == 0) return true;
        p += len;
        while (*p == ' ') ++p;
    }
    return false;
}

// object in int: an axis offset must never wrap onto another object.
const PdRule* findRule(Direction dir, const SlaveInfo& info, bool perAxis, int object, uint16_t sub)
{
    if (object < 0) return nullptr;
    for (const PdRule& r : kRules) {
        if (r.dir != dir || r.kind != info.kind || r.perAxis != perAxis) continue;
        if ((object & r.mask) != r.object || (r.sub != kAnySub && r.sub != sub)) continue;
        if (r.types && !typeIn(info.name, r.types)) continue;
        return &r;
    }
    return nullptr;
}

// Start-up of a dispatch: the record, or null for a slave number beyond the records.
const SlaveInfo* dispatchRecord(const std::vector<SlaveInfo>& infos, int slave, const char* format, uint16_t index,
                                uint16_t subIndex)
{
    if (slave < 0 || static_cast<size_t>(slave) >= infos.size()) return nullptr;
    const SlaveInfo& r = infos[static_cast<size_t>(slave)];
    log_i("EcStart", format, slave, r.kind, r.name.c_str(), index, subIndex);
    return &r;
}

// The per-axis objects of each axis k, its handle firstAxisIndex + k, then the objects of
// the slave's first handle.
void bindEntry(std::vector<Slave::SlaveBase>& list, const SlaveInfo& info, Direction dir, uint16_t index, uint16_t sub,
               uint8_t* a)
{
    for (int k = 0; k < info.axisCount; ++k) {
        const int h = info.firstAxisIndex + k;
        if (h < 0 || static_cast<size_t>(h) >= list.size()) break;
        const int object = static_cast<int>(index) - k * kAxisObjectDistance;
        if (const PdRule* r = findRule(dir, info, true, object, sub)) r->bind(list[static_cast<size_t>(h)], a, h, *r);
    }
    const int h0 = info.firstAxisIndex;
    if (h0 < 0 || static_cast<size_t>(h0) >= list.size()) return;
    if (const PdRule* r = findRule(dir, info, false, index, sub)) r->bind(list[static_cast<size_t>(h0)], a, h0, *r);
}

}  // namespace

void findSlaveOutCmd(int slave, uint16_t index, uint16_t subIndex, uint8_t* address)
{
    SlaveManager::getInstance()->findSlaveOutCmd(slave, index, subIndex, address);
}

void findSlaveInCmd(int slave, uint16_t index, uint16_t subIndex, uint8_t* address)
{
    SlaveManager::getInstance()->findSlaveInCmd(slave, index, subIndex, address);
}

void SlaveManager::findSlaveOutCmd(int slave, uint16_t index, uint16_t subIndex, uint8_t* address)
{
    const SlaveInfo* r =
        dispatchRecord(slaveInfos, slave, "findSlaveOutCmd [%d]:kind=%d,type=%s,index=0x%x:%d", index, subIndex);
    if (r) bindEntry(SlaveList, *r, OUT, index, subIndex, address);
}

void SlaveManager::findSlaveInCmd(int slave, uint16_t index, uint16_t subIndex, uint8_t* address)
{
    const SlaveInfo* r =
        dispatchRecord(slaveInfos, slave, "findSlaveInCmd [%d]:kind=%d,type=%s,index=0x%x:%d", index, subIndex);
    if (r) bindEntry(SlaveList, *r, IN, index, subIndex, address);
}
