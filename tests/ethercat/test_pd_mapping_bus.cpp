// The process-data mapping on a started bus: the shipped ENI setups are brought to OP on
// the simulated bus, and the handles then drive the simulated slaves from the bus cycle.
#include <gtest/gtest.h>

#include <semaphore.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ec_log_capture.h"
#include "ethercat/ec_app.h"
#include "ethercat/ec_master_start.h"
#include "ethercat/ec_slave_list.h"
#include "ethercat/eni_choice.h"
#include "ethercat/servo_axis.h"
#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "platform/ecat/sim_bus.h"
#include "platform/ecat/sim_slave.h"
#include "sim_bus_session.h"
#include "source_paths.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace {

constexpr int kWaitMs = 20000;

// What the bus cycle does with the handles once the test has bound them.
struct CycleWork {
    std::atomic<bool> ready{false};
    ServoAxis* axis = nullptr;
    Slave::SlaveBase* module = nullptr;
    void (*writeModule)(Slave::SlaveBase&) = nullptr;
    int32_t (*readModule)(const Slave::SlaveBase&) = nullptr;
    std::atomic<int32_t> target{0};
    std::atomic<int32_t> actual{0};
    std::atomic<int32_t> moduleIn{0};
    std::atomic<int> cycles{0};
};
CycleWork g_work;

// Enables the drive (shutdown, switch on, enable operation) in cyclic synchronous position
// mode and commands the target; outputs and inputs of the module travel the same way.
int cycleWork()
{
    if (!g_work.ready.load()) return 0;
    const int n = g_work.cycles++;
    ServoAxis& axis = *g_work.axis;
    axis.setModerOfOperation(8);
    axis.setControlWord(n < 5 ? 0x6 : n < 10 ? 0x7 : 0xF);
    axis.setTargetPosition(g_work.target.load());
    g_work.actual = axis.getActPosition();
    g_work.writeModule(*g_work.module);
    g_work.moduleIn = g_work.readModule(*g_work.module);
    return 0;
}

struct BusCase {
    const char* name;
    const char* file;  // in eni/setups
    std::vector<std::string> types;
    int servo;  // servo number (1-based) that the test moves
    size_t modulePosition;
    void (*writeModule)(Slave::SlaveBase&);
    int32_t (*readModule)(const Slave::SlaveBase&);
    // Output object the module write shows up in, and its value; input object set by the test.
    uint16_t outIndex;
    uint8_t outSub;
    int64_t outValue;
    uint16_t inIndex;
    uint8_t inSub;
    int64_t inValue;
    int32_t moduleInExpected;
};

bool inImage(const void* p, uint8_t* base, uint32_t size)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return b && b >= base && b < base + size;
}

// Address of the entry of slave j with this object in a process-data table; null when none.
uint8_t* entryAddress(const PdVarTables& tables, size_t j, uint16_t index)
{
    if (j >= tables.size()) return nullptr;
    for (const PdVarEntry& e : tables[j])
        if (e.index == index) return e.address;
    return nullptr;
}

class PdMappingBus : public ::testing::TestWithParam<BusCase> {
protected:
    PdMappingBus() : m_dir(true), m_session(&cycleWork), m_bus(m_session.bus) {}
    ~PdMappingBus() override
    {
        g_work.ready = false;
        ecatRunFlag = 0;
        EXPECT_TRUE(testsupport::waitFor([] { return !ecatMasterActive.load(); }, kWaitMs));
        SlaveManager::getInstance()->deleteServoAxis(g_work.axis);
    }

    testsupport::TempDir m_dir;
    ectest::LogCapture m_log;
    ectest::SimBusSession m_session;
    ecat::SimBus& m_bus;
};

