// The host-computer service of the real daemon: a Python host computer on loopback reads the
// simulated six-axis robot, writes variables and outputs, and streams joint points in servo
// position control.
#include <json/value.h>

#include <cmath>
#include <string>
#include <vector>

#include "../remote/host_script.h"
#include "robot_session.h"

namespace {

using daemontest::readJson;
using daemontest::writeJson;
using namespace hosttest;

// Each test starts with the daemon running on a six-axis robot and a simulated I/O board. A test
// talks to the service by handing a complete list of steps to run() and then picking the answers
// out of the returned lines by command code.
class HostServiceDaemon : public daemontest::RobotdEndToEnd {
protected:
    void SetUp() override
    {
        RobotdEndToEnd::SetUp();
        // A fatal assertion inside a called function ends that function alone, so SetUp has to
        // check for a failure or a skip itself before it builds on the result.
        if (IsSkipped() || HasFatalFailure()) return;
        prepareSixAxisRobot();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(daemontest::addSimulatedIoBoard(path("config/controller.json")));
        launchUntilStarted();
        // Both checks are needed: the first log line shows that the start of the service was
        // reached, the second that the start did not fail. Without the first, a daemon that never
        // tried to start the service would pass.
        ASSERT_NE(logSinceLaunch().find("准备启动上位机服务"), std::string::npos);
        ASSERT_EQ(logSinceLaunch().find("上位机服务：初始化启动失败"), std::string::npos);
    }
    std::vector<Json::Value> run(const Json::Value& s) { return runHostScript(daemontest::kHostPort, s); }
};

// With an empty indentation the writer puts the whole value on one line, which is the form used
// here for request payloads.
std::string text(const Json::Value& v)
{
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, v);
}

