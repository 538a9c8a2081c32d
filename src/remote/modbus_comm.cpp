// The Modbus robot control: settings, start and stop, the connection watcher and the state and
// run tasks with the register exchange they carry out.
#include "remote/modbus_comm.h"

#include <arpa/inet.h>
#include <json/value.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/config/json_file.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/stand_in.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "interpreter/movcomm_run.h"
#include "io/logical_io.h"
#include "joblang/var_value.h"
#include "jobs/controller.h"
#include "jobs/robot_job.h"
#include "pendant/robot_access.h"
#include "remote/controller_numbers.h"
#include "remote/io_control.h"
#include "remote/io_control_task.h"
#include "remote/modbus_link.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "robot/run_state.h"

namespace ModbusSpace {

namespace {

using R = MbRow::Row;

// Lets a PLC operate the robot over Modbus: commands arrive in holding registers, results are
// shown in input registers. ModbusSetting chooses by role between the slave, ModbusComm, and a
// master client. ModbusComm::start loads the addresses, builds the slave and creates four tasks,
// of which the watcher wakes the other three when a connection is receiving. The state task
// publishes states, exchanges variables and outputs, and collects position lists; the run task
// handles job, speed, reset and run commands while remote control is permitted. The tasks meet in
// the registers, and finished position lists are handed over under m_listLock.
constexpr int MSG_MODBUS_PARAM_ERROR = 0x434D;
constexpr int SERVO_OFF = 0;
constexpr int MESSAGE_BYTES = 100;
constexpr int MAX_FRAME_POSITIONS = 32;

// Stands in until a real client is installed, so g_masterClient is never null and
// modbusMasterClient can dereference it without a test.
IModbusMasterClient g_emptyMasterClient;
std::atomic<IModbusMasterClient*> g_masterClient{&g_emptyMasterClient};

int operatingMode() { return ControllerState::get().m_teachState.load(); }
bool pendantConnected() { return ControllerState::get().m_teachBoxConnected.load(); }
Controller* theController() { return controller ? controller : Controller::getInstance(); }

int servoStateOf(int robot)
{
    // Robot numbers count from 1 here. A number without a robot reads as servo off, and the two
    // helpers below likewise answer 0.
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r ? r->getServoState() : SERVO_OFF;
}

int runStatusOf(int robot)
{
    std::shared_ptr<RobotJob> j = getRobotJob(robot);
    return j ? j->m_state.programRunStatus.load() : 0;
}

int runSpeedOf(int robot)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r ? r->runSpeedPercent() : 0;
}

// Accepts only an IPv4 address in dotted form and a port from 1 to 65535; a host name fails
// because inet_pton does not resolve names.
bool validTcpSettings(const std::string& ip, int port)
{
    in_addr a{};
    return port >= 1 && port <= 65535 && ::inet_pton(AF_INET, ip.c_str(), &a) == 1;
}

// The task interface takes a plain function with a void pointer, so this and the next two entries
// turn the pointer back into the ModbusComm that start passed. The methods they call loop forever.
void* watchEntry(void* arg)
{
    static_cast<ModbusComm*>(arg)->watchConnection();
    return nullptr;
}
void* runEntry(void* arg)
{
    static_cast<ModbusComm*>(arg)->robotRun();
    return nullptr;
}
void* stateEntry(void* arg)
{
    static_cast<ModbusComm*>(arg)->robotState();
    return nullptr;
}

// Cuts text at the first byte sequence that is no 1-, 2- or 3-byte UTF-8 character.
std::string toUtf16LowFirst(const std::string& text, size_t capacity)
{
    std::string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    // capacity counts bytes, and two are needed per character, so a character is written whole or
    // not at all: 64 bytes give at most 32 characters.
    while (i < text.size() && out.size() + 2 <= capacity) {
        unsigned code = 0;
        if (s[i] < 0x80) {
            code = s[i];
            i += 1;
        } else if ((s[i] & 0xE0) == 0xC0 && i + 1 < text.size() && (s[i + 1] & 0xC0) == 0x80) {
            code = ((s[i] & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
            i += 2;
        } else if ((s[i] & 0xF0) == 0xE0 && i + 2 < text.size() && (s[i + 1] & 0xC0) == 0x80 &&
                   (s[i + 2] & 0xC0) == 0x80) {
            // The three bytes E7 A0 81 give 0x7000, 0x0800 and 0x0001, together 0x7801.
            code = ((s[i] & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            i += 3;
        } else {
            break;
        }
        // Low byte first, so 0x7801 is stored as 01 78. writeText puts the first byte into the low
        // half of a register, which makes the register read 0x7801 again.
        out.push_back(static_cast<char>(code & 0xFF));
        out.push_back(static_cast<char>(code >> 8));
    }
    return out;
}

}  // namespace

// Gives the next larger speed of the ladder 5, 15, 25, 50, 75, 90, 100. A speed already on a step
// moves on to the next one, so 30 gives 50 and 50 gives 75; 100 stays 100.
int firstStepAbove(int s)
{
    if (s <= 4) return 5;
    if (s <= 14) return 15;
    if (s <= 24) return 25;
    if (s <= 49) return 50;
    if (s <= 74) return 75;
    if (s <= 89) return 90;
    return 100;
}

// Gives the next lower step, ending at 1 and not at 0, so stepping down never asks for speed zero.
// A speed on a step leaves it: 26 gives 25, 25 gives 15, 15 gives 5 and 5 gives 1.
int lastStepBelow(int s)
{
    if (s > 90) return 90;
    if (s > 75) return 75;
    if (s > 50) return 50;
    if (s > 25) return 25;
    if (s >= 16) return 15;
    if (s >= 6) return 5;
    return 1;
}

namespace {

// kind must be 1, 2 or 3, since it indexes the three letters directly. Kind 2 and number 7 give
// "GI007"; the numbers used here end at 100, so the five characters fit into text.
VarName globalName(int kind, int number)
{
    static const char kLetters[] = {'B', 'I', 'D'};
    char text[8];
    std::snprintf(text, sizeof text, "G%c%03d", kLetters[kind - 1], number);
    return VarName(text);
}

}  // namespace

void installModbusMasterClient(IModbusMasterClient* client)
{
    // Only the pointer is stored, so the client stays the caller's and must live as long as it is
    // installed. Null brings the empty client back.
    g_masterClient.store(client ? client : &g_emptyMasterClient);
}

IModbusMasterClient& modbusMasterClient() { return *g_masterClient.load(); }

// --- ModbusComm ---

ModbusComm& ModbusComm::getInstance()
{
    // Never destroyed: tasks that use it run on through static destruction at exit.
    static auto* const instance = new ModbusComm;
    return *instance;
}

ModbusComm::ModbusComm()
{
    // The default addresses are in place before any file has been read, so the address lookups
    // have defined values from the start.
    const ModbusAddressTable defaults = defaultModbusAddresses();
    for (size_t i = 0; i < defaults.size(); ++i) m_addr[i].store(defaults[i]);
    // The semaphores start empty, so each task stays in its first wait until someone gives its
    // semaphore.
    initSem(&runWakeSem, 0, 0);
    initSem(&teachWakeSem, 0, 0);
    initSem(&stateWakeSem, 0, 0);
}

// There is no slave before the first start, hence the null test.
bool ModbusComm::isReceiving() const { return m_slave && m_slave->isReceiving(); }

// The gate for all register access: a row is usable only when the slave exists and the row has an
// address. Address 0, as set by the configuration file, turns the function behind the row off.
bool ModbusComm::on(R row) const { return m_slave && rowAddress(row) > 0; }

// k is the offset within the row and is not checked against its size, so callers must stay below
// cSize. A row that is off reads 0, which most command handlers take as no command; where 0 would
// mean something, the caller tests on first.
uint16_t ModbusComm::hr(R row, int k) const
{
    return on(row) ? m_slave->holdingRegister(rowAddress(row) + k).load(std::memory_order_relaxed) : 0;
}

void ModbusComm::setHr(R row, int k, int value)
{
    // Writes to a row that is off are dropped silently, so callers can publish without testing
    // each row. The value is cut to 16 bits; -1 becomes 65535.
    if (on(row))
        m_slave->holdingRegister(rowAddress(row) + k).store(static_cast<uint16_t>(value), std::memory_order_relaxed);
}

uint16_t ModbusComm::ir(R row, int k) const
{
    return on(row) ? m_slave->inputRegister(rowAddress(row) + k).load(std::memory_order_relaxed) : 0;
}

void ModbusComm::setIr(R row, int k, int value)
{
    if (on(row))
        m_slave->inputRegister(rowAddress(row) + k).store(static_cast<uint16_t>(value), std::memory_order_relaxed);
}

// A float takes two consecutive registers, so element i of a block of floats stands at offset 2 *
// i.
void ModbusComm::writeFloat(R row, int k, bool holding, float f)
{
    uint16_t regs[2];
    floatToRegisters(f, regs);
    if (holding) {
        setHr(row, k, regs[0]);
        setHr(row, k + 1, regs[1]);
    } else {
        setIr(row, k, regs[0]);
        setIr(row, k + 1, regs[1]);
    }
}

float ModbusComm::readFloat(R row, int k) const
{
    const uint16_t regs[2] = {hr(row, k), hr(row, k + 1)};
    return registersToFloat(regs);
}

void ModbusComm::writeText(R row, int k, bool holding, const std::string& bytes, int count)
{
    // count is in bytes and two go into one register; an odd count is rounded up.
    const int registers = (count + 1) / 2;
    for (int i = 0; i < registers; ++i) {
        const size_t lo = static_cast<size_t>(2 * i);
        // Registers past the end of the text are written as 0, so a shorter text leaves nothing of
        // a longer one behind. "AB1" with count 4 gives 0x4241 and 0x0031.
        int v = 0;
        if (lo < bytes.size() && static_cast<int>(lo) < count) v = static_cast<unsigned char>(bytes[lo]);
        if (lo + 1 < bytes.size() && static_cast<int>(lo) + 1 < count)
            v |= static_cast<unsigned char>(bytes[lo + 1]) << 8;
        if (holding)
            setHr(row, k + i, v);
        else
            setIr(row, k + i, v);
    }
}

std::string ModbusComm::encodeModbusText(const std::string& text, size_t capacity) const
{
    // The PLC chooses the format through this register: 1 asks for two-byte characters, anything
    // else, or the row being off, passes the bytes through as they are.
    if (on(R::characterEncodingFormat) && hr(R::characterEncodingFormat) == 1) return toUtf16LowFirst(text, capacity);
    return text.substr(0, capacity);
}

std::string ModbusComm::getModbusJobName(int robot, int number) const
{
    // Both numbers count from 1, and this check protects the array access below, where each is
    // reduced by one. Job numbers come straight from PLC registers, so out-of-range values do
    // arrive and yield an empty name.
    if (robot < 1 || robot > MAX_ROBOT_NUM || number < 1 || number > EXTERN_PROGRAM_NUM) return std::string();
    // While the IO remote control coexists, names come from its stations and not from the
    // externProgramNames list.
    if (coexistIOControl.load()) {
        const std::shared_ptr<IoControl> io = ioControlOf(robot - 1);
        return io ? getStationName(*io, number) : std::string();
    }
    return StartupStatus::get().externProgramNames[static_cast<size_t>(robot - 1)][static_cast<size_t>(number - 1)];
}

void ModbusComm::writeErrorMsgContent(const std::string& text)
{
    if (!isReceiving() || !on(R::errorMsgContent)) return;
    // MESSAGE_BYTES limits the output to 50 registers, however much encodeModbusText lets through.
    writeText(R::errorMsgContent, 0, false, encodeModbusText(text, 512), MESSAGE_BYTES);
}

void ModbusComm::queueRequest(int code, const Json::Value& payload)
{
    std::string text = writeFastJson(payload);
    // The line end that the JSON writer may append is removed before the size is taken, so text
    // and length agree.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    pushRecvCmd(code, static_cast<int>(text.size()), text.c_str(), false);
}

bool ModbusComm::controlAllowed() const
{
    // With a pendant connected, the PLC may act only in remote mode; without one, the mode does
    // not matter here.
    return isReceiving() && (!pendantConnected() || operatingMode() == MODE_REMOTE);
}

void ModbusComm::attachSlaveForTest(std::unique_ptr<ModbusSlave> slave) { m_slave = std::move(slave); }

// --- Start and stop ---

ModbusAddressTable ModbusComm::addressTable() const
{
    ModbusAddressTable t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = m_addr[i].load(std::memory_order_relaxed);
    return t;
}

bool ModbusComm::loadModbusAddr()
{
    // Filled with the present addresses first, because applyModbusAddrFile leaves the table
    // untouched on a wrong version and the loop below stores it back in any case.
    ModbusAddressTable table = addressTable();
    bool coexist = false;
    const bool ok = loadModbusAddrFile(table, coexist);
    // A wrong version keeps the old table; every other outcome is the file's.
    for (size_t i = 0; i < table.size(); ++i) m_addr[i].store(table[i], std::memory_order_relaxed);
    // coexist started as false, so a file refused for its version also clears the flag.
    coexistIOControl = coexist;
    return ok;
}

bool ModbusComm::addrConflictCheck() const { return ::addrConflictCheck(addressTable()); }

// startState tells the cases apart: 2 is running, 1 is stopped with slave and tasks still present,
// and any other value means nothing has been built yet. Only the role 1, the slave, with enable
// set gets past the first test.
bool ModbusComm::start()
{
    if (masterSlave != 1 || !enable.load()) return false;
    if (startState.load() == 2) return true;
    if (!loadModbusAddr()) {
        // An unusable address map switches Modbus off, and the block below writes that to
        // config/controller.json as well, so the next program start does not try again.
        // ModbusSetting::getEnable picks the change up from here.
        enable = false;
        Json::Value file;
        if (jsonutil::readJsonFile("config/controller.json", file) > 0) {
            file["modbus"]["enable"] = false;
            jsonutil::writeJsonFile("config/controller.json", file);
        }
        return false;
    }
    // Restart after stop: the tasks already exist and must not be created twice. The slave keeps
    // the link parameters it was built with; only the idle timeout is taken afresh.
    if (startState.load() == 1) {
        m_slave->setIdleTimeout(idleTimeoutMs);
        if (!m_slave->startPolling()) return false;
        startState = 2;
        return true;
    }
    // Type 2 is TCP and type 1 is serial RTU. A TCP setting that fails the check ends in the last
    // branch, just like an unknown type.
    if (type == 2 && validTcpSettings(ip, tcpPort)) {
        log_i("modbus", "Modbus:开始启动Modbus模块(TCP,%s:%d)", ip.c_str(), tcpPort);
        m_slave.reset(new ModbusSlave("Modbus", true, MODBUS_AREA_SIZE, MODBUS_AREA_SIZE, 0, 0));
        m_slave->setTcpParam(ip, tcpPort);
    } else if (type == 1) {
        log_i("modbus", "Modbus:开始启动Modbus模块(RTU,id=%d,port=%d,rate=%d)", slaveId, serialPort, baudRate);
        m_slave.reset(new ModbusSlave("Modbus", false, MODBUS_AREA_SIZE, MODBUS_AREA_SIZE, 0, 0));
        // No parity, 8 data bits and 1 stop bit are fixed; only port and baud rate come from the
        // settings.
        m_slave->setSerialParam(serialPort, baudRate, 'N', 8, 1);
        m_slave->setSlaveId(slaveId);
    } else {
        // Also an address or port a listening socket cannot take.
        log_e("modbus", "Modbus参数错误，无法启动！");
        sendMsgToTeachBox(MessageRecord(MSG_MODBUS_PARAM_ERROR, 0), true);
        return false;
    }
    startState = 2;
    m_slave->setIdleTimeout(idleTimeoutMs);
    // Installed before startPolling, so the first request from a PLC already meets the check.
    m_slave->mapping()->acceptsWrite = [this](int first, int count) { return holdingWritable(first, count); };
    m_slave->setTaskInfo(TaskInfos::LibModbus_Polling.name, TaskInfos::LibModbus_Polling.priority,
                         TaskInfos::LibModbus_Polling.stackSize);
    (void)createTask(TaskInfos::Modbus_Block, watchEntry, this);
    (void)createTask(TaskInfos::Modbus_RobotRun, runEntry, this);
    (void)createTask(TaskInfos::Modbus_RobotTeach, robotTeachTask, this);
    (void)createTask(TaskInfos::Modbus_RobotState, stateEntry, this);
    sleepMs(10);
    return m_slave->startPolling();
}

bool ModbusComm::holdingWritable(int first, int count) const
{
    const auto& map = modbusRegisterMap();
    // Table index first (protocol address) is the 1-based register first + 1.
    for (int reg = first + 1; reg <= first + count; ++reg) {
        // A holding row at the register settles the matter, so the search ends there. With default
        // addresses, 5 is writable through robotSelect although currentRobot has the same number,
        // 9 belongs only to the input row robotSum and is refused, and 2 belongs to no row and is
        // accepted.
        bool plcRow = false;
        bool computed = false;
        for (size_t row = 0; row < map.size() && !plcRow; ++row) {
            const int addr = m_addr[row].load(std::memory_order_relaxed);
            if (addr <= 0 || reg < addr || reg >= addr + map[row].cSize) continue;
            if (std::strcmp(map[row].cType, "4x") != 0) {
                computed = true;
            } else if (static_cast<R>(row) == R::gDoutPort && !(on(R::gDoutCanSet) && hr(R::gDoutCanSet) == 1)) {
                // The controller shows the outputs here until the PLC may set them.
                computed = true;
            } else {
                plcRow = true;
            }
        }
        if (computed && !plcRow) return false;
    }
    return true;
}

void ModbusComm::stop()
{
    // The slave is stopped but not destroyed, because the tasks go on running and reach it through
    // m_slave.
    if (!m_slave) return;
    m_slave->stop();
    startState = 1;
}

// --- Connection watcher ---

void ModbusComm::watchConnection()
{
    // seen means the state task has been woken for this connection, woken that the run and teach
    // tasks have. Both fall back when receiving ends, so each new connection wakes the tasks
    // again.
    bool seen = false;
    bool woken = false;
    for (;;) {
        sleepMs(100);
        if (!isReceiving()) {
            seen = false;
            woken = false;
            continue;
        }
        if (!seen) {
            giveSem(&stateWakeSem);
            if (!isReceiving()) {
                seen = true;
                woken = false;
                continue;
            }
        }
        // Under pendant control the run and teach tasks are not woken. Clearing woken makes the
        // return to remote mode wake them once more, so they pass through their reset before
        // taking commands.
        if (pendantConnected() && operatingMode() != MODE_REMOTE) {
            seen = true;
            woken = false;
        } else if (!woken) {
            giveSem(&runWakeSem);
            giveSem(&teachWakeSem);
            seen = true;
            woken = true;
        } else {
            seen = true;
        }
    }
}

// --- State task ---

void ModbusComm::connectionSetUp()
{
    setIr(R::robotSum, 0, configuredRobotCount());
    // Must precede updateJobNameLists, which reads the current robot back from this register.
    setIr(R::currentRobot, 0, currentRobotNumber());
    updateJobNameLists();
    Controller* c = theController();
    // On a new connection the controller's values win: each goes into both the shadow and the
    // register. The next exchange then finds them equal and does not mistake old register content
    // for a change by the PLC.
    for (int i = 1; i <= 100; ++i) {
        const int b = c->getGlobalVar(1, i).toBool() ? 1 : 0;
        boolShadow[i - 1] = b;
        setHr(R::gBoolVarOppSet, i - 1, b);
        // Only the low 16 bits fit a register and they are compared as signed, so a variable of
        // 40000 is kept as -25536.
        const int v = static_cast<int16_t>(c->getGlobalVar(2, i).toInt() & 0xFFFF);
        intShadow[i - 1] = v;
        setHr(R::gIntVarOppSet, i - 1, v);
        const float f = static_cast<float>(c->getGlobalVar(3, i).toDouble());
        floatShadow[i - 1] = f;
        writeFloat(R::gDoubleVarOppSet, 2 * (i - 1), true, f);
    }
    mirrorDigitalOutputs();
    lastIOMapMode = hr(R::IOMapMode);
}

void ModbusComm::robotState()
{
    log_i("modbus", "Modbus:启动robotState任务");
    for (;;) {
        // A loop and not a single test, because the connection may be gone again by the time the
        // set-up is done.
        while (!isReceiving()) {
            log_i("modbus", "modbusRobotState:等待modbus连接(modbus:%d,teach:%d,state:%d)", 0,
                  pendantConnected() ? 1 : 0, operatingMode());
            (void)takeSem(&stateWakeSem, 0);
            log_i("modbus", "modbusRobotState:modbus已连接");
            connectionSetUp();
        }
        // The shadows hold single ports in one mode and groups of 16 in the other. They are
        // refilled on a change of mode before exchangeDigitalOutputs compares them, or old values
        // would look like commands and switch outputs.
        if (on(R::IOMapMode) && hr(R::IOMapMode) != lastIOMapMode) {
            mirrorDigitalOutputs();
            lastIOMapMode = hr(R::IOMapMode);
        }
        // Servo commands need remote control; the exchanges and states below also run while the
        // pendant is in charge.
        if (!pendantConnected() || operatingMode() == MODE_REMOTE) modifyServoState();
        exchangeGlobalVariables();
        exchangeDigitalOutputs();
        if (on(R::errorMsgClear) && on(R::errorMsgContent) && hr(R::errorMsgClear) == 1) {
            writeText(R::errorMsgContent, 0, false, std::string(), MESSAGE_BYTES);
            // Reset to 0 so that the text is wiped once per request and a later message stays
            // visible.
            setHr(R::errorMsgClear, 0, 0);
        }
        updateStateRegisters();
        getCommPosDataFromModbus();
        sleepMs(100);
    }
}

void ModbusComm::updateStateRegisters()
{
    sleepMs(100);
    if (!m_slave) return;
    // Flips between 0 and 1 on each pass, so a PLC can see that the controller is alive by the
    // value changing.
    setIr(R::controllerConnectState, 0, ir(R::controllerConnectState) == 0 ? 1 : 0);
    const int current = currentRobotNumber();
    // The name lists depend on the current robot, so they are rewritten only when it changes. The
    // register is updated first because updateJobNameLists reads it.
    if (on(R::currentRobot) && ir(R::currentRobot) != current) {
        setIr(R::currentRobot, 0, current);
        updateJobNameLists();
    }
    setIr(R::operationModeCurrent, 0, operatingMode());
    const int count = std::min(configuredRobotCount(), MAX_ROBOT_NUM);
    for (int r = 1; r <= count; ++r) {
        setIr(R::serveStateSingle, r - 1, servoStateOf(r));
        setIr(R::progRunStateSingle, r - 1, runStatusOf(r));
        // 0 at the reset position; a robot without the IO remote control is never there.
        setIr(R::robotAtResetPos, r - 1, isRobotAtResetPos(r - 1) ? 0 : 1);
    }
    setIr(R::serveStateCurrent, 0, servoStateOf(current));
    setIr(R::progRunStateCurrent, 0, runStatusOf(current));
    std::shared_ptr<RobotJob> job = getRobotJob(current);
    // Written before updateRobotRealPos, which takes the coordinate system for the position from
    // this register.
    setIr(R::coordStateCurrent, 0, job ? job->m_state.jogCoord.load() : 0);
    updateRobotRealPos();
    mirrorDigitalInputs();
    // While the PLC may not set outputs, the registers simply follow them; with the value 1,
    // exchangeDigitalOutputs takes over.
    if (on(R::gDoutCanSet) && hr(R::gDoutCanSet) == 0) mirrorDigitalOutputs();
    if (on(R::continuable)) {
        for (int r = 1; r <= count; ++r) {
            const std::shared_ptr<Robot> robot = robotOfNumber(r);
            setIr(R::continuable, r - 1, robot ? robot->continuableState.load() : 0);
        }
    }
}

void ModbusComm::modifyServoState()
{
    // Each command register is a request that is cleared once handled. Values 1 and 2 switch the
    // servo on and off, while other non-zero values are only cleared.
    const int count = std::min(configuredRobotCount(), MAX_ROBOT_NUM);
    auto servo = [&](int robot, int status) {
        Json::Value p;
        p["robot"] = robot;
        p["status"] = status;
        queueRequest(0x2001, p);
    };
    auto clearError = [&](int robot) {
        Json::Value p;
        p["robot"] = robot;
        queueRequest(0x3201, p);
    };
    if (on(R::serveControlSingle)) {
        for (int r = 1; r <= count; ++r) {
            const int v = hr(R::serveControlSingle, r - 1);
            if (v == 0) continue;
            const int state = servoStateOf(r);
            log_i("modbus", "modbus控制:设置机器人%d伺服状态%d为%d", r, state, v == 1 ? 1 : 0);
            // Switching on is requested only from the off state; switching off is requested in any
            // state.
            if (state == SERVO_OFF && v == 1)
                servo(r, 1);
            else if (v == 2)
                servo(r, 0);
            // Cleared even if nothing was queued, so a command that does not fit the state is
            // dropped and not kept for later.
            setHr(R::serveControlSingle, r - 1, 0);
        }
    }
    // Read back from the register, which is why the commands for the current robot also require
    // the currentRobot row to be on; otherwise this would be 0.
    const int current = ir(R::currentRobot);
    if (on(R::serveControlCurrent) && on(R::currentRobot) && hr(R::serveControlCurrent) != 0) {
        const int v = hr(R::serveControlCurrent);
        const int state = servoStateOf(current);
        log_i("modbus", "modbus控制:设置当前机器人%d伺服状态%d为%d", current, state, v == 1 ? 1 : 0);
        if (state == SERVO_OFF && v == 1)
            servo(current, 1);
        else if (v == 2)
            servo(current, 0);
        setHr(R::serveControlCurrent, 0, 0);
    }
    if (on(R::serveControlAll) && hr(R::serveControlAll) != 0) {
        const int v = hr(R::serveControlAll);
        log_i("modbus", "modbus控制:设置全部机器人伺服状态为%d", v == 1 ? 1 : 0);
        for (int r = 1; r <= count && (v == 1 || v == 2); ++r) {
            const int state = servoStateOf(r);
            log_i("modbus", "modbus控制:设置全部机器人伺服状态，机器人%d当前为%d", r, state);
            if (v == 1 && state == SERVO_OFF) servo(r, 1);
            if (v == 2) servo(r, 0);
        }
        setHr(R::serveControlAll, 0, 0);
    }
    if (on(R::clearError)) {
        for (int r = 1; r <= count; ++r) {
            // While the servo is running, the request stays in the register and is carried out on
            // a later pass. The request for all robots differs: it skips running ones and is then
            // cleared.
            if (hr(R::clearError, r - 1) != 1 || servoStateOf(r) == SERVO_RUNNING) continue;
            log_i("modbus", "modbus:机器人%d触发伺服清错", r);
            clearError(r);
            setHr(R::clearError, r - 1, 0);
        }
    }
    if (on(R::clearErrorCurrent) && on(R::currentRobot) && hr(R::clearErrorCurrent) == 1 &&
        servoStateOf(current) != SERVO_RUNNING) {
        log_i("modbus", "modbus:当前机器人%d触发伺服清错", current);
        clearError(current);
        setHr(R::clearErrorCurrent, 0, 0);
    }
    if (on(R::clearErrorAll) && hr(R::clearErrorAll) == 1) {
        log_i("modbus", "modbus:触发全部机器人伺服清错");
        for (int r = 1; r <= count; ++r)
            if (servoStateOf(r) != SERVO_RUNNING) clearError(r);
        setHr(R::clearErrorAll, 0, 0);
    }
}

void ModbusComm::exchangeGlobalVariables()
{
    // The shadow holds the value both sides last agreed on. A register that differs from it was
    // written by the PLC and goes to the variable; otherwise a variable that differs goes to the
    // register. If both changed in the same pass the PLC wins: with shadow 5, register 7 and
    // variable 9, all three end at 7.
    Controller* c = theController();
    if (on(R::gBoolVarOppSet)) {
        for (int k = 1; k <= 100; ++k) {
            const int reg = hr(R::gBoolVarOppSet, k - 1);
            if (reg == boolShadow[k - 1]) {
                const int v = c->getGlobalVar(1, k).toBool() ? 1 : 0;
                if (v != boolShadow[k - 1]) {
                    boolShadow[k - 1] = v;
                    setHr(R::gBoolVarOppSet, k - 1, v);
                }
            } else {
                boolShadow[k - 1] = reg != 0 ? 1 : 0;
                c->setGlobalVar(globalName(1, k), boolShadow[k - 1]);
            }
        }
    }
    if (on(R::gIntVarOppSet)) {
        for (int k = 1; k <= 100; ++k) {
            // Read as signed so that 65535 compares as -1, the same form in which the shadow is
            // stored.
            const int reg = static_cast<int16_t>(hr(R::gIntVarOppSet, k - 1));
            if (reg != intShadow[k - 1]) {
                intShadow[k - 1] = reg;
                c->setGlobalVar(globalName(2, k), reg);
            } else {
                const int v = static_cast<int16_t>(c->getGlobalVar(2, k).toInt() & 0xFFFF);
                if (v != intShadow[k - 1]) {
                    intShadow[k - 1] = v;
                    setHr(R::gIntVarOppSet, k - 1, v);
                }
            }
        }
    }
    if (on(R::gDoubleVarOppSet)) {
        for (int k = 1; k <= 100; ++k) {
            const float reg = readFloat(R::gDoubleVarOppSet, 2 * (k - 1));
            const float shadow = floatShadow[k - 1];
            const float v = static_cast<float>(c->getGlobalVar(3, k).toDouble());
            // Changes below 0.00001 count as none, in both directions. The finite test comes
            // first, so that NaN and infinity end up in the last branch.
            if (std::isfinite(reg) && std::fabs(reg - shadow) < 0.00001f) {
                if (std::fabs(v - shadow) >= 0.00001f) {
                    floatShadow[k - 1] = v;
                    writeFloat(R::gDoubleVarOppSet, 2 * (k - 1), true, v);
                }
            } else if (std::isfinite(reg)) {
                floatShadow[k - 1] = reg;
                c->setGlobalVar(globalName(3, k), reg);
            } else {
                // A non-finite value from the PLC is not taken: the variable's value is shown again.
                floatShadow[k - 1] = v;
                writeFloat(R::gDoubleVarOppSet, 2 * (k - 1), true, v);
            }
        }
    }
}

namespace {

// States of the digital outputs (or inputs) 1.. up to limit, in port order.
std::vector<int> digitalStates(bool outputs, int limit)
{
    std::vector<int> states;
    for (int p = 1; p <= limit; ++p) {
        const int v = outputs ? Dig_IO_Read_Out(p) : Dig_IO_Read_In(p);
        // A negative reading ends the list, so its length is the number of ports readable without
        // a gap from 1 on, and callers take it as the number of ports.
        if (v < 0) break;
        states.push_back(v);
    }
    return states;
}

// Bit k of group g is port 16 * g + k + 1. In group 1, ports 17 and 19 switched on give 1 + 4 = 5.
// Bits beyond the last port stay 0.
int packedGroup(const std::vector<int>& states, size_t g)
{
    int packed = 0;
    for (size_t k = 0; k < 16 && 16 * g + k < states.size(); ++k)
        if (states[16 * g + k]) packed |= 1 << k;
    return packed;
}

// Both IO rows have 99 registers: 99 ports with one port per register, or 99 * 16 = 1584 when
// packed.
constexpr int kIoRows = 99;

}  // namespace

void ModbusComm::exchangeDigitalOutputs()
{
    // Acts only with the PLC's permission, gDoutCanSet = 1. The comparison with the shadow works
    // as for the variables, so a PLC write wins over an output changed by the controller.
    if (!on(R::gDoutCanSet) || !on(R::IOMapMode) || !on(R::gDoutPort) || hr(R::gDoutCanSet) != 1) return;
    const int mode = hr(R::IOMapMode);
    if (mode == 0) {
        const std::vector<int> states = digitalStates(true, kIoRows);
        for (size_t i = 0; i < states.size(); ++i) {
            // outputShadow counts from 1 in both modes, so index p is port p here and g + 1 is
            // group g below.
            const int p = static_cast<int>(i) + 1;
            const int reg = hr(R::gDoutPort, p - 1);
            if (reg == outputShadow[p]) {
                if (states[i] != outputShadow[p]) {
                    outputShadow[p] = states[i];
                    setHr(R::gDoutPort, p - 1, states[i]);
                }
            } else {
                outputShadow[p] = reg != 0 ? 1 : 0;
                (void)Dig_IO_Out(p, outputShadow[p]);
            }
        }
    } else if (mode == 1) {
        const std::vector<int> states = digitalStates(true, kIoRows * 16);
        // Rounds up: 20 ports need (20 + 15) / 16 = 2 groups, the second with four used bits.
        const size_t groups = (states.size() + 15) / 16;
        for (size_t g = 0; g < groups; ++g) {
            const int reg = hr(R::gDoutPort, static_cast<int>(g));
            const int packed = packedGroup(states, g);
            if (reg != outputShadow[g + 1]) {
                // A changed register sets every existing output of its group, not only those whose
                // bit changed.
                for (size_t k = 0; k < 16 && 16 * g + k < states.size(); ++k)
                    (void)Dig_IO_Out(static_cast<int>(16 * g + k) + 1, (reg >> k) & 1);
                // The register value is stored as written, including bits without a port. On the
                // next pass packed differs from it in those bits, so the register is replaced by
                // the real states.
                outputShadow[g + 1] = reg;
            } else if (packed != outputShadow[g + 1]) {
                outputShadow[g + 1] = packed;
                setHr(R::gDoutPort, static_cast<int>(g), packed);
            }
        }
    }
}

void ModbusComm::mirrorDigitalOutputs()
{
    if (!on(R::IOMapMode) || !on(R::gDoutPort)) return;
    const int mode = hr(R::IOMapMode);
    if (mode == 0) {
        const std::vector<int> states = digitalStates(true, kIoRows);
        for (size_t i = 0; i < states.size(); ++i) {
            // Shadow and register are set together, so the next exchange sees no PLC change and
            // switches nothing.
            outputShadow[i + 1] = states[i];
            setHr(R::gDoutPort, static_cast<int>(i), states[i]);
        }
    } else if (mode == 1) {
        const std::vector<int> states = digitalStates(true, kIoRows * 16);
        for (size_t g = 0; g < (states.size() + 15) / 16; ++g) {
            outputShadow[g + 1] = packedGroup(states, g);
            setHr(R::gDoutPort, static_cast<int>(g), outputShadow[g + 1]);
        }
    }
}

void ModbusComm::mirrorDigitalInputs()
{
    // Inputs only flow towards the PLC, so no shadow is needed. They share the layout chosen by
    // IOMapMode with the outputs.
    if (!on(R::IOMapMode) || !on(R::gDinPortStatus)) return;
    const int mode = hr(R::IOMapMode);
    if (mode == 0) {
        const std::vector<int> states = digitalStates(false, kIoRows);
        for (size_t i = 0; i < states.size(); ++i) setIr(R::gDinPortStatus, static_cast<int>(i), states[i]);
    } else if (mode == 1) {
        const std::vector<int> states = digitalStates(false, kIoRows * 16);
        for (size_t g = 0; g < (states.size() + 15) / 16; ++g)
            setIr(R::gDinPortStatus, static_cast<int>(g), packedGroup(states, g));
    }
}

void ModbusComm::updateRobotRealPos()
{
    // Needs both rows, because the coordinate system for the reading is taken from the
    // coordStateCurrent register.
    if (!on(R::coordStateCurrent) || !on(R::robotRealPosCurrent)) return;
    std::shared_ptr<Robot> r = robotOfNumber(currentRobotNumber());
    if (!r) return;
    double pos[7] = {};
    (void)r->getCurrentPos(pos, ir(R::coordStateCurrent));
    // The external axes are not read here: the seven robot values fill the first 14 registers.
    for (int i = 0; i < 7; ++i) writeFloat(R::robotRealPosCurrent, 2 * i, false, static_cast<float>(pos[i]));
}

void ModbusComm::updateJobNameLists()
{
    const int current = ir(R::currentRobot);
    // The 64 bytes given here only bound the encoding; writeText cuts each name to JOB_NAME_BYTES.
    auto name = [&](int robot, int number) { return encodeModbusText(getModbusJobName(robot, number), 64); };
    if (on(R::curRobotAllJobNameList) && on(R::currentRobot))
        for (int k = 1; k <= 5; ++k)
            writeText(R::curRobotAllJobNameList, 10 * (k - 1), false, name(current, k), JOB_NAME_BYTES);
    if (on(R::allRobotAllJobNameList)) {
        // Each name has 10 registers and each robot 5 names, 50 registers in all. Name 3 of robot
        // 2 stands at offset 50 + 20 = 70, which is register 470 with the default address 400.
        const int count = std::min(configuredRobotCount(), MAX_ROBOT_NUM);
        for (int r = 1; r <= count; ++r)
            for (int k = 1; k <= 5; ++k)
                writeText(R::allRobotAllJobNameList, 50 * (r - 1) + 10 * (k - 1), false, name(r, k), JOB_NAME_BYTES);
    }
    if (on(R::curRobotCurJobName) && on(R::robotJobNumCurrent) && on(R::currentRobot)) {
        const int number = ir(R::robotJobNumCurrent);
        // Job number 0 means none is selected; the empty text wipes the previous name.
        writeText(R::curRobotCurJobName, 0, false, number != 0 ? name(current, number) : std::string(), JOB_NAME_BYTES);
    }
}

// --- Run task ---

void ModbusComm::resetRunRegisters()
{
    // Brings the command registers to rest before the run task starts its passes, so commands
    // written while it was waiting are not carried out late.
    const int current = currentRobotNumber();
    const int count = configuredRobotCount();
    setHr(R::operationModeSelect, 0, 0);
    // Set to the current robot because runPass treats any difference as a request to switch.
    setHr(R::robotSelect, 0, current);
    setIr(R::currentRobot, 0, current);
    setHr(R::runningControlAll, 0, IDLE_COMMAND);
    setHr(R::runningControlCurrent, 0, IDLE_COMMAND);
    setHr(R::serveControlAll, 0, 0);
    setHr(R::robotResetPosAll, 0, 0);
    // These rows have four registers each, one per robot, and all are reset regardless of how many
    // robots are configured.
    for (int k = 0; k < 4; ++k) {
        setHr(R::runningControlSingle, k, IDLE_COMMAND);
        setHr(R::robotResetPosSingle, k, 0);
        setHr(R::serveControlSingle, k, 0);
        if (count > 1) {
            setIr(R::robotJobNum, k, 1);
            setHr(R::robotJobSelect, k, 1);
            setHr(R::robotJobSet, k, 0);
        }
    }
    const int robots = std::min(count, MAX_ROBOT_NUM);
    if (count > 1 && on(R::jobNameCurrent) && on(R::robotJobNum))
        for (int r = 1; r <= robots; ++r) {
            // Reads the job numbers just set above, so this has to follow that loop.
            const int number = ir(R::robotJobNum, r - 1);
            writeText(R::jobNameCurrent, 10 * (r - 1), false,
                      number != 0 ? encodeModbusText(getModbusJobName(r, number), 64) : std::string(), JOB_NAME_BYTES);
        }
    for (int r = 1; r <= robots; ++r) {
        // The set value equals the real speed, so modifyRunSpeed finds nothing to request on its
        // first pass.
        setHr(R::runSpeedSetSingle, r - 1, runSpeedOf(r));
        setIr(R::runSpeedRealSingle, r - 1, runSpeedOf(r));
    }
}

void ModbusComm::robotRun()
{
    log_i("modbus", "Modbus:启动modbusRunThread任务");
    for (;;) {
        const bool receiving = isReceiving();
        const bool pendant = pendantConnected();
        const int mode = operatingMode();
        // Commands are taken only while receiving, and with a pendant only in remote mode. After
        // the wait, the registers are reset and continue tests all conditions anew, since they may
        // have changed meanwhile.
        if (!receiving || (pendant && mode != MODE_REMOTE)) {
            log_i("modbus", "modbusRobotRun:等待modbus连接");
            (void)takeSem(&runWakeSem, 0);
            log_i("modbus", "modbusRobotRun:modbus已连接");
            if (operatingMode() != MODE_TEACH) {
                Json::Value p;
                // Mode 1 stands for several configured robots and 0 for a single one; runPass uses
                // the same values when it switches robots.
                p["mode"] = configuredRobotCount() > 1 ? 1 : 0;
                p["robot"] = currentRobotNumber();
                queueRequest(0x5001, p);
            }
            resetRunRegisters();
            continue;
        }
        // Without a pendant, teach mode belongs to the teach task, so this one waits until it is
        // woken again.
        if (!pendant && mode == MODE_TEACH) {
            log_i("modbus", "modbusRobotRun:等待切换为运行模式");
            (void)takeSem(&runWakeSem, 0);
            log_i("modbus", "modbusRobotRun:已切换为运行模式");
            resetRunRegisters();
            continue;
        }
        runPass();
        sleepMs(100);
    }
}

void ModbusComm::runPass()
{
    const int count = std::min(configuredRobotCount(), MAX_ROBOT_NUM);
    const int multi = configuredRobotCount() > 1 ? 1 : 0;
    // Switch to teach control.
    if (on(R::operationModeSelect) && hr(R::operationModeSelect) != 0) {
        if (hr(R::operationModeSelect) == 1) {
            // Cleared before the requests are queued, so the switch is asked for once.
            setHr(R::operationModeSelect, 0, 0);
            log_i("modbus", "modbus控制:切换为示教模式");
            Json::Value pause;
            pause["type"] = 1;
            pause["robot"] = 0;
            queueRequest(0x2401, pause);
            Json::Value mode;
            mode["mode"] = 0;
            queueRequest(0x2101, mode);
            Json::Value robotMode;
            robotMode["mode"] = 0;
            robotMode["robot"] = 1;
            queueRequest(0x5001, robotMode);
            // The queued requests are carried out elsewhere, so this waits up to 10 * 100 ms for
            // the mode to change. The teach task is woken afterwards even if it has not, and the
            // rest of the pass is skipped.
            for (int i = 0; i < 10 && operatingMode() != MODE_TEACH; ++i) sleepMs(100);
            giveSem(&teachWakeSem);
            return;
        }
        setHr(R::operationModeSelect, 0, 0);
    }
    // Robot selection (a level).
    if (on(R::robotSelect)) {
        // The register is not cleared like a command: as long as it differs from the current
        // robot, each pass queues the switch again.
        const int wanted = hr(R::robotSelect);
        if (wanted != currentRobotNumber()) {
            if (wanted >= 1 && wanted <= configuredRobotCount()) {
                log_i("modbus", "modbus控制:切换为%d模式机器人%d", multi, wanted);
                Json::Value p;
                p["mode"] = multi;
                p["robot"] = wanted;
                queueRequest(0x5001, p);
            } else {
                // A number outside the configured robots is replaced by the current one, which
                // also shows the PLC that it was refused.
                setHr(R::robotSelect, 0, currentRobotNumber());
            }
        }
    }
    auto showJobName = [&](int r, int number) {
        if (!on(R::jobNameCurrent)) return;
        const std::string name = number != 0 ? getModbusJobName(r, number) : std::string();
        writeText(R::jobNameCurrent, 10 * (r - 1), false, encodeModbusText(name, 64), JOB_NAME_BYTES);
        log_i("modbus", "modbus控制:机器人%d作业文件更改为%d(name=%s)", r, number, name.c_str());
    };
    // Two-step selection: the number in robotJobSelect has no effect until robotJobConfirm is
    // non-zero, so the PLC can prepare it at leisure.
    if (on(R::robotJobConfirm) && on(R::robotJobSelect) && on(R::robotJobNum)) {
        for (int r = 1; r <= count; ++r) {
            if (hr(R::robotJobConfirm, r - 1) == 0) continue;
            const int number = hr(R::robotJobSelect, r - 1);
            setIr(R::robotJobNum, r - 1, number);
            setHr(R::robotJobConfirm, r - 1, 0);
            showJobName(r, number);
        }
    }
    // One-step selection: writing the number is the command itself, so 0 has to mean no request.
    if (on(R::robotJobSet) && on(R::robotJobNum)) {
        for (int r = 1; r <= count; ++r) {
            const int number = hr(R::robotJobSet, r - 1);
            if (number == 0) continue;
            setIr(R::robotJobNum, r - 1, number);
            // Copied to the two-step register as well, so a later confirmation without a new
            // selection keeps this job.
            setHr(R::robotJobSelect, r - 1, number);
            setHr(R::robotJobSet, r - 1, 0);
            showJobName(r, number);
        }
    }
    // An off or faulted servo cannot make the reset move.
    auto servoUsable = [](int r) {
        const int state = servoStateOf(r);
        return state == SERVO_READY || state == SERVO_RUNNING;
    };
    if (on(R::robotResetPosAll) && hr(R::robotResetPosAll) != 0) {
        log_i("modbus", "modbus控制:触发全部机器人复位");
        // Robots whose servo is not usable are skipped, and the request is still cleared, so they
        // do not start moving later when the servo comes on.
        for (int r = 1; r <= count; ++r)
            if (servoUsable(r)) triggerPosReset(r);
        setHr(R::robotResetPosAll, 0, 0);
    }
    if (on(R::robotResetPosSingle)) {
        for (int r = 1; r <= count; ++r) {
            if (hr(R::robotResetPosSingle, r - 1) == 0) continue;
            log_i("modbus", "modbus控制:机器人%d触发复位", r);
            if (servoUsable(r)) triggerPosReset(r);
            setHr(R::robotResetPosSingle, r - 1, 0);
        }
    }
    // Called after the job selection, so that the job numbers in the registers are already those
    // of this pass.
    robotRunningControl();
    // The number of runs is left alone while the IO remote control coexists; the confirm register
    // then stays as the PLC wrote it.
    if (on(R::robotIndexConfirm) && on(R::robotIndexSelect) && !coexistIOControl.load()) {
        for (int r = 1; r <= count; ++r) {
            if (hr(R::robotIndexConfirm, r - 1) == 0) continue;
            const int index = hr(R::robotIndexSelect, r - 1);
            log_i("modbus", "modbus控制:机器人%d修改运行次数为%d", r, index);
            Json::Value p;
            p["robot"] = r;
            p["index"] = index;
            queueRequest(0x5011, p);
            setHr(R::robotIndexConfirm, r - 1, 0);
        }
    }
    for (int r = 1; r <= count; ++r) {
        std::shared_ptr<RobotJob> job = getRobotJob(r);
        setIr(R::robotIndexState, r - 1, job ? job->m_state.cycleIndex.load() : 0);
        setIr(R::robotCountState, r - 1, job ? job->m_state.cycleCount.load() : 0);
    }
    modifyRunSpeed();
}

void ModbusComm::modifyRunSpeed()
{
    // The row showing the real speed also gates the commands: with it off, the three speed
    // commands do nothing.
    if (!on(R::runSpeedRealSingle)) return;
    const int count = std::min(configuredRobotCount(), MAX_ROBOT_NUM);
    auto queueSpeed = [&](int r, int speed) {
        Json::Value p;
        p["robot"] = r;
        p["speed"] = speed;
        queueRequest(0x2601, p);
    };
    for (int r = 1; r <= count; ++r) {
        const int s = runSpeedOf(r);
        setIr(R::runSpeedRealSingle, r - 1, s);
        if (on(R::runSpeedSetSingle)) {
            const int v = hr(R::runSpeedSetSingle, r - 1);
            // A level, not a one-time command: the request is repeated on each pass until the real
            // speed matches. 0 and values above 100 are ignored.
            if (v != 0 && v <= 100 && v != s) {
                log_i("modbus", "modbus控制:机器人%d运行速度设置为%d", r, v);
                queueSpeed(r, v);
            }
        }
        if (on(R::runSpeedAddSingle) && hr(R::runSpeedAddSingle, r - 1) != 0) {
            // Steps from the real speed, not from the set value.
            const int speed = firstStepAbove(s);
            log_i("modbus", "modbus控制:机器人%d运行速度加为%d", r, speed);
            queueSpeed(r, speed);
            setHr(R::runSpeedAddSingle, r - 1, 0);
            // The set value has to follow the step, or the next pass would pull the speed back.
            // From 30 the step gives 50; with 30 left in this register, it would be requested
            // again as soon as the real speed is 50.
            setHr(R::runSpeedSetSingle, r - 1, speed);
        }
        if (on(R::runSpeedSubSingle) && hr(R::runSpeedSubSingle, r - 1) != 0) {
            const int speed = lastStepBelow(s);
            log_i("modbus", "modbus控制:机器人%d运行速度减为%d", r, speed);
            queueSpeed(r, speed);
            setHr(R::runSpeedSubSingle, r - 1, 0);
            setHr(R::runSpeedSetSingle, r - 1, speed);
        }
    }
}

// --- Position lists ---

void ModbusComm::getCommPosDataFromModbus()
{
    if (on(R::commPosRunNum)) setIr(R::commPosRunNum, 0, movCommPointCount(currentRobotNumber()));
    // The transfer needs all six rows; if one is off, no list is received.
    if (!on(R::commPosWholeFlag) || !on(R::commPosPartFlag) || !on(R::commPosPartNum) || !on(R::commPosPackNum) ||
        !on(R::commPosClearQue) || !on(R::commPosBuf))
        return;
    if (hr(R::commPosClearQue) == 1) {
        setHr(R::commPosClearQue, 0, 0);
        log_i("modbus", "Modbus:清空通讯点位列表");
        // Discards finished lists only; a list still being received is kept.
        std::lock_guard<std::mutex> lock(m_listLock);
        m_lists.clear();
    }
    // A frame counts only if its number differs from the last one taken, so a repeated frame is
    // not added twice. The number is remembered beyond the end of a list, so the first frame of
    // the next list must differ as well.
    if (hr(R::commPosPartFlag) == 1 && hr(R::commPosPackNum) != m_lastFrame) {
        m_lastFrame = hr(R::commPosPackNum);
        const int whole = hr(R::commPosWholeFlag);
        log_i("modbus", "1001=(%d),1002=(%d),1003=(%d),1004=(%d),", whole, hr(R::commPosPartFlag),
              hr(R::commPosPartNum), hr(R::commPosPackNum));
        // 1 marks a frame with more to follow, 2 the last frame of the list. The first frame after
        // a finished list starts an empty one.
        if (whole == 1 || whole == 2) {
            if (!m_receivingFlag) {
                m_receivingList.clear();
                m_receivingFlag = true;
                log_i("modbus", "Modbus:开始接收通讯点位列表");
            }
            // 32 positions of 20 registers are 640, which fits the 699 registers of commPosBuf
            // whatever number the PLC sends.
            const int n = std::min<int>(hr(R::commPosPartNum), MAX_FRAME_POSITIONS);
            for (int k = 0; k < n; ++k) {
                // Of the 20 registers per position, 0 holds the coordinate type, 1 the skip mark
                // and 2 to 13 six floats. Position 3 (k = 2) starts at 40, with its floats from 42
                // on.
                const int base = 20 * k;
                const int coord = hr(R::commPosBuf, base);
                const int skip = hr(R::commPosBuf, base + 1);
                CommPosRecord rec{};
                // Types above 3 are treated as 0. The values go to elements 7 to 12, and the rest
                // of the record stays 0.
                rec[0] = coord <= 3 ? coord : 0;
                rec[1] = (coord >= 1 && coord <= 3) ? 1.0 : 0.0;
                bool finite = true;
                for (int i = 0; i < 6; ++i) {
                    const float v = readFloat(R::commPosBuf, base + 2 + 2 * i);
                    finite = finite && std::isfinite(v);
                    rec[static_cast<size_t>(7 + i)] = v;
                }
                // A position with a non-finite value is not taken.
                if (skip == 0 && finite) m_receivingList.push_back(rec);
                log_i("modbus", "modbus pos(notUse=%d;num=%d, %d, coord=%d) = %f, %f, %f, %f, %f, %f", skip, k + 1,
                      static_cast<int>(m_receivingList.size()), coord, rec[7], rec[8], rec[9], rec[10], rec[11],
                      rec[12]);
            }
        }
        setHr(R::commPosPartFlag, 0, 0);
        if (whole == 2) {
            m_receivingFlag = false;
            setHr(R::commPosWholeFlag, 0, 0);
            log_i("modbus", "Modbus:接收通讯点位列表结束(size=%d)", static_cast<int>(m_receivingList.size()));
            // An empty list is not queued, for instance when all positions were marked to be
            // skipped.
            if (!m_receivingList.empty()) {
                // Has to stay ahead of the lock below: countCommPosLists takes m_listLock itself,
                // and a std::mutex must not be locked twice by one thread.
                log_i("modbus", "Modbus:通讯点位列表长度为%d", countCommPosLists() + 1);
                // Numbers rise with each list and lists are appended at the back, so the queue is
                // sorted by id; eraseMismatchPos depends on that.
                ++listIdCounter;
                std::lock_guard<std::mutex> lock(m_listLock);
                m_lists.push_back({listIdCounter, m_receivingList});
            }
        }
    }
    // Clears the flag for an ignored repeat too, so the PLC sees it as handled and can send the
    // next frame.
    setHr(R::commPosPartFlag, 0, 0);
}

bool ModbusComm::popCommPosVec(std::vector<CommPosRecord>& out)
{
    // Reading and removing the front happen under one lock, so two callers cannot get the same
    // list.
    std::lock_guard<std::mutex> lock(m_listLock);
    if (m_lists.empty()) return false;
    log_i("modbus", "Modbus:从通讯点位列表长中取出点位,剩余长度为%d", static_cast<int>(m_lists.size()) - 1);
    out = m_lists.front().records;
    m_lists.pop_front();
    return true;
}

bool takeModbusCommRecord(int /*robot*/, CommQueueRecord& out)
{
    std::vector<CommPosRecord> list;
    // With no list waiting, out is left as it was.
    if (!ModbusComm::getInstance().popCommPosVec(list)) return false;
    // One complete record moved through by the instruction's own motion type; a PLC's list
    // carries neither speeds nor time stamps.
    out = CommQueueRecord();
    for (const CommPosRecord& r : list) {
        CommTargetPoint point;
        // Copies the complete record, so point.pos must have room for all elements of a
        // CommPosRecord.
        std::copy(r.begin(), r.end(), point.pos);
        out.points.push_back(point);
    }
    return true;
}

bool ModbusComm::peekCommPosList(CommPosList& out)
{
    // Hands out a copy and leaves the list queued, unlike popCommPosVec.
    std::lock_guard<std::mutex> lock(m_listLock);
    if (m_lists.empty()) return false;
    out = m_lists.front();
    return true;
}

int ModbusComm::countCommPosLists()
{
    std::lock_guard<std::mutex> lock(m_listLock);
    return static_cast<int>(m_lists.size());
}

bool ModbusComm::getLatestCommPos(int& id, std::vector<CommPosRecord>& out)
{
    std::lock_guard<std::mutex> lock(m_listLock);
    if (m_lists.empty()) return false;
    // The back of the queue is the list received last and therefore has the highest id.
    id = m_lists.back().id;
    out = m_lists.back().records;
    return true;
}

int ModbusComm::eraseMismatchPos(int id)
{
    log_i("modbus", "Modbus:删除与编码器值编号不匹配的点位!");
    std::lock_guard<std::mutex> lock(m_listLock);
    // Drops older lists until the wanted one is in front. With ids 3, 4 and 6, asking for 4
    // removes 3 and returns 0; asking for 5 removes 3 and 4 and returns -2, with 6 kept. -1 means
    // the queue ran empty.
    while (!m_lists.empty()) {
        const int front = m_lists.front().id;
        if (front == id) return 0;
        if (front > id) return -2;
        m_lists.pop_front();
    }
    return -1;
}

namespace {

// A received position as a pose in user frame userNum; false for a type that has none.
bool toUserFramePose(Robot& robot, const CommPosRecord& rec, int userNum, double* pose)
{
    const int type = static_cast<int>(rec[0]);
    // Seven values are used from element 7 on, so a record has at least 14 elements.
    const double* values = rec.data() + 7;
    if (type == 1 || type == 2) {
        robot.MCStoUCS(values, userNum, pose);
    } else if (type == 0) {
        robot.ACStoUCS(values, userNum, pose, false);
    } else if (type == 3) {
        // Type 3 is already given in the user frame and is copied unchanged.
        std::copy(values, values + 7, pose);
    } else {
        return false;
    }
    return true;
}

}  // namespace

void ModbusComm::transferCodingPos(int robotNum, int usrCoord, int axis, int num, double axisValue)
{
    log_i("modbus", "偏移modbus点位到跟踪初始点(robotNum=%d,usrCoord=%d,axis=%d,num=%d,axisValue=%f)", robotNum,
          usrCoord, axis, num, axisValue);
    // robotNum counts from 0 here, while robotOfNumber counts from 1.
    std::shared_ptr<Robot> robot = robotOfNumber(robotNum + 1);
    if (!robot) return;
    // Held for the whole shift, so no other thread can take a list that is only partly moved.
    std::lock_guard<std::mutex> lock(m_listLock);
    for (CommPosList& list : m_lists) {
        if (list.id != num) continue;
        if (list.records.empty()) return;
        // The first position is converted before the loop, because the loop overwrites the
        // records, including this one.
        double first[7] = {};
        (void)toUserFramePose(*robot, list.records.front(), usrCoord, first);
        // Moves the whole list so that its first position lands on axisValue while the distances
        // stay the same. With the first at 100 and axisValue 250 the offset is 150, and a position
        // at 130 moves to 280. For an axis other than 1 the offset is 0.
        const double offset = axis == 1 ? axisValue - first[0] : 0.0;
        for (CommPosRecord& rec : list.records) {
            double pose[7] = {};
            (void)toUserFramePose(*robot, rec, usrCoord, pose);
            if (axis == 1) pose[0] += offset;
            double base[7] = {};
            robot->UCStoMCS(pose, usrCoord, base);
            std::copy(base, base + 7, rec.begin() + 7);
        }
        return;
    }
}

// --- ModbusSetting ---

ModbusSetting& ModbusSetting::getInstance()
{
    // Never destroyed: tasks that use it run on through static destruction at exit.
    static auto* const instance = new ModbusSetting;
    return *instance;
}

void ModbusSetting::set(const ::ModbusSetting& s)
{
    // The parameter is the plain settings type of the global namespace, not this class of the same
    // name. The call only distributes values; starting is left to startModbus.
    enable = s.enable;
    type = s.linkType;
    masterSlave = s.role;
    ip = s.ipAddress;
    tcpPort = s.tcpPort;
    slaveId = s.slaveId;
    serialPort = s.serialPortIndex;
    baudRate = s.baudRate;
    idleTimeoutMs = s.idleTimeoutMs;
    // Role 1 is the slave and 0 the master, and only the chosen side receives the settings. The
    // calls below follow the same split, and any other role does nothing there.
    if (masterSlave == 1) {
        ModbusComm& c = ModbusComm::getInstance();
        c.enable = enable;
        c.type = type;
        c.masterSlave = masterSlave;
        c.ip = ip;
        c.tcpPort = tcpPort;
        c.slaveId = slaveId;
        c.serialPort = serialPort;
        c.baudRate = baudRate;
        c.idleTimeoutMs = idleTimeoutMs;
    } else if (masterSlave == 0) {
        modbusMasterClient().setMasterParam(s);
    }
}

bool ModbusSetting::startModbus()
{
    if (masterSlave == 1) return ModbusComm::getInstance().start();
    if (masterSlave == 0) return modbusMasterClient().startMaster();
    return false;
}

void ModbusSetting::stopModbus()
{
    if (masterSlave == 1) {
        ModbusComm::getInstance().stop();
    } else if (masterSlave == 0) {
        modbusMasterClient().stopMaster();
    }
}

void ModbusSetting::setEnable(bool onOff)
{
    // Passes the switch on to the active side but neither starts nor stops the link.
    enable = onOff;
    if (masterSlave == 1)
        ModbusComm::getInstance().enable = onOff;
    else if (masterSlave == 0)
        modbusMasterClient().setMasterEnable(onOff);
}

bool ModbusSetting::getEnable()
{
    // Asked from the active side each time, because ModbusComm::start clears its own enable when
    // the address file cannot be used.
    if (masterSlave == 1) enable = ModbusComm::getInstance().enable.load();
    if (masterSlave == 0) enable = modbusMasterClient().getMasterEnable();
    return enable;
}

bool ModbusSetting::isConnected()
{
    if (masterSlave == 1) return ModbusComm::getInstance().isReceiving();
    if (masterSlave == 0) return modbusMasterClient().isMasterConnected();
    return false;
}

bool ModbusSetting::isCoexistIOControl()
{
    // Only the slave role has this flag, so it reads false for a master.
    return masterSlave == 1 && ModbusComm::getInstance().coexistIOControl.load();
}

// --- Entry points ---

bool isModbusSlaveConnected() { return ModbusComm::getInstance().isReceiving(); }

bool modbusHoldsRemoteIo()
{
    const ModbusComm& comm = ModbusComm::getInstance();
    // True only while a PLC is connected and the IO remote control is not configured to work
    // alongside it.
    return comm.isReceiving() && !comm.coexistIOControl.load();
}

// May be called at any time: without a receiving connection the text is dropped, not kept for
// later.
void showModbusMessage(const std::string& text) { ModbusComm::getInstance().writeErrorMsgContent(text); }

void updateModbusJobRegisters() { ModbusComm::getInstance().refreshJobEditRegistersIfReceiving(); }

bool startModbusAtStartUp() { return ModbusSetting::getInstance().startModbus(); }

}  // namespace ModbusSpace
