#include "ethercat/pd_mapping.h"

#include <cstdint>
#include <initializer_list>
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

void report(int handle, const char* var, const uint8_t* a) {
    ecatPrintf("SlaveList[%d].%s = %d", handle, var, addressNumber(a));
    log_i("EcStart", "SlaveList[%d].%s = %d", handle, var, addressNumber(a));
}

void reportElement(int handle, const char* var, int position, const uint8_t* a) {
    ecatPrintf("SlaveList[%d].%s[%d] = %d", handle, var, position, addressNumber(a));
    log_i("EcStart", "SlaveList[%d].%s[%d] = %d", handle, var, position, addressNumber(a));
}

// The rules' ways of storing an entry; each reports what it stored.
template <typename T>
void setVar(T*& var, uint8_t* a, int handle, const char* name) {
    var = reinterpret_cast<T*>(a);
    report(handle, name, a);
}

template <typename T>
void firstVar(T*& var, uint8_t* a, int handle, const char* name) {
    if (!var) setVar(var, a, handle, name);
}

// The log shows `shown` as the element position, whatever the list's length.
template <typename T>
void appendFixed(std::vector<T*>& list, uint8_t* a, int handle, const char* name, int shown) {
    list.push_back(reinterpret_cast<T*>(a));
    reportElement(handle, name, shown, a);
}

template <typename T>
void append(std::vector<T*>& list, uint8_t* a, int handle, const char* name) {
    appendFixed(list, a, handle, name, static_cast<int>(list.size()));
}

// Bit entries of one byte share an address: one element per byte.
template <typename T>
void appendDistinct(std::vector<T*>& list, uint8_t* a, int handle, const char* name) {
    if (!list.empty() && list.back() == reinterpret_cast<T*>(a)) return;
    append(list, a, handle, name);
}

bool nameIn(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

bool isKorvalAnalog(const std::string& name) {
    return nameIn(name, {"KORVAL_IO_A1", "KORVAL_IO_A1_PWM", "KORVAL_IO_A2", "KORVAL_IO_A3", "KORVAL_IO_A4"});
}
bool isMecat(const std::string& name) { return nameIn(name, {"MECAT1000", "MECAT_OLD"}); }
bool isByteModule(const std::string& name) { return nameIn(name, {"ITEGVA", "KORVAL_IO_A2B", "KORVAL_IO_A3B"}); }
bool isAotaiWelder(const std::string& name) { return nameIn(name, {"WELD_AOTAI", "WELD_AOTAI_8"}); }

// HUATAI modules give each byte of digital data an object xxx0 and each analog word xxx1.
bool inHuataiRange(uint16_t index, uint16_t first) { return index >= first && index <= first + 0x0FFF; }

// Start-up of a dispatch: the record, or null for a slave number beyond the records.
const SlaveInfo* dispatchRecord(const std::vector<SlaveInfo>& infos, int slave, const char* format,
                                uint16_t index, uint16_t subIndex) {
    if (slave < 0 || static_cast<size_t>(slave) >= infos.size()) return nullptr;
    const SlaveInfo& r = infos[static_cast<size_t>(slave)];
    log_i("EcStart", format, slave, r.kind, r.name.c_str(), index, subIndex);
    return &r;
}

// Each axis k of a drive with its handle: fn(handle, its index, the entry's object index as
// axis 0 would have it).
template <typename Fn>
void forEachAxis(std::vector<Slave::SlaveBase>& list, const SlaveInfo& info, uint16_t index, Fn fn) {
    for (int k = 0; k < info.axisCount; ++k) {
        const int h = info.firstAxisIndex + k;
        if (h < 0 || static_cast<size_t>(h) >= list.size()) break;
        // In int: an axis offset must never wrap onto another object.
        fn(list[static_cast<size_t>(h)], h, static_cast<int>(index) - k * kAxisObjectDistance);
    }
}

}  // namespace

void findSlaveOutCmd(int slave, uint16_t index, uint16_t subIndex, uint8_t* address) {
    SlaveManager::getInstance()->findSlaveOutCmd(slave, index, subIndex, address);
}

void findSlaveInCmd(int slave, uint16_t index, uint16_t subIndex, uint8_t* address) {
    SlaveManager::getInstance()->findSlaveInCmd(slave, index, subIndex, address);
}

void SlaveManager::findSlaveOutCmd(int slave, uint16_t index, uint16_t subIndex, uint8_t* address) {
    const SlaveInfo* r =
        dispatchRecord(slaveInfos, slave, "findSlaveOutCmd [%d]:kind=%d,type=%s,index=0x%x:%d", index, subIndex);
    if (!r) return;
    switch (r->kind) {
    case SLAVE_KIND_SERVO: findSlaveOutCmd_Servo(*r, index, address); break;
    case SLAVE_KIND_IO: findSlaveOutCmd_IO(*r, index, subIndex, address); break;
    case SLAVE_KIND_OTHER: findSlaveOutCmd_Other(*r, index, address); break;
    default: break;
    }
}