// Two scripts run one after the other. The joint positions read in the first are the starting
// point of the servo stream in the second, so the arm must not move in between.
TEST_F(HostServiceDaemon, QueriesWritesAndServoPositionControl)
{
    // The two queries differ in their channel alone and go out as one batch, because their
    // positions are later compared for exact equality.
    Json::Value batch;
    batch["batch"].append(
        sendStep(0x9512, R"({"channel":1,"robot":1,"queryType":["realPosACS","realPosMCS","axisVel"]})"));
    batch["batch"].append(
        sendStep(0x9512, R"({"channel":2,"robot":1,"queryType":["realPosACS","realPosMCS","axisVel"]})"));
    const std::string io = R"({"channel":3,"robot":1,"queryType":["IO","numGVar","detailedMotionPos"],
        "typeCfg":{"IO":["DO3","AO1","DO9999"],"numGVar":["GI001","GD002","GB003"],
                   "detailedMotionPos":{"num":5000,"optional":["time","ACS","MCS"]}}})";
    // The outputs and variables are written 300 ms before they are read back. The same
    // detailedMotionPos query is then sent twice with a pause between: the first starts the
    // recording, the second fetches what the pause has added. The last three requests are faulty
    // on purpose, and one of them uses the reply code 0x9513 as a command.
    const auto lines = run(script(
        {openStep(), batch, collectStep(400),
         sendStep(0x9531,
                  R"({"IO":{"DO3":1,"AO1":2.5,"DI2":1},"numGVar":{"GI001":40.7,"GD002":1.5,"GB003":2,"I004":1}})"),
         collectStep(300), sendStep(0x9512, io), expectStep(0x9513, 2000), sleepStep(300), sendStep(0x9512, io),
         expectStep(0x9513, 2000), sendStep(0x9513, R"({"a":1})"), sendStep(0x9512, "{}"), sendStep(0x9512, "7"),
         collectStep(300)}));
    const auto replies = framesOf(lines, 0x9513);
    // Two replies come from the batch and two from the I/O queries; the three faulty requests must
    // add none. The fixed indices below depend on this count.
    ASSERT_EQ(replies.size(), 4u) << dump(lines);
    const Json::Value& a = replies[0]["data"]["replyData"];
    const Json::Value& b = replies[1]["data"]["replyData"];
    ASSERT_EQ(a["realPosACS"].size(), 6u) << dump(lines);
    EXPECT_EQ(a["realPosMCS"].size(), 6u);
    EXPECT_EQ(a["realPosACS"], b["realPosACS"]) << "one reading for both channels";
    EXPECT_GT(a["realPosMCS"][0].asDouble(), 100.0) << "the arm stands forward of its base";

    const Json::Value& first = replies[2]["data"]["replyData"];
    EXPECT_EQ(first["IO"]["DO3"].asDouble(), 1.0) << dump(lines);
    EXPECT_EQ(first["IO"]["DO9999"].asDouble(), -1.0);
    // Json::Value equality compares the type as well as the value, so 40.7 must come back as the
    // integer 40, not as 40.0. Likewise the 2 written to GB003 must come back as the boolean true.
    EXPECT_EQ(first["numGVar"]["GI001"], Json::Value(40)) << "truncated toward zero";
    EXPECT_EQ(first["numGVar"]["GD002"].asDouble(), 1.5);
    EXPECT_EQ(first["numGVar"]["GB003"], Json::Value(true));
    // Recording starts with the first read: on a loaded machine a cycle may record before the
    // reply is made.
    EXPECT_LE(first["detailedMotionPos"]["num"].asInt(), 2) << "recording starts with the first read";
    const Json::Value& second = replies[3]["data"]["replyData"]["detailedMotionPos"];
    // More than 10 points shows that recording went on during the pause. At most 1000 may come
    // back although the query asks for 5000.
    ASSERT_GT(second["num"].asInt(), 10) << dump(lines);
    EXPECT_LE(second["num"].asInt(), 1000);
    EXPECT_EQ(second["data"].size(), second["num"].asUInt());
    EXPECT_EQ(second["data"][0]["ACS"].size(), 6u);
    EXPECT_EQ(second["data"][0]["MCS"].size(), 6u);
    EXPECT_GT(second["data"][0]["time"][0].asInt64(), 1600000000);

    EXPECT_TRUE(waitForLog("上位机服务:命令字0x9513不存在", 5000));
    EXPECT_TRUE(waitForLog("上位机服务:JSON数据解析失败", 5000)) << logSinceLaunch();

    // Servo position control: points from where the arm stands, straight into its segments.
    std::vector<double> joints;
    // Rounding to three decimals, 12.34567 to 12.346 for example, leaves each value within 0.0005
    // of the reading, so the stream starts practically where the arm stands.
    for (const Json::Value& v : a["realPosACS"]) joints.push_back(std::round(v.asDouble() * 1000.0) / 1000.0);
    // Makes n identical points at the standing position, with offset0 added to the first joint
    // alone. points(100, 0) therefore holds the arm still, while points(1, 30) is a single point
    // 30 degrees off.
    auto points = [&](int n, double offset0) {
        Json::Value vec(Json::arrayValue);
        for (int k = 0; k < n; ++k) {
            Json::Value p(Json::arrayValue);
            for (size_t i = 0; i < joints.size(); ++i) p.append(joints[i] + (i == 0 ? offset0 : 0.0));
            vec.append(p);
        }
        return vec;
    };
    // A transfer is split into sum packets, and count numbers them from 1. Packets 1 to 6 of 6
    // with 100 points each make one transfer of 600 points.
    auto packet = [&](int count, int sum, const Json::Value& vec) {
        Json::Value v;
        v["robot"] = 1;
        v["count"] = count;
        v["sum"] = sum;
        v["PosVec"] = vec;
        return text(v);
    };
    // The order matters: the first points are sent before servo control is on, to get "notStart".
    // Switching on twice must succeed both times, and the far point follows while control is on,
    // so that it is refused for its distance.
    Json::Value steps = script({openStep(), sendStep(0x95A4, packet(1, 1, points(1, 0))), expectStep(0x95A6, 1000),
                                sendStep(0x95A1, R"({"robot":1,"switch":true})"), expectStep(0x95A3, 8000),
                                sendStep(0x95A1, R"({"robot":1,"switch":true})"), expectStep(0x95A3, 1000),
                                sendStep(0x95A4, packet(1, 1, points(1, 30))), expectStep(0x95A6, 1000)});
    // Each transfer of six packets gets a single reply, awaited after its last packet. Seven
    // transfers of 600 points follow each other without a pause, so points arrive faster than the
    // arm uses them up and the seventh finds the cache full.
    for (int seg = 0; seg < 7; ++seg) {
        for (int c = 1; c <= 6; ++c) steps.append(sendStep(0x95A4, packet(c, 6, points(100, 0))));
        steps.append(expectStep(0x95A6, 1000));
    }
    steps.append(sendStep(0x95A4, packet(1, 1, Json::Value(Json::arrayValue))));
    steps.append(expectStep(0x95A6, 1000));
    steps.append(sleepStep(500));
    steps.append(sendStep(0x95A1, R"({"robot":1,"switch":false})"));
    steps.append(expectStep(0x95A3, 8000));
    const auto servo = run(steps);
    const auto data = framesOf(servo, 0x95A6);
    const auto sw = framesOf(servo, 0x95A3);
    ASSERT_EQ(sw.size(), 3u) << dump(servo) << logSinceLaunch();
    for (const Json::Value& s : sw) EXPECT_TRUE(s["data"]["success"].asBool()) << dump(servo);
    // Ten replies: index 0 is the early point, 1 the far point, 2 to 7 the six accepted transfers,
    // 8 the refused seventh and 9 the empty transfer.
    ASSERT_EQ(data.size(), 10u) << dump(servo);
    EXPECT_EQ(data[0]["data"]["cause"].asString(), "notStart");
    EXPECT_EQ(data[1]["data"]["cause"].asString(), "dataErr") << "a first point 30 degrees away";
    for (int seg = 0; seg < 6; ++seg) EXPECT_TRUE(data[2 + seg]["data"]["success"].asBool()) << dump(servo);
    EXPECT_EQ(data[8]["data"]["cause"].asString(), "cacheFull");
    EXPECT_EQ(data[9]["data"]["cause"].asString(), "dataErr") << "a transfer without points";
}

