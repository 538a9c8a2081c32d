// The IO type the interface reports and the custom digital tables, on the IO layer alone (no
// controller runs, no IO module is mapped).
#include <gtest/gtest.h>

#include <string>

#include "api/zylAPI.h"
#include "io/logical_io.h"

namespace {

class ApiIoTables : public ::testing::Test {
protected:
    void SetUp() override { resetIoLayer(); }
    void TearDown() override { resetIoLayer(); }
};

TEST_F(ApiIoTables, TheReportedTypeFollowsTheDetection)
{
    struct Case {
        int serialMode;
        bool ethercatIo;
        const char* type;
    };
    const Case cases[] = {
        {SERIAL_IO_DIGITAL, false, "none"},   {SERIAL_IO_NONE, false, "none"},
        {SERIAL_IO_CUSTOM, false, "custom"},  {SERIAL_IO_DIGITAL, true, "ethercat"},
        {SERIAL_IO_CUSTOM, true, "ethercat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ioLayerState().serialIoMode = c.serialMode;
        ioLayerState().ethercatIoPresent = c.ethercatIo;
        std::string type = "x";
        EXPECT_EQ(Zyl_GetIOTypeConfig(type), 0);
        EXPECT_EQ(type, c.type);
    }
}

TEST_F(ApiIoTables, CustomTablesAreRefusedOutsideTheCustomTypeAndServeTheirPortsInIt)
{
    static int outputs[4] = {};
    static int inputs[2] = {0, 3};
    ioLayerState().serialIoMode = SERIAL_IO_DIGITAL;
    EXPECT_EQ(Zyl_SetCustomDigitalOutputs(4, outputs), -103);
    EXPECT_EQ(Zyl_SetCustomDigitalInputs(2, inputs), -103);

    ioLayerState().serialIoMode = SERIAL_IO_CUSTOM;
    EXPECT_EQ(Zyl_SetCustomDigitalOutputs(0, outputs), -101);
    EXPECT_EQ(Zyl_SetCustomDigitalOutputs(-4, outputs), -101);
    EXPECT_EQ(Zyl_SetCustomDigitalOutputs(4, nullptr), -101);
    EXPECT_EQ(Zyl_SetCustomDigitalOutputs(4, outputs), 0);
    EXPECT_EQ(Zyl_SetCustomDigitalInputs(2, inputs), 0);
    EXPECT_EQ(Zyl_SetDigitalOutput(3, 1), 1);
    EXPECT_EQ(outputs[2], 1);
    EXPECT_EQ(Zyl_GetDigitalOutput(3), 1);
    // Beyond the table: no port, nothing written.
    EXPECT_EQ(Zyl_GetDigitalOutput(5), -1);
    EXPECT_EQ(Zyl_SetDigitalOutput(5, 1), -101);
    EXPECT_EQ(Zyl_GetDigitalInput(2), 1);
    EXPECT_EQ(Zyl_GetDigitalInput(1), 0);
    EXPECT_EQ(Zyl_GetDigitalInput(3), -1);
}

TEST_F(ApiIoTables, OnlyTheLowByteSwitchesTheIoBox)
{
    EXPECT_EQ(Zyl_SetExioEnable(256), 256);
    EXPECT_FALSE(exioEnabled());
    EXPECT_EQ(Zyl_SetExioEnable(0x101), 0x101);
    EXPECT_TRUE(exioEnabled());
    EXPECT_EQ(Zyl_SetExioEnable(0), 0);
    EXPECT_FALSE(exioEnabled());
}

}  // namespace
