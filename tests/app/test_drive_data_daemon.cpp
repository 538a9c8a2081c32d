// The model file's drive data reach the drives of the running controller: a joint whose
// gear has ratio 100, a 17-bit encoder and a zero offset of 90 motor degrees reads its
// encoder counts through them, and a joint move ends with the drive at the count of its
// target; the pendant's single-turn values and encoder clearing act on it. Joint 1 carries a simulated second motor on its shaft, whose offset capture logs
// the master drive's reading of its counts at creation and at every servo power-on.
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "daemon_fixture.h"
#include "robot_session.h"
#include "sample_cell_daemon.h"
#include "source_paths.h"

namespace {

using daemontest::DaemonTest;

constexpr char kBus[] = "eni-tsino_R-6-korval_IO_A1-1-1000.xml";
constexpr double kRatio = 100.0;
constexpr double kZeroOffset = 90.0;
constexpr double kCountsPerTurn = 131072.0;  // 2^17

// Joint 1's reading of a master drive count, as the offset capture prints it.
std::string jointOneText(double counts)
{
    char text[32];
    std::snprintf(text, sizeof text, "%f", (counts * 360.0 / kCountsPerTurn - kZeroOffset) / kRatio);
    return text;
}

// The master reading of the last offset-capture line of the given kind for joint 1's second
// motor ("setAxisData" at creation, "updateAxisData" at power-on); empty when there is none.
std::string lastMasterReading(const std::string& log, const std::string& kind)
{
    const std::string head = kind + " (1)(";
    const size_t at = log.rfind(head);
    if (at == std::string::npos) return std::string();
    const size_t from = at + head.size();
    return log.substr(from, log.find(')', from) - from);
}

class DriveDataDaemon : public DaemonTest {
protected:
    bool edit(const std::string& name, const std::function<void(Json::Value&)>& change)
    {
        Json::Value v;
        if (!Json::Reader().parse(testsupport::readFile(path(name)), v)) return false;
        change(v);
        return testsupport::writeFile(path(name), Json::StyledWriter().write(v));
    }

    // The controller's files, the bus of six drives and an IO module, the robot on drives
    // 1 to 6 with a simulated drive as joint 1's second motor, and its model file.
    void prepare()
    {
        launchUntilStarted();
        stopDaemon();
        ASSERT_TRUE(edit("config/controller.json", [](Json::Value& c) {
            Json::Value& robot = c["robot"][0];
            robot["robotType"] = "R_GENERAL_6S";
            robot["drivenShaft"][0]["num"] = 1;
            robot["drivenShaft"][0]["map"][0] = 0;
            c["slave"]["num"] = 7;
            for (int k = 0; k < 7; ++k) {
                c["slave"]["type"][k] = k < 6 ? "DYNATRON_SERVO_R" : "KORVAL_IO_A1";
                if (k < 6) robot["masterServoMap"][k] = k + 1;
            }
        }));
        ASSERT_TRUE(
            testsupport::writeFile(path(std::string("eni/") + kBus),
                                   testsupport::readFile(std::string(ROBOT_SOURCE_DIR) + "/eni/setups/" + kBus)));
        launchUntilStarted();
        stopDaemon();

        // An arm's links, and limits for the move; the Cartesian limits stay as created.
        ASSERT_TRUE(edit("config/Robot_A.json", [](Json::Value& m) {
            const double links[6][4] = {{150, 90, 450, 0}, {570, 0, 0, 90}, {130, 90, 0, 0},
                                        {0, 90, 640, 0},   {0, -90, 0, 90}, {0, 0, 100, 0}};
            const char* const linkKeys[4] = {"a", "alpha", "d", "theta"};
            const struct {
                const char* key;
                double value;
            } limits[] = {{"PosSWLimit", 170}, {"NegSWLimit", -170},  {"RatedVel", 100}, {"DeRatedVel", -100},
                          {"MaxRotSpeed", 3},  {"MaxDeRotSpeed", -3}, {"MaxAcc", 5},     {"MaxDecel", -5}};
            for (int i = 0; i < 6; ++i) {
                for (int k = 0; k < 4; ++k) m["Link&CoupleCoe"]["Link"][i][linkKeys[k]] = links[i][k];
                for (const auto& l : limits) m["Joint"][i][l.key] = l.value;
            }
            for (Json::Value* drive : {&m["Joint"][0], &m["drivenShaft"]["robotAxis"][0][0]}) {
                (*drive)["ReducRatio"] = kRatio;
                (*drive)["EncoderResolution"] = 17;
            }
            m["SingleTurn"][0] = kZeroOffset;
            m["drivenShaft"]["robotAxis"][0][0]["SingleTurn"] = kZeroOffset;
        }));
        ASSERT_TRUE(
            testsupport::writeFile(path("job/R1/MAIN.JBR"),
                                   "//DIR\n//JOB\n//NAME MAIN\n//POS\n///NPOS 1,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                                   "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
                                   "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                                   "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                                   "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\nEND\n"));
    }