TEST_P(PdMappingBus, HandlesDriveTheSimulatedSlaves)
{
    const BusCase& c = GetParam();
    testsupport::writeFile(std::string("eni/") + c.file,
                           testsupport::readFile(std::string(ROBOT_SOURCE_DIR) + "/eni/setups/" + c.file));
    StartupStatus::get().slaveTypeNames = c.types;
    ASSERT_EQ(startEcMaster(), 0);

    SlaveManager* sm = SlaveManager::getInstance();
    ASSERT_EQ(sm->slaveInfos.size(), c.types.size());
    uint8_t* out = m_bus.processImageOut();
    uint8_t* in = m_bus.processImageIn();
    const uint32_t outSize = m_bus.processImageOutSize(), inSize = m_bus.processImageInSize();
    PdVarTables outputs, inputs;
    ecatGetPdVarTables(outputs, inputs);

    // Every drive axis points at its own objects (axis k at + k x 0x800) in the images.
    for (const SlaveInfo& info : sm->slaveInfos) {
        if (info.kind != SLAVE_KIND_SERVO) continue;
        const size_t j = static_cast<size_t>(info.slaveIndex);
        for (int k = 0; k < info.axisCount; ++k) {
            SCOPED_TRACE("slave " + std::to_string(j) + " axis " + std::to_string(k));
            const Slave::SlaveBase& h = sm->SlaveList.at(static_cast<size_t>(info.firstAxisIndex + k));
            const uint16_t o = static_cast<uint16_t>(k * 0x800);
            EXPECT_TRUE(inImage(h.ControlWord, out, outSize));
            EXPECT_EQ(static_cast<void*>(h.ControlWord), entryAddress(outputs, j, 0x6040 + o));
            EXPECT_EQ(static_cast<void*>(h.TargetPosition), entryAddress(outputs, j, 0x607A + o));
            EXPECT_EQ(static_cast<void*>(h.TargetTorq), entryAddress(outputs, j, 0x6071 + o));
            EXPECT_EQ(static_cast<void*>(h.ModerOfOperation), entryAddress(outputs, j, 0x6060 + o));
            EXPECT_TRUE(inImage(h.StatusWord, in, inSize));
            EXPECT_EQ(static_cast<void*>(h.StatusWord), entryAddress(inputs, j, 0x6041 + o));
            EXPECT_EQ(static_cast<void*>(h.ActPosition), entryAddress(inputs, j, 0x6064 + o));
            EXPECT_EQ(static_cast<void*>(h.ActVelocity), entryAddress(inputs, j, 0x606C + o));
            EXPECT_EQ(static_cast<void*>(h.TorqueActualValue), entryAddress(inputs, j, 0x6077 + o));
            EXPECT_EQ(static_cast<void*>(h.ErrorCode), entryAddress(inputs, j, 0x603F + o));
            // Not in the ENI: stays absent.
            EXPECT_TRUE(h.isNullVelLimitTorqControl());
            EXPECT_TRUE(h.isNullSpeedLimit());
        }
    }
    EXPECT_TRUE(m_log.contains("I/EcStart    SlaveList[0].ControlWord = "));

    g_work.axis = sm->createServoAxis(c.servo);
    ASSERT_NE(g_work.axis, nullptr);
    const SlaveInfo& module = sm->slaveInfos.at(c.modulePosition);
    g_work.module = &sm->SlaveList.at(static_cast<size_t>(module.firstAxisIndex));
    g_work.writeModule = c.writeModule;
    g_work.readModule = c.readModule;
    g_work.cycles = 0;
    g_work.target = 123456;
    ASSERT_TRUE(m_bus.setObject(c.modulePosition, c.inIndex, c.inSub, c.inValue));
    g_work.ready = true;

    EXPECT_TRUE(testsupport::waitFor([] { return g_work.actual.load() == 123456; }, kWaitMs)) << g_work.actual.load();
    g_work.target = -5000;
    EXPECT_TRUE(testsupport::waitFor([] { return g_work.actual.load() == -5000; }, kWaitMs)) << g_work.actual.load();
    // The drive that moved is the one the servo number names, on its own axis.
    const Slave::SlaveBase* moved = sm->servoList.at(static_cast<size_t>(c.servo) - 1);
    ecat::DriveState state;
    ASSERT_TRUE(m_bus.driveState(static_cast<size_t>(moved->slaveIndex), moved->axisIndex, state));
    EXPECT_EQ(state, ecat::DriveState::OPERATION_ENABLED);
    int64_t v = 0;
    EXPECT_TRUE(m_bus.getObject(static_cast<size_t>(moved->slaveIndex),
                                static_cast<uint16_t>(0x6064 + moved->axisIndex * 0x800), 0, v));
    EXPECT_EQ(v, -5000);

    EXPECT_TRUE(testsupport::waitFor(
        [this, &c] {
            int64_t o = 0;
            return m_bus.getObject(c.modulePosition, c.outIndex, c.outSub, o) && o == c.outValue;
        },
        kWaitMs));
    EXPECT_TRUE(testsupport::waitFor([&c] { return g_work.moduleIn.load() == c.moduleInExpected; }, kWaitMs))
        << g_work.moduleIn.load();
}

const BusCase kBusCases[] = {
    // Servo 2 is the second axis of the two-axis drive.
    {"TwoAxisDriveAndHuatai",
     "eni-thinkvo-2-huatai-1-1000.xml",
     {"THINKVO_SERVO", "HUATAI"},
     2,
     1,
     [](Slave::SlaveBase& m) { m.setIoOut_8Bit(1, 0x05); },
     [](const Slave::SlaveBase& m) { return m.getIoIn_8Bit(1); },
     0x7000,
     3,
     1,
     0x6000,
     2,
     1,
     0x02},
    {"SixDrivesAndKorval",
     "eni-tsino_R-6-korval_IO_A1-1-1000.xml",
     {"DYNATRON_SERVO_R", "DYNATRON_SERVO_R", "DYNATRON_SERVO_R", "DYNATRON_SERVO_R", "DYNATRON_SERVO_R",
      "DYNATRON_SERVO_R", "KORVAL_IO_A1"},
     6,
     6,
     [](Slave::SlaveBase& m) { m.setIoOut_16Bit(0x1234); },
     [](const Slave::SlaveBase& m) { return m.getIoIn_16Bit(); },
     0x7011,
     0,
     0x1234,
     0x6001,
     0,
     0xBEEF,
     0xBEEF},
};

INSTANTIATE_TEST_SUITE_P(Setups, PdMappingBus, ::testing::ValuesIn(kBusCases),
                         [](const ::testing::TestParamInfo<BusCase>& info) { return std::string(info.param.name); });

}  // namespace
