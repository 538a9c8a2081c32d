// Collision detection and the dynamics settings through the whole controller. A test plant
// on the simulated bus makes the drives report the torque of a rigid-body model (the same
// base parameters as the robot's model file) plus a disturbance the test switches on.
#include <json/value.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "robot_session.h"
#include "source_paths.h"

namespace {

using daemontest::parse;
using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::RobotdEndToEnd;
using daemontest::writeJson;
using Clock = std::chrono::steady_clock;

constexpr int kCollided = 0x4326;

// Base parameters of the plant and of the model: gravity, inertia and friction of a plausible arm.
std::vector<double> plantBeta()
{
    std::vector<double> beta(64, 0.0);
    beta[0] = 3.0;  // joint 1 inertia
    beta[1] = 5.0;  // Fv1
    beta[3] = 10.0;  // Off1
    beta[8] = 2.0;  // joint 2 inertia
    beta[9] = 20.0;  // MX2 group: gravity on joint 2
    beta[11] = 5.0;  // Fv2
    beta[19] = 10.0;  // MX3 group
    beta[20] = 5.0;
    beta[22] = 5.0;  // Fv3
    beta[41] = 1.0;  // MX5
    beta[52] = 0.5;  // MX6
    return beta;
}

Json::Value arrayOf(const std::vector<double>& v)
{
    Json::Value out(Json::arrayValue);
    for (double x : v) out.append(x);
    return out;
}

class DynamicsDaemon : public RobotdEndToEnd {
protected:
    void TearDown() override
    {
        ::unsetenv("ROBOTD_SIM_PLANT");
        RobotdEndToEnd::TearDown();
    }

    // The sample robot with the plant's parameters in its model file and a joint move of
    // about 6 s (joint 1 by 60 degrees at 10 %).
    void prepare()
    {
        prepareSixAxisRobot();
        if (HasFatalFailure()) return;
        Json::Value model;
        ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
        model["Dynamic"]["beta"] = arrayOf(plantBeta());
        ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));
        ASSERT_TRUE(
            testsupport::writeFile(path("job/R1/LONG.JBR"),
                                   "//DIR\n//JOB\n//NAME LONG\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                                   "P001 = 0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
                                   "P002 = 0,0,0,0,0,0,0,60,20,20,20,20,20,0\n"
                                   "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                                   "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                                   "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                   "MOVJ P002 VJ = 10 % PL = 0 ACC = 50 DEC = 50 0\nEND\n"));
        setDisturbance(0, 0.0);
        ASSERT_EQ(::setenv("ROBOTD_SIM_PLANT", path("plant.json").c_str(), 1), 0);
    }

    void setDisturbance(int joint, double value)
    {
        Json::Value plant;
        plant["beta"] = arrayOf(plantBeta());
        std::vector<double> d(6, 0.0);
        if (joint >= 1) d[static_cast<size_t>(joint - 1)] = value;
        plant["disturbance"] = arrayOf(d);
        // Written aside and renamed: the plant never reads half a file.
        ASSERT_TRUE(writeJson(path("plant.tmp"), plant));
        ASSERT_EQ(std::rename(path("plant.tmp").c_str(), path("plant.json").c_str()), 0);
    }

    // Collision detection on (and the restart as asked) with thresholds of 50.
    void switchOn(PendantSession& pendant, bool restart)
    {
        ASSERT_TRUE(pendant.send(0x7409, R"({"Co_De_para":[50,50,50,50,50,50]})"));
        ASSERT_TRUE(pendant.send(
            0x7406, std::string(R"({"switch":true,"restrart_switch":)") + (restart ? "true" : "false") + "}"));
        const Json::Value reply = pendant.ask(0x7407, "{}", 0x7408);
        ASSERT_TRUE(reply["switch"].asBool());
        ASSERT_EQ(reply["restrart_switch"].asBool(), restart);
    }

    void startLong(PendantSession& pendant, size_t& mark)
    {
        runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
        if (HasFatalFailure()) return;
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"LONG","suffixname":".JBR","line":1,"index":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(2), 10000)) << logSinceLaunch();
    }

    static std::vector<Json::Value> collisions(PendantSession& pendant, size_t from)
    {
        std::vector<Json::Value> out;
        const auto all = pendant.frames();
        for (size_t i = from; i < all.size(); ++i) {
            if (all[i].command != 0x2b03) continue;
            const Json::Value v = parse(all[i].data);
            if (v["code"].asInt() == kCollided) out.push_back(v);
        }
        return out;
    }
};

