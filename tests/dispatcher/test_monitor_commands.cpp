// Position, monitor and conversion commands through the command channel, with the robots'
// answers set by the test, and the following-error limits in the current robot's model file.
#include <gtest/gtest.h>
#include <json/value.h>

#include <array>
#include <string>
#include <vector>

#include "dispatcher_fixture.h"
#include "kinematics/units.h"

namespace {

using dsptest::Frame;
using dsptest::parse;
using dsptest::Request;

// Fake robots whose answers follow simple formulas, so that a test can compute the expected reply.
// The queries also log their arguments, which lets a test prove that a refused request never
// reached the robot.
class MonitorDispatch : public dsptest::FakeDispatch {
public:
    // The values tell both the coordinate kind and the axis: kind 2 gives 20, 20.5 and so on up to
    // 23.
    bool currentPos(int r, int kind, double* pos) override
    {
        record("currentPos", r, kind);
        for (int i = 0; i < 7; ++i) pos[i] = 10.0 * kind + i * 0.5;
        return true;
    }
    // Works on the second joint value. Joint coordinates are kind 0, so that value is 0.5 and the
    // posture 1; had the position in coordinate 1 been passed instead, 10.5 would give 21.
    int posture(int, const double* joints) override { return static_cast<int>(joints[1] * 2); }
    // Source and target share one logged number, from * 10 + to: converting from 1 to 0 is logged
    // as 10, and from 0 to 1 as 1. The posture is stored before the reachability check, so it can
    // be inspected after a failure too, while out stays unwritten then.
    bool convertPosCoord(int r, int from, const double* in, int to, double* out, const IkConfig& p) override
    {
        record("convertPosCoord", r, from * 10 + to);
        lastPosture = p;
        if (!reachable) return false;
        for (int i = 0; i < 7; ++i) out[i] = in[i] + 1.0;
        return true;
    }
    bool axisMonitors(int r, AxisMonitorRows& m) override
    {
        record("axisMonitors", r);
        m = rows;
        return true;
    }
    // Robot axes start at 0.25 and synchronous axes at 100, so swapped arrays would show.
    bool motorOverload(int r, double* axes, double* sync) override
    {
        record("motorOverload", r);
        for (int i = 0; i < MONITOR_AXES; ++i) {
            axes[i] = i + 0.25;
            sync[i] = 100 + i;
        }
        return true;
    }
    int syncGroupNum(int) override { return static_cast<int>(groupAxes.size()); }
    // Groups are counted from 1, so group g reads element g - 1; a number outside the list has no
    // axes.
    int syncGroupAxisNum(int, int g) override
    {
        return g >= 1 && g <= static_cast<int>(groupAxes.size()) ? groupAxes[static_cast<size_t>(g - 1)] : 0;
    }

