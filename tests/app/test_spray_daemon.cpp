// Spraying through the running controller: the robot's spray file created at the first
// start, the pendant's spray codes that write and read it, and the gun's hand operations on
// the simulated IO boards, with the job stop that switches a gun off.
#include <json/value.h>
#include <json/writer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "robot_session.h"
#include "sample_cell_daemon.h"

namespace {

using daemontest::parse;
using daemontest::readJson;
using daemontest::writeJson;
using pendanttest::Frame;

constexpr int kParamError = 0x63b4;
const char* const kSprayFile = "craft/spray/R1spray.json";

std::string sprayCompact(const Json::Value& v)
{
    Json::FastWriter w;
    w.omitEndingLineFeed();
    return w.write(v);
}

class SprayDaemon : public daemontest::SampleCellPendantTest {
protected:
    void SetUp() override
    {
        daemontest::SampleCellPendantTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(daemontest::addSimulatedIoBoard(path("config/controller.json")));
        // The sample cell's spray settings go: each test starts from the first start's defaults.
        ASSERT_EQ(::unlink(path(kSprayFile).c_str()), 0);
    }
    std::vector<int> messageCodes(size_t mark)
    {
        std::vector<int> out;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command >= 0x2b03 && all[i].command <= 0x2b05) out.push_back(parse(all[i].data)["code"].asInt());
        return out;
    }
    int countCode(size_t mark, int code)
    {
        const std::vector<int> codes = messageCodes(mark);
        return static_cast<int>(std::count(codes.begin(), codes.end(), code));
    }
    bool waitCode(size_t mark, int code, int timeoutMs = daemontest::kWaitMs)
    {
        return daemontest::waitFor([&] { return countCode(mark, code) > 0; }, timeoutMs);
    }
    std::vector<Json::Value> framesOf(uint16_t code, size_t mark)
    {
        std::vector<Json::Value> out;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command == code) out.push_back(parse(all[i].data));
        return out;
    }
    // A request that is refused: one "Param error" and no reply of replyCode (0: none expected).
    void expectRefused(uint16_t code, const std::string& data, uint16_t replyCode = 0)
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(code, data));
        EXPECT_TRUE(waitCode(mark, kParamError)) << std::hex << code << " " << data;
        // A later answered request proves that nothing else came for this one.
        (void)ask(0x4718, R"({"robot":1})", 0x4719);
        if (replyCode != 0) {
            EXPECT_TRUE(framesOf(replyCode, mark).empty()) << data;
        }
    }
    // A writer that succeeds sends nothing: a query after it shows it was done.
    void write(uint16_t code, const Json::Value& request)
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(code, sprayCompact(request)));
        (void)ask(0x4718, R"({"robot":1})", 0x4719);
        EXPECT_EQ(countCode(mark, kParamError), 0) << sprayCompact(request);
    }
    Json::Value outputs() { return ask(0x3602, "", 0x3603)["status"]; }
    bool gunOutputsOff()
    {
        const Json::Value out = outputs();
        for (Json::ArrayIndex p = 0; p < 16; ++p)
            if (out[p].asInt() != 0) return false;
        return true;
    }
    void writeJob(const std::string& name, const std::string& body)
    {
        const std::string text = "//DIR\n//JOB\n//NAME " + name +
                                 "\n//POS\n///NPOS 1,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                                 "P001 = 0,0,0,0,0,0,0,0,10,20,0,30,0,0\n"
                                 "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                                 "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
                                 body + "END\n";
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/" + name + ".JBR"), text));
    }
    // Run mode, servo on and the job from its first line; returns once it stopped again
    // (awaitEnd) or once it runs.
    void runJob(const std::string& name, size_t& mark, bool awaitEnd = true)
    {
        const size_t ends = runEnds();
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, daemontest::kWaitMs));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(
            0x2501, std::string(R"({"robot":1,"jobname":")") + name + R"(","suffixname":".JBR","line":1,"index":1})"));
        const auto running = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; };
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, running, daemontest::kWaitMs)) << logSinceLaunch();
        if (awaitEnd) awaitStopped(ends);
    }
    // The robot's run state goes to 0 after each motion: the job's end is its run task's end.
    size_t runEnds()
    {
        const std::string log = logSinceLaunch();
        const std::string marker = "机器人1循环运行作业文件结束";
        size_t n = 0;
        for (size_t p = log.find(marker); p != std::string::npos; p = log.find(marker, p + 1)) ++n;
        return n;
    }
    void awaitStopped(size_t endsBefore)
    {
        ASSERT_TRUE(daemontest::waitFor([&] { return runEnds() > endsBefore; }, 60000)) << logSinceLaunch();
    }
    std::vector<double> basePose()
    {
        std::vector<double> out;
        const Json::Value reply = ask(0x2a02, R"({"robot":1,"coord":1})", 0x2a03);
        for (const Json::Value& v : reply["pos"]) out.push_back(v.asDouble());
        return out;
    }
    // Trajectory id with its four points offset from the pose by the given x, y, z, all with
    // the pose's orientation.
    void writeTrajectory(int id, const std::vector<double>& pose, const double offsets[4][3], int layers, int kind = 1)
    {
        Json::Value t(Json::objectValue);
        t["robot"] = 1;
        t["ID"] = id;
        t["type"] = 0;
        t["kind"] = kind;
        t["layer"] = layers;
        t["append"] = 0;
        for (int i = 0; i < 4; ++i) {
            Json::Value p(Json::arrayValue);
            for (int k = 0; k < 6; ++k) p.append(pose[static_cast<size_t>(k)] + (k < 3 ? offsets[i][k] : 0.0));
            t["pos"].append(p);
        }
        write(0x470a, t);
    }
    std::string fileText() { return testsupport::readFile(path(kSprayFile)); }
    // Gun 1 on outputs 1 to 6, colour valves on 7 to 16, all active high.
    void configureGun()
    {
        Json::Value gun(Json::objectValue);
        gun["robot"] = 1;
        gun["ID"] = 1;
        for (int i = 0; i < 6; ++i) {
            gun["signalPort"].append(i + 1);
            gun["signalValue"].append(1);
        }
        for (int i = 0; i < 10; ++i) {
            gun["colorPort"].append(7 + i);
            gun["colorValue"].append(1);
            gun["colorRGB"].append("FF0000");
        }
        write(0x4704, gun);
    }
    void writeSequence(const std::vector<double>& open)
    {
        Json::Value seq(Json::objectValue);
        seq["robot"] = 1;
        seq["ID"] = 1;
        for (double d : open) seq["openGun"].append(d);
        for (int i = 0; i < 7; ++i) seq["change"].append(0);
        write(0x4707, seq);
    }
};

