#pragma once
// The Modbus register map: the 112 named registers and blocks a PLC exchanges with the robot
// control, each with its default address, size and area, and the current-address table that
// config/modbusAddr.json derives from it. Handlers reach a row through its position (MbRow),
// never its name. The map is immutable; read by any thread.
#include <array>

struct ModbusRegisterRecord {
    int addr;  // default 1-based address in its area
    const char* cName;
    const char* cExplain;
    int cSize;
    const char* cType;  // "3x" input registers, "4x" holding registers
};

namespace MbRow {
enum Row : int {
    controllerConnectState,
    robotSelect,
    currentRobot,
    operationModeSelect,
    operationModeCurrent,
    robotSum,
    serveControlAll,
    serveControlSingle,
    serveControlCurrent,
    serveStateSingle,
    serveStateCurrent,
    clearErrorAll,
    clearError,
    clearErrorCurrent,
    mainProgramFirstLine,
    continuable,
    coordStateCurrent,
    robotRealPosCurrent,
    allRobotAllJobNameList,
    curRobotAllJobNameList,
    jobNameCurrent,
    curRobotCurJobName,
    gBoolVarOppSet,
    gIntVarOppSet,
    gDoubleVarOppSet,
    gDoutPort,
    gDoutCanSet,
    IOMapMode,
    gDinPortStatus,
    errorMsgClear,
    characterEncodingFormat,
    errorMsgContent,
    runningControlAll,
    runningControlSingle,
    runningControlCurrent,
    currentLineSetSingle,
    currentLineSetCurrent,
    robotJobSelect,
    robotJobConfirm,
    robotJobNum,
    robotJobSet,
    robotIndexSelect,
    robotIndexConfirm,
    robotIndexState,
    robotCountState,
    runSpeedSetSingle,
    runSpeedAddSingle,
    runSpeedSubSingle,
    runSpeedRealSingle,
    robotResetPosAll,
    robotResetPosSingle,
    robotAtResetPos,
    progRunStateSingle,
    progRunStateCurrent,
    robotJobSelectCurrent,
    robotJobConfirmCurrent,
    robotJobNumCurrent,
    robotJobSetCurrent,
    teachSpeedSetCurrent,
    teachSpeedAddCurrent,
    teachSpeedSubCurrent,
    teachSpeedRealCurrent,
    switchCoordCurrent,
    setCoordCurrent,
    powerEnableControl,
    powerEnableState,
    triggerStepRun,
    jogAxisControl,
    toolCurrent,
    instrCanModify,
    curInstrContent,
    jobCurrentPosNext,
    jobCurrentPosPrev,
    runToJobCurrentPos,
    realPosWriteToJobCurPos,
    jobCurrentLocalPosNext,
    jobCurrentLocalPosPrev,
    runToJobCurrentLocalPos,
    jobCurrentLocalPosSelect,
    realPosWriteToJobCurLocalPos,
    deleteCurrentInstr,
    insertMoveInstr,
    moveInstrType,
    moveInstrSpeed,
    moveInstrPL,
    modifyInstrSetIOandTimer,
    insertTimerInstr,
    insertDoutInstr,
    insertWaitInstr,
    insertTimerData,
    insertIOPort,
    insertIOValue,
    jobCurPosCoord,
    jobCurPosConfiguration,
    jobCurPosAxisData,
    jobCurPosName,
    jobCurLocalPosCoord,
    jobCurLocalPosConfiguration,
    jobCurLocalPosAxisData,
    jobCurLocalPosName,
    jobLocalPosSum,
    teachModifyPosWriteToCurPos,
    teachModifyPosCoord,
    teachModifyPosConfiguration,
    teachModifyPosAxisData,
    commPosWholeFlag,
    commPosPartFlag,
    commPosPartNum,
    commPosPackNum,
    commPosClearQue,
    commPosBuf,
    commPosRunNum,
    COUNT
};
}  // namespace MbRow

constexpr int MODBUS_ROW_COUNT = MbRow::COUNT;
constexpr int MODBUS_AREA_SIZE = 2000;

const std::array<ModbusRegisterRecord, MODBUS_ROW_COUNT>& modbusRegisterMap();

// One configured 1-based address per row; 0 = row off.
using ModbusAddressTable = std::array<int, MODBUS_ROW_COUNT>;
ModbusAddressTable defaultModbusAddresses();

// Creator of config/modbusAddr.json's default content (for readOrCreateJsonFile).
void createModbusAddress(const char* path);

// Derives the address table and the coexist flag from a parsed config/modbusAddr.json.
// False (table unchanged) for a wrong version; false after the conflict log and message 0x434E
// when two rows of one area overlap. Rows the file moves out of range or does not name are off.
namespace Json {
class Value;
}
bool applyModbusAddrFile(const Json::Value& file, ModbusAddressTable& table, bool& coexistIOControl);
// True when no two configured rows of one area overlap; logs the first overlapping pair.
bool addrConflictCheck(const ModbusAddressTable& table);
// Reads (creating it when missing or unusable) config/modbusAddr.json and applies it.
bool loadModbusAddrFile(ModbusAddressTable& table, bool& coexistIOControl);
