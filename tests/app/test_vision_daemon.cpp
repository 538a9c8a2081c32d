// The vision units of the running sample cell: craft/vision/vision.json on first use, the
// pendant's settings codes with their checks and refusals.
#include <json/value.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "camera_peer_process.h"
#include "pendant_tool.h"
#include "sample_cell_daemon.h"
#include "vision_cell_daemon.h"

namespace {

using daemontest::compact;
using daemontest::parse;
using daemontest::readJson;
using daemontest::VisionCellPendantTest;
using pendanttest::Frame;

// The shared refusal code for a unit, robot, conveyor number or camera type that is not accepted.
constexpr int kVisionRefused = 0x63b4;
constexpr int kVisionWaitMs = 20000;

// Settings are checked from two sides: the reply frames show what the controller answers, and
// file() shows what reached the disk. A change that is only answered or only stored therefore
// fails a test.
class VisionDaemon : public VisionCellPendantTest {
protected:
    // The operator messages among the frames: code and text.
    static std::vector<std::pair<int, std::string>> messages(const std::vector<Frame>& frames)
    {
        std::vector<std::pair<int, std::string>> out;
        for (const Frame& f : frames) {
            // Just the three codes 0x2b03 to 0x2b05 are kept, so an empty result means the request
            // drew no operator message, whatever other replies came with it.
            if (f.command < 0x2b03 || f.command > 0x2b05) continue;
            const Json::Value v = parse(f.data);
            out.emplace_back(v["code"].asInt(), v["data"].asString());
        }
        return out;
    }
    Json::Value file()
    {
        // The file is read anew on each call, so a value kept from an earlier call serves as a
        // snapshot to compare with after a request.
        Json::Value v;
        readJson(path("craft/vision/vision.json"), v);
        return v;
    }
    // Builds a request for the first unit of robot 1; visionNum counts from 0, while the ID in a
    // job line counts from 1. A caller that wants another unit overwrites visionNum afterwards.
    // The default camera type is the name the default file holds.
    Json::Value netRequest(const Json::Value& vision, const std::string& cameraType = "customize")
    {
        Json::Value r;
        r["robot"] = 1;
        r["visionNum"] = 0;
        r["vision"] = vision;
        r["cameraType"] = cameraType;
        return r;
    }
};

// The network query has to come before file() is read, because it is this first use that creates
// vision.json.
TEST_F(VisionDaemon, FirstUseWritesTheDefaultFileAndTheNetworkQueryShowsIt)
{
    start();
    const std::vector<Frame> frames = send(0x4102, R"({"robot":1,"visionNum":0})");
    const Json::Value net = reply(frames, 0x4103);
    EXPECT_TRUE(net["socket"]["server"].asBool()) << compact(net);
    EXPECT_EQ(net["socket"]["portOne"].asInt(), 5050);
    EXPECT_EQ(net["socket"]["portTwo"].asInt(), 5051);
    EXPECT_EQ(net["trigger"]["triggerStr"].asString(), "TRG");
    EXPECT_EQ(net["protocol"]["endMark"].asString(), "$");
    EXPECT_EQ(net["protocol"]["separator"].asString(), ",");
    EXPECT_EQ(net["protocol"]["failFlag"].asString(), "NG");
    EXPECT_EQ(net["protocol"]["successFlag"].asString(), "OK");
    EXPECT_EQ(net["protocol"]["timeOut"].asInt(), 30);
    EXPECT_EQ(net["cameraList"]["currentName"].asString(), "customize");
    EXPECT_TRUE(net["cameraList"].isMember("nameList") || net["cameraList"].isMember("currentName"));
    EXPECT_TRUE(hasMessage(frames, 0x4001, "视觉工艺")) << compact(net);

    const Json::Value f = file();
    EXPECT_EQ(f["version"].asString(), "1.1.0");
    // These sizes are asserted, not just expected, because the loop below indexes all nine
    // entries.
    ASSERT_EQ(f["vision"].size(), 9u);
    ASSERT_EQ(f["position"].size(), 9u);
    ASSERT_EQ(f["Range"]["visionRange"].size(), 9u);
    for (Json::ArrayIndex n = 0; n < 9; ++n) {
        // Comparing each unit with the first shows that all nine start from the same defaults.
        EXPECT_EQ(f["vision"][n], f["vision"][0u]);
        EXPECT_EQ(f["position"][n]["scale"].asDouble(), 1.0);
        EXPECT_EQ(f["Range"]["visionRange"][n]["maxX"].asString(), "");
    }
    EXPECT_EQ(f["customer"]["name"].asString(), "customize");
    EXPECT_EQ(f["position"][0u]["datumPoint"][7].asInt(), 1);
    EXPECT_EQ(f["position"][0u]["datumPoint"][8].asInt(), 1);

    // The range and IP queries of another unit read the same defaults.
    const Json::Value range = reply(send(0x3f05, R"({"robot":2,"visionNum":3})"), 0x3f06);
    EXPECT_EQ(range["minZ"].asString(), "");
    const Json::Value ip = reply(send(0x4114, R"({"robot":1,"visionNum":0,"server":true})"), 0x4115);
    EXPECT_EQ(ip["robot"].asInt(), 1);
    EXPECT_TRUE(ip["server"].asBool());
    EXPECT_EQ(ip["IP"], f["vision"][0u]["socket"]["IP"]);
}

// Refused and accepted requests alternate. After a refusal the whole file is compared with a
// snapshot, or the field with its last good value, so a partly saved request is noticed too.
TEST_F(VisionDaemon, SettingsAreCheckedBeforeTheyAreSaved)
{
    start();
    // This query creates the file; without it the snapshot below would hold no units to edit.
    send(0x4102, R"({"robot":1,"visionNum":0})");
    const Json::Value before = file();
    Json::Value vision = before["vision"][0u];

    // A time-out of 0 is out of range: the message names the settings, nothing is saved.
    Json::Value bad = vision;
    bad["protocol"]["timeOut"] = 0;
    std::vector<Frame> frames = send(0x4101, compact(netRequest(bad)));
    EXPECT_TRUE(hasMessage(frames, 0x4005, "视觉配置"));
    EXPECT_EQ(file(), before);

    // A good change is saved and read back.
    Json::Value good = vision;
    good["socket"]["IP"] = "127.0.0.1";
    good["protocol"]["timeOut"] = 5;
    frames = send(0x4101, compact(netRequest(good)));
    EXPECT_FALSE(hasMessage(frames, kVisionRefused));
    EXPECT_EQ(file()["vision"][0u]["socket"]["IP"].asString(), "127.0.0.1");
    EXPECT_EQ(reply(send(0x4102, R"({"robot":1,"visionNum":0})"), 0x4103)["protocol"]["timeOut"].asInt(), 5);

    // A camera type is a preset name, never a path: refused, nothing read or saved.
    const Json::Value saved = file();
    // The settings sent here already equal those on disk, so a changed file could only come from
    // the camera type being stored or a preset being loaded.
    frames = send(0x4101, compact(netRequest(good, "../../config/controller")));
    EXPECT_TRUE(hasMessage(frames, kVisionRefused));
    EXPECT_EQ(file(), saved);

    // The hand-eye frame must be given when targets carry their own frame.
    Json::Value ucs = good;
    // userCoordNum belongs to the unit itself and hasUCS to its protocol group; the check has to
    // look at both. Here targets carry a frame but the number is 0, which gives 0x4369.
    ucs["protocol"]["hasUCS"] = true;
    ucs["userCoordNum"] = 0;
    EXPECT_TRUE(hasMessage(send(0x4101, compact(netRequest(ucs))), 0x4369));
    EXPECT_EQ(file(), saved);

    // Position group: scale 1000 is kept, 0 refused with the position text.
    Json::Value pos = before["position"][0u];
    pos["scale"] = 1000;
    Json::Value req;
    req["robot"] = 1;
    req["visionNum"] = 0;
    req["position"] = pos;
    // An accepted position change is silent: no operator message at all comes back.
    EXPECT_TRUE(messages(send(0x4104, compact(req))).empty());
    EXPECT_EQ(file()["position"][0u]["scale"].asDouble(), 1000.0);
    req["position"]["scale"] = 0;
    EXPECT_TRUE(hasMessage(send(0x4104, compact(req)), 0x4005, "视觉位置"));
    // The value is still the 1000 accepted before, neither the refused 0 nor the default 1.
    EXPECT_EQ(file()["position"][0u]["scale"].asDouble(), 1000.0);
    const Json::Value shown = reply(send(0x4105, R"({"robot":1,"visionNum":0})"), 0x4106);
    EXPECT_EQ(shown["position"]["scale"].asDouble(), 1000.0);
    EXPECT_EQ(shown["position"]["sampleData"].asString(), "x,y,Rz,$");
    EXPECT_EQ(shown["protocol"]["type"].asInt(), 0);

    // Range group: 12000 refused, six empty texts and -9999.5 accepted.
    EXPECT_TRUE(hasMessage(send(0x3f04, R"({"robot":1,"visionNum":0,"visionRange":{"maxZ":"12000"}})"), 0x4358));
    // Limits travel and are stored as text, not numbers. All six are equal here, so a maximum that
    // equals its minimum is accepted.
    send(0x3f04, R"({"robot":1,"visionNum":0,"visionRange":{"maxX":"-9999.5","maxY":"-9999.5","maxZ":"-9999.5",)"
                 R"("minX":"-9999.5","minY":"-9999.5","minZ":"-9999.5"}})");
    EXPECT_EQ(file()["Range"]["visionRange"][0u]["maxZ"].asString(), "-9999.5");
    EXPECT_EQ(reply(send(0x3f05, R"({"robot":1,"visionNum":0})"), 0x3f06)["minY"].asString(), "-9999.5");
}

// Each case breaks one number of an otherwise good request, so the refusal can be traced to that
// number.
TEST_F(VisionDaemon, UnknownUnitsAndConveyorsAreRefused)
{
    start();
    struct Case {
        uint16_t code;
        const char* request;
    };
    // Units count from 0 and there are nine, so 8 is the last and 9 the first past the end.
    // Conveyors count from 1: 0 and 10 are refused here, while 2 is accepted below.
    const Case cases[] = {
        {0x4102, R"({"robot":1,"visionNum":9})"},
        {0x4102, R"({"robot":5,"visionNum":0})"},
        {0x4105, R"({"robot":0,"visionNum":0})"},
        {0x3f05, R"({"robot":1,"visionNum":-1})"},
        {0x4107, R"({"robot":1,"visionNum":0,"conveyorNum":10})"},
        {0x4107, R"({"robot":1,"visionNum":0,"conveyorNum":0})"},
        {0x4114, R"({"robot":1,"visionNum":9,"server":true})"},
    };
    for (const Case& c : cases) {
        const std::vector<Frame> frames = send(c.code, c.request);
        EXPECT_TRUE(hasMessage(frames, kVisionRefused)) << c.request;
        EXPECT_TRUE(reply(frames, 0x4108).isNull()) << c.request;
    }
    // A good conveyor number answers with the (empty) debug queue.
    const Json::Value queue = reply(send(0x4107, R"({"robot":1,"visionNum":0,"conveyorNum":2})"), 0x4108);
    EXPECT_EQ(queue["robot"].asInt(), 1);
    EXPECT_EQ(queue["visionNum"].asInt(), 0);
    // An empty queue is shown by leaving originPos out, not by an empty array; later tests use the
    // same sign for a cleared queue.
    EXPECT_FALSE(queue.isMember("originPos"));
    EXPECT_EQ(reply(send(0x410b, R"({"robot":1,"visionNum":0})"), 0x4108)["robot"].asInt(), 1);
}

// Wraps instruction lines in the header a job file needs. END follows the body directly, so the
// body must finish with a line break, and the name given here must match the file name the caller
// writes.
std::string visionJob(const std::string& name, const std::string& body)
{
    return "//DIR\n//JOB\n//NAME " + name +
           "\n//POS\n///NPOS 0,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
           "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
           body + "END\n";
}

// Adds what a run with a camera needs. The order in the tests matters: the camera folder is made
// first, then the camera process is started to learn its port, then the daemon is started, and
// only then can a unit be pointed at that port.
class VisionJobDaemon : public VisionDaemon {
protected:
    // The sample cell's unit 1 of robot 1 set to the camera's loopback port.
    void pointUnitAt(int port, int timeOut = 20, int unit = 0)
    {
        // The query makes sure the file exists before the unit is read from it. The unit is then
        // sent back whole with three fields changed, so its other settings stay as they were.
        send(0x4102, R"({"robot":1,"visionNum":0})");
        Json::Value vision = file()["vision"][static_cast<Json::ArrayIndex>(unit)];
        vision["socket"]["IP"] = "127.0.0.1";
        vision["socket"]["portOne"] = port;
        vision["protocol"]["timeOut"] = timeOut;
        Json::Value request = netRequest(vision);
        request["visionNum"] = unit;
        EXPECT_TRUE(messages(send(0x4101, compact(request))).empty());
    }
    // Runs the job in run mode with the servo on; the frames of the run.
    void runModeServoOn()
    {
        // Only the mode change is waited for. Speed and servo requests go out without a wait, so a
        // job started right after this may reach the controller while the servo is still switching
        // on.
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
        EXPECT_TRUE(pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, kVisionWaitMs));
        EXPECT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
        EXPECT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    }
    std::vector<Frame> runJob(const std::string& name)
    {
        runModeServoOn();
        // The mark is set after the mode and servo requests, so the frames returned begin with the
        // job's own start and a stop report from an earlier run cannot end the wait.
        const size_t mark = pendant.count();
        EXPECT_TRUE(
            pendant.send(0x2501, R"({"robot":1,"jobname":")" + name + R"(","suffixname":".JBR","line":1,"index":1})"));
        // Status 0 means stopped, whether the job reached its end or a fault stopped it; callers
        // tell the two apart by the messages in the returned frames.
        const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
        EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << logSinceLaunch();
        // The stop report can come before the job's last messages: a later answer orders them.
        send(0x3f05, R"({"robot":1,"visionNum":0})");
        const std::vector<Frame> all = pendant.frames();
        return std::vector<Frame>(all.begin() + static_cast<long>(mark), all.end());
    }
    Json::Value globalPosition(const std::string& name)
    {
        return reply(send(0x5605, R"({"robot":1,"posName":")" + name + R"("})"), 0x5606);
    }
    // Gives the whole reply, so the caller picks varValue from it.
    Json::Value variable(const std::string& name, int type)
    {
        return reply(send(0x560b, R"({"varName":")" + name + R"(","varType":)" + std::to_string(type) + "}"), 0x560c);
    }
    std::string camFolder() { return path("cam"); }
};

