/*
 * Works out at start-up which IO hardware is there and fills the shared layer state that the port
 * calls of logical_io.cpp read. The checkout first stores the slave list and the two presence
 * flags, because the port map and the board objects are both built from them. Serial boards are
 * probed only where the map leaves a gap: analog when no source brought an analog port, digital
 * when neither the box nor EtherCAT is present. Background tasks start last, when the map is
 * complete.
 */
#include "io/io_checkout.h"

#include <string>

#include "ethercat/slave_handle.h"
#include "ethercat/slave_manager.h"
#include "ethercat/slave_type_maps.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "io/ec_io_board.h"
#include "io/exio.h"
#include "io/exio_image.h"
#include "io/logical_io.h"
#include "io/serial_io.h"

namespace {

int typeTableCount(int kind, const IoTypeInfo& info)
{
    switch (kind) {
    case IO_KIND_DI: return info.diCount;
    case IO_KIND_DO: return info.doCount;
    case IO_KIND_AI: return info.aiCount;
    case IO_KIND_AO: return info.aoCount;
    default: return 0;
    }
}

bool mapHasAnalog(const IoPortMap& map) { return !map.entries[IO_KIND_AI].empty() || !map.entries[IO_KIND_AO].empty(); }

// Three probes; the board counts as there with fewer than two failures.
template <typename Probe>
bool probeThrice(Probe probe, int pauseMs)
{
    // All three probes run even when the first two settle the result, and the pause follows each
    // one, so a pause of 100 ms costs at least 300 ms. One lost answer is forgiven: fail, ok, ok
    // gives 1 failure and true, while fail, ok, fail gives 2 and false.
    int failures = 0;
    for (int i = 0; i < 3; ++i) {
        if (!probe()) ++failures;
        if (pauseMs > 0) sleepMs(static_cast<unsigned>(pauseMs));
    }
    return failures < 2;
}

bool probeSerialAnalog(const IoLayerSettings& settings)
{
    const std::string& type = settings.analogBoardType;
    // A board type other than these two fails all three probes without any traffic and ends as not
    // connected.
    const bool connected = probeThrice(
        [&type] {
            if (type == "SUPER_ANAIO") return SuperAnaio_ReadAO(0) >= 0;
            if (type == "DAC_ANAIO") return DacAnaio_ReadReg(0) >= 0;
            return false;
        },
        0);
    if (connected)
        log_i("io", "串口模拟IO模块已连接。(type=%s,port=%d,baudRate=%d)", type.c_str(), settings.analogPortIndex,
              settings.analogBaudRate);
    else
        log_w("io", "串口模拟IO模块未连接。(type=%s,port=%d,baudRate=%d)", type.c_str(), settings.analogPortIndex,
              settings.analogBaudRate);
    return connected;
}

bool probeSerialDigital(const IoLayerSettings& settings)
{
    // The probes differ by board type but share the failure value: -1 means no answer, while an
    // input state of 0 or 1 proves the board is there.
    const bool modbus = settings.serialBoardType == "SUPER_DIGIN";
    const bool connected =
        probeThrice([modbus] { return (modbus ? SuperDigin_ProbeDI(1) : PortBoard_GetDI(1)) != -1; }, 100);
    const char* format = connected ? "串口IO模块已连接(type=%s,port=%d,baudRate=%d,stop=%d,data=%d,pairity=%d,flow=%d)"
                                   : "串口IO模块未连接(type=%s,port=%d,baudRate=%d,stop=%d,data=%d,pairity=%d,flow=%d)";
    if (connected)
        log_i("io", format, settings.serialBoardType.c_str(), settings.serialPortIndex, settings.serialBaudRate,
              settings.serialStopBits, settings.serialDataBits, settings.serialParity, 0);
    else
        log_e("io", format, settings.serialBoardType.c_str(), settings.serialPortIndex, settings.serialBaudRate,
              settings.serialStopBits, settings.serialDataBits, settings.serialParity, 0);
    return connected;
}

// The box is an unauthenticated peer: a safety input on it is worth a word at every start.
void warnSafetyInputsOnBox()
{
    // Looks the ports up in the finished map, so it has to run after IO_Build_PortMap. A port of 0
    // or less is passed over.
    const ControllerState& cs = ControllerState::get();
    if (cs.m_deadmanMode.load() == 0) return;
    for (const int port : {cs.m_deadmanPortOne.load(), cs.m_deadmanPortTwo.load()}) {
        IoPortEntry e;
        if (port > 0 && IO_Find_Port(IO_KIND_DI, port, e) && e.source == IO_SOURCE_EXIO)
            log_w("io", "使能开关输入端口%d位于exio网络IO盒上;该IO盒不认证对端,须接入隔离网络", port);
    }
}

}  // namespace

