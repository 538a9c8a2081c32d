// The seam craft through the running controller: its craft files on first use, the sensor
// settings, parameter tables and sets from a pendant on loopback, and the ground rail.
#include <json/value.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../remote/test_modbus_peers.h"
#include "kinematics/robot_model.h"
#include "robot_session.h"
#include "sample_cell_daemon.h"

namespace {

using daemontest::compact;
using daemontest::kWaitMs;
using daemontest::parse;
using daemontest::readJson;
using daemontest::writeJson;
using pendanttest::Frame;

// Message code for requests turned away on their form or address: text that is not JSON, or a
// robot, file, craft or table number that is not accepted. The tests keep it apart from 0x4005,
// which answers a well-addressed request whose block holds a bad value.
constexpr int kSeamRefused = 0x63b4;

// The helpers share one pattern: note pendant.count() as a mark, send the request, let a query
// with a known answer come back, then look only at the frames from the mark on. The answered query
// stands in for a sleep, so a test can also prove that a request caused no message.
class SeamDaemon : public daemontest::SampleCellPendantTest {
protected:
    // Starts the daemon and connects the pendant, then waits until the daemon has taken the
    // link on: a request it answers before that has its report held back until the link has
    // settled, after the answer. What the link sends on connecting has come in by the answer
    // to the query after it, so the tests' marks come after it.
    void start()
    {
        // An ASSERT in here ends only this function, not the test that called it. That is why the
        // tests check HasFatalFailure() after start() and return before they talk to a daemon that
        // did not come up.
        SampleCellPendantTest::start();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitForLog("doThingWhenConnection() completed", kWaitMs)) << logSinceLaunch();
        ask(0x5052, "", 0x5053);
    }
    // The operator messages a request caused: the query sent after it answers only once the
    // request has been handled.
    std::vector<Json::Value> messagesOf(uint16_t code, const std::string& data)
    {
        // The mark has to be taken before the send, since a message that arrives quickly would
        // otherwise lie in front of it and be missed. The send is checked with EXPECT because an
        // ASSERT cannot be used in a function that returns a value.
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(code, data));
        ask(0x380b, R"({"robot":1})", 0x380c);
        return messagesSince(mark);
    }
    // Takes a snapshot and does not wait. The caller must have had an answer to some later query
    // first, or a message still on its way is missing from the result.
    std::vector<Json::Value> messagesSince(size_t mark)
    {
        std::vector<Json::Value> out;
        const std::vector<Frame> all = pendant.frames();
        // Frames with the codes 0x2b03 to 0x2b05 count as operator messages; the answers to the
        // tests' own queries, such as 0x4132, arrive in the same list and are passed over. The
        // order of arrival is kept, which the tests rely on when they look at msgs[0].
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command >= 0x2b03 && all[i].command <= 0x2b05) out.push_back(parse(all[i].data));
        return out;
    }
    // Reduces the messages of a request to their codes, in order of arrival. An empty vector is
    // how the tests express that a request was accepted silently or ignored; which of the two it
    // was has to be shown by an inquiry or by the saved file.
    std::vector<int> codesOf(uint16_t code, const std::string& data)
    {
        std::vector<int> codes;
        for (const Json::Value& m : messagesOf(code, data)) codes.push_back(m["code"].asInt());
        return codes;
    }
    // Counts the frames of exactly this code from the mark on. Like messagesSince it does not
    // wait, so a result of 0 proves something only after a later query has been answered.
    int framesSince(uint16_t code, size_t mark)
    {
        int n = 0;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i) n += all[i].command == code ? 1 : 0;
        return n;
    }
    std::string seamPath(const std::string& name) const { return path("craft/seamtrack/" + name); }
    // Waits until the saved craft file satisfies pred.
    bool savedFile(const std::string& name, const std::function<bool(const Json::Value&)>& pred)
    {
        // The file is read anew on each poll, and one that cannot be read yet counts as not
        // satisfied rather than as an error. pred may therefore run many times on intermediate
        // states. A predicate that copies the value out leaves its caller with the last state
        // read, which on success is the one that matched.
        return daemontest::waitFor(
            [&] {
                Json::Value v;
                return readJson(seamPath(name), v) && pred(v);
            },
            kWaitMs);
    }
    // The head must be a JSON object with the address, for example robot and fileNum; the block
    // goes in under key and replaces a member of that name. Further members such as tableid are
    // added by the caller to the returned value.
    static Json::Value request(const std::string& head, const char* key, const Json::Value& block)
    {
        Json::Value r = parse(head);
        r[key] = block;
        return r;
    }
};

// A block that is accepted as it stands, so a test that changes one member can put a refusal down
// to that member. Its values differ from the defaults where the tests look: laserTaskId is 2
// against 1 and the hold time 20 against 10, so a reply tells whether the block was stored.
Json::Value validTrack()
{
    return parse(R"({"laserTaskId":2,"trackMode":1,"sensitivity":4,"compensateX":1.5,"compensateY":-2,)"
                 R"("compensateZ":3,"exceptionHandle":{"type":1,"length":4},"positionHold":{"switchon":true,)"
                 R"("time":20},"endPoint":{"frontDistance":60,"backDistance":6}})");
}

// Accepted as it stands. Distance 40 and pointIndex 2 differ from the defaults 50 and 5, so a
// refused search block that was stored all the same would show in the inquiry.
Json::Value validSearch()
{
    return parse(R"({"laserTaskId":3,"storeType":0,"compensateX":0,"compensateY":0,"compensateZ":1,)"
                 R"("dynamic":{"distance":40,"speed":20,"pointIndex":2}})");
}

// Holds the same number of members, 16, as a default touch-search entry. The second search is off
// here, which matters for changes made to it: switching it on is accepted only together with
// autoReturn. Distance 200 stands against the default of 100, while vel 15 equals its default.
Json::Value validTouch()
{
    return parse(R"({"baseFlag":true,"isChangePose":false,"distance":200,"vel":15,"deviationLimit":500,)"
                 R"("compensation":-1000,"autoReturn":true,"autoDistance":20,"autoVel":100,"2ndSwitchon":false,)"
                 R"("2ndDistance":50,"2ndVel":10,"2ndDeviationLimit":500,"2ndAutoReturn":true,)"
                 R"("2ndAutoDistance":20,"2ndAutoVel":100})");
}

// Port 1502, timePeriod 40 and devid 2 stand apart from the defaults 502, 50 and 1. Tests that
// look for an untouched file therefore only need to see port 502 again.
Json::Value validLaser()
{
    return parse(R"({"vendor":"通用","devid":2,"ip":"127.0.0.1","port":1502,"timePeriod":40,"timeLimit":400,)"
                 R"("scaleFactor":0.1,"responseTimeout":0.5})");
}

