// Torque drag teaching through the whole controller: a test plant on the simulated bus moves a
// joint whose drive is in torque mode by the commanded torque plus a "hand" torque minus its
// own gravity, so the arm floats when the compensation matches the plant.
#include <json/value.h>
#include <sys/stat.h>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "robot_session.h"
#include "source_paths.h"

namespace {

using daemontest::loggedSeconds;
using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::RobotdEndToEnd;
using daemontest::writeJson;

// The job's own end, which comes after its run status went back to 0.
const char* const kJobEnded = "机器人1循环运行作业文件结束";

// The identified gravity parameters; the plant's gravity is the same.
const std::vector<double> kDragGravity = {3, 5, 20, 4, 30, 6, 12, 2, 7, 1, 3, 0.5, 2};

Json::Value dragNumbers(const std::vector<double>& v)
{
    Json::Value out(Json::arrayValue);
    for (double x : v) out.append(x);
    return out;
}

std::string dragReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

struct DragDriveSetup {
    const char* type;  // the controller's servo type
    const char* eniPart;  // its part of the bus configuration's file name
    const char* vendor;
    const char* product;
    bool targetTorq;  // the configuration maps the target torque
};
const DragDriveSetup kDragMaxsine{"MAXSINE_SERVO", "maxsine", "#x000007DD", "#x00000001", true};
const DragDriveSetup kDragMaxsineNoTargetTorq{"MAXSINE_SERVO", "maxsine", "#x000007DD", "#x00000001", false};
const DragDriveSetup kDragDianmu{"DIANMU_SERVO", "dianmu", "#x0000066F", "#x511050D1", true};
const DragDriveSetup kDragDynatron{"DYNATRON_SERVO_R", "tsino_R", "#x00000748", "#x00000000", true};

class DragDaemon : public RobotdEndToEnd {
protected:
    void TearDown() override
    {
        ::unsetenv("ROBOTD_SIM_PLANT");
        RobotdEndToEnd::TearDown();
    }

    // The sample robot as an R_GENERAL_6S_1 arm on the given drives, identified (unless not),
    // torque drag chosen, with the plant's gravity equal to the identified one and no hand.
    void prepare(const DragDriveSetup& drives, int dragMode, bool identified = true,
                 const char* type = "R_GENERAL_6S_1")
    {
        prepareSixAxisRobot();
        if (HasFatalFailure()) return;
        Json::Value ctl;
        ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
        ctl["robot"][0]["robotType"] = type;
        for (Json::ArrayIndex k = 0; k < 6; ++k) ctl["slave"]["type"][k] = drives.type;
        ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
        std::string eni = testsupport::readFile(std::string(ROBOT_SOURCE_DIR) + "/eni/setups/" + daemontest::kEniName);
        eni = dragReplaceAll(eni, "<VendorId>#x00000748</VendorId>\n        <ProductCode>#x00000000</ProductCode>",
                             std::string("<VendorId>") + drives.vendor + "</VendorId>\n        <ProductCode>" +
                                 drives.product + "</ProductCode>");
        if (!drives.targetTorq) eni = dragReplaceAll(eni, "<Index>#x6071</Index>", "<Index>#x2071</Index>");
        ASSERT_TRUE(
            testsupport::writeFile(path(std::string("eni/eni-") + drives.eniPart + "-6-korval_IO_A1-1-1000.xml"), eni));

        Json::Value model;
        ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
        model["robotType"] = type;
        model["drag_mode"] = 2;
        Json::Value& dyn = model["Dynamic"];
        std::vector<double> beta(64, identified ? 1.0 : 0.0);
        dyn["beta"] = dragNumbers(beta);
        static const char* const keys[13] = {"axis1_para1", "axis1_para2", "axis2_para1", "axis2_para2", "axis2_para3",
                                             "axis3_para1", "axis3_para2", "axis4_para1", "axis4_para2", "axis5_para1",
                                             "axis5_para2", "axis6_para1", "axis6_para2"};
        for (int k = 0; k < 13; ++k) dyn[keys[k]] = identified ? kDragGravity[static_cast<size_t>(k)] : 0.0;
        dyn["torq_f"] = dragNumbers(std::vector<double>(12, identified ? 2.0 : 0.0));
        dyn["alreadyIden"] = identified;
        dyn["dragMode"] = dragMode;
        dyn["JointVelLimit"] = 100;
        dyn["frictionOffset"] = dragNumbers(std::vector<double>(6, 0.0));
        ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));
        setHand({0, 0, 0, 0, 0, 0});
        if (HasFatalFailure()) return;
        ASSERT_EQ(::setenv("ROBOTD_SIM_PLANT", path("plant.json").c_str(), 1), 0);
    }

    void setHand(const std::vector<double>& hand)
    {
        Json::Value plant;
        plant["beta"] = dragNumbers(std::vector<double>(64, 0.0));
        plant["disturbance"] = dragNumbers(std::vector<double>(6, 0.0));
        plant["gravity"] = dragNumbers(kDragGravity);
        plant["hand"] = dragNumbers(hand);
        // Written aside and renamed: the plant never reads half a file.
        ASSERT_TRUE(writeJson(path("plant.tmp"), plant));
        ASSERT_EQ(std::rename(path("plant.tmp").c_str(), path("plant.json").c_str()), 0);
    }

    void setModelValue(const char* key, const Json::Value& value)
    {
        Json::Value model;
        ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
        model["Dynamic"][key] = value;
        ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));
    }

    // An error (0x2b03) or, for the information codes, an information (0x2b05).
    static bool message(PendantSession& pendant, size_t mark, int code, int timeoutMs)
    {
        const bool information = code == 0x4337 || code == 0x4338;
        return pendant.waitFrame(
            information ? 0x2b05 : 0x2b03, mark, [code](const Json::Value& v) { return v["code"].asInt() == code; },
            timeoutMs);
    }
    // A message of that code of any kind received since mark.
    static bool heard(PendantSession& pendant, size_t mark, int code)
    {
        const auto all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command >= 0x2b03 && all[i].command <= 0x2b05 &&
                daemontest::parse(all[i].data)["code"].asInt() == code)
                return true;
        return false;
    }
    static bool teachType(PendantSession& pendant, size_t mark, int type, int timeoutMs)
    {
        return pendant.waitFrame(
            0x2106, mark, [type](const Json::Value& v) { return v["teachType"].asInt() == type; }, timeoutMs);
    }

    // Teach mode with the servo ready.
    void teachReady(PendantSession& pendant)
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 10000)) << logSinceLaunch();
    }

    // Drag on; returns once every joint of the range went to torque mode (the servo was switched
    // off before).
    void dragOn(PendantSession& pendant, int first, int end, int round = 1)
    {
        ASSERT_TRUE(pendant.send(0x2104, R"({"teachType":1})"));
        for (int j = first; j <= end; ++j) {
            const std::string line = "关节" + std::to_string(j) + "进入拖拽模式";
            ASSERT_TRUE(daemontest::waitFor([&] { return occurrences(line) >= round; }, 20000)) << logSinceLaunch();
        }
    }

    int occurrences(const std::string& text) const
    {
        const std::string log = logSinceLaunch();
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
        return n;
    }

    // The operator switches the servo on again to drag: servo ready, then the deadman. The
    // release's servo-off takes a while, and until its end (the deadman state then reads 0) a
    // press is not taken and the drives still report on: the press waits for that end.
    void servoOn(PendantSession& pendant)
    {
        const auto released = [](const Json::Value& v) { return v["deadman"].asInt() == 0; };
        for (int attempt = 0; attempt < 10; ++attempt) {
            const size_t mark = pendant.count();
            ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
            ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
            pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 2000);
            // A release during a servo-on that has not ended is not taken: released again.
            if (!pendant.waitFrame(0x2303, mark, released, 5000)) continue;
            const size_t press = pendant.count();
            ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
            if (pendant.waitFrame(0x2003, press, daemontest::servoStatus(3), 5000)) return;
        }
        FAIL() << "servo not on" << logSinceLaunch();
    }

    static std::vector<double> joints(PendantSession& pendant)
    {
        const Json::Value at = pendant.ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03);
        std::vector<double> out;
        for (Json::ArrayIndex j = 0; j < at["pos"].size() && j < 6; ++j) out.push_back(at["pos"][j].asDouble());
        return out;
    }
};

