#include "io/io_checkout.h"

#include <string>

#include "ethercat/slave_handle.h"
#include "ethercat/slave_manager.h"
#include "ethercat/slave_type_maps.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/stand_in.h"
#include "io/ec_io_board.h"
#include "io/logical_io.h"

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

}  // namespace

int IO_Get_EcBoardPortNum(int kind, int ioSlaveIndex)
{
    const std::vector<SlaveHandle*>& slaves = ioLayerState().ioSlaves;
    if (ioSlaveIndex < 0 || static_cast<size_t>(ioSlaveIndex) >= slaves.size()) return 0;
    const SlaveHandle* s = slaves[static_cast<size_t>(ioSlaveIndex)];
    if (!s) return 0;
    const std::string type = s->getTypeName();
    if (type == "HUATAI") {
        switch (kind) {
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
    const int exioPorts[IO_KIND_COUNT] = {16, 20, 2, 4};
    const size_t slaves = ioLayerState().ioSlaves.size();
    for (int k = 0; k < IO_KIND_COUNT; ++k) {
        if (exioPresent) {
            map.boardPorts[k].push_back(exioPorts[k]);
            for (int c = 1; c <= exioPorts[k]; ++c) map.entries[k].push_back({IO_SOURCE_EXIO, 1, c});
        }
        if (!ethercatIoPresent) continue;
        for (size_t i = 0; i < slaves; ++i) {
            const int n = IO_Get_EcBoardPortNum(k, static_cast<int>(i));
            map.boardPorts[k].push_back(n);
            const int board = static_cast<int>(i) + 1 + (exioPresent ? 1 : 0);
            for (int c = 1; c <= n; ++c) map.entries[k].push_back({IO_SOURCE_ETHERCAT, board, c});
        }
    }
}

void IO_Create_EcBoards(IoPortMap&, bool ethercatIoPresent)
{
    if (!ethercatIoPresent) return;
    IoLayerState& s = ioLayerState();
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
    s.serialIoMode = settings.ioKind == SERIAL_IO_CUSTOM ? SERIAL_IO_CUSTOM : SERIAL_IO_NONE;

    // The IO box on the network comes with its own link; until then it never answers.
    if (exioEnabled()) logStandInOnce("IO box", "the network IO box link is not built");
    s.exioPresent = false;
    // Without the bus only a list of exactly the configured simulated boards is used.
    s.ethercatIoPresent = !ioSlaves.empty() && (servoConnected || static_cast<int>(ioSlaves.size()) == simuIONum);

    IO_Build_PortMap(s.map, s.exioPresent, s.ethercatIoPresent);
    IO_Create_EcBoards(s.map, s.ethercatIoPresent);

    for (SlaveHandle* h : ioSlaves) {
        if (h && h->getTypeName() == "HIGH_PRECISION_CLOCK") {
            log_i("io", "检测到高精度时钟模块");
            s.clockModule = h;
        }
    }

    if (settings.analogEnable && !mapHasAnalog(s.map) && settings.pulseKind != "PLC_PWM")
        logStandInOnce("serial analog IO board", "the serial IO boards are not built");

    ControllerState& cs = ControllerState::get();
    if (s.ethercatIoPresent) {
        cs.m_ioModuleConnected = true;
        log_i("io", "EtherCAT IO模块已连接");
    } else if (settings.ioKind == SERIAL_IO_DIGITAL) {
        logStandInOnce("serial digital IO board", "the serial IO boards are not built");
    }
}

void IO_Extension_Checkout()
{
    SlaveManager* manager = SlaveManager::getInstance();
    std::vector<SlaveHandle*> slaves;
    slaves.reserve(manager->ioSlaves.size());
    for (const auto& h : manager->ioSlaves) slaves.push_back(h.get());
    IO_Extension_Checkout(slaves, ControllerState::get().m_startupError.load() == 0,
                          StartupStatus::get().simuIONum.load());
}