// Follows one target from the camera's text to a stored global position: the trigger goes out, the
// camera answers X, Y and an angle in degrees, and VISION_POS writes them into G001.
TEST_F(VisionJobDaemon, AJobTakesTheCamerasTargetAsAGlobalPosition)
{
    ASSERT_EQ(::mkdir(path("cam").c_str(), 0755), 0);
    Json::Value s;
    s["mode"] = "server";
    s["replies"].append("100.5,200,30$");
    testsupport::CameraPeerProcess camera(camFolder(), s);
    const std::vector<int> ports = camera.ports();
    ASSERT_FALSE(ports.empty());
    start();
    // The camera's port is known only once its process runs, so the unit is set here and not in a
    // prepared file.
    pointUnitAt(ports[0]);
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/VIS.JBR"),
                                       visionJob("VIS",
                                                 "VISION_RUN ID = 1\nVISION_TRG ID = 1\nVISION_POSNUM ID = 1 GI005\n"
                                                 "VISION_POS  ID = 1 G001\nVISION_END ID = 1\n")));
    const std::vector<Frame> frames = runJob("VIS");
    EXPECT_TRUE(hasMessage(frames, 0x435A)) << logSinceLaunch();
    // 0x4374 is the code for a trigger on a unit that was never opened, so its absence shows that
    // VISION_RUN had opened this one.
    EXPECT_FALSE(hasMessage(frames, 0x4374));
    EXPECT_TRUE(camera.waitTexts(2, kVisionWaitMs));
    // The camera receives the default trigger text, then the default success flag once its answer
    // has been read.
    EXPECT_EQ(camera.texts(), (std::vector<std::string>{"TRG", "OK"}));
    const Json::Value g = globalPosition("G001");
    ASSERT_TRUE(g.isMember("posValue")) << logSinceLaunch();
    EXPECT_EQ(g["posValue"][0].asDouble(), 1.0);
    // The coordinates start at index 7: X is 100.5 and Y is 200. The camera sends no Z, so index 9
    // is 0. The angle lands at index 12 in radians, 30 degrees becoming about 0.5236.
    EXPECT_EQ(g["posValue"][7].asDouble(), 100.5);
    EXPECT_EQ(g["posValue"][8].asDouble(), 200.0);
    EXPECT_EQ(g["posValue"][9].asDouble(), 0.0);
    EXPECT_NEAR(g["posValue"][12].asDouble(), 30 * M_PI / 180, 1e-9);
    // The count was 1 when VISION_POSNUM ran; the position taken leaves 0 waiting.
    EXPECT_EQ(variable("GI005", 2)["varValue"].asInt(), 0);
    EXPECT_TRUE(waitForLog("PosNumName:GI005", kVisionWaitMs));
    EXPECT_TRUE(waitForLog("视觉目标个数:1", kVisionWaitMs));
}