// The entry: which joints float by "Dynamic"."dragMode", and the refusals before any joint does.
struct DragEntryCase {
    const char* name;
    const DragDriveSetup* drives;
    int dragMode;
    bool identified;
    const char* type;
    int dragFirst, dragLast;  // joints (1-based) put in torque mode
    int refusal;  // message code, 0 none
};

void PrintTo(const DragEntryCase& c, std::ostream* os) { *os << c.name; }

class DragEntryDaemon : public DragDaemon, public ::testing::WithParamInterface<DragEntryCase> {};

TEST_P(DragEntryDaemon, TeachTypeOne)
{
    const DragEntryCase& c = GetParam();
    prepare(*c.drives, c.dragMode, c.identified, c.type);
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    teachReady(pendant);
    if (HasFatalFailure()) return;
    const size_t mark = pendant.count();
    if (c.refusal == 0) {
        dragOn(pendant, c.dragFirst, c.dragLast);
        if (HasFatalFailure()) return;
        for (int j = 1; j <= 6; ++j) {
            const bool dragged = j >= c.dragFirst && j <= c.dragLast;
            EXPECT_EQ(logSinceLaunch().find("关节" + std::to_string(j) + "进入拖拽模式") != std::string::npos, dragged)
                << j;
        }
        EXPECT_EQ(pendant.ask(0x2105, "", 0x2106)["teachType"].asInt(), 1);
    } else {
        ASSERT_TRUE(pendant.send(0x2104, R"({"teachType":1})"));
        EXPECT_TRUE(message(pendant, mark, c.refusal, 20000)) << logSinceLaunch();
        // The drive checks come after the drag began: it reports its end.
        if (c.refusal == 0x4333 || c.refusal == 0x4334 || c.refusal == 0x4335) {
            EXPECT_TRUE(teachType(pendant, mark, 0, 10000));
        }
        EXPECT_EQ(pendant.ask(0x2105, "", 0x2106)["teachType"].asInt(), 0);
        EXPECT_EQ(logSinceLaunch().find("进入拖拽模式"), std::string::npos);
    }
    pendant.disconnect();
    stopDaemon();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DragEntryDaemon,
    ::testing::Values(DragEntryCase{"AllJoints", &kDragMaxsine, 0, true, "R_GENERAL_6S_1", 1, 6, 0},
                      DragEntryCase{"JointsOneToThree", &kDragMaxsine, 1, true, "R_GENERAL_6S_1", 1, 3, 0},
                      DragEntryCase{"JointsFourToSix", &kDragMaxsine, 2, true, "R_GENERAL_6S_1", 4, 6, 0},
                      DragEntryCase{"NotIdentified", &kDragMaxsine, 0, false, "R_GENERAL_6S_1", 0, 0, 0x4342},
                      DragEntryCase{"OtherDriveMaker", &kDragDynatron, 0, true, "R_GENERAL_6S_1", 0, 0, 0x4333},
                      DragEntryCase{"NoTargetTorque", &kDragMaxsineNoTargetTorq, 0, true, "R_GENERAL_6S_1", 0, 0,
                                    0x4334},
                      DragEntryCase{"NoTorqueOffset", &kDragDianmu, 0, true, "R_GENERAL_6S_1", 0, 0, 0x4335},
                      DragEntryCase{"SixAxisTypeOne", &kDragMaxsine, 0, true, "R_GENERAL_6S", 0, 0, 0x4332}),
    [](const ::testing::TestParamInfo<DragEntryCase>& info) { return std::string(info.param.name); });

