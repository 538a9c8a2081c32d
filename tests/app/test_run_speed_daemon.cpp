// The sample cell's controller with a pendant on loopback: robot mode, cycle counts and run
// information; the operating parameters and the automatic start in their files; cooperation,
// the pendant-attached state and the time echo; and a robot that starts its job at power-up.
#include <json/value.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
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

// Common ground of the tests below. A test first edits the files the daemon reads, then calls
// start(), and from there judges the daemon by three sources: the frames a request brings back,
// the JSON files on disk and the log since launch.
class RunSpeedDaemon : public daemontest::SampleCellPendantTest {
protected:
    // Hides the base class's start() and adds a wait for the connection line in the log, so a
    // test's first request goes out after the daemon has noted the pendant. A failed ASSERT leaves
    // only this function, so callers must check HasFatalFailure() themselves.
    void start()
    {
        SampleCellPendantTest::start();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitForLog("socket网络已连接。", kWaitMs));
    }

    // Keeps order and duplicates, so comparing the result with a list checks which frames came,
    // how many and in what sequence.
    static std::vector<uint16_t> codesOf(const std::vector<Frame>& frames)
    {
        std::vector<uint16_t> out;
        for (const Frame& f : frames) out.push_back(f.command);
        return out;
    }
    // The dispatcher's refusal of the command: parseState 1 format, 2 parameter.
    static bool refused(const std::vector<Frame>& frames, int command, int state)
    {
        // A reply may carry several 0x2b03 messages, so the search goes on past those with another
        // code or command. For refused(f, 0x5001, 2) the match needs code 0x63b4, param[0] equal
        // to 0x5001 and param[2] equal to 2; param[1] is not looked at.
        for (const Frame& f : frames) {
            if (f.command != 0x2b03) continue;
            const Json::Value m = parse(f.data);
            if (m["code"].asInt() == 0x63b4 && m["param"][0].asInt() == command && m["param"][2].asInt() == state)
                return true;
        }
        return false;
    }
    // Takes the first frame with the code. Without one the result is a null value, which is how
    // the tests state that no such reply came; members read from it are null too, and asInt() on
    // them gives 0.
    static Json::Value dataOf(const std::vector<Frame>& frames, uint16_t code)
    {
        for (const Frame& f : frames)
            if (f.command == code) return parse(f.data);
        return Json::Value();
    }
    Json::Value file(const char* name)
    {
        Json::Value v;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failed read the test is marked failed but goes on with whatever
        // v holds.
        EXPECT_TRUE(readJson(path(name), v)) << name;
        return v;
    }
    // Waits until the file satisfies pred (saves may be deferred).
    bool savedFile(const char* name, const std::function<bool(const Json::Value&)>& pred)
    {
        // The file is read anew on each poll, and a failed read counts as "not yet", so a file
        // that is briefly absent or incomplete only costs another round.
        return daemontest::waitFor(
            [&] {
                Json::Value v;
                return readJson(path(name), v) && pred(v);
            },
            kWaitMs);
    }
};

