// The IO function texts and the list the pendant shows beside each port.
#include <gtest/gtest.h>
#include <json/value.h>

#include <sys/stat.h>

#include "foundation/messages/message_table.h"
#include "io/io_function_table.h"
#include "io_fixture.h"
#include "temp_dir.h"

namespace {

// Every test starts with an empty function table and one board of 16 inputs and 16 outputs. The
// table and the language are global, so the destructor puts both back.
class IoFunctions : public iotest::IoLayerTest {
protected:
    IoFunctions() : m_dir(true)
    {
        clearIoFunctions();
        // Language 1 gives the English texts and 0 the Chinese ones.
        currentLanguage = 1;
        m_board = iotest::korval();
        checkout({m_board.get()});
    }
    ~IoFunctions() override
    {
        clearIoFunctions();
        currentLanguage = 0;
    }

    testsupport::TempDir m_dir;
    std::unique_ptr<iotest::Module> m_board;
};

TEST_F(IoFunctions, TextTableInBothLanguages)
{
    EXPECT_EQ(ioFunctionText(0), "Conveyor track : Work piece detect signal");
    EXPECT_EQ(ioFunctionText(66), "Weld: anti collision output");
    // The ids end at 66. One past the end and a negative id both give an empty text.
    EXPECT_EQ(ioFunctionText(67), "");
    EXPECT_EQ(ioFunctionText(-1), "");
    currentLanguage = 0;
    const struct {
        int id;
        const char* text;
    } rows[] = {{0, "传送带跟踪：工件检测信号"},
                {1, "视觉:机器人%i触发端口"},
                {17, "远程:机器人%i程序%i预约输出"},
                {39, "激光切割:水冷机故"},
                {43, "干涉区:机器人%i触发%i"},
                {53, "喷涂:机器人%i喷枪%i颜色%i"},
                {57, "焊接:起弧"},
                {66, "焊接:防碰撞输出"}};
    for (const auto& r : rows) EXPECT_EQ(ioFunctionText(r.id), r.text) << r.id;
    // The two arguments fill the placeholders of text 43 in order, robot first.
    EXPECT_EQ(interferenceFunctionName(1, 2), "干涉区:机器人1触发2");
}

TEST_F(IoFunctions, PortListJoinsTextsInByteOrder)
{
    // The code's high byte is the kind, 2 for outputs, and the low byte is the port from 1. 0x203
    // is output 3, found at index 2.
    setIoFunction("b function", 0x203);
    setIoFunction("a function", 0x203);
    setIoFunction("too high", 0x211);  // port 17 of 16
    setIoFunction("no port", 0x200);
    setIoFunction("an input", 0x101);
    Json::Value reply;
    ASSERT_TRUE(IO_Get_FunctionList(2, reply));
    ASSERT_EQ(reply["IOFunction"].size(), 16u);
    // The texts were set in the opposite order, so the sorting is visible. Each is followed by a
    // space, the last one too.
    EXPECT_EQ(reply["IOFunction"][2].asString(), "a function b function ");
    EXPECT_EQ(reply["IOFunction"][0].asString(), "");
    EXPECT_EQ(reply["type"].asInt(), 2);
    for (int kind : {0, 5, -1}) {
        Json::Value untouched;
        EXPECT_FALSE(IO_Get_FunctionList(kind, untouched)) << kind;
        EXPECT_TRUE(untouched.isNull());
    }
}

TEST_F(IoFunctions, VisionTriggerInputsComeFromTheVisionFile)
{
    ControllerState::get().m_robotSum = 2;
    ::mkdir("craft", 0755);
    ::mkdir("craft/vision", 0755);
    // The position in the list is the robot: robot 1 has port 4 and robot 2 port 3, so the texts
    // appear at indexes 3 and 2.
    ASSERT_TRUE(testsupport::writeFile("craft/vision/vision.json", R"({"vision":[{"IOPort":4},{"IOPort":3}]})"));
    Json::Value reply;
    ASSERT_TRUE(IO_Get_FunctionList(1, reply));
    EXPECT_EQ(reply["IOFunction"][3].asString(), "Vision:robot1 port triggered ");
    EXPECT_EQ(reply["IOFunction"][2].asString(), "Vision:robot2 port triggered ");
    // The text is registered without the list's trailing space.
    EXPECT_EQ(ioFunctionCode("Vision:robot2 port triggered"), 0x103);
}

TEST_F(IoFunctions, WithoutPortsTheListIsEmpty)
{
    resetIoLayer();
    setIoFunction("x", 0x201);
    Json::Value reply;
    ASSERT_TRUE(IO_Get_FunctionList(2, reply));
    // The reply must hold an empty array, not a null.
    EXPECT_TRUE(reply["IOFunction"].isArray());
    EXPECT_EQ(reply["IOFunction"].size(), 0u);
}

}  // namespace
