// The pendant's pages of global data through the running controller: the global numeric
// variables and their file, the robot's global positions and their file, with the requests
// the controller refuses.
#include <json/value.h>
#include <signal.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "robot_session.h"

namespace {

using daemontest::parse;
using daemontest::PendantSession;
using daemontest::readJson;
using pendanttest::Frame;

using daemontest::kWaitMs;
constexpr int MSG_COMMAND_REFUSED = 0x63b4;

std::string positionText(const std::vector<double>& values)
{
    Json::Value array(Json::arrayValue);
    for (double v : values) array.append(v);
    std::string text = Json::FastWriter().write(array);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

class GlobalDataDaemon : public daemontest::StartedPendantTest {
protected:
    // Sends the request and then a variable query whose answer shows it was handled; the
    // frames that came in between.
    std::vector<Frame> send(uint16_t code, const std::string& data)
    {
        return pendant.sendThenQuery(code, data, 0x560b, R"({"varName":"GD999","varType":3})", 0x560c,
                                     [](const Json::Value& v) { return v["varName"].asString() == "GD999"; });
    }
    // The refusals and file messages among the frames.
    static std::vector<int> codes(const std::vector<Frame>& frames)
    {
        std::vector<int> out;
        for (const Frame& f : frames) {
            if (f.command < 0x2b03 || f.command > 0x2b05) continue;
            const int c = parse(f.data)["code"].asInt();
            if (c == MSG_COMMAND_REFUSED || c == 0x4002) out.push_back(c);
        }
        return out;
    }
    static std::vector<Json::Value> replies(const std::vector<Frame>& frames, uint16_t code)
    {
        std::vector<Json::Value> out;
        for (const Frame& f : frames)
            if (f.command == code) out.push_back(parse(f.data));
        return out;
    }
    Json::Value variable(const std::string& name, int type)
    {
        const std::vector<Frame> frames =
            send(0x560b, R"({"varName":")" + name + R"(","varType":)" + std::to_string(type) + "}");
        for (const Json::Value& r : replies(frames, 0x560c))
            if (r["varName"].asString() == name) return r;
        return Json::Value();
    }
};

TEST_F(GlobalDataDaemon, GlobalVariablesAreSetListedAndWritten)
{
    EXPECT_TRUE(codes(send(0x5607, R"({"varName":"GB003","varValue":0.5})")).empty());
    EXPECT_EQ(variable("GB003", 1)["varValue"], Json::Value(true));
    EXPECT_TRUE(codes(send(0x5607, R"({"varName":"GI003","varValue":-2.7,"varNote":"parts"})")).empty());
    Json::Value gi = variable("GI003", 2);
    EXPECT_EQ(gi["varValue"], Json::Value(-2));
    EXPECT_EQ(gi["varNote"].asString(), "parts");
    // Read as another kind, and with a kind that has no value.
    EXPECT_EQ(variable("GI003", 3)["varValue"], Json::Value(-2.0));
    EXPECT_FALSE(variable("GI003", 4).isMember("varValue"));

    // Refused, nothing stored: a local name, a foreign letter, a text value, a kind outside 1..3.
    for (const char* bad : {R"({"varName":"I003","varValue":7})", R"({"varName":"GX003","varValue":7})",
                            R"({"varName":"GI003","varValue":"7"})", R"({"varName":"GI003","varValue":7,"varNote":1})"})
        EXPECT_EQ(codes(send(0x5607, bad)), std::vector<int>{MSG_COMMAND_REFUSED}) << bad;
    EXPECT_EQ(variable("GI003", 2)["varValue"], Json::Value(-2));
    EXPECT_EQ(codes(send(0x5608, R"({"varType":4})")), std::vector<int>{MSG_COMMAND_REFUSED});
    // A name that does not parse gets no answer at all.
    EXPECT_TRUE(variable("GI1000", 2).isNull());

    const std::vector<Json::Value> pages = replies(send(0x5608, R"({"varType":2})"), 0x5609);
    ASSERT_EQ(pages.size(), 100u);
    EXPECT_EQ(pages[0]["varList"][0]["varName"].asString(), "GI001");
    EXPECT_EQ(pages[0]["varList"][9]["varName"].asString(), "GI010");
    EXPECT_EQ(pages[0]["varList"][2]["varValue"], Json::Value(-2));
    EXPECT_EQ(pages[0]["varList"][2]["varNote"].asString(), "parts");
    ASSERT_EQ(pages[99]["varList"].size(), 9u);
    EXPECT_EQ(pages[99]["varList"][0]["varName"].asString(), "GI991");
    EXPECT_EQ(pages[99]["varList"][8]["varName"].asString(), "GI999");
    EXPECT_EQ(pages[99]["varNum"].asInt(), 999);

    // The variable file follows.
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            Json::Value file;
            return readJson(path("variant/variant.json"), file) &&
                   file["varType"][1]["varValue"][2].asDouble() == -2.0 &&
                   file["varType"][1]["varNote"][2].asString() == "parts";
        },
        kWaitMs));
}