// The steps build on each other: the robot mode set by 0x5001 decides whether later requests must
// name a robot, and the index set by 0x5011 is the one later replies must still show.
TEST_F(RunSpeedDaemon, RobotModeCycleCountsAndRunInformation)
{
    start();
    if (HasFatalFailure()) return;

    // Two different refusals: an unknown mode for robot 1 still brings 0x2106 as the first frame,
    // while robot 3, which the cell does not have, brings the refusal with neither 0x2106 nor
    // 0x5003.
    std::vector<Frame> f = exchange(0x5001, R"({"mode":2,"robot":1})");
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f.front().command, 0x2106);
    EXPECT_TRUE(refused(f, 0x5001, 2));
    f = exchange(0x5001, R"({"mode":0,"robot":3})");
    EXPECT_TRUE(refused(f, 0x5001, 2));
    EXPECT_TRUE(dataOf(f, 0x2106).isNull());
    EXPECT_TRUE(dataOf(f, 0x5003).isNull());
    // The switch answers with the mode and robot in force; in multi-robot mode the cycle and
    // run-time requests name their robot.
    f = exchange(0x5001, R"({"mode":1,"robot":1})");
    EXPECT_EQ(codesOf(f), (std::vector<uint16_t>{0x2106, 0x5003}));
    EXPECT_EQ(dataOf(f, 0x5003), parse(R"({"mode":1,"robot":1})"));
    EXPECT_EQ(dataOf(exchange(0x5002, ""), 0x5003), parse(R"({"mode":1,"robot":1})"));
    // In multi-robot mode a body that does not parse names no robot, so no cycle count may come
    // back.
    EXPECT_TRUE(dataOf(exchange(0x5012, "{"), 0x5013).isNull());
    EXPECT_TRUE(refused(exchange(0x5022, R"({"robot":5})"), 0x5022, 2));
    EXPECT_EQ(dataOf(exchange(0x5012, R"({"robot":1})"), 0x5013)["robot"].asInt(), 1);
    // Back to mode 0, which the requests below rely on: they leave the robot out and are answered
    // for robot 1.
    f = exchange(0x5001, R"({"mode":0,"robot":1})");
    EXPECT_FALSE(dataOf(f, 0x2106).isNull());
    EXPECT_EQ(dataOf(f, 0x5003), parse(R"({"mode":0,"robot":1})"));

    EXPECT_EQ(dataOf(exchange(0x5011, R"({"index":5})"), 0x5013), parse(R"({"robot":1,"count":0,"index":5})"));
    // An unreadable body changes nothing and is answered with the index in force, here the 5 set
    // just before.
    EXPECT_EQ(dataOf(exchange(0x5011, "{"), 0x5013), parse(R"({"robot":1,"count":0,"index":5})"));
    // A negative number and a number written as text are both refused, yet the 0x5013 reply still
    // comes and shows the old index 5.
    for (const char* bad : {R"({"index":-1})", R"({"index":"3"})"}) {
        f = exchange(0x5011, bad);
        EXPECT_EQ(dataOf(f, 0x5013)["index"].asInt(), 5) << bad;
        EXPECT_TRUE(refused(f, 0x5011, 2)) << bad;
    }
    EXPECT_EQ(dataOf(exchange(0x5022, ""), 0x5023), parse(R"({"robot":1,"time":0})"));

    const Json::Value links = dataOf(exchange(0x5032, ""), 0x5033);
    // Compared as a JSON value, not through asBool(), which would also take a missing member for
    // false.
    EXPECT_EQ(links["ModbusConnect"], Json::Value(false));
    EXPECT_TRUE(links["ExternIOConnect"].isBool());
    EXPECT_EQ(dataOf(exchange(0x5042, ""), 0x5043), parse(R"({"servoConnect":0})"));
    // The mark is taken before the request is sent, so a quick reply cannot slip in ahead of the
    // place where waitFrame starts to look.
    const size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x5052, ""));
    ASSERT_TRUE(pendant.waitFrame(
        0x5053, mark,
        [&](const Json::Value& v) { return v["controllerID"] == file("config/controller.json")["controllerID"]; },
        kWaitMs));

    // Here a body that does not parse brings no frame at all, not even a refusal; a well-formed
    // one naming an absent robot is refused as a parameter error.
    EXPECT_TRUE(exchange(0x5092, "{").empty());
    EXPECT_EQ(codesOf(exchange(0x5092, R"({"robot":1})")), std::vector<uint16_t>{0x5093});
    EXPECT_TRUE(refused(exchange(0x5092, R"({"robot":2})"), 0x5092, 2));
}