int IO_Get_EcBoardPortNum(int kind, int ioSlaveIndex)
{
    // An index outside the list and a null slave both count as 0 ports. The null slave still keeps
    // its place in the numbering.
    const std::vector<SlaveHandle*>& slaves = ioLayerState().ioSlaves;
    if (ioSlaveIndex < 0 || static_cast<size_t>(ioSlaveIndex) >= slaves.size()) return 0;
    const SlaveHandle* s = slaves[static_cast<size_t>(ioSlaveIndex)];
    if (!s) return 0;
    const std::string type = s->getTypeName();
    if (type == "HUATAI") {
        switch (kind) {
        // Digital process data is counted in bytes, eight ports to each: 2 input bytes give 16 DI.
        // Analog values are counted one by one.
        case IO_KIND_DI: return 8 * s->getIoIn_8BitNum();
        case IO_KIND_DO: return 8 * s->getIoOut_8BitNum();
        case IO_KIND_AI: return s->getIoAnaInNum();
        case IO_KIND_AO: return s->getIoAnaOutNum();
        default: return 0;
        }
    }
    const auto it = ioTypeMap.find(type == "SimuIO" ? std::string("KORVAL_IO_A1") : type);
    return it == ioTypeMap.end() ? 0 : typeTableCount(kind, it->second);
}

void IO_Build_PortMap(IoPortMap& map, bool exioPresent, bool ethercatIoPresent)
{
    // The push order defines the port numbers users see: the box first, then the slaves in list
    // order. With the box (16 DI) and one slave of 8 DI, port 17 is entry 16, which holds
    // EtherCAT, board 2, channel 1. A board without ports of a kind still pushes its 0 into
    // boardPorts, so the index there stays board number minus 1.
    const size_t slaves = ioLayerState().ioSlaves.size();
    for (int k = 0; k < IO_KIND_COUNT; ++k) {
        if (exioPresent) {
            const int n = exio_port_num(k);
            map.boardPorts[k].push_back(n);
            for (int c = 1; c <= n; ++c) map.entries[k].push_back({IO_SOURCE_EXIO, 1, c});
        }
        if (!ethercatIoPresent) continue;
        for (size_t i = 0; i < slaves; ++i) {
            const int n = IO_Get_EcBoardPortNum(k, static_cast<int>(i));
            map.boardPorts[k].push_back(n);
            // Slave 0 is board 2 when the box is present and board 1 otherwise. boardOf in
            // logical_io.cpp reverses this sum, so the two must change together.
            const int board = static_cast<int>(i) + 1 + (exioPresent ? 1 : 0);
            for (int c = 1; c <= n; ++c) map.entries[k].push_back({IO_SOURCE_ETHERCAT, board, c});
        }
    }
}

