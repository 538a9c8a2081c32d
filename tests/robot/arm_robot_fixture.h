#pragma once
// A six-axis arm with real link lengths (and other robot types) built from their model
// files, and drive positions set so that the robot reads given joint values.
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <memory>
#include <vector>

#include "ethercat/servo_axis.h"
#include "foundation/config/default_files.h"
#include "robot/drive_output.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_factory.h"
#include "robot_file_fixture.h"

namespace robottest {

// a, alpha, d, theta of each joint (mm, degrees).
constexpr double kArmLinks[6][4] = {{150, 90, 450, 0}, {570, 0, 0, 90}, {130, 90, 0, 0},
                                    {0, 90, 640, 0},   {0, -90, 0, 90}, {0, 0, 100, 0}};

class ArmRobotTest : public RobotFileTest {
protected:
    ArmRobotTest()
    {
        createUsrFrameFile("config/userFrame_A.json");
        createToolFrameFile("config/toolFrame_A.json");
    }

    // The robot of the entry; edit changes the model file written for it before it is built.
    std::shared_ptr<Robot> build(const RobotConfig& c, const std::function<void(Json::Value&)>& edit)
    {
        StartupStatus::get().robotConfigs[static_cast<size_t>(c.number - 1)] = c;
        createRobot(c, &slaves);
        Json::Value v = file(c.number - 1);
        for (Json::ArrayIndex i = 0; i < v["Link&CoupleCoe"]["Link"].size(); ++i) {
            Json::Value& row = v["Link&CoupleCoe"]["Link"][i];
            for (const char* key : {"a", "d"})
                if (row[key].asDouble() > 9998) row[key] = 0.0;
        }
        if (edit) edit(v);
        store(v, c.number - 1);
        return createRobot(c, &slaves);
    }

    std::shared_ptr<Robot> arm(const std::function<void(Json::Value&)>& edit = nullptr, int syncAxes = 0,
                               std::array<int, 3> kinds = {{0, 0, 0}}, int groups = 0)
    {
        return build(configOf("A", 1, "R_GENERAL_6S", 1, 6, syncAxes, kinds, groups), [&](Json::Value& v) {
            const char* const keys[4] = {"a", "alpha", "d", "theta"};
            for (Json::ArrayIndex i = 0; i < 6; ++i) {
                for (int k = 0; k < 4; ++k) v["Link&CoupleCoe"]["Link"][i][keys[k]] = kArmLinks[i][k];
                v["Joint"][i]["PosSWLimit"] = 170.0;
                v["Joint"][i]["NegSWLimit"] = -170.0;
            }
            if (edit) edit(v);
        });
    }

    // Drives the robot axes the way the cycle does (signs, coupling), so that the drives
    // then read these joint values (degrees).
    static void placeJoints(Robot& robot, const std::vector<double>& joints)
    {
        double drive[DRIVE_OUTPUT_MAX_AXES] = {};
        robot.driveOutput().toDriveTargetRobot(joints.data(), drive);
        for (int i = 0; i < robot.robotAxisNum(); ++i) robot.axis(i)->setTargetPos(drive[i]);
    }
};

}  // namespace robottest