TEST_F(SprayDaemon, FileCreatedOnceAndTheWritersStoreTypedValues)
{
    start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pendant.waitFrame(
        0x2b03, 0, [](const Json::Value& v) { return v["code"].asInt() == 0x4001; }, daemontest::kWaitMs));
    Json::Value file;
    ASSERT_TRUE(readJson(path(kSprayFile), file));
    EXPECT_EQ(file["version"].asString(), "1.0.0");
    EXPECT_EQ(file["spray"]["SprayGun"]["1"]["useColor"].asInt(), 1);
    EXPECT_EQ(file["spray"]["Sequential"]["1"]["openGun"].size(), 8u);
    EXPECT_EQ(file["spray"]["Trajectory"]["1"]["pos"][3].size(), 6u);
    struct stat st {};
    ASSERT_EQ(::stat(path("craft/spray").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    configureGun();
    const Json::Value names = ask(0x2f12, R"({"type":2})", 0x2f13)["IOFunction"];
    EXPECT_NE(names[0].asString().find("喷涂:机器人1喷枪1开枪"), std::string::npos) << names[0];
    EXPECT_NE(names[4].asString().find("喷涂:机器人1喷枪1吹气清洗"), std::string::npos) << names[4];
    EXPECT_NE(names[6].asString().find("喷涂:机器人1喷枪1颜色1"), std::string::npos) << names[6];
    const Json::Value gun = ask(0x4705, R"({"robot":1,"ID":1})", 0x4706);
    EXPECT_EQ(gun["signalPort"][5].asInt(), 6);
    EXPECT_EQ(gun["colorPort"][9].asInt(), 16);
    EXPECT_EQ(gun["colorRGB"][0].asString(), "FF0000");

    // Analog values 0 to 10; refused values leave the file as it was.
    Json::Value analog(Json::objectValue);
    analog["robot"] = 1;
    analog["ID"] = 2;
    analog["flow"] = 10;
    analog["sector"] = 1e-5;
    analog["atom"] = 0;
    analog["note"] = "blue";
    write(0x4701, analog);
    Json::Value read = ask(0x4702, R"({"robot":1,"ID":2})", 0x4703);
    EXPECT_DOUBLE_EQ(read["flow"].asDouble(), 10);
    EXPECT_DOUBLE_EQ(read["sector"].asDouble(), 1e-5);
    EXPECT_EQ(read["note"].asString(), "blue");
    const std::string before = fileText();
    for (const char* flow : {"10.5", "-0.1", "\"5\"", "[5]", "null"}) {
        expectRefused(0x4701, std::string(R"({"robot":1,"ID":2,"sector":0,"atom":0,"note":"","flow":)") + flow + "}");
        EXPECT_EQ(fileText(), before) << flow;
    }
    // Robots and entries out of range, arrays of another length, and payloads that are no JSON.
    for (const char* bad :
         {R"({"robot":0,"ID":1,"flow":1,"sector":1,"atom":1})", R"({"robot":5,"ID":1,"flow":1,"sector":1,"atom":1})",
          R"({"robot":"1","ID":1,"flow":1,"sector":1,"atom":1})",
          R"({"robot":1,"ID":-1,"flow":1,"sector":1,"atom":1})"})
        expectRefused(0x4701, bad);
    expectRefused(
        0x470a,
        R"({"robot":1,"ID":1,"type":0,"kind":1,"layer":1,"append":0,"pos":[[0,0,0,0,0,0],[0,0,0,0,0,0],[0,0,0,0,0,0]]})");
    expectRefused(
        0x470a,
        R"({"robot":1,"ID":1,"type":0,"kind":1,"layer":1,"append":0,"pos":[[0,0,0,0,0],[0,0,0,0,0,0],[0,0,0,0,0,0],[0,0,0,0,0,0]]})");
    expectRefused(0x4707, R"({"robot":1,"ID":1,"openGun":[0,0],"change":[0,0,0,0,0,0,0]})");
    expectRefused(0x4702, R"({"robot":2,"ID":1})", 0x4703);
    EXPECT_EQ(fileText(), before);

    // Values of other types are stored converted, never as given; large and small numbers
    // write back readable.
    Json::Value traj;
    ASSERT_TRUE(Json::Reader().parse(
        R"({"robot":1,"ID":3,"type":"1","kind":2,"layer":3,"append":null,"extra":7,
            "pos":[[1e6,2,3,0,0,1.5707963267948966],[0,"x",0,0,0,0],[0,0,0,0,0,0],[0,0,0,0,0,0]]})",
        traj));
    write(0x470a, traj);
    Json::Value stored;
    ASSERT_TRUE(readJson(path(kSprayFile), stored));
    const Json::Value& t = stored["spray"]["Trajectory"]["3"];
    EXPECT_TRUE(t["type"].isNumeric());
    EXPECT_EQ(t["type"].asInt(), 0);
    EXPECT_EQ(t["layerNum"].asInt(), 3);
    EXPECT_TRUE(t["append"].isNumeric());
    EXPECT_FALSE(t.isMember("extra"));
    EXPECT_DOUBLE_EQ(t["pos"][0][0].asDouble(), 1e6);
    EXPECT_TRUE(t["pos"][1][1].isNumeric());
    const Json::Value tr = ask(0x470b, R"({"robot":1,"ID":3})", 0x470c);
    EXPECT_EQ(tr["layer"].asInt(), 3);
    // Files keep twelve decimals.
    EXPECT_NEAR(tr["pos"][0][5].asDouble(), 1.5707963267948966, 1e-11);
    EXPECT_NEAR(tr["posDeg"][0][5].asDouble(), 90.0, 1e-9);
    EXPECT_DOUBLE_EQ(tr["posDeg"][0][0].asDouble(), 1e6);

    // Hand-operation analog group: -1 only reads, another number selects; the explicit values
    // change only while group 0 is selected.
    Json::Value hand = ask(0x4715, R"({"robot":1,"anaID":-1})", 0x4716);
    EXPECT_EQ(hand["anaID"].asInt(), 1);
    hand = ask(0x4715, R"({"robot":1,"anaID":2})", 0x4716);
    EXPECT_EQ(hand["anaID"].asInt(), 2);
    EXPECT_DOUBLE_EQ(hand["flow"].asDouble(), 10);
    hand = ask(0x4714, R"({"robot":1,"anaID":0,"flow":4,"sector":3,"atom":2})", 0x4716);
    EXPECT_DOUBLE_EQ(hand["flow"].asDouble(), 4);
    hand = ask(0x4714, R"({"robot":1,"anaID":3,"flow":5,"sector":5,"atom":5})", 0x4716);
    EXPECT_EQ(hand["anaID"].asInt(), 3);
    EXPECT_DOUBLE_EQ(hand["flow"].asDouble(), 0);
    EXPECT_DOUBLE_EQ(ask(0x4702, R"({"robot":1,"ID":0})", 0x4703)["flow"].asDouble(), 4);
    EXPECT_DOUBLE_EQ(ask(0x4717, R"({"robot":1,"oilTime":2.5})", 0x4719)["oilTime"].asDouble(), 2.5);
    EXPECT_DOUBLE_EQ(ask(0x4715, R"({"robot":1,"anaID":-1})", 0x4716)["oilTime"].asDouble(), 2.5);

    // A restart keeps everything and reports no new file.
    pendant.disconnect();
    stopDaemon();
    const size_t restart = pendant.count();
    start();
    if (HasFatalFailure()) return;
    EXPECT_EQ(ask(0x4705, R"({"robot":1,"ID":1})", 0x4706)["signalPort"][0].asInt(), 1);
    EXPECT_EQ(countCode(restart, 0x4001), 0);
}

