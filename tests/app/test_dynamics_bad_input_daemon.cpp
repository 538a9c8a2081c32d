// Not-a-number, infinite, huge and out-of-range values in the dynamics' pendant requests:
// each is refused, nothing is written and the daemon goes on answering.
#include <dirent.h>
#include <json/value.h>
#include <sys/stat.h>

#include <cstdlib>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "robot_session.h"
#include "source_paths.h"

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
// stop: the section is set aside at start with the file's message (the file as it was kept
// beside it), so a recording samples at the section's default and ends when asked.
TEST_F(DynamicsBadInputDaemon, AHugeSamplingIntervalInTheModelFileIsSetAsideAtStart)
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
    EXPECT_TRUE(pendant.waitFrame(
        0x2b03, 0, [](const Json::Value& v) { return v["code"].asInt() == 0x4002; }, 10000))
        << logSinceLaunch();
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

    ASSERT_TRUE(pendant.send(0x7507, R"({"Start":true})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return pendant.ask(0x7508, "", 0x7509)["Start"].asBool(); }, 10000));
    // The sampler's own report of its end follows the stop.
    const size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7507, R"({"Start":false})"));
    Json::Value report;
    EXPECT_TRUE(pendant.waitFrame(
        0x7509, mark,
        [&](const Json::Value& v) {
            report = v;
            return !v["Start"].asBool() && v.isMember("MaxSamplingNum");
        },
        10000))
        << logSinceLaunch();
    EXPECT_DOUBLE_EQ(report["SamplingInterval"].asDouble(), 0.03);
    EXPECT_EQ(report["MaxSamplingNum"].asInt(), 300);
    EXPECT_EQ(occurrences("拖拽轨迹采样参数无效"), 0);
    stopDaemon();
    // The file as it was, for the operator; the file itself with the section's defaults.
    DIR* dir = ::opendir(path("config").c_str());
    ASSERT_NE(dir, nullptr);
    std::string kept;
    while (const dirent* e = ::readdir(dir))
        if (std::string(e->d_name).rfind("Robot_A.json.damaged-", 0) == 0) kept = e->d_name;
    ::closedir(dir);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(testsupport::readFile(path("config/" + kept)), modelBefore);
    ASSERT_TRUE(daemontest::readJson(path("config/Robot_A.json"), model));
    EXPECT_DOUBLE_EQ(model["Dynamic"]["SamplingInterval"].asDouble(), 0.03);
    EXPECT_EQ(model["Dynamic"]["MaxSamplingNum"].asInt(), 300);
}

// --- A run ended from outside ---

// How the operator ends a safety check run while the arm moves (the servo off is refused then).
enum class RunEnd { Stop, ModeChange, ServoOff, PendantLost };

const RunEnd kRunEnds[] = {RunEnd::Stop, RunEnd::ModeChange, RunEnd::ServoOff, RunEnd::PendantLost};

std::string runEndName(const ::testing::TestParamInfo<RunEnd>& info)
{
    switch (info.param) {
    case RunEnd::Stop: return "Stop";
    case RunEnd::ModeChange: return "ModeChange";
    case RunEnd::ServoOff: return "ServoOff";
    case RunEnd::PendantLost: return "PendantLost";
    }
    return "Other";
}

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
    // The check looks at the run half a second after its start and polls it from then on: an
    // end before that look is a run that did not start, which leaves the servo as it is. The
    // end comes a second after the run began, however late a loaded machine began it.
    ASSERT_TRUE(waitForLog("机器人1开始单步运行作业文件", 30000)) << logSinceLaunch();
    std::this_thread::sleep_for(std::chrono::seconds(1));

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

INSTANTIATE_TEST_SUITE_P(Ends, IdentificationEndDaemon, ::testing::ValuesIn(kRunEnds), runEndName);

// --- A drag ended from outside ---

Json::Value dragEndNumbers(const std::vector<double>& v)
{
    Json::Value out(Json::arrayValue);
    for (double x : v) out.append(x);
    return out;
}