TEST_F(GlobalDataDaemon, GlobalPositionsAreSetReadListedAndWritten)
{
    Json::Value file;
    ASSERT_TRUE(readJson(path("variant/position_R1.json"), file));
    EXPECT_EQ(file["globalPosition"].size(), 100u);

    std::vector<double> cartesian(14, 0.0);
    cartesian[0] = 1;
    cartesian[1] = 1;
    cartesian[7] = 500;
    cartesian[10] = M_PI / 2;
    cartesian[13] = 1.0;
    EXPECT_TRUE(
        codes(send(0x5604, R"({"posName":"G150","pos":)" + positionText(cartesian) + R"(,"note":"drop"})")).empty());
    std::vector<double> joint(14, 0.0);
    joint[7] = 10;
    joint[10] = 1.5;
    EXPECT_TRUE(codes(send(0x5604, R"({"posName":"G120","pos":)" + positionText(joint) + "}")).empty());

    // Out of range: message 0x4002, nothing stored; not 14 numbers: refused.
    std::vector<double> far = joint;
    far[7] = 10000.5;
    EXPECT_EQ(codes(send(0x5604, R"({"posName":"G005","pos":)" + positionText(far) + "}")), std::vector<int>{0x4002});
    std::vector<double> short13(13, 1.0);
    EXPECT_EQ(codes(send(0x5604, R"({"posName":"G005","pos":)" + positionText(short13) + "}")),
              std::vector<int>{MSG_COMMAND_REFUSED});
    EXPECT_EQ(codes(send(0x5604, R"({"posName":"G005","pos":[1,2,3,4,5,6,7,8,9,10,11,12,13,"x"]})")),
              std::vector<int>{MSG_COMMAND_REFUSED});

    std::vector<Json::Value> r = replies(send(0x5605, R"({"robot":1,"posName":"G150"})"), 0x5606);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0]["posValue"][10].asDouble(), M_PI / 2, 1e-9);
    EXPECT_NEAR(r[0]["posValueDeg"][10].asDouble(), 90.0, 1e-6);
    EXPECT_DOUBLE_EQ(r[0]["posValueDeg"][13].asDouble(), 1.0);
    EXPECT_EQ(r[0]["note"].asString(), "drop");
    EXPECT_EQ(r[0]["robot"].asInt(), 1);
    r = replies(send(0x5605, R"({"robot":1,"posName":"G120"})"), 0x5606);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["posValueDeg"], r[0]["posValue"]);
    r = replies(send(0x5605, R"({"robot":1,"posName":"G005"})"), 0x5606);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["posValue"][7].asDouble(), 0.0);
    // Unknown names answer nothing; a robot that does not exist is refused.
    EXPECT_TRUE(replies(send(0x5605, R"({"robot":1,"posName":"G1000"})"), 0x5606).empty());
    EXPECT_EQ(codes(send(0x5605, R"({"robot":5,"posName":"G001"})")), std::vector<int>{MSG_COMMAND_REFUSED});
    EXPECT_EQ(codes(send(0x5602, R"({"robot":0})")), std::vector<int>{MSG_COMMAND_REFUSED});

    // G150 then G120: the file holds G001 to G150.
    ASSERT_TRUE(daemontest::waitFor(
        [&] {
            Json::Value f;
            return readJson(path("variant/position_R1.json"), f) && f["globalPosition"].size() == 150u &&
                   f["globalPosition"]["G120"][7].asDouble() == 10.0 && f["note"]["G150"].asString() == "drop";
        },
        kWaitMs));
    const std::vector<Json::Value> pages = replies(send(0x5602, R"({"robot":1})"), 0x5603);
    ASSERT_EQ(pages.size(), 8u);
    EXPECT_EQ(pages[0]["globalPosition"].size(), 20u);
    EXPECT_EQ(pages[7]["globalPosition"].size(), 10u);
    EXPECT_TRUE(pages[7]["globalPosition"].isMember("G150"));
    EXPECT_EQ(pages[7]["note"]["G150"].asString(), "drop");
    EXPECT_EQ(pages[0]["robot"].asInt(), 1);
}

