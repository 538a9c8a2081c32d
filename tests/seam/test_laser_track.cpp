// The laser seam tracker against a scripted Modbus sensor on loopback and a scripted robot: the
// absolute mode plans a straight move to each path point up to the programmed length, the
// incremental mode turns a reading into a tool-frame correction, the starts and tracked moves
// that fail say why, and the reading and status tasks wait and give up as the period says.
#include <json/value.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../interpreter/fake_run_host.h"
#include "../remote/test_modbus_peers.h"
#include "../robot/arm_robot_fixture.h"
#include "foundation/tasks/ms_clock.h"
#include "interpolation/axis_point_set.h"
#include "laser_sensor_entry.h"
#include "pendant_recorder.h"
#include "platform/os_clock.h"
#include "robot/robot_table.h"
#include "seam/laser_sensor.h"
#include "seam/laser_track.h"
#include "seam/param_sets.h"
#include "seam/seam_files.h"
#include "temp_dir.h"

namespace {

using SeamSpace::LaserTrack;
using SeamSpace::TrackPoint;

// Register counts for one millimetre, the inverse of the link's scale: 3 mm is sent as 30 and read
// back as 30 * 0.1.
constexpr int kTrackRegisterPerMm = 10;  // scale factor 0.1

// A robot whose tool frame is the base frame and whose joints are its pose; it stands where
// the test puts it.
class TrackScriptedRobot : public SeamSpace::TrackRobot {
public:
    // Sets the first six values; the seventh stays 0. The lock is there because a tracked move may
    // plan on one thread while the pose is read on another.
    void moveTo(const double* pose)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::copy(pose, pose + 6, m_pose);
    }
    bool basePose(double out[7]) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::copy(m_pose, m_pose + 7, out);
        return true;
    }
    // With the tool frame equal to the base frame, an offset is a plain sum per component, so
    // tests can compare positions without a rotation.
    void toolOffset(double p[7], const double offset[7]) override
    {
        for (int i = 0; i < 6; ++i) p[i] += offset[i];
    }
    bool toBase(TrackPoint&) override { return true; }
    int axisCount() override { return 6; }
    // The joints are the pose, so a planned joint queue and a base position carry the same
    // numbers.
    void forward(const double* joints, double p[7]) override
    {
        for (int i = 0; i < 6; ++i) p[i] = joints[i];
        p[6] = 0;
    }
    bool groundTravel(double&, double[3]) override { return false; }
    // Fills each axis queue with 101 values, both ends included: from 0 to 100 that is 0, 1, 2 up
    // to 100. The six values interpolated start at index 7 of a track point, and the queues end up
    // equally long.
    bool lineInterp(const TrackPoint& target, const TrackPoint& start, const SeamSpace::TrackMotion&,
                    MotionSegment& out) override
    {
        for (int k = 0; k <= 100; ++k)
            for (std::size_t a = 0; a < 6; ++a)
                out.queues[a]->push_back(start[7 + a] + k / 100.0 * (target[7 + a] - start[7 + a]));
        return true;
    }
    // Circles and splines are refused, so a move type other than the straight one cannot be
    // planned with this robot.
    bool circleInterp(const TrackPoint&, const TrackPoint&, const TrackPoint&, const SeamSpace::TrackMotion&, bool, int,
                      MotionSegment&) override
    {
        return false;
    }
    bool splineInterp(const TrackPoint&, const std::vector<std::array<double, 9>>&, double, MotionSegment&) override
    {
        return false;
    }

private:
    std::mutex m_lock;
    double m_pose[7] = {0, 0, 0, 0, 0, 0, 0};
};