TEST_F(HostServiceDaemon, DeeplyNestedRequestsAreIgnoredAndTheServiceGoesOn)
{
    // Deeper than the loop task's stack holds, and deeper than the reader allows at all.
    const auto nested = [](size_t depth) {
        // The brackets are balanced, so depth 2 would give [[]]. The request is well-formed JSON
        // and nothing but its depth is unusual.
        return R"({"channel":1,"robot":1,"queryType":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    const auto lines = run(
        script({openStep(), sendStep(0x9512, nested(400)), sendStep(0x9512, nested(1100)), collectStep(300),
                sendStep(0x9512, R"({"channel":1,"robot":1,"queryType":["realPosACS"]})"), expectStep(0x9513, 2000)}));
    const auto replies = framesOf(lines, 0x9513);
    // The good query uses the same connection as the nested ones. Exactly one reply means that
    // both nested requests went unanswered and that the connection outlived them.
    ASSERT_EQ(replies.size(), 1u) << dump(lines) << logSinceLaunch();
    EXPECT_EQ(replies[0]["data"]["replyData"]["realPosACS"].size(), 6u) << dump(lines);
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The one TCP client place: a client that says nothing, or sends half a frame, gives way after
// the idle time-out to one that waits to connect; a lone client that only listens keeps it.
TEST_F(HostServiceDaemon, ASilentClientOrHalfAFrameGivesWayAfterTheIdleTimeOut)
{
    // SetUp has already launched the daemon, so it is stopped before its configuration is changed
    // and then launched again with the new time-out.
    stopDaemon();
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    // The value is in seconds; the log lines checked below give it as 1500 milliseconds.
    ctl["hostComputerService"]["idleTimeout"] = 1.5;
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    launchUntilStarted();
    const std::string query = R"({"channel":1,"robot":1,"queryType":["realPosACS"]})";
    Json::Value closeMain;
    closeMain["close"] = "main";
    Json::Value halfFrame;
    halfFrame["raw"] = "4e66001095";  // head, length and half the command
    halfFrame["client"] = "half";
    // "silent" holds the place while "main" waits for it. Closing "main" then frees the place for
    // "half", which must in turn give way to "next". By the last pause nobody else is waiting, so
    // "next" may stay silent for 2500 ms, well beyond the time-out, and still be served on the
    // same connection.
    const auto lines =
        run(script({openStep("silent"), sleepStep(300), openStep("main"), sendStep(0x9512, query),
                    expectStep(0x9513, 10000), closeMain, openStep("half"), halfFrame, sleepStep(300), openStep("next"),
                    sendStep(0x9512, query, "next"), expectStep(0x9513, 10000, "next"), sleepStep(2500),
                    sendStep(0x9512, query, "next"), expectStep(0x9513, 2000, "next")}));
    const auto first = framesOf(lines, 0x9513, "main");
    ASSERT_EQ(first.size(), 1u) << dump(lines) << logSinceLaunch();
    // 300 ms of the silent client's 1500 have passed before "main" opens, which leaves about 1200
    // ms for it to wait.
    EXPECT_GT(first[0]["t"].asDouble(), 1200.0) << "served once the silent client's time is up";
    EXPECT_EQ(framesOf(lines, 0x9513, "next").size(), 2u) << dump(lines) << logSinceLaunch();
    EXPECT_TRUE(framesOf(lines, 0x9513, "half").empty()) << dump(lines);
    const std::string log = logSinceLaunch();
    // The two messages differ in the reason in brackets: here another client is waiting to
    // connect, in the next one an incomplete frame has been received.
    EXPECT_NE(log.find("上位机服务：客户端1500毫秒未发来完整数据帧(另有客户端等待连接)，断开"), std::string::npos)
        << log;
    EXPECT_NE(log.find("上位机服务：客户端1500毫秒未发来完整数据帧(有不完整的帧)，断开"), std::string::npos) << log;
}

// Good queries leave the log almost untouched at the default level; bad frames are counted and
// written at most once a second.
TEST_F(HostServiceDaemon, AThousandGoodQueriesWriteLittleLogAndBadFramesAreCounted)
{
    const std::string query = R"({"channel":1,"robot":1,"queryType":["realPosACS","axisVel"]})";
    Json::Value steps = script({openStep()});
    // Each query waits for its reply before the next is sent, so requests do not pile up.
    for (int i = 0; i < 1000; ++i) {
        steps.append(sendStep(0x9512, query));
        steps.append(expectStep(0x9513, 2000));
    }
    // This unknown command leaves a log line after all the good queries. Waiting for that line
    // ensures that whatever the queries logged is there before the growth is measured.
    steps.append(sendStep(0x9513, R"({"a":1})"));
    const size_t before = logSinceLaunch().size();
    const auto lines = run(steps);
    ASSERT_EQ(framesOf(lines, 0x9513).size(), 1000u) << logSinceLaunch().substr(before, 4000);
    ASSERT_TRUE(waitForLog("上位机服务:命令字0x9513不存在", 5000));
    const std::string grown = logSinceLaunch().substr(before);
    // 20000 bytes over 1000 queries is 20 bytes each, too little for even one log line per query.
    EXPECT_LT(grown.size(), 20000u) << grown.substr(0, 4000);

    // Interleaved: frames that are no JSON, frames with a wrong CRC, unknown codes, stray bytes.
    Json::Value bad;
    Json::Value badCrc = sendStep(0x9512, query);
    badCrc["crc"] = "bad";
    // Each kind of fault occurs 50 times. The first is logged at once and the other 49 are
    // gathered into one summary, hence the 49 in the texts below.
    for (int i = 0; i < 50; ++i) {
        bad["batch"].append(sendStep(0x9512, "not json"));
        bad["batch"].append(badCrc);
        bad["batch"].append(sendStep(0x9599, query));
    }
    Json::Value stray;
    // Two hex digits make one byte, so this is 50 times 0x77, which can never look like the frame
    // head 4e 66.
    stray["raw"] = std::string(100, '7');  // 50 bytes
    // The pause of over a second keeps the earlier unknown command out of the one-second count of
    // the new ones. The good query comes last, to show that the service finds the next frame head
    // after stray bytes, and the final wait leaves time for the summaries.
    const auto after = run(script({sleepStep(1100), openStep(), bad, stray, sendStep(0x9512, query),
                                   expectStep(0x9513, 2000), collectStep(1500)}));
    EXPECT_EQ(framesOf(after, 0x9513).size(), 1u) << dump(after);
    for (const char* summary :
         {"上位机服务:JSON数据解析失败(1秒内又49帧)", "上位机服务:CRC校验错误,1秒内又丢弃49帧",
          "上位机服务:命令字0x9599不存在(1秒内又49帧,末帧的命令字)", "上位机服务:帧头错误,1秒内又丢弃49字节"})
        EXPECT_TRUE(waitForLog(summary, 5000)) << summary << logSinceLaunch().substr(before);
    const std::string log = logSinceLaunch().substr(before);
    // Two per kind: the immediate line and the summary, which begins with the same words and so is
    // counted too.
    EXPECT_EQ(occurrences(log, "上位机服务:JSON数据解析失败"), 2u) << log;
    EXPECT_EQ(occurrences(log, "上位机服务:CRC校验错误"), 2u) << log;
    EXPECT_EQ(occurrences(log, "上位机服务:命令字0x9599不存在"), 2u) << log;
    EXPECT_EQ(occurrences(log, "上位机服务:帧头错误"), 2u) << log;
}

}  // namespace