    // Sends one command and reads the controller's frames until one of the reply command
    // that pred accepts arrives.
    bool request(uint16_t command, const std::string& data, uint16_t reply,
                 const std::function<bool(const Json::Value&)>& pred, int timeoutMs)
    {
        if (!m_pendant.sendFrame(command, data)) return false;
        return daemontest::waitFor(
            [&] {
                const pendanttest::Frame f = m_pendant.readFrame();
                Json::Value v;
                return f.ok && f.command == reply && Json::Reader().parse(f.data, v) && pred(v);
            },
            timeoutMs);
    }

    pendanttest::PendantClient m_pendant;
};

std::function<bool(const Json::Value&)> robotOneStatus(int status)
{
    return [status](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == status; };
}

TEST_F(DriveDataDaemon, JointOneReadsItsCountsThroughTheGearAndAJointMoveEndsAtTheTargetCount)
{
    prepare();
    if (HasFatalFailure()) return;

    launchUntilStarted();
    ASSERT_NE(logSinceLaunch().find("伺服已连接。"), std::string::npos) << logSinceLaunch();
    // The drive starts at count 0: 90 motor degrees before the joint's zero, through the gear.
    EXPECT_EQ(lastMasterReading(logSinceLaunch(), "setAxisData"), jointOneText(0)) << logSinceLaunch();

    ASSERT_TRUE(m_pendant.connectWithin(daemontest::kCommandPort, 30000));
    ASSERT_TRUE(waitForLog("socket网络已连接。", 20000));
    const auto anyMode = [](const Json::Value&) { return true; };
    ASSERT_TRUE(request(0x2101, R"({"mode":2})", 0x2103, anyMode, 10000));
    // The job's moves at their programmed speed.
    ASSERT_TRUE(request(
        0x2601, R"({"robot":1,"speed":100})", 0x2603, [](const Json::Value& v) { return v["speed"].asInt() == 100; },
        10000));
    ASSERT_TRUE(request(0x2001, R"({"robot":1,"status":1})", 0x2003, robotOneStatus(1), 10000));
    ASSERT_TRUE(request(0x2501, R"({"robot":1,"jobname":"MAIN","suffixname":".JBR","line":1,"index":1})", 0x3d03,
                        robotOneStatus(2), 10000))
        << logSinceLaunch();
    ASSERT_TRUE(daemontest::waitFor(
        [&] {
            const pendanttest::Frame f = m_pendant.readFrame();
            Json::Value v;
            return f.ok && f.command == 0x3d03 && Json::Reader().parse(f.data, v) && robotOneStatus(0)(v);
        },
        60000))
        << logSinceLaunch();
    // The power-on of the job still saw the drive at count 0.
    EXPECT_EQ(lastMasterReading(logSinceLaunch(), "updateAxisData"), jointOneText(0)) << logSinceLaunch();

    // Power on again in teach mode: the drive stands at the count that commands 10 degrees,
    // (10 x 100 + 90) motor degrees truncated to whole counts.
    ASSERT_TRUE(request(0x2101, R"({"mode":0})", 0x2103, anyMode, 10000));
    ASSERT_TRUE(request(0x2001, R"({"robot":1,"status":1})", 0x2003, robotOneStatus(1), 10000));
    ASSERT_TRUE(request(0x2301, R"({"deadman":1})", 0x2003, robotOneStatus(3), 10000)) << logSinceLaunch();
    // The log writer may lag behind the pendant's frames.
    ASSERT_TRUE(daemontest::waitFor(
        [&] {
            const std::string log = logSinceLaunch();
            return log.find("updateAxisData (1)(", log.find("updateAxisData (1)(") + 1) != std::string::npos;
        },
        10000))
        << logSinceLaunch();
    const double target = std::trunc((10.0 * kRatio + kZeroOffset) * kCountsPerTurn / 360.0);
    EXPECT_EQ(lastMasterReading(logSinceLaunch(), "updateAxisData"), jointOneText(target)) << logSinceLaunch();
    EXPECT_NE(jointOneText(target), jointOneText(target - 1));

    m_pendant.close();
    stopDaemon();
}

// The pendant's single-turn values and encoder clearing on the running controller.
class DriveZeroDaemon : public DriveDataDaemon {
protected:
    Json::Value ask(uint16_t code, const std::string& data, uint16_t reply)
    {
        const size_t mark = m_session.count();
        EXPECT_TRUE(m_session.send(code, data));
        Json::Value out;
        EXPECT_TRUE(m_session.waitFrame(
            reply, mark,
            [&](const Json::Value& v) {
                out = v;
                return true;
            },
            10000))
            << std::hex << code;
        return out;
    }
    double jointOne() { return ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03)["pos"][0].asDouble(); }
    // Operator message codes and replies of the code that arrive within a second of the request.
    std::vector<int> answersTo(uint16_t code, const std::string& data, uint16_t reply)
    {
        const size_t mark = m_session.count();
        EXPECT_TRUE(m_session.send(code, data));
        // A later request's reply marks the end of this one's answers.
        ask(0x3309, R"({"robot":1})", 0x330a);
        std::vector<int> out;
        const std::vector<pendanttest::Frame> all = m_session.frames();
        for (size_t i = mark; i < all.size(); ++i) {
            if (all[i].command == 0x2b03) out.push_back(daemontest::parse(all[i].data)["code"].asInt());
            if (all[i].command == reply) out.push_back(reply);
        }
        return out;
    }
    Json::Value modelFile()
    {
        Json::Value v;
        daemontest::readJson(path("config/Robot_A.json"), v);
        return v;
    }
    daemontest::PendantSession m_session;
};