// Settings accepted by 0x50a1, 0x50a4 and 0x5081 are acknowledged by silence, so an empty exchange
// means success only together with the file check that follows it.
TEST_F(RunSpeedDaemon, OperatingParametersAndTheAutomaticStartGoToTheirFiles)
{
    start();
    if (HasFatalFailure()) return;
    const Json::Value before = file("config/global.json");

    // An object without any known member is accepted but must leave the file's content as it was.
    EXPECT_TRUE(exchange(0x50a1, "{}").empty());
    EXPECT_EQ(file("config/global.json"), before);

    EXPECT_TRUE(exchange(0x50a1, R"({"language":"english","defaultRunningSpeed":30,"keepStepRunFlag":1})").empty());
    Json::Value operate = file("config/global.json")["operateParam"];
    EXPECT_EQ(operate["language"].asString(), "english");
    EXPECT_EQ(operate["defaultRunningSpeed"].asInt(), 30);
    // The file keeps the integer 1 as it was sent, while the running value asked for with 0x50a2
    // below comes back as the boolean true.
    EXPECT_EQ(operate["keepStepRunFlag"], Json::Value(1));
    Json::Value running = dataOf(exchange(0x50a2, ""), 0x50a3);
    EXPECT_EQ(running["language"].asString(), "english");
    EXPECT_EQ(running["defaultRunningSpeed"].asInt(), 30);
    EXPECT_EQ(running["keepStepRunFlag"], Json::Value(true));
    // The texts switch at once.
    const std::vector<Frame> cooperation = exchange(0x7015, R"({"cooperativeRobot":1})");
    ASSERT_EQ(cooperation.size(), 1u);
    EXPECT_EQ(parse(cooperation[0].data)["data"].asString(), "One robot cannot set up dual-machine cooperation");

    // The spelling counts: "English" with a capital is stored as given, but it is not taken for
    // "english", and the running language is reported as chinese.
    EXPECT_TRUE(exchange(0x50a1, R"({"language":"English"})").empty());
    EXPECT_EQ(file("config/global.json")["operateParam"]["language"].asString(), "English");
    EXPECT_EQ(dataOf(exchange(0x50a2, ""), 0x50a3)["language"].asString(), "chinese");

    // Values later readers could not take are refused; the file stays as it is.
    const Json::Value kept = file("config/global.json");
    // Wrong types and speeds outside the range: 0 and 150 are refused where 30 was accepted. The
    // whole file is compared after each one, so a partly applied request would show as well.
    for (const char* bad : {R"({"defaultRunningSpeed":"fast"})", R"({"defaultRunningSpeed":150})",
                            R"({"defaultRunningSpeed":0})", R"({"keepStepRunFlag":"yes"})", R"({"language":5})"}) {
        EXPECT_TRUE(refused(exchange(0x50a1, bad), 0x50a1, 2)) << bad;
        EXPECT_EQ(file("config/global.json"), kept) << bad;
    }
    EXPECT_TRUE(exchange(0x50a1, "not json").empty());

    // isDeg is written when it changes only.
    const auto writes = [&] { return daemontest::occurrences(logSinceLaunch(), "修改全局配置参数文件"); };
    // Counted from here because the changes above have already logged writes of the same file.
    const int written = writes();
    EXPECT_TRUE(exchange(0x50a4, R"({"isDeg":true})").empty());
    EXPECT_TRUE(exchange(0x50a4, R"({"isDeg":true})").empty());
    EXPECT_EQ(file("config/global.json")["operateParam"]["isDeg"], Json::Value(true));
    EXPECT_TRUE(daemontest::waitFor([&] { return writes() == written + 1; }, kWaitMs));
    // The wait above ends as soon as the first write is logged. The half second gives a wrong
    // second write, from the repeated request, time to appear before the count is taken again.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(writes(), written + 1);
    EXPECT_TRUE(refused(exchange(0x50a4, R"({"isDeg":"yes"})"), 0x50a4, 2));

    // The request's "count" is stored as "runCount", and "robot" is left out of the file since it
    // only selects whose file is written. The query 0x5082 turns both back into the request's
    // form.
    EXPECT_TRUE(exchange(0x5081, R"({"robot":1,"enable":true,"count":2,"speed":30,"jobname":"MAIN"})").empty());
    EXPECT_TRUE(savedFile("config/Robot_A.json", [](const Json::Value& v) {
        return v["selfStart"] == parse(R"({"enable":true,"runCount":2,"speed":30,"jobname":"MAIN"})");
    }));
    EXPECT_EQ(dataOf(exchange(0x5082, R"({"robot":1})"), 0x5083),
              parse(R"({"enable":true,"count":2,"speed":30,"jobname":"MAIN","robot":1})"));
    // Each body differs from the accepted one in a single member, so the refusal can be put down
    // to it: an absent robot, enable as a number, a negative count, speed 0, and a job name that
    // would lead out of the job folder.
    for (const char* bad : {R"({"robot":2,"enable":true,"count":2,"speed":30,"jobname":"MAIN"})",
                            R"({"robot":1,"enable":1,"count":2,"speed":30,"jobname":"MAIN"})",
                            R"({"robot":1,"enable":true,"count":-1,"speed":30,"jobname":"MAIN"})",
                            R"({"robot":1,"enable":true,"count":2,"speed":0,"jobname":"MAIN"})",
                            R"({"robot":1,"enable":true,"count":2,"speed":30,"jobname":"../MAIN"})"}) {
        EXPECT_TRUE(refused(exchange(0x5081, bad), 0x5081, 2)) << bad;
    }
    // After all the refusals the file must still hold the one accepted setting.
    EXPECT_EQ(file("config/Robot_A.json")["selfStart"],
              parse(R"({"enable":true,"runCount":2,"speed":30,"jobname":"MAIN"})"));
    EXPECT_TRUE(refused(exchange(0x5082, R"({"robot":2})"), 0x5082, 2));
}