// The mask keeps the permission bits together with set-user, set-group and sticky, and drops the
// file type. A result of 0 stands for a path that stat cannot find, which is how
// BadRequestsAreRefusedBeforeAnyObjectExists shows that no craft file was written.
mode_t modeOf(const std::string& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Asks for sets of all three craft files on a cell that has none and follows the side effects: the
// default values in the replies, one report for each file however many readers it has, and the
// complete content on disk.
TEST_F(SeamDaemon, FirstUseWritesEachCraftFileWithItsDefaultsAndReportsItOnce)
{
    start();
    if (HasFatalFailure()) return;
    // The laser file is written while the query below is being handled, so the mark has to come
    // before it for the creation report to be counted.
    size_t mark = pendant.count();
    const Json::Value laser = ask(0x4131, R"({"robot":1,"fileNum":1})", 0x4132);
    const Json::Value& l = laser["laserParam"];
    EXPECT_EQ(l["vendor"].asString(), "通用");
    EXPECT_EQ(l["devid"].asInt(), 1);
    EXPECT_EQ(l["port"].asInt(), 502);
    EXPECT_EQ(l["timePeriod"].asInt(), 50);
    EXPECT_DOUBLE_EQ(l["timeLimit"].asDouble(), 500.0);
    EXPECT_DOUBLE_EQ(l["scaleFactor"].asDouble(), 0.1);
    EXPECT_DOUBLE_EQ(l["responseTimeout"].asDouble(), 0.3);
    EXPECT_EQ(l["netstate"], Json::Value(false));
    EXPECT_EQ(l["vendorlist"], parse(R"(["通用","创想","锐博视","睿牛","同舟科技","中科宏伟","全视智能","省工智能"])"));
    EXPECT_EQ(laser["robot"].asInt(), 1);
    EXPECT_EQ(laser["fileNum"].asInt(), 1);
    // Later readers of the file in the same run go through the cache: one report only.
    EXPECT_EQ(ask(0x4137, R"({"robot":2,"fileNum":1,"tableid":1})", 0x4138)["trackParam"]["laserTaskId"].asInt(), 1);
    EXPECT_EQ(ask(0x4134, R"({"robot":1,"fileNum":4})", 0x4135)["sensorType"].asInt(), 1);
    // Three inquiries for two robots have touched the laser file by now, yet a single report is
    // expected. It names robot 1, whose inquiry came first, and not robot 2, although the file
    // covers all four robots.
    std::vector<Json::Value> reports = messagesSince(mark);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["code"].asInt(), 0x4001);
    EXPECT_NE(reports[0]["data"].asString().find("机器人1的激光跟踪配置文件"), std::string::npos)
        << reports[0]["data"].asString();

    // Only robots 1 and 2 were asked for, but the file must hold all four. The version is checked
    // before the loop so that a file in another state is rejected early and read again on the next
    // poll.
    EXPECT_TRUE(savedFile("lasertrack.json", [](const Json::Value& v) {
        if (v["version"].asString() != "1.0.8" || !v.isMember("controllerID")) return false;
        // Comparing Json values also compares their types: Json::Value(0) matches an integer 0
        // only, and the sensor readings must have been written as reals, 0.0. A robot has exactly
        // two members at first, groundAxle and set "1", and that set has the single tracking table
        // "1".
        for (int r = 1; r <= 4; ++r) {
            const Json::Value& robot = v["robot" + std::to_string(r)];
            const Json::Value& set = robot["1"];
            const Json::Value& cal = set["sensorCalibration"];
            if (robot["groundAxle"] != Json::Value(0) || robot.size() != 2 || set["sensorType"] != Json::Value(1) ||
                set["laserParam"]["vendor"].asString() != "通用" || cal["point7"].size() != 7 ||
                cal["sensor7"] != parse(R"({"x":0.0,"z":0.0})") ||
                cal["recordResult"]["point1"] != Json::Value(false) || cal["matrix_r"].size() != 9 ||
                cal["matrix_t"].size() != 3 || cal["calibrated"] != Json::Value(false) ||
                set["trackParam"].getMemberNames() != std::vector<std::string>{"1"} ||
                set["searchParam"]["1"]["dynamic"]["pointIndex"] != Json::Value(5))
                return false;
        }
        return true;
    }));
    EXPECT_EQ(modeOf(seamPath("lasertrack.json")), 0644u);

    // A new mark keeps the laser file's report out of the next count. Of the four inquiries that
    // follow, one concerns touch search and three concern arc tracking, so two reports are due.
    mark = pendant.count();
    const Json::Value touch = ask(0x4161, R"({"robot":2,"craftid":1})", 0x4162);
    EXPECT_EQ(touch["touchSearch"].size(), 16u);
    EXPECT_DOUBLE_EQ(touch["touchSearch"]["distance"].asDouble(), 100.0);
    EXPECT_EQ(touch["touchSearch"]["autoReturn"], Json::Value(true));
    EXPECT_EQ(touch["craftid"].asInt(), 1);
    const Json::Value sampling = ask(0x4151, R"({"robot":1,"craftid":1})", 0x4152);
    EXPECT_EQ(sampling["sampling"], parse(R"({"period":20,"dataType":0})"));
    const Json::Value lateral = ask(0x4154, R"({"robot":1,"craftid":1})", 0x4155)["lateralCompensation"];
    EXPECT_DOUBLE_EQ(lateral["threshold"].asDouble(), 10.0);
    EXPECT_DOUBLE_EQ(
        ask(0x4157, R"({"robot":1,"craftid":1})", 0x4158)["verticalCompensation"]["maxSingleLen"].asDouble(), 0.5);
    // The reports come in the order of first use, touch search for robot 2 and then arc tracking
    // for robot 1. The checks on index 0 and 1 depend on the order of the inquiries above.
    reports = messagesSince(mark);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0]["data"].asString().find("机器人2的电弧寻位配置文件"), std::string::npos);
    EXPECT_NE(reports[1]["data"].asString().find("机器人1的电弧跟踪配置文件"), std::string::npos);
    // Here the robots sit one level down, under "touchSearch", unlike the laser file, which has
    // them at the top beside version and controllerID. Each robot starts with the full 16-member
    // entry for craft number 1.
    EXPECT_TRUE(savedFile("touchsearch.json", [](const Json::Value& v) {
        if (v["version"].asString() != "1.0.2" || v["touchSearch"].size() != 4) return false;
        for (int r = 1; r <= 4; ++r)
            if (v["touchSearch"]["robot" + std::to_string(r)]["1"].size() != 16) return false;
        return true;
    }));
    EXPECT_TRUE(savedFile("arctrack.json", [](const Json::Value& v) {
        return v["version"].asString() == "1.0.2" && v["arcTrack"].size() == 4 &&
               v["arcTrack"]["robot4"]["1"]["verticalCompensation"]["threshold"] == Json::Value(5.0);
    }));
    pendant.disconnect();
    stopDaemon();
}

// One request and what becomes of it: the operator message it causes (0: none), with a text
// that names the area, or the stored value that an inquiry shows afterwards.
struct EdgeCase {
    const char* name;
    uint16_t code;
    // A function and not a value, so that the request is built when its row runs and a builder
    // like withTrack can apply a change to a fresh valid block.
    std::function<Json::Value()> request;
    int message;
    // Looked for only when message is not 0; rows that expect acceptance leave it empty. It is a
    // part of the text, so the wording around it may differ.
    const char* area;
    // The inquiry is sent after refused requests as well as accepted ones. Its request has to name
    // the same robot, set and table as the request under test, or stored would judge an entry that
    // was never addressed.
    uint16_t inquiry;
    const char* inquiryRequest;
    uint16_t reply;
    std::function<bool(const Json::Value&)> stored;
};

// Applies the change to a valid block and then addresses it to table 1 of set 1, which exists with
// its defaults from the first use of the file.
Json::Value withTrack(const std::function<void(Json::Value&)>& change)
{
    Json::Value t = validTrack();
    change(t);
    Json::Value r = parse(R"({"robot":1,"fileNum":1,"tableid":1})");
    r["trackParam"] = t;
    return r;
}

// Addressed to table 2, which the default file does not create. Until a request is accepted the
// inquiry answers with the defaults, so the refused row expects distance 50 and not the 40 of
// validSearch.
Json::Value withSearch(const std::function<void(Json::Value&)>& change)
{
    Json::Value s = validSearch();
    change(s);
    Json::Value r = parse(R"({"robot":1,"fileNum":1,"tableid":2})");
    r["searchParam"] = s;
    return r;
}

// Uses craft number 5, which a new file does not contain. Refused rows thus read back default
// values, and the accepted row at the end is what creates entry "5", which the test later looks
// for on disk.
Json::Value withTouch(const std::function<void(Json::Value&)>& change)
{
    Json::Value t = validTouch();
    change(t);
    Json::Value r = parse(R"({"robot":1,"craftid":5})");
    r["touchSearch"] = t;
    return r;
}

// Addresses set 1, the one the laser inquiries read. An empty change gives the plain valid request
// of the row "laser settings stored".
Json::Value withLaser(const std::function<void(Json::Value&)>& change)
{
    Json::Value l = validLaser();
    change(l);
    Json::Value r = parse(R"({"robot":1,"fileNum":1})");
    r["laserParam"] = l;
    return r;
}

// Takes a Json value rather than an int so that a text can be sent too: "2" must be refused
// although 2 as a number is a valid type. Set 2 keeps these rows away from the set used by the
// laser settings.
Json::Value sensorType(const Json::Value& type)
{
    Json::Value r = parse(R"({"robot":1,"fileNum":2})");
    r["sensorType"] = type;
    return r;
}

bool trackTime(const Json::Value& reply, double t)
{
    return reply["trackParam"]["positionHold"]["time"] == Json::Value(t);
}

