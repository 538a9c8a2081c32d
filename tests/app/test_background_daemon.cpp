// Background programs and the append run through the whole controller on simulated drives:
// the self-start global program named, started, listed and stopped from the pendant and at
// power-up, and arrays of appended instructions run one after the other without a job file.
#include <json/value.h>
#include <json/writer.h>

#include <string>
#include <vector>

#include "robot_session.h"

namespace {

using daemontest::parse;
using daemontest::PendantSession;
using pendanttest::Frame;

constexpr int kParamError = 0x63b4;

std::string programText(const std::string& body)
{
    return "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
           body + "END\n";
}

std::string compact(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

// A MOVJ, MOVC or TIMER instruction as the pendant sends it.
Json::Value move(int type, const std::vector<double>& joints, double speed)
{
    Json::Value m;
    m["type"] = type;
    m["velocity"] = speed;
    m["acc"] = 50;
    m["dec"] = 50;
    m["pl"] = 0;
    m["imovecoord"] = "UF";
    Json::Value pos;
    pos["key"] = 0;
    pos["ctype"] = static_cast<int>('P');
    Json::Value data(Json::arrayValue);
    for (int i = 0; i < 7; ++i) data.append(0);
    for (double j : joints) data.append(j);
    while (data.size() < 21) data.append(0);
    pos["data"] = data;
    m["RobotPos"] = pos;
    return m;
}

Json::Value timer(double seconds)
{
    Json::Value t;
    t["type"] = 7;
    t["duration"] = seconds;
    return t;
}

class BackgroundDaemon : public daemontest::RobotdEndToEnd {
protected:
    Json::Value ask(uint16_t code, const std::string& data, uint16_t reply)
    {
        const size_t mark = pendant.count();
        Json::Value out;
        EXPECT_TRUE(pendant.send(code, data));
        EXPECT_TRUE(pendant.waitFrame(
            reply, mark,
            [&](const Json::Value& v) {
                out = v;
                return true;
            },
            10000))
            << std::hex << code;
        return out;
    }
    // Codes of the operator messages (information and errors) after mark.
    std::vector<int> messagesSince(size_t mark, uint16_t command)
    {
        std::vector<int> out;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command == command) out.push_back(parse(all[i].data)["code"].asInt());
        return out;
    }
    // Sends a request that has no reply and waits until a later one is answered.
    void sendAndSettle(uint16_t code, const std::string& data)
    {
        ASSERT_TRUE(pendant.send(code, data));
        ask(0x50c2, R"({"robot":1})", 0x50c3);
    }
    std::string selfStartName()
    {
        Json::Value model;
        EXPECT_TRUE(daemontest::readJson(path("config/Robot_A.json"), model));
        return model["globalPthread"]["jobname"].asString();
    }
    // Run mode and the servo on, as a host does before it opens the append run.
    void runModeServoOn()
    {
        size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, 10000));
        ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 10000)) << logSinceLaunch();
    }

    PendantSession pendant;
};

