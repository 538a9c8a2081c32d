// Setting a robot up from the pendant through the running controller: link, joint,
// Cartesian and encoder-overflow parameters, presets, working range and zones, the
// controller file's settings and the positioner commands; each accepted change rebuilds the
// robot at once and the next command acts on the new robot.
#include <json/value.h>
#include <json/writer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "robot_session.h"
#include "sample_cell_daemon.h"

namespace {

using daemontest::DaemonTest;
using daemontest::parse;
using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::writeJson;
using pendanttest::Frame;

using daemontest::kWaitMs;
constexpr int kRefused = 0x63B4;

using daemontest::compact;

// No number of 1000 or more in magnitude anywhere in v (the limits sent for the robot axes).
bool jsonNumberless(const Json::Value& v)
{
    if (v.isNumeric()) return std::fabs(v.asDouble()) < 1000;
    for (const Json::Value& e : v)
        if (!jsonNumberless(e)) return false;
    return true;
}

class RobotSetupDaemon : public daemontest::SampleCellPendantTest {
protected:
    // The frames a request caused: the query sent after it answers only once it is handled.
    std::vector<Frame> framesAfter(uint16_t code, const std::string& data)
    {
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(code, data));
        ask(0x380b, R"({"robot":1})", 0x380c);
        std::vector<Frame> all = pendant.frames();
        std::vector<Frame> out;
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command != 0x380c) out.push_back(all[i]);
        return out;
    }
    std::vector<int> messagesOf(uint16_t code, const std::string& data)
    {
        std::vector<int> codes;
        for (const Frame& f : framesAfter(code, data))
            if (f.command >= 0x2b03 && f.command <= 0x2b05) codes.push_back(parse(f.data)["code"].asInt());
        return codes;
    }
    static int countOf(const std::vector<Frame>& frames, uint16_t code)
    {
        int n = 0;
        for (const Frame& f : frames) n += f.command == code ? 1 : 0;
        return n;
    }
    bool savedModel(const std::function<bool(const Json::Value&)>& pred)
    {
        return daemontest::waitFor(
            [&] {
                Json::Value v;
                return readJson(path("config/Robot_A.json"), v) && pred(v);
            },
            kWaitMs);
    }
    Json::Value linkRequest()
    {
        Json::Value section = ask(0x3a02, "", 0x3a03);
        EXPECT_TRUE(section.isMember("Link"));
        return section;
    }
    Json::Value basePose() { return ask(0x7012, R"({"robot":1,"coord":1})", 0x7013); }
    int rebuilds() const { return daemontest::occurrences(logSinceLaunch(), "重新创建机器人1"); }
    // The log reaches its file a little later than the pendant its answer.
    bool rebuiltTimes(int n) const
    {
        return daemontest::waitFor([&] { return rebuilds() == n; }, kWaitMs);
    }
};