    // Set by the test and copied out unchanged by axisMonitors.
    AxisMonitorRows rows;
    bool reachable = true;
    IkConfig lastPosture;
    // Axis count per group; left empty, the robot has no groups.
    std::vector<int> groupAxes;
};

// Runs the dispatcher fixture on the fake above and adds two ways to search the returned frames.
class MonitorCommands : public dsptest::DispatcherTestT<MonitorDispatch> {
protected:
    // The one reply of the code, or a null value.
    static Json::Value replyOf(const std::vector<Frame>& frames, int code)
    {
        // Takes the first frame with the code. The null value lets a test ask for the absence of a
        // reply with isNull().
        for (const Frame& f : frames)
            if (f.command == code) return parse(f.data);
        return Json::Value();
    }
    // True only for a refusal message whose text names a parameter error; a format error uses the
    // same message code and must not count.
    static bool paramError(const std::vector<Frame>& frames)
    {
        for (const Frame& f : frames) {
            const Json::Value m = parse(f.data);
            if (f.command == 0x2b03 && m["code"].asInt() == MSG_COMMAND_REFUSED &&
                m["data"].asString().find("Param error") != std::string::npos)
                return true;
        }
        return false;
    }
};

TEST_F(MonitorCommands, CurrentPositionInTheAskedOrTheJogCoordinates)
{
    // The index is zero-based: this sets the jog coordinates of robot 2, which the request with
    // coord -1 falls back to.
    robots.coords[1] = 3;
    struct Case {
        Request request;
        int replyCode;
        int coord;
        bool hasRobot;
    } cases[] = {
        {{0x2a02, R"({"robot":1,"coord":1})"}, 0x2a03, 1, false},
        {{0x2a02, R"({"robot":1,"coord":0})"}, 0x2a03, 0, false},
        {{0x2a02, R"({"robot":2,"coord":-1})"}, 0x2a03, 3, false},  // robot 2 jogs in user coordinates
        {{0x2f07, R"({"robot":2,"coord":2})"}, 0x2f08, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.data);
        const Json::Value v = replyOf(exchange(c.request), c.replyCode);
        ASSERT_TRUE(v.isObject());
        EXPECT_EQ(v["coord"].asInt(), c.coord);
        EXPECT_EQ(v["configuration"].asInt(), 1);  // the fake's posture of joint value 0.5
        // The two commands answer alike except that the 0x2f08 reply names its robot and the
        // 0x2a03 reply does not.
        EXPECT_EQ(v.isMember("robot"), c.hasRobot);
        if (c.replyCode == 0x2a03) {
            // The flag is 0 for joint coordinates and 1 for the others.
            EXPECT_EQ(v["deg"].asInt(), c.coord == 0 ? 0 : 1);
        }
        ASSERT_EQ(v["pos"].size(), 7u);
        ASSERT_EQ(v["posDeg"].size(), 7u);
        for (Json::ArrayIndex i = 0; i < 7; ++i) {
            const double pos = 10.0 * c.coord + i * 0.5;
            EXPECT_DOUBLE_EQ(v["pos"][i].asDouble(), pos);
            // Outside joint coordinates the elements from index 3 on are angles in radians and are
            // converted: for coord 1, element 3 is 11.5 and becomes about 658.9. In joint
            // coordinates the same element, 1.5, is passed on as it is.
            EXPECT_NEAR(v["posDeg"][i].asDouble(), c.coord != 0 && i >= 3 ? pos * 57.29577951308232 : pos, 1e-9);
        }
    }
}

TEST_F(MonitorCommands, BadRequestsEndInParamOrFormatErrorWithoutAnswer)
{
    // The conversion rows spoil one thing each: 13 values instead of 14, a string among the
    // numbers, target coordinate 4, source coordinate 7 in the first element, and robot 5. The
    // other rows do the same for robot number and coordinate, including numbers sent as strings
    // and missing keys.
    const Request bad[] = {
        {0x2a02, R"({"robot":0,"coord":1})"},
        {0x2a02, R"({"robot":3,"coord":1})"},
        {0x2a02, R"({"robot":-1,"coord":1})"},
        {0x2a02, R"({"robot":1,"coord":4})"},
        {0x2a02, R"({"robot":1,"coord":"1"})"},
        {0x2a02, R"({"robot":1})"},
        {0x2f07, R"({"robot":5,"coord":1})"},
        {0x2f07, R"({"robot":1,"coord":4})"},
        {0x2a04, R"({"robot":5})"},
        {0x2a06, R"({"robot":0})"},
        {0x2a08, R"({"robot":"1"})"},
        {0x2a0a, R"({})"},
        {0x2a12, R"({"robot":1,"name":"P","pos":[1,0,0,0,0,0,0,1,2,3,4,5,6],"targetCoord":0})"},
        {0x2a12, R"({"robot":1,"name":"P","pos":[1,0,0,0,0,0,0,1,2,3,4,5,"6",0],"targetCoord":0})"},
        {0x2a12, R"({"robot":1,"name":"P","pos":[1,0,0,0,0,0,0,1,2,3,4,5,6,0],"targetCoord":4})"},
        {0x2a12, R"({"robot":1,"name":"P","pos":[7,0,0,0,0,0,0,1,2,3,4,5,6,0],"targetCoord":0})"},
        {0x2a12, R"({"robot":5,"name":"P","pos":[1,0,0,0,0,0,0,1,2,3,4,5,6,0],"targetCoord":0})"},
    };
    for (const Request& r : bad) {
        SCOPED_TRACE(r.data);
        const std::vector<Frame> frames = exchange(r);
        EXPECT_TRUE(paramError(frames));
        // In these commands the reply code is the request code plus one.
        EXPECT_TRUE(replyOf(frames, r.code + 1).isNull());
    }
    // The bad conversions would have gone from coordinate 1 to 0, logged as 10. Its absence shows
    // that checking comes before the robot is asked.
    EXPECT_FALSE(robots.called("convertPosCoord(1,10)"));
    // Text that is no JSON is refused too, but as a format error, so only the message code is
    // compared.
    const std::vector<Frame> frames = exchange({0x2a04, "not json"});
    EXPECT_TRUE(replyOf(frames, 0x2a05).isNull());
    EXPECT_EQ(messageCodes(frames), std::vector<int>({MSG_COMMAND_REFUSED}));
}

TEST_F(MonitorCommands, MonitorArraysOfSevenAndFive)
{
    AxisMonitorRows& m = robots.rows;
    // The fractions are chosen to tell truncation from rounding: 12.9 must arrive as 12 and -5.7
    // as -5, so digits are cut towards zero on both sides. The following errors keep their
    // fractions.
    for (int i = 0; i < MONITOR_AXES; ++i) {
        m.motorSpeed[i] = 12.9 + i;
        m.motorSpeedPeak[i] = -5.7 - i;
        m.torque[i] = 3.99;
        m.modelTorque[i] = -0.5;
        m.torquePeak[i] = 7.2;
        m.modelTorquePeak[i] = -8.8;
        m.followError[i] = 0.125 * i;
        m.followErrorPeak[i] = -0.25 * i;
        m.syncMotorSpeed[i] = 2.5;
        m.syncMotorSpeedPeak[i] = -2.5;
        m.syncTorque[i] = 1.5;
        m.syncTorquePeak[i] = -1.5;
        m.syncFollowError[i] = 0.5;
        m.syncFollowErrorPeak[i] = -0.75;
    }
    // What one array of a reply must look like: its name, its length, its first element and
    // whether its numbers are integers.
    struct Key {
        const char* key;
        size_t count;
        double first;  // element 0 as the reply holds it
        bool integral;
    };
    struct Case {
        Request request;
        int reply;
        std::vector<Key> keys;
    } cases[] = {
        {{0x2a04, R"({"robot":2})"},
         0x2a05,
         {{"vel", 7, 12, true}, {"maxVel", 7, -5, true}, {"velSync", 5, 2, true}, {"maxVelSync", 5, -2, true}}},
        {{0x2a06, R"({"robot":2})"},
         0x2a07,
         {{"torq", 7, 3, true},
          {"theoTorq", 7, 0, true},
          {"maxTorq", 7, 7, true},
          {"maxTheoTorq", 7, -8, true},
          {"torqSync", 5, 1, true},
          {"maxTorqSync", 5, -1, true}}},
        {{0x2a08, R"({"robot":2})"},
         0x2a09,
         {{"trackingError", 7, 0, false},
          {"MaxTrackingError", 7, 0, false},
          {"trackingErrorSync", 5, 0.5, false},
          {"MaxTrackingErrorSync", 5, -0.75, false}}},
        {{0x2a0a, R"({"robot":2})"}, 0x2a0b, {{"motorOverload", 7, 0.25, false}, {"motorOverloadSync", 5, 100, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.code);
        const Json::Value v = replyOf(exchange(c.request), c.reply);
        ASSERT_TRUE(v.isObject());
        EXPECT_EQ(v["robot"].asInt(), 2);
        for (const Key& k : c.keys) {
            SCOPED_TRACE(k.key);
            // Seven values for the robot's own axes and five for the synchronous axes.
            ASSERT_EQ(v[k.key].size(), k.count);
            EXPECT_DOUBLE_EQ(v[k.key][0].asDouble(), k.first);
            // The value check above would accept 12.0 for 12, so the JSON type is checked as well,
            // over the whole array. Fractional arrays must stay real even where an element is
            // zero.
            for (const Json::Value& e : v[k.key])
                EXPECT_EQ(e.type() == Json::intValue || e.type() == Json::uintValue, k.integral);
        }
    }
    // The table looks at element 0 only, which is zero here; element 6 is 6 * 0.125 = 0.75 and
    // proves that the fractions arrive.
    EXPECT_EQ(replyOf(exchange({0x2a08, R"({"robot":2})"}), 0x2a09)["trackingError"][6].asDouble(), 0.75);
}

TEST_F(MonitorCommands, ConversionOfATaughtPointAndItsUnreachableTarget)
{
    // The first seven elements are the header, with the source coordinate in front, and the last
    // seven are the position.
    const Request request{0x2a12,
                          R"({"robot":1,"name":"P007","pos":[0,0,5.9,3,4,8,9,10,20,30,40,50,60,0],"targetCoord":1})"};
    std::vector<Frame> frames = exchange(request);
    Json::Value v = replyOf(frames, 0x2a13);
    ASSERT_TRUE(v.isObject());
    EXPECT_TRUE(messageCodes(frames).empty());
    EXPECT_TRUE(robots.called("convertPosCoord(1,1)"));
    // Header element 2 is 5.9 and is cut to 5 for the robot, whereas the reply below still carries
    // 5.9.
    EXPECT_EQ(robots.lastPosture.words[0], 5);  // header values handed over as whole numbers
    EXPECT_EQ(robots.lastPosture.words[1], 3);
    EXPECT_EQ(robots.lastPosture.words[2], 4);
    EXPECT_EQ(v["robot"].asInt(), 1);
    EXPECT_EQ(v["name"].asString(), "P007");
    ASSERT_EQ(v["pos"].size(), 14u);
    ASSERT_EQ(v["posDeg"].size(), 14u);
    // The header now describes the result: element 0 is the target coordinate, and element 1 is 1
    // for a target other than joints. The remaining header elements checked are returned as they
    // came.
    EXPECT_EQ(v["pos"][0].asInt(), 1);
    EXPECT_EQ(v["pos"][1].asInt(), 1);
    EXPECT_DOUBLE_EQ(v["pos"][2].asDouble(), 5.9);
    EXPECT_DOUBLE_EQ(v["pos"][6].asDouble(), 9.0);
    const double in[7] = {10, 20, 30, 40, 50, 60, 0};
    for (Json::ArrayIndex i = 7; i < 14; ++i) {
        EXPECT_DOUBLE_EQ(v["pos"][i].asDouble(), in[i - 7] + 1.0) << i;
        // Replies carry twelve decimals.
        EXPECT_NEAR(v["posDeg"][i].asDouble(), i >= 10 ? (in[i - 7] + 1.0) * DEG_PER_RAD : in[i - 7] + 1.0, 1e-9) << i;
    }

    // With the target out of reach the client gets the message and still an answer: the position
    // is returned unconverted under the header of the target.
    robots.reachable = false;
    frames = exchange({0x2a12, R"({"robot":1,"name":"P1","pos":[1,1,0,0,0,0,0,10,20,30,40,50,60,0],"targetCoord":0})"});
    EXPECT_EQ(messageCodes(frames), std::vector<int>({0x2618}));
    v = replyOf(frames, 0x2a13);
    ASSERT_TRUE(v.isObject());
    // The request had 1 in both places; joint coordinates as the target turn both into 0.
    EXPECT_EQ(v["pos"][0].asInt(), 0);
    EXPECT_EQ(v["pos"][1].asInt(), 0);
    for (Json::ArrayIndex i = 7; i < 14; ++i) {
        EXPECT_DOUBLE_EQ(v["pos"][i].asDouble(), in[i - 7]) << i;
        EXPECT_DOUBLE_EQ(v["posDeg"][i].asDouble(), in[i - 7]) << i;  // a joint target has no degrees to convert
    }
    // The message comes first, then the answer.
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0].command, 0x2b03);
}

TEST_F(MonitorCommands, FollowingErrorLimitsMapPerGroup)
{
    // The three external axes match the groups below, one axis in the first and two in the second.
    // That sum is the length the flat arrays of the request need.
    robots.at(1).externalAxisNum = 3;
    robots.groupAxes = {1, 2};
    // A reference into the fake's file, so changes made by the dispatcher show up here without
    // reading again.
    Json::Value& file = robots.modelFiles[0];
    // The file starts with an empty dynamic array and no static one, so the command has to fill in
    // both.
    file["dynamicTrackingError"] = Json::Value(Json::arrayValue);
    file["dynamicTrackingErrorSync"][0][0] = 1;
    file["dynamicTrackingErrorSync"][1][0] = 2;
    file["dynamicTrackingErrorSync"][1][1] = 3;
    file["dynamicTrackingErrorSync"][2][0] = 99;  // a group the robot does not have
    file["staticTrackingErrorSync"] = file["dynamicTrackingErrorSync"];
    file["otherKey"] = "kept";

    // The request lists the synchronous limits flat while the file holds one row per group: of 70,
    // 71, 72 the first goes to group 1 and the other two to group 2.
    exchange({0x2a14, R"({"dynamicTrackingError":[1000,1001,1002,1003,1004,1005],)"
                      R"("staticTrackingError":[500,501,502,503,504,505],)"
                      R"("dynamicTrackingErrorSync":[70,71,72],"staticTrackingErrorSync":[80,81,82]})"});
    EXPECT_TRUE(robots.called("modifyModelFile(1)"));
    // After the file has changed the robot must reload its parameters.
    EXPECT_TRUE(robots.called("refreshRobotParameter(1)"));
    EXPECT_EQ(file["dynamicTrackingError"][5].asInt(), 1005);
    EXPECT_EQ(file["staticTrackingError"][0].asInt(), 500);
    EXPECT_EQ(file["dynamicTrackingErrorSync"][0][0].asInt(), 70);
    EXPECT_EQ(file["dynamicTrackingErrorSync"][1][0].asInt(), 71);
    EXPECT_EQ(file["dynamicTrackingErrorSync"][1][1].asInt(), 72);
    // The robot has two groups, so the third row keeps its value.
    EXPECT_EQ(file["dynamicTrackingErrorSync"][2][0].asInt(), 99);
    EXPECT_EQ(file["staticTrackingErrorSync"][1][1].asInt(), 82);
    EXPECT_EQ(file["otherKey"].asString(), "kept");

    const Json::Value v = replyOf(exchange({0x2a15, ""}), 0x2a16);
    ASSERT_TRUE(v.isObject());
    EXPECT_EQ(v["dynamicTrackingError"][5].asInt(), 1005);
    // Reading back flattens the rows again and leaves out the 99 of the group that does not exist.
    ASSERT_EQ(v["dynamicTrackingErrorSync"].size(), 3u);
    EXPECT_EQ(v["dynamicTrackingErrorSync"][2].asInt(), 72);
    EXPECT_EQ(v["staticTrackingErrorSync"][0].asInt(), 80);

    // Missing or wrong keys change nothing.
    robots.clearCalls();
    // A copy by value, since file itself would follow any change.
    const Json::Value before = file;
    // In turn: missing keys, a string where a number belongs, and two synchronous values for three
    // axes. In the later two the other arrays are well formed, so a partial write would show in
    // the comparison with the copy.
    for (const char* bad : {R"({"staticTrackingError":[1]})",
                            R"({"dynamicTrackingError":[1],"staticTrackingError":["x"],)"
                            R"("dynamicTrackingErrorSync":[1,2,3],"staticTrackingErrorSync":[1,2,3]})",
                            R"({"dynamicTrackingError":[1],"staticTrackingError":[1],)"
                            R"("dynamicTrackingErrorSync":[1,2],"staticTrackingErrorSync":[1,2,3]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(paramError(exchange({0x2a14, bad})));
    }
    // The log was cleared above because the accepted request had already left this call in it.
    EXPECT_FALSE(robots.called("modifyModelFile(1)"));
    EXPECT_EQ(file, before);

    robots.modelFileReadable = false;
    std::vector<Frame> frames = exchange({0x2a15, ""});
    EXPECT_EQ(messageCodes(frames), std::vector<int>({MSG_CONFIG_FILE_RW_FAILED}));
    EXPECT_TRUE(replyOf(frames, 0x2a16).isNull());
}

}  // namespace