// The drag tests' set-up: an identified R_GENERAL_6S_1 arm on drives that take a target
// torque, a plant whose gravity equals the identified one, and a hand pushing joint 2.
class DragEndDaemon : public IdentificationEndDaemon {
protected:
    void TearDown() override
    {
        ::unsetenv("ROBOTD_SIM_PLANT");
        IdentificationEndDaemon::TearDown();
    }
    void prepareDrag()
    {
        static const std::vector<double> gravity = {3, 5, 20, 4, 30, 6, 12, 2, 7, 1, 3, 0.5, 2};
        prepareSixAxisRobot();
        if (HasFatalFailure()) return;
        Json::Value ctl;
        ASSERT_TRUE(daemontest::readJson(path("config/controller.json"), ctl));
        ctl["robot"][0]["robotType"] = "R_GENERAL_6S_1";
        for (Json::ArrayIndex k = 0; k < 6; ++k) ctl["slave"]["type"][k] = "MAXSINE_SERVO";
        ASSERT_TRUE(daemontest::writeJson(path("config/controller.json"), ctl));
        std::string eni = testsupport::readFile(std::string(ROBOT_SOURCE_DIR) + "/eni/setups/" + daemontest::kEniName);
        const std::string from = "<VendorId>#x00000748</VendorId>\n        <ProductCode>#x00000000</ProductCode>";
        const std::string to = "<VendorId>#x000007DD</VendorId>\n        <ProductCode>#x00000001</ProductCode>";
        for (size_t at = eni.find(from); at != std::string::npos; at = eni.find(from, at + to.size()))
            eni.replace(at, from.size(), to);
        ASSERT_TRUE(testsupport::writeFile(path("eni/eni-maxsine-6-korval_IO_A1-1-1000.xml"), eni));
        Json::Value model;
        ASSERT_TRUE(daemontest::readJson(path("config/Robot_A.json"), model));
        model["robotType"] = "R_GENERAL_6S_1";
        model["drag_mode"] = 2;
        Json::Value& dyn = model["Dynamic"];
        dyn["beta"] = dragEndNumbers(std::vector<double>(64, 1.0));
        static const char* const keys[13] = {"axis1_para1", "axis1_para2", "axis2_para1", "axis2_para2", "axis2_para3",
                                             "axis3_para1", "axis3_para2", "axis4_para1", "axis4_para2", "axis5_para1",
                                             "axis5_para2", "axis6_para1", "axis6_para2"};
        for (int k = 0; k < 13; ++k) dyn[keys[k]] = gravity[static_cast<size_t>(k)];
        dyn["torq_f"] = dragEndNumbers(std::vector<double>(12, 2.0));
        dyn["alreadyIden"] = true;
        dyn["dragMode"] = 0;
        dyn["JointVelLimit"] = 100;
        ASSERT_TRUE(daemontest::writeJson(path("config/Robot_A.json"), model));
        Json::Value plant;
        plant["beta"] = dragEndNumbers(std::vector<double>(64, 0.0));
        plant["disturbance"] = dragEndNumbers(std::vector<double>(6, 0.0));
        plant["gravity"] = dragEndNumbers(gravity);
        plant["hand"] = dragEndNumbers({0, 200, 0, 0, 0, 0});
        ASSERT_TRUE(daemontest::writeJson(path("plant.json"), plant));
        ASSERT_EQ(::setenv("ROBOTD_SIM_PLANT", path("plant.json").c_str(), 1), 0);
    }
    static int teachTypeOf(PendantSession& pendant) { return pendant.ask(0x2105, "", 0x2106)["teachType"].asInt(); }
    // The servo on with the deadman, as the operator does to drag.
    void servoOn(PendantSession& pendant)
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            const size_t mark = pendant.count();
            ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
            ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
            pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 2000);
            ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
            if (pendant.waitFrame(0x2003, mark, daemontest::servoStatus(3), 5000)) return;
        }
        FAIL() << "servo not on" << logSinceLaunch();
    }
};

TEST_P(DragEndDaemon, TheArmHoldsAndTheFilesStayAsTheyWere)
{
    prepareDrag();
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    const std::string modelBefore = testsupport::readFile(path("config/Robot_A.json"));
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 10000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.send(0x2104, R"({"teachType":1})"));
    for (int j = 1; j <= 6; ++j) {
        const std::string line = "关节" + std::to_string(j) + "进入拖拽模式";
        ASSERT_TRUE(daemontest::waitFor([&] { return occurrences(line) >= 1; }, 20000)) << logSinceLaunch();
    }
    servoOn(pendant);
    if (HasFatalFailure()) return;
    // The hand moves joint 2: the drag is under way.
    const std::vector<double> start = jointsOf(pendant);
    ASSERT_TRUE(daemontest::waitFor([&] { return moved(jointsOf(pendant), start, 1.0); }, 20000)) << logSinceLaunch();
    const int writes = occurrences(kBadInputModelWritten);

    PendantSession again;
    PendantSession* now = &pendant;
    switch (GetParam()) {
    case RunEnd::Stop: ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":1})")); break;
    case RunEnd::ModeChange: ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})")); break;
    case RunEnd::ServoOff: ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":0})")); break;
    case RunEnd::PendantLost:
        pendant.disconnect();
        ASSERT_TRUE(again.connect(30000));
        now = &again;
        break;
    }
    // The servo off and the arm held although the hand still pushes joint 2.
    EXPECT_TRUE(
        daemontest::waitFor([&] { return now->ask(0x2002, R"({"robot":1})", 0x2003)["status"].asInt() != 3; }, 20000))
        << logSinceLaunch();
    const auto heldFor = [&](int ms) {
        const std::vector<double> held = jointsOf(*now);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            EXPECT_FALSE(moved(jointsOf(*now), held, 0.05));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    heldFor(500);
    // A mode change or a stop ends the drag: every drive back in position mode, so that with
    // the servo on again in teach mode the hand moves nothing. The servo off and a lost pendant
    // keep the drag chosen (the servo goes on again to drag, as at its start).
    if (GetParam() == RunEnd::ModeChange || GetParam() == RunEnd::Stop) {
        EXPECT_TRUE(daemontest::waitFor([&] { return teachTypeOf(*now) == 0; }, 20000)) << logSinceLaunch();
        ASSERT_TRUE(now->send(0x2101, R"({"mode":0})"));
        servoOn(*now);
        if (HasFatalFailure()) return;
        heldFor(500);
        EXPECT_EQ(teachTypeOf(*now), 0);
    }
    now->disconnect();
    stopDaemon();
    EXPECT_EQ(occurrences(kBadInputModelWritten), writes) << logSinceLaunch();
    EXPECT_TRUE(testsupport::readFile(path("config/Robot_A.json")) == modelBefore);
}

// The stop key ends a drag too: the arm no longer floats under the hand.
INSTANTIATE_TEST_SUITE_P(Ends, DragEndDaemon, ::testing::ValuesIn(kRunEnds), runEndName);

}  // namespace