TEST_F(RobotSetupDaemon, LinkJointAndCartesianChangesRebuildTheRobotAtOnce)
{
    start();
    // Link parameters: a refused length leaves file and robot alone.
    Json::Value link = linkRequest();
    EXPECT_EQ(link["Link"][0]["d"].asDouble(), 450.0);
    const Json::Value before = basePose();
    link["Link"][0]["a"] = 4000.001;
    EXPECT_EQ(messagesOf(0x3a01, compact(link)), std::vector<int>{0x4211});
    link["Link"][0]["a"] = "150";
    EXPECT_EQ(messagesOf(0x3a01, compact(link)), std::vector<int>{0x4211});
    EXPECT_EQ(rebuilds(), 0);
    EXPECT_EQ(linkRequest()["Link"][0]["a"].asDouble(), 150.0);

    // The base height raised by 100 mm moves the tool centre point up at once.
    link["Link"][0]["a"] = 150.0;
    link["Link"][0]["d"] = 550.0;
    EXPECT_TRUE(messagesOf(0x3a01, compact(link)).empty());
    EXPECT_TRUE(rebuiltTimes(1));
    const Json::Value after = basePose();
    EXPECT_NEAR(after["pos"][2].asDouble() - before["pos"][2].asDouble(), 100.0, 1e-6);
    EXPECT_NEAR(after["pos"][0].asDouble(), before["pos"][0].asDouble(), 1e-6);
    EXPECT_EQ(linkRequest()["Link"][0]["d"].asDouble(), 550.0);
    for (Json::ArrayIndex i = 0; i < 7; ++i) {
        const double factor = i >= 3 ? 57.29577951308232 : 1.0;
        EXPECT_NEAR(after["posDeg"][i].asDouble(), after["pos"][i].asDouble() * factor, 1e-9) << i;
    }
    const Json::Value joints = ask(0x7012, R"({"robot":1,"coord":0})", 0x7013);
    EXPECT_EQ(joints["posDeg"], joints["pos"]);
    EXPECT_FALSE(joints.isMember("posSync"));
    EXPECT_EQ(countOf(framesAfter(0x7012, R"({"robot":2,"coord":1})"), 0x7013), 0);

    // One joint: the axis number is checked, the rated speeds always derived anew.
    Json::Value joint = ask(0x3b02, R"({"AxisNum":2})", 0x3b03);
    ASSERT_TRUE(joint["Joint"].isObject());
    joint["Joint"]["AxisNum"] = 0;
    EXPECT_EQ(messagesOf(0x3b01, compact(joint)), std::vector<int>{kRefused});
    joint["Joint"]["AxisNum"] = 2;
    joint["Joint"]["ReducRatio"] = 0.5;
    EXPECT_EQ(messagesOf(0x3b01, compact(joint)), std::vector<int>{0x4212});
    joint["Joint"]["ReducRatio"] = 1;
    joint["Joint"]["RatedRotSpeed"] = 6;
    joint["Joint"]["RatedVel"] = 1;
    EXPECT_TRUE(messagesOf(0x3b01, compact(joint)).empty());
    EXPECT_TRUE(rebuiltTimes(2));
    EXPECT_DOUBLE_EQ(ask(0x3b02, R"({"AxisNum":2})", 0x3b03)["Joint"]["RatedVel"].asDouble(), 36.0);
    EXPECT_EQ(messagesOf(0x3b02, R"({"AxisNum":7})"), std::vector<int>{kRefused});

    // Cartesian limits.
    EXPECT_EQ(messagesOf(0x3b04, R"({"Decare":{"MaxVel":0,"MaxAcc":3,"MaxDec":-3,"MaxJerk":10000}})"),
              std::vector<int>{0x4213});
    EXPECT_TRUE(messagesOf(0x3b04, R"({"Decare":{"MaxVel":800,"MaxAcc":3,"MaxDec":-3,"MaxJerk":10000}})").empty());
    EXPECT_TRUE(rebuiltTimes(3));
    EXPECT_EQ(ask(0x3b05, "", 0x3b06)["Decare"]["MaxVel"].asDouble(), 800.0);

    // Encoder overflow: with both lists only the robot axes are written.
    Json::Value overflow;
    overflow["robot"] = 1;
    for (int i = 0; i < 6; ++i) {
        Json::Value axis;
        axis["enable"] = 1;
        axis["encode"][0]["max"] = 1000 + i;
        axis["encode"][0]["min"] = -1000 - i;
        overflow["robotAxis"].append(axis);
        overflow["syncAxis"].append(axis);
    }
    EXPECT_TRUE(messagesOf(0x3b07, compact(overflow)).empty());
    EXPECT_TRUE(rebuiltTimes(4));
    const Json::Value limits = ask(0x3b08, R"({"robot":1})", 0x3b09);
    ASSERT_EQ(limits["robotAxis"].size(), 6u);
    EXPECT_EQ(limits["robotAxis"][3], parse(R"({"enable":1,"drivenShaftNum":0,"encode":[{"max":1003,"min":-1003}]})"));
    EXPECT_EQ(messagesOf(0x3b08, R"({"robot":3})"), std::vector<int>{kRefused});
    EXPECT_TRUE(savedModel([](const Json::Value& v) {
        return v["encodeOverflow"]["robotAxis"][5][0]["encoderValueMax"].asInt() == 1005 &&
               jsonNumberless(v["encodeOverflow"]["syncAxis"]) && v["Decare"]["MaxVel"].asDouble() == 800.0 &&
               v["Joint"][1]["RatedVel"].asDouble() == 36.0;
    }));

    // The same types and maps sent back rebuild every robot; the new robot answers.
    Json::Value types = ask(0x2e15, "", 0x2e16);
    ASSERT_EQ(types["sum"].asInt(), 1);
    EXPECT_TRUE(messagesOf(0x2e14, compact(types)).empty());
    EXPECT_TRUE(daemontest::waitFor(
        [&] { return daemontest::occurrences(logSinceLaunch(), "重新创建所有机器人") == 1; }, kWaitMs));
    EXPECT_NEAR(basePose()["pos"][2].asDouble(), after["pos"][2].asDouble(), 1e-6);
    // A robot count other than the configured one is saved but needs a restart: nothing is rebuilt.
    types["sum"] = 2;
    types["robot"][1] = types["robot"][0];
    types["robot"][1]["servoMap"] = parse("[0,0,0,0,0,0]");
    EXPECT_EQ(messagesOf(0x2e14, compact(types)), std::vector<int>{0x63B5});
    EXPECT_EQ(daemontest::occurrences(logSinceLaunch(), "重新创建所有机器人"), 1);
    EXPECT_TRUE(rebuiltTimes(4));
    pendant.disconnect();
    stopDaemon();
}

// A rebuild while the robot's job runs stops the job through its normal stop first: the
// pendant is told the job stopped.
TEST_F(RobotSetupDaemon, ARebuildWhileTheJobRunsStopsItAndReportsItStopped)
{
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/WAIT.JBR"),
                               "//DIR\n//JOB\n//NAME WAIT\n//POS\n///NPOS 0,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                               "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                               "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\nTIMER T = 60\nEND\n"));
    start();
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, kWaitMs));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    const auto status = [](int s) { return [s](const Json::Value& v) { return v["status"].asInt() == s; }; };
    for (const char* code : {"0x3a01", "0x2e14"}) {
        SCOPED_TRACE(code);
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"WAIT","suffixname":".JBR","line":1,"index":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(2), kWaitMs)) << logSinceLaunch();
        const bool one = std::string(code) == "0x3a01";
        const char* rebuiltLine = one ? "重新创建机器人1" : "重新创建所有机器人";
        const int before = daemontest::occurrences(logSinceLaunch(), rebuiltLine);
        mark = pendant.count();
        if (one) {
            ASSERT_TRUE(pendant.send(0x3a01, compact(linkRequest())));
        } else {
            const Json::Value types = ask(0x2e15, "", 0x2e16);
            ASSERT_TRUE(pendant.send(0x2e14, compact(types)));
        }
        EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, status(0), 30000)) << logSinceLaunch();
        EXPECT_TRUE(daemontest::waitFor(
            [&] { return daemontest::occurrences(logSinceLaunch(), rebuiltLine) == before + 1; }, kWaitMs))
            << logSinceLaunch();
        EXPECT_EQ(ask(0x3d02, R"({"robot":1})", 0x3d03)["status"].asInt(), 0);
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    }
    EXPECT_EQ(daemontest::occurrences(logSinceLaunch(), "重新创建前停止运行中的作业"), 2);
}