TEST_F(DynamicsDaemon, CleanRunRaisesNothingAndADisturbanceOnJointThreePausesTheJob)
{
    prepare();
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    switchOn(pendant, false);
    if (HasFatalFailure()) return;

    size_t mark = pendant.count();
    startLong(pendant, mark);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(0), 60000)) << logSinceLaunch();
    EXPECT_TRUE(collisions(pendant, mark).empty()) << logSinceLaunch();

    // Back to the start, then the disturbance 3 s into the move.
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/BACK.JBR"),
        "//DIR\n//JOB\n//NAME BACK\n//POS\n///NPOS 1,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
        "P001 = 0,0,0,0,0,0,0,0,0,0,0,0,0,0\n//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = "
        "[R_GENERAL_6S]\nDOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
        "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\nEND\n"));
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"BACK","suffixname":".JBR","line":1,"index":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(2), 10000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(0), 60000)) << logSinceLaunch();

    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"LONG","suffixname":".JBR","line":1,"index":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(2), 10000)) << logSinceLaunch();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    setDisturbance(3, 400.0);
    if (HasFatalFailure()) return;
    const Clock::time_point disturbed = Clock::now();
    ASSERT_TRUE(pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == kCollided; }, 10000))
        << logSinceLaunch();
    const double seconds = std::chrono::duration<double>(Clock::now() - disturbed).count();
    // Eight checks of five cycles and the model every ten cycles after the plant takes the
    // file (at once, the directory is watched): about 60 ms on an idle machine.
    EXPECT_LT(seconds, 0.3);
    RecordProperty("pause_latency_ms", static_cast<int>(seconds * 1000.0));
    const std::vector<Json::Value> first = collisions(pendant, mark);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]["param"][0].asInt(), 3) << daemontest::compact(first[0]);
    EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(1), 5000)) << logSinceLaunch();
    // The job stays paused: no second report.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_EQ(collisions(pendant, mark).size(), 1u);
}

TEST_F(DynamicsDaemon, AutomaticRestartResumesOnlyAfterACollision)
{
    prepare();
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    switchOn(pendant, true);
    if (HasFatalFailure()) return;

    size_t mark = pendant.count();
    startLong(pendant, mark);
    if (HasFatalFailure()) return;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    setDisturbance(3, 400.0);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == kCollided; }, 10000))
        << logSinceLaunch();
    const size_t paused = pendant.count();
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(1), 5000)) << logSinceLaunch();
    // While the disturbance lasts the job stays paused.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_FALSE(pendant.waitFrame(0x3d03, paused, daemontest::servoStatus(2), 10));
    setDisturbance(0, 0.0);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pendant.waitFrame(0x3d03, paused, daemontest::servoStatus(2), 20000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(0x3d03, paused, daemontest::servoStatus(0), 60000)) << logSinceLaunch();
    const Json::Value pos = pendant.ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03);
    EXPECT_NEAR(pos["pos"][0].asDouble(), 60.0, 0.01) << daemontest::compact(pos);

    // A job the operator pauses is never resumed by the restart.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"LONG","suffixname":".JBR","line":1,"index":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(2), 10000)) << logSinceLaunch();
    const size_t held = pendant.count();
    ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x3d03, held, daemontest::servoStatus(1), 10000)) << logSinceLaunch();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_FALSE(pendant.waitFrame(0x3d03, held, daemontest::servoStatus(2), 10));
    EXPECT_TRUE(collisions(pendant, mark).empty());
}

}  // namespace

