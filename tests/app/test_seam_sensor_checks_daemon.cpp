// What the seam craft refuses through the running controller: a laser search or track on a
// sensor without its hand-eye calibration, a move to a calibration point outside teach mode
// with the servo on and the deadman held (told to the pendant), laser tables whose members have
// the wrong type, and a tracking sensitivity out of its range.
#include <json/value.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "laser_sensor_entry.h"
#include "sample_cell_daemon.h"
#include "seam_daemon_peers.h"

namespace seamchecks {

using daemontest::compact;
using daemontest::kWaitMs;
using daemontest::parse;
using daemontest::PendantSession;

// Logged at the end of robot 1's run. The log keeps growing, so runJob looks for one more of these
// lines than before, not for the line itself.
const char* const kRunEnded = "机器人1循环运行作业文件结束";

// Looks from index mark on for the first 0x2b03 frame with the given code. The caller takes mark
// from pendant.count() before it acts, so a message from an earlier case cannot match. When
// nothing matches, found is left as it was.
bool messageAmong(const std::vector<pendanttest::Frame>& all, size_t mark, int code, Json::Value* found = nullptr)
{
    for (size_t i = mark; i < all.size(); ++i) {
        if (all[i].command != 0x2b03) continue;
        const Json::Value v = parse(all[i].data);
        if (v["code"].asInt() != code) continue;
        if (found) *found = v;
        return true;
    }
    return false;
}

// Fixture for the jobs on the uncalibrated sensor. Its assertions return only from runJob, so a
// caller has to check HasFatalFailure() afterwards.
class UncalibratedSensorDaemon : public daemontest::RobotdEndToEnd {
protected:
    // Starts the job and waits for its end (a refused start ends it at once).
    void runJob(PendantSession& pendant, const std::string& name)
    {
        // Counted before the start is sent: a refused start can end the job before the wait below
        // first reads the log, and a count taken later would already include that end.
        const int ended = daemontest::occurrences(logSinceLaunch(), kRunEnded);
        ASSERT_TRUE(pendant.send(
            0x2501, std::string(R"({"robot":1,"jobname":")") + name + R"(","suffixname":".JBR","line":1,"index":1})"));
        ASSERT_TRUE(daemontest::waitFor(
            [&] {
                // The wait can last a minute and nothing else is sent from here meanwhile, so each
                // poll also does the pendant's keep-alive.
                pendant.keepAlive();
                return daemontest::occurrences(logSinceLaunch(), kRunEnded) > ended;
            },
            60000))
            << logSinceLaunch();
    }
};

// The sensor file's own default: not calibrated, a zero matrix. Every reading would land on the
// tool point, so the starts are refused before the laser goes on.
TEST_F(UncalibratedSensorDaemon, TrackingAndSearchRefuseToStartOnASensorThatIsNotCalibrated)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    // The peer has to be up first, because its port goes into the settings below, and those have
    // to be on disk before the daemon is launched.
    seamdaemon::ScriptedSensor sensor("laser_sensor_peer.py", path("laser_uncalibrated.txt"),
                                      {R"({"16":[1,0,1234,64969]})"});
    ASSERT_TRUE(sensor.ready()) << sensor.output();
    Json::Value root;
    daemontest::readJson(path("craft/seamtrack/lasertrack.json"), root);
    root["version"] = "1.0.8";
    const double zeros[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    // One array of zeros serves as both the matrix and the offset. The reference returned points
    // into root, so the changes made through it are written with root.
    Json::Value& set = testsupport::setLoopbackLaserSensor(root, 1, sensor.port(), zeros, zeros);
    // Set after the helper has filled the entry, so the flag is false whatever the helper put
    // there.
    set["sensorCalibration"]["calibrated"] = false;
    testsupport::setLaserTrackRecord(set, 1, 0);
    ASSERT_TRUE(seamdaemon::writeLaserFile(path("craft"), root));
    // Both jobs share P003: the search names it as its output point, and the tracking job moves to
    // it.
    const std::string positions = "P003 = 0,0,0,0,0,0,0,10,22,28,0,40,0,0\n";
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/UNCALSRCH.JBR"),
        seamdaemon::cellJob("UNCALSRCH", positions,
                            "SEARCH_START ID = 1 TYPE = 3\nSEARCH_STATIC ID = 1 1 P003 0\nSEARCH_END ID = 1\n")));
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/UNCALTRACK.JBR"),
        seamdaemon::cellJob("UNCALTRACK", positions,
                            "LASERTRACK_ON ID = 1 1 0.2\nMOVL P003 V = 50 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                            "LASERTRACK_OFF ID =  1\n")));

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    runModeServoOn(pendant, pendant.count(), RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    struct Case {
        const char* job;
        const char* refusal;  // the start's failure in the log
        const char* started;  // what a start that went ahead logs
    };
    // The search is known by its own start error, while tracking has only the sensor's message,
    // the same text that is counted for both cases.
    const Case cases[] = {
        {"UNCALSRCH", "寻位1开始错误:-46", "激光寻位1开始操作完成"},
        {"UNCALTRACK", "传感器1尚未标定", "激光跟踪1(绝对式)开始操作完成"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        // The frame mark and the count of refusals are both taken before the run, so that what the
        // first job left behind cannot satisfy the second.
        const size_t mark = pendant.count();
        const int refusals = daemontest::occurrences(logSinceLaunch(), "传感器1尚未标定");
        runJob(pendant, c.job);
        if (HasFatalFailure()) return;
        const std::string log = logSinceLaunch();
        // For the tracking job this count is the real proof. Its refusal text is already in the
        // log from the search job, so the find below would succeed on the old line; only a higher
        // count shows a new refusal.
        EXPECT_GT(daemontest::occurrences(log, "传感器1尚未标定"), refusals) << log;
        EXPECT_NE(log.find(c.refusal), std::string::npos) << log;
        // The whole log may be searched here, since neither job is ever expected to start its
        // laser operation.
        EXPECT_EQ(log.find(c.started), std::string::npos) << log;
        Json::Value message;
        // The message reaches the pendant separately from the log line, so it is waited for and
        // not looked up once. If it never comes, message stays null, its data reads as empty text
        // and the next check fails as well.
        EXPECT_TRUE(daemontest::waitFor([&] { return messageAmong(pendant.frames(), mark, 0x6367, &message); }, 10000))
            << log;
        EXPECT_NE(message["data"].asString().find('1'), std::string::npos) << compact(message);
    }
    EXPECT_EQ(logSinceLaunch().find("修正寻位P003"), std::string::npos) << "a point from an uncalibrated sensor";
    // The instruction after the move would log this. Its absence shows that the tracking job did
    // not run on to its end after the refused start.
    EXPECT_EQ(logSinceLaunch().find("LASERTRACK_OFF (craftId=1)"), std::string::npos) << logSinceLaunch();
    pendant.disconnect();
}

// Fixture for the requests a pendant sends directly. A set request is checked by the inquiry sent
// after it: the reply shows the stored table, and by then the messages about the set are expected
// to be in.
class SeamChecksDaemon : public daemontest::SampleCellPendantTest {
protected:
    // Takes three message commands, 0x2b03 to 0x2b05, where messageAmong takes one, so an exact
    // count also rules out extra messages of the other kinds. It does not wait: callers first
    // complete a request that has a reply.
    std::vector<Json::Value> messagesSince(size_t mark)
    {
        std::vector<Json::Value> out;
        const std::vector<pendanttest::Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command >= 0x2b03 && all[i].command <= 0x2b05) out.push_back(parse(all[i].data));
        return out;
    }
    Json::Value basePose() { return ask(0x2a02, R"({"robot":1,"coord":1})", 0x2a03)["pos"]; }
};

// Members of the wrong type are refused as a value out of range is: the stored table stays.
TEST_F(SeamChecksDaemon, LaserTablesWithMembersOfTheWrongTypeAreRefusedAndNotStored)
{
    start();
    if (HasFatalFailure()) return;
    const Json::Value track =
        parse(R"({"laserTaskId":2,"trackMode":1,"sensitivity":4,"compensateX":1.5,"compensateY":-2,"compensateZ":3,)"
              R"("exceptionHandle":{"type":1,"length":4},"positionHold":{"switchon":true,"time":20},)"
              R"("endPoint":{"frontDistance":60,"backDistance":6}})");
    const Json::Value search = parse(R"({"laserTaskId":3,"storeType":0,"compensateX":0,"compensateY":0,)"
                                     R"("compensateZ":1,"dynamic":{"distance":40,"speed":20,"pointIndex":2}})");
    struct Case {
        const char* name;
        uint16_t code;
        const char* key;
        const char* member;  // a member, or "outer.inner"
        Json::Value value;
    };
    // The cases cover plain members, members inside an object, and objects replaced as a whole by
    // a number or text.
    const Case cases[] = {
        {"sensitivity as text", 0x4136, "trackParam", "sensitivity", "x"},
        {"track mode as a flag", 0x4136, "trackParam", "trackMode", true},
        {"hold switch as text", 0x4136, "trackParam", "positionHold.switchon", "yes"},
        {"exception handling as a number", 0x4136, "trackParam", "exceptionHandle", 3},
        {"store type as text", 0x4139, "searchParam", "storeType", "1"},
        {"point index as an array", 0x4139, "searchParam", "dynamic.pointIndex", parse("[5]")},
        {"dynamic as text", 0x4139, "searchParam", "dynamic", "fast"},
    };
    const char* file = R"({"robot":1,"fileNum":1,"tableid":1})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The set request's code decides the other two: 0x4136 goes with inquiry 0x4137 and reply
        // 0x4138, 0x4139 with 0x413a and 0x413b.
        const bool isTrack = c.code == 0x4136;
        const uint16_t inquiry = isTrack ? 0x4137 : 0x413a, reply = isTrack ? 0x4138 : 0x413b;
        // A valid table first, then the one with the wrong member.
        Json::Value request = parse(file);
        request[c.key] = isTrack ? track : search;
        ASSERT_TRUE(pendant.send(c.code, compact(request)));
        // The table is read back and kept in the daemon's own form, so the later comparison does
        // not depend on how it writes what was sent. The check of laserTaskId below shows that the
        // valid table did arrive.
        const Json::Value before = ask(inquiry, file, reply)[c.key];
        ASSERT_EQ(before["laserTaskId"], request[c.key]["laserTaskId"]) << compact(before);
        const std::string member = c.member;
        // A dotted name is split once: "positionHold.switchon" has its dot at 12 and gives
        // "positionHold" and "switchon". Without a dot the whole member is replaced, so "dynamic"
        // turns from an object into the text "fast".
        const size_t dot = member.find('.');
        if (dot == std::string::npos)
            request[c.key][member] = c.value;
        else
            request[c.key][member.substr(0, dot)][member.substr(dot + 1)] = c.value;
        // Taken after the valid table was set and read back, so only messages that follow the
        // wrong one are counted.
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(c.code, compact(request)));
        const Json::Value stored = ask(inquiry, file, reply);
        EXPECT_EQ(stored[c.key], before) << compact(stored);
        const std::vector<Json::Value> msgs = messagesSince(mark);
        // An assertion and not an expectation, because msgs[0] is read next. It also catches a
        // wrong member that was quietly converted: the flag true converts to 1, which is the track
        // mode already stored.
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0]["code"].asInt(), 0x4005);
    }
    // The reply above shows the table the daemon answers with; this looks at the file as well. The
    // keys follow the request: robot 1, fileNum 1, then table 1 inside trackParam or searchParam.
    Json::Value saved;
    ASSERT_TRUE(daemontest::readJson(path("craft/seamtrack/lasertrack.json"), saved));
    const Json::Value& t = saved["robot1"]["1"]["trackParam"]["1"];
    const Json::Value& s = saved["robot1"]["1"]["searchParam"]["1"];
    // A missing member reads as null, which is neither numeric nor a flag, so a table that was
    // never saved fails here too.
    EXPECT_TRUE(t["sensitivity"].isNumeric() && t["positionHold"]["switchon"].isBool() && s["storeType"].isNumeric() &&
                s["dynamic"]["pointIndex"].isNumeric())
        << compact(saved);
    pendant.disconnect();
    stopDaemon();
}