TEST_F(SprayDaemon, AFileOfAnotherVersionIsKeptAndAHandWrittenOneLoadsWhatItHas)
{
    ::mkdir(path("craft/spray").c_str(), 0755);
    const std::string foreign =
        R"({"controllerID":"x","version":"1.0.1","spray":{"AnalogGroup":{"1":{"num":1,"flow":7}}}})";
    ASSERT_TRUE(testsupport::writeFile(path(kSprayFile), foreign));
    start();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(pendant.waitFrame(
        0x2b03, 0, [](const Json::Value& v) { return v["code"].asInt() == 0x4003; }, daemontest::kWaitMs));
    EXPECT_DOUBLE_EQ(ask(0x4702, R"({"robot":1,"ID":1})", 0x4703)["flow"].asDouble(), 0);
    expectRefused(0x4701, R"({"robot":1,"ID":1,"flow":1,"sector":1,"atom":1,"note":""})");
    expectRefused(0x4704, R"({"robot":1,"ID":1,"signalPort":[1,2,3,4,5,6],"signalValue":[1,1,1,1,1,1],)"
                          R"("colorPort":[0,0,0,0,0,0,0,0,0,0],"colorValue":[1,1,1,1,1,1,1,1,1,1],)"
                          R"("colorRGB":["","","","","","","","","",""]})");
    EXPECT_EQ(fileText(), foreign) << logSinceLaunch();
    pendant.disconnect();
    stopDaemon();

    ASSERT_TRUE(testsupport::writeFile(path(kSprayFile),
                                       R"({"controllerID":"x","version":"1.0.0","spray":{
            "SprayGun":{"2":{"num":"x","openGun":{"port":3,"value":1},"color":[{"port":9,"value":1,"note":"00FF00"},{},{}]},
                        "4":{"num":4,"flow":{"port":"y"},"color":"none","useColor":3}},
            "Sequential":{"1":{"num":1,"openGun":[0.5,0.25],"changeMaterial":"z"}},
            "Trajectory":{"1":{"num":1,"type":1,"pos":[[1,2,3]]}}}})"));
    start();
    if (HasFatalFailure()) return;
    const Json::Value gun4 = ask(0x4705, R"({"robot":1,"ID":4})", 0x4706);
    EXPECT_EQ(gun4["signalPort"][1].asInt(), 0);
    EXPECT_EQ(gun4["signalValue"][1].asInt(), 0);
    EXPECT_EQ(gun4["colorPort"].size(), 10u);
    const Json::Value seq = ask(0x4708, R"({"robot":1,"ID":1})", 0x4709);
    EXPECT_DOUBLE_EQ(seq["openGun"][1].asDouble(), 0.25);
    EXPECT_DOUBLE_EQ(seq["openGun"][7].asDouble(), 0);
    EXPECT_DOUBLE_EQ(seq["change"][6].asDouble(), 0);
    const Json::Value traj = ask(0x470b, R"({"robot":1,"ID":1})", 0x470c);
    EXPECT_EQ(traj["type"].asInt(), 1);
    EXPECT_DOUBLE_EQ(traj["pos"][0][2].asDouble(), 3);
    EXPECT_DOUBLE_EQ(traj["pos"][3][0].asDouble(), 0);
    // An entry never stored answers the new-record values.
    const Json::Value none = ask(0x4705, R"({"robot":1,"ID":9})", 0x4706);
    EXPECT_EQ(none["signalValue"][0].asInt(), 1);
    EXPECT_EQ(none["colorRGB"][0].asString(), "FFFFFF");
}