// Float, one joint under the hand, the joints held outside the drag range, then an over-speed.
TEST_F(DragDaemon, TheArmFloatsMovesUnderTheHandAndAnOverSpeedEndsTheDrag)
{
    prepare(kDragMaxsine, 1);
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    teachReady(pendant);
    if (HasFatalFailure()) return;
    dragOn(pendant, 1, 3);
    if (HasFatalFailure()) return;
    servoOn(pendant);
    if (HasFatalFailure()) return;

    const std::vector<double> start = joints(pendant);
    ASSERT_EQ(start.size(), 6u);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const std::vector<double> later = joints(pendant);
    ASSERT_EQ(later.size(), 6u);
    for (size_t j = 0; j < 6; ++j) EXPECT_NEAR(later[j], start[j], 0.05) << "joint " << j + 1;

    // A hand on joint 2 moves it alone; one on joint 5, held in position mode, moves nothing.
    setHand({0, 200, 0, 0, 300, 0});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(daemontest::waitFor(
        [&] {
            const std::vector<double> now = joints(pendant);
            return now.size() == 6 && now[1] - later[1] > 2.0;
        },
        20000));
    const std::vector<double> moved = joints(pendant);
    for (size_t j : {0u, 2u, 3u, 4u, 5u}) EXPECT_NEAR(moved[j], later[j], 0.05) << "joint " << j + 1;

    // Faster than "JointVelLimit" allows: drag ends, every joint holds where it stands.
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7504, R"({"DecareLimit":2.5,"JointVelLimit":5,"frictionOffset":[0,0,0,0,0,0],)"
                                     R"("drag_mode":1})"));
    setHand({0, 2000, 0, 0, 0, 0});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(message(pendant, mark, 0x4339, 20000)) << logSinceLaunch();
    ASSERT_TRUE(teachType(pendant, mark, 0, 10000));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 10000)) << logSinceLaunch();
    const std::vector<double> stopped = joints(pendant);
    // Position mode again: the hand moves nothing, and the servo comes on without a jump.
    servoOn(pendant);
    if (HasFatalFailure()) return;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::vector<double> held = joints(pendant);
    ASSERT_EQ(held.size(), 6u);
    for (size_t j = 0; j < 6; ++j) EXPECT_NEAR(held[j], stopped[j], 0.05) << "joint " << j + 1;
    EXPECT_EQ(pendant.ask(0x2105, "", 0x2106)["teachType"].asInt(), 0);

    pendant.disconnect();
    stopDaemon();
}

// Teach type 0 and a change of operating mode end the drag; the servo stays off after the first.
TEST_F(DragDaemon, TeachTypeZeroAndAModeChangeEndTheDrag)
{
    prepare(kDragMaxsine, 0);
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    teachReady(pendant);
    if (HasFatalFailure()) return;
    dragOn(pendant, 1, 6);
    if (HasFatalFailure()) return;
    servoOn(pendant);
    if (HasFatalFailure()) return;
    setHand({0, 200, 0, 0, 0, 0});
    if (HasFatalFailure()) return;
    const std::vector<double> start = joints(pendant);
    ASSERT_TRUE(daemontest::waitFor(
        [&] {
            const std::vector<double> now = joints(pendant);
            return now.size() == 6 && start.size() == 6 && now[1] - start[1] > 1.0;
        },
        20000));
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2104, R"({"teachType":0})"));
    ASSERT_TRUE(teachType(pendant, mark, 0, 10000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 10000)) << logSinceLaunch();
    const std::vector<double> ended = joints(pendant);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<double> after = joints(pendant);
    ASSERT_EQ(after.size(), 6u);
    for (size_t j = 0; j < 6; ++j) EXPECT_NEAR(after[j], ended[j], 0.05) << "joint " << j + 1;

    // Again, then run mode.
    teachReady(pendant);
    if (HasFatalFailure()) return;
    dragOn(pendant, 1, 6, 2);
    if (HasFatalFailure()) return;
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(teachType(pendant, mark, 0, 10000)) << logSinceLaunch();
    EXPECT_TRUE(daemontest::waitFor([&] { return !pendant.ask(0x2105, "", 0x2106)["teachType"].asBool(); }, 10000));

    pendant.disconnect();
    stopDaemon();
}

// Gravity values the model file's check takes but no drive can give: a compensation beyond the
// drive's most torque (its 0x6072, 3000 thousandths of the rated on the simulated drives). The
// drive is held at its most with the compensation's sign, never stepped to nothing, and the
// operator told once: the plant's joint, whose own gravity is far smaller, is pushed that way.
struct DragTorqueCase {
    const char* name;
    const char* key;
    double value;
    int joint;  // whose compensation passes the drive's most (upward), at the zero pose
};

void PrintTo(const DragTorqueCase& c, std::ostream* os) { *os << c.name; }

class DragTorqueDaemon : public DragDaemon, public ::testing::WithParamInterface<DragTorqueCase> {};

TEST_P(DragTorqueDaemon, ACompensationBeyondTheDrivesMostIsHeldThere)
{
    const DragTorqueCase& c = GetParam();
    prepare(kDragMaxsine, 0);
    if (HasFatalFailure()) return;
    setModelValue(c.key, c.value);
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    teachReady(pendant);
    if (HasFatalFailure()) return;
    const std::vector<double> start = joints(pendant);
    ASSERT_EQ(start.size(), 6u);

    const size_t mark = pendant.count();
    dragOn(pendant, 1, 6);
    if (HasFatalFailure()) return;
    servoOn(pendant);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(message(pendant, mark, 0x4352, 20000)) << logSinceLaunch();
    const size_t joint = static_cast<size_t>(c.joint - 1);
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            const std::vector<double> now = joints(pendant);
            return now.size() == 6 && now[joint] - start[joint] > 1.0;
        },
        20000))
        << logSinceLaunch();
    // The log is written behind the daemon.
    EXPECT_TRUE(waitForLog("关节" + std::to_string(c.joint) + "拖拽补偿力矩", 10000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.send(0x2104, R"({"teachType":0})"));
    ASSERT_TRUE(teachType(pendant, mark, 0, 10000)) << logSinceLaunch();
    pendant.disconnect();
    stopDaemon();
    EXPECT_EQ(occurrences("拖拽补偿力矩超出驱动器最大力矩,按最大力矩下发"), 1) << logSinceLaunch();
    EXPECT_EQ(occurrences("拖拽补偿力矩无效"), 0) << logSinceLaunch();
}