// Runs a table of requests on either side of the limits. Each row checks two things: the operator
// message, or its absence, and what an inquiry then reads back. State carries over from row to
// row, because all rows talk to the same daemon.
TEST_F(SeamDaemon, RequestsOutsideTheirRangesAreRefusedWithTheAreaNamed)
{
    start();
    if (HasFatalFailure()) return;
    // These inquiry bodies repeat the addresses built into withTrack, withSearch, withTouch,
    // withLaser and sensorType. A change of address there has to be made here as well.
    const char* track = R"({"robot":1,"fileNum":1,"tableid":1})";
    const char* search = R"({"robot":1,"fileNum":1,"tableid":2})";
    const char* touch = R"({"robot":1,"craftid":5})";
    const char* laser = R"({"robot":1,"fileNum":1})";
    const char* type = R"({"robot":1,"fileNum":2})";
    // The order matters within each area: the refused rows come first and expect the default, then
    // the accepted rows store something new. For the hold time the reply reads 10, 10, 10, then 1,
    // then 10000; a refused row moved behind an accepted one would find that one's value instead
    // of the default.
    const EdgeCase cases[] = {
        {"hold time 0", 0x4136, [] { return withTrack([](Json::Value& t) { t["positionHold"]["time"] = 0; }); }, 0x4005,
         "激光跟踪", 0x4137, track, 0x4138, [](const Json::Value& r) { return trackTime(r, 10.0); }},
        {"hold time 10001", 0x4136, [] { return withTrack([](Json::Value& t) { t["positionHold"]["time"] = 10001; }); },
         0x4005, "激光跟踪", 0x4137, track, 0x4138, [](const Json::Value& r) { return trackTime(r, 10.0); }},
        {"no compensateZ", 0x4136, [] { return withTrack([](Json::Value& t) { t.removeMember("compensateZ"); }); },
         0x4005, "激光跟踪", 0x4137, track, 0x4138, [](const Json::Value& r) { return trackTime(r, 10.0); }},
        {"hold time 1", 0x4136, [] { return withTrack([](Json::Value& t) { t["positionHold"]["time"] = 1; }); }, 0, "",
         0x4137, track, 0x4138, [](const Json::Value& r) { return trackTime(r, 1.0); }},
        {"hold time 10000", 0x4136, [] { return withTrack([](Json::Value& t) { t["positionHold"]["time"] = 10000; }); },
         0, "", 0x4137, track, 0x4138,
         [](const Json::Value& r) {
             // laserTaskId 2 shows that the block was taken over whole and not just the member
             // under test, and the tableid shows that the reply repeats the number asked for.
             return trackTime(r, 10000.0) && r["trackParam"]["laserTaskId"] == Json::Value(2) &&
                    r["tableid"] == Json::Value(1);
         }},
        {"search distance 1000.5", 0x4139,
         [] { return withSearch([](Json::Value& s) { s["dynamic"]["distance"] = 1000.5; }); }, 0x4005, "激光寻位",
         0x413a, search, 0x413b,
         [](const Json::Value& r) { return r["searchParam"]["dynamic"]["distance"] == Json::Value(50.0); }},
        {"search distance 1000, any store type, point 5.9", 0x4139,
         [] {
             // Three properties in one row: 1000 still belongs to the range while 1000.5 above
             // does not, storeType is kept without a range check, and a pointIndex of 5.9 is cut
             // to the integer 5, not rounded to 6.
             return withSearch([](Json::Value& s) {
                 s["dynamic"]["distance"] = 1000;
                 s["storeType"] = 77;
                 s["dynamic"]["pointIndex"] = 5.9;
             });
         },
         0, "", 0x413a, search, 0x413b,
         [](const Json::Value& r) {
             const Json::Value& s = r["searchParam"];
             return s["dynamic"]["distance"] == Json::Value(1000.0) && s["storeType"] == Json::Value(77) &&
                    s["dynamic"]["pointIndex"] == Json::Value(5);
         }},
        {"touch distance 0", 0x4160, [] { return withTouch([](Json::Value& t) { t["distance"] = 0; }); }, 0x4005,
         "电弧寻位", 0x4161, touch, 0x4162,
         [](const Json::Value& r) { return r["touchSearch"]["distance"] == Json::Value(100.0); }},
        {"touch distance 1000.001", 0x4160, [] { return withTouch([](Json::Value& t) { t["distance"] = 1000.001; }); },
         0x4005, "电弧寻位", 0x4161, touch, 0x4162,
         [](const Json::Value& r) { return r["touchSearch"]["distance"] == Json::Value(100.0); }},
        {"touch without distance", 0x4160, [] { return withTouch([](Json::Value& t) { t.removeMember("distance"); }); },
         0x4005, "电弧寻位", 0x4161, touch, 0x4162,
         [](const Json::Value& r) { return r["touchSearch"]["distance"] == Json::Value(100.0); }},
        {"second search without return", 0x4160,
         [] {
             // Each value is within its own range and only the combination is wrong: a second
             // search needs the first one to return. It therefore has its own code, 0x6373, and
             // the text carries the craft number 5.
             return withTouch([](Json::Value& t) {
                 t["autoReturn"] = false;
                 t["2ndSwitchon"] = true;
             });
         },
         0x6373, "电弧寻位5参数错误", 0x4161, touch, 0x4162,
         [](const Json::Value& r) { return r["touchSearch"]["autoReturn"] == Json::Value(true); }},
        {"second search without return, out of range too", 0x4160,
         [] {
             // Breaks the combination rule and a range at once, with vel 0. A single message is
             // allowed and it must be 0x4005, so the range check comes before the check of the
             // combination and ends the request.
             return withTouch([](Json::Value& t) {
                 t["autoReturn"] = false;
                 t["2ndSwitchon"] = true;
                 t["vel"] = 0;
             });
         },
         0x4005, "电弧寻位", 0x4161, touch, 0x4162,
         [](const Json::Value& r) { return r["touchSearch"]["vel"] == Json::Value(15.0); }},
        {"touch distance 1000", 0x4160, [] { return withTouch([](Json::Value& t) { t["distance"] = 1000; }); }, 0, "",
         0x4161, touch, 0x4162,
         [](const Json::Value& r) {
             // The lower compensation value of -1000 passes along with the upper distance of 1000,
             // and the reply gives both as reals even though they were sent as integers.
             return r["touchSearch"]["distance"] == Json::Value(1000.0) &&
                    r["touchSearch"]["compensation"] == Json::Value(-1000.0) && r["craftid"] == Json::Value(5);
         }},
        {"port 0", 0x4130, [] { return withLaser([](Json::Value& l) { l["port"] = 0; }); }, 0x4005, "激光器", 0x4131,
         laser, 0x4132, [](const Json::Value& r) { return r["laserParam"]["port"] == Json::Value(502); }},
        {"no response time-out", 0x4130,
         [] { return withLaser([](Json::Value& l) { l.removeMember("responseTimeout"); }); }, 0x4005, "激光器", 0x4131,
         laser, 0x4132, [](const Json::Value& r) { return r["laserParam"]["port"] == Json::Value(502); }},
        {"ip no address", 0x4130, [] { return withLaser([](Json::Value& l) { l["ip"] = "127.0.0.1;reboot"; }); },
         0x4005, "激光器", 0x4131, laser, 0x4132,
         [](const Json::Value& r) { return r["laserParam"]["port"] == Json::Value(502); }},
        {"laser settings stored", 0x4130, [] { return withLaser([](Json::Value&) {}); }, 0, "", 0x4131, laser, 0x4132,
         [](const Json::Value& r) {
             // The port, address and period all differ from what the refused rows read before,
             // which proves that the whole block went in after those refusals had left it alone.
             return r["laserParam"]["port"] == Json::Value(1502) && r["laserParam"]["ip"] == Json::Value("127.0.0.1") &&
                    r["laserParam"]["timePeriod"] == Json::Value(40);
         }},
        {"sensor type -1", 0x4133, [] { return sensorType(-1); }, 0x4005, "激光传感器", 0x4134, type, 0x4135,
         [](const Json::Value& r) { return r["sensorType"] == Json::Value(1); }},
        {"sensor type 4", 0x4133, [] { return sensorType(4); }, 0x4005, "激光传感器", 0x4134, type, 0x4135,
         [](const Json::Value& r) { return r["sensorType"] == Json::Value(1); }},
        {"sensor type text", 0x4133, [] { return sensorType("2"); }, 0x4005, "激光传感器", 0x4134, type, 0x4135,
         [](const Json::Value& r) { return r["sensorType"] == Json::Value(1); }},
        {"sensor type 0", 0x4133, [] { return sensorType(0); }, 0, "", 0x4134, type, 0x4135,
         [](const Json::Value& r) { return r["sensorType"] == Json::Value(0); }},
        {"sensor type 3", 0x4133, [] { return sensorType(3); }, 0, "", 0x4134, type, 0x4135,
         [](const Json::Value& r) { return r["sensorType"] == Json::Value(3); }},
        {"arc period 0", 0x4150,
         [] { return parse(R"({"robot":1,"craftid":1,"sampling":{"period":0,"dataType":1}})"); }, 0x4005, "电弧跟踪",
         0x4151, R"({"robot":1,"craftid":1})", 0x4152,
         [](const Json::Value& r) { return r["sampling"]["period"] == Json::Value(20); }},
        {"arc period 1", 0x4150,
         [] { return parse(R"({"robot":1,"craftid":1,"sampling":{"period":1,"dataType":1}})"); }, 0, "", 0x4151,
         R"({"robot":1,"craftid":1})", 0x4152,
         [](const Json::Value& r) { return r["sampling"] == parse(R"({"period":1,"dataType":1})"); }},
    };
    // The files exist before the table starts, so no creation report mixes in.
    ask(0x4131, laser, 0x4132);
    ask(0x4161, touch, 0x4162);
    ask(0x4151, R"({"robot":1,"craftid":1})", 0x4152);
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Waits until the request has been handled, so both the message check and the inquiry
        // below see its final effect.
        const std::vector<Json::Value> msgs = messagesOf(c.code, compact(c.request()));
        if (c.message == 0) {
            EXPECT_TRUE(msgs.empty()) << (msgs.empty() ? "" : compact(msgs[0]));
        } else {
            // ASSERT, because the next lines index msgs[0]. It also rejects a second message for
            // the same request.
            ASSERT_EQ(msgs.size(), 1u);
            EXPECT_EQ(msgs[0]["code"].asInt(), c.message);
            EXPECT_NE(msgs[0]["data"].asString().find(c.area), std::string::npos) << msgs[0]["data"].asString();
        }
        // For a refused row this is the real test: the message alone would not show that the
        // stored entry was left as it was.
        const Json::Value reply = ask(c.inquiry, c.inquiryRequest, c.reply);
        EXPECT_TRUE(c.stored(reply)) << compact(reply);
    }
    // The file keeps the integer 1000 as it was sent, whereas the inquiry answered 1000.0. Json
    // equality tells the two apart, so the predicate must use the integer here.
    EXPECT_TRUE(savedFile("touchsearch.json", [](const Json::Value& v) {
        return v["touchSearch"]["robot1"]["5"]["distance"] == Json::Value(1000);
    }));
    pendant.disconnect();
    stopDaemon();
}