// Three faults are run one after another in the same daemon: no answer, no connection and no
// opened unit. Each has its own code, and the middle one depends on the camera having been stopped
// after the first.
TEST_F(VisionJobDaemon, CameraFaultsStopTheJobWithTheirCode)
{
    ASSERT_EQ(::mkdir(path("cam").c_str(), 0755), 0);
    Json::Value s;
    s["mode"] = "server";
    // An empty reply keeps the camera connected but silent, which separates a missing answer from
    // a refused link.
    s["replies"].append("");
    testsupport::CameraPeerProcess camera(camFolder(), s);
    const std::vector<int> ports = camera.ports();
    ASSERT_FALSE(ports.empty());
    start();
    // The PRINTMSG line right after the trigger is a marker: if the job ran on past the fault, its
    // text would appear as message 0x166f.
    const std::string body =
        "VISION_RUN ID = 1\nVISION_TRG ID = 1\nPRINTMSG #past#\nVISION_POS  ID = 1 G002\nVISION_END ID = 1\n";
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/SILENT.JBR"), visionJob("SILENT", body)));

    // A silent camera: the trigger times out and the job stops there, before any line after it.
    pointUnitAt(ports[0], 2);
    // The unit's time-out was lowered to 2 from the helper's usual 20, so the silent trigger gives
    // up soon.
    std::vector<Frame> frames = runJob("SILENT");
    EXPECT_TRUE(hasMessage(frames, 0x435D)) << logSinceLaunch();
    EXPECT_FALSE(hasMessage(frames, 0x166f, "past"));
    EXPECT_TRUE(globalPosition("G002")["posValue"][7].asDouble() == 0.0);
    // The count is taken before the camera stops. Taken afterwards, it could already include the
    // stop that the lost link causes, and the wait below would never see it rise.
    const size_t stops = logCount("robotJobStop end");
    camera.stop();
    // The link finds the camera gone, connects once more and, refused, stops the robot's job
    // though none runs: the next run starts after that stop, which would meet its start.
    ASSERT_TRUE(daemontest::waitFor([&] { return logCount("robotJobStop end") > stops; }, kVisionWaitMs))
        << logSinceLaunch();

    // Nobody listens: the link is refused and the job stops.
    frames = runJob("SILENT");
    // The same job file now ends with 0x4359 instead of 0x435D: the failure moves from waiting for
    // an answer to making the connection.
    EXPECT_TRUE(hasMessage(frames, 0x4359)) << logSinceLaunch();

    // A trigger on a unit never opened ends the job.
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/NORUN.JBR"), visionJob("NORUN", "VISION_TRG ID = 7\nPRINTMSG #past#\n")));
    frames = runJob("NORUN");
    EXPECT_TRUE(hasMessage(frames, 0x4374)) << logSinceLaunch();
    EXPECT_FALSE(hasMessage(frames, 0x166f, "past"));
    // The camera link's checks whether to give up read the servo state and report nothing: each
    // job's start switched the servo on, and a check that met it still switching on (or off
    // after a job) once stopped the next job with "servo not powered" before it ran.
    EXPECT_FALSE(hasMessage(pendant.frames(), 0x1211)) << logSinceLaunch();
}