// The tracking sensitivity sets how hard a correction accelerates: a value outside 1..10 is
// refused as a bad parameter and the stored table stays; the bounds themselves are stored.
TEST_F(SeamChecksDaemon, ATrackingSensitivityOutsideItsRangeIsRefusedAsABadParameter)
{
    start();
    if (HasFatalFailure()) return;
    const char* file = R"({"robot":1,"fileNum":1,"tableid":1})";
    Json::Value request = parse(file);
    request["trackParam"] =
        parse(R"({"laserTaskId":2,"trackMode":1,"sensitivity":4,"compensateX":1.5,"compensateY":-2,"compensateZ":3,)"
              R"("exceptionHandle":{"type":1,"length":4},"positionHold":{"switchon":true,"time":20},)"
              R"("endPoint":{"frontDistance":60,"backDistance":6}})");
    ASSERT_TRUE(pendant.send(0x4136, compact(request)));
    const Json::Value before = ask(0x4137, file, 0x4138)["trackParam"];
    ASSERT_EQ(before["sensitivity"].asInt(), 4) << compact(before);
    struct Case {
        Json::Value sensitivity;
        bool stored;
    };
    // 0 and 11 lie just outside the bounds, 1e300 is a number no int can hold, and 2.5 lies inside
    // the range but is not whole. The accepted 1 and 10 are the bounds themselves.
    const Case cases[] = {{-5, false}, {0, false}, {11, false}, {1e300, false}, {2.5, false}, {1, true}, {10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(compact(c.sensitivity));
        request["trackParam"]["sensitivity"] = c.sensitivity;
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x4136, compact(request)));
        const Json::Value stored = ask(0x4137, file, 0x4138)["trackParam"];
        const std::vector<Json::Value> msgs = messagesSince(mark);
        if (c.stored) {
            EXPECT_EQ(stored["sensitivity"], c.sensitivity) << compact(stored);
            // The text after the check is built only when it fails, that is when msgs has an
            // element, so front() is not called on an empty list.
            EXPECT_TRUE(msgs.empty()) << compact(msgs.front());
            // Back to the table before, for the next case.
            request["trackParam"]["sensitivity"] = 4;
            ASSERT_TRUE(pendant.send(0x4136, compact(request)));
            // Every refused case is compared with before, so an accepted one has to leave exactly
            // that table behind, not just the old sensitivity.
            ASSERT_EQ(ask(0x4137, file, 0x4138)["trackParam"], before);
            continue;
        }
        EXPECT_EQ(stored, before) << compact(stored);
        ASSERT_EQ(msgs.size(), 1u);
        const Json::Value& param = msgs[0]["param"];
        // A value out of range has its own code, unlike the 0x4005 for a member of the wrong type.
        EXPECT_EQ(msgs[0]["code"].asInt(), 0x63b4) << compact(msgs[0]);
        // Checked before the entries are read: the size is unsigned, so size() - 1 would wrap
        // round on an empty list.
        ASSERT_TRUE(param.isArray() && !param.empty()) << compact(msgs[0]);
        // The first entry names the refused request and the last the kind of error. The last is
        // found from the size, so entries between them do not matter.
        EXPECT_EQ(param[0].asInt(), 0x4136);
        EXPECT_EQ(param[param.size() - 1].asInt(), 2) << "a parameter error";
    }
    pendant.disconnect();
    stopDaemon();
}