// Gives the sets recognisable values, copies and clears them and compares the replies with the
// file after each step. Later steps build on earlier ones: the clear, for instance, works on the
// tables that the copy brought into set 3.
TEST_F(SeamDaemon, CopyClearAndTablesFollowTheFile)
{
    start();
    if (HasFatalFailure()) return;
    // First use of each file happens here, so its creation report cannot turn up in the codesOf()
    // calls below, which expect no message at all.
    ask(0x4131, R"({"robot":1,"fileNum":1})", 0x4132);
    ask(0x4161, R"({"robot":1,"craftid":1})", 0x4162);
    ask(0x4151, R"({"robot":1,"craftid":1})", 0x4152);
    // Set 2 of robot 1: tables 1 and 7, its own laser settings; set 3 its own settings.
    for (int table : {1, 7}) {
        // The task numbers become 101 and 107, so a reply shows which table it came from, and
        // neither can be mistaken for the default 1 or for the 2 of validTrack.
        Json::Value r = request(R"({"robot":1,"fileNum":2})", "trackParam", validTrack());
        r["tableid"] = table;
        r["trackParam"]["laserTaskId"] = 100 + table;
        EXPECT_TRUE(codesOf(0x4136, compact(r)).empty());
    }
    // Port 3333 is neither the default 502 nor the 1502 of validLaser. If it is still there after
    // the copy into set 3, the copy has left the laser settings alone.
    Json::Value laser3 = request(R"({"robot":1,"fileNum":3})", "laserParam", validLaser());
    laser3["laserParam"]["port"] = 3333;
    EXPECT_TRUE(codesOf(0x4130, compact(laser3)).empty());
    // Set 3 gets type 2 so that the copy, which carries type 1, has something visible to change.
    EXPECT_TRUE(codesOf(0x4133, R"({"robot":1,"fileNum":3,"sensorType":2})").empty());

    // An id not in the table replies the defaults under its own id; the file stays as it was.
    Json::Value before;
    ASSERT_TRUE(savedFile("lasertrack.json", [&](const Json::Value& v) {
        before = v;
        return v["robot1"]["2"]["trackParam"].isMember("7") && v["robot1"]["3"]["sensorType"] == Json::Value(2);
    }));
    // Set 2 holds only the tables 1 and 7, so table 3 is answered from the defaults: task 1 and
    // front distance 50, where validTrack has 2 and 60.
    Json::Value reply = ask(0x4137, R"({"robot":1,"fileNum":2,"tableid":3})", 0x4138);
    EXPECT_EQ(reply["tableid"].asInt(), 3);
    EXPECT_EQ(reply["trackParam"]["laserTaskId"].asInt(), 1);
    EXPECT_DOUBLE_EQ(reply["trackParam"]["endPoint"]["frontDistance"].asDouble(), 50.0);

    // Copy 2 -> 3 of the tracking tables: only trackParam, and set 3 takes the request's type.
    const size_t mark = pendant.count();
    EXPECT_TRUE(codesOf(0x413c, R"({"robot":1,"fileNum":2,"dstFileNum":3,"function":0,"sensorType":1})").empty());
    EXPECT_TRUE(savedFile("lasertrack.json", [](const Json::Value& v) {
        const Json::Value& s3 = v["robot1"]["3"];
        return s3["trackParam"] == v["robot1"]["2"]["trackParam"] && s3["laserParam"]["port"] == Json::Value(3333) &&
               s3["sensorType"] == Json::Value(1);
    }));
    // Task 107 was stored in set 2 and is now read from set 3, so the inquiries follow the copy as
    // well as the file does.
    EXPECT_EQ(ask(0x4137, R"({"robot":1,"fileNum":3,"tableid":7})", 0x4138)["trackParam"]["laserTaskId"].asInt(), 107);
    EXPECT_EQ(ask(0x4134, R"({"robot":1,"fileNum":3})", 0x4135)["sensorType"].asInt(), 1);
    // The one tracking reply since the mark is the answer to the query above, which means that the
    // copy itself does not send the copied table to the pendant.
    EXPECT_EQ(framesSince(0x4138, mark), 1);
    // Equal numbers: nothing at all; the point laser only logs.
    EXPECT_TRUE(codesOf(0x413c, R"({"robot":1,"fileNum":3,"dstFileNum":3,"function":0,"sensorType":2})").empty());
    EXPECT_EQ(ask(0x4134, R"({"robot":1,"fileNum":3})", 0x4135)["sensorType"].asInt(), 1);
    // The same clear that resets the tables further down, but with sensor type 0. It causes no
    // operator message and leaves task 107 in place; the only trace is the log line.
    EXPECT_TRUE(codesOf(0x413d, R"({"robot":1,"fileNum":3,"function":0,"sensorType":0})").empty());
    EXPECT_TRUE(waitForLog("点激光未开放", kWaitMs));
    EXPECT_EQ(ask(0x4137, R"({"robot":1,"fileNum":3,"tableid":7})", 0x4138)["trackParam"]["laserTaskId"].asInt(), 107);

    // Clear resets every table id of the set to the defaults; the ids stay.
    EXPECT_TRUE(codesOf(0x413d, R"({"robot":1,"fileNum":3,"function":0,"sensorType":1})").empty());
    // Both ids are asked for, since the clear has to reach every table of the set. Task 1 and hold
    // time 10 are the defaults, replacing 101 or 107 and the 20 of validTrack.
    for (int table : {1, 7}) {
        reply =
            ask(0x4137, compact(parse(R"({"robot":1,"fileNum":3,"tableid":)" + std::to_string(table) + "}")), 0x4138);
        EXPECT_EQ(reply["trackParam"]["laserTaskId"].asInt(), 1) << table;
        EXPECT_DOUBLE_EQ(reply["trackParam"]["positionHold"]["time"].asDouble(), 10.0) << table;
    }
    // Set 2 must still have task 107 in its table 7. The copy therefore did not tie the two sets
    // together, and the clear stayed within set 3.
    EXPECT_TRUE(savedFile("lasertrack.json", [](const Json::Value& v) {
        const Json::Value& t = v["robot1"]["3"]["trackParam"];
        return t.getMemberNames() == std::vector<std::string>{"1", "7"} && t["7"]["laserTaskId"] == Json::Value(1) &&
               v["robot1"]["2"]["trackParam"]["7"]["laserTaskId"] == Json::Value(107);
    }));

    // An arc set on a new number: the whole default entry, then the block sent.
    EXPECT_TRUE(
        codesOf(0x4153, R"({"robot":2,"craftid":9,"lateralCompensation":{"switchon":false,"threshold":7}})").empty());
    // The lateral block is replaced, not merged: the file holds just the two members sent, with
    // threshold as the integer 7. The sampling and vertical blocks beside it come from the default
    // entry that was created for craft number 9.
    EXPECT_TRUE(savedFile("arctrack.json", [](const Json::Value& v) {
        const Json::Value& e = v["arcTrack"]["robot2"]["9"];
        return e["sampling"] == parse(R"({"period":20,"dataType":0})") &&
               e["lateralCompensation"] == parse(R"({"switchon":false,"threshold":7})") &&
               e["verticalCompensation"]["threshold"] == Json::Value(5.0);
    }));
    reply = ask(0x4154, R"({"robot":2,"craftid":9})", 0x4155)["lateralCompensation"];
    EXPECT_EQ(reply["switchon"], Json::Value(false));
    EXPECT_EQ(reply["beginCycleNum"].asInt(), 0);
    // Touch-search copy and clear.
    EXPECT_TRUE(codesOf(0x4160, compact(request(R"({"robot":2,"craftid":1})", "touchSearch", validTouch()))).empty());
    // With function 1 the copy works on touch search, and fileNum and dstFileNum then name craft
    // numbers. Entry 4 goes from absent to distance 200 by the copy and to the default 100 by the
    // clear below.
    EXPECT_TRUE(codesOf(0x413c, R"({"robot":2,"fileNum":1,"dstFileNum":4,"function":1,"sensorType":2})").empty());
    EXPECT_DOUBLE_EQ(ask(0x4161, R"({"robot":2,"craftid":4})", 0x4162)["touchSearch"]["distance"].asDouble(), 200.0);
    EXPECT_TRUE(codesOf(0x413d, R"({"robot":2,"fileNum":4,"function":1,"sensorType":2})").empty());
    EXPECT_DOUBLE_EQ(ask(0x4161, R"({"robot":2,"craftid":4})", 0x4162)["touchSearch"]["distance"].asDouble(), 100.0);

    // The calibration clear answers with the record flags, all false.
    reply = ask(0x4147, R"({"robot":1,"fileNum":2})", 0x4141);
    EXPECT_EQ(reply["recordResult"].size(), 7u);
    EXPECT_EQ(reply["recordResult"]["point4"], Json::Value(false));
    EXPECT_EQ(ask(0x4149, R"({"robot":1,"fileNum":2})", 0x414a)["laserCalibrated"], Json::Value(false));
    pendant.disconnect();
    stopDaemon();
}

// Sends requests that fail on their form or on their numbers, expects exactly one refusal for
// each, and ends by showing that none of them caused a craft file to be written, although the
// first valid use of a file creates it.
TEST_F(SeamDaemon, BadRequestsAreRefusedBeforeAnyObjectExists)
{
    start();
    if (HasFatalFailure()) return;
    for (uint16_t code : {0x4131, 0x4136, 0x4160, 0x413c}) {
        // The text is cut off and its key has no quotes, so it cannot be parsed. The codes cover
        // inquiries, sets and the copy, which all have to refuse it in the same way.
        const std::vector<Json::Value> msgs = messagesOf(code, "{robot:1");
        ASSERT_EQ(msgs.size(), 1u) << code;
        EXPECT_EQ(msgs[0]["code"].asInt(), kSeamRefused);
        // The message carries the request code in decimal and a reason, 1 for text that cannot be
        // parsed. For 0x4131 the expected parameter is [16689,1].
        EXPECT_EQ(msgs[0]["param"], parse("[" + std::to_string(code) + ",1]")) << code;
    }
    const struct {
        // Each row has one bad number: a robot of 0 or 5, a file or target of 100, a craft number
        // of 0, a table of 0 or 100, or a robot given as text. The row with table 100 also sends
        // an empty trackParam, and as it gets this refusal and not 0x4005, the numbers are checked
        // before the block.
        uint16_t code;
        const char* request;
    } refused[] = {
        {0x4131, R"({"robot":5,"fileNum":1})"},
        {0x4131, R"({"robot":1,"fileNum":100})"},
        {0x4131, R"({"robot":"1","fileNum":1})"},
        {0x4161, R"({"robot":1,"craftid":0})"},
        {0x4150, R"({"robot":1,"craftid":0,"sampling":{"period":20}})"},
        {0x4137, R"({"robot":1,"fileNum":1,"tableid":0})"},
        {0x4136, R"({"robot":1,"fileNum":1,"tableid":100,"trackParam":{}})"},
        {0x413c, R"({"robot":1,"fileNum":1,"dstFileNum":100,"function":0,"sensorType":1})"},
        {0x413d, R"({"robot":0,"fileNum":1,"function":0,"sensorType":1})"},
    };
    for (const auto& r : refused) {
        const std::vector<Json::Value> msgs = messagesOf(r.code, r.request);
        ASSERT_EQ(msgs.size(), 1u) << r.request;
        EXPECT_EQ(msgs[0]["code"].asInt(), kSeamRefused);
        // Reason 2 stands for numbers that are not accepted, and the request code appears twice in
        // front of it: 0x4131 gives [16689,16689,2].
        EXPECT_EQ(msgs[0]["param"], parse("[" + std::to_string(r.code) + "," + std::to_string(r.code) + ",2]"))
            << r.request;
    }
    for (const char* name : {"lasertrack.json", "touchsearch.json", "arctrack.json"})
        EXPECT_EQ(modeOf(seamPath(name)), 0u) << name;
    pendant.disconnect();
    stopDaemon();
}