// The pairing of VISION_RUN and VISION_END is checked per unit, so nested pairs of different units
// are accepted. No camera is needed, since only the pairing codes are looked at.
TEST_F(VisionJobDaemon, UnpairedInstructionsAreRefusedBeforeTheRun)
{
    start();
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/TWICE.JBR"), visionJob("TWICE", "VISION_RUN ID = 1\nVISION_RUN ID = 1\nVISION_END ID = 1\n")));
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/LONE.JBR"), visionJob("LONE", "VISION_END ID = 2\n")));
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/PAIRS.JBR"),
                                       visionJob("PAIRS",
                                                 "VISION_RUN ID = 1\nVISION_RUN ID = 2\nVISION_END ID = 2\n"
                                                 "VISION_END ID = 1\n")));
    // A refused job may give no stop report to wait for, so unlike runJob this waits for the job's
    // name in the log. Queries before and after that wait let late messages arrive before the
    // frames are collected.
    const auto started = [&](const std::string& name) {
        size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
        EXPECT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        mark = pendant.count();
        EXPECT_TRUE(
            pendant.send(0x2501, R"({"robot":1,"jobname":")" + name + R"(","suffixname":".JBR","line":1,"index":1})"));
        send(0x3f05, R"({"robot":1,"visionNum":0})");
        // The result of this wait is not checked: after 5 seconds the frames are judged as they
        // are.
        daemontest::waitFor([&] { return logSinceLaunch().find("作业文件" + name) != std::string::npos; }, 5000);
        send(0x3f05, R"({"robot":1,"visionNum":0})");
        const std::vector<Frame> all = pendant.frames();
        return std::vector<Frame>(all.begin() + static_cast<long>(mark), all.end());
    };
    // 0x4371 answers a unit opened twice without an end between, 0x4372 an end without an opening.
    EXPECT_TRUE(hasMessage(started("TWICE"), 0x4371)) << logSinceLaunch();
    EXPECT_TRUE(hasMessage(started("LONE"), 0x4372)) << logSinceLaunch();
    const std::vector<Frame> pairs = started("PAIRS");
    EXPECT_FALSE(hasMessage(pairs, 0x4371));
    EXPECT_FALSE(hasMessage(pairs, 0x4372));
}

