// Polishing through the running controller: the parameter file made at the first request,
// the pendant's set and inquiry of a set, and jobs that polish an edge between two taught
// points, refusing a first motion, a craft mismatch, a too-short edge and an edge's end
// without its start.
#include <json/value.h>
#include <json/writer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "robot_session.h"
#include "sample_cell_daemon.h"

namespace {

using daemontest::parse;
using daemontest::readJson;
using pendanttest::Frame;

constexpr int kPolishParamError = 0x63b4;
const char* const kPolishFile = "craft/polish/polish.json";

std::string polishCompact(const Json::Value& v)
{
    Json::FastWriter w;
    w.omitEndingLineFeed();
    return w.write(v);
}

Json::Value polishRequest(int robot, int craft, double wear, double startZ, double endX, double feed, int cycle)
{
    Json::Value r(Json::objectValue);
    r["robot"] = robot;
    r["craftID"] = craft;
    Json::Value& p = r["polish"];
    p["toolWear"] = wear;
    p["startToolOffset"]["X"] = 0;
    p["startToolOffset"]["Y"] = 0;
    p["startToolOffset"]["Z"] = startZ;
    p["endToolOffset"]["X"] = endX;
    p["endToolOffset"]["Y"] = 0;
    p["endToolOffset"]["Z"] = 0;
    p["autoFeed"]["value"] = feed;
    p["autoFeed"]["cycle"] = cycle;
    return r;
}

class PolishDaemon : public daemontest::SampleCellPendantTest {
protected:
    std::vector<int> polishMessageCodes(size_t mark)
    {
        std::vector<int> out;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command >= 0x2b03 && all[i].command <= 0x2b05) out.push_back(parse(all[i].data)["code"].asInt());
        return out;
    }
    int polishCount(size_t mark, int code)
    {
        const std::vector<int> codes = polishMessageCodes(mark);
        return static_cast<int>(std::count(codes.begin(), codes.end(), code));
    }
    // The count once the code has come: a message sent at a run's end may arrive after the
    // end's log line (they take separate ways), so it is waited for.
    int polishCountOnceSent(size_t mark, int code)
    {
        (void)daemontest::waitFor([&] { return polishCount(mark, code) > 0; }, daemontest::kWaitMs);
        return polishCount(mark, code);
    }
    std::vector<Json::Value> polishFrames(uint16_t code, size_t mark)
    {
        std::vector<Json::Value> out;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command == code) out.push_back(parse(all[i].data));
        return out;
    }
    // A later answered inquiry proves that everything the request caused has arrived.
    void polishSettle() { (void)ask(0x4602, R"({"robot":4,"craftID":1})", 0x4603); }
    // A request that gets no 0x4603: the codes of the messages it caused.
    std::vector<int> polishRefused(const std::string& data)
    {
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(0x4601, data));
        polishSettle();
        EXPECT_EQ(polishFrames(0x4603, mark).size(), 1u) << data;  // the settling inquiry's only
        return polishMessageCodes(mark);
    }
    std::string polishFileText() { return testsupport::readFile(path(kPolishFile)); }

    void polishJob(const std::string& name, const std::string& body)
    {
        // P001 the start, P002 five degrees of axis 1 away, P003 the start turned about the
        // flange's own axis (the same point).
        const std::string text = "//DIR\n//JOB\n//NAME " + name +
                                 "\n//POS\n///NPOS 3,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                                 "P001 = 0,0,0,0,0,0,0,0,10,20,0,30,0,0\n"
                                 "P002 = 0,0,0,0,0,0,0,5,10,20,0,30,0,0\n"
                                 "P003 = 0,0,0,0,0,0,0,0,10,20,0,30,20,0\n"
                                 "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                                 "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
                                 body + "END\n";
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/" + name + ".JBR"), text));
    }
    size_t polishRunEnds()
    {
        const std::string log = logSinceLaunch();
        const std::string marker = "机器人1循环运行作业文件结束";
        size_t n = 0;
        for (size_t p = log.find(marker); p != std::string::npos; p = log.find(marker, p + 1)) ++n;
        return n;
    }
    // Run mode, servo on, the job from its first line, until its run task has ended (also
    // after its check refused it).
    void polishRun(const std::string& name, size_t& mark)
    {
        const size_t ends = polishRunEnds();
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, daemontest::kWaitMs));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(
            0x2501, std::string(R"({"robot":1,"jobname":")") + name + R"(","suffixname":".JBR","line":1,"index":1})"));
        ASSERT_TRUE(daemontest::waitFor([&] { return polishRunEnds() > ends; }, 60000)) << name << logSinceLaunch();
    }
    std::vector<double> polishJoints()
    {
        std::vector<double> out;
        const Json::Value reply = ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03);
        for (const Json::Value& v : reply["pos"]) out.push_back(v.asDouble());
        EXPECT_GE(out.size(), 6u) << polishCompact(reply);
        out.resize(std::max<size_t>(out.size(), 6), 0.0);
        return out;
    }
    size_t polishLogCount(const std::string& text)
    {
        const std::string log = logSinceLaunch();
        size_t n = 0;
        for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
        return n;
    }
};