// Prepares one damaged file of each kind before the daemon starts: an empty one, one with another
// version and one with a member of the wrong type. Each is treated differently, so the
// expectations for one do not carry over to another.
TEST_F(SeamDaemon, UnusableCraftFilesAreRecreatedOrLeftWithTheirDefaults)
{
    // The sample cell may ship a craft folder of its own.
    ASSERT_TRUE(::mkdir(path("craft").c_str(), 0755) == 0 || errno == EEXIST);
    // This folder, unlike its parent, must not exist yet. Otherwise craft files that came with the
    // cell could mix with the three written below.
    ASSERT_EQ(::mkdir(path("craft/seamtrack").c_str(), 0755), 0);
    // An empty file is no JSON. It is written anew with the defaults and reported with 0x4002,
    // where a missing file is reported with 0x4001.
    testsupport::writeFile(seamPath("lasertrack.json"), "");
    // Another version: kept as it is, the sets read their defaults.
    Json::Value touch;
    touch["version"] = "9.9.9";
    // The entry is valid and has distance 200, so the default of 100 in the later reply shows that
    // the content of a file with another version is not used at all.
    touch["touchSearch"]["robot1"]["1"] = validTouch();
    ASSERT_TRUE(writeJson(seamPath("touchsearch.json"), touch));
    // Members of the wrong type read as absent and are replaced when a set writes there.
    ASSERT_TRUE(writeJson(seamPath("arctrack.json"), parse(R"({"version":"1.0.2","arcTrack":{"robot1":"text"}})")));
    start();
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    EXPECT_EQ(ask(0x4131, R"({"robot":1,"fileNum":1})", 0x4132)["laserParam"]["port"].asInt(), 502);
    std::vector<Json::Value> reports = messagesSince(mark);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["code"].asInt(), 0x4002);
    EXPECT_TRUE(
        savedFile("lasertrack.json", [](const Json::Value& v) { return v["version"] == Json::Value("1.0.8"); }));

    mark = pendant.count();
    EXPECT_DOUBLE_EQ(ask(0x4161, R"({"robot":1,"craftid":1})", 0x4162)["touchSearch"]["distance"].asDouble(), 100.0);
    // Nothing is sent to the operator for the other version; the failure appears in the log only.
    EXPECT_TRUE(messagesSince(mark).empty());
    EXPECT_TRUE(waitForLog("读取电弧寻位配置参数失败", kWaitMs));
    Json::Value kept;
    // Read once without waiting, as no write is expected. By now the inquiry has been answered and
    // the log line has been seen, so the handling that could have replaced the file is over.
    ASSERT_TRUE(readJson(seamPath("touchsearch.json"), kept));
    EXPECT_EQ(kept["version"].asString(), "9.9.9");

    EXPECT_EQ(ask(0x4151, R"({"robot":1,"craftid":1})", 0x4152)["sampling"], parse(R"({"period":20,"dataType":0})"));
    // Not refused. (Once, on a loaded machine, another message of unknown origin came in here.)
    const std::vector<int> sampling =
        codesOf(0x4150, R"({"robot":1,"craftid":1,"sampling":{"period":30,"dataType":1}})");
    EXPECT_EQ(std::count(sampling.begin(), sampling.end(), kSeamRefused), 0) << ::testing::PrintToString(sampling);
    EXPECT_EQ(ask(0x4151, R"({"robot":1,"craftid":1})", 0x4152)["sampling"], parse(R"({"period":30,"dataType":1})"));
    // The text under robot1 has given way to an object. The set sent sampling only, so the lateral
    // threshold of 10 shows that a whole default entry was created around it.
    EXPECT_TRUE(savedFile("arctrack.json", [](const Json::Value& v) {
        return v["arcTrack"]["robot1"]["1"]["lateralCompensation"]["threshold"] == Json::Value(10.0);
    }));
    // Blocks of the wrong type in a request are refused like values out of range.
    const struct {
        // The addresses in these rows are valid and only the block has the wrong type: a number, a
        // text, an array or a bool. They therefore get 0x4005, one message each, and not the
        // refusal for bad numbers.
        uint16_t code;
        const char* request;
    } wrongTypes[] = {
        {0x4160, R"({"robot":1,"craftid":1,"touchSearch":5})"},
        {0x4136, R"({"robot":1,"fileNum":1,"tableid":1,"trackParam":"x"})"},
        {0x4139, R"({"robot":1,"fileNum":1,"tableid":1,"searchParam":[1,2]})"},
        {0x4133, R"({"robot":1,"fileNum":1,"sensorType":[1]})"},
        {0x4130, R"({"robot":1,"fileNum":1,"laserParam":true})"},
        {0x4150, R"({"robot":1,"craftid":1,"sampling":"fast"})"},
    };
    for (const auto& w : wrongTypes) {
        const std::vector<int> codes = codesOf(w.code, w.request);
        EXPECT_EQ(codes, std::vector<int>{0x4005}) << w.request;
    }
    // The values stored before the table ran are still there, so the refused "fast" did not reset
    // sampling to its defaults 20 and 0.
    EXPECT_EQ(ask(0x4151, R"({"robot":1,"craftid":1})", 0x4152)["sampling"], parse(R"({"period":30,"dataType":1})"));
    pendant.disconnect();
    stopDaemon();
}

// The sample cell's robot on a track (one external axis) whose rail runs along (0.5, 1, 0) and
// stands 100 from its zero.
class SeamRailDaemon : public SeamDaemon {
protected:
    // Edits the configuration in two steps with a complete run of the daemon in between. To be
    // called before start(), while no daemon is running.
    void prepareTrack()
    {
        Json::Value ctl;
        ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
        Json::Value& sync = ctl["robot"][0]["axesSync"];
        sync["syncSum"] = 1;
        sync["syncGroupSum"] = 1;
        sync["syncType"] = parse("[3,0,0]");
        ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
        // The model file is read only after this run has ended, so whatever the daemon writes into
        // it with the new axis configured is kept, and the edits below go on top of it.
        launchUntilStarted();
        stopDaemon();
        Json::Value model;
        ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
        // The conversion ratios give the direction of the rail: each unit of travel moves the
        // robot 0.5 in x, 1 in y and nothing in z. They are not normalised, so a travel of 100
        // means a shift of 50 and 100.
        model["SyncPositionerCoord"]["track"] =
            parse(R"({"calibrateResult":true,"xConversionRatio":0.5,"yConversionRatio":1,"zConversionRatio":0})");
        // The rail's zero away from where its drive stands: the rail reads a travel of 100.
        model["SyncPositioner"]["SingleTurn"][0][0] = -36000.0;
        ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));
    }
    // Meant for a stopped daemon: the file is read, changed and written back here without regard
    // to another writer, and the new flag is picked up at the next start.
    void setGroundAxleInFile(int value)
    {
        Json::Value v;
        ASSERT_TRUE(readJson(seamPath("lasertrack.json"), v));
        v["robot1"]["groundAxle"] = value;
        ASSERT_TRUE(writeJson(seamPath("lasertrack.json"), v));
    }
    // Counts within the log of the current launch, so the number starts at 0 again after a
    // restart. Within one launch it only grows, which is why the test compares running totals.
    int logCount(const std::string& text) const
    {
        const std::string log = logSinceLaunch();
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    // The rail lines logged so far, once a later request's own line is in the log.
    int railReports()
    {
        // Earlier calls have left the same line in the log, so waiting for its mere presence would
        // end at once. The count before the query makes the wait last until this query's own line
        // has been written, and the pendant has to be connected for it.
        const int before = logCount("查询传感器类型");
        ask(0x4134, R"({"robot":1,"fileNum":1})", 0x4135);
        EXPECT_TRUE(daemontest::waitFor([&] { return logCount("查询传感器类型") > before; }, kWaitMs));
        return logCount(kRailLog);
    }
    // The user-frame report; with the rail on it went through the rail step.
    Json::Value userReport() { return ask(0x7012, R"({"robot":1,"coord":3})", 0x7013); }
    // Written when a report takes the rail step. Its count tells whether the step ran, which the
    // position alone would not show if the rail stood at 0.
    static constexpr const char* kRailLog = "激光寻位带地轨程序中外部轴运动点位处理";
};

// Compares a user-frame report without the rail to one with it, switching the flag first through
// the sensor's devid and then through the file. The log count shows that the step ran, and the
// positions show its effect.
TEST_F(SeamRailDaemon, TheSensorsDevidSetsTheRailFlagThatTheUserFramePositionReportUses)
{
    prepareTrack();
    if (HasFatalFailure()) return;
    start();
    if (HasFatalFailure()) return;
    // Taken with the flag still 0 from the default file; it is the reference for all later
    // positions, so the robot and the rail must not move during the test.
    const Json::Value plain = userReport();
    ASSERT_EQ(plain["pos"].size(), 7u);
    EXPECT_EQ(railReports(), 0);

    Json::Value laser = request(R"({"robot":1,"fileNum":1})", "laserParam", validLaser());
    // A devid of 4 sets groundAxle of the robot to 1, and the 5 sent further down sets it back to
    // 0. The flag belongs to the robot and not to the set, as its place in the file shows.
    laser["laserParam"]["devid"] = 4;
    (void)codesOf(0x4130, compact(laser));
    EXPECT_TRUE(savedFile("lasertrack.json", [](const Json::Value& v) { return v["robot1"]["groundAxle"] == 1; }));
    const Json::Value railed = userReport();
    EXPECT_EQ(railReports(), 1);
    // The rail stands at 100 along (0.5, 1, 0): x + 50, y + 100, the rest as it was.
    ASSERT_EQ(plain["posSync"].size(), 7u);
    EXPECT_NEAR(plain["posSync"][0].asDouble(), 100.0, 1e-6);
    // The travel of 100 times the ratios gives 100 * 0.5 = 50, 100 * 1 = 100 and 100 * 0 = 0; the
    // three angles stay the same.
    const double delta[6] = {50, 100, 0, 0, 0, 0};
    for (Json::ArrayIndex i = 0; i < 6; ++i)
        EXPECT_NEAR(railed["pos"][i].asDouble(), plain["pos"][i].asDouble() + delta[i], 1e-6) << i;
    // Base and joint reports never take the rail step.
    ask(0x7012, R"({"robot":1,"coord":1})", 0x7013);
    // Still 1, as the total for this launch includes the user-frame report above and the base
    // report added nothing.
    EXPECT_EQ(railReports(), 1);

    laser["laserParam"]["devid"] = 5;
    EXPECT_TRUE(codesOf(0x4130, compact(laser)).empty());
    EXPECT_TRUE(savedFile("lasertrack.json", [](const Json::Value& v) { return v["robot1"]["groundAxle"] == 0; }));
    userReport();
    EXPECT_EQ(railReports(), 1);
    pendant.disconnect();
    stopDaemon();

    // At start-up the flag comes from the file; only 1 enables the rail.
    const struct {
        // The 2 is a flag that is set but not equal to 1, and it must leave the rail off. The
        // expected count is 1 and not 2 for the second row, because each restart begins a new
        // count.
        int flag;
        int reports;
    } restarts[] = {{2, 0}, {1, 1}};
    for (const auto& r : restarts) {
        SCOPED_TRACE(r.flag);
        setGroundAxleInFile(r.flag);
        start();
        if (HasFatalFailure()) return;
        const Json::Value report = userReport();
        EXPECT_EQ(railReports(), r.reports);
        // The y value alone tells the two apart, since the rail shifts it by 100 while the
        // tolerance is 1e-6.
        const Json::Value& expected = r.reports == 1 ? railed : plain;
        EXPECT_NEAR(report["pos"][1].asDouble(), expected["pos"][1].asDouble(), 1e-6);
        pendant.disconnect();
        stopDaemon();
    }
}