void IO_Create_EcBoards(IoPortMap&, bool ethercatIoPresent)
{
    if (!ethercatIoPresent) return;
    IoLayerState& s = ioLayerState();
    // A null slave also gets an entry, with an empty type name, so that a board object's index
    // always equals its slave index.
    for (size_t i = 0; i < s.ioSlaves.size(); ++i) {
        SlaveHandle* h = s.ioSlaves[i];
        s.boards.push_back(GPIO::createEcIoBoard(h ? h->getTypeName() : std::string(), static_cast<int>(i), h));
    }
}

SlaveHandle* IO_Get_ClockModule() { return ioLayerState().clockModule; }

void IO_Extension_Checkout(const std::vector<SlaveHandle*>& ioSlaves, bool servoConnected, int simuIONum)
{
    IoLayerState& s = ioLayerState();
    const IoLayerSettings& settings = StartupStatus::get().ioLayer;
    s.ioSlaves = ioSlaves;
    s.serialIoMode =
        settings.ioKind == SERIAL_IO_CUSTOM || settings.ioKind == SERIAL_IO_DIGITAL ? settings.ioKind : SERIAL_IO_NONE;

    // The box is only contacted when it is enabled, since && stops before tcp_client_init.
    s.exioPresent = exioEnabled() && tcp_client_init() == 1;
    // Without the bus only a list of exactly the configured simulated boards is used.
    s.ethercatIoPresent = !ioSlaves.empty() && (servoConnected || static_cast<int>(ioSlaves.size()) == simuIONum);

    IO_Build_PortMap(s.map, s.exioPresent, s.ethercatIoPresent);
    IO_Create_EcBoards(s.map, s.ethercatIoPresent);

    // There is no break, so with several clock modules the last one in the list is kept. The
    // search does not depend on ethercatIoPresent.
    for (SlaveHandle* h : ioSlaves) {
        if (h && h->getTypeName() == "HIGH_PRECISION_CLOCK") {
            log_i("io", "检测到高精度时钟模块");
            s.clockModule = h;
        }
    }

    // Once serialAnalogConnected is set, the analog calls go to the serial board before they look
    // at the map. That is why the probe is skipped when the map already holds analog ports.
    if (settings.analogEnable && !mapHasAnalog(s.map) && settings.pulseKind != "PLC_PWM")
        s.serialAnalogConnected = probeSerialAnalog(settings);

    ControllerState& cs = ControllerState::get();
    bool serialDigital = false;
    if (s.exioPresent) {
        cs.m_ioModuleConnected = true;
        log_i("io", "exio IO模块已连接");
        if (s.ethercatIoPresent) log_i("io", "EtherCAT IO模块已连接");
        warnSafetyInputsOnBox();
    } else if (s.ethercatIoPresent) {
        cs.m_ioModuleConnected = true;
        log_i("io", "EtherCAT IO模块已连接");
    } else if (settings.serialExtension) {
        serialDigital = probeSerialDigital(settings);
        if (!serialDigital) {
            // After a failed probe the mode falls back to none, also from custom mode, so the port
            // calls no longer take the serial or custom branch.
            s.serialIoMode = SERIAL_IO_NONE;
            MessageRecord record;
            record.setMsg(MSG_SERIAL_IO_BOARD_FAILED, 0);
            sendMsgToTeachBox(record, false);
        }
    }

    // From here on the receive task is the only reader of the box's socket, so exchange functions
    // belong before this line.
    if (s.exioPresent) exio_start_recv_data_task(&exioImage());
    if (s.serialAnalogConnected || serialDigital) startSerialImageTask();
}

void IO_Extension_Checkout()
{
    // The manager keeps ownership. The layer state and the board objects hold plain pointers, so
    // the slaves must outlive them.
    SlaveManager* manager = SlaveManager::getInstance();
    std::vector<SlaveHandle*> slaves;
    slaves.reserve(manager->ioSlaves.size());
    for (const auto& h : manager->ioSlaves) slaves.push_back(h.get());
    IO_Extension_Checkout(slaves, ControllerState::get().m_startupError.load() == 0,
                          StartupStatus::get().simuIONum.load());
}