INSTANTIATE_TEST_SUITE_P(Cases, DragTorqueDaemon,
                         ::testing::Values(DragTorqueCase{"BeyondSixteenBits", "axis1_para2", 1e5, 1},
                                           DragTorqueCase{"BeyondTheDrivesMost", "axis2_para3", -5000.0, 2}),
                         [](const ::testing::TestParamInfo<DragTorqueCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Recording and files ---

class DragPathDaemon : public DragDaemon {
protected:
    // The arm standing in teach mode with its servo on.
    void ready(PendantSession& pendant)
    {
        prepare(kDragMaxsine, 0);
        if (HasFatalFailure()) return;
        launchWithPendant(pendant);
        if (HasFatalFailure()) return;
        teachReady(pendant);
    }
    // One recording to its end; returns the report 0x7509.
    static Json::Value record(PendantSession& pendant, const std::string& request, int timeoutMs = 60000)
    {
        const size_t mark = pendant.count();
        Json::Value report;
        EXPECT_TRUE(pendant.send(0x7507, request));
        EXPECT_TRUE(pendant.waitFrame(
            0x7509, mark,
            [&](const Json::Value& v) {
                report = v;
                return true;
            },
            timeoutMs));
        EXPECT_TRUE(pendant.waitFrame(
            0x750b, mark, [](const Json::Value& v) { return v["record"].asBool(); }, 10000));
        return report;
    }
    static bool recordFlag(PendantSession& pendant) { return pendant.ask(0x750a, "", 0x750b)["record"].asBool(); }
    std::vector<std::string> lines(const std::string& file)
    {
        std::vector<std::string> out;
        const std::string text = testsupport::readFile(path(file));
        size_t at = 0;
        for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', at)) {
            out.push_back(text.substr(at, nl - at));
            at = nl + 1;
        }
        return out;
    }
};

TEST_F(DragPathDaemon, RecordSaveListAndDelete)
{
    PendantSession pendant;
    ready(pendant);
    if (HasFatalFailure()) return;
    // No folder yet: a list without names.
    EXPECT_FALSE(pendant.ask(0x7501, "", 0x7502).isMember("TrajName"));

    // Servo ready but not on: nothing recorded.
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7507, R"({"Start":true})"));
    EXPECT_TRUE(message(pendant, mark, 0x433b, 10000)) << logSinceLaunch();
    EXPECT_FALSE(recordFlag(pendant));

    servoOn(pendant);
    if (HasFatalFailure()) return;
    const auto started = std::chrono::steady_clock::now();
    const Json::Value report = record(pendant, R"({"SamplingInterval":0.03,"MaxSamplingNum":300,"Start":true})");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(seconds, 299 * 0.03 - 0.05);
    EXPECT_EQ(report["MaxSamplingNum"].asInt(), 300);
    EXPECT_FALSE(report["Start"].asBool());
    EXPECT_TRUE(recordFlag(pendant));
    Json::Value model;
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
    EXPECT_DOUBLE_EQ(model["Dynamic"]["SamplingInterval"].asDouble(), 0.03);

    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x750d, R"({"TrajName":"abc"})"));
    ASSERT_TRUE(message(pendant, mark, 0x4337, 10000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(
        0x7502, mark, [](const Json::Value& v) { return v["TrajName"].size() == 1 && v["TrajName"][0] == "abc"; },
        10000));
    EXPECT_FALSE(recordFlag(pendant));
    const std::vector<std::string> saved = lines("dragPos/abc");
    ASSERT_EQ(saved.size(), 300u);
    for (const std::string& line : saved) {
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 6) << line;
        EXPECT_EQ(line.back(), '\t');
    }
    EXPECT_EQ(saved[0], "0\t0\t0\t0\t0\t0\t");

    // A stop sent while idle does not end the next recording; the same name is refused and the
    // recording kept; an empty name discards it.
    ASSERT_TRUE(pendant.send(0x7507, R"({"Start":false})"));
    record(pendant, R"({"SamplingInterval":0.01,"MaxSamplingNum":20,"Start":true})");
    // The settings reach the file behind the request, written by the file cache's own task.
    const auto storedCount = [&] {
        Json::Value stored;
        return readJson(path("config/Robot_A.json"), stored) ? stored["Dynamic"]["MaxSamplingNum"].asInt() : -1;
    };
    EXPECT_TRUE(daemontest::waitFor([&] { return storedCount() == 20; }, 10000));
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x750d, R"({"TrajName":"abc"})"));
    EXPECT_TRUE(message(pendant, mark, 0x433d, 10000));
    EXPECT_TRUE(recordFlag(pendant));
    EXPECT_EQ(lines("dragPos/abc").size(), 300u);
    // The file is there from its creation on, and whole once the save is reported.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x750d, R"({"TrajName":"short"})"));
    ASSERT_TRUE(message(pendant, mark, 0x4337, 10000)) << logSinceLaunch();
    EXPECT_EQ(lines("dragPos/short").size(), 20u);
    record(pendant, R"({"Start":true})");
    ASSERT_TRUE(pendant.send(0x750d, R"({"TrajName":""})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return !recordFlag(pendant); }, 10000));

    // Refused settings record nothing and leave the file.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7507, R"({"SamplingInterval":0.03,"MaxSamplingNum":0,"Start":true})"));
    ASSERT_TRUE(pendant.send(0x7507, R"({"SamplingInterval":0,"MaxSamplingNum":10,"Start":true})"));
    EXPECT_FALSE(pendant.waitFrame(
        0x7509, mark, [](const Json::Value&) { return true; }, 1000));
    EXPECT_EQ(storedCount(), 20);
    // A count beyond what the controller holds, or not a whole one: the parameter error, a log
    // line, the file unchanged. The bound itself is taken. The parameter error: 0x63b4 with the
    // request code twice and 2.
    for (const char* count : {"100001", "1e7", "1e300", "2.5", "\"300\""}) {
        SCOPED_TRACE(count);
        mark = pendant.count();
        const int refusals = occurrences("拖拽轨迹采样参数无效");
        ASSERT_TRUE(pendant.send(
            0x7507, std::string(R"({"SamplingInterval":0.03,"MaxSamplingNum":)") + count + R"(,"Start":true})"));
        EXPECT_TRUE(pendant.waitFrame(
            0x2b03, mark,
            [](const Json::Value& v) {
                return v["code"].asInt() == 0x63b4 && v["param"][0].asInt() == 0x7507 && v["param"][2].asInt() == 2;
            },
            10000))
            << logSinceLaunch();
        EXPECT_TRUE(daemontest::waitFor([&] { return occurrences("拖拽轨迹采样参数无效") > refusals; }, 10000));
        EXPECT_FALSE(pendant.ask(0x7508, "", 0x7509)["Start"].asBool());
        EXPECT_EQ(storedCount(), 20);
    }
    ASSERT_TRUE(pendant.send(0x7507, R"({"SamplingInterval":0.03,"MaxSamplingNum":100000,"Start":false})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return storedCount() == 100000; }, 10000));

    // Sub-folders are not listed; names outside the folder are never deleted.
    ASSERT_EQ(::mkdir(path("dragPos/sub").c_str(), 0755), 0);
    const Json::Value listed = pendant.ask(0x7501, "", 0x7502);
    EXPECT_EQ(listed["TrajName"].size(), 2u) << daemontest::compact(listed);
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x750e, R"({"TrajName":"../config/Robot_A.json"})"));
    EXPECT_TRUE(message(pendant, mark, 0x4336, 10000));
    EXPECT_TRUE(testsupport::fileExists(path("config/Robot_A.json")));
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x750e, R"({"TrajName":"abc"})"));
    EXPECT_TRUE(message(pendant, mark, 0x4338, 10000));
    EXPECT_FALSE(testsupport::fileExists(path("dragPos/abc")));
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x750e, R"({"TrajName":"abc"})"));
    EXPECT_TRUE(message(pendant, mark, 0x4336, 10000));
    struct stat st {};
    ASSERT_EQ(::stat(path("dragPos").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    pendant.disconnect();
    stopDaemon();
}

TEST_F(DragPathDaemon, DragSettingsAndTheDragInputAreStoredUnderTheirKeys)
{
    PendantSession pendant;
    ready(pendant);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(
        pendant.send(0x7504, R"({"DecareLimit":3.5,"JointVelLimit":70,"frictionOffset":[1,2,3,4,5,6],"drag_mode":1})"));
    Json::Value reply = pendant.ask(0x7505, "", 0x7506);
    EXPECT_DOUBLE_EQ(reply["DecareLimit"].asDouble(), 3.5);
    EXPECT_DOUBLE_EQ(reply["JointVelLimit"].asDouble(), 70);
    EXPECT_EQ(reply["frictionOffset"].size(), 6u);
    EXPECT_EQ(reply["drag_mode"].asInt(), 1);
    // The file cache writes the file after the answer: on a loaded machine a while later.
    Json::Value model;
    EXPECT_TRUE(daemontest::waitFor(
        [&] { return readJson(path("config/Robot_A.json"), model) && model["Dynamic"]["dragMode"].asInt() == 1; },
        10000))
        << model.toStyledString();
    EXPECT_EQ(model["drag_mode"].asInt(), 2);  // what the drag input switches stays

    // Text values: refused, the file unchanged.
    const std::string before = testsupport::readFile(path("config/Robot_A.json"));
    const size_t mark = pendant.count();
    ASSERT_TRUE(
        pendant.send(0x7504, R"({"DecareLimit":"a","JointVelLimit":70,"frictionOffset":[1,2,3,4,5,6],"drag_mode":1})"));
    // The dispatcher's refusal: message 0x63b4 with the command and parseState 1.
    EXPECT_TRUE(pendant.waitFrame(
        0x2b03, mark,
        [](const Json::Value& v) {
            return v["code"].asInt() == 0x63b4 && v["param"][0].asInt() == 0x7504 && v["param"][1].asInt() == 1;
        },
        10000))
        << logSinceLaunch();
    EXPECT_EQ(testsupport::readFile(path("config/Robot_A.json")), before);

    ASSERT_TRUE(pendant.send(0x750f, R"({"mode":2,"port":17,"value":1})"));
    reply = pendant.ask(0x7510, "", 0x7511);
    EXPECT_EQ(reply["mode"].asInt(), 2);
    EXPECT_EQ(reply["port"].asInt(), 17);
    EXPECT_EQ(reply["value"].asInt(), 1);

    // Not while dragging.
    ASSERT_TRUE(
        pendant.send(0x7504, R"({"DecareLimit":3.5,"JointVelLimit":70,"frictionOffset":[0,0,0,0,0,0],"drag_mode":0})"));
    dragOn(pendant, 1, 6);
    if (HasFatalFailure()) return;
    const size_t dragging = pendant.count();
    ASSERT_TRUE(pendant.send(0x750f, R"({"mode":1,"port":18,"value":0})"));
    EXPECT_TRUE(message(pendant, dragging, 0x433f, 10000));
    EXPECT_EQ(pendant.ask(0x7510, "", 0x7511)["port"].asInt(), 17);

    pendant.disconnect();
    stopDaemon();
}

// A second robot without drives made current: drag teaching and the paths are robot 1's alone.
TEST_F(DragPathDaemon, RobotTwoIsRefused)
{
    prepare(kDragMaxsine, 0);
    if (HasFatalFailure()) return;
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    ctl["number"]["robotSum"] = 2;
    ctl["robot"][1]["robotType"] = "R_GENERAL_6S_1";
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x5001, R"({"robot":2,"mode":0})"));
    ASSERT_TRUE(waitForLog("切换机器人到(mode=0,number=2)", 10000)) << logSinceLaunch();
    for (const auto& request : std::vector<std::pair<uint16_t, const char*>>{
             {0x2104, R"({"teachType":1})"},
             {0x7507, R"({"Start":true})"},
             {0x750c, R"({"trajName":"abc","vel":100})"},
             {0x750d, R"({"TrajName":"abc"})"},
             {0x750e, R"({"TrajName":"abc"})"},
             {0x750f, R"({"mode":2,"port":17,"value":1})"},
         }) {
        SCOPED_TRACE(request.second);
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(request.first, request.second));
        EXPECT_TRUE(message(pendant, mark, 0x4345, 10000)) << logSinceLaunch();
    }
    EXPECT_EQ(logSinceLaunch().find("进入拖拽模式"), std::string::npos);
    pendant.disconnect();
    stopDaemon();
}