// The photo is followed through all its uses: the reply with the raw target, the grab pose, the
// refused choices and the move. The refusals come before the move, while nothing is in motion.
TEST_F(VisionJobDaemon, TryPhotoGrabPoseAndAMoveToTheTarget)
{
    ASSERT_EQ(::mkdir(path("cam").c_str(), 0755), 0);
    Json::Value s;
    s["mode"] = "server";
    // The single answer is split into an empty part and the target, with a part delay of 1.5. This
    // keeps the first photo running long enough for the second request to meet it.
    Json::Value slow(Json::arrayValue);
    slow.append("");
    slow.append("100,50,30$");
    s["replies"].append(slow);
    s["partDelay"] = 1.5;
    testsupport::CameraPeerProcess camera(camFolder(), s);
    const std::vector<int> ports = camera.ports();
    ASSERT_FALSE(ports.empty());
    start();
    pointUnitAt(ports[0]);
    // Teach mode with the servo on: photos trigger, and the move may run.
    size_t mark = pendant.count();
    teachModeServoOn(mark, kVisionWaitMs);
    if (HasFatalFailure()) return;

    mark = pendant.count();
    // This request is sent without collecting its frames, so the second one can follow at once.
    // The mark was set before it, so the 0x4113 result is found even if it arrives during the
    // second request.
    ASSERT_TRUE(pendant.send(0x4112, R"({"robot":1,"visionNum":0})"));
    // A second photo while the first runs is refused.
    EXPECT_TRUE(hasMessage(send(0x4112, R"({"robot":1,"visionNum":0})"), 0x436B));
    Json::Value shot;
    ASSERT_TRUE(pendant.waitFrame(
        0x4113, mark,
        [&](const Json::Value& v) {
            shot = v;
            return true;
        },
        kVisionWaitMs))
        << logSinceLaunch();
    EXPECT_EQ(shot["cameraPoint"][0].asDouble(), 100.0);
    EXPECT_EQ(shot["cameraPoint"][1].asDouble(), 50.0);
    // The angle is shown here as the camera sent it, in degrees, and at index 3; in a global
    // position it is stored in radians.
    EXPECT_EQ(shot["cameraPoint"][3].asDouble(), 30.0);
    EXPECT_EQ(shot["cameraData"].asString(), "100,50,30$");
    EXPECT_EQ(shot["protocol"]["type"].asInt(), 0);

    const Json::Value grab = reply(send(0x4110, R"({"robot":1,"visionNum":0})"), 0x4111);
    ASSERT_EQ(grab["datumPoint"].size(), 6u);
    // The same pose is given twice, in radians and in degrees, and the two have to agree.
    EXPECT_NEAR(grab["datumPointDeg"][5].asDouble(), grab["datumPoint"][5].asDouble() * 180 / M_PI, 1e-9);

    // Bad choices are refused with their codes and move nothing.
    EXPECT_TRUE(hasMessage(send(0x410c, R"({"robot":1,"visionNum":0,"type":1,"posNum":21})"), 0x436D));
    EXPECT_TRUE(hasMessage(send(0x410c, R"({"robot":1,"visionNum":0,"type":7})"), 0x436E));
    // No photo was taken on visionNum 1, so there is no point to move to even though the type is
    // valid.
    EXPECT_TRUE(hasMessage(send(0x410c, R"({"robot":1,"visionNum":1,"type":0})"), 0x436C));
    send(0x410c, R"({"robot":1,"visionNum":0,"type":0})");
    EXPECT_TRUE(waitForLog("视觉试拍照：移动到该点", kVisionWaitMs));
    EXPECT_TRUE(waitForLog("nofile=1", kVisionWaitMs)) << logSinceLaunch();
    // Releases the dead-man switch, so the servo is not left enabled in teach mode.
    ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
}