namespace {

class DynamicsSettingsDaemon : public DynamicsDaemon {
protected:
    Json::Value storedDynamic()
    {
        Json::Value model;
        EXPECT_TRUE(readJson(path("config/Robot_A.json"), model));
        return model["Dynamic"];
    }
    // The file as stored once the dispatcher has answered a later query.
    Json::Value settled(PendantSession& pendant)
    {
        pendant.ask(0x740a, "", 0x740b);
        return storedDynamic();
    }
    std::vector<Json::Value> jointReplies(PendantSession& pendant)
    {
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(0x7402, ""));
        std::vector<Json::Value> out;
        for (int i = 0; i < 100 && out.size() < 6; ++i) {
            out.clear();
            const auto all = pendant.frames();
            for (size_t k = mark; k < all.size(); ++k)
                if (all[k].command == 0x7403) out.push_back(parse(all[k].data));
            if (out.size() < 6) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return out;
    }
};

TEST_F(DynamicsSettingsDaemon, RequestsEditTheDynamicSectionAndRefuseBadValues)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;

    // Joint parameters: set 0..5, reported 1..6.
    ASSERT_TRUE(pendant.send(0x7401, R"({"joint_num":1,"Dyna_Param":[1,2,3,4,5,6,7,8,9,10,11,12]})"));
    std::vector<Json::Value> joints = jointReplies(pendant);
    ASSERT_EQ(joints.size(), 6u);
    for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(joints[static_cast<size_t>(j)]["joint_num"].asInt(), j + 1);
        ASSERT_EQ(joints[static_cast<size_t>(j)]["Dyna_Param"].size(), 12u);
    }
    EXPECT_EQ(joints[1]["Dyna_Param"][11].asDouble(), 12.0);
    EXPECT_EQ(joints[0]["Dyna_Param"][11].asDouble(), 0.0);
    const Json::Value before = settled(pendant);
    ASSERT_TRUE(pendant.send(0x7401, R"({"joint_num":6,"Dyna_Param":[1,2,3,4,5,6,7,8,9,10,11,12]})"));
    EXPECT_EQ(settled(pendant), before);

    // Bad values: a parameter error, the file as it was, the daemon still answering.
    for (const auto& bad : std::vector<std::pair<uint16_t, const char*>>{
             {0x7401, R"({"joint_num":1,"Dyna_Param":[1,2,3,4,5,6,7,8,9,10,11]})"},
             {0x7401, R"({"joint_num":1,"Dyna_Param":"text"})"},
             {0x7401, R"({"joint_num":"one","Dyna_Param":[1,2,3,4,5,6,7,8,9,10,11,12]})"},
             {0x7409, R"({"Co_De_para":[50,50,-1,50,50,50]})"},
             {0x7409, R"({"Co_De_para":[50,50,"x",50,50,50]})"},
             {0x7409, R"({"Co_De_para":[50,50,50]})"},
             {0x7406, R"({"switch":"yes"})"},
             {0x740c, R"({"torqFeedback":1})"},
         }) {
        SCOPED_TRACE(bad.second);
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(bad.first, bad.second));
        EXPECT_EQ(settled(pendant), before);
        EXPECT_TRUE(pendant.waitFrame(
            0x2b03, mark, [](const Json::Value&) { return true; }, 5000));
    }

    ASSERT_TRUE(pendant.send(0x7409, R"({"Co_De_para":[10,20,30,40,50,60.5]})"));
    const Json::Value thresholds = pendant.ask(0x740a, "", 0x740b);
    ASSERT_EQ(thresholds["Co_De_para"].size(), 6u);
    EXPECT_EQ(thresholds["Co_De_para"][5].asDouble(), 60.5);
    // The model file goes to disk through the file cache, a moment after the reply.
    EXPECT_TRUE(daemontest::waitFor([&] { return storedDynamic()["Colli_Detec"][0].asDouble() == 10.0; }, 10000));

    ASSERT_TRUE(pendant.send(0x7406, R"({"switch":true})"));
    const Json::Value switches = pendant.ask(0x7407, "", 0x7408);
    EXPECT_TRUE(switches["switch"].asBool());
    EXPECT_FALSE(switches["restrart_switch"].asBool());
    EXPECT_TRUE(daemontest::waitFor([&] { return storedDynamic()["switch"].asBool(); }, 10000));

    // The drives of this set-up map TargetTorque: feed-forward is taken.
    ASSERT_TRUE(pendant.send(0x740c, R"({"torqFeedback":true})"));
    EXPECT_TRUE(pendant.ask(0x740d, "", 0x740e)["torqFeedback"].asBool());

    const Json::Value second = pendant.ask(0x7404, "{}", 0x7405);
    EXPECT_TRUE(second.isMember("finish"));
    EXPECT_FALSE(second["finish"].asBool());
    EXPECT_EQ(logSinceLaunch().find("the dynamics model is not built"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(DynamicsSettingsDaemon, SwitchesAreRefusedOnARobotWithoutAModel)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    ctl["robot"][0]["robotType"] = "R_SCARA";
    Json::Value map(Json::arrayValue);
    for (int k = 1; k <= 4; ++k) map.append(k);
    ctl["robot"][0]["masterServoMap"] = map;
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    ASSERT_EQ(std::remove(path("config/Robot_A.json").c_str()), 0);
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    Json::Value model;
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
    ASSERT_EQ(model["robotType"].asString(), "R_SCARA");

    const size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7406, R"({"switch":true})"));
    EXPECT_TRUE(pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x4328; }, 10000))
        << logSinceLaunch();
    EXPECT_FALSE(pendant.ask(0x7407, "", 0x7408)["switch"].asBool());
    EXPECT_FALSE(storedDynamic()["switch"].asBool());
}

}  // namespace