TEST_F(SprayDaemon, HandOperationsSwitchTheGunInItsOrderAndAStopSwitchesItOff)
{
    start();
    if (HasFatalFailure()) return;
    configureGun();
    writeSequence({0.2, 0.1, 0.4, 0.1, 0, 0, 0.3, 0});

    // Purge air by hand: output 5 and the state follow.
    size_t mark = pendant.count();
    Json::Value status = ask(0x4711, R"({"robot":1,"type":3,"value":1})", 0x4713);
    EXPECT_EQ(status["dust"].asInt(), 1) << sprayCompact(status);
    EXPECT_TRUE(daemontest::waitFor([&] { return outputs()[4].asInt() == 1; }, daemontest::kWaitMs));
    EXPECT_EQ(ask(0x4712, R"({"robot":1})", 0x4713)["dust"].asInt(), 1);
    status = ask(0x4711, R"({"robot":1,"type":3,"value":0})", 0x4713);
    EXPECT_TRUE(daemontest::waitFor([&] { return outputs()[4].asInt() == 0; }, daemontest::kWaitMs));
    EXPECT_EQ(ask(0x4712, R"({"robot":1})", 0x4713)["dust"].asInt(), 0);
    expectRefused(0x4711, R"({"robot":2,"type":3,"value":1})", 0x4713);
    expectRefused(0x4711, R"({"robot":1,"type":"3","value":1})", 0x4713);
    expectRefused(0x4712, R"({"robot":5})", 0x4713);
    (void)mark;

    // Hand paint: gun and atomization at once, then flow, colour and fan in their delays' order.
    ASSERT_TRUE(pendant.send(0x4711, R"({"robot":1,"type":4,"value":1})"));
    const int watched[5] = {0, 3, 1, 6, 2};  // gun, atom, flow, colour 1, sector
    int firstSeen[5] = {-1, -1, -1, -1, -1};
    int polls = 0;
    daemontest::waitFor(
        [&] {
            const Json::Value out = outputs();
            for (int i = 0; i < 5; ++i)
                if (firstSeen[i] < 0 && out[watched[i]].asInt() == 1) firstSeen[i] = polls;
            ++polls;
            return firstSeen[4] >= 0;
        },
        daemontest::kWaitMs);
    for (int i = 0; i < 5; ++i) ASSERT_GE(firstSeen[i], 0) << i;
    for (int i = 1; i < 5; ++i) EXPECT_LE(firstSeen[i - 1], firstSeen[i]) << i;
    EXPECT_EQ(firstSeen[0], firstSeen[1]);
    EXPECT_EQ(ask(0x4712, R"({"robot":1})", 0x4713)["paint"].asInt(), 1);
    // Paint off closes in the close delays: everything ends off.
    ASSERT_TRUE(pendant.send(0x4711, R"({"robot":1,"type":4,"value":0})"));
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            const Json::Value out = outputs();
            for (int p = 0; p < 16; ++p)
                if (out[p].asInt() != 0) return false;
            return true;
        },
        daemontest::kWaitMs));
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x4712, R"({"robot":1})", 0x4713)["paint"].asInt() == 0; },
                                    daemontest::kWaitMs));

    // An open whose colour valve would come after a minute: the job stop ends it, the gun goes
    // off and the valve never comes on.
    writeSequence({0.1, 0, 0.1, 0, 0.1, 0, 60, 0});
    ASSERT_TRUE(pendant.send(0x4711, R"({"robot":1,"type":4,"value":1})"));
    ASSERT_TRUE(daemontest::waitFor([&] { return outputs()[2].asInt() == 1; }, daemontest::kWaitMs));
    ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":1})"));
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            const Json::Value out = outputs();
            for (int p = 0; p < 16; ++p)
                if (out[p].asInt() != 0) return false;
            return true;
        },
        daemontest::kWaitMs))
        << logSinceLaunch();
    EXPECT_TRUE(waitForLog("喷涂:停止喷枪1的动作", daemontest::kWaitMs));
    EXPECT_EQ(ask(0x4712, R"({"robot":1})", 0x4713)["paint"].asInt(), 0);
    EXPECT_EQ(outputs()[6].asInt(), 0);

    // A hand colour change washes and records the new colour in the file. The status shows the
    // new colour from the wash's end on; the status the change sends of itself, beside the
    // request's reply, comes once the file holds it.
    const size_t change = pendant.count();
    ASSERT_TRUE(pendant.send(0x4711, R"({"robot":1,"type":7,"value":3})"));
    ASSERT_TRUE(daemontest::waitFor([&] { return framesOf(0x4713, change).size() >= 2; }, daemontest::kWaitMs))
        << logSinceLaunch();
    EXPECT_EQ(framesOf(0x4713, change).back()["color"].asInt(), 3);
    EXPECT_EQ(ask(0x4712, R"({"robot":1})", 0x4713)["color"].asInt(), 3);
    Json::Value file;
    ASSERT_TRUE(readJson(path(kSprayFile), file));
    EXPECT_EQ(file["spray"]["SprayGun"]["1"]["useColor"].asInt(), 3);
}