// Runs the camera instructions from a background program instead of a job. Such a program gives no
// stop report here, so progress is followed through the log and the global position.
TEST_F(VisionJobDaemon, ABackgroundProgramTakesATargetToo)
{
    ASSERT_EQ(::mkdir(path("cam").c_str(), 0755), 0);
    Json::Value s;
    s["mode"] = "server";
    s["replies"].append("7,8,9$");
    testsupport::CameraPeerProcess camera(camFolder(), s);
    const std::vector<int> ports = camera.ports();
    ASSERT_FALSE(ports.empty());
    // The background file has no directory, name or position header, so visionJob() cannot build
    // it.
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/BG.JBPG"),
        "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\nDOUBLEROBOT = [NoCooperative]\n"
        "PROVERSION = [1.0.2]\nNOP\nVISION_RUN ID = 2\nVISION_TRG ID = 2\nVISION_POSNUM ID = 2 GI007\n"
        "VISION_POS  ID = 2 G003\nVISION_END ID = 2\nEND\n"));
    start();
    // The program uses ID = 2, which is the unit with visionNum 1.
    pointUnitAt(ports[0], 20, 1);
    // Teach mode with the servo on: a trigger runs only with the servo on.
    const size_t mark = pendant.count();
    teachModeServoOn(mark, kVisionWaitMs);
    if (HasFatalFailure()) return;
    startBackgroundProgram("BG");
    EXPECT_TRUE(waitForLog("后台程序BG开始执行指令VISION_POS(工艺号:2), PosName:G003", kVisionWaitMs))
        << logSinceLaunch();
    // The log line above tells that VISION_POS has begun, not that it is done, so the position is
    // asked for repeatedly until X has arrived.
    EXPECT_TRUE(
        daemontest::waitFor([&] { return globalPosition("G003")["posValue"][7].asDouble() == 7.0; }, kVisionWaitMs));
    EXPECT_EQ(globalPosition("G003")["posValue"][8].asDouble(), 8.0);
    EXPECT_TRUE(camera.waitTexts(2, kVisionWaitMs));
    EXPECT_EQ(camera.texts()[0], "TRG");
    ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
}

TEST_F(VisionJobDaemon, DebugPhotosQueueEveryTargetAndListTen)
{
    ASSERT_EQ(::mkdir(path("cam").c_str(), 0755), 0);
    // Twelve targets in one answer: a count, then X, Y, angle of each.
    std::string answer = "12";
    // The text becomes 12,10,5,0,20,10,0 and so on up to 120,60,0, with the end mark added below.
    // Distinct values keep the twelve targets apart.
    for (int i = 1; i <= 12; ++i) answer += "," + std::to_string(10 * i) + "," + std::to_string(5 * i) + ",0";
    Json::Value s;
    s["mode"] = "server";
    s["replies"].append(answer + "$");
    testsupport::CameraPeerProcess camera(camFolder(), s);
    const std::vector<int> ports = camera.ports();
    ASSERT_FALSE(ports.empty());
    start();
    send(0x4102, R"({"robot":1,"visionNum":0})");
    Json::Value vision = file()["vision"][0u];
    vision["socket"]["IP"] = "127.0.0.1";
    vision["socket"]["portOne"] = ports[0];
    // With singleTarget off, the first number of the answer is read as the count. The helper
    // pointUnitAt() does not set this field, so the unit is edited here.
    vision["protocol"]["singleTarget"] = false;
    EXPECT_TRUE(messages(send(0x4101, compact(netRequest(vision)))).empty());
    size_t mark = pendant.count();
    teachModeServoOn(mark, kVisionWaitMs);
    if (HasFatalFailure()) return;

    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x410a, R"({"robot":1,"visionNum":0})"));
    Json::Value queue;
    ASSERT_TRUE(pendant.waitFrame(
        0x4108, mark,
        [&](const Json::Value& v) {
            queue = v;
            return true;
        },
        kVisionWaitMs))
        << logSinceLaunch();
    // All twelve targets are queued, but the reply lists no more than ten.
    ASSERT_EQ(queue["originPos"].size(), 10u) << compact(queue);
    EXPECT_EQ(queue["currentPos"].size(), 10u);
    // Without a conveyor's encoder the points stay where they were photographed.
    const Json::Value moved = reply(send(0x410b, R"({"robot":1,"visionNum":0})"), 0x4108);
    EXPECT_EQ(moved["currentPos"], moved["originPos"]);
    EXPECT_EQ(reply(send(0x4107, R"({"robot":1,"visionNum":0,"conveyorNum":3})"), 0x4108)["originPos"].size(), 10u);
    // Twelve are queued: posNum 12 names the current point of entry 2, which is listed.
    EXPECT_FALSE(hasMessage(send(0x410c, R"({"robot":1,"visionNum":0,"type":1,"posNum":12})"), 0x436D));
    // Ten listed entries with an original and a current point each give numbers up to 20, so 21 is
    // the first one past the end.
    EXPECT_TRUE(hasMessage(send(0x410c, R"({"robot":1,"visionNum":0,"type":1,"posNum":21})"), 0x436D));
    send(0x4109, R"({"robot":1,"visionNum":0})");
    // 0x4109 cleared the queue, so the same query that listed ten points before now has no
    // originPos.
    EXPECT_FALSE(reply(send(0x4107, R"({"robot":1,"visionNum":0,"conveyorNum":3})"), 0x4108).isMember("originPos"));
    ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
}

