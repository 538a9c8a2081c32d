#include "ethercat/slave_manager.h"

#include "ethercat/ec_app_port.h"
#include "ethercat/servo_axis.h"
#include "ethercat/slave_type_maps.h"
#include "foundation/log/elog.h"

namespace {

constexpr unsigned kMaxSimuIoBoards = 10;

bool isValidServoNumber(const std::vector<Slave::SlaveBase*>& servos, int n)
{
    return n >= 0 && static_cast<size_t>(n) <= servos.size();
}

// Fills kind, identity and counts of a record from the type maps; false for an unknown name.
bool identifyType(SlaveInfo& info)
{
    if (info.name == "NULL") return false;
    auto servo = servoTypeMap.find(info.name);
    if (servo != servoTypeMap.end()) {
        info.kind = SLAVE_KIND_SERVO;
        info.vendorId = servo->second.vendorId;
        info.productCode = servo->second.productCode;
        info.jsonName = servo->second.jsonName;
        info.axisCount = servo->second.axisNum;
        return true;
    }
    auto io = ioTypeMap.find(info.name);
    if (io != ioTypeMap.end()) {
        info.kind = SLAVE_KIND_IO;
        info.vendorId = io->second.vendorId;
        info.productCode = io->second.productCode;
        info.jsonName = io->second.jsonName;
        info.diCount = io->second.diCount;
        info.doCount = io->second.doCount;
        info.aiCount = io->second.aiCount;
        info.aoCount = io->second.aoCount;
        info.axisCount = 1;
        return true;
    }
    auto other = otherTypeMap.find(info.name);
    if (other != otherTypeMap.end()) {
        info.kind = SLAVE_KIND_OTHER;
        info.vendorId = other->second.vendorId;
        info.productCode = other->second.productCode;
        info.jsonName = other->second.jsonName;
        return true;
    }
    return false;
}

// The enum name of the first type (servo, then IO, then other; each in key order) with
// this identity; null when none has it.
template <typename Map>
const std::string* findByIdentity(const Map& map, const BusSlaveId& id)
{
    for (const auto& entry : map)
        if (entry.second.vendorId == id.vendorId && entry.second.productCode == id.productCode) return &entry.first;
    return nullptr;
}

}  // namespace

SlaveManager* SlaveManager::getInstance()
{
    // Never destroyed: the bus cycle may still use the handles while the process exits.
    static SlaveManager* instance = new SlaveManager();
    return instance;
}

SlaveManager::SlaveManager()
{
    fillSlaveTypeMaps();
    readSlaveTypeLibFile();
}

SlaveManager::~SlaveManager() { clearSlaves(); }

void SlaveManager::clearSlaves()
{
    servoList.clear();
    ioSlaves.clear();
    otherSlaves.clear();
    SlaveList.clear();
    slaveInfos.clear();
    eniBaseName.clear();
}

bool SlaveManager::setSlaveTypeVec_Ec(const std::vector<std::string>& typeNames)
{
    for (const std::string& name : typeNames) log_i("EcStart", "setSlaveTypeVec_Ec (%s)", name.c_str());
    clearSlaves();

    for (const std::string& name : typeNames) {
        slaveInfos.emplace_back(name);
        if (!identifyType(slaveInfos.back())) {
            slaveInfos.clear();
            return false;
        }
    }
    for (size_t i = 0; i < slaveInfos.size(); ++i) {
        int32_t ordinal = 0;
        for (size_t j = 0; j < i; ++j)
            if (slaveInfos[j].name == slaveInfos[i].name) ++ordinal;
        slaveInfos[i].typeOrdinal = ordinal;
    }

    for (size_t i = 0; i < slaveInfos.size(); ++i) {
        SlaveInfo& info = slaveInfos[i];
        info.slaveIndex = static_cast<int32_t>(i);
        info.firstAxisIndex = static_cast<int32_t>(SlaveList.size());
        for (int32_t k = 0; k < info.axisCount; ++k) SlaveList.emplace_back(k, info);
    }
    // SlaveList is complete: pointers into it stay valid until the next rebuild.
    for (Slave::SlaveBase& handle : SlaveList) {
        if (handle.kind == SLAVE_KIND_SERVO)
            servoList.push_back(&handle);
        else if (handle.kind == SLAVE_KIND_IO)
            ioSlaves.emplace_back(new SlaveHandle(&handle));
        else if (handle.kind == SLAVE_KIND_OTHER)
            otherSlaves.emplace_back(new SlaveHandle(&handle));
    }
    buildEniBaseName();
    return true;
}

void SlaveManager::buildEniBaseName()
{
    std::string s;
    int64_t count = 0;
    for (size_t i = 0; i < slaveInfos.size(); ++i) {
        const SlaveInfo& info = slaveInfos[i];
        if (i == 0) {
            s = info.jsonName + "-";
            count = info.axisCount;
        } else if (info.name == slaveInfos[i - 1].name) {
            count += info.axisCount;
        } else {
            s += std::to_string(count) + "-" + info.jsonName + "-";
            count = info.axisCount;
        }
    }
    eniBaseName = s.empty() ? std::string() : "eni-" + s + std::to_string(count);
}

std::string SlaveManager::getEniFileName(int32_t controlCycleMs) const
{
    if (eniBaseName.empty()) return std::string();
    // In 64 bits: a cycle above 2147 s must not wrap into a wrong file name.
    return eniBaseName + "-" + std::to_string(static_cast<int64_t>(controlCycleMs) * 1000) + ".xml";
}