TEST_F(DriveZeroDaemon, SingleTurnValuesAndEncoderClearingFollowTheRunState)
{
    prepare();
    if (HasFatalFailure()) return;
    launchUntilStarted();
    ASSERT_TRUE(m_session.connect(30000));
    ASSERT_TRUE(waitForLog("socket网络已连接。", 20000));
    ask(0x2101, R"({"mode":0})", 0x2103);

    // From a zero at count 0, one motor turn of counts on the 17-bit encoder of joint 1 (ratio 100).
    ASSERT_TRUE(m_session.send(0x3308, R"({"robot":1,"value":[0,0,0,0,0,0]})"));
    const double before = jointOne();
    EXPECT_NEAR(before, 0.0, 1e-9);
    ASSERT_TRUE(m_session.send(0x3308, R"({"robot":1,"value":[131072,0,0,0,0,0]})"));
    const Json::Value values = ask(0x3309, R"({"robot":1})", 0x330a);
    EXPECT_EQ(values["value"][0].asInt(), 131072) << values;
    EXPECT_EQ(values["value"].size(), 6u);
    EXPECT_NEAR(jointOne() - before, -360.0 / kRatio, 1e-6);
    ASSERT_TRUE(daemontest::waitFor([&] { return modelFile()["SingleTurnValue"][0].asInt() == 131072; }, 10000));
    EXPECT_DOUBLE_EQ(modelFile()["SingleTurn"][0].asDouble(), 360.0);

    // Powered off: joint values become the positions, encoders may be cleared.
    ASSERT_TRUE(m_session.send(0x3307, R"({"robot":1,"axis":1,"value":[5,0,0,0,0,0]})"));
    EXPECT_NEAR(jointOne(), 5.0, 1e-3);
    EXPECT_EQ(ask(0x3301, R"({"axis":0,"clearEncoder":false})", 0x3303)["axis"].asInt(), 0);
    EXPECT_NEAR(jointOne(), 0.0, 1e-6);
    EXPECT_EQ(ask(0x3301, R"({"axis":9,"clearEncoder":false})", 0x3303)["axis"].asInt(), 9);

    // Powered (run state 1): no zero from positions, and clearing only by the drive's own
    // reset, which these drives (vendor 1864) have.
    ASSERT_TRUE(m_session.send(0x2001, R"({"robot":1,"status":1})"));
    const size_t mark = m_session.count();
    ASSERT_TRUE(m_session.send(0x2301, R"({"deadman":1})"));
    ASSERT_TRUE(m_session.waitFrame(0x2003, mark, daemontest::servoStatus(3), 10000)) << logSinceLaunch();
    const double powered = jointOne();
    EXPECT_EQ(answersTo(0x3307, R"({"robot":1,"axis":1,"value":[20,0,0,0,0,0]})", 0x3307), std::vector<int>({0x1007}));
    EXPECT_NEAR(jointOne(), powered, 1e-3);
    EXPECT_EQ(answersTo(0x3301, R"({"axis":1,"clearEncoder":false})", 0x3303), std::vector<int>({0x1007}));
    EXPECT_EQ(answersTo(0x3301, R"({"axis":1,"clearEncoder":true})", 0x3303), std::vector<int>({0x3303}));

    // Bad input: a Param error, nothing stored.
    for (const char* bad : {R"({"robot":1,"value":[1,2]})", R"({"robot":1,"value":["1",0,0,0,0,0]})", R"({"robot":1})",
                            R"({"robot":7,"value":[1,0,0,0,0,0]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(answersTo(0x3308, bad, 0x3308), std::vector<int>({0x63b4}));
    }
    EXPECT_EQ(ask(0x3309, R"({"robot":1})", 0x330a)["value"][0].asInt(), modelFile()["SingleTurnValue"][0].asInt());

    m_session.disconnect();
    stopDaemon();
}

// Drive parameters from the maker's preset file, read and written on the simulated drive of
// joint 1 through the pendant.
TEST_F(DriveZeroDaemon, DriveParametersComeFromThePresetInFramesOfTen)
{
    prepare();
    if (HasFatalFailure()) return;
    // 25 parameters on objects the simulated drive has; "a…" names sort first.
    Json::Value preset;
    preset["version"] = "1.0.2";
    for (int i = 0; i < 25; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%02d", i);
        Json::Value& p = preset["servo"][name];
        p["index"] = 0x6075;
        p["subIndex"] = 0;
        p["syntax"] = 32;
        p["isUnsigned"] = 0;
        p["lowLimit"] = 0;
        p["upLimit"] = 100000;
        p["unit"] = "mA";
        p["hex"] = false;
    }
    for (const char* name : {"a_signed", "a_unsigned"}) {
        Json::Value& p = preset["servo"][name];
        p["index"] = 0x605A;  // quick stop option, 16 bits
        p["subIndex"] = 0;
        p["syntax"] = 16;
        p["isUnsigned"] = std::string(name) == "a_unsigned" ? 1 : 0;
    }
    preset["servo"].removeMember("p24");
    preset["servo"].removeMember("p23");
    preset["saveParam"]["index"] = 0x1010;
    preset["saveParam"]["subIndex"] = 1;
    preset["saveParam"]["syntax"] = 32;
    preset["saveParam"]["value"] = 0x65766173;
    mkdir(path("preset").c_str(), 0755);
    mkdir(path("preset/servo").c_str(), 0755);
    ASSERT_TRUE(
        testsupport::writeFile(path("preset/servo/pre_servo_DYNATRON.json"), Json::StyledWriter().write(preset)));

    launchUntilStarted();
    ASSERT_TRUE(m_session.connect(30000));
    ASSERT_TRUE(waitForLog("socket网络已连接。", 20000));
    ask(0x2101, R"({"mode":0})", 0x2103);

    const auto readAll = [&] {
        const size_t mark = m_session.count();
        EXPECT_TRUE(m_session.send(0x5072, R"({"robot":1,"servoNum":1})"));
        ask(0x3309, R"({"robot":1})", 0x330a);
        std::vector<Json::Value> frames;
        const std::vector<pendanttest::Frame> all = m_session.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command == 0x5073) frames.push_back(daemontest::parse(all[i].data));
        return frames;
    };
    std::vector<Json::Value> frames = readAll();
    ASSERT_EQ(frames.size(), 3u) << logSinceLaunch();
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(frames[k]["totalNum"].asInt(), 25);
        EXPECT_EQ(frames[k]["sendNum"].asInt(), k == 2 ? 25 : 10 * static_cast<int>(k + 1));
        EXPECT_EQ(frames[k]["servo"].size(), k == 2 ? 5u : 10u);
        EXPECT_EQ(frames[k]["servoNum"].asInt(), 1);
    }
    EXPECT_EQ(frames[0]["servo"]["p00"]["value"].asInt(), 1000);  // the drive's default
    EXPECT_EQ(frames[0]["servo"]["p00"]["unit"].asString(), "mA");
    EXPECT_EQ(frames[0]["servo"]["p00"]["index"].asInt(), 0x6075);

    // 0xFFFF: -1 signed, 65535 unsigned.
    ASSERT_TRUE(
        m_session.send(0x5071, R"({"robot":1,"servoNum":1,"servo":{"a_signed":{"value":-1},"p00":{"value":2500}}})"));
    frames = readAll();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0]["servo"]["a_signed"]["value"].asInt(), -1);
    EXPECT_EQ(frames[0]["servo"]["a_unsigned"]["value"].asInt(), 65535);
    EXPECT_EQ(frames[0]["servo"]["p00"]["value"].asInt(), 2500);
    EXPECT_TRUE(waitForLog("index=1010,subindex=1,moderValue=1702257011", 10000));

    // Outside the limits or the width, or not a number: refused, nothing written.
    for (const char* bad : {R"({"robot":1,"servoNum":1,"servo":{"p00":{"value":100001}}})",
                            R"({"robot":1,"servoNum":1,"servo":{"a_signed":{"value":40000},"p00":{"value":7}}})",
                            R"({"robot":1,"servoNum":1,"servo":{"p00":{"value":"7"}}})",
                            R"({"robot":1,"servoNum":0,"servo":{"p00":{"value":7}}})"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(answersTo(0x5071, bad, 0x5071), std::vector<int>({0x63b4}));
    }
    EXPECT_EQ(answersTo(0x5072, R"({"robot":1,"servoNum":0})", 0x5073), std::vector<int>({0x63b4}));
    EXPECT_EQ(readAll()[0]["servo"]["p00"]["value"].asInt(), 2500);

    // Servo on: 0x63b3, the drive untouched.
    ASSERT_TRUE(m_session.send(0x2001, R"({"robot":1,"status":1})"));
    const size_t mark = m_session.count();
    ASSERT_TRUE(m_session.send(0x2301, R"({"deadman":1})"));
    ASSERT_TRUE(m_session.waitFrame(0x2003, mark, daemontest::servoStatus(3), 10000)) << logSinceLaunch();
    EXPECT_EQ(answersTo(0x5071, R"({"robot":1,"servoNum":1,"servo":{"p00":{"value":9}}})", 0x5071),
              std::vector<int>({0x63b3}));
    EXPECT_EQ(readAll()[0]["servo"]["p00"]["value"].asInt(), 2500);
    ASSERT_TRUE(m_session.send(0x2301, R"({"deadman":0})"));

    // No parameters: one frame of none; no preset file: 0x2207 and no frame.
    preset["servo"] = Json::Value(Json::objectValue);
    ASSERT_TRUE(
        testsupport::writeFile(path("preset/servo/pre_servo_DYNATRON.json"), Json::StyledWriter().write(preset)));
    frames = readAll();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]["totalNum"].asInt(), 0);
    EXPECT_EQ(frames[0]["sendNum"].asInt(), 0);
    ASSERT_EQ(std::remove(path("preset/servo/pre_servo_DYNATRON.json").c_str()), 0);
    EXPECT_EQ(answersTo(0x5072, R"({"robot":1,"servoNum":1})", 0x5073), std::vector<int>({0x2207}));

    m_session.disconnect();
    stopDaemon();
}