// The scripted sensor process, steered through its control file.
class TrackingSensor {
public:
    TrackingSensor(const std::string& dir, const std::string& name, const Json::Value& control, int port = 0)
        : m_status(dir + "/" + name + ".txt"), m_control(dir + "/" + name + ".json")
    {
        // The control file is in place before the process starts, so the peer's first request
        // already finds it.
        setControl(control);
        std::vector<std::string> args = {"/usr/bin/python3",
                                         std::string(ROBOT_SOURCE_DIR) + "/tests/seam/peers/tracking_sensor_peer.py",
                                         m_status, m_control};
        // Without a port argument, the port in use is the one the peer reports in its status file.
        if (port > 0) args.push_back(std::to_string(port));
        m_pid = mbtest::spawnProcess(args, m_status + ".out");
    }
    ~TrackingSensor() { mbtest::stopProcess(m_pid); }
    void setControl(const Json::Value& control)
    {
        // Whole or not at all: the peer reads the file at every request.
        const std::string tmp = m_control + ".tmp";
        ASSERT_TRUE(testsupport::writeFile(tmp, control.toStyledString()));
        // The temporary file lies beside the control file, so the rename stays within one file
        // system and replaces the old file in one step. The peer reads the old content or the new,
        // not a half-written one.
        ASSERT_EQ(std::rename(tmp.c_str(), m_control.c_str()), 0);
    }
    int port() const
    {
        int value = -1;
        for (const std::string& line : lines())
            if (line.rfind("port ", 0) == 0) value = std::stoi(line.substr(5));
        return value;
    }
    bool waitPort() const
    {
        for (int i = 0; i < 3000 && port() <= 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return port() > 0;
    }
    // Compares whole lines: "write 1 1" does not count a "write 1 10".
    int count(const std::string& line) const
    {
        int n = 0;
        for (const std::string& l : lines()) n += l == line ? 1 : 0;
        return n;
    }
    // n is the total since the peer started, not an increase. A caller waiting for new lines adds
    // the count it saw before.
    bool waitCount(const std::string& line, int n, int timeoutMs = 10000) const
    {
        for (int i = 0; i < timeoutMs / 10 && count(line) < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return count(line) >= n;
    }

private:
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        std::istringstream in(testsupport::readFile(m_status));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    std::string m_status;
    std::string m_control;
    pid_t m_pid = 0;
};

// Builds the peer's control from millimetres. Rounding to the nearest count keeps a product such
// as 2.9999 from being cut to 2. Callers change single entries of the result to make the sensor
// fail.
Json::Value sensorSees(double xMm, double zMm)
{
    Json::Value c;
    c["x"] = static_cast<int>(std::lround(xMm * kTrackRegisterPerMm));
    c["z"] = static_cast<int>(std::lround(zMm * kTrackRegisterPerMm));
    c["valid"] = 1;
    return c;
}

// What a test varies in the settings that configure() writes. The defaults describe an
// absolute-mode tracker with a 50 ms period and no handling of a lost seam.
struct TrackSensorSetup {
    int port = 0;
    int timePeriod = 50;
    // 0 is the absolute mode, which plans moves through calcMotion; 1 is the incremental mode,
    // which hands out corrections through compensation.
    int trackMode = 0;
    int exceptionType = 0;
    const char* vendor = "通用";
    bool positionHold = false;
};

// Ties the three sides together: the peer supplies readings, the scripted robot its pose, and the
// fake host takes the planned moves. A test calls startSensor, then configure, then tracker, since
// the settings need the port and the tracker needs the loaded settings.
class LaserTrackTest : public ::testing::Test {
public:
    void SetUp() override
    {
        host.outputAtOnce = true;
        // Closes the loop without a motion controller. With the seam always 10 mm ahead, a robot
        // that is at 10 when the next reading is taken gets its next point at 20, and so on. If
        // the robot stayed put, each reading would give the same point again.
        host.onPlan = [this](testsupport::FakeRunHost& h) {
            // The robot is where it was sent as soon as the move is planned.
            robot->moveTo(h.moves.back().values.data());
            // Runs after the robot was moved, so a hook sees it at the target of the latest move.
            if (planHook) planHook(h);
        };
    }
    void TearDown() override
    {
        // The trackers' tasks end before the host and the sensor go.
        trackers.clear();
    }

    // Settings number index (0-based) of robot 1: the sensor, its identity hand-eye calibration
    // and tracking record 1.
    void configure(int index, const TrackSensorSetup& s)
    {
        SeamSpace::SeamFile& file = SeamSpace::laserTrackFile();
        file.open(1, SeamSpace::STATUS_LASER_TRACK_FILE);
        // The whole file is read, changed and written back, so settings made for other indices
        // stay in it.
        Json::Value root;
        ASSERT_TRUE(file.read(root));
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, zero[3] = {0, 0, 0};
        // The file counts sensors from 1, hence index + 1. The 7 is the task number that a start
        // then writes to register 0.
        testsupport::setLaserTrackRecord(
            testsupport::setLoopbackLaserSensor(root, index + 1, s.port, identity, zero, s.timePeriod, s.vendor), 7,
            s.trackMode, s.exceptionType, 5.0, s.positionHold);
        file.write(root);
        SeamSpace::LaserSensor* sensor = SeamSpace::seamObject<SeamSpace::LaserSensor>(0, index);
        ASSERT_NE(sensor, nullptr);
        // The objects outlive a single test, so they are made to load again, after the write that
        // put the new values in the file.
        sensor->readParams();
        sensor->loadCalibration();
        SeamSpace::seamObject<SeamSpace::LaserTrackParams>(0, index)->readParams(1);
    }
    // configure() has to come first for the same index, as record 1 is selected here. The trackers
    // are held by pointer, so a returned reference stays good when the vector grows.
    LaserTrack& tracker(int index)
    {
        trackers.push_back(std::make_unique<LaserTrack>(0, index, robot));
        LaserTrack& t = *trackers.back();
        t.setSegmentParam(1);
        t.setDelay(0);
        return t;
    }
    // A straight move of length along base x from where the robot stands (the origin).
    static SeamSpace::AbsoluteTrackParams straightMove(double length)
    {
        SeamSpace::AbsoluteTrackParams p;
        p.moveType = 0;
        p.startPoint[0] = p.startPoint[1] = 1;
        // The end is a copy of the start in which element 7, the x coordinate, alone is changed,
        // so the move has no change of orientation.
        p.endPoint = p.startPoint;
        p.endPoint[7] = length;
        p.motion = {100, 300, 300, 1000};
        return p;
    }
    bool sent(int code)
    {
        for (int c : pendant.codes())
            if (c == code) return true;
        return false;
    }
    void startSensor(const Json::Value& control)
    {
        sensor = std::make_unique<TrackingSensor>(dir.path(), "sensor", control);
        ASSERT_TRUE(sensor->waitPort());
    }

    // Members are destroyed in reverse order: trackers first, then the sensor process, the robot
    // and the host, and the directory last. The files therefore exist as long as something may use
    // them.
    testsupport::TempDir dir{true};
    testsupport::PendantRecorder pendant;
    testsupport::FakeRunHost host{1};
    std::shared_ptr<TrackScriptedRobot> robot = std::make_shared<TrackScriptedRobot>();
    std::function<void(testsupport::FakeRunHost&)> planHook;
    std::unique_ptr<TrackingSensor> sensor;
    std::vector<std::unique_ptr<LaserTrack>> trackers;
};

// The sensor sees the seam 10 mm ahead and 3 mm up of the tool, always: every path point lies
// on the line through the start in that direction, and the last is cut at 100 mm from it.
TEST_F(LaserTrackTest, AbsoluteModePlansEachPathPointUpToTheProgrammedLengthThenSwitchesTheSensorOff)
{
    startSensor(sensorSees(10, 3));
    TrackSensorSetup s;
    s.port = sensor->port();
    configure(0, s);
    LaserTrack& t = tracker(0);
    // A start that returns 0 has the link up and the sensor switched on: register 1 is the laser,
    // register 3 the tracking and register 0 the task.
    ASSERT_EQ(t.start(), 0);
    EXPECT_EQ(t.state(), 1);
    EXPECT_TRUE(t.absoluteMode());
    EXPECT_EQ(host.rs.weldKind.load(), 3);
    EXPECT_EQ(sensor->count("write 1 1"), 1);
    EXPECT_EQ(sensor->count("write 3 1"), 1);
    EXPECT_EQ(sensor->count("write 0 7"), 1);
    // The nines show whether the array was touched: in absolute mode compensation returns 0 and
    // leaves it alone.
    double out[7] = {9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(t.compensation(out), 0);
    EXPECT_EQ(out[0], 9);

    t.setAbsoluteTrackParams(straightMove(100));
    // The first argument reappears below as the host's plLevel, and the 50 and 150 as the first
    // speed and acceleration of each planned move.
    ASSERT_EQ(t.calcMotion(3, 0, 50, 150, 150, 500), 0);
    ASSERT_GE(host.moves.size(), 2u);
    // Unit vector towards the seam: 10 / 10.440 = 0.9578 along x and 3 / 10.440 = 0.2873 along z.
    const double dir[3] = {10 / std::hypot(10.0, 3.0), 0, 3 / std::hypot(10.0, 3.0)};
    double previous = 0;
    for (const testsupport::PlannedMove& m : host.moves) {
        EXPECT_EQ(m.kind, 2);
        EXPECT_EQ(m.coordType, 1);
        EXPECT_EQ(m.unit, 1);
        EXPECT_DOUBLE_EQ(m.first.speed, 50);
        EXPECT_DOUBLE_EQ(m.first.acc, 150);
        EXPECT_DOUBLE_EQ(m.second.speed, 20);
        EXPECT_DOUBLE_EQ(m.second.jerk, 360);
        // Projection of the point on the seam's line. It equals the point's distance from the
        // origin just when the point lies on that line and ahead of the start. The strict growth
        // checked next rules out a point planned twice.
        const double along = m.values[0] * dir[0] + m.values[2] * dir[2];
        EXPECT_NEAR(m.values[1], 0, 1e-9);
        EXPECT_NEAR(std::hypot(m.values[0], m.values[2]), along, 1e-6) << "off the seam's line";
        EXPECT_GT(along, previous);
        EXPECT_NEAR(m.values[3], 0, 1e-9);
        previous = along;
    }
    const testsupport::PlannedMove& last = host.moves.back();
    // The cut at 100 mm gives 100 * 0.9578 = 95.78 and 100 * 0.2873 = 28.73. Nine full steps of
    // 10.44 mm make 93.96, and a tenth would pass the length.
    EXPECT_NEAR(last.values[0], 95.78, 0.01);
    EXPECT_NEAR(last.values[2], 28.73, 0.01);
    EXPECT_EQ(host.rs.plLevel.load(), 3);

    EXPECT_EQ(t.end(), 0);
    EXPECT_EQ(t.state(), 0);
    EXPECT_EQ(host.rs.weldKind.load(), 0);
    EXPECT_EQ(sensor->count("write 3 0"), 1);
    EXPECT_EQ(sensor->count("write 1 0"), 1);
    // Once ended there is no absolute tracking to plan for, and the call is refused with -47.
    EXPECT_EQ(t.calcMotion(0, 0, 1, 1, 1, 1), -47);
}

// One reason for a failed start. The vendor is turned down with -45; a missing connection or a
// refused register gives -46. The message is expected just where the sensor was reached but would
// not be switched.
struct TrackStartCase {
    const char* name;
    const char* vendor;
    int refusedRegister;  // -1 none
    bool listening;
    int expected;
    bool initMessage;
};

TEST_F(LaserTrackTest, AStartThatCannotBringTheSensorUpSaysWhy)
{
    const TrackStartCase cases[] = {
        {"vendor without a tracking link", "锐博视", -1, true, -45, false},
        {"nobody listens", "通用", -1, false, -46, false},
        {"laser refused", "通用", 1, true, -46, true},
        {"tracking refused", "通用", 3, true, -46, true},
        {"task refused", "通用", 0, true, -46, true},
    };
    Json::Value control = sensorSees(10, 3);
    startSensor(control);
    // The settings objects are kept per index, so each case takes a fresh one and cannot meet the
    // state of the case before. Other tests use other ranges for the same reason.
    int index = 10;
    for (const TrackStartCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty list refuses nothing, which also undoes the refusal of the previous case.
        control["refuse"] = Json::Value(Json::arrayValue);
        if (c.refusedRegister >= 0) control["refuse"].append(c.refusedRegister);
        sensor->setControl(control);
        TrackSensorSetup s;
        s.vendor = c.vendor;
        // For the case in which nobody listens, a free port stands in for the sensor's, so
        // connecting fails while the peer keeps running for the next case.
        s.port = c.listening ? sensor->port() : mbtest::freeTcpPort();
        configure(index, s);
        const std::size_t before = pendant.codes().size();
        LaserTrack& t = tracker(index++);
        EXPECT_EQ(t.start(), c.expected);
        EXPECT_EQ(t.state(), 0);
        EXPECT_FALSE(t.readingTaskRunning());
        const std::vector<int> codes = pendant.codes();
        // The last code counts only if one was added since this case began; the message of an
        // earlier case would match otherwise.
        const bool initMessage = codes.size() > before && codes.back() == 0x6367;
        EXPECT_EQ(initMessage, c.initMessage);
        EXPECT_EQ(host.rs.weldKind.load(), 0);
        t.end();
    }
}

// arrange brings about the reason to leave, either in the fixture's host or in the sensor control
// it is handed. It runs between a good start and the move.
struct TrackLeaveCase {
    const char* name;
    std::function<void(LaserTrackTest&, Json::Value&)> arrange;
    int expected;
    int message;  // 0 none
};

TEST_F(LaserTrackTest, ATrackedMoveEndsOnALostSeamAStopALineJumpOrARefusedPoint)
{
    // The result tells the causes apart: -61 a lost seam, -62 a stop or cancel, -63 a line jump,
    // -1 a refusal by the planner. The lost seam alone comes with a message.
    const TrackLeaveCase cases[] = {
        {"seam not seen", [](LaserTrackTest&, Json::Value& c) { c["valid"] = 0; }, -61, 0x6354},
        {"garbage for readings", [](LaserTrackTest&, Json::Value& c) { c["data"] = "garbage"; }, -61, 0x6354},
        {"exception for readings", [](LaserTrackTest&, Json::Value& c) { c["data"] = "exception"; }, -61, 0x6354},
        {"robot's tasks cancelled", [](LaserTrackTest& f, Json::Value&) { f.host.cancel = true; }, -62, 0},
        {"job stopped", [](LaserTrackTest& f, Json::Value&) { f.host.rs.stopRequest = true; }, -62, 0},
        {"line jump", [](LaserTrackTest& f, Json::Value&) { f.host.rs.untilTriggered = true; }, -63, 0},
        {"planner refuses the point", [](LaserTrackTest& f, Json::Value&) { f.host.planFails = true; }, -1, 0},
    };
    startSensor(sensorSees(10, 3));
    int index = 20;
    for (const TrackLeaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one host. Flags raised by a case, or by the tracker in answer to it,
        // would end the next move at once if they were left standing.
        host.cancel = false;
        host.interp = false;
        host.planFails = false;
        host.rs.stopRequest = false;
        host.rs.untilTriggered = false;
        host.rs.untilCut = false;
        host.rs.quitJob = false;
        Json::Value control = sensorSees(10, 3);
        sensor->setControl(control);
        TrackSensorSetup s;
        s.port = sensor->port();
        configure(index, s);
        LaserTrack& t = tracker(index++);
        ASSERT_EQ(t.start(), 0);
        // After the start, because the switching needs a sensor that answers properly. Readings in
        // absolute mode wait for the tracked move, so the fault meets the first of them.
        c.arrange(*this, control);
        // arrange changes the local value only; the peer sees the change once it is written out.
        sensor->setControl(control);
        const std::size_t before = pendant.codes().size();
        t.setAbsoluteTrackParams(straightMove(100));
        EXPECT_EQ(t.calcMotion(0, 0, 50, 150, 150, 500), c.expected);
        const std::vector<int> codes = pendant.codes();
        // Three cases in a row expect the same code, so the grown count is needed to tell a new
        // message from the last one.
        EXPECT_EQ(codes.size() > before && codes.back() == c.message, c.message != 0);
        // untilCut tells the host's side that the move was cut by the jump, and quitJob below that
        // a refused point ends the job.
        if (c.expected == -63) {
            EXPECT_TRUE(host.rs.untilCut.load());
        }
        if (c.expected == -1) {
            EXPECT_TRUE(host.rs.quitJob.load());
        }
        // A seam is given up after ten failed readings, whether they were invalid, garbage or
        // exceptions.
        if (c.expected == -61) {
            EXPECT_GE(t.failedReadings(), 10u);
        }
        // A failed hand-over gives the ring slot back.
        EXPECT_EQ(host.freeSlotCount(), 6);
        t.end();
    }
}

// Seam lost with the straight-move exception handling on: one last move to the point the
// handling sets along the travelled direction, then the abnormal end.
TEST_F(LaserTrackTest, ALostSeamOfAStraightMoveEndsWithTheHandlingsPointFirst)
{
    Json::Value control = sensorSees(10, 0);
    startSensor(control);
    TrackSensorSetup s;
    s.port = sensor->port();
    // 1 turns on the handling for straight moves; with the default 0 the move would end without
    // the extra point.
    s.exceptionType = 1;
    configure(30, s);
    LaserTrack& t = tracker(30);
    ASSERT_EQ(t.start(), 0);
    // Two points along x, then no more seam.
    planHook = [&](testsupport::FakeRunHost& h) {
        if (h.moves.size() == 2) {
            control["valid"] = 0;
            sensor->setControl(control);
        }
    };
    t.setAbsoluteTrackParams(straightMove(100));
    EXPECT_EQ(t.calcMotion(0, 0, 50, 150, 150, 500), -61);
    // The points read before the seam was lost, then the handling's one.
    ASSERT_GE(host.moves.size(), 3u);
    // The handling measures its length from the start of the move and not from where the seam was
    // lost. The last move is therefore at 5 mm although the robot had already been sent past 15.
    EXPECT_NEAR(host.moves.back().values[0], 5.0, 1e-6) << "the handling's length from the start";
    EXPECT_GT(host.moves[host.moves.size() - 2].values[0], 15.0);
    EXPECT_TRUE(sent(0x6354));
    t.end();
}

TEST_F(LaserTrackTest, IncrementalModeSumsOneReadingIntoAToolFrameOffsetAndDropsItOnReset)
{
    Json::Value control = sensorSees(0, 0);
    startSensor(control);
    TrackSensorSetup s;
    s.port = sensor->port();
    s.trackMode = 1;
    configure(40, s);
    LaserTrack& t = tracker(40);
    ASSERT_EQ(t.start(), 0);
    EXPECT_FALSE(t.absoluteMode());
    EXPECT_EQ(host.rs.weldKind.load(), 0) << "incremental tracking leaves the move mode";
    // calcMotion belongs to the absolute mode; a running incremental tracker refuses it with the
    // same -47 as a stopped one.
    EXPECT_EQ(t.calcMotion(0, 0, 50, 150, 150, 500), -47);
    // One reading 2 mm aside (a second one would replace the profile not yet taken), then the
    // seam is back in the dead band.
    const int seen = sensor->count("data");
    sensor->setControl(sensorSees(2.0, 0));
    // Two more requests are awaited because the first may have been under way, with the old
    // control, when the file changed. The same holds for the wait after the next change.
    ASSERT_TRUE(sensor->waitCount("data", seen + 2));
    sensor->setControl(sensorSees(0, 0));
    ASSERT_TRUE(sensor->waitCount("data", sensor->count("data") + 2));
    double out[7] = {};
    int mode = 0;
    // Stands for the control cycles. A correction is fed out over many calls and out holds the sum
    // so far, so 2000 cycles leave room for the 2 mm to arrive in full.
    for (int cycle = 0; cycle < 2000; ++cycle) mode = t.compensation(out);
    EXPECT_EQ(mode, 1);
    EXPECT_NEAR(out[0], 2.0, 0.1);
    EXPECT_NEAR(out[2], 0.0, 1e-9);
    for (int i : {1, 3, 4, 5, 6}) EXPECT_EQ(out[i], 0.0) << i;

    // The reset drops the sum but not the mode: compensation still returns 1 and now writes zeros
    // over all seven values.
    t.resetPathQueue();
    double after[7] = {9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(t.compensation(after), 1);
    for (double v : after) EXPECT_EQ(v, 0.0);
    // A value that tracking did not set, so an end that cleared it would show.
    host.rs.weldKind = 1;
    t.end();
    EXPECT_EQ(host.rs.weldKind.load(), 1) << "the end of incremental tracking leaves the move mode";
    double idle[7] = {9, 9, 9, 9, 9, 9, 9};
    // After the end the call returns 0 and, as in absolute mode, does not write to the array.
    EXPECT_EQ(t.compensation(idle), 0);
    EXPECT_EQ(idle[0], 9);
}

TEST_F(LaserTrackTest, APositionHoldFreezesTheCorrectionOnceItsTimeHasRunOut)
{
    startSensor(sensorSees(0, 0));
    TrackSensorSetup s;
    s.port = sensor->port();
    s.trackMode = 1;
    s.positionHold = true;
    configure(41, s);
    LaserTrack& t = tracker(41);
    ASSERT_EQ(t.start(), 0);
    const int seen = sensor->count("data");
    // 1 mm up, so the correction appears in out[2], the tool frame's z.
    sensor->setControl(sensorSees(0, 1.0));
    ASSERT_TRUE(sensor->waitCount("data", seen + 2));
    sensor->setControl(sensorSees(0, 0));
    ASSERT_TRUE(sensor->waitCount("data", sensor->count("data") + 2));
    double out[7] = {};
    // A few cycles only: enough for some correction to show, so that the held value is not simply
    // zero.
    for (int cycle = 0; cycle < 10; ++cycle) t.compensation(out);
    const double held = out[2];
    EXPECT_GT(held, 0.0);
    // Plays the part of the hold timer running out. What is still owed of the correction must not
    // be given out in the 2000 cycles that follow.
    t.giveSemPosHold();
    for (int cycle = 0; cycle < 2000; ++cycle) t.compensation(out);
    EXPECT_DOUBLE_EQ(out[2], held);
    t.end();
}

// A job clear holds the tracker: no reading, no status reading, no path point; the resume lets
// them go on.
TEST_F(LaserTrackTest, AHoldPausesTheReadingsAndTheTrackedMoveUntilItIsReleased)
{
    startSensor(sensorSees(10, 0));
    TrackSensorSetup s;
    s.port = sensor->port();
    configure(42, s);
    LaserTrack& t = tracker(42);
    ASSERT_EQ(t.start(), 0);
    // Shows that the status task is up before the hold; otherwise its silence afterwards would
    // prove nothing.
    ASSERT_TRUE(sensor->waitCount("status", 1));
    EXPECT_EQ(t.holdOn(), 0);
    EXPECT_TRUE(t.holding());
    t.setAbsoluteTrackParams(straightMove(30));
    // The tracked move waits while held; its permission is taken only after the release.
    std::atomic<int> result{1};
    std::thread move([&] { result = t.calcMotion(0, 0, 50, 150, 150, 500); });
    const int data = sensor->count("data");
    const int status = sensor->count("status");
    // Six periods of 50 ms, in which a tracker that ignored the hold would have gone on reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(sensor->count("data"), data + 1) << "at most the reading under way when the hold came";
    EXPECT_LE(sensor->count("status"), status + 1);
    EXPECT_EQ(result.load(), 1);
    EXPECT_TRUE(host.moves.empty());
    EXPECT_EQ(t.holdOff(), 0);
    // The join comes before the look at the result and the final list of moves, which the other
    // thread writes until then.
    move.join();
    EXPECT_EQ(result.load(), 0);
    ASSERT_FALSE(host.moves.empty());
    // The point at 30 mm lies exactly at the length; the next one, 40 mm, goes no further.
    EXPECT_NEAR(host.moves.back().values[0], 30, 1e-6);
    for (const testsupport::PlannedMove& m : host.moves) EXPECT_LE(m.values[0], 30 + 1e-6);
    t.end();
}

// The daemon's robot access on a six-axis arm: the compensation offset of a seam point agrees
// with the robot's own tool-frame offset where the arm reaches, and moves a point out of reach
// by the offset's length and no more.
class LaserTrackOnArm : public robottest::ArmRobotTest {
protected:
    void SetUp() override
    {
        robot = arm();
        ASSERT_TRUE(robot && robot->modelProxy());
        installRobot(1, robot);
    }
    void TearDown() override { installRobot(1, nullptr); }
    std::shared_ptr<Robot> robot;
};

TEST_F(LaserTrackOnArm, AToolFrameOffsetMovesAPointByItsLengthInReachOrNot)
{
    // The access counts robots from 0, the table from 1: this is the robot installed in SetUp.
    const std::shared_ptr<SeamSpace::TrackRobot> access = SeamSpace::robotTrackAccess(0);
    ASSERT_TRUE(access);
    const double joints[6] = {0, 10, -20, 0, 40, 0};
    double reach[7] = {0, 0, 0, 0, 0, 0, 0};
    // Taking the pose from joint values makes it one the arm can reach, so both ways of applying
    // the offset have a solution to compare.
    robot->ACStoMCS(joints, reach, false);
    const double offsets[][7] = {{0, 0, 0, 0, 0, 0, 0}, {5, -3, 2, 0, 0, 0, 0}, {0, 0, 12, 0, 0, 0, 0}};
    for (const double* off : offsets) {
        SCOPED_TRACE(std::to_string(off[0]) + " " + std::to_string(off[1]) + " " + std::to_string(off[2]));
        double framed[7], jointed[7];
        // Both calls change the pose in place, so each needs its own copy of the same start.
        std::copy(reach, reach + 7, framed);
        std::copy(reach, reach + 7, jointed);
        access->toolOffset(framed, off);
        robot->toolFrameOffsetPos(1, jointed, off);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(framed[i], jointed[i], 1e-6) << i;

        // Three metres further out, beyond the arm's reach.
        double far[7];
        std::copy(reach, reach + 7, far);
        far[0] += 3000;
        double moved[7];
        std::copy(far, far + 7, moved);
        access->toolOffset(moved, off);
        // For the offset 5, -3, 2 that is the square root of 38, about 6.16. The length does not
        // depend on the tool's orientation, so it can be checked where the arm offers no pose to
        // compare with.
        const double length = std::sqrt(off[0] * off[0] + off[1] * off[1] + off[2] * off[2]);
        EXPECT_NEAR(std::hypot(std::hypot(moved[0] - far[0], moved[1] - far[1]), moved[2] - far[2]), length, 1e-6);
        for (int i = 3; i < 6; ++i) EXPECT_NEAR(moved[i], far[i], 1e-9) << "a translation keeps the orientation";
    }
}

// A clock whose sleeps advance it at once; the test thread's sleeps are kept.
class TrackRecordingClock : public os::VirtualClock {
public:
    int sleepMs(unsigned ms) override
    {
        os::VirtualClock::sleepMs(ms);
        if (std::this_thread::get_id() == m_owner) {
            // The list is copied under the lock and handed on afterwards, so the callback sees a
            // steady state.
            std::vector<unsigned> slept;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_slept.push_back(ms);
                slept = m_slept;
            }
            // Outside the clock's lock: the callback may reach the tracker, whose link lock is
            // held around sleeps of this clock.
            if (onSleep) onSleep(slept);
        }
        return 0;
    }
    std::vector<unsigned> slept()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_slept;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_slept.clear();
    }
    // Called on the test thread after each recorded sleep with the list since the last clear().
    // Tests use its size to end a loop from within, after a known number of waits.
    std::function<void(const std::vector<unsigned>&)> onSleep;

private:
    // Initialised when the fixture is built, which happens on the thread that runs the test.
    std::thread::id m_owner = std::this_thread::get_id();
    std::mutex m_lock;
    std::vector<unsigned> m_slept;
};

// The tracker fixture on virtual time. Waits between requests cost nothing, while the peer is a
// real process and its answers still take real time.
class LaserTrackClock : public LaserTrackTest {
protected:
    void SetUp() override
    {
        LaserTrackTest::SetUp();
        os::installClock(&clock);
    }
    void TearDown() override
    {
        // The installed clock is a member of this fixture and must be taken out before the fixture
        // is destroyed.
        os::installClock(nullptr);
        LaserTrackTest::TearDown();
    }
    static unsigned total(const std::vector<unsigned>& slept)
    {
        unsigned sum = 0;
        for (unsigned ms : slept) sum += ms;
        return sum;
    }
    // A tracker whose link is up, without its tasks.
    LaserTrack& linked(int index, const TrackSensorSetup& s)
    {
        configure(index, s);
        LaserTrack& t = tracker(index);
        // Stands in for start(): the parameters are loaded and the link opened, but no reading or
        // status task is created. The test calls the task's function itself, so its sleeps fall on
        // the recorded thread and no other reader disturbs the counts.
        EXPECT_TRUE(t.initParam());
        std::shared_ptr<SeamSpace::LaserComm> link = SeamSpace::getInstance(0, index);
        EXPECT_TRUE(link && link->connect());
        return t;
    }
    TrackRecordingClock clock;
};

struct TrackStatusCase {
    int timePeriod;
    // One answer per status request, in order.
    std::vector<const char*> answers;
    int reads;  // status reads until the job is told to quit
    unsigned wait;
};

TEST_F(LaserTrackClock, TheStatusCheckWaitsByThePeriodAndOnlyThreeFailuresInARowQuitTheJob)
{
    // Below 1000 ms the wait is 1510 ms; from there it is 3000 ms for each whole second of the
    // period, so 1999 still gives 3000 and 2000 gives 6000. In the last case each "ok" starts the
    // count of failures anew: two, two, then three in a row, which makes nine reads.
    const TrackStatusCase cases[] = {
        {50, {"exception", "exception", "exception"}, 3, 1510},
        {999, {"garbage", "exception", "garbage"}, 3, 1510},
        {1000, {"exception", "exception", "exception"}, 3, 3000},
        {1999, {"exception", "exception", "exception"}, 3, 3000},
        {2000, {"exception", "exception", "exception"}, 3, 6000},
        {2999, {"exception", "exception", "exception"}, 3, 6000},
        {50,
         {"exception", "exception", "ok", "garbage", "exception", "ok", "exception", "exception", "exception"},
         9,
         1510},
    };
    int index = 50;
    for (const TrackStatusCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.timePeriod) + " ms, " + std::to_string(c.reads) + " reads");
        Json::Value control = sensorSees(0, 0);
        control["status"] = Json::Value(Json::arrayValue);
        for (const char* a : c.answers) control["status"].append(a);
        // A new peer per case, with its own status file, so the answers start at the first one and
        // the count at zero.
        sensor = std::make_unique<TrackingSensor>(dir.path(), "status" + std::to_string(index), control);
        ASSERT_TRUE(sensor->waitPort());
        host.rs.quitJob = false;
        TrackSensorSetup s;
        s.port = sensor->port();
        s.timePeriod = c.timePeriod;
        LaserTrack& t = linked(index++, s);
        // Loading and connecting may have slept on this thread; those sleeps are not part of the
        // check.
        clock.clear();
        const std::size_t before = pendant.codes().size();
        // Runs on this thread and returns once three failures in a row have told the job to quit.
        t.checkError();
        EXPECT_EQ(sensor->count("status"), c.reads);
        EXPECT_TRUE(host.rs.quitJob.load());
        const std::vector<int> codes = pendant.codes();
        ASSERT_EQ(codes.size(), before + 1);
        EXPECT_EQ(codes.back(), 0x6365);
        // One wait after every reading but the last.
        EXPECT_EQ(total(clock.slept()), c.wait * static_cast<unsigned>(c.reads - 1));
        sensor.reset();
    }
}