TEST_F(RunSpeedDaemon, CooperationThePendantsAttachedStateAndTheTimeEcho)
{
    Json::Value ctl = file("config/controller.json");
    // Set to false before the launch, so that the true found after connecting can only have been
    // written by the running daemon.
    ctl["teachBoxConnectState"] = false;
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    start();
    if (HasFatalFailure()) return;
    // The connect handler's own request is served.
    EXPECT_TRUE(savedFile("config/controller.json",
                          [](const Json::Value& v) { return v["teachBoxConnectState"] == Json::Value(true); }));
    // None of the messages received so far may mention command 0x7278 in its text.
    for (const Frame& f : pendant.frames())
        EXPECT_EQ(parse(f.data)["data"].asString().find("0x7278"), std::string::npos) << f.data;
    // 0x7277 clears the state and 0x7278 sets it again. Neither is answered, so the file is the
    // only evidence.
    EXPECT_TRUE(exchange(0x7277, "").empty());
    EXPECT_EQ(file("config/controller.json")["teachBoxConnectState"], Json::Value(false));
    EXPECT_TRUE(exchange(0x7278, "").empty());
    EXPECT_EQ(file("config/controller.json")["teachBoxConnectState"], Json::Value(true));

    // The value goes into the request as raw JSON, for example {"time":{"a":[1,2]}}, and must
    // return with its type and structure unchanged. A request without the member, below, is echoed
    // with null.
    for (const char* value : {"123", R"("abc")", R"({"a":[1,2]})", "null"}) {
        const std::string request = std::string(R"({"time":)") + value + "}";
        EXPECT_EQ(dataOf(exchange(0x7266, request), 0x7267), parse(request)) << value;
    }
    EXPECT_EQ(dataOf(exchange(0x7266, "{}"), 0x7267), parse(R"({"time":null})"));

    const Json::Value before = file("config/controller.json");
    // The value 1 is valid but impossible with a single robot, so it brings one message with code
    // 0x1011. The number 2 and the text "1" fail the parameter check instead.
    std::vector<Frame> f = exchange(0x7015, R"({"cooperativeRobot":1})");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(parse(f[0].data)["code"].asInt(), 0x1011);
    EXPECT_TRUE(refused(exchange(0x7015, R"({"cooperativeRobot":2})"), 0x7015, 2));
    EXPECT_TRUE(refused(exchange(0x7015, R"({"cooperativeRobot":"1"})"), 0x7015, 2));
    EXPECT_TRUE(exchange(0x7015, R"({"cooperativeRobot":0})").empty());
    // Covers all four requests above: neither the refused ones nor the 0, which was already in
    // force, may change the file.
    EXPECT_EQ(file("config/controller.json"), before);
    EXPECT_EQ(dataOf(exchange(0x7016, ""), 0x7017), parse(R"({"cooperativeRobot":0})"));
}