// Brake and encoder settings of the current robot's model file.
TEST_F(DriveZeroDaemon, BrakeAndEncoderSettingsAreCheckedBeforeAnythingIsWritten)
{
    prepare();
    if (HasFatalFailure()) return;
    launchUntilStarted();
    ASSERT_TRUE(m_session.connect(30000));
    ASSERT_TRUE(waitForLog("socket网络已连接。", 20000));

    ASSERT_TRUE(m_session.send(0x7701, R"({"enable":true})"));
    EXPECT_TRUE(ask(0x7702, "", 0x7703)["enable"].asBool());
    ASSERT_TRUE(m_session.send(0x7704, R"({"enableDelay":0,"brakeOnDelay":0,"brakeOffDelay":0})"));
    ASSERT_TRUE(m_session.send(0x7704, R"({"enableDelay":0.0015,"brakeOnDelay":0.2,"brakeOffDelay":5})"));
    EXPECT_EQ(answersTo(0x7704, R"({"enableDelay":1,"brakeOnDelay":1,"brakeOffDelay":-1})", 0x7704),
              std::vector<int>({0x4329}));
    EXPECT_EQ(answersTo(0x7704, R"({"enableDelay":"1","brakeOnDelay":1,"brakeOffDelay":1})", 0x7704),
              std::vector<int>({0x63b4}));
    const Json::Value delays = ask(0x7705, "", 0x7706);
    EXPECT_DOUBLE_EQ(delays["enableDelay"].asDouble(), 0.0015);
    EXPECT_DOUBLE_EQ(delays["brakeOffDelay"].asDouble(), 5.0);

    const Json::Value before = ask(0x7708, R"({"jointNum":2})", 0x7709);
    ASSERT_TRUE(m_session.send(0x7707, R"({"jointNum":3,"EncodeNum":2,"Encode1Resolusion":20,"Encode2Resolusion":23,)"
                                       R"("BrakeType":1,"Distance":2.5,"CheckDistance":1,"CheckTorq":30})"));
    const Json::Value three = ask(0x7708, R"({"jointNum":3})", 0x7709);
    EXPECT_EQ(three["jointNum"].asInt(), 3);
    EXPECT_EQ(three["EncodeNum"].asInt(), 2);
    EXPECT_EQ(three["Encode1Resolusion"].asInt(), 20);
    EXPECT_EQ(three["Encode2Resolusion"].asInt(), 23);
    EXPECT_EQ(three["BrakeType"].asInt(), 1);
    EXPECT_DOUBLE_EQ(three["Distance"].asDouble(), 2.5);
    EXPECT_EQ(three["CheckTorq"].asInt(), 30);
    EXPECT_EQ(ask(0x7708, R"({"jointNum":2})", 0x7709), before);
    // One encoder with a second resolution, a joint outside 1 to 6, text: nothing written.
    for (const auto& bad :
         {std::make_pair(R"({"jointNum":2,"EncodeNum":1,"Encode1Resolusion":17,"Encode2Resolusion":5,)"
                         R"("BrakeType":1,"Distance":0,"CheckDistance":0,"CheckTorq":0})",
                         0x432a),
          std::make_pair(R"({"jointNum":7,"EncodeNum":1,"Encode1Resolusion":17,"Encode2Resolusion":0,)"
                         R"("BrakeType":1,"Distance":0,"CheckDistance":0,"CheckTorq":0})",
                         0x63b4),
          std::make_pair(R"({"jointNum":2,"EncodeNum":"1","Encode1Resolusion":17,)"
                         R"("Encode2Resolusion":0,"BrakeType":1,"Distance":0,"CheckDistance":0,"CheckTorq":0})",
                         0x63b4)}) {
        SCOPED_TRACE(bad.first);
        EXPECT_EQ(answersTo(0x7707, bad.first, 0x7707), std::vector<int>({bad.second}));
    }
    EXPECT_EQ(ask(0x7708, R"({"jointNum":2})", 0x7709), before);
    EXPECT_EQ(answersTo(0x7708, R"({"jointNum":0})", 0x7709), std::vector<int>({0x63b4}));

    const Json::Value torq = ask(0x770b, "", 0x770c);
    EXPECT_EQ(torq["torq"].size(), 6u) << torq;
    ASSERT_TRUE(daemontest::waitFor([&] { return modelFile()["brakeAvoidCrushed"]["staticPos"].size() == 6u; }, 10000));

    m_session.disconnect();
    stopDaemon();
}