// A variable or position the pendant set, once the next answer has come, survives a kill of
// the controller right after it (as a power cut would end it): the second change of each
// pair comes while the file task pauses, so only the change journal holds it.
TEST_F(GlobalDataDaemon, AcknowledgedVariablesAndPositionsSurviveAKillRightAfterTheAnswer)
{
    pendant.disconnect();
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        PendantSession link;
        ASSERT_TRUE(link.connect(30000));
        const int value = 100 * round;
        std::vector<double> pos(14, 0.0);
        pos[7] = 10.0 * round;
        for (int step = 0; step < 2; ++step) {
            ASSERT_TRUE(link.send(0x5607, R"({"varName":"GI005","varValue":)" + std::to_string(value + step) +
                                              R"(,"varNote":"n)" + std::to_string(round) + R"("})"));
            pos[8] = step;
            ASSERT_TRUE(link.send(0x5604, R"({"posName":"G007","pos":)" + positionText(pos) + R"(,"note":"p"})"));
            const Json::Value answer = link.ask(0x560b, R"({"varName":"GI005","varType":2})", 0x560c);
            ASSERT_EQ(answer["varValue"].asInt(), value + step);
        }
        const pid_t pid = daemonPid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        link.disconnect();
        ASSERT_TRUE(daemontest::waitFor([&] { return daemontest::processesIn(m_root).empty(); }, 15000));

        launchUntilStarted();
        PendantSession again;
        ASSERT_TRUE(again.connect(30000));
        const Json::Value var = again.ask(0x560b, R"({"varName":"GI005","varType":2})", 0x560c);
        EXPECT_EQ(var["varValue"].asInt(), value + 1) << logSinceLaunch();
        EXPECT_EQ(var["varNote"].asString(), "n" + std::to_string(round));
        const Json::Value p = again.ask(0x5605, R"({"robot":1,"posName":"G007"})", 0x5606);
        EXPECT_EQ(p["posValue"][7].asDouble(), 10.0 * round) << logSinceLaunch();
        EXPECT_EQ(p["posValue"][8].asDouble(), 1.0);
        EXPECT_EQ(p["note"].asString(), "p");
        // The replayed values are in the files, and the journals are gone.
        EXPECT_TRUE(daemontest::waitFor(
            [&] {
                Json::Value file;
                return readJson(path("variant/variant.json"), file) &&
                       file["varType"][1]["varValue"][4].asInt() == value + 1;
            },
            kWaitMs));
        EXPECT_FALSE(daemontest::exists(path("variant/variant.journal")));
        EXPECT_FALSE(daemontest::exists(path("variant/position_R1.journal")));
        again.disconnect();
    }
}

// The value replies of a job's variables answer zeros without an open job, and refuse a
// robot that does not exist.
TEST_F(GlobalDataDaemon, JobValueRepliesAnswer)
{
    std::vector<Json::Value> r = replies(send(0x5618, R"({"robot":1,"varname":"I001","vartype":"int"})"), 0x5619);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["vartype"].asString(), "int");
    EXPECT_EQ(r[0]["value"].asDouble(), 0.0);
    r = replies(send(0x5615, R"({"robot":1,"varname":"P1"})"), 0x5616);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["pos"].size(), 21u);
    EXPECT_EQ(replies(send(0x5612, R"({"robot":1,"varname":"P001"})"), 0x5613).size(), 1u);
    EXPECT_EQ(codes(send(0x5612, R"({"robot":9,"varname":"P001"})")), std::vector<int>{MSG_COMMAND_REFUSED});
}

}  // namespace
