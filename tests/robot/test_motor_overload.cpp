// The accumulated motor overload of each axis, read from the process data or by SDO from the
// object where the drive's maker keeps it, and 0 for makers without one.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../ethercat/test_ec_support.h"
#include "ethercat/servo_axis.h"
#include "ethercat/slave_base.h"
#include "ethercat/slave_info.h"
#include "robot/axis_monitors.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "robot_file_fixture.h"

namespace {

using robottest::configOf;

// A simulated drive of a named type whose process data carries the overload.
Slave::SimuSlave* simulatedDrive(const char* type, uint16_t overload)
{
    auto* d = new Slave::SimuSlave();
    d->name = type;
    *d->AccumulatedMotorOverload = overload;
    return d;
}

class MotorOverloadTest : public robottest::RobotFileTest {};

TEST_F(MotorOverloadTest, ProcessDataOfTheDrivesThatMapItAndZeroForTheOthers)
{
    std::shared_ptr<Robot> robot = createRobot(configOf("A", 1, "R_GENERAL_6S", 1, 6, 1, {{1, 0, 0}}, 1), &slaves);
    ASSERT_EQ(robot->totalAxisNum(), 7);
    const struct {
        const char* type;
        uint16_t raw;
        double reads;
    } drives[7] = {{"DYNATRON_SERVO_R", 37, 37},      {"DYNATRON_SERVO_RC", 5, 5}, {"DYNATRON_SERVO_A8", 0, 0},
                   {"DYNATRON_SERVO_CS", 1234, 1234}, {"NEP_SERVO", 80, 0},        {"HCFA_SERVO_X3E", 80, 0},
                   {"DYNATRON_SERVO_R", 21, 21}};
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(robot->axis(i)->replaceMasterDrive(simulatedDrive(drives[i].type, drives[i].raw)));
    double all[24] = {};
    robot->monitorState().getMotorOverload(all);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(all[i], drives[i].reads) << drives[i].type << " axis " << i;
    double sync[12] = {};
    robot->monitorState().getSyncMotorOverload(sync);
    EXPECT_EQ(sync[0], 21.0);
}

// Bus drives: the SDO objects of the makers, at the object of the drive's channel.
TEST_F(MotorOverloadTest, BusDrivesAnswerFromTheirMakersObjectAtTheirChannel)
{
    ecat::EniSlave two = ecattest::drive(1001, 0x748, 0, 2);
    for (uint16_t base : {0x20A1, 0x283B, 0x3009}) {
        ecattest::addVar(two.inputs, base, 0, 7, 32);
        ecattest::addVar(two.inputs, static_cast<uint16_t>(base + 0x800), 0, 7, 32);
    }
    ecattest::addVar(two.inputs, 0x2115, 0x34, 7, 32);
    ectest::AppBus app({two});
    ASSERT_TRUE(app.ok);
    myPrepare();
    ecattest::BusCycle cycle(app.bus);
    ASSERT_TRUE(app.walkTo(ecat::STATE_PREOP));
    const struct {
        uint16_t index;
        uint8_t sub;
        int64_t value;
    } objects[] = {{0x20A1, 0, 11}, {0x28A1, 0, 12}, {0x283B, 0, 21},   {0x303B, 0, 22},
                   {0x3009, 0, 31}, {0x3809, 0, 32}, {0x2115, 0x34, 41}};
    for (const auto& o : objects) ASSERT_TRUE(app.bus.setObject(0, o.index, o.sub, o.value)) << std::hex << o.index;

    struct Case {
        const char* type;
        int channel;
        double reads;
    } cases[] = {
        {"DYNATRON_SERVO_R", 0, 11},  // the process data lacks it: by SDO
        {"DYNATRON_SERVO_R", 1, 12}, {"MT_SERVO_CS", 0, 21},  // 0x283B
        {"MT_SERVO_CS", 1, 32},  // channel 1 has 0x3009, at the channel's offset
        {"HCFA_SERVO_X3E", 0, 41},   {"SOME_SERVO", 0, 0},
    };
    std::shared_ptr<Robot> robot = createRobot(configOf("A", 1, "R_GENERAL_6S", 1, 6), &slaves);
    std::vector<std::unique_ptr<Slave::SlaveBase>> handles;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SlaveInfo info;
        info.name = cases[i].type;
        info.vendorId = 0x748;
        info.slaveIndex = 0;
        handles.push_back(std::make_unique<Slave::SlaveBase>(cases[i].channel, info));
        ASSERT_TRUE(robot->axis(static_cast<int>(i))->replaceMasterDrive(handles.back().get()));
    }
    double all[24] = {};
    robot->monitorState().getMotorOverload(all);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(all[i], cases[i].reads) << cases[i].type << " channel " << cases[i].channel;
    robot.reset();
}

}  // namespace
