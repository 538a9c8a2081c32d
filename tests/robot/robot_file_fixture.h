#pragma once
// Robots made from their model files in a test directory of their own: the configuration
// entry, whole-file reads and writes, a robot whose link parameters are entered (the default
// file leaves them at the unset marker, which alone keeps the servos off), and the message
// codes the pendant received.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <array>
#include <memory>
#include <vector>

#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "pendant_recorder.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_factory.h"
#include "temp_dir.h"

namespace robottest {

inline constexpr double kCountsPerTurn = 131072.0;  // 17 bits

inline RobotConfig configOf(const char* letter, int number, const char* typeName, int type, int axes, int syncAxes = 0,
                            std::array<int, 3> kinds = {{0, 0, 0}}, int groups = 0)
{
    RobotConfig c;
    c.letter = letter;
    c.number = number;
    c.typeName = typeName;
    c.robotType = static_cast<RobotType>(type);
    c.axisNum = axes;
    c.syncAxisNum = syncAxes;
    c.syncGroupNum = groups;
    c.syncType = kinds;
    c.hasSyncAxis = syncAxes > 0;
    return c;
}

class RobotFileTest : public ::testing::Test {
protected:
    RobotFileTest()
    {
        mkdir("config", 0755);
        ControllerState::get().m_controlCycleMs = 2;
    }
    ~RobotFileTest() override
    {
        ControllerState::get().resetToDefaults();
        StartupStatus::get().resetToDefaults();
    }

    std::shared_ptr<Robot> readyRobot(const RobotConfig& c)
    {
        StartupStatus::get().robotConfigs[static_cast<size_t>(c.number - 1)] = c;  // new files follow it
        createRobot(c, &slaves);
        Json::Value v = file(c.number - 1);
        for (Json::Value& row : v["Link&CoupleCoe"]["Link"]) {
            if (row["a"].asDouble() > 9998) row["a"] = 0.0;
            if (row["d"].asDouble() > 9998) row["d"] = 0.0;
        }
        store(v, c.number - 1);
        return createRobot(c, &slaves);
    }

    Json::Value file(int index = 0)
    {
        Json::Value v;
        EXPECT_GT(readRobotModelFile(index, 0, v), 0);
        return v;
    }
    void store(const Json::Value& v, int index = 0) { modifyRobotModelFile(index, 0, v); }

    std::vector<int> codesFrom(size_t from)
    {
        const std::vector<int> all = pendant.codes();
        return std::vector<int>(all.begin() + static_cast<long>(from), all.end());
    }

    testsupport::TempDir m_dir{true};
    testsupport::PendantRecorder pendant;
    SlaveManager slaves;
};

}  // namespace robottest