TEST_F(PolishDaemon, TheFileComesWithTheFirstRequestAndThePendantSetsAndReadsSets)
{
    start();
    if (HasFatalFailure()) return;
    EXPECT_NE(::access(path(kPolishFile).c_str(), F_OK), 0) << "made before its first use";

    size_t mark = pendant.count();
    const Json::Value fresh = ask(0x4602, R"({"robot":1,"craftID":1})", 0x4603);
    EXPECT_EQ(fresh["robot"].asInt(), 1);
    EXPECT_EQ(fresh["craftID"].asInt(), 1);
    EXPECT_EQ(fresh["polish"]["autoFeed"]["cycle"].asInt(), 0);
    EXPECT_DOUBLE_EQ(fresh["polish"]["toolWear"].asDouble(), 0);
    EXPECT_DOUBLE_EQ(fresh["polish"]["endToolOffset"]["Z"].asDouble(), 0);
    polishSettle();
    EXPECT_EQ(polishCount(mark, 0x4001), 1);
    Json::Value file;
    ASSERT_TRUE(readJson(path(kPolishFile), file));
    EXPECT_EQ(file["version"].asString(), "1.0.5");
    for (const char* r : {"robot1", "robot2", "robot3", "robot4"}) {
        EXPECT_EQ(file["polish"][r]["1"]["craftNum"].asInt(), 1) << r;
        EXPECT_TRUE(file["polish"][r]["1"]["autoFeed"]["cycle"].isIntegral()) << r;
    }
    struct stat st {};
    ASSERT_EQ(::stat(path("craft/polish").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    // Out of range: 0x4005 and nothing stored.
    const std::string before = polishFileText();
    for (const Json::Value& bad : {polishRequest(1, 1, 0, 0, 0, 0, 101), polishRequest(1, 1, 0, 0, 0, 0, -1),
                                   polishRequest(1, 1, 100.5, 0, 0, 0, 0), polishRequest(1, 1, 0, 1000.5, 0, 0, 0),
                                   polishRequest(1, 1, 0, 0, 0, -100.5, 0)}) {
        const std::vector<int> codes = polishRefused(polishCompact(bad));
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x4005), 1) << polishCompact(bad);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), kPolishParamError), 0) << polishCompact(bad);
    }
    EXPECT_EQ(polishFileText(), before);

    // The bounds themselves are stored, as numbers of their kinds and nothing more.
    for (int cycle : {0, 100}) {
        Json::Value req = polishRequest(1, 2, 100, -1000, 1000, -100, cycle);
        req["polish"]["extra"] = "x";
        const Json::Value reply = ask(0x4601, polishCompact(req), 0x4603);
        EXPECT_EQ(reply["craftID"].asInt(), 2);
        EXPECT_EQ(reply["polish"]["autoFeed"]["cycle"].asInt(), cycle);
        EXPECT_DOUBLE_EQ(reply["polish"]["toolWear"].asDouble(), 100);
        EXPECT_DOUBLE_EQ(reply["polish"]["startToolOffset"]["Z"].asDouble(), -1000);
        EXPECT_DOUBLE_EQ(reply["polish"]["endToolOffset"]["X"].asDouble(), 1000);
        EXPECT_DOUBLE_EQ(reply["polish"]["autoFeed"]["value"].asDouble(), -100);
    }
    ASSERT_TRUE(readJson(path(kPolishFile), file));
    EXPECT_FALSE(file["polish"]["robot1"]["2"].isMember("extra"));
    EXPECT_EQ(file["polish"]["robot1"]["2"]["craftNum"].asInt(), 2);

    // Craft 7 of robot 2 joins robot 2's sets; the others stay.
    const Json::Value seven = ask(0x4601, polishCompact(polishRequest(2, 7, 1.5, 2, 3, 4, 5)), 0x4603);
    EXPECT_EQ(seven["robot"].asInt(), 2);
    EXPECT_EQ(seven["craftID"].asInt(), 7);
    EXPECT_DOUBLE_EQ(seven["polish"]["toolWear"].asDouble(), 1.5);
    EXPECT_EQ(seven["polish"]["autoFeed"]["cycle"].asInt(), 5);
    ASSERT_TRUE(readJson(path(kPolishFile), file));
    EXPECT_EQ(file["polish"]["robot2"]["7"]["craftNum"].asInt(), 7);
    EXPECT_EQ(file["polish"]["robot2"]["1"]["craftNum"].asInt(), 1);
    EXPECT_DOUBLE_EQ(file["polish"]["robot1"]["2"]["toolWear"].asDouble(), 100);

    // Requests of the wrong shape: the dispatcher's refusal, nothing stored; an absent or
    // null value counts as 0.
    const std::string stored = polishFileText();
    for (const char* bad :
         {R"({"robot":0,"craftID":1})", R"({"robot":5,"craftID":1})", R"({"robot":"1","craftID":1})",
          R"({"robot":1,"craftID":-1})", R"({"robot":1,"craftID":"1"})", R"({"robot":1})",
          R"({"robot":1,"craftID":1,"polish":[1]})", R"({"robot":1,"craftID":1,"polish":{"toolWear":"5"}})",
          R"({"robot":1,"craftID":1,"polish":{"startToolOffset":{"X":[1]}}})",
          R"({"robot":1,"craftID":1,"polish":{"autoFeed":{"cycle":2.5}}})",
          R"({"robot":1,"craftID":1,"polish":{"autoFeed":{"value":true}}})", "[1]"}) {
        const std::vector<int> codes = polishRefused(bad);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), kPolishParamError), 1) << bad;
    }
    for (const char* bad : {R"({"robot":0,"craftID":1})", R"({"robot":"x"})", "null"}) {
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x4602, bad));
        polishSettle();
        EXPECT_EQ(polishFrames(0x4603, mark).size(), 1u) << bad;
        EXPECT_EQ(polishCount(mark, kPolishParamError), 1) << bad;
    }
    EXPECT_EQ(polishFileText(), stored);
    const Json::Value nulls =
        ask(0x4601, R"({"robot":1,"craftID":3,"polish":{"toolWear":null,"autoFeed":{"cycle":4}}})", 0x4603);
    EXPECT_DOUBLE_EQ(nulls["polish"]["toolWear"].asDouble(), 0);
    EXPECT_EQ(nulls["polish"]["autoFeed"]["cycle"].asInt(), 4);
    ASSERT_TRUE(readJson(path(kPolishFile), file));
    EXPECT_TRUE(file["polish"]["robot1"]["3"]["toolWear"].isNumeric());

    // A restart keeps the sets and reports no new file.
    pendant.disconnect();
    stopDaemon();
    start();
    if (HasFatalFailure()) return;
    mark = pendant.count();
    EXPECT_EQ(ask(0x4602, R"({"robot":2,"craftID":7})", 0x4603)["polish"]["autoFeed"]["cycle"].asInt(), 5);
    polishSettle();
    EXPECT_EQ(polishCount(mark, 0x4001), 0);
}