// The pendant's run-speed change during a long line of a job: the line is cut ahead of the
// robot and planned again at the new speed; during a pause of the job (the robot at rest)
// the change holds from the next move. The line (6.4 s at 40 mm/s) and the pause (6 s) last
// long past the moment each change is sent: a loaded machine's test may send it a second or
// more late, and a change that lands in the next phase is judged as the wrong one.
TEST_F(RunSpeedDaemon, ARunSpeedChangeDuringAJobReplansTheLineOrHoldsFromTheNextMove)
{
    const std::string tour = testsupport::readFile(path("job/R1/TOUR.JBR"));
    std::string points;
    // The leading line feed ties the name to the start of a line, and at + 1 then skips it. With
    // the match at 100 and the next line feed at 130, substr(101, 30) takes characters 101 to 130,
    // so the point keeps its own line feed.
    for (const char* name : {"\nP001 = ", "\nP002 = "}) {
        const size_t at = tour.find(name);
        ASSERT_NE(at, std::string::npos);
        points += tour.substr(at + 1, tour.find('\n', at + 1) - at);
    }
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/MAIN.JBR"), "//DIR\n//JOB\n//NAME MAIN\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n" +
                                     points +
                                     "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                                     "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                                     "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                     "MOVL P002 V = 40 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                                     "TIMER T = 6\n"
                                     "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\nEND\n"));
    start();
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, kWaitMs));
    // Full speed first, so that the later changes to 50 and 40 are real reductions.
    EXPECT_EQ(dataOf(exchange(0x2601, R"({"robot":1,"speed":100})"), 0x2603), parse(R"({"speed":100,"robot":1})"));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    // This mark stays in force to the end of the test: both status waits and shown() count from
    // it, so frames from before the job start do not enter.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"MAIN","suffixname":".JBR","line":1,"index":1})"));
    const auto status = [](int want) {
        // want is captured by value because the returned predicate outlives the call to status().
        return [want](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == want; };
    };
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(2), kWaitMs)) << logSinceLaunch();
    // The lines the pendant was shown since the start, each once.
    const auto shown = [&] {
        std::vector<int> lines;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i) {
            if (all[i].command != 0x3501) continue;
            const int line = parse(all[i].data)["num"].asInt();
            if (lines.empty() || lines.back() != line) lines.push_back(line);
        }
        return lines;
    };
    // Well into the line.
    ASSERT_TRUE(daemontest::waitFor([&] { return shown().size() >= 2; }, kWaitMs)) << logSinceLaunch();
    // Two lines shown means the slow MOVL has begun; 0.8 s more puts the change inside its 6.4 s,
    // with enough of the path left to cut.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(dataOf(exchange(0x2601, R"({"robot":1,"speed":50})"), 0x2603), parse(R"({"speed":50,"robot":1})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return logSinceLaunch().find("机器人1动态加减速完成") != std::string::npos; },
                                    kWaitMs));
    std::string log = logSinceLaunch();
    EXPECT_NE(log.find("robot1 speedAdjustType=1"), std::string::npos) << log;
    // The log must not say that too few points were left, which is the outcome expected of the
    // change in the pause. As it is absent up to here, finding it later proves that it came from
    // the second change.
    EXPECT_EQ(log.find("动态加减速点位过少"), std::string::npos) << log;
    // In the pause: nothing to cut.
    ASSERT_TRUE(daemontest::waitFor([&] { return shown().size() >= 3; }, kWaitMs)) << logSinceLaunch();
    // Three lines shown means the TIMER is running, and 0.3 s is early in its 6 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(dataOf(exchange(0x2601, R"({"robot":1,"speed":40})"), 0x2603), parse(R"({"speed":40,"robot":1})"));
    EXPECT_TRUE(daemontest::waitFor(
        [&] { return logSinceLaunch().find("机器人1动态加减速点位过少3") != std::string::npos; }, kWaitMs))
        << logSinceLaunch();
    // A longer limit than kWaitMs names here, since the rest of the pause and the last move, at
    // the reduced speed, are still to come.
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(0), 60000)) << logSinceLaunch();
    log = logSinceLaunch();
    EXPECT_EQ(shown(), (std::vector<int>{1, 2, 3, 4, 1})) << log;
    // Both changes must report completion, the one that cut the line and the one that found
    // nothing to cut.
    EXPECT_EQ(daemontest::occurrences(log, "机器人1动态加减速完成"), 2);
}

