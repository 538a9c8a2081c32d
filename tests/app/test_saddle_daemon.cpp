// Pipe-intersection workpieces through the running controller: six taught points of a
// workpiece are calibrated into its geometry and frame, points are taught at the robot's
// position, geometry, gun settings and the positioner flag are entered and read back, and
// requests naming no workpiece, carrying text or meeting an unreadable model file are refused.
#include <json/value.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "sample_cell_daemon.h"

namespace {

using daemontest::kWaitMs;
using daemontest::parse;
using daemontest::readJson;
using daemontest::writeJson;

constexpr int SADDLE_PARAM_ERROR = 0x63b4;
constexpr double SADDLE_PI = 3.141592653589793;

// Three points each on a branch circle (radius 40, axis tilted by tiltDeg from base z towards y)
// and a main circle (radius 100, axis along base y), as pointArray rows of six values.
Json::Value saddlePoints(double tiltDeg)
{
    Json::Value rows(Json::arrayValue);
    const double tilt = tiltDeg * SADDLE_PI / 180.0;
    const double za[3] = {0, std::sin(tilt), std::cos(tilt)};
    const double ea[3] = {1, 0, 0};
    const double fa[3] = {0, za[2], -za[1]};  // za x ea
    for (double deg : {10.0, 130.0, 250.0}) {
        const double t = deg * SADDLE_PI / 180.0;
        Json::Value p(Json::arrayValue);
        for (int i = 0; i < 3; ++i) p.append(150 * za[i] + 40 * (std::cos(t) * ea[i] + std::sin(t) * fa[i]));
        for (int i = 0; i < 3; ++i) p.append(0.5);
        rows.append(p);
    }
    for (double deg : {10.0, 130.0, 250.0}) {
        const double t = deg * SADDLE_PI / 180.0;
        rows.append(parse("[" + std::to_string(100 * std::sin(t)) + ", -80, " + std::to_string(100 * std::cos(t)) +
                          ", 0, 0, 0]"));
    }
    return rows;
}

class SaddleDaemon : public daemontest::SampleCellPendantTest {
protected:
    std::string modelPath() { return path("config/Robot_A.json"); }
    Json::Value model()
    {
        Json::Value v;
        EXPECT_TRUE(readJson(modelPath(), v));
        return v;
    }
    void editModel(const std::function<void(Json::Value&)>& edit)
    {
        Json::Value v = model();
        edit(v);
        ASSERT_TRUE(writeJson(modelPath(), v));
    }
    Json::Value entry(int n) { return model()["CylinderIntersectWelding"]["data"][n]; }
    bool savedEntry(int n, const std::function<bool(const Json::Value&)>& pred)
    {
        return daemontest::waitFor([&] { return pred(entry(n)); }, kWaitMs);
    }
    // The operator messages that came after mark, up to the answer of a query sent now (frames
    // arrive in order, so everything the earlier request caused is in by then).
    std::vector<Json::Value> messagesUntilNow(size_t mark)
    {
        EXPECT_FALSE(pendant.ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03).isNull());
        std::vector<Json::Value> out;
        const std::vector<pendanttest::Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command == 0x2b03) out.push_back(parse(all[i].data));
        return out;
    }
    static bool hasCode(const std::vector<Json::Value>& messages, int code)
    {
        for (const Json::Value& m : messages)
            if (m["code"].asInt() == code) return true;
        return false;
    }
    static bool refusedWithState(const std::vector<Json::Value>& messages, int command, int state)
    {
        for (const Json::Value& m : messages)
            if (m["code"].asInt() == SADDLE_PARAM_ERROR && m["param"][0].asInt() == command && m["param"].size() > 1 &&
                m["param"][m["param"].size() - 1].asInt() == state)
                return true;
        return false;
    }
};

