#include "foundation/controller_state.h"
#include "foundation/tasks/pendant_jog.h"

#include <gtest/gtest.h>
#include <semaphore.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/catalogue/robot_select.h"
#include "test_config_support.h"

namespace {

using StateTest = cfgtest::ConfigFileTest;

TEST_F(StateTest, StartupValues)
{
    const ControllerState& c = ControllerState::get();
    EXPECT_EQ(1, c.m_controlCycleMs.load());
    EXPECT_EQ(1, c.m_robotSum.load());
    EXPECT_EQ(1, c.m_robotNumber.load());
    EXPECT_EQ(-1, c.m_requestedTeachState.load());
    EXPECT_TRUE(c.m_teachBoxConnectState.load());
    EXPECT_EQ(0, c.m_startupError.load());
    EXPECT_EQ(5, c.m_defaultRunningSpeed.load());
    EXPECT_EQ(-1, c.m_remoteOutputOverride.load());

    const StartupStatus& s = StartupStatus::get();
    const char* letters[] = {"A", "B", "C", "D"};
    for (int i = 0; i < MAX_ROBOT_NUM; ++i) {
        const RobotConfig& r = s.robotConfigs[i];
        EXPECT_EQ(letters[i], r.letter);
        EXPECT_EQ(i + 1, r.number);
        EXPECT_EQ(0, r.robotType);
        EXPECT_EQ("R_NULL", r.typeName);
        EXPECT_EQ(0, r.axisNum);
        EXPECT_EQ(0, r.syncGroupNum);
        EXPECT_FALSE(r.hasSyncAxis);
    }
    EXPECT_EQ(0, s.startupErrorMsg().code);
    EXPECT_EQ(DEFAULT_CONTROLLER_ADDRESS, s.controllerAddress());
    const IoRemoteSettings& remote = s.ioRemote;
    EXPECT_TRUE(remote.remoteUseReserveModeFlag && remote.remoteAllowContinueRunFlag && remote.remoteSwitchModeEnable &&
                remote.allowReserveRunningPro);
    EXPECT_FALSE(remote.remoteAllowCurrentRunFlag);
    EXPECT_EQ(2, s.modbus.role);
    EXPECT_EQ(1, s.modbus.serialPortIndex);
}

TEST_F(StateTest, ControllerIdIsTheMachineIdUntilSet)
{
    setControllerId("");
    const std::string first = controllerId();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, controllerId());
    std::ifstream in("/etc/machine-id");
    std::string machine;
    if (in && std::getline(in, machine) && !machine.empty()) {
        EXPECT_EQ(machine, first);
    }
    setControllerId("abc");
    EXPECT_EQ("abc", controllerId());
}

TEST_F(StateTest, KeptStartupErrorIsReplacedOnlyWhenAsked)
{
    StartupStatus& s = StartupStatus::get();
    MessageRecord first;
    first.code = 0x2013;
    EXPECT_TRUE(s.setStartupErrorMsgIfNone(first));
    MessageRecord second;
    second.code = 0x2011;
    EXPECT_FALSE(s.setStartupErrorMsgIfNone(second));
    EXPECT_EQ(0x2013, s.startupErrorMsg().code);
    s.setStartupErrorMsg(second);
    EXPECT_EQ(0x2011, s.startupErrorMsg().code);
}

TEST_F(StateTest, SharedTextsSurviveConcurrentWritersAndReaders)
{
    StartupStatus& s = StartupStatus::get();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &s] {
            for (int i = 0; i < 2000; ++i) {
                MessageRecord r;
                r.code = 0x2000 + t;
                r.text = std::string(50 + t, 'a' + t);
                s.setStartupErrorMsg(r);
                s.setControllerAddress(t % 2 ? "10.0.0.1" : "192.168.100.200");
                const MessageRecord got = s.startupErrorMsg();
                EXPECT_EQ(static_cast<size_t>(50 + got.code - 0x2000), got.text.size());
                const std::string address = s.controllerAddress();
                EXPECT_TRUE(address == "10.0.0.1" || address == "192.168.100.200");
                if (i % 500 == 0) setControllerId("id" + std::to_string(t));
                EXPECT_EQ(3u, controllerId().size());
            }
        });
    }
    for (std::thread& th : threads) th.join();
}