// A section sent in part (the library's link payload names only the rows' members it sets, a
// Cartesian set may lack "MaxJerk", a joint set one key): what it does not carry keeps its
// stored value. A setting that would leave the model file unreadable is refused, the file
// byte for byte and the robot not rebuilt.
TEST_F(RobotSetupDaemon, PartSectionsKeepWhatTheyDoNotCarry)
{
    start();
    const std::string fallback = "使用默认模型参数";
    const Json::Value pose = basePose();
    const Json::Value section = linkRequest();
    const Json::Value& rows = section["Link"];
    Json::Value sparse;
    sparse["Link"][0]["a"] = rows[0]["a"];
    sparse["Link"][0]["d"] = rows[0]["d"];
    sparse["Link"][1]["a"] = rows[1]["a"];
    sparse["Link"][1]["d"] = rows[1]["d"];
    sparse["Link"][2]["a"] = rows[2]["a"];
    sparse["Link"][3]["d"] = rows[3]["d"];
    sparse["Link"][4]["theta"] = rows[4]["theta"];
    sparse["Link"][5]["d"] = rows[5]["d"];
    sparse["CoupleCoe"] = section["CoupleCoe"];
    sparse["upsideDown"] = false;
    EXPECT_TRUE(messagesOf(0x3a01, compact(sparse)).empty());
    EXPECT_TRUE(rebuiltTimes(1));
    EXPECT_EQ(linkRequest()["Link"], rows);
    const Json::Value same = basePose();
    for (Json::ArrayIndex i = 0; i < 6; ++i) EXPECT_NEAR(same["pos"][i].asDouble(), pose["pos"][i].asDouble(), 1e-6);

    const Json::Value decare = ask(0x3b05, "", 0x3b06)["Decare"];
    ASSERT_TRUE(decare["MaxJerk"].isNumeric());
    EXPECT_TRUE(messagesOf(0x3b04, R"({"robot":1,"Decare":{"MaxVel":800,"MaxAcc":5,"MaxDec":-5}})").empty());
    EXPECT_TRUE(rebuiltTimes(2));
    const Json::Value stored = ask(0x3b05, "", 0x3b06)["Decare"];
    EXPECT_EQ(stored["MaxJerk"], decare["MaxJerk"]);
    EXPECT_EQ(stored["MaxVel"].asDouble(), 800.0);

    Json::Value joint = ask(0x3b02, R"({"AxisNum":2})", 0x3b03)["Joint"];
    EXPECT_TRUE(messagesOf(0x3b01, R"({"Joint":{"AxisNum":2,"MaxAcc":4}})").empty());
    EXPECT_TRUE(rebuiltTimes(3));
    joint["MaxAcc"] = 4;
    EXPECT_EQ(ask(0x3b02, R"({"AxisNum":2})", 0x3b03)["Joint"], joint);

    // The jog of one joint, an interference zone and the encoder-overflow limits alike.
    Json::Value jog = ask(0x2605, R"({"AxisNum":2})", 0x2606);
    ASSERT_TRUE(jog["MaxAcc"].isNumeric());
    EXPECT_TRUE(messagesOf(0x2604, R"({"AxisNum":2,"MaxSpeed":35})").empty());
    EXPECT_TRUE(rebuiltTimes(4));
    jog["MaxSpeed"] = 35;
    EXPECT_EQ(ask(0x2605, R"({"AxisNum":2})", 0x2606), jog);
    Json::Value zone = ask(0x3f08, R"({"robot":1,"num":3})", 0x3f09)["param"];
    EXPECT_TRUE(messagesOf(0x3f07, R"({"robot":1,"num":3,"param":{"enable":true,"port":4}})").empty());
    zone["enable"] = true;
    zone["port"] = 4;
    EXPECT_EQ(ask(0x3f08, R"({"robot":1,"num":3})", 0x3f09)["param"], zone);
    const Json::Value overflow = ask(0x3b08, R"({"robot":1})", 0x3b09)["robotAxis"];
    EXPECT_TRUE(messagesOf(0x3b07, R"({"robot":1,"robotAxis":[{"encode":[{"max":12345}]}]})").empty());
    EXPECT_TRUE(rebuiltTimes(5));
    Json::Value limits = overflow;
    limits[0]["encode"][0]["max"] = 12345;
    EXPECT_EQ(ask(0x3b08, R"({"robot":1})", 0x3b09)["robotAxis"], limits);

    // Values the robot cannot read: the group's message, nothing written.
    const std::string file = testsupport::readFile(path("config/Robot_A.json"));
    struct Refused {
        uint16_t code;
        const char* data;
        int message;
    };
    const std::vector<Refused> refused = {
        {0x3b04, R"({"Decare":{"MaxVel":800,"MaxAcc":5,"MaxDec":-5,"MaxJerk":"fast"}})", 0x4213},
        {0x3b04, R"({"Decare":{"MaxVel":800,"MaxAcc":5,"MaxDec":-5,"MaxJerk":[1]}})", 0x4213},
        {0x3b04, R"({"Decare":{"MaxVel":800,"MaxAcc":5,"MaxDec":-5,"MaxJerk":0}})", 0x4213},
        {0x3b04, R"({"Decare":{"MaxJerk":-10000}})", 0x4213},
        {0x3b01, R"({"Joint":{"AxisNum":2,"Direction":"up"}})", 0x4212},
        {0x3b01, R"({"Joint":{"AxisNum":2,"AxisDirection":{}}})", 0x4212},
        {0x3a01, R"({"Link":[{"a":150},{},{},{},{"d":"x"}]})", 0x4211},
        {0x3a01, R"({"Link":[{"a":150}],"CoupleCoe":{"Couple_Coe_1_2":"x"}})", 0x4211},
        {0x3a01, R"({"Link":[{"a":150}],"upsideDown":"yes"})", 0x4211},
        {0x2604, R"({"AxisNum":2,"MaxSpeed":"35"})", 0x4216},
        {0x3f07, R"({"robot":1,"num":3,"param":{"maxX":"ten"}})", kRefused},
        {0x3f07, R"({"robot":1,"num":3,"param":{"port":"4"}})", kRefused},
        {0x3f07, R"({"robot":1,"num":3,"param":[]})", kRefused},
        {0x3b07, R"({"robot":1,"robotAxis":[{"enable":"on"}]})", kRefused},
        {0x3b07, R"({"robot":1,"robotAxis":[{"encode":[{"min":"low"}]}]})", kRefused},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.data);
        EXPECT_EQ(messagesOf(r.code, r.data), std::vector<int>{r.message});
        EXPECT_EQ(testsupport::readFile(path("config/Robot_A.json")), file);
    }
    EXPECT_TRUE(rebuiltTimes(5));
    EXPECT_EQ(daemontest::occurrences(logSinceLaunch(), fallback), 0);
    pendant.disconnect();
    stopDaemon();
}

