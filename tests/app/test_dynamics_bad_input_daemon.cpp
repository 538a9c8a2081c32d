// Not-a-number, infinite, huge and out-of-range values in the dynamics' pendant requests:
// each is refused, nothing is written and the daemon goes on answering.
#include <json/value.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "robot_session.h"

namespace {

using daemontest::PendantSession;
using daemontest::RobotdEndToEnd;

// Logged by every write of the model file through a dynamics request.
const char* const kBadInputModelWritten = "修改机器人1的机器人模型参数文件";

class DynamicsBadInputDaemon : public RobotdEndToEnd {
protected:
    int occurrences(const std::string& text) const { return daemontest::occurrences(logSinceLaunch(), text); }
};

std::string badTwelve(const char* first) { return std::string("[") + first + ",0,0,0,0,0,0,0,0,0,0,0]"; }

TEST_F(DynamicsBadInputDaemon, BadValuesAreRefusedAndWriteNothing)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    ASSERT_EQ(::mkdir(path("dragPos").c_str(), 0755), 0);
    ASSERT_TRUE(testsupport::writeFile(path("dragPos/abc"), "1\t2\t3\t4\t5\t6\n1\t2\t3\t4\t5\t6.5\n"));
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    const std::string modelBefore = testsupport::readFile(path("config/Robot_A.json"));
    const std::string pathBefore = testsupport::readFile(path("dragPos/abc"));
    const Json::Value listBefore = pendant.ask(0x7501, "", 0x7502);
    ASSERT_FALSE(modelBefore.empty());