namespace {

// The message codes the pendant got after mark.
std::vector<int> messageCodesAfter(PendantSession& pendant, size_t mark)
{
    std::vector<int> out;
    const auto all = pendant.frames();
    for (size_t i = mark; i < all.size(); ++i)
        if (all[i].command == 0x2b03) out.push_back(parse(all[i].data)["code"].asInt());
    return out;
}

bool contains(const std::vector<int>& codes, int code)
{
    for (int c : codes)
        if (c == code) return true;
    return false;
}

// A second robot of the same type without drives (so it is a virtual one), made current:
// the switches are robot 1's alone.
TEST_F(DynamicsSettingsDaemon, SwitchesAreRefusedWhileRobotTwoIsCurrent)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    ctl["number"]["robotSum"] = 2;
    ctl["robot"][1]["robotType"] = "R_GENERAL_6S";
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    const Json::Value robotOne = storedDynamic();
    ASSERT_FALSE(robotOne["switch"].asBool());

    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x5001, R"({"robot":2,"mode":0})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2106, mark, [](const Json::Value&) { return true; }, 10000));
    ASSERT_TRUE(waitForLog("切换机器人到(mode=0,number=2)", 10000)) << logSinceLaunch();

    Json::Value robotTwo;
    ASSERT_TRUE(readJson(path("config/Robot_B.json"), robotTwo)) << logSinceLaunch();
    for (const auto& request : std::vector<std::pair<uint16_t, const char*>>{
             {0x7406, R"({"switch":true,"restrart_switch":true})"},
             {0x740c, R"({"torqFeedback":true})"},
         }) {
        SCOPED_TRACE(request.second);
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(request.first, request.second));
        EXPECT_TRUE(pendant.waitFrame(
            0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x4345; }, 10000))
            << logSinceLaunch();
        // Robot 2's query answers from its own file, which stayed as it was.
        const Json::Value switches = pendant.ask(0x7407, "", 0x7408);
        EXPECT_FALSE(switches["switch"].asBool());
        EXPECT_FALSE(switches["restrart_switch"].asBool());
        EXPECT_FALSE(pendant.ask(0x740d, "", 0x740e)["torqFeedback"].asBool());
    }
    Json::Value after;
    ASSERT_TRUE(readJson(path("config/Robot_B.json"), after));
    EXPECT_EQ(after["Dynamic"], robotTwo["Dynamic"]);
    EXPECT_EQ(storedDynamic(), robotOne);
}