// A scripted laser sensor: a pymodbus server on loopback that records every register write.
class SensorPeer {
public:
    // Only starts the process; ready() must have succeeded before the daemon is pointed at the
    // port. The record file receives the peer's writes, and the optional presets are JSON that
    // maps a register address to the values from there on.
    SensorPeer(const std::string& record, const std::string& presets) : m_record(record)
    {
        m_port = mbtest::freeTcpPort();
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         std::string(ROBOT_SOURCE_DIR) + "/tests/seam/peers/laser_sensor_peer.py",
                                         std::to_string(m_port), record};
        if (!presets.empty()) argv.push_back(presets);
        m_pid = mbtest::spawnProcess(argv, record + ".out");
    }
    ~SensorPeer() { mbtest::stopProcess(m_pid); }
    // Needs both signs, the listening port and the "ready" line in the record. The pid is tested
    // first, so a process that could not be started fails at once and does not use up the two
    // waits of 30 seconds.
    bool ready()
    {
        return m_pid > 0 && mbtest::listensWithin(m_port, 30000) &&
               daemontest::waitFor([&] { return testsupport::readFile(m_record).find("ready") != std::string::npos; },
                                   30000);
    }
    int port() const { return m_port; }
    // What the peer printed: a failed start's reason.
    std::string output() const { return testsupport::readFile(m_record + ".out"); }
    // The writes so far, "FUNCTION ADDRESS VALUES", in order.
    std::vector<std::string> writes() const
    {
        // The record is read from the beginning on each call, so the list always covers the whole
        // life of the peer. Tests that want the newest writes compare sizes or take the end of the
        // list.
        std::vector<std::string> out;
        std::istringstream in(testsupport::readFile(m_record));
        for (std::string line; std::getline(in, line);)
            if (line != "ready") out.push_back(line);
        return out;
    }
    // Satisfied by n or more writes. A caller that needs an exact sequence still has to compare
    // the list afterwards.
    bool waitWrites(size_t n) const
    {
        return daemontest::waitFor([&] { return writes().size() >= n; }, kWaitMs);
    }

private:
    std::string m_record;
    int m_port = 0;
    pid_t m_pid = 0;
};

// One sensor maker with what its registers hold and what the daemon is expected to write. valid
// tells whether recording a point should succeed; x and z are the readings after scaling and are
// looked at only if it does.
struct MakerCase {
    const char* vendor;
    const char* presets;
    // Writes of the switching on, the time block of 省工智能 as "time".
    std::vector<std::string> switchOn;
    bool valid;
    double x;
    double z;
    std::vector<std::string> switchOff;
};

bool sameWrites(const std::vector<std::string>& got, const std::vector<std::string>& want)
{
    // Without this check a surplus write would go unnoticed, and a missing one would make the loop
    // read past the end of got.
    if (got.size() != want.size()) return false;
    // An expected "time" stands for any write of function 16 to address 32 with three commas, that
    // is four values; rfind with position 0 tests only the beginning of the text. All other
    // entries must match exactly.
    for (size_t i = 0; i < got.size(); ++i) {
        // The clock block's values change from write to write.
        if (want[i] == "time" ? got[i].rfind("16 32 ", 0) != 0 || std::count(got[i].begin(), got[i].end(), ',') != 3
                              : got[i] != want[i])
            return false;
    }
    return true;
}

std::string joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& x : v) s += x + "; ";
    return s;
}

class SeamSensorDaemon : public SeamDaemon {
protected:
    // Starts from the valid settings, so only the members set here differ. The scale factor is
    // fixed at 0.1 because the expected readings in the maker table are worked out with it.
    Json::Value laserRequest(int fileNum, const std::string& vendor, int port, const std::string& ip = "127.0.0.1")
    {
        Json::Value r = request(R"({"robot":1})", "laserParam", validLaser());
        r["fileNum"] = fileNum;
        r["laserParam"]["vendor"] = vendor;
        r["laserParam"]["port"] = port;
        r["laserParam"]["ip"] = ip;
        r["laserParam"]["scaleFactor"] = 0.1;
        // The peer is a process at normal priority: on two cores busy with real-time daemons it
        // answers a second and more late, and a write that times out is written again.
        r["laserParam"]["responseTimeout"] = 5.0;
        return r;
    }
    // extra is inserted before the closing brace and has to bring its own leading comma: with
    // fileNum 11 and ,"pointNum":2 the result is {"robot":1,"fileNum":11,"pointNum":2}.
    static std::string numberRequest(int fileNum, const char* extra = "")
    {
        return R"({"robot":1,"fileNum":)" + std::to_string(fileNum) + extra + "}";
    }
};

// Takes each maker through the whole life of a link: store the settings, connect, record a point,
// disconnect, and then try to use the closed link. The scripted peer shows what was really
// written, and the replies show how its registers were understood.
TEST_F(SeamSensorDaemon, EachMakersRegistersSwitchTheSensorAndCarryTheSeam)
{
    start();
    if (HasFatalFailure()) return;
    ask(0x4131, numberRequest(1), 0x4132);
    // Registers are scaled by 0.1 and read as signed 16-bit numbers: 1234 gives 123.4, and 64969 -
    // 65536 = -567 gives -56.7. The 中科宏伟 rows take the first and third value, 1000 and 3000, as
    // 100 and 300; they differ only in the last register, where 6 gives a valid reading and 5 does
    // not.
    const MakerCase cases[] = {
        {"通用", R"({"16":[1,0,1234,64969]})", {"6 1 1", "6 2 1", "6 0 1"}, true, 123.4, -56.7, {"6 2 0", "6 1 0"}},
        {"睿牛", R"({"16":[1,0,1234,64969]})", {"6 1 1", "6 2 1", "6 0 1"}, true, 123.4, -56.7, {"6 2 0", "6 1 0"}},
        {"全视智能",
         R"({"2":[255,1234,64969,0,0]})",
         {"16 256 255", "16 257 255", "16 258 1"},
         true,
         123.4,
         -56.7,
         {"16 257 0", "16 256 0"}},
        {"省工智能",
         R"({"16":[1,0,1234,64969]})",
         {"6 1 1", "time", "6 2 1", "6 0 1"},
         true,
         123.4,
         -56.7,
         {"6 2 0", "6 1 0"}},
        {"创想",
         R"({"0":[1234,64969,10,20,256]})",
         {"6 4 255", "6 5 255", "6 6 1"},
         true,
         123.4,
         -56.7,
         {"6 5 0", "6 4 0"}},
        {"中科宏伟",
         R"({"19":[1000,2000,3000,4,5,6,6]})",
         {"6 16 22", "6 17 22", "6 18 1"},
         true,
         100,
         300,
         {"6 17 24", "6 16 24"}},
        {"中科宏伟",
         R"({"19":[1000,2000,3000,4,5,6,5]})",
         {"6 16 22", "6 17 22", "6 18 1"},
         false,
         0,
         0,
         {"6 17 24", "6 16 24"}},
    };
    int fileNum = 10;
    for (const MakerCase& c : cases) {
        SCOPED_TRACE(std::string(c.vendor) + " " + c.presets);
        // The makers use the sets 11 to 17, one each. Every row thus starts with no recorded
        // points and no link, and has a record file of its own.
        ++fileNum;
        SensorPeer peer(path("sensor" + std::to_string(fileNum) + ".txt"), c.presets);
        ASSERT_TRUE(peer.ready()) << peer.output();
        EXPECT_TRUE(codesOf(0x4130, compact(laserRequest(fileNum, c.vendor, peer.port()))).empty());
        size_t mark = pendant.count();
        const Json::Value shown = ask(0x4140, numberRequest(fileNum), 0x4141);
        EXPECT_EQ(shown["recordResult"]["point2"], Json::Value(false));
        // The message on connecting must be 0x6364 and come first; further messages are allowed.
        // Compare 0x6363 below, which is given when there is no link.
        std::vector<Json::Value> msgs = messagesSince(mark);
        ASSERT_FALSE(msgs.empty());
        EXPECT_EQ(msgs[0]["code"].asInt(), 0x6364);
        // The answer to the connect request does not prove that the peer has already recorded all
        // writes, so the list is compared only after the expected number has arrived.
        ASSERT_TRUE(peer.waitWrites(c.switchOn.size()));
        EXPECT_TRUE(sameWrites(peer.writes(), c.switchOn)) << joined(peer.writes());
        EXPECT_EQ(ask(0x4131, numberRequest(fileNum), 0x4132)["laserParam"]["netstate"], Json::Value(true));

        // Has a longer limit than the other queries, because the daemon has to read the sensor
        // before it can answer and its own response time-out is set to 5 seconds here.
        const Json::Value recorded = ask(0x4142, numberRequest(fileNum, R"(,"pointNum":2)"), 0x4143, 20000);
        EXPECT_EQ(recorded["recordResult"], Json::Value(c.valid));
        EXPECT_EQ(recorded["pointNum"].asInt(), 2);
        if (c.valid) {
            // Point 2 is stored in two halves that belong together: the scaled reading under
            // sensor2 and the robot's pose, 7 values, under point2.
            EXPECT_TRUE(savedFile("lasertrack.json", [&](const Json::Value& v) {
                const Json::Value& cal = v["robot1"][std::to_string(fileNum)]["sensorCalibration"];
                return cal["recordResult"]["point2"] == Json::Value(true) &&
                       std::fabs(cal["sensor2"]["x"].asDouble() - c.x) < 1e-9 &&
                       std::fabs(cal["sensor2"]["z"].asDouble() - c.z) < 1e-9 && cal["point2"].size() == 7;
            }));
        }
        // The switching-off writes are waited for relative to this count. Their order is the
        // reverse of the first two switching-on writes, and only the last two entries of the
        // record are compared with them.
        const size_t before = peer.writes().size();
        EXPECT_TRUE(codesOf(0x4148, numberRequest(fileNum)).empty());
        ASSERT_TRUE(peer.waitWrites(before + 2));
        const std::vector<std::string> all = peer.writes();
        std::vector<std::string> off(all.end() - 2, all.end());
        EXPECT_TRUE(sameWrites(off, c.switchOff)) << joined(all);
        EXPECT_EQ(ask(0x4131, numberRequest(fileNum), 0x4132)["laserParam"]["netstate"], Json::Value(false));
        // Not connected: no request reaches the sensor.
        mark = pendant.count();
        EXPECT_EQ(ask(0x4142, numberRequest(fileNum, R"(,"pointNum":3)"), 0x4143)["recordResult"], Json::Value(false));
        msgs = messagesSince(mark);
        ASSERT_FALSE(msgs.empty());
        EXPECT_EQ(msgs[0]["code"].asInt(), 0x6363);
        EXPECT_TRUE(codesOf(0x4148, numberRequest(fileNum)).empty());
        // The size is unchanged after both a recording and a second disconnect on the closed link,
        // so neither of them wrote to the sensor.
        EXPECT_EQ(peer.writes().size(), all.size());
    }
    pendant.disconnect();
    stopDaemon();
}