// A camera type other than the default names a preset file. Choosing one replaces the settings of
// all nine units, while a missing one leaves the other units as they are.
TEST_F(VisionDaemon, ACameraPresetReplacesEveryUnitAndAMissingOneIsReported)
{
    start();
    send(0x4102, R"({"robot":1,"visionNum":0})");
    Json::Value preset = file();
    for (Json::ArrayIndex n = 0; n < 9; ++n) {
        // Each unit gets its own port, 6100 to 6108, so a copy that filled all units from one of
        // them would be noticed.
        preset["vision"][n]["socket"]["portOne"] = 6100 + static_cast<int>(n);
        preset["position"][n]["scale"] = 2;
        preset["Range"]["visionRange"][n]["maxX"] = "500";
    }
    ASSERT_EQ(std::system(("mkdir -p '" + path("preset/camera") + "'").c_str()), 0);
    ASSERT_TRUE(testsupport::writeFile(path("preset/camera/pre_camera_acme.json"), compact(preset)));
    // Not a preset: the name does not start with the prefix.
    ASSERT_TRUE(testsupport::writeFile(path("preset/camera/camera_other.json"), compact(preset)));

    // The folder is looked through when the query comes, so files added while the daemon runs are
    // listed. The prefix and the ending are taken off: pre_camera_acme.json is shown as acme.
    const Json::Value list = reply(send(0x4102, R"({"robot":1,"visionNum":0})"), 0x4103)["cameraList"];
    EXPECT_EQ(list["listNum"].asInt(), 1) << compact(list);
    EXPECT_EQ(list["nameList"][0].asString(), "acme");

    // Choosing the preset takes its units, positions and ranges, all nine.
    Json::Value vision = file()["vision"][0u];
    EXPECT_TRUE(messages(send(0x4101, compact(netRequest(vision, "acme")))).empty());
    Json::Value f = file();
    EXPECT_EQ(f["customer"]["name"].asString(), "acme");
    // The request carried only the first unit, so 6108 in the last one can only come from the
    // preset.
    EXPECT_EQ(f["vision"][8]["socket"]["portOne"].asInt(), 6108);
    EXPECT_EQ(f["position"][4]["scale"].asDouble(), 2.0);
    EXPECT_EQ(f["Range"]["visionRange"][0u]["maxX"].asString(), "500");
    EXPECT_EQ(reply(send(0x4102, R"({"robot":1,"visionNum":0})"), 0x4103)["cameraList"]["currentName"].asString(),
              "acme");

    // A preset that is not there: reported, the request's unit and the name are stored.
    vision = f["vision"][0u];
    vision["protocol"]["timeOut"] = 7;
    EXPECT_TRUE(hasMessage(send(0x4101, compact(netRequest(vision, "gone"))), 0x436A, "gone"));
    f = file();
    EXPECT_EQ(f["customer"]["name"].asString(), "gone");
    EXPECT_EQ(f["vision"][0u]["protocol"]["timeOut"].asInt(), 7);
    // The last unit still has the port from the acme preset: only the unit in the request was
    // stored.
    EXPECT_EQ(f["vision"][8]["socket"]["portOne"].asInt(), 6108);
    // The stored name shows even without its file.
    const Json::Value shown = reply(send(0x4102, R"({"robot":1,"visionNum":0})"), 0x4103)["cameraList"];
    // The list now holds acme from its file and, after it, the stored name gone.
    EXPECT_EQ(shown["listNum"].asInt(), 2);
    EXPECT_EQ(shown["nameList"][1].asString(), "gone");
}