void SlaveManager::findSlaveInCmd(int slave, uint16_t index, uint16_t subIndex, uint8_t* address) {
    const SlaveInfo* r =
        dispatchRecord(slaveInfos, slave, "findSlaveInCmd [%d]:kind=%d,type=%s,index=0x%x:%d", index, subIndex);
    if (!r) return;
    switch (r->kind) {
    case SLAVE_KIND_SERVO: findSlaveInCmd_Servo(*r, index, address); break;
    case SLAVE_KIND_IO: findSlaveInCmd_IO(*r, index, subIndex, address); break;
    case SLAVE_KIND_OTHER: findSlaveInCmd_Other(*r, index, address); break;
    default: break;
    }
}

void SlaveManager::findSlaveOutCmd_Servo(const SlaveInfo& info, uint16_t index, uint8_t* a) {
    const int h0 = info.firstAxisIndex;
    forEachAxis(SlaveList, info, index, [a](Slave::SlaveBase& s, int h, int object) {
        switch (object) {
        case 0x6040: setVar(s.ControlWord, a, h, "ControlWord"); break;
        case 0x607A: setVar(s.TargetPosition, a, h, "TargetPosition"); break;
        case 0x6071: setVar(s.TargetTorq, a, h, "TargetTorq"); break;
        case 0x60B2: setVar(s.TorqOffset, a, h, "TorqOffset"); break;
        case 0x6060: setVar(s.ModerOfOperation, a, h, "ModerOfOperation"); break;
        case 0x6080: setVar(s.VelLimitTorqControl, a, h, "VelLimitTorqControl"); break;
        case 0x6098: setVar(s.HomingMethod, a, h, "HomingMethod"); break;
        default: break;
        }
    });
    if (h0 < 0 || static_cast<size_t>(h0) >= SlaveList.size()) return;
    Slave::SlaveBase& first = SlaveList[static_cast<size_t>(h0)];
    switch (index) {
    case 0x2207: setVar(first.TorqueCompensationValue, a, h0, "TorqueCompensationValue"); break;
    case 0x605A: setVar(first.CollisionThreshold, a, h0, "CollisionThreshold"); break;
    case 0x6081: setVar(first.SpeedLimit, a, h0, "SpeedLimit"); break;
    default: break;
    }
}

void SlaveManager::findSlaveInCmd_Servo(const SlaveInfo& info, uint16_t index, uint8_t* a) {
    const int h0 = info.firstAxisIndex;
    forEachAxis(SlaveList, info, index, [a](Slave::SlaveBase& s, int h, int object) {
        switch (object) {
        case 0x6041: setVar(s.StatusWord, a, h, "StatusWord"); break;
        case 0x6064: setVar(s.ActPosition, a, h, "ActPosition"); break;
        case 0x606C: setVar(s.ActVelocity, a, h, "ActVelocity"); break;
        case 0x603F: setVar(s.ErrorCode, a, h, "ErrorCode"); break;
        case 0x6077: setVar(s.TorqueActualValue, a, h, "TorqueActualValue"); break;
        case 0x6076: setVar(s.MotorRatedTorque, a, h, "MotorRatedTorque"); break;
        case 0x6078: setVar(s.CurrentActualValue, a, h, "CurrentActualValue"); break;
        case 0x6075: setVar(s.MotorRatedCurrent, a, h, "MotorRatedCurrent"); break;
        default: break;
        }
    });
    if (h0 < 0 || static_cast<size_t>(h0) >= SlaveList.size()) return;
    if (index == 0x20A1)
        setVar(SlaveList[static_cast<size_t>(h0)].AccumulatedMotorOverload, a, h0, "AccumulatedMotorOverload");
}

void SlaveManager::findSlaveOutCmd_IO(const SlaveInfo& info, uint16_t index, uint16_t sub, uint8_t* a) {
    const int h = info.firstAxisIndex;
    if (h < 0 || static_cast<size_t>(h) >= SlaveList.size()) return;
    Slave::SlaveBase& s = SlaveList[static_cast<size_t>(h)];
    const std::string& type = info.name;
    if (isKorvalAnalog(type)) {
        switch (index) {
        case 0x7011: firstVar(s.IoOut_16Bit, a, h, "IoOut_16Bit"); break;
        case 0x7012: appendFixed(s.IoAnaOut, a, h, "IoAnaOut", 0); break;
        case 0x7013: appendFixed(s.IoAnaOut, a, h, "IoAnaOut", 1); break;
        case 0x7014: setVar(s.PWM_Period, a, h, "PWM_Period"); break;
        case 0x7015: setVar(s.PWM_Duty, a, h, "PWM_Duty"); break;
        default: break;
        }
    } else if (isMecat(type)) {
        if (index == 0x7010) setVar(s.IoOut_32Bit, a, h, "IoOut_32Bit");
    } else if (isByteModule(type)) {
        if (index == 0x7001) appendDistinct(s.IoOut_8Bit, a, h, "IoOut_8Bit");
    } else if (type == "GPG_16DI_16DO") {
        if (index == 0x7000) firstVar(s.IoOut_16Bit, a, h, "IoOut_16Bit");
    } else if (type == "LEADSHINE_EM32DX_E1") {
        // Two output bytes: the first from 0x7000, the second from 0x7010.
        if (index == 0x7000 && s.IoOut_8Bit.empty())
            append(s.IoOut_8Bit, a, h, "IoOut_8Bit");
        else if (index == 0x7010 && s.IoOut_8Bit.size() == 1 && s.IoOut_8Bit.front() != a)
            append(s.IoOut_8Bit, a, h, "IoOut_8Bit");
    } else if (type == "XILING_EJ1861") {
        if (index == 0x7000 && sub == 1) setVar(s.IoOut_16Bit, a, h, "IoOut_16Bit");
        else if (index == 0x7000 && (sub == 0x11 || sub == 0x12)) appendFixed(s.IoAnaOut, a, h, "IoAnaOut", 0);
    } else if (type == "YANWEI_CATIOA") {
        if (index == 0x2300) setVar(s.IoOut_16Bit, a, h, "IoOut_16Bit");
        else if (index == 0x2310 || index == 0x2311) appendFixed(s.IoAnaOut, a, h, "IoAnaOut", 0);
    } else if (type == "HUATAI") {
        if (!inHuataiRange(index, 0x7000)) return;
        if ((index & 0xF) == 0) appendDistinct(s.IoOut_8Bit, a, h, "IoOut_8Bit");
        else if ((index & 0xF) == 1) appendDistinct(s.IoAnaOut, a, h, "IoAnaOut");
    }
}