TEST_F(RobotSetupDaemon, PresetsWorkingRangeZonesAndRunStatus)
{
    ASSERT_EQ(::mkdir(path("preset/robot").c_str(), 0755), 0);
    Json::Value model;
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
    Json::Value preset;
    preset["Link"] = model["Link&CoupleCoe"]["Link"];
    preset["Link"][1]["a"] = 600.0;
    preset["CoupleCoe"] = model["Link&CoupleCoe"]["CoupleCoe"];
    preset["upsideDown"] = false;
    preset["Joint"] = model["Joint"];
    for (Json::ArrayIndex i = 0; i < 6; ++i) {
        Json::Value& j = preset["Joint"][i];
        j["MaxVel"] = 2;
        j["ReducedVel"] = -4;
        j["MaxAcc"] = 10;
        j["MaxDecel"] = -8;
        j["MaxRotSpeed"] = 2000;
        j.removeMember("AxisDirection");
    }
    ASSERT_TRUE(writeJson(path("preset/robot/R_GENERAL_6S_old"), preset));
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(testsupport::writeFile(path("preset/robot/R_GENERAL_6S_p" + std::to_string(i) + ".json"), "{}"));
    ASSERT_TRUE(testsupport::writeFile(path("preset/robot/.hidden"), "{}"));
    ASSERT_TRUE(testsupport::writeFile(path("preset/robot/RB.json"), "{}"));
    start();

    // 61 names of the family; hidden files are passed over.
    std::vector<Frame> frames = framesAfter(0x3e02, R"({"name":"R_GENERAL_6S"})");
    std::vector<int> pages;
    for (const Frame& f : frames)
        if (f.command == 0x3e03) pages.push_back(f.data.empty() ? -1 : parse(f.data)["listnum"].asInt());
    EXPECT_EQ(pages, (std::vector<int>{30, 30, 1, -1}));
    frames = framesAfter(0x3e02, R"({"name":"RB"})");
    ASSERT_EQ(countOf(frames, 0x3e03), 2);
    EXPECT_EQ(parse(frames[0].data), parse(R"({"nameList":["json"],"listnum":1})"));

    // The older joint form is converted; a name that leaves the folder is refused.
    EXPECT_EQ(messagesOf(0x3e01, R"({"name":"..","presetRobotName":"x"})"), std::vector<int>{kRefused});
    EXPECT_EQ(messagesOf(0x3e01, R"({"name":"R_GENERAL_6S","presetRobotName":"../../config/Robot_A.json"})"),
              std::vector<int>{kRefused});
    EXPECT_EQ(messagesOf(0x3e01, R"({"name":"R_GENERAL_6S","presetRobotName":"missing"})"), std::vector<int>{0x4111});
    const Json::Value before = basePose();
    messagesOf(0x3e01, R"({"name":"R_GENERAL_6S","presetRobotName":"old"})");
    EXPECT_TRUE(rebuiltTimes(1));
    const Json::Value moved = basePose();
    // The second link 30 mm longer moves the tool centre point by 30 mm.
    double shift = 0.0;
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        const double d = moved["pos"][i].asDouble() - before["pos"][i].asDouble();
        shift += d * d;
    }
    EXPECT_NEAR(std::sqrt(shift), 30.0, 1e-6);
    const Json::Value j = ask(0x3b02, R"({"AxisNum":3})", 0x3b03)["Joint"];
    EXPECT_EQ(j["RatedVel"], Json::Value(2));
    EXPECT_DOUBLE_EQ(j["MaxAcc"].asDouble(), 5.0);
    EXPECT_DOUBLE_EQ(j["MaxDecel"].asDouble(), -2.0);
    EXPECT_EQ(j["RatedRotSpeed"], Json::Value(2000));
    EXPECT_EQ(j["MaxRotSpeed"], Json::Value(1.0));
    EXPECT_EQ(j["MaxDeRotSpeed"], Json::Value(-1.0));
    EXPECT_EQ(j["AxisDirection"], Json::Value(1));
    EXPECT_FALSE(j.isMember("MaxVel"));
    EXPECT_FALSE(j.isMember("ReducedVel"));

    // Working range.
    const char* empty = R"({"maxX":"","maxY":"","maxZ":"","minX":"","minY":"","minZ":""})";
    EXPECT_TRUE(messagesOf(0x3f01, empty).empty());
    EXPECT_EQ(ask(0x3f02, "", 0x3f03), parse(empty));
    EXPECT_EQ(messagesOf(0x3f01, R"({"maxX":"12000","maxY":"1","maxZ":"1","minX":"0","minY":"0","minZ":"0"})"),
              std::vector<int>{0x4215});
    EXPECT_EQ(ask(0x3f02, "", 0x3f03), parse(empty));

    // Interference zones.
    EXPECT_EQ(messagesOf(0x3f07, R"({"robot":1,"num":10,"param":{}})"), std::vector<int>{kRefused});
    const char* zone = R"({"enable":true,"value":1,"port":3,"maxX":"10","maxY":"10","maxZ":"10",)"
                       R"("minX":"0","minY":"0","minZ":"0"})";
    EXPECT_TRUE(messagesOf(0x3f07, std::string(R"({"robot":1,"num":9,"param":)") + zone + "}").empty());
    EXPECT_EQ(ask(0x3f08, R"({"robot":1,"num":9})", 0x3f09),
              parse(std::string(R"({"robot":1,"num":9,"param":)") + zone + "}"));

    // Run status.
    EXPECT_EQ(ask(0x3d02, R"({"robot":1})", 0x3d03)["status"].asInt(), 0);
    EXPECT_EQ(messagesOf(0x3d02, R"({"robot":5})"), std::vector<int>{kRefused});
    pendant.disconnect();
    stopDaemon();
}

