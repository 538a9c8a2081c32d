/*
 * Selects the link to the welding machine and offers guarded access to the craft table, the analog
 * output test and the machine's live values. chooseWeldMachine points weldComm at one of the link
 * members, and setWeldOutput and refreshRunStatus work through that pointer, doing nothing until
 * it is set. Crafts and notes share craftMutex. The analog test bypasses weldComm and is refused
 * while an arc sequence runs.
 */
#include "weld/weld.h"

#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "io/logical_io.h"

AntiCollisionParm antiCollisionParm;

// WELD_MAKER_COUNT must match the rows: a surplus entry would hold null pointers, which the
// lookups below would compare with a string.
const WeldMaker weldMakerTable[WELD_MAKER_COUNT] = {
    {"MAGMEET", "麦格米特"},
    {"DEEPOWER", "深威智能"},
    {"HONYEN", "欢颜"},
    {"AOTAI", "奥太"},
};

std::string weldMakerNameToCode(const std::string& name)
{
    for (const WeldMaker& m : weldMakerTable)
        if (name == m.name) return m.code;
    return "UNKNOW";
}

std::string weldMakerCodeToName(const std::string& code)
{
    for (const WeldMaker& m : weldMakerTable)
        if (code == m.code) return m.name;
    return "未知";
}

Weld& Weld::get()
{
    static auto* const weld = new Weld;  // its tasks run until the process ends
    return *weld;
}

// Control mode 0 takes the I/O link whatever the maker. Otherwise maker and mode must match a pair
// below: AOTAI with CAN, for example, matches none, so it falls back to the I/O link and sends
// message 0x6339.
void Weld::chooseWeldMachine()
{
    if (controlMode == 0) {
        weldComm = &ioLink;
        return;
    }
    if (monufactor == "AOTAI" && commMode == "ModBus RTU") {
        // The configured port counts from 1 and the link's from 0, so port 1 is passed as 0.
        modbusLink.setSerialParams(slaveid, port - 1, baudRate);
        weldComm = &modbusLink;
        return;
    }
    if (commMode == "CAN" && (monufactor == "MAGMEET" || monufactor == "DEEPOWER" || monufactor == "HONYEN")) {
        weldComm = monufactor == "MAGMEET" ? static_cast<WeldCommunication*>(&magmeetLink) : &deepowerLink;
        if (weldingMode == 1)
            weldComm->setWeldingMode1();
        else if (weldingMode == 0)
            weldComm->setWeldingMode0();
        return;
    }
    if (monufactor == "AOTAI" && commMode == "EtherCAT") {
        weldComm = &ethercatLink;
        return;
    }
    weldComm = &ioLink;
    MessageRecord record(0x6339, 0);
    ilog_msg("weld", record);
    sendMsgToTeachBox(record, false);
}

// Returns a copy made under the lock, so the caller can use it while another thread sets the same
// craft.
WeldCraftParm Weld::getWeldCraftParm(int num) const
{
    std::lock_guard<std::mutex> lock(craftMutex);
    const auto it = craftParmMap.find(num);
    return it == craftParmMap.end() ? WeldCraftParm{} : it->second;
}

bool Weld::hasWeldCraftParm(int num) const
{
    std::lock_guard<std::mutex> lock(craftMutex);
    return craftParmMap.count(num) != 0;
}

void Weld::setWeldCraftParm(int num, const WeldCraftParm& parm)
{
    std::lock_guard<std::mutex> lock(craftMutex);
    craftParmMap[num] = parm;
}

std::string Weld::craftNote(int num) const
{
    if (num < 1 || num > CRAFT_COUNT) return std::string();
    std::lock_guard<std::mutex> lock(craftMutex);
    return craftNotes[num - 1];
}

void Weld::setCraftNote(int num, const std::string& note)
{
    // Craft numbers 1 to 99 use indices 0 to 98, and others are ignored.
    if (num < 1 || num > CRAFT_COUNT) return;
    std::lock_guard<std::mutex> lock(craftMutex);
    craftNotes[num - 1] = note;
}

int Weld::setAnalogTestOut(int type, double value)
{
    if (value < 0.0 || value > 10.0) return -1;
    int ao = 0;
    if (type == 0 || type == 1)
        ao = ioLink.voltageAo;
    else if (type == 2 || type == 3)
        ao = ioLink.currentAo;
    else
        return -1;
    // A running arc sequence drives these outputs itself.
    if (sequenceRunning()) return -1;
    // A reading of -1.0 counts as no such port, and nothing is written.
    if (Ana_IO_Read_Out(ao) == -1.0) return 0;
    (void)Ana_IO_Out(ao, value);
    return 1;
}

// Starting saves both outputs and ending writes them back, so each start needs its own end: a
// second start would save the test values instead.
bool Weld::analogTestMode(bool start)
{
    if (sequenceRunning()) return false;
    if (start) {
        ioLink.savedCurrentOut = Ana_IO_Read_Out(ioLink.currentAo);
        ioLink.savedVoltageOut = Ana_IO_Read_Out(ioLink.voltageAo);
    } else {
        (void)Ana_IO_Out(ioLink.currentAo, ioLink.savedCurrentOut);
        (void)Ana_IO_Out(ioLink.voltageAo, ioLink.savedVoltageOut);
    }
    return true;
}

// Type 1 is current and 2 is voltage here, unlike setAnalogTestOut, where 0 and 1 mean voltage and
// 2 and 3 current.
void Weld::setWeldOutput(int type, double value)
{
    if (weldComm == nullptr) return;
    if (type == 1)
        weldComm->setCurrent(value);
    else if (type == 2)
        weldComm->setVoltage(value);
}

void Weld::refreshRunStatus()
{
    if (weldComm == nullptr) return;
    pistolSwitch = weldComm->getArcState();
    handWireFeed = weldComm->getWireFeedState();
    arcingSuccess = weldComm->checkArcOnSuccess() ? 1 : 0;
    weldCurrent = weldComm->getActualCurrent();
    weldVoltage = weldComm->getActualVoltage();
}