// With server set to false the camera is the client and the controller listens, so the address
// shown is built from the controller's own network settings.
TEST_F(VisionDaemon, AListeningUnitShowsTheControllersAddresses)
{
    start();
    send(0x4102, R"({"robot":1,"visionNum":0})");
    Json::Value vision = file()["vision"][0u];
    vision["socket"]["server"] = false;
    vision["socket"]["IP"] = "10.0.0.2";
    EXPECT_TRUE(messages(send(0x4101, compact(netRequest(vision)))).empty());

    // No network settings: the address list cannot be built.
    std::vector<Frame> frames = send(0x4102, R"({"robot":1,"visionNum":0})");
    EXPECT_TRUE(hasMessage(frames, 0x1031));
    // Without the interfaces file the stored address is still answered, but the camera list is
    // left out of this reply.
    EXPECT_EQ(reply(frames, 0x4103)["socket"]["IP"].asString(), "10.0.0.2");
    EXPECT_FALSE(reply(frames, 0x4103).isMember("cameraList"));
    frames = send(0x4114, R"({"robot":1,"visionNum":0,"server":false})");
    EXPECT_TRUE(hasMessage(frames, 0x1031));
    EXPECT_FALSE(reply(frames, 0x4115).isMember("IP"));

    // The configured address goes first; 10.0.0.20 is another address, not a match.
    ASSERT_EQ(std::system(("mkdir -p '" + path("etc/network") + "'").c_str()), 0);
    // The file is written below the test's own root, so the addresses do not depend on the machine
    // running the test.
    ASSERT_TRUE(testsupport::writeFile(path("etc/network/interfaces"),
                                       "auto lo\niface lo inet loopback\n"
                                       "auto eth0\niface eth0 inet static\n    address 192.168.1.10\n"
                                       "auto eth1\niface eth1 inet static\n    address 10.0.0.20\n"
                                       "auto eth2\niface eth2 inet static\n    address 10.0.0.2\n"));
    const Json::Value net = reply(send(0x4102, R"({"robot":1,"visionNum":0})"), 0x4103);
    EXPECT_EQ(net["socket"]["IP"].asString(), "10.0.0.2 192.168.1.10 10.0.0.20") << compact(net);
    EXPECT_EQ(net["cameraList"]["currentName"].asString(), "customize");
    const Json::Value ip = reply(send(0x4114, R"({"robot":1,"visionNum":0,"server":false})"), 0x4115);
    EXPECT_FALSE(ip["server"].asBool());
    EXPECT_EQ(ip["visionNum"].asInt(), 0);
    EXPECT_EQ(ip["IP"].asString(), "10.0.0.2 192.168.1.10 10.0.0.20");
    // Asked as a camera server, the unit's own address.
    EXPECT_EQ(reply(send(0x4114, R"({"robot":1,"visionNum":0,"server":true})"), 0x4115)["IP"].asString(), "10.0.0.2");
}

// Compares two starts that both ask to continue: one with unchanged settings, which goes on from
// the breakpoint, and one after a camera setting was saved, which does not.
TEST_F(VisionJobDaemon, ASettingsChangeMakesTheNextStartBeginAfresh)
{
    start();
    // The short timer finishes at once and leaves a breakpoint; the long one keeps the job busy
    // while it is paused and stopped.
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/HOLD.JBR"), visionJob("HOLD", "TIMER T = 0.1\nTIMER T = 60\n")));
    send(0x4102, R"({"robot":1,"visionNum":0})");
    runModeServoOn();
    const auto status = [](int s) {
        // The value is captured by copy because the returned check is used after status() has
        // ended.
        return [s](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == s; };
    };
    // Counts how often a text stands in the log since launch. The callers compare counts from
    // before and after a step, because lines of earlier runs stay in the log.
    const auto count = [&](const std::string& text) {
        const std::string log = logSinceLaunch();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    // Runs the job, pauses and stops it: a stopped job with its breakpoint.
    const std::string holding = "作业文件开始执行指令TIME (timer=60.000000";
    const auto runAndStop = [&](bool continueRun) {
        // Taken before the start, since the second run would otherwise be satisfied by the first
        // run's timer line.
        const size_t held = count(holding);
        size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(0x2501, std::string(R"({"robot":1,"jobname":"HOLD","suffixname":".JBR","line":1,)") +
                                             R"("index":1,"continueRun":)" + (continueRun ? "1" : "0") + "}"));
        EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, status(2), kVisionWaitMs)) << logSinceLaunch();
        // In the long timer: the first line done gave the breakpoint.
        EXPECT_TRUE(daemontest::waitFor([&] { return count(holding) > held; }, kVisionWaitMs));
        // The mark is renewed before each request, so every wait sees only reports that came after
        // it. The states run from 2, running, to 1, paused, and 0, stopped.
        mark = pendant.count();
        EXPECT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":1})"));
        EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, status(1), kVisionWaitMs)) << logSinceLaunch();
        mark = pendant.count();
        EXPECT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":2})"));
        EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, status(0), kVisionWaitMs)) << logSinceLaunch();
    };
    const std::string continued = "continueRunRobotJob 11";
    const std::string afresh = "机器人1清除断点状态 1";
    runAndStop(false);
    // Without a change the start goes on from the breakpoint.
    const size_t continued0 = count(continued);
    // This run is also paused and stopped, so a breakpoint exists again for the start after the
    // settings change.
    runAndStop(true);
    EXPECT_EQ(count(continued), continued0 + 1) << logSinceLaunch();

    // A changed camera setting: the next start begins afresh.
    Json::Value vision = file()["vision"][0u];
    vision["protocol"]["timeOut"] = 9;
    EXPECT_TRUE(messages(send(0x4101, compact(netRequest(vision)))).empty());
    const size_t afresh0 = count(afresh);
    // The request still asks to continue, so beginning afresh is the controller's decision and not
    // the pendant's.
    EXPECT_TRUE(
        pendant.send(0x2501, R"({"robot":1,"jobname":"HOLD","suffixname":".JBR","line":1,"index":1,"continueRun":1})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return count(afresh) > afresh0; }, kVisionWaitMs)) << logSinceLaunch();
    // The count of continued starts has not moved since the second run, so this start did not also
    // go on from the breakpoint.
    EXPECT_EQ(count(continued), continued0 + 1) << logSinceLaunch();
    // Stops the job, which would otherwise run into its 60-second timer.
    EXPECT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":2})"));
}

}  // namespace