TEST_F(SaddleDaemon, SixTaughtPointsCalibrateAWorkpiece)
{
    editModel([](Json::Value& v) {
        v["CylinderIntersectWelding"]["data"][2]["pointArray"] = saddlePoints(10);
        v["CylinderIntersectWelding"]["data"][1]["pointArray"] = saddlePoints(0);
        v["CylinderIntersectWelding"]["data"][3]["pointArray"] = saddlePoints(0);
        v["CylinderIntersectWelding"]["data"][3]["pointArray"][4][1] = "x";  // text in a point
    });
    start();

    Json::Value reply = ask(0x4051, R"({"workPieceNum":2})", 0x4054);
    ASSERT_TRUE(reply["result"].asBool()) << reply;
    EXPECT_EQ(reply["workPieceNum"].asInt(), 2);
    EXPECT_NEAR(reply["cylinderIntersectLineParam"]["R"].asDouble(), 100, 1e-6);
    EXPECT_NEAR(reply["cylinderIntersectLineParam"]["r"].asDouble(), 40, 1e-6);
    EXPECT_NEAR(reply["cylinderIntersectLineParam"]["e"].asDouble(), 0, 1e-6);
    EXPECT_NEAR(std::fabs(reply["cylinderIntersectLineParam"]["alpha"].asDouble()), 10, 1e-6);  // degrees
    ASSERT_EQ(reply["WorkPieceCoord"].size(), 6u);
    ASSERT_TRUE(savedEntry(2, [&](const Json::Value& e) { return e["WorkPieceCoord"] == reply["WorkPieceCoord"]; }));
    Json::Value stored = model()["CylinderIntersectWelding"];
    EXPECT_EQ(stored["curWorkPieceNum"].asInt(), 2);
    EXPECT_EQ(stored["data"][2]["CylinderIntersectLineParam"], reply["cylinderIntersectLineParam"]);

    // The right-angled workpiece: its frame sits at the crossing of the axes.
    reply = ask(0x4051, R"({"workPieceNum":1})", 0x4054);
    ASSERT_TRUE(reply["result"].asBool()) << reply;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(reply["WorkPieceCoord"][i].asDouble(), 0, 1e-6) << i;
    EXPECT_NEAR(reply["cylinderIntersectLineParam"]["alpha"].asDouble(), 0, 1e-9);

    // Points that make no workpiece answer "result" false and keep what is stored.
    reply = ask(0x4051, R"({"workPieceNum":3})", 0x4054);
    EXPECT_EQ(reply, parse(R"({"result":false})"));
    EXPECT_EQ(entry(3)["CylinderIntersectLineParam"], parse(R"({"R":0,"r":0,"e":0,"alpha":0})"));
    // Two points taught at one pose.
    const Json::Value kept = entry(2);
    ASSERT_EQ(ask(0x4052, R"({"pointNum":0,"workPieceNum":2})", 0x4053)["pos"].size(), 6u);
    ASSERT_EQ(ask(0x4052, R"({"pointNum":1,"workPieceNum":2})", 0x4053)["pos"].size(), 6u);
    EXPECT_TRUE(savedEntry(2, [&](const Json::Value& e) { return e["pointArray"][0] == e["pointArray"][1]; }));
    EXPECT_EQ(ask(0x4051, R"({"workPieceNum":2})", 0x4054), parse(R"({"result":false})"));
    EXPECT_EQ(entry(2)["CylinderIntersectLineParam"], kept["CylinderIntersectLineParam"]);
    EXPECT_EQ(entry(2)["WorkPieceCoord"], kept["WorkPieceCoord"]);
    EXPECT_EQ(model()["CylinderIntersectWelding"]["curWorkPieceNum"].asInt(), 1);
}