    const std::string p1 = R"({"joint_num":1,"Dyna_Param":)";
    const std::string drag = R"({"DecareLimit":2.5,"JointVelLimit":100,"frictionOffset":[0,0,0,0,0,0],"drag_mode":0})";
    const auto dragWith = [&](const std::string& key, const std::string& value) {
        std::string text = drag;
        const size_t at = text.find("\"" + key + "\":") + key.size() + 3;
        const size_t end = text.find_first_of(",}", text[at] == '[' ? text.find(']', at) : at);
        return text.replace(at, end - at, value);
    };
    const std::vector<std::pair<uint16_t, std::string>> cases = {
        // Joint parameters: the row and the twelve values.
        {0x7401, p1 + badTwelve("1e309") + "}"},
        {0x7401, p1 + badTwelve("-1e309") + "}"},
        {0x7401, p1 + badTwelve("NaN") + "}"},
        {0x7401, p1 + badTwelve("\"NaN\"") + "}"},
        {0x7401, R"({"joint_num":1e309,"Dyna_Param":)" + badTwelve("0") + "}"},
        {0x7401, R"({"joint_num":6,"Dyna_Param":)" + badTwelve("0") + "}"},
        {0x7401, R"({"joint_num":-1,"Dyna_Param":)" + badTwelve("0") + "}"},
        {0x7401, R"({"joint_num":1e9,"Dyna_Param":)" + badTwelve("0") + "}"},
        // The switches.
        {0x7406, R"({"switch":1e309})"},
        {0x7406, R"({"restrart_switch":"Infinity"})"},
        {0x7406, R"({"switch":Infinity})"},
        // Collision thresholds.
        {0x7409, R"({"Co_De_para":[50,50,1e309,50,50,50]})"},
        {0x7409, R"({"Co_De_para":[50,50,-1e309,50,50,50]})"},
        {0x7409, R"({"Co_De_para":[50,50,"NaN",50,50,50]})"},
        {0x7409, R"({"Co_De_para":[50,50,-5,50,50,50]})"},
        // Torque feed-forward.
        {0x740c, R"({"torqFeedback":1e309})"},
        {0x740c, R"({"torqFeedback":"NaN"})"},
        // The identification trajectory.
        {0x7601, R"({"traSize":1e309,"traVel":100})"},
        {0x7601, R"({"traSize":50,"traVel":-1e309})"},
        {0x7601, R"({"traSize":"NaN","traVel":100})"},
        {0x7601, R"({"traSize":1e300,"traVel":100})"},
        {0x7601, R"({"traSize":50,"traVel":-5})"},
        // Drag settings.
        {0x7504, dragWith("DecareLimit", "1e309")},
        {0x7504, dragWith("DecareLimit", "-1")},
        {0x7504, dragWith("DecareLimit", "\"NaN\"")},
        {0x7504, dragWith("JointVelLimit", "-1e309")},
        {0x7504, dragWith("JointVelLimit", "-5")},
        {0x7504, dragWith("JointVelLimit", "0")},
        {0x7504, dragWith("JointVelLimit", "1e300")},
        {0x7504, dragWith("frictionOffset", "[0,0,1e309,0,0,0]")},
        {0x7504, dragWith("frictionOffset", "[0,0,\"NaN\",0,0,0]")},
        {0x7504, dragWith("drag_mode", "1e309")},
        {0x7504, dragWith("drag_mode", "7")},
        {0x7504, dragWith("drag_mode", "-1")},
        // Recording.
        {0x7507, R"({"SamplingInterval":1e309,"MaxSamplingNum":10,"Start":false})"},
        {0x7507, R"({"SamplingInterval":-1e309,"MaxSamplingNum":10,"Start":false})"},
        {0x7507, R"({"SamplingInterval":-0.03,"MaxSamplingNum":10,"Start":false})"},
        {0x7507, R"({"SamplingInterval":1e300,"MaxSamplingNum":10,"Start":false})"},
        {0x7507, R"({"SamplingInterval":"NaN","MaxSamplingNum":10,"Start":false})"},
        {0x7507, R"({"SamplingInterval":0.03,"MaxSamplingNum":1e309,"Start":false})"},
        {0x7507, R"({"SamplingInterval":0.03,"MaxSamplingNum":-5,"Start":false})"},
        {0x7507, R"({"SamplingInterval":NaN,"MaxSamplingNum":10,"Start":false})"},
        {0x7507, R"({"Start":1e309})"},
        // Replay, save and delete.
        {0x750c, R"({"trajName":"abc","vel":1e309})"},
        {0x750c, R"({"trajName":"abc","vel":-1e309})"},
        {0x750c, R"({"trajName":1e309,"vel":100})"},
        {0x750c, R"({"trajName":"abc","vel":Infinity})"},
        {0x750d, R"({"TrajName":1e309})"},
        {0x750d, R"({"TrajName":NaN})"},
        {0x750e, R"({"TrajName":-1e309})"},
        {0x750e, R"({"TrajName":Infinity})"},
        // The drag input.
        {0x750f, R"({"mode":1e309,"port":17,"value":1})"},
        {0x750f, R"({"mode":2,"port":1e309,"value":1})"},
        {0x750f, R"({"mode":2,"port":17,"value":-1e309})"},
        {0x750f, R"({"mode":2,"port":-5,"value":1})"},
        {0x750f, R"({"mode":7,"port":17,"value":1})"},
        {0x750f, R"({"mode":2,"port":17,"value":5})"},
        {0x750f, R"({"mode":2,"port":17,"value":NaN})"},
    };
    const int writes = occurrences(kBadInputModelWritten);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " " + c.second);
        // Each case against the state before it, so that one write does not fail the later ones.
        const int writesBefore = occurrences(kBadInputModelWritten);
        const std::string fileBefore = testsupport::readFile(path("config/Robot_A.json"));
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(c.first, c.second));
        // The refusal: 0x63b4 with the request's code.
        EXPECT_TRUE(pendant.waitFrame(
            0x2b03, mark,
            [&](const Json::Value& v) { return v["code"].asInt() == 0x63b4 && v["param"][0].asInt() == c.first; },
            5000));
        // Still answering, and the answer comes after the request was handled.
        EXPECT_TRUE(pendant.ask(0x740a, "", 0x740b).isMember("Co_De_para"));
        EXPECT_EQ(occurrences(kBadInputModelWritten), writesBefore);
        EXPECT_TRUE(testsupport::readFile(path("config/Robot_A.json")) == fileBefore);
    }
    // Nothing written later either, by the file cache or a task.
    EXPECT_EQ(pendant.ask(0x7501, "", 0x7502), listBefore);
    EXPECT_FALSE(pendant.ask(0x7508, "", 0x7509)["Start"].asBool());
    EXPECT_EQ(pendant.framesOf(0x7609).size(), 0u);
    stopDaemon();
    EXPECT_EQ(occurrences(kBadInputModelWritten), writes) << logSinceLaunch();
    EXPECT_TRUE(testsupport::readFile(path("config/Robot_A.json")) == modelBefore);
    EXPECT_EQ(testsupport::readFile(path("dragPos/abc")), pathBefore);
}

// A sampling interval edited into the model file by hand, too long for the sampler to hear a
// stop: the recording is refused when it starts, the file stays as it is.
TEST_F(DynamicsBadInputDaemon, AHugeSamplingIntervalInTheModelFileRecordsNothing)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    Json::Value model;
    ASSERT_TRUE(daemontest::readJson(path("config/Robot_A.json"), model));
    model["Dynamic"]["SamplingInterval"] = 1e6;
    model["Dynamic"]["MaxSamplingNum"] = 5;
    ASSERT_TRUE(daemontest::writeJson(path("config/Robot_A.json"), model));
    const std::string modelBefore = testsupport::readFile(path("config/Robot_A.json"));
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    // Teach mode, the servo on with the deadman.
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
    bool on = false;
    for (int attempt = 0; attempt < 10 && !on; ++attempt) {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 2000);
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
        on = pendant.waitFrame(0x2003, mark, daemontest::servoStatus(3), 5000);
    }
    ASSERT_TRUE(on) << logSinceLaunch();

    const int writes = occurrences(kBadInputModelWritten);
    ASSERT_TRUE(pendant.send(0x7507, R"({"Start":true})"));
    EXPECT_TRUE(waitForLog("拖拽轨迹采样参数无效", 10000)) << logSinceLaunch();
    EXPECT_TRUE(daemontest::waitFor([&] { return !pendant.ask(0x7508, "", 0x7509)["Start"].asBool(); }, 10000));
    EXPECT_FALSE(pendant.ask(0x750a, "", 0x750b)["record"].asBool());
    stopDaemon();
    EXPECT_EQ(occurrences(kBadInputModelWritten), writes);
    EXPECT_TRUE(testsupport::readFile(path("config/Robot_A.json")) == modelBefore);
}