TEST_F(RobotSetupDaemon, ControllerFileSettingsAndReports)
{
    start();
    EXPECT_EQ(messagesOf(0x2e07, R"({"controlCycle":0})"), std::vector<int>{kRefused});
    EXPECT_TRUE(messagesOf(0x2e07, R"({"controlCycle":2})").empty());
    EXPECT_EQ(ask(0x2e08, "", 0x2e09)["controlCycle"].asInt(), 2);
    const Json::Value eni = ask(0x2e1b, "", 0x2e1c);
    const std::string name = eni["ENIName"].asString();
    ASSERT_GT(name.size(), 9u);
    EXPECT_EQ(name.substr(name.size() - 9), "-2000.xml");
    EXPECT_EQ(eni["isHaveENI"].asInt(), 0);
    EXPECT_TRUE(messagesOf(0x2e07, R"({"controlCycle":1})").empty());
    EXPECT_EQ(ask(0x2e1b, "", 0x2e1c)["isHaveENI"].asInt(), 1);

    const Json::Value slaves = ask(0x2e0e, "", 0x2e0f);
    EXPECT_EQ(slaves["servoNum"], parse("[1,2,3,4,5,6,0]"));
    EXPECT_EQ(slaves["IONum"], parse("[0,0,0,0,0,0,1]"));
    EXPECT_EQ(slaves["slaveType"].size(), 7u);

    EXPECT_TRUE(messagesOf(0x2e11, R"({"cooperativeRobot":0})").empty());
    EXPECT_EQ(ask(0x2e12, "", 0x2e13), parse(R"({"cooperativeRobot":0})"));

    // Driven shafts: a servo of the robot's own axes is refused, two zeros pass.
    Json::Value shafts = ask(0x2e18, "", 0x2e19);
    ASSERT_EQ(shafts["robot"][0]["axis"].size(), 6u);
    EXPECT_EQ(shafts["robot"][0]["axis"][1], parse(R"({"sum":0})"));
    Json::Value& axis = shafts["robot"][0]["axis"][1];
    axis["sum"] = 2;
    axis["data"][0] = parse(R"({"num":3,"encoder":17,"reducRatio":50,"dir":1})");
    axis["data"][1] = parse(R"({"num":0,"encoder":17,"reducRatio":50,"dir":1})");
    EXPECT_EQ(messagesOf(0x2e17, compact(shafts)), std::vector<int>{0x2020});
    axis["sum"] = 99;
    EXPECT_EQ(messagesOf(0x2e17, compact(shafts)), std::vector<int>{0x2020});
    axis["sum"] = 2;
    axis["data"][0]["num"] = 0;
    messagesOf(0x2e17, compact(shafts));
    const Json::Value after = ask(0x2e18, "", 0x2e19);
    EXPECT_EQ(after["robot"][0]["axis"][1]["sum"].asInt(), 2);
    EXPECT_EQ(after["robot"][0]["axis"][1]["data"][1]["reducRatio"].asInt(), 50);
    // One driven motor on axis 2: the rebuilt robot drives that axis with two drives.
    axis["sum"] = 1;
    messagesOf(0x2e17, compact(shafts));
    const Json::Value overflow = ask(0x3b08, R"({"robot":1})", 0x3b09);
    EXPECT_EQ(overflow["robotAxis"][1]["drivenShaftNum"].asInt(), 1);
    EXPECT_EQ(overflow["robotAxis"][1]["encode"].size(), 2u);
    EXPECT_EQ(overflow["robotAxis"][0]["drivenShaftNum"].asInt(), 0);

    // Without a preset folder: the message, an empty page and the closing frame.
    (void)::rmdir(path("preset/robot").c_str());
    ASSERT_FALSE(samplecell::isDirectory(path("preset/robot")));
    const std::vector<Frame> presets = framesAfter(0x3e02, R"({"name":"R_GENERAL_6S"})");
    std::vector<std::string> pages;
    std::vector<int> codes;
    for (const Frame& f : presets) {
        if (f.command == 0x3e03) pages.push_back(f.data);
        if (f.command >= 0x2b03 && f.command <= 0x2b05) codes.push_back(parse(f.data)["code"].asInt());
    }
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(parse(pages[0]), parse(R"({"listnum":0})"));
    EXPECT_TRUE(pages[1].empty());
    EXPECT_EQ(codes, std::vector<int>{0x4115});

    // Without a readable file the cooperation query is a format error and answers nothing.
    ASSERT_EQ(::rename(path("config/controller.json").c_str(), path("config/controller.away").c_str()), 0);
    const std::vector<Frame> frames = framesAfter(0x2e12, "");
    EXPECT_EQ(countOf(frames, 0x2e13), 0);
    EXPECT_EQ(messagesOf(0x2e12, ""), std::vector<int>{kRefused});
    EXPECT_EQ(countOf(framesAfter(0x2e08, ""), 0x2e09), 0);
    ASSERT_EQ(::rename(path("config/controller.away").c_str(), path("config/controller.json").c_str()), 0);
    pendant.disconnect();
    stopDaemon();
}

}  // namespace