void SlaveManager::findSlaveInCmd_IO(const SlaveInfo& info, uint16_t index, uint16_t sub, uint8_t* a) {
    const int h = info.firstAxisIndex;
    if (h < 0 || static_cast<size_t>(h) >= SlaveList.size()) return;
    Slave::SlaveBase& s = SlaveList[static_cast<size_t>(h)];
    const std::string& type = info.name;
    if (isKorvalAnalog(type)) {
        switch (index) {
        case 0x6001: firstVar(s.IoIn_16Bit, a, h, "IoIn_16Bit"); break;
        case 0x6002: appendFixed(s.IoAnaIn, a, h, "IoAnaIn", 0); break;
        case 0x6003: appendFixed(s.IoAnaIn, a, h, "IoAnaIn", 1); break;
        case 0x6004:
            if (type == "KORVAL_IO_A4") setVar(s.EncodorValue_32Bit, a, h, "EncodorValue_32Bit");
            else setVar(s.EncodorValue_16Bit, a, h, "EncodorValue_16Bit");
            break;
        default: break;
        }
    } else if (isMecat(type)) {
        if (index == 0x6001) setVar(s.IoIn_32Bit, a, h, "IoIn_32Bit");
    } else if (isByteModule(type)) {
        if (index == 0x6001) appendDistinct(s.IoIn_8Bit, a, h, "IoIn_8Bit");
    } else if (type == "GPG_16DI_16DO" || type == "LEADSHINE_EM32DX_E1") {
        if (index == 0x6000) firstVar(s.IoIn_16Bit, a, h, "IoIn_16Bit");
    } else if (type == "XILING_EJ1861") {
        if (index == 0x6000 && sub == 1) setVar(s.IoIn_16Bit, a, h, "IoIn_16Bit");
    } else if (type == "YANWEI_CATIOA") {
        if (index == 0x2000) setVar(s.IoIn_16Bit, a, h, "IoIn_16Bit");
        else if (index == 0x2010 || index == 0x2011) appendFixed(s.IoAnaIn, a, h, "IoAnaIn", 1);
    } else if (type == "HUATAI") {
        if (!inHuataiRange(index, 0x6000)) return;
        if ((index & 0xF) == 0) appendDistinct(s.IoIn_8Bit, a, h, "IoIn_8Bit");
        else if ((index & 0xF) == 1) appendDistinct(s.IoAnaIn, a, h, "IoAnaIn");
    } else if (type == "HIGH_PRECISION_CLOCK") {
        if (index == 0x8000) setVar(s.HighPrecisionClock_DCTIME, a, h, "HighPrecisionClock_DCTIME");
        else if (index == 0x8004) setVar(s.HighPrecisionClock_TXCNT, a, h, "HighPrecisionClock_TXCNT");
    }
}

void SlaveManager::findSlaveOutCmd_Other(const SlaveInfo& info, uint16_t index, uint8_t* a) {
    const int h = info.firstAxisIndex;
    if (!isAotaiWelder(info.name) || index != 0x7010) return;
    if (h < 0 || static_cast<size_t>(h) >= SlaveList.size()) return;
    appendDistinct(SlaveList[static_cast<size_t>(h)].WeldMachine_AOTAI.writeVec, a, h, "WeldMachine_AOTAI.writeVec");
}

void SlaveManager::findSlaveInCmd_Other(const SlaveInfo& info, uint16_t index, uint8_t* a) {
    const int h = info.firstAxisIndex;
    if (!isAotaiWelder(info.name) || index != 0x6000) return;
    if (h < 0 || static_cast<size_t>(h) >= SlaveList.size()) return;
    appendDistinct(SlaveList[static_cast<size_t>(h)].WeldMachine_AOTAI.readVec, a, h, "WeldMachine_AOTAI.readVec");
}