// --- A run ended from outside ---

// How the operator ends a safety check run while the arm moves (the servo off is refused then).
enum class RunEnd { Stop, ModeChange, ServoOff, PendantLost };

class IdentificationEndDaemon : public DynamicsBadInputDaemon, public ::testing::WithParamInterface<RunEnd> {
protected:
    static std::vector<double> jointsOf(PendantSession& pendant)
    {
        const Json::Value at = pendant.ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03);
        std::vector<double> out;
        for (Json::ArrayIndex j = 0; j < at["pos"].size() && j < 6; ++j) out.push_back(at["pos"][j].asDouble());
        return out;
    }
    static bool moved(const std::vector<double>& a, const std::vector<double>& b, double by)
    {
        if (a.size() != b.size()) return true;
        for (size_t j = 0; j < a.size(); ++j)
            if (std::fabs(a[j] - b[j]) > by) return true;
        return false;
    }
};

TEST_P(IdentificationEndDaemon, TheSafetyCheckEndsHeldWithTheFilesAsTheyWere)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    const std::string modelBefore = testsupport::readFile(path("config/Robot_A.json"));
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 10000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.send(0x7601, R"({"traSize":50,"traVel":100})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x7609, mark, [](const Json::Value&) { return true; }, 30000))
        << logSinceLaunch();
    const int writes = occurrences(kBadInputModelWritten);

    // The check's run under way: servo on and the arm moving.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7604, ""));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(3), 30000)) << logSinceLaunch();
    const std::vector<double> start = jointsOf(pendant);
    ASSERT_TRUE(daemontest::waitFor([&] { return moved(jointsOf(pendant), start, 0.01); }, 30000)) << logSinceLaunch();

    mark = pendant.count();
    PendantSession again;
    PendantSession* now = &pendant;
    switch (GetParam()) {
    case RunEnd::Stop: ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":1})")); break;
    case RunEnd::ModeChange: ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})")); break;
    case RunEnd::ServoOff:
        // Refused while the run moves the arm (0x1004): the check goes on to its end.
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":0})"));
        EXPECT_TRUE(pendant.waitFrame(
            0x2b04, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x1004; }, 10000));
        break;
    case RunEnd::PendantLost:
        pendant.disconnect();
        ASSERT_TRUE(again.connect(30000));
        now = &again;
        break;
    }
    const bool finishes = GetParam() == RunEnd::ServoOff;
    const std::string ended = finishes ? "辨识轨迹安全检测完成" : "辨识中止";
    ASSERT_TRUE(daemontest::waitFor(
        [&] {
            now->keepAlive();
            return occurrences(ended) > 0;
        },
        120000))
        << logSinceLaunch();
    EXPECT_TRUE(
        daemontest::waitFor([&] { return now->ask(0x2002, R"({"robot":1})", 0x2003)["status"].asInt() != 3; }, 20000))
        << logSinceLaunch();
    // Held: no joint moves over half a second once the servo is off.
    const std::vector<double> held = jointsOf(*now);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < until) {
        EXPECT_FALSE(moved(jointsOf(*now), held, 1e-6));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // No drive left torque mode behind (the check never leaves position mode).
    EXPECT_EQ(occurrences("进入拖拽模式"), 0);
    EXPECT_EQ(now->framesOf(0x7605).empty(), !finishes);
    now->disconnect();
    stopDaemon();
    EXPECT_EQ(occurrences(kBadInputModelWritten), writes) << logSinceLaunch();
    EXPECT_TRUE(testsupport::readFile(path("config/Robot_A.json")) == modelBefore);
}

INSTANTIATE_TEST_SUITE_P(Ends, IdentificationEndDaemon,
                         ::testing::Values(RunEnd::Stop, RunEnd::ModeChange, RunEnd::ServoOff, RunEnd::PendantLost),
                         [](const ::testing::TestParamInfo<RunEnd>& info) {
                             switch (info.param) {
                             case RunEnd::Stop: return std::string("Stop");
                             case RunEnd::ModeChange: return std::string("ModeChange");
                             case RunEnd::ServoOff: return std::string("ServoOff");
                             case RunEnd::PendantLost: return std::string("PendantLost");
                             }
                             return std::string("Other");
                         });

}  // namespace