namespace {

// A six-axis robot with a two-axis positioner (group 1) and a track (group 2) on simulated
// drives; the positioner's points lie on two circles.
class PositionerDaemon : public RobotSetupDaemon {
protected:
    void prepare()
    {
        Json::Value ctl;
        ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
        Json::Value& sync = ctl["robot"][0]["axesSync"];
        sync["syncSum"] = 3;
        sync["syncGroupSum"] = 2;
        sync["syncType"] = parse("[2,3,0]");
        ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
        launchUntilStarted();
        stopDaemon();

        Json::Value model;
        ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
        ASSERT_TRUE(model["SyncPositionerCoord"]["data"].isArray());
        // Circle 1 about (500, 200, 100) in the xy plane, circle 2 about (600, 200, 200) in
        // the xz plane; both pass through point 3 at (600, 200, 100).
        const char* points =
            "[[598.4807753012208,217.36481776669304,100,0,0,0],"
            "[534.2020143325669,293.9692620785908,100,0,0,0],[600,200,100,0,0,0],"
            "[686.6025403784439,200,250,0,0,0],[550,200,286.60254037844385,0,0,0]]";
        model["SyncPositionerCoord"]["data"][1]["pointArray"] = parse(points);
        ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));
        start();
    }
};

TEST_F(PositionerDaemon, CalibrationSelectionAndTrackFromThePendant)
{
    prepare();
    if (HasFatalFailure()) return;

    // Five points give both axes' frames: row 0 from circle 2, row 1 from circle 1.
    EXPECT_EQ(ask(0x7001, R"({"calibrateNum":1})", 0x7004), parse(R"({"result":true})"));
    Json::Value results = ask(0x7042, R"({"syncPositionerNum":1})", 0x7043);
    EXPECT_EQ(results["calibrateResult"], Json::Value(true));
    ASSERT_GE(results["resultArray"].size(), 2u);
    const double c2[3] = {600, 200, 200}, c1[3] = {500, 200, 100};
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        EXPECT_NEAR(results["resultArray"][0][i].asDouble(), c2[i], 1e-6) << i;
        EXPECT_NEAR(results["resultArray"][1][i].asDouble(), c1[i], 1e-6) << i;
    }
    EXPECT_EQ(ask(0x7007, R"({"coordNum":1,"syncPositionerNum":1})", 0x7008)["pos"], results["resultArray"][1]);
    EXPECT_EQ(messagesOf(0x7007, R"({"coordNum":2,"syncPositionerNum":1})"), std::vector<int>{kRefused});

    EXPECT_EQ(ask(0x7009, R"({"curSyncPositionerNum":1})", 0x700b)["curSyncPositionerNum"].asInt(), 1);
    EXPECT_EQ(ask(0x700a, "", 0x700b)["curSyncPositionerNum"].asInt(), 1);
    EXPECT_EQ(ask(0x7009, R"({"curSyncPositionerNum":0})", 0x700b)["curSyncPositionerNum"].asInt(), 0);

    // Points recorded where the robot stands are all alike: no frame, the flag is cleared
    // and the earlier frames stay.
    for (int row = 0; row < 5; ++row) {
        const Json::Value r =
            ask(0x7002, R"({"pointNum":)" + std::to_string(row) + R"(,"syncPositionerNum":1})", 0x7003);
        EXPECT_EQ(r["pos"].size(), 6u);
        EXPECT_EQ(r["pointNum"].asInt(), row);
    }
    EXPECT_EQ(messagesOf(0x7002, R"({"pointNum":5,"syncPositionerNum":1})"), std::vector<int>{kRefused});
    EXPECT_EQ(ask(0x7001, R"({"calibrateNum":1})", 0x7004), parse(R"({"result":false})"));
    const Json::Value again = ask(0x7042, R"({"syncPositionerNum":1})", 0x7043);
    EXPECT_EQ(again["calibrateResult"], Json::Value(false));
    EXPECT_EQ(again["resultArray"][0], results["resultArray"][0]);
    // A coordinate system without a group: false, then the parameter error.
    const std::vector<Frame> frames = framesAfter(0x7001, R"({"calibrateNum":3})");
    ASSERT_EQ(countOf(frames, 0x7004), 1);
    EXPECT_EQ(messagesOf(0x7001, R"({"calibrateNum":3})"), std::vector<int>{kRefused});

    const Json::Value status = ask(0x7005, R"({"robot":1})", 0x7006);
    EXPECT_EQ(status["syncType"], parse("[2,3,0]"));
    EXPECT_EQ(status["calibrateResult"], parse("[false,false,false]"));

    // The track's y ratio of 360 makes its axis unit a degree: the rated speed is that of a rotary axis.
    EXPECT_TRUE(messagesOf(0x700d, R"({"calibrateResult":true,"xConversionRatio":0,"yConversionRatio":360,)"
                                   R"("zConversionRatio":0})")
                    .empty());
    EXPECT_TRUE(rebuiltTimes(1));
    EXPECT_EQ(ask(0x700e, "", 0x700f),
              parse(R"({"calibrateResult":true,"xConversionRatio":0,"yConversionRatio":360,"zConversionRatio":0})"));
    EXPECT_EQ(ask(0x7005, R"({"robot":1})", 0x7006)["calibrateResult"], parse("[false,true,false]"));
    EXPECT_TRUE(savedModel([](const Json::Value& v) {
        const Json::Value& j = v["SyncPositioner"]["Joint"][1][0];
        const double expected = j["RatedRotSpeed"].asDouble() / j["ReducRatio"].asDouble() * 6.0;
        return j["ReducRatio"].asDouble() != 0.0 && std::fabs(j["RatedVel"].asDouble() - expected) < 1e-9;
    }));
    // A ratio left out keeps its value; one the robot could not be built with, or a word in
    // place of a number, leaves the file as it was.
    EXPECT_TRUE(messagesOf(0x700d, R"({"xConversionRatio":2})").empty());
    EXPECT_TRUE(rebuiltTimes(2));
    const Json::Value ratios =
        parse(R"({"calibrateResult":true,"xConversionRatio":2,"yConversionRatio":360,"zConversionRatio":0})");
    EXPECT_EQ(ask(0x700e, "", 0x700f), ratios);
    const std::string file = testsupport::readFile(path("config/Robot_A.json"));
    EXPECT_EQ(messagesOf(0x700d, R"({"yConversionRatio":0})"), std::vector<int>{0x4111});
    EXPECT_EQ(messagesOf(0x700d, R"({"zConversionRatio":"1"})"), std::vector<int>{kRefused});
    EXPECT_EQ(messagesOf(0x700d, R"({"calibrateResult":"yes"})"), std::vector<int>{kRefused});
    EXPECT_EQ(testsupport::readFile(path("config/Robot_A.json")), file);
    EXPECT_EQ(ask(0x700e, "", 0x700f), ratios);
    EXPECT_TRUE(rebuiltTimes(2));
    const Json::Value pos = ask(0x7012, R"({"robot":1,"coord":1})", 0x7013);
    EXPECT_EQ(pos["posSync"].size(), 7u);
    // The driven shafts of a track group: one axis entry.
    const Json::Value shafts = ask(0x2e18, "", 0x2e19);
    EXPECT_EQ(shafts["robot"][0]["sync"][0].size(), 2u);
    EXPECT_EQ(shafts["robot"][0]["sync"][1].size(), 1u);
    pendant.disconnect();
    stopDaemon();
}