TEST_F(SprayDaemon, JobsSwitchTheGunAndPaintARasterFromWhereTheRobotStands)
{
    writeJob("GO", "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n");
    writeJob("PAINT",
             "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\nSPRAY_ON G = 1 T = 1 AO = 1\n"
             "SPRAY_MOVE ID = 1 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\nSPRAY_OFF G = 1\n"
             "SPRAY_POSE ID = 1 V = 100 mm/s ACC = 50 DEC = 50 0\n");
    writeJob("TWICE", "SPRAY_ON G = 1 T = 1 AO = 1\nSPRAY_ON G = 1 T = 1 AO = 1\nSPRAY_OFF G = 1\n");
    writeJob("OTHER", "SPRAY_ON G = 1 T = 1 AO = 1\nSPRAY_OFF G = 2\n");
    writeJob("FLAT",
             "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
             "SPRAY_MOVE ID = 2 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\n");
    writeJob("HOLD", "SPRAY_ON G = 1 T = 1 AO = 1\nSPRAY_OFF G = 1\n");
    start();
    if (HasFatalFailure()) return;
    configureGun();
    writeSequence({0.05, 0, 0, 0, 0.02, 0, 0.03, 0});
    size_t mark = 0;
    runJob("GO", mark);
    if (HasFatalFailure()) return;
    const std::vector<double> at = basePose();
    ASSERT_GE(at.size(), 6u);
    // A 20 by 10 mm parallelogram in two lines: E0, E1, S1 after the start point S0.
    const double area[4][3] = {{0, 0, 0}, {20, 0, 0}, {20, 10, 0}, {0, 10, 0}};
    writeTrajectory(1, at, area, 2);
    const double flat[4][3] = {};
    writeTrajectory(2, at, flat, 0);

    runJob("PAINT", mark);
    if (HasFatalFailure()) return;
    EXPECT_EQ(countCode(mark, 0x63A5) + countCode(mark, 0x63A6) + countCode(mark, 0x63A7), 0) << logSinceLaunch();
    const std::string log = logSinceLaunch();
    size_t lines = 0;
    for (size_t p = log.find("开始计算指令SPRAY_MOVL"); p != std::string::npos;
         p = log.find("开始计算指令SPRAY_MOVL", p + 1))
        ++lines;
    EXPECT_EQ(lines, 3u);
    EXPECT_NE(log.find("开始计算指令SPRAY_POSE_MOVL"), std::string::npos) << log;
    // The raster ends at S1, 10 mm along y from where it started; SPRAY_POSE keeps it there.
    const std::vector<double> end = basePose();
    ASSERT_GE(end.size(), 6u);
    EXPECT_NEAR(end[0], at[0], 0.5);
    EXPECT_NEAR(end[1], at[1] + 10, 0.5);
    EXPECT_NEAR(end[2], at[2], 0.5);
    EXPECT_TRUE(gunOutputsOff());

    // Opening an open gun, closing another gun and a trajectory without layers stop the job.
    const struct {
        const char* job;
        int code;
    } refusals[] = {{"TWICE", 0x63A5}, {"OTHER", 0x63A6}, {"FLAT", 0x63A7}};
    for (const auto& r : refusals) {
        runJob(r.job, mark);
        if (HasFatalFailure()) return;
        EXPECT_EQ(countCode(mark, r.code), 1) << r.job;
        EXPECT_TRUE(daemontest::waitFor([&] { return gunOutputsOff(); }, daemontest::kWaitMs)) << r.job;
    }

    // A job stop during a job's open ends the sequence and switches the gun off; the colour
    // valve due after a minute never comes on.
    writeSequence({0.05, 0, 0, 0, 0, 0, 60, 0});
    runJob("HOLD", mark, false);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(daemontest::waitFor([&] { return outputs()[1].asInt() == 1; }, daemontest::kWaitMs));
    ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":1})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return gunOutputsOff(); }, daemontest::kWaitMs)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("喷涂:停止喷枪1的动作", daemontest::kWaitMs));
    EXPECT_EQ(outputs()[6].asInt(), 0);
}