TEST_F(BackgroundDaemon, TheSelfStartGlobalProgramIsNamedStartedListedAndStopped)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/G.JBPG"), programText("PRINTMSG #G runs#\nTIMER T = 1\n")));
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/L.JBPG"), programText("TIMER T = 30\n")));
    launchUntilStarted();
    ASSERT_TRUE(pendant.connect(30000));

    // An empty name starts nothing.
    sendAndSettle(0x50c4, R"({"robot":1,"type":true})");
    EXPECT_EQ(ask(0x50c5, R"({"robot":1,"hasRun":true,"runName":true})", 0x50c6),
              parse(R"({"hasRun":false,"robot":1})"));

    // Bad input: the file and the name stay.
    for (const char* bad : {R"({"robot":1,"name":"../G"})", R"({"robot":1,"name":"a/b"})", R"({"robot":1,"name":7})",
                            R"({"robot":5,"name":"G"})"}) {
        SCOPED_TRACE(bad);
        const size_t mark = pendant.count();
        sendAndSettle(0x50c1, bad);
        EXPECT_EQ(messagesSince(mark, 0x2b03), std::vector<int>{kParamError});
        EXPECT_EQ(selfStartName(), "");
    }
    for (const char* bad : {R"({"robot":1,"type":"yes"})", R"({"robot":9,"type":true})"}) {
        SCOPED_TRACE(bad);
        const size_t mark = pendant.count();
        sendAndSettle(0x50c4, bad);
        EXPECT_EQ(messagesSince(mark, 0x2b03), std::vector<int>{kParamError});
    }

    sendAndSettle(0x50c1, R"({"robot":1,"name":"G"})");
    // The model file is written by the file cache's saving task, a moment after the reply.
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            Json::Value model;
            return daemontest::readJson(path("config/Robot_A.json"), model) &&
                   model["globalPthread"]["jobname"].asString() == "G";
        },
        10000))
        << selfStartName();
    EXPECT_EQ(ask(0x50c2, R"({"robot":1})", 0x50c3), parse(R"({"robot":1,"name":"G"})"));

    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x50c4, R"({"robot":1,"type":true})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2b05, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x166f && v["data"] == "G runs"; }, 10000))
        << logSinceLaunch();
    EXPECT_EQ(ask(0x50c5, R"({"robot":1,"hasRun":true,"runName":true})", 0x50c6),
              parse(R"({"hasRun":true,"runName":["G"],"robot":1})"));
    EXPECT_EQ(ask(0x50c5, R"({"robot":1,"hasRun":false,"runName":false})", 0x50c6), parse(R"({"robot":1})"));
    // After its last line it ends; it does not cycle.
    ASSERT_TRUE(daemontest::waitFor(
        [&] { return ask(0x50c5, R"({"robot":1,"hasRun":true})", 0x50c6) == parse(R"({"hasRun":false,"robot":1})"); },
        5000));
    int printed = 0;
    for (const Frame& f : pendant.framesOf(0x2b05)) printed += parse(f.data)["code"].asInt() == 0x166f ? 1 : 0;
    EXPECT_EQ(printed, 1);

    // A long one is stopped by "type" false within about a second.
    sendAndSettle(0x50c1, R"({"robot":1,"name":"L"})");
    sendAndSettle(0x50c4, R"({"robot":1,"type":true})");
    EXPECT_EQ(ask(0x50c5, R"({"robot":1,"runName":true})", 0x50c6), parse(R"({"runName":["L"],"robot":1})"));
    sendAndSettle(0x50c4, R"({"robot":1,"type":false})");
    ASSERT_TRUE(daemontest::waitFor(
        [&] { return ask(0x50c5, R"({"robot":1,"hasRun":true})", 0x50c6) == parse(R"({"hasRun":false,"robot":1})"); },
        1500));
    pendant.disconnect();
}

TEST_F(BackgroundDaemon, TheNamedProgramStartsAtPowerUpAndAloneOnly)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/L.JBPG"), programText("TIMER T = 60\n")));
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/M.JBPG"), programText("TIMER T = 60\n")));
    Json::Value model;
    ASSERT_TRUE(daemontest::readJson(path("config/Robot_A.json"), model));
    model["globalPthread"]["jobname"] = "L";
    ASSERT_TRUE(daemontest::writeJson(path("config/Robot_A.json"), model));
    launchUntilStarted();
    ASSERT_TRUE(pendant.connect(30000));
    EXPECT_EQ(ask(0x50c5, R"({"robot":1,"hasRun":true,"runName":true})", 0x50c6),
              parse(R"({"hasRun":true,"runName":["L"],"robot":1})"))
        << logSinceLaunch();
    EXPECT_NE(logSinceLaunch().find("机器人1启动自启动全局后台程序L"), std::string::npos);
    // With a global program registered, the self-start starts nothing, whatever its name.
    sendAndSettle(0x50c1, R"({"robot":1,"name":"M"})");
    sendAndSettle(0x50c4, R"({"robot":1,"type":true})");
    EXPECT_EQ(ask(0x50c5, R"({"robot":1,"runName":true})", 0x50c6), parse(R"({"runName":["L"],"robot":1})"));
    sendAndSettle(0x50c4, R"({"robot":1,"type":false})");
    pendant.disconnect();
}