// --- Replay ---

class DragReplayDaemon : public DragPathDaemon {
protected:
    // Joint 1 from 5 to 15 degrees, ten samples standing there, and back to 5; joint 2 at 3.
    void writePath(const std::string& name)
    {
        std::string text;
        const auto row = [&](double q1) {
            char line[128];
            std::snprintf(line, sizeof line, "%g\t3\t0\t0\t0\t0\t\n", q1);
            text += line;
        };
        for (int i = 0; i <= 50; ++i) row(5.0 + 0.2 * i);
        for (int i = 0; i < 9; ++i) row(15.0);
        for (int i = 1; i <= 50; ++i) row(15.0 - 0.2 * i);
        ::mkdir(path("dragPos").c_str(), 0755);
        ASSERT_TRUE(testsupport::writeFile(path("dragPos/" + name), text));
    }
    // Runs the request and returns the seconds from the job's start to its end; -1 when it
    // never ran. runLog, when given, takes what the daemon logged meanwhile.
    double replay(PendantSession& pendant, uint16_t code, const std::string& request, std::string* runLog = nullptr)
    {
        const size_t logFrom = logSinceLaunch().size();
        const size_t mark = pendant.count();
        const int ends = occurrences(kJobEnded);
        if (!pendant.send(code, request)) return -1;
        if (!pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(2), 10000)) return -1;
        const auto started = std::chrono::steady_clock::now();
        if (!pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(0), 60000)) return -1;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The next replay is refused until the job has ended, which comes after the status.
        if (!daemontest::waitFor([&] { return occurrences(kJobEnded) > ends; }, 20000)) return -1;
        if (runLog) *runLog = logSinceLaunch().substr(logFrom);
        return seconds;
    }
};