// A job of every spray line opened in the pendant's editor and one other line changed: the
// controller writes the spray lines back as they were.
TEST_F(SprayDaemon, AnEditedJobKeepsItsSprayLines)
{
    const std::string body =
        "TIMER T = 0.5\nSPRAY_ON G = 1 T = 2 AO = 0 30 45 60\nSPRAY_ON G = 2 T = 1 AO = 3\n"
        "SPRAY_CHANGE G = 1 T = 3 COLOR = 2\n"
        "SPRAY_MOVE ID = 4 V = 300 mm/s PL = 1 ACC = 50 DEC = 50 0\n"
        "SPRAY_POSE ID = 4 V = 1000000 mm/s ACC = 0.00001 DEC = 50 2\nSPRAY_OFF G = 1\n";
    writeJob("EDIT", body);
    const std::string original = testsupport::readFile(path("job/R1/EDIT.JBR"));
    start();
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x3114, R"({"robot":1,"suffixname":".JBR","jobName":"EDIT"})"));
    (void)ask(0x4718, R"({"robot":1})", 0x4719);
    EXPECT_EQ(countCode(mark, kParamError), 0);
    ASSERT_TRUE(pendant.send(0x3122, R"({"robot":1,"pos":1,"paraFlag":2,"time":"2025.01.02 03:04:05",)"
                                     R"("cmd":{"type":7,"duration":1.5,"desType":0,"desValue":""}})"));
    // The instruction part as written, but for the edited line and the date.
    const auto instructions = [](const std::string& text) { return text.substr(text.find("//INSTRUCTION")); };
    std::string expected = instructions(original);
    expected.replace(expected.find("TIMER T = 0.5"), 13, "TIMER T = 1.5");
    expected.replace(expected.find("2024.05.06 07:08:09"), 19, "2025.01.02 03:04:05");
    const auto written = [&] {
        const std::string now = testsupport::readFile(path("job/R1/EDIT.JBR"));
        return now.find("//INSTRUCTION") == std::string::npos ? std::string() : instructions(now);
    };
    EXPECT_TRUE(daemontest::waitFor([&] { return written() == expected; }, daemontest::kWaitMs)) << written();
}

}  // namespace