struct TrackReadingCase {
    int timePeriod;
    bool valid;
    unsigned wait;
};

TEST_F(LaserTrackClock, TheReadingTaskWaitsThePeriodAfterAReadingAndLessAfterAFailure)
{
    // A failure shortens the wait to 200 ms when the period is longer; at 50 ms the period is
    // already the shorter one and stays.
    const TrackReadingCase cases[] = {
        {50, true, 50},
        {50, false, 50},
        {2000, true, 2000},
        {2000, false, 200},
    };
    Json::Value control = sensorSees(0, 0);
    startSensor(control);
    int index = 60;
    for (const TrackReadingCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.timePeriod) + (c.valid ? " valid" : " invalid"));
        control["valid"] = c.valid ? 1 : 0;
        sensor->setControl(control);
        TrackSensorSetup s;
        s.port = sensor->port();
        s.timePeriod = c.timePeriod;
        s.trackMode = 1;
        LaserTrack& t = linked(index++, s);
        const int reads = sensor->count("data");
        clock.clear();
        clock.onSleep = [&](const std::vector<unsigned>& slept) {
            // The fourth sleep ends the tracker, and the loop with it: four readings, each
            // followed by one wait.
            if (slept.size() == 4) t.end();
        };
        // Incremental mode: the task gives itself the next reading.
        t.processSeamInfo();
        // The callback refers to this round's tracker and must not be called in the next one.
        clock.onSleep = nullptr;
        const std::vector<unsigned> slept = clock.slept();
        EXPECT_EQ(slept, std::vector<unsigned>(4, c.wait));
        EXPECT_EQ(sensor->count("data") - reads, 4);
        EXPECT_EQ(t.failedReadings(), c.valid ? 0u : 4u);
    }
}