// A move to a calibration point is a move from the pendant: in run mode with the servo on, and in
// teach mode without the deadman, it is refused and the robot stays where it is.
TEST_F(SeamChecksDaemon, TheCalibrationPointMoveIsRefusedOutsideTeachModeWithTheDeadmanHeld)
{
    // The job takes the arm away from the calibration point recorded below. If the arm stayed
    // there, a move that was wrongly carried out would not change the pose.
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/AWAY.JBR"),
                               "//DIR\n//JOB\n//NAME AWAY\n//POS\n///NPOS 1,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                               "P001 = 0,0,0,0,0,0,0,20,15,25,10,30,0,0\n"
                               "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                               "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                               "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\nEND\n"));
    start();
    if (HasFatalFailure()) return;
    // Compares x, y and z one by one, not the distance between the points, and leaves out the
    // orientation. A pose with fewer than six values is near nothing, so an empty reply cannot
    // pass for a robot that stayed in place.
    const auto near = [](const Json::Value& a, const Json::Value& b, double mm) {
        if (a.size() < 6 || b.size() < 6) return false;
        for (Json::ArrayIndex i = 0; i < 3; ++i)
            if (std::fabs(a[i].asDouble() - b[i].asDouble()) > mm) return false;
        return true;
    };
    // Read just before the point is recorded, with no move between, so this is also the pose that
    // a move to the calibration point would go to.
    const Json::Value recorded = basePose();
    ASSERT_EQ(ask(0x4142, R"({"robot":1,"fileNum":3,"pointNum":1})", 0x4143)["recordResult"], Json::Value(true));

    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, kWaitMs));
    ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    // Marked anew right before the start, so that status frames from the mode change and the servo
    // request are not taken for the job's.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"AWAY","suffixname":".JBR","line":1,"index":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(2), kWaitMs)) << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(0), 60000)) << logSinceLaunch();
    const Json::Value away = basePose();
    // At least one axis has to differ by more than 0.2 mm, well above the 0.01 mm allowed later
    // for standing still.
    ASSERT_FALSE(near(away, recorded, 0.2)) << logSinceLaunch();

    const char* const refused = "传感器标定点1的运动只在示教模式下伺服开且握住使能开关时进行";
    // The log is read from the launch on, so refusals is the running total to reach: 1 for the
    // first call and 2 for the second. With 1 again, the second call would pass on the first one's
    // line.
    const auto refusedWhereItIs = [&](const char* when, int refusals) {
        SCOPED_TRACE(when);
        const size_t asked = pendant.count();
        ASSERT_TRUE(pendant.send(0x4144, R"({"robot":1,"fileNum":3,"pointNum":1})"));
        EXPECT_TRUE(daemontest::waitFor(
            [&] {
                pendant.keepAlive();
                return daemontest::occurrences(logSinceLaunch(), refused) >= refusals;
            },
            kWaitMs))
            << logSinceLaunch();
        // A move would have begun by the time two more requests are answered.
        basePose();
        EXPECT_TRUE(near(basePose(), away, 0.01)) << compact(basePose()) << " " << compact(away);
        // The pendant is told why, in the refusal of the request.
        const std::vector<Json::Value> msgs = messagesSince(asked);
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0]["code"].asInt(), 0x63b4) << compact(msgs[0]);
        // The code is the one used for a bad parameter too; the first entry of param ties it to
        // this move request, 0x4144.
        EXPECT_EQ(msgs[0]["param"][0].asInt(), 0x4144) << compact(msgs[0]);
        EXPECT_NE(msgs[0]["data"].asString().find(refused), std::string::npos) << compact(msgs[0]);
    };
    // Run mode, the servo on and ready.
    refusedWhereItIs("run mode", 1);
    // Teach mode, the servo on, no deadman.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 0; }, kWaitMs));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    // The servo status is awaited before the move is asked for, so that the missing deadman is the
    // condition left to refuse it.
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), kWaitMs)) << logSinceLaunch();
    refusedWhereItIs("teach mode without the deadman", 2);
    pendant.disconnect();
    stopDaemon();
}

}  // namespace seamchecks