namespace {

using daemontest::PendantSession;
using daemontest::waitFor;

// The pendant starts the job and the host supplies its targets. Every helper that talks to the
// host service opens its own connection through run().
class MovCommDaemon : public HostServiceDaemon {
protected:
    // Returns the values of one item in the order of the reply, or an empty vector if no reply
    // came, so callers must check the size before they index.
    std::vector<double> query(const char* item)
    {
        const auto lines = run(script(
            {openStep(), sendStep(0x9512, std::string(R"({"channel":9,"robot":1,"queryType":[")") + item + R"("]})"),
             expectStep(0x9513, 2000)}));
        std::vector<double> out;
        for (const Json::Value& f : framesOf(lines, 0x9513))
            for (const Json::Value& v : f["data"]["replyData"][item]) out.push_back(v.asDouble());
        return out;
    }
    // Waits until joint 1 stands at value (the move has been output).
    bool waitJoint1(double value)
    {
        return daemontest::waitFor(
            [&] {
                const std::vector<double> j = query("realPosACS");
                return !j.empty() && std::fabs(j[0] - value) < 0.01;
            },
            30000);
    }
    size_t countInLog(const std::string& text)
    {
        const std::string log = logSinceLaunch();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    // True for exactly one reply that reports success. A missing reply gives false just as a
    // refusal does.
    bool send(const std::string& request, int replyCmd = 0x9523)
    {
        const auto lines = run(script({openStep(), sendStep(0x9521, request), expectStep(replyCmd, 3000)}));
        const auto r = framesOf(lines, replyCmd);
        return r.size() == 1 && r[0]["data"]["success"].asBool();
    }
};

TEST_F(MovCommDaemon, JobLinesMoveThroughTheHostsRecords)
{
    stopDaemon();
    // The job holds no points of its own (NPOS is all zero), so each of its four MOVCOMM lines
    // must wait for the host. The third is filled by a stream, and the fourth is a lone MovS.
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/MC.JBR"),
                               "//DIR\n//JOB\n//NAME MC\n//POS\n///NPOS 0,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                               "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                               "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                               "MOVCOMM  MovJ VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                               "MOVCOMM  MovL V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                               "MOVCOMM  MovJ VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                               "MOVCOMM  MovS V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\nEND\n"));
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runModeServoOn(pendant, mark, RunSpeed::Full);
    if (HasFatalFailure()) return;
    // Taken again just before the start, so that the wait for the stopped state at the end looks
    // at frames sent after this point.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"MC","suffixname":".JBR","line":1,"index":1})"));
    // The daemon logs this text once for each line that begins to wait, so its count shows the
    // job's progress: 1 at the first MovJ, 2 at the MovL, 3 at the second MovJ and 4 at the MovS.
    const std::string waiting = "MOVCOMM指令，未检测到点位数据，等待中";
    ASSERT_TRUE(waitForLog(waiting, 20000)) << logSinceLaunch();
    // Time for a repeated message to appear, if the wait were logged more than once.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(countInLog(waiting), 1u) << "once per wait";