TEST_F(SaddleDaemon, PointsGeometryGunAndFlagAreKeptPerWorkpiece)
{
    editModel([](Json::Value& v) {
        v["CylinderIntersectWelding"]["data"][3]["pointArray"] = saddlePoints(10);
        v["CylinderIntersectWelding"]["data"][3]["pointArray"].resize(4);
        v["CylinderIntersectWelding"]["data"][1]["pointArray"] = saddlePoints(90);  // parallel pipes
    });
    start();
    for (const char* piece : {R"({"workPieceNum":3})", R"({"workPieceNum":1})"})
        EXPECT_EQ(ask(0x4051, piece, 0x4054), parse(R"({"result":false})")) << piece;

    // A point is the robot's base pose of now.
    const Json::Value here = ask(0x2a02, R"({"robot":1,"coord":1})", 0x2a03);
    ASSERT_GE(here["pos"].size(), 3u);
    const Json::Value taught = ask(0x4052, R"({"pointNum":5,"workPieceNum":3})", 0x4053);
    ASSERT_EQ(taught["pos"].size(), 6u) << taught;
    EXPECT_EQ(taught["pointNum"].asInt(), 5);
    EXPECT_EQ(taught["workPieceNum"].asInt(), 3);
    for (Json::ArrayIndex i = 0; i < 3; ++i) EXPECT_NEAR(taught["pos"][i].asDouble(), here["pos"][i].asDouble(), 1e-3);
    EXPECT_TRUE(savedEntry(3, [&](const Json::Value& e) { return e["pointArray"][5] == taught["pos"]; }));

    // Entered geometry is answered with the frame's angles in degrees too, then tested.
    const struct {
        const char* line;
        const char* text;  // the test's message, empty: none
    } geometry[] = {
        {R"({"R":50,"r":60,"e":0,"alpha":0})", "保证r<=R"},
        {R"({"R":50,"r":30,"e":25,"alpha":3})", "保证r+E<=R"},
        {R"({"R":50,"r":30,"e":20,"alpha":0})", ""},
    };
    for (const auto& g : geometry) {
        SCOPED_TRACE(g.line);
        ASSERT_TRUE(pendant.send(0x4055, std::string(R"({"workPieceNum":2,"cylinderIntersectLineParam":)") + g.line +
                                             R"(,"WorkPieceCoord":[1,2,3,0.5,-0.25,1]})"));
        const size_t mark = pendant.count();
        const Json::Value reply = ask(0x4056, R"({"workPieceNum":2})", 0x4057);
        EXPECT_EQ(reply["cylinderIntersectLineParam"], parse(g.line));
        EXPECT_EQ(reply["WorkPieceCoord"], parse("[1,2,3,0.5,-0.25,1]"));
        EXPECT_NEAR(reply["WorkPieceCoordDeg"][3].asDouble(), 0.5 * 180 / SADDLE_PI, 1e-9);
        EXPECT_NEAR(reply["WorkPieceCoordDeg"][5].asDouble(), 180 / SADDLE_PI, 1e-9);
        EXPECT_EQ(reply["WorkPieceCoordDeg"][0].asDouble(), 1.0);
        const std::vector<Json::Value> messages = messagesUntilNow(mark);
        const bool warned = hasCode(messages, 0x4324);
        EXPECT_EQ(warned, *g.text != 0);
        for (const Json::Value& m : messages)
            if (m["code"].asInt() == 0x4324) {
                EXPECT_NE(m["data"].asString().find(g.text), std::string::npos) << m;
            }
    }

    ASSERT_TRUE(pendant.send(
        0x4061,
        R"({"workPieceNum":1,"WeldingGunParam":{"alpha":1,"beta":2,"gama":3,"pos_hf_hq":[4,5,6]},"startAngle":0.5,"totalAngle":6.2})"));
    Json::Value gun = ask(0x4062, R"({"workPieceNum":1})", 0x4063);
    EXPECT_EQ(gun, parse(R"({"WeldingGunParam":{"alpha":1,"beta":2,"gama":3,"pos_hf_hq":[4,5,6]},)"
                         R"("startAngle":0.5,"totalAngle":6.2,"workPieceNum":1})"));
    ASSERT_TRUE(pendant.send(0x4065, R"({"workPieceNum":3,"withSyncPosFlag":1})"));
    EXPECT_EQ(ask(0x4066, R"({"workPieceNum":3})", 0x4067), parse(R"({"withSyncPosFlag":1,"workPieceNum":3})"));

    // Requests that name no workpiece or carry text are refused with a parameter error and
    // leave the file as it is.
    const std::string before = testsupport::readFile(modelPath());
    const struct {
        int code;
        const char* data;
    } refused[] = {
        {0x4051, R"({"workPieceNum":0})"},
        {0x4052, R"({"pointNum":0,"workPieceNum":4})"},
        {0x4052, R"({"pointNum":6,"workPieceNum":1})"},
        {0x4052, R"({"pointNum":-1,"workPieceNum":1})"},
        {0x4055,
         R"({"workPieceNum":4,"cylinderIntersectLineParam":{"R":1,"r":1,"e":0,"alpha":0},"WorkPieceCoord":[0,0,0,0,0,0]})"},
        {0x4055,
         R"({"workPieceNum":1,"cylinderIntersectLineParam":{"R":"big","r":1,"e":0,"alpha":0},"WorkPieceCoord":[0,0,0,0,0,0]})"},
        {0x4055,
         R"({"workPieceNum":1,"cylinderIntersectLineParam":{"R":1,"r":1,"e":0,"alpha":0},"WorkPieceCoord":[0,0,0,0,0]})"},
        {0x4055,
         R"({"workPieceNum":1,"cylinderIntersectLineParam":{"R":1,"r":1,"e":0},"WorkPieceCoord":[0,0,0,0,0,0]})"},
        {0x4056, R"({"workPieceNum":"2"})"},
        {0x4061,
         R"({"workPieceNum":1,"WeldingGunParam":{"alpha":1,"beta":2,"gama":3,"pos_hf_hq":[4,5]},"startAngle":0,"totalAngle":1})"},
        {0x4061,
         R"({"workPieceNum":1,"WeldingGunParam":{"alpha":1,"beta":2,"gama":3,"pos_hf_hq":[4,5,6]},"startAngle":"a","totalAngle":1})"},
        {0x4062, R"({"workPieceNum":0})"},
        {0x4065, R"({"workPieceNum":1,"withSyncPosFlag":"on"})"},
        {0x4066, R"({"workPieceNum":4})"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.data);
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(static_cast<uint16_t>(c.code), c.data));
        EXPECT_TRUE(refusedWithState(messagesUntilNow(mark), c.code, 2));
    }
    EXPECT_EQ(testsupport::readFile(modelPath()), before);
}

TEST_F(SaddleDaemon, AnUnreadableModelFileIsReported)
{
    editModel([](Json::Value& v) { v["version"] = "0.0.1"; });
    start();
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x4051, R"({"workPieceNum":1})"));
    std::vector<Json::Value> messages = messagesUntilNow(mark);
    EXPECT_TRUE(hasCode(messages, 0x4111)) << logSinceLaunch();
    EXPECT_TRUE(pendant.framesOf(0x4054).empty());
    // The taught point is still answered.
    mark = pendant.count();
    const Json::Value taught = ask(0x4052, R"({"pointNum":0,"workPieceNum":1})", 0x4053);
    EXPECT_EQ(taught["pos"].size(), 6u);
    EXPECT_TRUE(hasCode(messagesUntilNow(mark), 0x4111));
}

}  // namespace