// Covers how a link ends or fails to come up: changed settings, a port where nobody listens and a
// maker that cannot be connected here.
TEST_F(SeamSensorDaemon, AddressChangesDisconnectAndRefusalsAreReported)
{
    start();
    if (HasFatalFailure()) return;
    ask(0x4131, numberRequest(1), 0x4132);
    SensorPeer peer(path("sensor.txt"), R"({"16":[1,0,10,20]})");
    ASSERT_TRUE(peer.ready()) << peer.output();
    Json::Value settings = laserRequest(2, "通用", peer.port());
    EXPECT_TRUE(codesOf(0x4130, compact(settings)).empty());
    ask(0x4140, numberRequest(2), 0x4141);
    // The checks below look for a link that stays or ends, which means nothing unless it exists
    // first, hence the ASSERT.
    ASSERT_EQ(ask(0x4131, numberRequest(2), 0x4132)["laserParam"]["netstate"], Json::Value(true));
    // A new period keeps the link, a new address ends it.
    settings["laserParam"]["timePeriod"] = 80;
    EXPECT_TRUE(codesOf(0x4130, compact(settings)).empty());
    EXPECT_EQ(ask(0x4131, numberRequest(2), 0x4132)["laserParam"]["netstate"], Json::Value(true));
    // Only the address changes, with the port kept. The daemon gives up the old link when it
    // stores this, and netstate stays false until a new connect request.
    settings["laserParam"]["ip"] = "127.0.0.2";
    EXPECT_TRUE(codesOf(0x4130, compact(settings)).empty());
    EXPECT_EQ(ask(0x4131, numberRequest(2), 0x4132)["laserParam"]["netstate"], Json::Value(false));

    // Nobody listens: the connection is refused and reported.
    const int closedPort = mbtest::freeTcpPort();
    EXPECT_TRUE(codesOf(0x4130, compact(laserRequest(3, "通用", closedPort))).empty());
    size_t mark = pendant.count();
    // The answer 0x4141 comes even when the connection fails, so it cannot serve as proof of
    // success; the failure is told by the operator message.
    ask(0x4140, numberRequest(3), 0x4141);
    std::vector<Json::Value> msgs = messagesSince(mark);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0]["code"].asInt(), 0x6363);

    // The maker with a link of its own has none here.
    EXPECT_TRUE(codesOf(0x4130, compact(laserRequest(4, "锐博视", peer.port()))).empty());
    mark = pendant.count();
    ask(0x4140, numberRequest(4), 0x4141);
    msgs = messagesSince(mark);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0]["code"].asInt(), 0x6366);
    EXPECT_EQ(codesOf(0x4145, numberRequest(4)), std::vector<int>{0x6366});
    pendant.disconnect();
    stopDaemon();
}

// Seven calibration points generated from a known sensor frame: point 1 on the feature where
// the robot stands, the others see it at readings (x, z) with point 1's orientation.
struct CalibrationSet {
    // Row k holds calibration point k + 1: position in 0 to 2, angles in 3 to 5 and a seventh
    // value that is carried along unchanged. reading and recorded use the same index.
    double pose[7][7];
    double reading[7][2];
    bool recorded[7];
};

// The sensor's frame as seen from the robot's hand: A is the direction of the reading x, B that of
// the reading z, and T the offset of the sensor. A and B must be unit vectors at right angles,
// here 0.36 + 0.64 = 1 and A * B = 0, or the calculation could not return them as columns of a
// rotation.
const double kSensorA[3] = {0.6, 0.0, 0.8};
const double kSensorB[3] = {0.0, 1.0, 0.0};
const double kSensorT[3] = {10.0, -20.0, 60.0};

// Works backwards from the known frame: the feature stays at the home position, and each pose is
// placed so that the sensor would see the feature at the given reading. A correct calibration of
// these points must give kSensorA, kSensorB and kSensorT back.
CalibrationSet makeCalibrationSet(const Json::Value& home, const double readings[7][2])
{
    const RobotModel model("Robot_A", "XYZ", R_GENERAL_6S, 1000.0, 1.0, 1.0, 1.0);
    const Matrix3 r = model.eulerToRotMatrix(home[3].asDouble(), home[4].asDouble(), home[5].asDouble());
    CalibrationSet c{};
    for (int k = 0; k < 7; ++k) {
        c.recorded[k] = true;
        c.reading[k][0] = readings[k][0];
        c.reading[k][1] = readings[k][1];
        double d[3];
        // d is the feature as seen from the hand. For point 1 it is 0, as the robot itself stands
        // on the feature. For the reading (5, 40) it is (0.6 * 5 + 10, 40 - 20, 0.8 * 5 + 60) =
        // (13, 20, 64).
        for (int j = 0; j < 3; ++j)
            d[j] = k == 0 ? 0.0 : kSensorA[j] * readings[k][0] + kSensorB[j] * readings[k][1] + kSensorT[j];
        for (int j = 0; j < 7; ++j) c.pose[k][j] = home[j].asDouble();
        // Turns d into the base frame and steps back by it, so that position plus r * d is the
        // feature for every point.
        for (int j = 0; j < 3; ++j) c.pose[k][j] -= r(j, 0) * d[0] + r(j, 1) * d[1] + r(j, 2) * d[2];
    }
    return c;
}

// Brings a set into the form of the craft file, where points are numbered from 1. The matrices are
// zero and calibrated is false, so a later true or a filled matrix can only come from the daemon's
// calculation.
Json::Value calibrationBlock(const CalibrationSet& c)
{
    Json::Value b;
    for (int k = 1; k <= 7; ++k) {
        const std::string n = std::to_string(k);
        for (int j = 0; j < 7; ++j) b["point" + n].append(c.pose[k - 1][j]);
        b["sensor" + n]["x"] = c.reading[k - 1][0];
        b["sensor" + n]["z"] = c.reading[k - 1][1];
        b["recordResult"]["point" + n] = c.recorded[k - 1];
    }
    b["calibrated"] = false;
    for (int i = 0; i < 9; ++i) b["matrix_r"].append(0.0);
    for (int i = 0; i < 3; ++i) b["matrix_t"].append(0.0);
    return b;
}