TEST_F(StateTest, JogReleaseSignalNeverCountsAboveOne)
{
    PendantJog& c = PendantJog::get();
    c.giveRelease();
    c.giveRelease();
    int value = -1;
    sem_getvalue(c.releaseSem(), &value);
    EXPECT_EQ(1, value);
    EXPECT_EQ(0, sem_trywait(c.releaseSem()));
    EXPECT_NE(0, sem_trywait(c.releaseSem()));
}

TEST_F(StateTest, SelectRobotResolvesEveryCataloguedType)
{
    struct Row {
        const char* name;
        int type;
        int axes;
    };
    const Row rows[] = {
        {"R_GENERAL_6S", 1, 6},
        {"R_SCARA", 2, 4},
        {"R_FOURAXIS_PALLET", 3, 4},
        {"R_FOURAXIS", 4, 4},
        {"R_GENERAL_1S", 5, 1},
        {"R_GENERAL_5S", 6, 5},
        {"R_GENERAL_6S_1", 7, 6},
        {"R_SCARA_TWOAXIS", 8, 2},
        {"R_SCARA_THREEAXIS", 9, 3},
        {"R_THREE_CARTESIAN_COORDINATE", 10, 3},
        {"R_THREE_CARTESIAN_COORDINATE_1", 11, 3},
        {"R_GENERAL_7S", 12, 7},
        {"R_SCARA_1", 13, 4},
        {"R_FOURAXIS_PALLET_1", 14, 4},
        {"R_SIXAXIS_SPRAY_QMV", 15, 6},
        {"R_FOUR_CARTESIAN_COORDINATE", 16, 4},
    };
    RobotConfig& r = StartupStatus::get().robotConfigs[2];
    for (const Row& row : rows) {
        r.typeName = row.name;
        EXPECT_EQ(0, selectRobot(2)) << row.name;
        EXPECT_EQ(row.type, r.robotType) << row.name;
        EXPECT_EQ(row.axes, r.axisNum) << row.name;
        ASSERT_NE(nullptr, robotTypeRow(row.type));
        EXPECT_STREQ(row.name, robotTypeRow(row.type)->name);
    }
    EXPECT_TRUE(m_recorder.sent().empty());
    EXPECT_EQ(nullptr, robotTypeRow(17));
    EXPECT_EQ(nullptr, robotTypeRow(-1));
    EXPECT_EQ(-1, selectRobot(4));
}

TEST_F(StateTest, SelectRobotRefusesNullAndUnknownTypes)
{
    RobotConfig& r = StartupStatus::get().robotConfigs[0];
    r.typeName = "R_GENERAL_7S";
    ASSERT_EQ(0, r.selectRobot());

    for (const char* name : {"r_general_6s", "", "R_GENERAL_6S "}) {
        r.typeName = name;
        EXPECT_EQ(-1, r.selectRobot()) << name;
        EXPECT_EQ(12, r.robotType) << name;  // unchanged
        EXPECT_EQ(7, r.axisNum) << name;
        ASSERT_FALSE(m_recorder.sent().empty());
        const cfgtest::SentMessage last = m_recorder.sent().back();
        EXPECT_EQ(0x2202, last.record.code);
        EXPECT_FALSE(last.keep);
        EXPECT_EQ("该型号产品不支持\"" + std::string(name) + "\"类型机器人", last.record.text);
    }

    r.typeName = "R_NULL";
    EXPECT_EQ(-1, r.selectRobot());
    EXPECT_EQ(0, r.robotType);
    EXPECT_EQ(6, r.axisNum);  // the empty type has six axes
    EXPECT_EQ(0x2001, m_recorder.sent().back().record.code);
    EXPECT_EQ("存在未选择型号的机器人类型", m_recorder.sent().back().record.text);

    setLanguage("english");
    r.typeName = "%s%n";
    EXPECT_EQ(-1, r.selectRobot());
    EXPECT_EQ("This model product does not support \"%s%n\" type robots", m_recorder.sent().back().record.text);
}

}  // namespace