// The weld craft serves robot 1 only: a run-speed change during robot 2's job (a wait long
// enough for the change to land in it on a loaded machine), which wakes no fly-arc of robot 2
// when it is done, says so in the log instead of calling the craft absent.
TEST_F(RunSpeedDaemon, ASpeedChangeOfRobotTwosJobSaysTheWeldCraftServesRobotOne)
{
    // The sample cell has one robot, so a second is added before the launch: the count and type in
    // the controller file, a model file copied from the first robot, and a job folder of its own.
    Json::Value ctl = file("config/controller.json");
    ctl["number"]["robotSum"] = 2;
    ctl["robot"][1]["robotType"] = "R_GENERAL_6S";
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    ASSERT_TRUE(
        testsupport::writeFile(path("config/Robot_B.json"), testsupport::readFile(path("config/Robot_A.json"))));
    ::mkdir(path("job/R2").c_str(), 0755);
    // A job without points or moves: the robot only waits 10 s, so the speed change meets a
    // running job with no path to replan.
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R2/WAIT.JBR"),
                               "//DIR\n//JOB\n//NAME WAIT\n//POS\n///NPOS 0,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                               "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                               "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\nTIMER T = 10\nEND\n"));
    start();
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    // Robot 2 must be the selected one before the mode, the drives and the job are asked for. The
    // log line confirms the switch, so the following requests cannot overtake it.
    ASSERT_TRUE(pendant.send(0x5001, R"({"robot":2,"mode":0})"));
    ASSERT_TRUE(waitForLog("切换机器人到(mode=0,number=2)", kWaitMs)) << logSinceLaunch();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, kWaitMs));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":2,"status":1})"));
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":2,"jobname":"WAIT","suffixname":".JBR","line":1,"index":1})"));
    const auto status = [](int want) {
        return [want](const Json::Value& v) { return v["robot"].asInt() == 2 && v["status"].asInt() == want; };
    };
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(2), kWaitMs)) << logSinceLaunch();
    EXPECT_EQ(dataOf(exchange(0x2601, R"({"robot":2,"speed":50})"), 0x2603), parse(R"({"speed":50,"robot":2})"));
    EXPECT_TRUE(waitForLog("机器人2动态加减速完成", kWaitMs)) << logSinceLaunch();
    // The job must still run to its end after the change, which the 60 s limit allows for beyond
    // the 10 s wait.
    EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, status(0), 60000)) << logSinceLaunch();
    const std::string log = logSinceLaunch();
    // The two texts exclude each other here: the one naming robot 1 must be in the log, and the
    // one about parts not built must not.
    EXPECT_NE(log.find("RobotJob::calAdjustSpeed: the weld craft serves robot 1"), std::string::npos) << log;
    EXPECT_EQ(log.find("fly-arc wake-up are not built"), std::string::npos) << log;
}

// A short job of the cell's first target and a pause, run twice at 30 % after power-up.
TEST_F(RunSpeedDaemon, ARobotSetUpForItStartsItsJobAtPowerUp)
{
    const std::string tour = testsupport::readFile(path("job/R1/TOUR.JBR"));
    const size_t p1 = tour.find("\nP001 = ");
    ASSERT_NE(p1, std::string::npos);
    // From the start of the P001 line up to and including its line feed, since the job text goes
    // on directly with the next section.
    const std::string point = tour.substr(p1 + 1, tour.find('\n', p1 + 1) - p1);
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/MAIN.JBR"), "//DIR\n//JOB\n//NAME MAIN\n//POS\n///NPOS 1,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n" +
                                     point +
                                     "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                                     "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                                     "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\nTIMER T = 0.2\nEND\n"));
    // Written straight into the model file under the stored name "runCount", the form in which
    // 0x5081 saves it, so the daemon finds the setting already there when it starts.
    Json::Value model = file("config/Robot_A.json");
    model["selfStart"] = parse(R"({"enable":true,"runCount":2,"speed":30,"jobname":"MAIN"})");
    ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));

    start();
    if (HasFatalFailure()) return;
    // The test itself sends no mode, drive or job request. It only polls the cycle counter until
    // both the finished runs and the number asked for read 2; checking index as well rules out a
    // count reached under another target.
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            const Json::Value counts = dataOf(exchange(0x5012, ""), 0x5013);
            return counts["count"].asInt() == 2 && counts["index"].asInt() == 2;
        },
        60000))
        << logSinceLaunch();
    // Mode 2 and speed 30 were set by the automatic start alone, since no pendant request in this
    // test asks for either.
    EXPECT_EQ(dataOf(exchange(0x2102, ""), 0x2103), parse(R"({"mode":2})"));
    EXPECT_EQ(dataOf(exchange(0x2602, R"({"robot":1})"), 0x2603), parse(R"({"speed":30,"robot":1})"));
    const std::string log = logSinceLaunch();
    EXPECT_NE(log.find("设置运行速度为30%"), std::string::npos);
    EXPECT_NE(log.find("机器人1循环次数修改为2"), std::string::npos);
    EXPECT_EQ(log.find("自启动程序失败"), std::string::npos) << log;
}

}  // namespace