// Writes five calibration sets into the file between two runs of the daemon: one good and four
// that must be refused. The good result is compared with the frame it was generated from and also
// with an independent least-squares solution.
TEST_F(SeamDaemon, HandEyeCalibrationFromRecordedPointsMatchesTheLeastSquaresReference)
{
    start();
    if (HasFatalFailure()) return;
    // The points are built around the place where the robot really stands. This run also creates
    // the laser file and is then stopped, so that the file can be edited without the daemon
    // writing to it.
    const Json::Value home = ask(0x7012, R"({"robot":1,"coord":1})", 0x7013)["pos"];
    ASSERT_EQ(home.size(), 7u);
    ask(0x4131, R"({"robot":1,"fileNum":1})", 0x4132);
    pendant.disconnect();
    stopDaemon();

    const double readings[7][2] = {{0, 0}, {5, 40}, {-8, 25}, {12, 30}, {-3, 38}, {7, 22}, {0, 35}};
    // The readings 2, 4 and 7 lie on one line, z = 10 + 2x: (0, 10), (10, 30) and (20, 50). That
    // is enough for the refusal 0x6369, although the other points are spread out.
    const double inLine[7][2] = {{0, 0}, {0, 10}, {-8, 25}, {10, 30}, {-3, 38}, {7, 22}, {20, 50}};
    const CalibrationSet good = makeCalibrationSet(home, readings);
    // Both shift the x position of point 3 away from what its reading calls for, one to either
    // side. The error check must therefore catch deviations of both signs, and both are refused
    // with 0x636a.
    CalibrationSet plus = good, minus = good, missing = good;
    plus.pose[2][0] += 1.5;
    minus.pose[2][0] -= 3.0;
    // Index 4 is point 5, the number that the refusal must name further down.
    missing.recorded[4] = false;
    Json::Value file;
    ASSERT_TRUE(readJson(seamPath("lasertrack.json"), file));
    // The sets 5 to 9 come into being here with nothing but this block; their laser settings and
    // tables stay absent, and the calibration has to work without them.
    file["robot1"]["5"]["sensorCalibration"] = calibrationBlock(good);
    file["robot1"]["6"]["sensorCalibration"] = calibrationBlock(makeCalibrationSet(home, inLine));
    file["robot1"]["7"]["sensorCalibration"] = calibrationBlock(plus);
    file["robot1"]["8"]["sensorCalibration"] = calibrationBlock(minus);
    file["robot1"]["9"]["sensorCalibration"] = calibrationBlock(missing);
    ASSERT_TRUE(writeJson(seamPath("lasertrack.json"), file));

    // The reference: numpy/scipy least squares over all six views.
    const RobotModel model("Robot_A", "XYZ", R_GENERAL_6S, 1000.0, 1.0, 1.0, 1.0);
    // The reference script gets positions, readings and rotation matrices, the latter as nine
    // values row by row. Handing over matrices and not angles keeps the Euler convention out of
    // the comparison.
    Json::Value input;
    for (int k = 0; k < 7; ++k) {
        Json::Value p, r, s;
        for (int j = 0; j < 3; ++j) p.append(good.pose[k][j]);
        const Matrix3 m = model.eulerToRotMatrix(good.pose[k][3], good.pose[k][4], good.pose[k][5]);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r.append(m(i, j));
        s.append(good.reading[k][0]);
        s.append(good.reading[k][1]);
        input["pose"].append(p);
        input["rot"].append(r);
        input["reading"].append(s);
    }
    ASSERT_TRUE(writeJson(path("calib_input.json"), input));
    const std::string out = path("calib_reference.txt");
    // The script's output goes into the file that is parsed next, so the test must wait for its
    // end and for exit status 0 before reading it.
    ASSERT_EQ(
        mbtest::waitExit(mbtest::spawnProcess({"/usr/bin/python3",
                                               std::string(ROBOT_SOURCE_DIR) + "/tests/seam/peers/calib_reference.py",
                                               path("calib_input.json")},
                                              out),
                         60000),
        0)
        << testsupport::readFile(out);
    const Json::Value reference = parse(testsupport::readFile(out));
    ASSERT_EQ(reference["matrix_r"].size(), 9u) << testsupport::readFile(out);

    start();
    if (HasFatalFailure()) return;
    EXPECT_EQ(ask(0x4145, R"({"robot":1,"fileNum":5})", 0x4146)["result"], Json::Value(true));
    EXPECT_EQ(ask(0x4149, R"({"robot":1,"fileNum":5})", 0x414a)["laserCalibrated"], Json::Value(true));
    // Row by row, with A, A x B and B as the columns. With the values above the rows are (0.6,
    // -0.8, 0), (0, 0, 1) and (0.8, 0.6, 0).
    const double rows[9] = {kSensorA[0], kSensorA[1] * kSensorB[2] - kSensorA[2] * kSensorB[1], kSensorB[0],
                            kSensorA[1], kSensorA[2] * kSensorB[0] - kSensorA[0] * kSensorB[2], kSensorB[1],
                            kSensorA[2], kSensorA[0] * kSensorB[1] - kSensorA[1] * kSensorB[0], kSensorB[2]};
    Json::Value stored;
    // Waits for the calibrated flag and keeps the block that had it, so the matrices checked below
    // come from the same state of the file.
    ASSERT_TRUE(savedFile("lasertrack.json", [&](const Json::Value& v) {
        stored = v["robot1"]["5"]["sensorCalibration"];
        return stored["calibrated"] == Json::Value(true);
    }));
    for (Json::ArrayIndex i = 0; i < 9; ++i) {
        EXPECT_NEAR(stored["matrix_r"][i].asDouble(), rows[i], 1e-6) << i;
        EXPECT_NEAR(stored["matrix_r"][i].asDouble(), reference["matrix_r"][i].asDouble(), 1e-6) << i;
    }
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        EXPECT_NEAR(stored["matrix_t"][i].asDouble(), kSensorT[i], 1e-6) << i;
        EXPECT_NEAR(stored["matrix_t"][i].asDouble(), reference["matrix_t"][i].asDouble(), 1e-6) << i;
    }

    // Refused calculations store nothing.
    const struct {
        // A param of -1 means that the message's parameters are not checked. Set 9 lacks point 5,
        // and its message must carry exactly that number.
        int fileNum;
        int message;
        int param;
    } refused[] = {{6, 0x6369, -1}, {7, 0x636a, -1}, {8, 0x636a, -1}, {9, 0x6368, 5}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.fileNum);
        const std::string req = R"({"robot":1,"fileNum":)" + std::to_string(r.fileNum) + "}";
        const size_t mark = pendant.count();
        EXPECT_EQ(ask(0x4145, req, 0x4146)["result"], Json::Value(false));
        const std::vector<Json::Value> msgs = messagesSince(mark);
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0]["code"].asInt(), r.message);
        if (r.param >= 0) {
            EXPECT_EQ(msgs[0]["param"], parse("[" + std::to_string(r.param) + "]"));
        }
        EXPECT_EQ(ask(0x4149, req, 0x414a)["laserCalibrated"], Json::Value(false));
    }
    // Moving to a point that was not recorded; points outside 1..7 do nothing at all.
    EXPECT_EQ(codesOf(0x4144, R"({"robot":1,"fileNum":9,"pointNum":5})"), std::vector<int>{0x6368});
    for (const char* point : {"0", "8"}) {
        // Closes the JSON object that the two requests below leave open, so that both send the
        // same point number.
        const std::string extra = std::string(R"(,"pointNum":)") + point + "}";
        const size_t mark = pendant.count();
        EXPECT_TRUE(codesOf(0x4144, std::string(R"({"robot":1,"fileNum":9)") + extra).empty()) << point;
        EXPECT_TRUE(codesOf(0x4142, std::string(R"({"robot":1,"fileNum":9)") + extra).empty()) << point;
        // Both requests have been handled by now, as codesOf() waits for a later answer. An
        // unanswered recording is therefore really ignored and not just slow.
        EXPECT_EQ(framesSince(0x4143, mark), 0) << point;
    }
    // Point 1 is recorded without the sensor: there is no link at all.
    const Json::Value first = ask(0x4142, R"({"robot":1,"fileNum":12,"pointNum":1})", 0x4143);
    EXPECT_EQ(first["recordResult"], Json::Value(true));
    EXPECT_TRUE(savedFile("lasertrack.json", [&](const Json::Value& v) {
        const Json::Value& cal = v["robot1"]["12"]["sensorCalibration"];
        // The reading of point 1 is stored as 0.0, and the position is the home position from the
        // first run, as the robot has not moved since.
        return cal["recordResult"]["point1"] == Json::Value(true) && cal["sensor1"]["x"] == Json::Value(0.0) &&
               std::fabs(cal["point1"][0].asDouble() - home[0].asDouble()) < 1e-6;
    }));
    pendant.disconnect();
    stopDaemon();
}

// Records where the robot stands, sends it away with a job and lets the calibration move bring it
// back. The job file has to be in place before the daemon starts, and each motion has its own
// requirements of mode, servo and deadman.
TEST_F(SeamDaemon, TheCalibrationMoveTakesTheRobotToARecordedPointAndEndsThere)
{
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/AWAY.JBR"),
                               "//DIR\n//JOB\n//NAME AWAY\n//POS\n///NPOS 1,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                               "P001 = 0,0,0,0,0,0,0,20,15,25,10,30,0,0\n"
                               "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                               "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                               "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\nEND\n"));
    start();
    if (HasFatalFailure()) return;
    const auto basePose = [&] { return ask(0x2a02, R"({"robot":1,"coord":1})", 0x2a03)["pos"]; };
    // Allows 0.2 on each of the three positions and 0.01 on each of the three angles. A reply with
    // fewer than six values counts as not near, so a failed query cannot end a wait.
    const auto near = [](const Json::Value& a, const Json::Value& b) {
        if (a.size() < 6 || b.size() < 6) return false;
        for (Json::ArrayIndex i = 0; i < 6; ++i)
            if (std::fabs(a[i].asDouble() - b[i].asDouble()) > (i < 3 ? 0.2 : 0.01)) return false;
        return true;
    };
    // Point 1 takes the robot's place without a sensor reading.
    const Json::Value recorded = basePose();
    ASSERT_GE(recorded.size(), 6u);
    ASSERT_EQ(ask(0x4142, R"({"robot":1,"fileNum":3,"pointNum":1})", 0x4143)["recordResult"], Json::Value(true));

    // A job takes the robot away from it.
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, kWaitMs));
    ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    // A new mark, so that servo reports caused by the mode change and the servo request are not
    // taken for those of the job. Status 2 shows that the job runs and 0 that it has ended.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"AWAY","suffixname":".JBR","line":1,"index":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(2), kWaitMs)) << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(0), 60000)) << logSinceLaunch();
    const Json::Value away = basePose();
    // If the job had not moved the robot, the return to the recorded point would be found without
    // any motion, and the test would prove nothing.
    ASSERT_FALSE(near(away, recorded)) << logSinceLaunch();

    // In teach mode with the servo on and the deadman held, the move goes back to the point.
    mark = pendant.count();
    // The order is mode 0, servo request, deadman; only when status 3 has been reported is the
    // move sent.
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 0; }, kWaitMs));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(3), kWaitMs)) << logSinceLaunch();
    // From here to the end of the test no operator message may come, so the whole return move is
    // covered by the check at the end.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x4144, R"({"robot":1,"fileNum":3,"pointNum":1})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return near(basePose(), recorded); }, 60000))
        << compact(basePose()) << " " << compact(recorded) << "\n"
        << logSinceLaunch();
    // It stays there: the move has ended at the point, not passed through it.
    Json::Value last = basePose();
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            // Compares two successive poses: all six values near each other and x equal to within
            // 1e-6. last is renewed on every poll, so a slow approach keeps failing until the
            // robot really stands, and the final check then uses the resting pose.
            const Json::Value now = basePose();
            const bool still = near(now, last) && std::fabs(now[0].asDouble() - last[0].asDouble()) < 1e-6;
            last = now;
            return still;
        },
        30000));
    EXPECT_TRUE(near(last, recorded)) << compact(last) << " " << compact(recorded);
    EXPECT_TRUE(messagesSince(mark).empty()) << logSinceLaunch();
    pendant.disconnect();
    stopDaemon();
}

}  // namespace
