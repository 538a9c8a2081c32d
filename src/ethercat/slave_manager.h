#pragma once
// The process-wide owner of what the controller knows about the slaves on its EtherCAT bus:
// the configured slave infos, one handle per drive axis or module (SlaveList), the servo
// list that robot axes bind to by servo number, the holders of the IO modules and other
// slaves, and the base name of the ENI file that configures exactly this bus.
//
// The lists are rebuilt only while the bus is being started, before any robot axis or IO
// board holds a handle; afterwards they are only read, without a lock.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ethercat/slave_base.h"
#include "ethercat/slave_handle.h"
#include "ethercat/slave_info.h"

class ServoAxis;

class SlaveManager {
public:
    // Created on the first call (type maps filled, servo type library read); never destroyed.
    static SlaveManager* getInstance();

    // A manager of its own (tests); refills the process-wide type maps.
    SlaveManager();
    ~SlaveManager();
    SlaveManager(const SlaveManager&) = delete;
    SlaveManager& operator=(const SlaveManager&) = delete;

    // Configures the slaves from their type names in bus order; false (and no slaves at
    // all) when a name is in no type map or is "NULL".
    bool setSlaveTypeVec_Ec(const std::vector<std::string>& typeNames);
    // Identifies the bus slaves by identity and reconfigures from them; false, and nothing
    // changed, when a slave matches no type.
    bool getSlaveFromID(const BusSlaveIdList& ids);
    // 1 when the bus identities equal the configured slaves, else 0.
    int judgeIDIsEqual(const BusSlaveIdList& ids) const;

    // "eni-<signature>-<cycle in µs>.xml"; empty without configured slaves.
    std::string getEniFileName(int32_t controlCycleMs) const;
    std::vector<std::string> getSlaveInfoNames() const;
    std::vector<std::string> getSlaveListNames() const;
    std::vector<int32_t> getSlaveKinds() const;

    int getBusSlaveCount() const;
    int getCfgSlaveCount() const;
    uint16_t getSlaveState(uint32_t index) const;

    // Servo number n (1-based into servoList); 0 gives a new simulated drive. Null (or
    // false) for a number outside 0 .. servoList length.
    ServoAxis* createServoAxis(int n);
    bool bindAxisServo(ServoAxis* axis, int n);
    bool addDrivenServo(ServoAxis* axis, int n);
    void unbindDrivenServos(ServoAxis* axis);
    void deleteServoAxis(ServoAxis*& axis);

    // Display names, one per handle of SlaveList: json name when english is not 0, else the
    // Chinese name; empty for a name in no map.
    std::vector<std::string> getSlaveTypeNames(int english) const;
    std::string getIoTypeDisplayName(const SlaveHandle* handle, int english) const;
    std::string getOtherTypeDisplayName(const SlaveHandle* handle, int language) const;

    // Keeps min(n, 10) simulated IO boards at the end of ioSlaves.
    void setSimuIoCount(unsigned n);

    // Process-data mapping (pd_mapping.cpp): one entry of configured slave `slave` (bus
    // position) stored into the handle variable it feeds; entries no rule knows are ignored.
    void findSlaveOutCmd(int slave, uint16_t index, uint16_t subIndex, uint8_t* address);
    void findSlaveInCmd(int slave, uint16_t index, uint16_t subIndex, uint8_t* address);

    std::vector<SlaveInfo> slaveInfos;
    std::vector<Slave::SlaveBase> SlaveList;
    std::vector<Slave::SlaveBase*> servoList;  // into SlaveList; servo number n is element n
    std::vector<std::unique_ptr<SlaveHandle>> ioSlaves;  // IO modules, then simulated boards
    std::vector<std::unique_ptr<SlaveHandle>> otherSlaves;
    std::string eniBaseName;

private:
    void clearSlaves();
    void buildEniBaseName();
};