// The time stamp (ms) a replay's plan ends at: the largest of its segments'; -1 without any.
int plannedEnd(const std::string& runLog)
{
    const std::string key = "targetPosData->timeStamp=";
    int end = -1;
    for (size_t at = runLog.find(key); at != std::string::npos; at = runLog.find(key, at + 1))
        end = std::max(end, std::atoi(runLog.c_str() + at + key.size()));
    return end;
}

TEST_F(DragReplayDaemon, ThePendantAndAJobLineReplayThePathAtTheirSpeed)
{
    PendantSession pendant;
    ready(pendant);
    if (HasFatalFailure()) return;
    writePath("abc");
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x750c, R"({"trajName":"abc","vel":100})"));
    EXPECT_TRUE(message(pendant, mark, 0x1211, 10000)) << logSinceLaunch();
    servoOn(pendant);
    if (HasFatalFailure()) return;

    // Away from the first sample: a joint move there first.
    ASSERT_GT(replay(pendant, 0x750c, R"({"trajName":"abc","vel":100})"), 0.0) << logSinceLaunch();
    EXPECT_EQ(occurrences("开始计算dragTrajPlayBack初始位置"), 1);
    EXPECT_EQ(occurrences("拖拽回放删除9个相同点"), 1);
    std::vector<double> at = joints(pendant);
    ASSERT_EQ(at.size(), 6u);
    EXPECT_NEAR(at[0], 5.0, 0.01);
    EXPECT_NEAR(at[1], 3.0, 0.01);

    // At the first sample now: no start move; half the speed takes twice as long.
    std::string fullLog;
    std::string halfLog;
    ASSERT_GT(replay(pendant, 0x750c, R"({"trajName":"abc","vel":100})", &fullLog), 0.0) << logSinceLaunch();
    ASSERT_GT(replay(pendant, 0x750c, R"({"trajName":"abc","vel":50})", &halfLog), 0.0) << logSinceLaunch();
    EXPECT_EQ(occurrences("开始计算dragTrajPlayBack初始位置"), 1);
    // As planned: 100 moving samples of 30 ms at least (the dropped standstill's timing is the
    // chain's unit test), and twice that at half the speed.
    const int fullEnd = plannedEnd(fullLog);
    EXPECT_GE(fullEnd, 3000) << fullLog;
    EXPECT_EQ(plannedEnd(halfLog), 2 * fullEnd) << halfLog;
    // As run, on the daemon's clock from the replay's start to its run's end: no faster than
    // planned. No ratio of the two: the 30 ms segments are planned one at a time, and where the
    // planning falls behind (a loaded machine, an instrumented daemon: 5.6-6.5 s for its 3 s)
    // it stretches the full-speed run more than the other.
    const char* const replayStart = ",轨迹大小是";
    const char* const runEnd = "run执行结束";
    EXPECT_GE(loggedSeconds(fullLog, replayStart, runEnd), 2.9) << fullLog;
    EXPECT_GE(loggedSeconds(halfLog, replayStart, runEnd), 2 * 2.9) << halfLog;

    ASSERT_TRUE(testsupport::writeFile(path("job/R1/REPLAY.JBR"),
                                       "//DIR\n//JOB\n//NAME REPLAY\n//POS\n///NPOS 0,0,0,0,0,0\n//INSTRUCTION\n"
                                       "///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S_1]\n"
                                       "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                                       "DRAG_TRAJECTORY ##abc$$ 100\nEND\n"));
    ASSERT_GT(replay(pendant, 0x2501, R"({"robot":1,"jobname":"REPLAY","suffixname":".JBR","line":1,"index":1})"), 0.0)
        << logSinceLaunch();
    EXPECT_TRUE(waitForLog("开始执行拖拽轨迹回放，轨迹名是abc", 1000));
    at = joints(pendant);
    ASSERT_EQ(at.size(), 6u);
    EXPECT_NEAR(at[0], 5.0, 0.01);

    pendant.disconnect();
    stopDaemon();
}

// The empty name replays the recording not yet saved, which stays unsaved: the robot moved
// away after it goes back to where it was recorded.
TEST_F(DragReplayDaemon, TheEmptyNameReplaysTheUnsavedRecording)
{
    PendantSession pendant;
    ready(pendant);
    if (HasFatalFailure()) return;
    servoOn(pendant);
    if (HasFatalFailure()) return;
    const std::vector<double> recorded = joints(pendant);
    ASSERT_EQ(recorded.size(), 6u);
    record(pendant, R"({"SamplingInterval":0.03,"MaxSamplingNum":20,"Start":true})");
    ASSERT_TRUE(recordFlag(pendant));
    // A name the pendant types is a path's name even where no path file can have it.
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x750c, R"({"trajName":"/","vel":100})"));
    EXPECT_TRUE(message(pendant, mark, 0x4336, 10000)) << logSinceLaunch();
    EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(0), 20000));
    EXPECT_TRUE(daemontest::waitFor([&] { return occurrences(kJobEnded) > 0; }, 20000)) << logSinceLaunch();
    servoOn(pendant);
    if (HasFatalFailure()) return;

    ASSERT_GT(
        replay(pendant, 0x3003, R"({"robot":1,"RobotPos":{"key":0,"ctype":80,"data":[0,0,0,0,0,0,0,5,3,2,0,0,0,0]}})"),
        0.0)
        << logSinceLaunch();
    std::vector<double> at = joints(pendant);
    ASSERT_EQ(at.size(), 6u);
    ASSERT_NEAR(at[0], recorded[0] + 5.0, 0.05);

    mark = pendant.count();
    ASSERT_GT(replay(pendant, 0x750c, R"({"trajName":"","vel":100})"), 0.0) << logSinceLaunch();
    EXPECT_FALSE(message(pendant, mark, 0x3003, 0));
    EXPECT_EQ(occurrences("开始计算dragTrajPlayBack初始位置"), 1);
    at = joints(pendant);
    ASSERT_EQ(at.size(), 6u);
    for (size_t j = 0; j < 6; ++j) EXPECT_NEAR(at[j], recorded[j], 0.01) << "joint " << j + 1;
    EXPECT_EQ(pendant.ask(0x2002, R"({"robot":1})", 0x2003)["status"].asInt(), 3);
    EXPECT_TRUE(recordFlag(pendant));
    // And again: the replay kept it.
    ASSERT_GT(replay(pendant, 0x750c, R"({"trajName":"","vel":100})"), 0.0) << logSinceLaunch();
    EXPECT_TRUE(recordFlag(pendant));

    pendant.disconnect();
    stopDaemon();
}