// The robot's IO safety settings of config/global.json as the pendant reads them.
TEST_F(DriveZeroDaemon, IoSafetySettingsOfTheGlobalFileReachThePendant)
{
    prepare();
    if (HasFatalFailure()) return;
    Json::Value g;
    ASSERT_TRUE(daemontest::readJson(path("config/global.json"), g));
    g["safe"][0]["quickStop"]["port1"] = 12;
    g["safe"][0]["safeScreen"]["port2"] = 4;
    ASSERT_TRUE(daemontest::writeJson(path("config/global.json"), g));
    launchUntilStarted();
    ASSERT_TRUE(m_session.connect(30000));
    ASSERT_TRUE(waitForLog("socket网络已连接。", 20000));

    const Json::Value reply = ask(0x2f32, R"({"robot":1})", 0x2f33);
    EXPECT_EQ(reply["robot"].asInt(), 1);
    EXPECT_EQ(reply["quickStop"]["port1"].asInt(), 12);
    EXPECT_EQ(reply["safeScreen"]["port2"].asInt(), 4);
    EXPECT_FALSE(reply["quickStop"]["shieldFlag1"].asBool());
    EXPECT_EQ(answersTo(0x2f32, R"({"robot":2})", 0x2f33), std::vector<int>({0x63b4}));

    m_session.disconnect();
    stopDaemon();
}