    // A target beyond the position bound is no place: refused ("dataErr"), the line waits on.
    for (const char* bad : {"[1e308,0,0,0,0,0]", "[0,10001,0,0,0,0]", R"(["x",0,0,0,0,0])"})
        EXPECT_FALSE(send(std::string(R"({"robot":1,"targetMode":0,"targetPos":)") + bad + "}")) << bad;
    EXPECT_EQ(countInLog(waiting), 1u) << logSinceLaunch();

    // A joint record for the MovJ line.
    ASSERT_TRUE(send(R"({"robot":1,"targetMode":0,"targetPos":[20,0,0,0,0,0]})"));
    ASSERT_TRUE(waitJoint1(20)) << logSinceLaunch();
    ASSERT_TRUE(waitFor([&] { return countInLog(waiting) == 2; }, 10000)) << logSinceLaunch();
    EXPECT_NE(logSinceLaunch().find("MOVCOMM-MOVJ"), std::string::npos);

    // A base-frame pose for the MovL line: 30 mm lower.
    std::vector<double> pose = query("realPosMCS");
    ASSERT_EQ(pose.size(), 6u);
    Json::Value lin;
    lin["robot"] = 1;
    lin["targetMode"] = 0;
    lin["cfg"]["coord"] = "MCS";
    lin["cfg"]["speed"] = 30;
    // Lowered in place, so the same number serves as the target sent and as the height expected
    // after the move.
    pose[2] -= 30;
    for (double v : pose) lin["targetPos"].append(v);
    ASSERT_TRUE(send(text(lin)));
    ASSERT_TRUE(waitFor([&] { return countInLog(waiting) == 3; }, 20000)) << logSinceLaunch();
    EXPECT_NE(logSinceLaunch().find("MOVCOMM-MOVL"), std::string::npos);
    const std::vector<double> lowered = query("realPosMCS");
    ASSERT_EQ(lowered.size(), 6u);
    EXPECT_NEAR(lowered[2], pose[2], 0.05);