// A path recorded during a teach-mode joint move, replayed up to five times as fast: a replay
// runs its whole path, never into the speed watch. Where the asked speed would drive a joint
// faster than teach mode lets it, the operator hears that it runs slower.
TEST_F(DragReplayDaemon, AFastReplayRunsItsPathWithinTheJointSpeedsOfTeachMode)
{
    PendantSession pendant;
    ready(pendant);
    if (HasFatalFailure()) return;
    servoOn(pendant);
    if (HasFatalFailure()) return;
    const char* const toStart = R"({"robot":1,"RobotPos":{"key":0,"ctype":80,"data":[0,0,0,0,0,0,0,0,0,0,0,0,0,0]}})";
    const auto backToStart = [&] {
        if (joints(pendant).at(0) > 0.01) {
            ASSERT_GT(replay(pendant, 0x3003, toStart), 0.0) << logSinceLaunch();
        }
    };
    backToStart();
    if (HasFatalFailure()) return;
    // Recorded while the arm runs joint 1 to 16.4 degrees at 8 degrees a second: a full-speed
    // joint move of teach mode (30 % of joint 1's 100 degrees a second) at 27 %. Five times
    // that is beyond those 30, two and a half times within.
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":27})"));
    ASSERT_TRUE(pendant.send(0x7507, R"({"SamplingInterval":0.03,"MaxSamplingNum":400,"Start":true})"));
    ASSERT_TRUE(daemontest::waitFor([&] { return pendant.ask(0x7508, "", 0x7509)["Start"].asBool(); }, 10000));
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/TEACH.JBR"),
                                       "//DIR\n//JOB\n//NAME TEACH\n//POS\n///NPOS 1,0,0,0,0,0\n///POSTYPE PULSE\n"
                                       "///PULSE\nP001 = 0,0,0,0,0,0,0,16.4,0,0,0,0,0,0\n//INSTRUCTION\n"
                                       "///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S_1]\n"
                                       "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                                       "MOVJ P001 VJ = 100 % PL = 0 ACC = 50 DEC = 50 0\nEND\n"));
    ASSERT_GT(replay(pendant, 0x2501, R"({"robot":1,"jobname":"TEACH","suffixname":".JBR","line":1,"index":1})"), 0.0)
        << logSinceLaunch();
    ASSERT_TRUE(pendant.send(0x7507, R"({"Start":false})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x750b, mark, [](const Json::Value& v) { return v["record"].asBool(); }, 20000));
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x750d, R"({"TrajName":"fast"})"));
    ASSERT_TRUE(message(pendant, mark, 0x4337, 10000)) << logSinceLaunch();

    // Whether the speed is beyond what teach mode lets joint 1 run: 250 % of the recording is
    // near that limit, and the samples of a recording on a slow or loaded machine step unevenly,
    // so there either outcome is sound; the replay itself is judged the same.
    enum Cap { No, Yes, Either };
    const struct {
        int vel;
        Cap capped;
    } cases[] = {{100, No}, {250, Either}, {500, Yes}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vel);
        // From the path's start each time.
        backToStart();
        if (HasFatalFailure()) return;
        mark = pendant.count();
        std::string runLog;
        ASSERT_GT(replay(pendant, 0x750c, R"({"trajName":"fast","vel":)" + std::to_string(c.vel) + "}", &runLog), 0.0)
            << logSinceLaunch();
        EXPECT_FALSE(heard(pendant, mark, 0x2613)) << runLog;
        const std::vector<double> at = joints(pendant);
        ASSERT_EQ(at.size(), 6u);
        EXPECT_NEAR(at[0], 16.4, 0.01) << runLog;
        EXPECT_EQ(pendant.ask(0x2002, R"({"robot":1})", 0x2003)["status"].asInt(), 3) << runLog;
        // The warning of a speed above its range.
        if (c.capped != Either) {
            EXPECT_EQ(heard(pendant, mark, 0x3304), c.capped == Yes) << runLog;
        }
    }
    pendant.disconnect();
    stopDaemon();
}