// Drive collision detection on drives that do not have it (0x2207 and replies of null), and
// the external-axis commands on a robot without external axes.
TEST_F(DriveZeroDaemon, CollisionAndExternalAxisCommandsRefuseWhatTheRobotLacks)
{
    prepare();
    if (HasFatalFailure()) return;
    Json::Value m = modelFile();
    m["NEP"]["collisionDetectionFlag"] = true;
    ASSERT_TRUE(daemontest::writeJson(path("config/Robot_A.json"), m));
    launchUntilStarted();
    ASSERT_TRUE(m_session.connect(30000));
    ASSERT_TRUE(waitForLog("socket网络已连接。", 20000));

    for (uint16_t code : {0x3204, 0x3206}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(answersTo(code, R"({"robot":1})", static_cast<uint16_t>(code + 1)),
                  std::vector<int>({0x2207, code + 1}));
        for (const pendanttest::Frame& f : m_session.framesOf(static_cast<uint16_t>(code + 1)))
            EXPECT_EQ(f.data, "null");
    }
    // External-axis commands on a robot without external axes: no encoder clearing, five
    // zeros, and bad values refused.
    const size_t before = m_session.count();
    ASSERT_TRUE(m_session.send(0x7031, R"({"axis":0,"clearEncoder":false})"));
    const Json::Value counts = ask(0x7036, R"({"robot":1})", 0x7037);
    EXPECT_EQ(counts["allValue"], daemontest::parse("[0,0,0,0,0]")) << counts;
    EXPECT_TRUE(m_session.framesOf(0x7033).empty());
    EXPECT_GT(m_session.count(), before);
    for (const char* bad : {R"({"robot":1,"allValue":[1,2]})", R"({"robot":1,"allValue":[1,2,3,4,"5"]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(answersTo(0x7035, bad, 0x7035), std::vector<int>({0x63b4}));
    }
    EXPECT_EQ(answersTo(0x7034, R"({"robot":1,"axis":1,"allValue":[1,2,3,4,5]})", 0x7034), std::vector<int>({0x63b4}));

    m_session.disconnect();
    stopDaemon();
}

// The sample cell's shipped preset on its simulated drives: every parameter reads the drive's
// value, a write reads back, and one the drive refuses is reported to the operator.
class SampleCellServoParams : public daemontest::SampleCellPendantTest {
protected:
    // The frames 0x5073 of one read of axis 1, merged.
    Json::Value readServo()
    {
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(0x5072, R"({"robot":1,"servoNum":1})"));
        ask(0x3309, R"({"robot":1})", 0x330a);
        Json::Value merged(Json::objectValue);
        const std::vector<pendanttest::Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i) {
            if (all[i].command != 0x5073) continue;
            const Json::Value v = daemontest::parse(all[i].data);
            merged["totalNum"] = v["totalNum"];
            for (const std::string& name : v["servo"].getMemberNames()) merged["servo"][name] = v["servo"][name];
        }
        return merged;
    }
    // Message codes sent after the request, up to the answer of a later one.
    std::vector<int> messagesAfter(uint16_t code, const std::string& data)
    {
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(code, data));
        ask(0x3309, R"({"robot":1})", 0x330a);
        std::vector<int> out;
        const std::vector<pendanttest::Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command == 0x2b03) out.push_back(daemontest::parse(all[i].data)["code"].asInt());
        return out;
    }
};