bool SlaveManager::getSlaveFromID(const BusSlaveIdList& ids)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::string* name = findByIdentity(servoTypeMap, ids[i]);
        if (!name) name = findByIdentity(ioTypeMap, ids[i]);
        if (!name) name = findByIdentity(otherTypeMap, ids[i]);
        if (!name) return false;
        ecatPrintf("slave[%d] ID=0x%x, code=0x%x, name=%s", static_cast<int>(i), ids[i].vendorId, ids[i].productCode,
                   name->c_str());
        log_i("EcStart", "slave[%d] ID=0x%x, code=0x%x, name=%s", static_cast<int>(i), ids[i].vendorId,
              ids[i].productCode, name->c_str());
        names.push_back(*name);
    }
    setSlaveTypeVec_Ec(names);
    return true;
}

int SlaveManager::judgeIDIsEqual(const BusSlaveIdList& ids) const
{
    if (ids.size() != slaveInfos.size()) return 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        const SlaveInfo& cfg = slaveInfos[i];
        log_i("EcStart", "judgeID [%d] (0x%x | 0x%x) (0x%x | 0x%x)", static_cast<int>(i), ids[i].vendorId, cfg.vendorId,
              ids[i].productCode, cfg.productCode);
        if (ids[i].vendorId != cfg.vendorId || ids[i].productCode != cfg.productCode) return 0;
    }
    return 1;
}

std::vector<std::string> SlaveManager::getSlaveInfoNames() const
{
    std::vector<std::string> out;
    for (const SlaveInfo& info : slaveInfos) out.push_back(info.name);
    return out;
}

std::vector<std::string> SlaveManager::getSlaveListNames() const
{
    std::vector<std::string> out;
    for (const Slave::SlaveBase& handle : SlaveList) out.push_back(handle.name);
    return out;
}

std::vector<int32_t> SlaveManager::getSlaveKinds() const
{
    std::vector<int32_t> out;
    for (const Slave::SlaveBase& handle : SlaveList) out.push_back(handle.kind);
    return out;
}

int SlaveManager::getBusSlaveCount() const { return ecatGetBusSlaveCount(); }

int SlaveManager::getCfgSlaveCount() const { return ecatGetCfgSlaveCount(); }

uint16_t SlaveManager::getSlaveState(uint32_t index) const { return ecatGetSlaveStateByIndex(index); }

ServoAxis* SlaveManager::createServoAxis(int n)
{
    if (!isValidServoNumber(servoList, n)) return nullptr;
    if (n == 0) return new ServoAxis(new Slave::SimuSlave());
    return new ServoAxis(servoList[static_cast<size_t>(n) - 1]);
}

bool SlaveManager::bindAxisServo(ServoAxis* axis, int n)
{
    if (!axis || !isValidServoNumber(servoList, n)) return false;
    if (n > 0) return axis->replaceMasterDrive(servoList[static_cast<size_t>(n) - 1]);
    Slave::SimuSlave* simu = new Slave::SimuSlave();
    if (axis->replaceMasterDrive(simu)) return true;
    delete simu;
    return false;
}

bool SlaveManager::addDrivenServo(ServoAxis* axis, int n)
{
    if (!axis || !isValidServoNumber(servoList, n)) return false;
    if (n > 0) {
        axis->addDrivenDrive(servoList[static_cast<size_t>(n) - 1]);
        return true;
    }
    Slave::SimuSlave* simu = new Slave::SimuSlave();
    if (!axis->addDrivenDrive(simu)) delete simu;
    return true;
}

void SlaveManager::unbindDrivenServos(ServoAxis* axis)
{
    if (axis) axis->removeDrivenDrives();
}

void SlaveManager::deleteServoAxis(ServoAxis*& axis)
{
    delete axis;
    axis = nullptr;
}

std::vector<std::string> SlaveManager::getSlaveTypeNames(int english) const
{
    std::vector<std::string> out;
    for (const Slave::SlaveBase& handle : SlaveList) {
        std::string text;
        auto servo = servoTypeMap.find(handle.name);
        auto io = ioTypeMap.find(handle.name);
        auto other = otherTypeMap.find(handle.name);
        if (servo != servoTypeMap.end())
            text = english ? servo->second.jsonName : servo->second.chineseName;
        else if (io != ioTypeMap.end())
            text = english ? io->second.jsonName : io->second.chineseName;
        else if (other != otherTypeMap.end())
            text = english ? other->second.jsonName : other->second.chineseName;
        out.push_back(text);
    }
    return out;
}

std::string SlaveManager::getIoTypeDisplayName(const SlaveHandle* handle, int english) const
{
    if (handle) {
        auto io = ioTypeMap.find(handle->getName());
        if (io != ioTypeMap.end()) return english ? io->second.jsonName : io->second.chineseName;
    }
    return english ? "SimuIO" : "虚拟IO";
}

std::string SlaveManager::getOtherTypeDisplayName(const SlaveHandle* handle, int language) const
{
    if (handle) {
        auto other = otherTypeMap.find(handle->getName());
        if (other != otherTypeMap.end()) return language == 1 ? other->second.chineseName : other->second.jsonName;
    }
    return language == 1 ? "未知" : "UNKNOW";
}

void SlaveManager::setSimuIoCount(unsigned n)
{
    if (n > kMaxSimuIoBoards) n = kMaxSimuIoBoards;
    unsigned simulated = 0;
    for (const auto& holder : ioSlaves)
        if (holder->isSimu()) ++simulated;
    for (; simulated > n; --simulated) ioSlaves.pop_back();
    for (; simulated < n; ++simulated) ioSlaves.emplace_back(new SlaveHandle(new Slave::SimuSlave()));
}