TEST_F(DragReplayDaemon, RefusedPathsMoveNothing)
{
    PendantSession pendant;
    ready(pendant);
    if (HasFatalFailure()) return;
    writePath("abc");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(testsupport::writeFile(path("dragPos/text"), "1\t2\t3\tabc\t5\t6\t\n"));
    ASSERT_TRUE(testsupport::writeFile(path("dragPos/short"), "1\t2\t3\t\n"));
    ASSERT_TRUE(testsupport::writeFile(path("dragPos/limits"), "1\t2\t3\t4\t5\t6\t\n1\t2\t171\t4\t5\t6\t\n"));
    // Joint 1 by 149 degrees in one interval: even at 1 % faster than teach mode lets it run.
    ASSERT_TRUE(testsupport::writeFile(path("dragPos/jump"), "1\t2\t3\t4\t5\t6\t\n150\t2\t3\t4\t5\t6\t\n"));
    servoOn(pendant);
    if (HasFatalFailure()) return;
    const std::vector<double> start = joints(pendant);
    ASSERT_EQ(start.size(), 6u);
    // A replay asked for before the previous job's end is refused as held up by it. A sample
    // beyond a joint's limit is named as that (robot 1, joint 3), the file being there; so is
    // a joint that no replay speed keeps within its teach-mode speed.
    const struct {
        const char* name;
        int code;
        const char* text;  // of the message on the pendant, when checked
    } paths[] = {
        {"../config/Robot_A.json", 0x4336, nullptr},
        {"missing", 0x4336, nullptr},
        {"text", 0x4336, nullptr},
        {"short", 0x4336, nullptr},
        {"limits", 0x2611, "机器人1运动轨迹3轴关节超限"},
        {"jump", 0x2613, "机器人1运动速度1轴超限"},
    };
    for (const auto& c : paths) {
        SCOPED_TRACE(c.name);
        const size_t mark = pendant.count();
        const int ends = occurrences(kJobEnded);
        ASSERT_TRUE(pendant.send(0x750c, std::string(R"({"trajName":")") + c.name + R"(","vel":100})"));
        Json::Value said;
        EXPECT_TRUE(pendant.waitFrame(
            0x2b03, mark,
            [&](const Json::Value& v) {
                said = v;
                return v["code"].asInt() == c.code;
            },
            10000))
            << logSinceLaunch();
        if (c.text) {
            EXPECT_EQ(said["data"].asString(), c.text);
        }
        EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(0), 20000));
        EXPECT_TRUE(daemontest::waitFor([&] { return occurrences(kJobEnded) > ends; }, 20000)) << logSinceLaunch();
    }
    EXPECT_TRUE(waitForLog("拖拽轨迹limits第2点关节3超出限位", 10000)) << logSinceLaunch();
    EXPECT_TRUE(testsupport::fileExists(path("config/Robot_A.json")));
    EXPECT_EQ(occurrences("开始计算dragTrajPlayBack初始位置"), 0);

    // A speed the replay cannot run at, or no speed: the parameter error, a log line, no job.
    const int replaysBefore = occurrences("开始执行拖拽轨迹回放");
    for (const char* vel : {"0", "-5", "1000", "1e300", "12.5", "\"fast\"", "null"}) {
        SCOPED_TRACE(vel);
        const size_t mark = pendant.count();
        const int refusals = occurrences("拖拽回放速度无效");
        ASSERT_TRUE(pendant.send(0x750c, std::string(R"({"trajName":"abc","vel":)") + vel + "}"));
        EXPECT_TRUE(pendant.waitFrame(
            0x2b03, mark,
            [](const Json::Value& v) {
                return v["code"].asInt() == 0x63b4 && v["param"][0].asInt() == 0x750c && v["param"][2].asInt() == 2;
            },
            10000))
            << logSinceLaunch();
        EXPECT_TRUE(daemontest::waitFor([&] { return occurrences("拖拽回放速度无效") > refusals; }, 10000));
        EXPECT_FALSE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(2), 500));
    }
    EXPECT_EQ(occurrences("开始执行拖拽轨迹回放"), replaysBefore);

    // While sampling, and while dragging.
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7507, R"({"SamplingInterval":0.05,"MaxSamplingNum":1000,"Start":true})"));
    ASSERT_TRUE(pendant.send(0x750c, R"({"trajName":"abc","vel":100})"));
    EXPECT_TRUE(message(pendant, mark, 0x4343, 10000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.send(0x7507, R"({"Start":false})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x7509, mark, [](const Json::Value& v) { return !v["Start"].asBool(); }, 10000));
    EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(0), 20000));
    dragOn(pendant, 1, 6);
    if (HasFatalFailure()) return;
    servoOn(pendant);
    if (HasFatalFailure()) return;
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x750c, R"({"trajName":"abc","vel":100})"));
    EXPECT_TRUE(message(pendant, mark, 0x433a, 10000)) << logSinceLaunch();
    EXPECT_EQ(occurrences("开始计算dragTrajPlayBack初始位置"), 0);
    const std::vector<double> end = joints(pendant);
    ASSERT_EQ(end.size(), 6u);
    for (size_t j = 0; j < 6; ++j) EXPECT_NEAR(end[j], start[j], 0.05) << "joint " << j + 1;

    pendant.disconnect();
    stopDaemon();
}

}  // namespace
