// The remote-IO and 3D-mouse pages through the command channel with the controller's remote
// control installed.
#include <gtest/gtest.h>
#include <json/value.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dispatcher_fixture.h"
#include "foundation/config/controller_file.h"
#include "foundation/config/global_file.h"
#include "foundation/config/json_file.h"
#include "remote/io_control.h"
#include "remote/remote_control.h"
#include "robot/remote_hooks.h"

namespace {

using dsptest::Frame;
using dsptest::Request;

// Builds the set-up that the handlers under test read from: the global file, the installed remote
// control and IO-control records for two robots. That two is why robot 2 is accepted and robot 3
// refused below.
class RemoteCommands : public dsptest::DispatcherTest {
protected:
    void SetUp() override
    {
        dsptest::DispatcherTest::SetUp();
        ::mkdir("config", 0755);
        createGlobalFile(GLOBAL_FILE_PATH);
        // The records are created before loadIOControlData() reads them, so the order of these
        // calls matters.
        installRemoteControl();
        createIoControlRecords(2);
        loadIOControlData();
    }
    void TearDown() override
    {
        // What SetUp added on top of the base fixture is taken away first, while the base fixture
        // is still in place.
        installRemoteHooks(nullptr);
        clearIoControlRecords();
        dsptest::DispatcherTest::TearDown();
    }
    bool paramError(const std::vector<Frame>& frames)
    {
        return refusal(frames).find("Param error") != std::string::npos;
    }
    // Gives the first frame with this command, or a null value when none came. jsoncpp reads a
    // null value as 0, "" or size 0, so only an expectation of something else proves that the
    // reply arrived.
    static Json::Value replyOf(const std::vector<Frame>& frames, int code)
    {
        for (const Frame& f : frames)
            if (f.command == code) return dsptest::parse(f.data);
        return Json::Value();
    }
};

TEST_F(RemoteCommands, RobotNumbersOutsideTheCellAreParamErrors)
{
    // The last entry is a JSON string, so the body becomes {"robot":"x"} and the type is tested as
    // well as the range.
    for (const char* robot : {"0", "3", "-1", "\"x\""}) {
        SCOPED_TRACE(robot);
        const std::string body = std::string(R"({"robot":)") + robot + "}";
        EXPECT_TRUE(paramError(exchange({0x2f02, body})));
        EXPECT_TRUE(paramError(exchange({0x2f05, body})));
        EXPECT_TRUE(paramError(exchange({0x2f1b, body})));
    }
    const Json::Value reply = replyOf(exchange({0x2f02, R"({"robot":2})"}), 0x2f03);
    EXPECT_EQ(reply["robot"].asInt(), 2);
    EXPECT_EQ(reply["program"].size(), 10u);
}

TEST_F(RemoteCommands, SafeDeviationTooLargeIsReportedThenRefused)
{
    // The third deviation, -11, is too large, while the 10 sent further down is accepted. The
    // specific message 0x4219 has to come before the general refusal.
    const std::vector<Frame> refused =
        exchange({0x2f15, R"({"robot":1,"deviation":[0,0,-11,0,0,0,0],"deviationSync":[0,0,0,0,0]})"});
    ASSERT_FALSE(messageCodes(refused).empty());
    EXPECT_EQ(messageCodes(refused).front(), 0x4219);
    EXPECT_TRUE(paramError(refused));
    const std::vector<Frame> kept =
        exchange({0x2f15, R"({"robot":1,"deviation":[10,0,0,0,0,0,0],"deviationSync":[50,0,0,0,0]})"});
    EXPECT_TRUE(messageCodes(kept).empty());
    // Read back with a separate query, so the values come from what was stored and not from an
    // echo of the change.
    const Json::Value reset = replyOf(exchange({0x2f05, R"({"robot":1})"}), 0x2f06);
    EXPECT_DOUBLE_EQ(reset["deviation"][0].asDouble(), 10.0);
    EXPECT_DOUBLE_EQ(reset["deviationSync"][0].asDouble(), 50.0);
}

TEST_F(RemoteCommands, ResetListTypesAndQueueReport)
{
    // The two commands accept different types: the query refuses 4, and the change refuses 0
    // although its lists are well formed.
    EXPECT_TRUE(paramError(exchange({0x2f0e, R"({"robot":1,"type":4})"})));
    EXPECT_TRUE(paramError(exchange({0x2f0d, R"({"robot":1,"type":0,"value":[1],"enable":[1]})"})));
    const Json::Value list = replyOf(exchange({0x2f0e, R"({"robot":1,"type":2})"}), 0x2f0f);
    EXPECT_EQ(list["value"].size(), 128u);
    const Json::Value queue = replyOf(exchange({0x2f1b, R"({"robot":1})"}), 0x2f1c);
    // An absent name would also read as "", so the array check below is what shows that a queue
    // report came.
    EXPECT_EQ(queue["current"]["name"].asString(), "");
    // Nothing queued: an empty list.
    ASSERT_TRUE(queue["queue"].isArray());
    EXPECT_EQ(queue["queue"].size(), 0u);
}

TEST_F(RemoteCommands, ThreeDMouseWithoutDeviceObject)
{
    // No object yet: a zero calibration fails with 0x4330 alone; tagging and leaving the page
    // do nothing.
    const std::vector<Frame> zero = exchange({0x7304, ""});
    EXPECT_EQ(messageCodes(zero), std::vector<int>{0x4330});
    EXPECT_TRUE(exchange({0x730a, "not json"}).empty());
    EXPECT_TRUE(exchange({0x7307, R"({"axis":2})"}).empty());
    EXPECT_TRUE(exchange({0x7307, R"({"axis":5})"}).empty());
    // The type of axis is checked even without the object: the string "2" is refused, where the
    // number 5 above draws no frame.
    EXPECT_TRUE(paramError(exchange({0x7307, R"({"axis":"2"})"})));
    // No controller file: the settings queries report 0x4111, the tag flags nothing.
    EXPECT_EQ(messageCodes(exchange({0x7302, ""})), std::vector<int>{0x4111});
    EXPECT_TRUE(exchange({0x7308, ""}).empty());

    createControllerFile(CONTROLLER_FILE_PATH);
    Json::Value ctl;
    jsonutil::readJsonFile(CONTROLLER_FILE_PATH, ctl);
    // A stored 2 comes back as 1, so the reply carries a flag and not the number in the file.
    // zTagged is not written here and reads 0.
    ctl["3DMouse"]["xTagged"] = 2;
    jsonutil::writeJsonFile(CONTROLLER_FILE_PATH, ctl);
    const Json::Value flags = replyOf(exchange({0x7308, ""}), 0x7309);
    EXPECT_EQ(flags["xTagged"].asInt(), 1);
    EXPECT_EQ(flags["zTagged"].asInt(), 0);
    // The first save creates the object and leaves the file as it was.
    const std::string before = testsupport::readFile(CONTROLLER_FILE_PATH);
    exchange({0x7301, R"({"mouseSen":[100,100,100,100]})"});
    EXPECT_EQ(testsupport::readFile(CONTROLLER_FILE_PATH), before);
    // The same body again, now that the object exists. The query after it must find the
    // sensitivities.
    exchange({0x7301, R"({"mouseSen":[100,100,100,100]})"});
    const Json::Value settings = replyOf(exchange({0x7302, ""}), 0x7303);
    EXPECT_DOUBLE_EQ(settings["mouseSen"][2].asDouble(), 100.0);
    EXPECT_EQ(settings["ABC"].asInt(), 4);
}

}  // namespace