TEST_F(PolishDaemon, JobsPolishAnEdgeAndRefuseWhatCannotBePolished)
{
    polishJob("GO", "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n");
    polishJob("EDGE",
              "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
              "POLISH_EDGE P002 V = 200 mm/s PL = 0 ACC = 30 DEC = 30 T = 3 ID = 1 ANGLE = 0 0\n"
              "POLISH_CONTINUE ID = 1 TIMES = 2 ANGLE = 0 0\nPOLISH_OFF ID = 1\n");
    polishJob("FIRST",
              "POLISH_EDGE P002 V = 200 mm/s PL = 0 ACC = 30 DEC = 30 T = 1 ID = 1 ANGLE = 0 0\n"
              "POLISH_OFF ID = 1\n");
    polishJob("AFTERUNTIL",
              "UNTIL (I001 == 1)\nENDUNTIL\n"
              "POLISH_EDGE P002 V = 200 mm/s PL = 0 ACC = 30 DEC = 30 T = 1 ID = 1 ANGLE = 0 0\n"
              "POLISH_OFF ID = 1\n");
    polishJob("CRAFTS",
              "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
              "POLISH_EDGE P002 V = 200 mm/s PL = 0 ACC = 30 DEC = 30 T = 1 ID = 2 ANGLE = 0 0\n"
              "POLISH_OFF ID = 3\n");
    polishJob("SHORT",
              "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
              "POLISH_EDGE P003 V = 200 mm/s PL = 0 ACC = 30 DEC = 30 T = 1 ID = 1 ANGLE = 30 0\n"
              "POLISH_OFF ID = 1\n");
    polishJob("SHORTFLAT",
              "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
              "POLISH_EDGE P003 V = 200 mm/s PL = 0 ACC = 30 DEC = 30 T = 1 ID = 1 ANGLE = 0 0\n"
              "POLISH_OFF ID = 1\n");
    polishJob("NOEDGE",
              "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\nJUMP *PAST\n"
              "POLISH_EDGE P002 V = 200 mm/s PL = 0 ACC = 30 DEC = 30 T = 1 ID = 1 ANGLE = 0 0\n"
              "LABEL *PAST\nPOLISH_OFF ID = 1\nMOVJ P002 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n");
    start();
    if (HasFatalFailure()) return;
    size_t mark = 0;
    const int refusals[] = {0x638B, 0x638C, 0x638D, 0x638E, 0x638F, 0x6390, 0x6391, 0x6392};
    const auto refused = [&](size_t from) {
        int n = 0;
        for (int code : refusals) n += polishCount(from, code);
        return n;
    };

    // Three passes there and back, two more, and the robot stands at the edge's end.
    polishRun("EDGE", mark);
    if (HasFatalFailure()) return;
    EXPECT_EQ(refused(mark), 0) << logSinceLaunch();
    EXPECT_EQ(polishLogCount("开始计算指令POLISH_EDGE"), 1u);
    EXPECT_EQ(polishLogCount("开始计算指令POLISH_CONTINUE"), 1u);
    EXPECT_EQ(polishLogCount("开始执行指令POLISH_OFF"), 1u);
    std::vector<double> at = polishJoints();
    EXPECT_NEAR(at[0], 5, 0.05);
    EXPECT_NEAR(at[1], 10, 0.05);
    EXPECT_NEAR(at[2], 20, 0.05);

    // The first motion may be a polishing move only right after an ENDUNTIL.
    polishRun("GO", mark);
    if (HasFatalFailure()) return;
    polishRun("FIRST", mark);
    if (HasFatalFailure()) return;
    EXPECT_EQ(polishCountOnceSent(mark, 0x638F), 1) << logSinceLaunch();
    EXPECT_NEAR(polishJoints()[0], 0, 0.05);
    polishRun("AFTERUNTIL", mark);
    if (HasFatalFailure()) return;
    EXPECT_EQ(refused(mark), 0) << logSinceLaunch();
    EXPECT_NEAR(polishJoints()[0], 5, 0.05);

    // An edge closed by another craft is refused before the job runs, showing the edge's craft.
    polishRun("CRAFTS", mark);
    EXPECT_EQ(polishCountOnceSent(mark, 0x638E), 1) << logSinceLaunch();
    if (HasFatalFailure()) return;
    for (const Frame& f : pendant.frames()) {
        if (f.command < 0x2b03 || f.command > 0x2b05 || parse(f.data)["code"].asInt() != 0x638E) continue;
        const std::string text = parse(f.data)["data"].asString();
        EXPECT_TRUE(text.find("打磨2") != std::string::npos || text.find("polish 2") != std::string::npos) << f.data;
    }

    // A tilt on an edge shorter than 0.1 stops the job; without a tilt it runs.
    polishRun("SHORT", mark);
    if (HasFatalFailure()) return;
    EXPECT_EQ(polishCountOnceSent(mark, 0x638B), 1) << logSinceLaunch();
    polishRun("SHORTFLAT", mark);
    if (HasFatalFailure()) return;
    EXPECT_EQ(refused(mark), 0) << logSinceLaunch();

    // The end of an edge that never started stops the job: the move after it is not made.
    polishRun("NOEDGE", mark);
    if (HasFatalFailure()) return;
    EXPECT_EQ(polishCountOnceSent(mark, 0x638C), 1) << logSinceLaunch();
    EXPECT_NEAR(polishJoints()[0], 0, 0.05);
}

}  // namespace