    // A stream for the next line: an approach point back at joint 1 = 20, then timed points.
    const std::vector<double> joints = query("realPosACS");
    ASSERT_EQ(joints.size(), 6u);
    // Builds the points from k = from up to, but not including, to. Joint 1 is 20 + 0.1 * k and
    // the time stamp 10 * k, while the other joints keep the values reached by the MovL. The
    // packets 0-1, 1-26 and 26-51 join without a gap or a repeat, and the last point, k = 50, has
    // joint 1 at 25 and time stamp 500.
    auto streamPacket = [&](int from, int to, bool withCfg) {
        Json::Value v;
        v["robot"] = 1;
        v["targetMode"] = 1;
        v["sendMode"] = 1;
        v["runMode"] = 1;
        if (withCfg) v["cfg"]["timeout"] = 5000;
        for (int k = from; k < to; ++k) {
            Json::Value p;
            for (size_t i = 0; i < 6; ++i) p["pos"].append(i == 0 ? 20.0 + 0.1 * k : joints[i]);
            p["timeStamp"] = 10 * k;
            v["targetVec"].append(p);
        }
        return text(v);
    };
    const auto streamed = run(
        script({openStep(), sendStep(0x9521, streamPacket(0, 1, true)), sendStep(0x9521, streamPacket(1, 26, false)),
                sendStep(0x9521, streamPacket(26, 51, false)), collectStep(1500)}));
    EXPECT_TRUE(framesOf(streamed, 0x9523).empty()) << "no reply per packet: " << dump(streamed);
    ASSERT_TRUE(waitJoint1(25)) << logSinceLaunch();
    EXPECT_NE(logSinceLaunch().find("MOVCOMM-MoveContinue"), std::string::npos);
    EXPECT_EQ(countInLog(waiting), 3u) << "an open record keeps the line";
    // Unlike the stream packets, the packet with "end" is answered. It closes the record, and the
    // job can go on to the MovS line.
    ASSERT_TRUE(send(R"({"robot":1,"targetMode":1,"sendMode":1,"runMode":1,"end":1})"));
    ASSERT_TRUE(waitFor([&] { return countInLog(waiting) == 4; }, 10000)) << logSinceLaunch();

    // One point is no spline: the job ends with 0x161e.
    ASSERT_TRUE(send(R"({"robot":1,"targetMode":0,"targetPos":[25,0,0,0,0,0]})"));
    // The log text says that there must be at least four MOVS instructions; the job has one.
    ASSERT_TRUE(waitForLog("MOVS指令不能少于4条", 10000)) << logSinceLaunch();
    const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
    EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 30000));
    pendant.disconnect();
}

}  // namespace