TEST_F(BackgroundDaemon, AppendedArraysRunOneAfterTheOtherWithoutAJobFile)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;

    // Closed: an array is dropped.
    sendAndSettle(0x50b4, "{\"data\":[" + compact(timer(0.1)) + "]}");
    EXPECT_EQ(daemontest::occurrences(logSinceLaunch(), "追加运行新加队列解析完毕"), 0);

    runModeServoOn();
    if (HasFatalFailure()) return;
    // The mode always opens on robot 1; "robot" is only echoed.
    EXPECT_EQ(ask(0x50b1, R"({"open":true,"robot":2})", 0x50b3), parse(R"({"open":true,"robot":2})"))
        << logSinceLaunch();

    // Bad arrays queue nothing.
    Json::Value unknown;
    unknown["type"] = 9999;
    for (const std::string& bad : {std::string(R"({"data":5})"), std::string(R"({"data":[1,2]})"),
                                   "{\"data\":[" + compact(unknown) + "]}", std::string(R"({"data":[]})")}) {
        SCOPED_TRACE(bad);
        sendAndSettle(0x50b4, bad);
    }
    EXPECT_EQ(daemontest::occurrences(logSinceLaunch(), "追加运行新加队列解析完毕"), 0);

    Json::Value first(Json::arrayValue);
    first.append(move(1, {0, 20, 30, 0, 40, 0}, 50));
    first.append(move(3, {10, 22, 28, 0, 40, 0}, 200));
    first.append(move(3, {20, 20, 30, 0, 40, 0}, 200));
    first.append(timer(0.3));
    Json::Value second(Json::arrayValue);
    second.append(timer(0.2));
    second.append(move(1, {40, 25, 35, 0, 40, 0}, 50));
    const size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x50b4, "{\"data\":" + compact(first) + "}"));
    ASSERT_TRUE(pendant.send(0x50b4, "{\"data\":" + compact(second) + "}"));
    const auto status = [](int s) {
        return [s](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == s; };
    };
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(2), 10000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(0), 60000)) << logSinceLaunch();
    // The log is written behind the controller's work.
    ASSERT_TRUE(waitForLog("appendInstrNum=0-", 10000));
    int stops = 0;
    for (const Frame& f : pendant.framesOf(0x3d03)) stops += parse(f.data)["status"].asInt() == 0 ? 1 : 0;
    const Json::Value at = ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03);
    const double target[6] = {40, 25, 35, 0, 40, 0};
    ASSERT_GE(at["pos"].size(), 6u);
    for (Json::ArrayIndex i = 0; i < 6; ++i) EXPECT_NEAR(at["pos"][i].asDouble(), target[i], 0.01) << i;

    // A job start is refused while the mode is open.
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/T.JBR"), programText("TIMER T = 0.1\n")));
    sendAndSettle(0x2501, R"({"robot":1,"jobname":"T","suffixname":".JBR","line":1,"index":1})");
    ASSERT_TRUE(waitForLog("当前在追加运行模式", 5000));
    // The MOVC pair counts once: 3 + 2 steps, and the status fell back to 0 only once.
    const std::string log = logSinceLaunch();
    EXPECT_NE(log.find("追加运行队列当前剩余长度为3"), std::string::npos) << log;
    EXPECT_NE(log.find("追加运行队列当前剩余长度为5"), std::string::npos) << log;
    EXPECT_EQ(daemontest::occurrences(log, "appendInstrNum=0-"), 1) << log;

    // An array that does not parse (a MOVC without its partner) ends the mode.
    const size_t failed = pendant.count();
    Json::Value orphan(Json::arrayValue);
    orphan.append(move(3, {10, 22, 28, 0, 40, 0}, 200));
    ASSERT_TRUE(pendant.send(0x50b4, "{\"data\":" + compact(orphan) + "}"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2b03, failed, [](const Json::Value& v) { return v["code"].asInt() == 0x3004; }, 10000))
        << logSinceLaunch();
    ASSERT_TRUE(waitForLog("结束追加运行循环任务", 10000));
    EXPECT_GE(stops, 1);
    // Closing a closed mode answers false.
    EXPECT_EQ(ask(0x50b1, R"({"open":false,"robot":1})", 0x50b3), parse(R"({"open":false,"robot":1})"));
    pendant.disconnect();
}

}  // namespace