// Absolute mode: readings wait for the tracked move's permission; ten failed ones in a row lose
// the seam and are not followed by another.
TEST_F(LaserTrackClock, TenFailedReadingsInAbsoluteModeLoseTheSeamAndStopTheReadings)
{
    Json::Value control = sensorSees(0, 0);
    control["valid"] = 0;
    startSensor(control);
    TrackSensorSetup s;
    s.port = sensor->port();
    configure(70, s);
    LaserTrack& t = tracker(70);
    ASSERT_EQ(t.start(), 0);
    // A real pause, while the tasks sleep on virtual time and lose none. Readings that did not
    // wait for the move would have piled up by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sensor->count("data"), 0);
    t.setAbsoluteTrackParams(straightMove(100));
    EXPECT_EQ(t.calcMotion(0, 0, 50, 150, 150, 500), -61);
    EXPECT_TRUE(t.seamLost());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Exactly ten: the last failed reading loses the seam, and the pause before gives an eleventh
    // the time to show up.
    EXPECT_EQ(sensor->count("data"), 10);
    t.end();
}

TEST_F(LaserTrackClock, ATrackedMovePollsForPointsByThePeriod)
{
    startSensor(sensorSees(0, 0));
    // The polling wait is a fifth of the period but at least 100 ms: 505 / 5 = 101 and 2000 / 5 =
    // 400, while 50 / 5 = 10 is raised to 100.
    const std::pair<int, unsigned> cases[] = {{50, 100}, {500, 100}, {505, 101}, {2000, 400}};
    int index = 80;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // A sensor that does not answer: no point and, for a long while, no lost seam.
        Json::Value control = sensorSees(0, 0);
        // Each reading then lasts until its real timeout, whereas the polls run on virtual time.
        // Four polls are over long before ten readings can fail.
        control["data"] = "silence";
        sensor->setControl(control);
        TrackSensorSetup s;
        s.port = sensor->port();
        s.timePeriod = c.first;
        configure(index, s);
        LaserTrack& t = tracker(index++);
        ASSERT_EQ(t.start(), 0);
        t.setAbsoluteTrackParams(straightMove(100));
        clock.clear();
        clock.onSleep = [&](const std::vector<unsigned>& slept) {
            // Ending the tracker from the fourth sleep is the way out of a move that would
            // otherwise go on waiting for a point.
            if (slept.size() == 4) t.end();
        };
        EXPECT_EQ(t.calcMotion(0, 0, 50, 150, 150, 500), 0) << "an end while waiting ends the move";
        clock.onSleep = nullptr;
        const std::vector<unsigned> slept = clock.slept();
        ASSERT_EQ(slept.size(), 4u);
        // The first sleep is a fixed 5 ms whatever the period; the polling waits come after it.
        EXPECT_EQ(slept[0], 5u);
        for (std::size_t i = 1; i < slept.size(); ++i) EXPECT_EQ(slept[i], c.second);
    }
}

}  // namespace