TEST_F(SampleCellServoParams, TheShippedPresetReadsTheDrivesValuesAndARefusedWriteIsReported)
{
    Json::Value preset;
    ASSERT_TRUE(daemontest::readJson(path("preset/servo/pre_servo_DYNATRON.json"), preset));
    const Json::ArrayIndex shipped = preset["servo"].size();
    ASSERT_GE(shipped, 30u);
    start();
    if (HasFatalFailure()) return;

    Json::Value read = readServo();
    ASSERT_EQ(read["totalNum"].asUInt(), shipped) << logSinceLaunch();
    ASSERT_EQ(read["servo"].size(), shipped);
    const struct {
        const char* name;
        int value;
    } known[] = {{"绝对式编码器单圈位数", 17}, {"电机额定转速", 3000}, {"电机极对数", 5}, {"电机额定电流", 1000}};
    for (const auto& k : known) EXPECT_EQ(read["servo"][k.name]["value"].asInt(), k.value) << k.name;
    // Every value lies within its preset limits, as a drive's would.
    for (const std::string& name : read["servo"].getMemberNames()) {
        const Json::Value& p = preset["servo"][name];
        const int64_t v = read["servo"][name]["value"].asInt64();
        EXPECT_GE(v, p["lowLimit"].asInt64()) << name;
        EXPECT_LE(v, p["upLimit"].asInt64()) << name;
    }
    EXPECT_EQ(logSinceLaunch().find("Motor: error in"), std::string::npos) << logSinceLaunch();

    // A write reads back, with no message; the store command reaches the drive.
    EXPECT_EQ(messagesAfter(0x5071, R"({"robot":1,"servoNum":1,"servo":{"电机额定转速":{"value":2500}}})"),
              std::vector<int>());
    EXPECT_EQ(readServo()["servo"]["电机额定转速"]["value"].asInt(), 2500);

    // A parameter at an object the drive does not hold: the drive aborts the download, the
    // operator hears that the transfer to the drive failed (not that the value is out of
    // range), the log names the parameter with the abort code and its meaning; the others are
    // written.
    Json::Value& extra = preset["servo"]["厂家参数"];
    extra = preset["servo"]["电机额定转速"];
    extra["index"] = 0x2FF0;
    ASSERT_TRUE(
        testsupport::writeFile(path("preset/servo/pre_servo_DYNATRON.json"), Json::StyledWriter().write(preset)));
    EXPECT_EQ(messagesAfter(0x5071, R"({"robot":1,"servoNum":1,"servo":{"厂家参数":{"value":7},)"
                                    R"("电机额定转速":{"value":2600}}})"),
              std::vector<int>({0x2013}))
        << logSinceLaunch();
    EXPECT_TRUE(
        waitForLog("servo parameter 厂家参数 (index=2ff0,subIndex=0,value=7) refused by the drive: SDO abort "
                   "0x06020000: object does not exist in the object dictionary",
                   10000))
        << logSinceLaunch();
    EXPECT_TRUE(waitForLog("与从站通信失败", 10000)) << logSinceLaunch();
    EXPECT_EQ(logSinceLaunch().find("参数范围超限"), std::string::npos);
    read = readServo();
    EXPECT_EQ(read["servo"]["电机额定转速"]["value"].asInt(), 2600);
    EXPECT_EQ(read["servo"]["厂家参数"]["value"].asInt(), 0);

    pendant.disconnect();
    stopDaemon();
}

}  // namespace
