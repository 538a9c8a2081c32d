// The pendant's IO commands on the simulated bus of the shipped set-up with one simulated
// IO board: an output set by 0x3601 is in the module's "Digital outputs" object after the
// next cycles, inputs set on the module come back in 0x3606, and port 17 (the simulated
// board) loops back.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <cstring>
#include <string>

#include "../motion/robot_on_bus_fixture.h"
#include "dispatcher/cmd_parsing.h"
#include "io/io_checkout.h"
#include "io/logical_io.h"
#include "pendant/cmd_list.h"
#include "source_paths.h"

namespace {

using namespace busrobot;

constexpr size_t kIoModule = 6;  // bus position of the IO module

class IoOnBus : public RobotOnBus {
protected:
    ~IoOnBus() override { resetIoLayer(); }

    static void dispatch(int code, const std::string& text)
    {
        CmdNode node;
        node.command = code;
        node.length = static_cast<int>(text.size());
        node.data.reset(new char[text.size() + 1]);
        std::memcpy(node.data.get(), text.c_str(), text.size() + 1);
        Dispatcher::get().dispatch(node);
    }
    // The last reply of the code the dispatcher sent.
    Json::Value lastReply(int code)
    {
        Json::Value v;
        const std::string head = std::to_string(code) + " ";
        for (const std::string& f : m_pendant.frames())
            if (f.rfind(head, 0) == 0) Json::Reader().parse(f.substr(head.size()), v);
        return v;
    }
};

TEST_F(IoOnBus, OutputsReachTheModuleAndInputsComeBack)
{
    testsupport::writeFile(std::string("eni/") + kEni,
                           testsupport::readFile(std::string(ROBOT_SOURCE_DIR) + "/eni/setups/" + kEni));
    ASSERT_EQ(startEcMaster(), 0);
    SlaveManager::getInstance()->setSimuIoCount(1);
    resetIoLayer();
    IO_Extension_Checkout();
    ASSERT_EQ(ioLayerState().boards.size(), 2u);

    dispatch(0x3601, R"({"port":3,"status":1})");
    int64_t value = 0;
    EXPECT_TRUE(waitUntil([&] { return m_bus.getObject(kIoModule, 0x7011, 0, value) && (value & 0x4) != 0; })) << value;

    ASSERT_TRUE(m_bus.setObject(kIoModule, 0x6001, 0, 0x0011));
    ASSERT_TRUE(waitUntil([] { return Dig_IO_Read_In(5) == 1; }));
    dispatch(0x3605, "");
    const Json::Value in = lastReply(0x3606)["status"];
    ASSERT_EQ(in.size(), 32u);
    EXPECT_EQ(in[0].asInt(), 1);
    EXPECT_EQ(in[4].asInt(), 1);
    EXPECT_EQ(in[16].asInt(), 0);

    dispatch(0x3601, R"({"port":17,"status":1})");
    dispatch(0x3605, "");
    EXPECT_EQ(lastReply(0x3606)["status"][16].asInt(), 1);
    dispatch(0x3602, "");
    const Json::Value out = lastReply(0x3603)["status"];
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(out[2].asInt(), 1);
    EXPECT_EQ(out[16].asInt(), 1);
}

}  // namespace