// The external axes' joint parameters, jog limits, overflow settings and single-turn values.
TEST_F(PositionerDaemon, ExternalAxisParametersFromThePendant)
{
    prepare();
    if (HasFatalFailure()) return;
    const auto creations = [&] { return daemontest::occurrences(logSinceLaunch(), "创建机器人对象"); };
    ASSERT_TRUE(daemontest::waitFor([&] { return creations() > 0; }, kWaitMs));
    const int before = creations();

    // An object naming group 4 is skipped with a Param error, the next stored with its rated
    // speed from 3000 rpm through ratio 100; one re-creation. The objects are whole entries.
    Json::Value stored = ask(0x7022, R"({"syncGroupNum":1})", 0x7023)["Joint"][1];
    ASSERT_TRUE(stored.isObject()) << stored;
    stored["syncGroupNum"] = 1;
    stored["syncAxisNum"] = 2;
    stored["RatedRotSpeed"] = 3000;
    stored["RatedDeRotSpeed"] = -3000;
    stored["ReducRatio"] = 100;
    stored["RatedVel"] = 1;
    Json::Value request;
    request["Joint"].append(stored);
    request["Joint"][0]["syncGroupNum"] = 4;
    request["Joint"].append(stored);
    // The entries are stored by the re-creation's side: the refusal may come after a later reply.
    const size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7021, compact(request)));
    const auto refusals = [&] {
        const std::vector<Frame> all = pendant.frames();
        int n = 0;
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command >= 0x2b03 && all[i].command <= 0x2b05 && parse(all[i].data)["code"].asInt() == kRefused)
                ++n;
        return n;
    };
    EXPECT_TRUE(daemontest::waitFor([&] { return refusals() >= 1; }, kWaitMs));
    ask(0x380b, R"({"robot":1})", 0x380c);
    EXPECT_EQ(refusals(), 1);
    const Json::Value joints = ask(0x7022, R"({"syncGroupNum":1})", 0x7023);
    EXPECT_EQ(joints["syncGroupNum"].asInt(), 1);
    EXPECT_DOUBLE_EQ(joints["Joint"][1]["RatedVel"].asDouble(), 180.0) << joints;
    EXPECT_DOUBLE_EQ(joints["Joint"][1]["DeRatedVel"].asDouble(), -180.0);
    EXPECT_TRUE(daemontest::waitFor([&] { return creations() == before + 1; }, kWaitMs)) << creations() - before;
    // "Joint" as an object: Format error, nothing stored.
    EXPECT_EQ(messagesOf(0x7021, R"({"Joint":{"syncGroupNum":1,"syncAxisNum":1}})"), std::vector<int>{kRefused});
    EXPECT_EQ(messagesOf(0x7022, R"({"syncGroupNum":3})"), std::vector<int>{kRefused});

    // Jog limits of one axis, then the group whole.
    ASSERT_TRUE(pendant.send(0x7024, R"({"syncGroupNum":1,"syncJog":[],"axisNum":2,"MaxSpeed":7,"MaxAcc":8})"));
    Json::Value jog = ask(0x7025, R"({"syncGroupNum":1})", 0x7026);
    EXPECT_EQ(jog["syncJog"][1]["MaxSpeed"].asInt(), 7) << jog;
    EXPECT_EQ(jog["syncJog"][1]["MaxAcc"].asInt(), 8);
    ASSERT_TRUE(pendant.send(
        0x7024, R"({"syncGroupNum":1,"syncJog":[{"MaxSpeed":1,"MaxAcc":2},{"MaxSpeed":3,"MaxAcc":4}],"axisNum":1})"));
    jog = ask(0x7025, R"({"syncGroupNum":1})", 0x7026);
    EXPECT_EQ(jog["syncJog"], parse(R"([{"MaxSpeed":1,"MaxAcc":2},{"MaxSpeed":3,"MaxAcc":4}])"));

    // Overflow settings of the positioner's two axes, one drive each.
    ASSERT_TRUE(pendant.send(
        0x7027, R"({"robot":1,"syncGroupNum":1,"syncAxis":[{"enable":1,"encode":[{"max":"99","min":"-99"}]},)"
                R"({"enable":0,"encode":[{"max":"5","min":"-5"}]}]})"));
    const Json::Value overflow = ask(0x7028, R"({"robot":1,"syncGroupNum":1})", 0x7029);
    ASSERT_EQ(overflow["syncAxis"].size(), 2u) << overflow;
    EXPECT_EQ(overflow["syncAxis"][0]["enable"].asInt(), 1);
    EXPECT_EQ(overflow["syncAxis"][0]["drivenShaftNum"].asUInt(), 0u);
    EXPECT_EQ(overflow["syncAxis"][0]["encode"], parse(R"([{"max":"99","min":"-99"}])"));
    EXPECT_EQ(overflow["syncAxis"][1]["encode"][0]["max"].asString(), "5");
    // A limit that is no count is refused and changes nothing.
    EXPECT_EQ(messagesOf(0x7027, R"({"robot":1,"syncGroupNum":1,"syncAxis":[{"encode":[{"max":"lots"}]}]})"),
              std::vector<int>{kRefused});
    EXPECT_EQ(ask(0x7028, R"({"robot":1,"syncGroupNum":1})", 0x7029), overflow);

    // The robot's list over all three external axes lands in the file's groups: two axes of
    // group 1, one of group 2.
    EXPECT_TRUE(messagesOf(0x3b07, R"({"robot":1,"syncAxis":[{"enable":1,"encode":[{"max":"11","min":"-11"}]},)"
                                   R"({"enable":1,"encode":[{"max":"22","min":"-22"}]},)"
                                   R"({"enable":0,"encode":[{"max":"33","min":"-33"}]}]})")
                    .empty());
    const Json::Value first = ask(0x7028, R"({"robot":1,"syncGroupNum":1})", 0x7029);
    ASSERT_EQ(first["syncAxis"].size(), 2u) << first;
    EXPECT_EQ(first["syncAxis"][0]["encode"], parse(R"([{"max":"11","min":"-11"}])"));
    EXPECT_EQ(first["syncAxis"][1]["encode"], parse(R"([{"max":"22","min":"-22"}])"));
    const Json::Value second = ask(0x7028, R"({"robot":1,"syncGroupNum":2})", 0x7029);
    ASSERT_EQ(second["syncAxis"].size(), 1u) << second;
    EXPECT_EQ(second["syncAxis"][0]["enable"].asInt(), 0);
    EXPECT_EQ(second["syncAxis"][0]["encode"], parse(R"([{"max":"33","min":"-33"}])"));

    // Three external axes: three single-turn values and two zeros.
    ASSERT_TRUE(pendant.send(0x7035, R"({"robot":1,"allValue":[11,22,33,44,55]})"));
    EXPECT_EQ(ask(0x7036, R"({"robot":1})", 0x7037)["allValue"], parse("[11,22,33,0,0]"));

    pendant.disconnect();
    stopDaemon();
}

}  // namespace