// The bus description of the set-up with the third drive's TargetTorque taken out of its
// output image (a gap of the same width, so the other entries keep their place).
TEST_F(DynamicsSettingsDaemon, FeedForwardIsRefusedWhenADriveLacksTargetTorque)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    std::string eni = testsupport::readFile(std::string(ROBOT_SOURCE_DIR) + "/eni/setups/" + daemontest::kEniName);
    const std::string entry = "<Index>#x6071</Index>";
    size_t at = std::string::npos;
    for (int n = 0; n < 3; ++n) {
        at = eni.find(entry, at == std::string::npos ? 0 : at + 1);
        ASSERT_NE(at, std::string::npos);
    }
    eni.replace(at, entry.size(), "<Index>#x0</Index>");
    ASSERT_TRUE(testsupport::writeFile(path(std::string("eni/") + daemontest::kEniName), eni));
    Json::Value model;
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
    model["Dynamic"]["torq_feedback"] = true;
    ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    ASSERT_NE(logSinceLaunch().find("伺服已连接。"), std::string::npos) << logSinceLaunch();
    const size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x740c, R"({"torqFeedback":true})"));
    EXPECT_TRUE(pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x4327; }, 10000))
        << logSinceLaunch();
    EXPECT_FALSE(pendant.ask(0x740d, "", 0x740e)["torqFeedback"].asBool());
    EXPECT_TRUE(daemontest::waitFor(
        [&] { return storedDynamic()["torq_feedback"].isBool() && !storedDynamic()["torq_feedback"].asBool(); },
        10000));
}

// A model file of another version is not read: every request but the thresholds' says so.
TEST_F(DynamicsSettingsDaemon, AnUnreadableModelFileIsReported)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    Json::Value model;
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
    model["version"] = "0.0.1";
    ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;

    struct Case {
        uint16_t code;
        const char* data;
        bool reported;
    };
    for (const Case& c : std::vector<Case>{
             {0x7401, R"({"joint_num":1,"Dyna_Param":[1,2,3,4,5,6,7,8,9,10,11,12]})", true},
             {0x7402, "", true},
             {0x7404, "{}", true},
             {0x7406, R"({"switch":true})", true},
             {0x7407, "", true},
             {0x740a, "", true},
             {0x740c, R"({"torqFeedback":true})", true},
             {0x740d, "", true},
             {0x7409, R"({"Co_De_para":[50,50,50,50,50,50]})", false},
         }) {
        SCOPED_TRACE(c.data);
        SCOPED_TRACE(c.code);
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(c.code, c.data));
        // A query after it marks where the request's own answers end.
        ASSERT_FALSE(pendant.ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03).isNull());
        const std::vector<int> codes = messageCodesAfter(pendant, mark);
        EXPECT_EQ(contains(codes, 0x4111), c.reported) << logSinceLaunch();
        for (uint16_t reply : {0x7403, 0x7405, 0x7408, 0x740b, 0x740e})
            EXPECT_TRUE(pendant.framesOf(reply).empty()) << std::hex << reply;
    }
    Json::Value after;
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), after));
    EXPECT_EQ(after, model);
}

}  // namespace
