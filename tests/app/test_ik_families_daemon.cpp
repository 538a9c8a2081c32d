// Robots of the SCARA and palletizing families set up from the pendant on the simulated drives
// of the sample cell: the type and the drives chosen, the links and joints entered, then a jog
// in base coordinates, a job with a straight-line move, and taught points converted between
// joint and base coordinates.
#include <json/value.h>
#include <json/writer.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "robot_session.h"
#include "sample_cell_daemon.h"

namespace {

using daemontest::parse;
using daemontest::servoStatus;
using pendanttest::Frame;

using daemontest::kWaitMs;

using daemontest::compact;

struct Link {
    double alpha, a, theta, d;
};

struct FamilySetup {
    const char* type;
    std::vector<Link> links;
    double pitch;  // SCARA screw lead, 0 for none
    std::vector<double> limits;  // symmetric window per joint, as the pendant enters it
    // Joints of the two taught points (pendant units).
    std::vector<double> p1, p2;
};

class FamilyDaemon : public daemontest::SampleCellPendantTest {
protected:
    std::vector<int> messagesOf(uint16_t code, const std::string& data)
    {
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(code, data));
        ask(0x2202, R"({"robot":1})", 0x2203);
        std::vector<int> codes;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command >= 0x2b03 && all[i].command <= 0x2b05)
                codes.push_back(parse(all[i].data)["code"].asInt());
        return codes;
    }
    int rebuilds() const { return daemontest::occurrences(logSinceLaunch(), "重新创建机器人1"); }
    bool rebuiltTimes(int n) const
    {
        return daemontest::waitFor([&] { return rebuilds() >= n; }, kWaitMs);
    }

    // The type and the first drives from the pendant, then links and joint windows.
    void setUpRobot(const FamilySetup& s)
    {
        Json::Value types = ask(0x2e15, "", 0x2e16);
        ASSERT_EQ(types["sum"].asInt(), 1);
        types["robot"][0]["robotType"] = s.type;
        types["robot"][0]["servoMap"] = Json::Value(Json::arrayValue);
        for (std::size_t i = 0; i < s.limits.size(); ++i) types["robot"][0]["servoMap"].append(int(i) + 1);
        // The model file of the new type is created anew, with lengths still to be entered.
        EXPECT_EQ(messagesOf(0x2e14, compact(types)), std::vector<int>{0x4001});
        ASSERT_TRUE(daemontest::waitFor(
            [&] { return daemontest::occurrences(logSinceLaunch(), "重新创建所有机器人") == 1; }, kWaitMs));
        EXPECT_EQ(ask(0x2e15, "", 0x2e16)["robot"][0]["robotType"].asString(), s.type);

        Json::Value link = ask(0x3a02, "", 0x3a03);
        ASSERT_TRUE(link["Link"].isArray()) << compact(link);
        for (Json::ArrayIndex i = 0; i < s.links.size(); ++i) {
            link["Link"][i]["alpha"] = s.links[i].alpha;
            link["Link"][i]["a"] = s.links[i].a;
            link["Link"][i]["theta"] = s.links[i].theta;
            link["Link"][i]["d"] = s.links[i].d;
        }
        if (s.pitch > 0) link["pitch"] = s.pitch;
        if (link.isMember("dynamicLimit")) link["dynamicLimit"] = parse(R"({"max":170,"min":-170})");
        int expected = rebuilds() + 1;
        EXPECT_TRUE(messagesOf(0x3a01, compact(link)).empty()) << compact(link);
        ASSERT_TRUE(rebuiltTimes(expected));

        for (std::size_t i = 0; i < s.limits.size(); ++i) {
            Json::Value joint = ask(0x3b02, "{\"AxisNum\":" + std::to_string(i + 1) + "}", 0x3b03);
            ASSERT_TRUE(joint["Joint"].isObject()) << compact(joint);
            Json::Value& j = joint["Joint"];
            j["PosSWLimit"] = s.limits[i];
            j["NegSWLimit"] = -s.limits[i];
            j["ReducRatio"] = 10;
            j["RatedRotSpeed"] = 3000;
            j["RatedDeRotSpeed"] = -3000;
            j["MaxRotSpeed"] = 3;
            j["MaxDeRotSpeed"] = -3;
            j["MaxAcc"] = 5;
            j["MaxDecel"] = -5;
            expected = rebuilds() + 1;
            EXPECT_TRUE(messagesOf(0x3b01, compact(joint)).empty()) << compact(joint);
            ASSERT_TRUE(rebuiltTimes(expected));
        }
    }

    Json::Value position(int coord)
    {
        return ask(0x2a02, "{\"robot\":1,\"coord\":" + std::to_string(coord) + "}", 0x2a03);
    }

    // Jog tasks begun and ended since the log offset from: none runs when the two are equal.
    int jogTasksBegun(size_t from) const { return occurrencesSince(from, "开始对点动轨迹进行计算"); }
    int jogTasksEnded(size_t from) const { return occurrencesSince(from, "机器人点动计算任务结果为"); }

    // Teach mode, servo on with the deadman held, x jogged in base coordinates until the tool
    // has gone more than 1.5 along x (at most 10 s of held key: on a loaded machine the key's
    // repeats come late, and a jog whose repeat is overdue ends).
    void jogAlongX()
    {
        const double startX = position(1)["pos"][0].asDouble();
        size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(1), kWaitMs)) << logSinceLaunch();
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(3), kWaitMs)) << logSinceLaunch();
        EXPECT_EQ(ask(0x2201, R"({"robot":1,"coord":1})", 0x2203)["coord"].asInt(), 1);
        const size_t logFrom = logSinceLaunch().size();
        // A jog whose calculation falls behind the control cycles (a loaded machine's other
        // real-time tasks) runs out of points and ends while the key is held; the held key's
        // repeats do not start it again. Seen ended, the key is let go and pressed again, as an
        // operator would; a jog just pressed is given a second to show up in the log first.
        int pressedAt = 0;
        int presses = 1;
        for (int i = 0; i < 200; ++i) {
            ASSERT_TRUE(pendant.send(0x2901, R"({"axis":1,"direction":1})"));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (i - pressedAt < 19 || i % 5 != 4) continue;
            if (position(1)["pos"][0].asDouble() - startX > 1.5) break;
            if (jogTasksBegun(logFrom) > jogTasksEnded(logFrom)) continue;
            ASSERT_TRUE(pendant.send(0x2902, R"({"axis":1})"));
            pressedAt = i + 1;
            ++presses;
        }
        if (presses > 1)
            std::cout << "[ NOTE     ] the jog ended while its key was held, pressed " << presses << " times\n";
        ASSERT_TRUE(pendant.send(0x2902, R"({"axis":1})"));
        // Every jog has ended (a log line of an earlier jog's end says nothing of the last one's).
        ASSERT_TRUE(daemontest::waitFor(
            [&] {
                const int begun = jogTasksBegun(logFrom);
                return begun > 0 && jogTasksEnded(logFrom) == begun;
            },
            kWaitMs))
            << logSinceLaunch();
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(1), kWaitMs));
    }

    void writeJob(const FamilySetup& s)
    {
        auto point = [](const char* name, const std::vector<double>& q) {
            std::string line = std::string(name) + " = 0,0,0,0,0,0,0";
            for (std::size_t i = 0; i < 7; ++i) line += "," + Json::valueToString(i < q.size() ? q[i] : 0.0);
            return line + "\n";
        };
        ASSERT_TRUE(testsupport::writeFile(
            path("job/R1/LINE.JBR"),
            "//DIR\n//JOB\n//NAME LINE\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n" +
                point("P001", s.p1) + point("P002", s.p2) +
                "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [" + s.type +
                "]\nDOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                "MOVL P002 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\nEND\n"));
    }

    void runJob()
    {
        size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, kWaitMs));
        ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"LINE","suffixname":".JBR","line":1,"index":1})"));
        const auto running = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; };
        const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, running, kWaitMs)) << logSinceLaunch();
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << logSinceLaunch();
    }

    Json::Value convert(int from, const Json::Value& values, int to)
    {
        Json::Value request;
        request["robot"] = 1;
        request["name"] = "P";
        request["targetCoord"] = to;
        request["pos"] = Json::Value(Json::arrayValue);
        request["pos"].append(from);
        request["pos"].append(from == 0 ? 0 : 1);
        for (int i = 0; i < 5; ++i) request["pos"].append(0);
        for (Json::ArrayIndex i = 0; i < 7; ++i) request["pos"].append(i < values.size() ? values[i] : Json::Value(0));
        return ask(0x2a12, compact(request), 0x2a13);
    }

    void exercise(const FamilySetup& s)
    {
        start();
        setUpRobot(s);
        if (HasFatalFailure()) return;
        const std::size_t n = s.limits.size();

        // The job's straight line ends on its target.
        writeJob(s);
        runJob();
        if (HasFatalFailure()) return;
        const Json::Value joints = position(0);
        for (Json::ArrayIndex i = 0; i < n; ++i) EXPECT_NEAR(joints["pos"][i].asDouble(), s.p2[i], 0.01) << i;
        const Json::Value base = position(1);

        // The target in base coordinates and back to joints.
        const Json::Value cartesian = convert(0, joints["pos"], 1);
        ASSERT_EQ(cartesian["pos"].size(), 14u) << compact(cartesian);
        for (Json::ArrayIndex i = 0; i < 6; ++i)
            EXPECT_NEAR(cartesian["pos"][7 + i].asDouble(), base["pos"][i].asDouble(), 1e-6) << i;
        Json::Value pose(Json::arrayValue);
        for (Json::ArrayIndex i = 0; i < 7; ++i) pose.append(cartesian["pos"][7 + i]);
        const Json::Value back = convert(1, pose, 0);
        ASSERT_EQ(back["pos"].size(), 14u) << compact(back);
        for (Json::ArrayIndex i = 0; i < n; ++i)
            EXPECT_NEAR(back["pos"][7 + i].asDouble(), joints["pos"][i].asDouble(), 1e-6) << i;

        // From there a jog moves the tool centre point along x only (to the drives' resolution).
        const Json::Value before = position(1);
        const Json::Value jointsBefore = position(0);
        jogAlongX();
        if (HasFatalFailure()) return;
        const Json::Value after = position(1);
        SCOPED_TRACE(compact(before) + compact(after));
        EXPECT_GT(after["pos"][0].asDouble() - before["pos"][0].asDouble(), 1.0);
        for (Json::ArrayIndex i = 1; i < 6; ++i)
            EXPECT_NEAR(std::remainder(after["pos"][i].asDouble() - before["pos"][i].asDouble(), 2.0 * M_PI), 0.0, 0.02)
                << i;
        EXPECT_NE(position(0)["pos"], jointsBefore["pos"]);

        pendant.disconnect();
        stopDaemon();
    }
};

TEST_F(FamilyDaemon, ScaraJogsInBaseCoordinatesAndRunsAStraightLine)
{
    exercise({"R_SCARA",
              {{0, 325, 0, 0}, {0, 275, 0, 0}, {180, 0, 0, 0}, {0, 0, 0, 50}},
              20.0,
              {170, 150, 3600, 360},
              {10, 60, 5, 20},
              {30, 40, 8, -10}});
}

TEST_F(FamilyDaemon, PalletizerJogsInBaseCoordinatesAndRunsAStraightLine)
{
    exercise({"R_FOURAXIS_PALLET",
              {{90, 200, 0, 0}, {0, 1100, 90, 0}, {90, 1200, -90, 60}, {0, 180, 0, 250}},
              0.0,
              {170, 80, 80, 360},
              {10, 10, 20, 30},
              {25, 20, 10, 5}});
}

}  // namespace
