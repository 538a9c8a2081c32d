// A linked program sets the cell up: controller file, IO, network and reboot behind their
// seams, robot parameters, frames and calibrations, reachability and range, and pallets. Each
// case runs the controller of the sample cell inside the test process.
#include <json/value.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api_cell.h"
#include "dispatcher/dispatch_robots.h"
#include "ethercat/ec_app.h"
#include "ethercat/servo_axis.h"
#include "ethercat/slave_base.h"
#include "foundation/catalogue/device_catalogue.h"
#include "foundation/controller_state.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "io/logical_io.h"
#include "jobs/controller.h"
#include "jobs/robot_job.h"
#include "kinematics/robot_type.h"
#include "pallet/pallet_config.h"
#include "platform/ecat/sim_bus.h"
#include "platform/net_interfaces.h"
#include "platform/os_clock.h"
#include "platform/paths.h"
#include "platform/power.h"
#include "platform/shell.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"

namespace {

using apitest::ApiCell;
using daemontest::parse;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::shared_ptr<Robot> cellRobot()
{
    const std::shared_ptr<RobotJob> job = robotJobs[0];
    return job ? job->getRobot() : nullptr;
}

// Robot 1 is another object than the one watched: the robot was built anew.
bool rebuilt(const std::weak_ptr<Robot>& old)
{
    const std::shared_ptr<Robot> now = cellRobot();
    return now && (old.owner_before(now) || now.owner_before(old));
}

Json::Value modelFile()
{
    Json::Value file;
    (void)dispatchRobots().readModelFile(1, file);
    return file;
}

Zyl_Position cartesian(double x, double y, double z, double a = 0, double b = 0, double c = 0)
{
    Zyl_Position p;
    p.coord = 1;
    const double v[6] = {x, y, z, a, b, c};
    for (int i = 0; i < 6; ++i) p.values[i] = v[i];
    return p;
}

Zyl_Position joints(std::initializer_list<double> values)
{
    Zyl_Position p;
    p.coord = 0;
    int i = 0;
    for (const double v : values) p.values[i++] = v;
    return p;
}

class ConfigCell : public ApiCell {
protected:
    std::string controllerText() const { return testsupport::readFile(path("config/controller.json")); }

    // An operator message of the code reached the pendant after mark.
    bool messageSeen(int code, size_t mark, int timeoutMs = 30000)
    {
        return daemontest::waitFor(
            [&] {
                const std::vector<pendanttest::Frame> all = pendant.frames();
                for (size_t i = mark; i < all.size(); ++i)
                    if (all[i].command >= 0x2b03 && all[i].command <= 0x2b05 && parse(all[i].data)["code"] == code)
                        return true;
                return false;
            },
            timeoutMs);
    }
};

// The cell with the serial IO type; its EtherCAT IO module stays.
class SerialIoCell : public ConfigCell {
protected:
    void prepareCell() override
    {
        Json::Value ctl;
        ASSERT_TRUE(daemontest::readJson(path("config/controller.json"), ctl));
        ctl["IO"]["IOType"] = "serial";
        ASSERT_TRUE(daemontest::writeJson(path("config/controller.json"), ctl));
    }
};

// Takes the commands queued for the dispatcher while installed in place of the pendant link.
class CommandTap : public PendantPort {
public:
    struct Queued {
        int code;
        int length;
        std::string data;
    };
    void sendMsgToTeachBox(const MessageRecord&, bool) override {}
    void pushSendCmd(int, uint16_t, const char*, bool) override {}
    void pushRecvCmd(int code, int len, const char* data, bool) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_queued.push_back({code, len, std::string(data, static_cast<size_t>(len))});
    }
    bool isConnected() override { return false; }
    void restartLink(int) override {}
    void deadmanOffHandle() override {}
    void giveSemForJog(void*) override {}
    std::vector<Queued> take()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<Queued> out;
        out.swap(m_queued);
        return out;
    }

private:
    std::mutex m_lock;
    std::vector<Queued> m_queued;
};

// The cell with a second robot configured (its axes on no drive).
class TwoRobotCell : public ConfigCell {
protected:
    void prepareCell() override
    {
        Json::Value ctl;
        ASSERT_TRUE(daemontest::readJson(path("config/controller.json"), ctl));
        ctl["number"]["robotSum"] = 2;
        ctl["robot"][1] = ctl["robot"][0];
        for (Json::Value& servo : ctl["robot"][1]["masterServoMap"]) servo = 0;
        ASSERT_TRUE(daemontest::writeJson(path("config/controller.json"), ctl));
    }
};

// The simulated bus the controller in this process drives.
ecat::SimBus* cellBus() { return dynamic_cast<ecat::SimBus*>(ecatMaster()); }

// The drive's reading of its encoder as the controller's process image shows it.
bool driveReads(const ServoAxis* axis, int drive, int32_t count)
{
    const Slave::SlaveBase* d = axis ? axis->getDrive(drive) : nullptr;
    return d && !d->isNullActPosition() && d->getActPosition() == count;
}

// Robot 1 on drives 1 to 3 (axes 4 to 6 on no drive) and a two-axis positioner on drives 4
// and 5, drive 6 as its second axis's driven shaft; the positioner's stored zeros are not
// those of the drives' readings.
class ExternalAxisCell : public ConfigCell {
protected:
    void prepareCell() override
    {
        Json::Value ctl;
        ASSERT_TRUE(daemontest::readJson(path("config/controller.json"), ctl));
        Json::Value& robot = ctl["robot"][0];
        robot["masterServoMap"] = parse("[1,2,3,0,0,0]");
        Json::Value& sync = robot["axesSync"];
        sync["syncSum"] = 2;
        sync["syncGroupSum"] = 1;
        sync["syncType"] = parse("[2,0,0]");
        sync["masterServoMap"][0] = parse("[4,5]");
        sync["drivenShaft"][0][1] = parse(R"({"num":1,"map":[6,0]})");
        ASSERT_TRUE(daemontest::writeJson(path("config/controller.json"), ctl));

        Json::Value model;
        ASSERT_TRUE(daemontest::readJson(path("config/Robot_A.json"), model));
        Json::Value& positioner = model["SyncPositioner"];
        positioner["totalAxisNum"] = 2;
        positioner["syncGroupSum"] = 1;
        positioner["syncType"] = parse("[2,0,0]");
        for (Json::Value& joint : positioner["Joint"][0]) {
            joint["PosSWLimit"] = 4000.0;
            joint["NegSWLimit"] = -4000.0;
        }
        positioner["SingleTurn"][0] = parse("[12.5,20.0]");
        positioner["SingleTurnValue"][0] = parse("[4551,7282]");
        Json::Value& driven = model["drivenShaft"]["syncAxis"][0][1][0];
        driven["SingleTurn"] = -3.0;
        driven["SingleTurnValue"] = -1092;
        ASSERT_TRUE(daemontest::writeJson(path("config/Robot_A.json"), model));
    }
};

// ---------------------------------------------------------------- controller file

TEST_F(ConfigCell, ServoMapsAreCheckedBeforeTheControllerFileIsRead)
{
    const std::string before = controllerText();
    const std::vector<int> six = {1, 2, 3, 4, 5, 6};
    const int oneAxis[] = {1, 1, 1, 1};
    const int twoAxes[] = {2};
    const int negative[] = {-1};
    struct Case {
        const char* what;
        std::function<int()> call;
    };
    const std::vector<Case> refused = {
        {"servo used twice",
         [] {
             return Zyl_SetServoMapRelation({1, 2, 2, 0}, {});
         }},
        {"external servo used twice",
         [&] {
             return Zyl_SetServoMapRelation(six, {7, 7});
         }},
        {"negative servo",
         [] {
             return Zyl_SetServoMapRelation({1, -2, 3}, {});
         }},
        {"negative external servo", [&] { return Zyl_SetServoMapRelation(six, {-7}); }},
        {"groups without types",
         [&] {
             return Zyl_SetAllServoMapRelation(six, 2, nullptr, {{7}, {8}});
         }},
        {"fewer group lists than groups", [&] { return Zyl_SetAllServoMapRelation(six, 2, oneAxis, {{7}}); }},
        {"negative group count", [&] { return Zyl_SetAllServoMapRelation(six, -1, oneAxis, {}); }},
        {"four groups",
         [&] {
             return Zyl_SetAllServoMapRelation(six, 4, oneAxis, {{7}, {8}, {9}, {10}});
         }},
        {"negative group type", [&] { return Zyl_SetAllServoMapRelation(six, 1, negative, {{7}}); }},
        {"group list shorter than its type", [&] { return Zyl_SetAllServoMapRelation(six, 1, twoAxes, {{7}}); }},
        {"negative group servo", [&] { return Zyl_SetAllServoMapRelation(six, 1, oneAxis, {{-7}}); }},
        {"robot servo used twice",
         [&] {
             return Zyl_SetAllServoMapRelation({1, 1}, 0, nullptr, {});
         }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), -101);
        EXPECT_EQ(controllerText(), before);
    }
    // Robots not ready: refused before anything else.
    StartupStatus::get().robotsReady = false;
    EXPECT_EQ(Zyl_SetServoMapRelation({1, 2, 2, 0, 3, 4}, {}), -103);
    EXPECT_EQ(Zyl_SetRobotTypeConfig("R_GENERAL_6S"), -103);
    StartupStatus::get().robotsReady = true;

    // Axes without a servo may repeat their 0; the map reaches the file and the robots are
    // built anew from it.
    const std::weak_ptr<Robot> old = cellRobot();
    EXPECT_EQ(Zyl_SetServoMapRelation({1, 2, 0, 0, 3, 4}, {}), 0);
    Json::Value ctl;
    ASSERT_TRUE(daemontest::readJson(path("config/controller.json"), ctl));
    EXPECT_EQ(daemontest::compact(ctl["robot"][0]["masterServoMap"]), "[1,2,0,0,3,4]\n");
    EXPECT_EQ(Zyl_SetServoMapRelation(six, {}), 0);
    ASSERT_TRUE(daemontest::readJson(path("config/controller.json"), ctl));
    EXPECT_EQ(daemontest::compact(ctl["robot"][0]["masterServoMap"]), "[1,2,3,4,5,6]\n");
    EXPECT_TRUE(rebuilt(old));
    EXPECT_EQ(Zyl_GetRobotAxisNum(), 6);

    // With external-axis groups configured the flat form would drop them: refused.
    ctl["robot"][0]["axesSync"]["syncGroupSum"] = 1;
    ctl["robot"][0]["axesSync"]["syncType"][0] = 1;
    ASSERT_TRUE(daemontest::writeJson(path("config/controller.json"), ctl));
    const std::string grouped = controllerText();
    EXPECT_EQ(Zyl_SetServoMapRelation(six, {7}), -103);
    EXPECT_EQ(controllerText(), grouped);
}

TEST_F(ConfigCell, TheRobotTypeIsWrittenAndTheRobotsAreBuiltAnew)
{
    const std::weak_ptr<Robot> old = cellRobot();
    EXPECT_EQ(Zyl_SetRobotTypeConfig("R_GENERAL_6S"), 0);
    Json::Value ctl;
    ASSERT_TRUE(daemontest::readJson(path("config/controller.json"), ctl));
    EXPECT_EQ(ctl["robot"][0]["robotType"].asString(), "R_GENERAL_6S");
    EXPECT_TRUE(rebuilt(old));
    EXPECT_TRUE(StartupStatus::get().robotsReady.load());
    EXPECT_EQ(Zyl_GetRobotAxisNum(), 6);
}

// A name that is no usable robot type is refused before anything is written: the robot and its
// parameter and frame files stay as they are, byte for byte. The pendant's change of the types
// stores what it is given, but robot 1's files are kept for an unknown name too.
TEST_F(ConfigCell, AnUnknownRobotTypeWritesNothingAndKeepsRobotOnesFiles)
{
    const char* files[] = {"config/controller.json", "config/Robot_A.json", "config/toolFrame_A.json",
                           "config/userFrame_A.json"};
    std::map<std::string, std::string> before;
    for (const char* f : files) before[f] = testsupport::readFile(path(f));
    const std::weak_ptr<Robot> old = cellRobot();
    for (const char* name : {"R_GENERAL_6X", "", "r_general_6s", "R_GENERAL_6S ", "R_NULL"}) {
        SCOPED_TRACE(std::string("\"") + name + "\"");
        EXPECT_EQ(Zyl_SetRobotTypeConfig(name), -101);
        for (const char* f : files) EXPECT_EQ(testsupport::readFile(path(f)), before[f]) << f;
        EXPECT_FALSE(rebuilt(old));
    }

    connectPendant();
    const std::string model = before["config/Robot_A.json"];
    const std::string tools = before["config/toolFrame_A.json"];
    ASSERT_TRUE(pendant.send(
        0x2e14,
        R"({"sum":1,"robot":[{"robotType":"R_GENERAL_6X","servoMap":[1,2,3,4,5,6],"syncSum":0,"syncGroupSum":0}]})"));
    EXPECT_TRUE(logShows("重新创建所有机器人", 30000));
    EXPECT_TRUE(daemontest::waitFor([&] { return rebuilt(old); }, 30000));
    EXPECT_EQ(testsupport::readFile(path("config/Robot_A.json")), model);
    EXPECT_EQ(testsupport::readFile(path("config/toolFrame_A.json")), tools);
    EXPECT_EQ(log().find("删除错误机器人类型文件"), std::string::npos);
}

// ---------------------------------------------------------------- IO

TEST_F(SerialIoCell, TheIoTypeIsReadFromTheDetectionAndWrittenForTheNextStart)
{
    // The cell's EtherCAT IO module is found.
    std::string type;
    EXPECT_EQ(Zyl_GetIOTypeConfig(type), 0);
    EXPECT_EQ(type, "ethercat");
    static int table[4] = {};
    EXPECT_EQ(Zyl_SetCustomDigitalOutputs(4, table), -103);
    EXPECT_EQ(Zyl_SetCustomDigitalInputs(4, table), -103);

    EXPECT_EQ(Zyl_SetIOTypeConfig("custom"), 0);
    Json::Value ctl;
    ASSERT_TRUE(daemontest::readJson(path("config/controller.json"), ctl));
    EXPECT_EQ(ctl["IO"]["IOType"].asString(), "custom");
    // Taken at the next start only.
    EXPECT_EQ(Zyl_SetCustomDigitalOutputs(4, table), -103);

    int num = -1;
    std::string t1 = "x";
    std::string t2 = "y";
    EXPECT_EQ(Zyl_GetEthercatIOConfig(&num, t1, t2), 0);
    EXPECT_EQ(num, 0);
    EXPECT_EQ(t1, "");
    EXPECT_EQ(t2, "");
    ctl["IO"]["ethercat"] = parse(R"({"num":2,"type":["KORVAL_IO_A1","KORVAL_IO_B"]})");
    ASSERT_TRUE(daemontest::writeJson(path("config/controller.json"), ctl));
    EXPECT_EQ(Zyl_GetEthercatIOConfig(&num, t1, t2), 0);
    EXPECT_EQ(num, 2);
    EXPECT_EQ(t1, "KORVAL_IO_A1");
    EXPECT_EQ(t2, "KORVAL_IO_B");
    ASSERT_TRUE(testsupport::writeFile(path("config/controller.json"), "{ not json"));
    EXPECT_EQ(Zyl_GetEthercatIOConfig(&num, t1, t2), -102);
    EXPECT_EQ(Zyl_SetIOTypeConfig("serial"), -102);
    EXPECT_EQ(testsupport::readFile(path("config/controller.json")), "{ not json");

    // Only the low byte is the switch.
    EXPECT_EQ(Zyl_SetExioEnable(256), 256);
    EXPECT_FALSE(exioEnabled());
    EXPECT_EQ(Zyl_SetExioEnable(1), 1);
    EXPECT_TRUE(exioEnabled());

    const std::vector<std::string> names = Zyl_GetSlaveTypeNames(1);
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names[6], "korval_IO_A1");
}

// The wall clock fixed at one instant; time still passes for sleeps.
class FixedWallClock : public os::Clock {
public:
    explicit FixedWallClock(os::WallTime at) : m_at(at) {}
    os::WallTime wallTime() override { return m_at; }
    int64_t monotonicMs() override { return os::systemClock().monotonicMs(); }
    int sleepMs(unsigned ms) override { return os::systemClock().sleepMs(ms); }

private:
    os::WallTime m_at;
};

TEST_F(ConfigCell, TheCurrentTimeIsTheWallClockInUtcWithTruncatedMilliseconds)
{
    // 2026-12-31 23:59:59.9996 UTC.
    static FixedWallClock clock({1798761599, 999600});
    os::installClock(&clock);
    const Zyl_DateTime t = Zyl_GetCurrentTime();
    os::installClock(nullptr);
    EXPECT_EQ(t.year, 2026);
    EXPECT_EQ(t.month, 12);
    EXPECT_EQ(t.day, 31);
    EXPECT_EQ(t.hour, 23);
    EXPECT_EQ(t.minute, 59);
    EXPECT_EQ(t.second, 59);
    EXPECT_EQ(t.millisecond, 999);
}

// ---------------------------------------------------------------- network, reboot, reset

TEST_F(ConfigCell, NetworkSettingsAreRewrittenAndTheInterfaceRestartedByArguments)
{
    static auto* const shell = new sys::RecordingShell;
    sys::setShell(shell);
    ASSERT_EQ(::mkdir(path("net").c_str(), 0755), 0);
    sys::paths().netConfigDir = path("net");
    const std::string original =
        "auto lo\niface lo inet loopback\n\nauto eth9\niface eth9 inet static\naddress 10.0.0.5\n"
        "netmask 255.255.255.0\ngateway 10.0.0.1\n";
    ASSERT_TRUE(testsupport::writeFile(path("net/interfaces"), original));

    // Refused with a code: a name no interface has, words for a shell, a bad address.
    EXPECT_EQ(Zyl_SetNetworkAddress("eth9; reboot", "10.0.0.8", "", ""), -101);
    EXPECT_EQ(Zyl_SetNetworkAddress("eth9", "10.0.0.999", "", ""), -101);
    EXPECT_EQ(Zyl_SetNetworkAddress("", "10.0.0.8", "", ""), -101);
    EXPECT_EQ(testsupport::readFile(path("net/interfaces")), original);
    EXPECT_TRUE(shell->commands.empty());

    EXPECT_EQ(Zyl_SetNetworkAddress("eth9", "10.0.0.7", "10.0.0.1", ""), 0);
    EXPECT_TRUE(daemontest::waitFor(
        [&] { return testsupport::readFile(path("net/interfaces")).find("address 10.0.0.7") != std::string::npos; },
        10000));
    EXPECT_TRUE(daemontest::waitFor([&] { return shell->commands.size() >= 2; }, 30000));
    EXPECT_EQ(shell->commands, (std::vector<std::string>{"ifdown eth9", "ifup eth9"}));
    sys::setShell(nullptr);
}

TEST_F(ConfigCell, RebootGoesThroughThePowerSeam)
{
    static auto* const power = new sys::RecordingPower;
    sys::setPower(power);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Zyl_RebootController(), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    EXPECT_TRUE(daemontest::waitFor([] { return power->reboots.load() == 1; }, 20000));
    EXPECT_TRUE(daemontest::exists(path("config/controller.json")));
}

TEST_F(ConfigCell, FactoryResetDeletesTheSettingsAndRebootsThroughThePowerSeam)
{
    static auto* const power = new sys::RecordingPower;
    sys::setPower(power);
    EXPECT_EQ(Zyl_RestoreFactorySettings(), 0);
    EXPECT_TRUE(daemontest::waitFor([] { return power->reboots.load() == 1; }, 30000));
    for (const char* folder : {"config", "job", "variant"}) EXPECT_FALSE(daemontest::exists(path(folder))) << folder;
}

// ---------------------------------------------------------------- robot parameters

TEST_F(ConfigCell, LinkAndJogParametersAreCarriedOutByTheDispatcherBeforeTheSetterReturns)
{
    const Json::Value before = modelFile();
    const Json::Value& link = before["Link&CoupleCoe"]["Link"];
    const double L1 = link[0]["d"].asDouble(), L6 = link[0]["a"].asDouble(), L2 = link[1]["a"].asDouble();
    const double L7 = link[1]["d"].asDouble(), L3 = link[2]["a"].asDouble(), L4 = link[3]["d"].asDouble();
    const auto setDH = [&](double L5, double theta) {
        return Zyl_SetRobotDHParam(L1, L2, L3, L4, L5, L6, L7, theta, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    };
    EXPECT_EQ(setDH(110, 45), -101);
    EXPECT_EQ(setDH(kNaN, 90), -101);
    EXPECT_EQ(modelFile(), before);

    const std::weak_ptr<Robot> old = cellRobot();
    EXPECT_EQ(setDH(110, 90), 0);
    // Seen as soon as the call returns.
    const Json::Value after = modelFile();
    EXPECT_DOUBLE_EQ(after["Link&CoupleCoe"]["Link"][5]["d"].asDouble(), 110.0);
    EXPECT_DOUBLE_EQ(after["Link&CoupleCoe"]["Link"][4]["theta"].asDouble(), 90.0);
    EXPECT_FALSE(after["Link&CoupleCoe"]["upsideDown"].asBool());
    EXPECT_TRUE(rebuilt(old));
    EXPECT_TRUE(StartupStatus::get().robotsReady.load());

    EXPECT_EQ(Zyl_SetJogJointParam(0, 30, 700), -101);
    EXPECT_EQ(Zyl_SetJogJointParam(7, 30, 700), -101);
    EXPECT_EQ(Zyl_SetJointParam(7, 80, 17, 170, -170, 3000, -3000, 1, -1, 5, -5, 1, 1), -101);
    // Axis 0, or values the dispatcher's check refuses: said at once, and the robot stands.
    const Json::Value jointsBefore = modelFile()["Joint"];
    const std::weak_ptr<Robot> standing = cellRobot();
    EXPECT_EQ(Zyl_SetJointParam(0, 80, 17, 170, -170, 3000, -3000, 1, -1, 5, -5, 1, 1), -101);
    EXPECT_EQ(Zyl_SetJointParam(1, 80, 17, 170, -170, 3000, -3000, 6, -1, 5, -5, 1, 1), -101);
    EXPECT_EQ(modelFile()["Joint"], jointsBefore);
    EXPECT_FALSE(rebuilt(standing));
    EXPECT_EQ(Zyl_SetJogJointParam(2, 35, 700), 0);
    const Json::Value jog = modelFile()["Jog"]["Joint"][1];
    EXPECT_DOUBLE_EQ(jog["MaxSpeed"].asDouble(), 35.0);
    EXPECT_DOUBLE_EQ(jog["MaxAcc"].asDouble(), 700.0);
    EXPECT_EQ(Zyl_SetJogRectParam(150, 2500), 0);
    EXPECT_DOUBLE_EQ(modelFile()["Jog"]["Rect"]["MaxSpeed"].asDouble(), 150.0);
}

// Each robot type gets the members its table names, and the rows it does not name keep what
// they held: the file stays one the robot is built from, never the fallback model's, and a
// longer L1 moves the flange at the zero pose as the type's rows place it: up for a base
// height or a vertical row, out for the first arm of the four-axis types, not at all where the
// zero pose's chain does not take it (or the type does not use L1).
TEST_F(ConfigCell, EveryRobotTypeKeepsAReadableModelAfterItsLinkParameters)
{
    struct Type {
        const char* name;
        double dx, dz;  // the zero pose's move for L1 50 mm longer
    };
    const std::vector<Type> types = {
        {"R_GENERAL_6S", 0, 50},
        {"R_SCARA", 0, 0},
        {"R_FOURAXIS_PALLET", 50, 0},
        {"R_FOURAXIS", 50, 0},
        {"R_GENERAL_1S", 0, 0},
        {"R_GENERAL_5S", 0, 50},
        {"R_GENERAL_6S_1", 0, 50},
        {"R_SCARA_TWOAXIS", 0, 0},
        {"R_SCARA_THREEAXIS", 0, 0},
        {"R_THREE_CARTESIAN_COORDINATE", 0, 0},
        {"R_THREE_CARTESIAN_COORDINATE_1", 0, 50},
        {"R_GENERAL_7S", 0, 50},
        {"R_SCARA_1", 0, 50},
        {"R_FOURAXIS_PALLET_1", 0, 50},
    };
    const std::string fallback = "使用默认模型参数";
    const auto setDH = [](double L1) {
        return Zyl_SetRobotDHParam(L1, 300, 250, 200, 100, 50, 20, 90, 0, 0, 0, 0, 0, 0, 0, 150, -150, 10, 10, 10, 20);
    };
    for (const Type& type : types) {
        const std::string name = type.name;
        SCOPED_TRACE(name);
        ASSERT_EQ(Zyl_SetRobotTypeConfig(name), 0);
        ASSERT_TRUE(daemontest::waitFor(
            [&] {
                const std::shared_ptr<Robot> robot = cellRobot();
                return robot && robotTypeRow(robot->robotType())->name == name &&
                       StartupStatus::get().robotsReady.load();
            },
            20000));
        const int fallbacks = daemontest::occurrences(log(), fallback);
        EXPECT_EQ(setDH(400), 0);
        const Json::Value model = modelFile();
        const Json::Value& link = model["Link&CoupleCoe"]["Link"];
        const int axes = Zyl_GetRobotAxisNum();
        ASSERT_GT(axes, 0);
        for (int i = 0; i < axes; ++i)
            for (const char* key : {"alpha", "a", "theta", "d"})
                EXPECT_TRUE(link[i][key].isNumeric()) << "row " << i << " " << key << ": " << daemontest::compact(link);
        EXPECT_TRUE(modelFileProblem(model, StartupStatus::get().robotConfigs[0]).empty());

        const Zyl_Position zero = joints({0, 0, 0, 0, 0, 0});
        Zyl_Position before, after;
        ASSERT_EQ(Zyl_JointToCartesian(zero, before), 0);
        EXPECT_EQ(setDH(450), 0);
        ASSERT_EQ(Zyl_JointToCartesian(zero, after), 0);
        EXPECT_NEAR(after.values[0] - before.values[0], type.dx, 1e-6);
        EXPECT_NEAR(after.values[1] - before.values[1], 0, 1e-6);
        EXPECT_NEAR(after.values[2] - before.values[2], type.dz, 1e-6);
        EXPECT_EQ(daemontest::occurrences(log(), fallback), fallbacks);
    }
}

// The cell's own lengths set again leave the arm where it was; a base raised by 50 mm raises
// every pose by 50 mm. A lead of 0 would leave a SCARA without its screw axis: refused, the
// file byte for byte.
TEST_F(ConfigCell, LinkParametersGiveTheGeometryTheySay)
{
    const Json::Value link = modelFile()["Link&CoupleCoe"]["Link"];
    const double L1 = link[0]["d"].asDouble(), L6 = link[0]["a"].asDouble(), L2 = link[1]["a"].asDouble();
    const double L7 = link[1]["d"].asDouble(), L3 = link[2]["a"].asDouble(), L4 = link[3]["d"].asDouble();
    const double L5 = link[5]["d"].asDouble();
    const auto setDH = [&](double base) {
        return Zyl_SetRobotDHParam(base, L2, L3, L4, L5, L6, L7, 90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    };
    const Zyl_Position pose = joints({0, 10, 0, 0, 0, 0});
    Zyl_Position before;
    ASSERT_EQ(Zyl_JointToCartesian(pose, before), 0);
    EXPECT_EQ(setDH(L1), 0);
    Zyl_Position same;
    ASSERT_EQ(Zyl_JointToCartesian(pose, same), 0);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(same.values[i], before.values[i], 1e-6) << i;
    EXPECT_EQ(setDH(L1 + 50), 0);
    Zyl_Position raised;
    ASSERT_EQ(Zyl_JointToCartesian(pose, raised), 0);
    EXPECT_NEAR(raised.values[0], before.values[0], 1e-6);
    EXPECT_NEAR(raised.values[1], before.values[1], 1e-6);
    EXPECT_NEAR(raised.values[2], before.values[2] + 50, 1e-6);

    ASSERT_EQ(Zyl_SetRobotTypeConfig("R_SCARA"), 0);
    ASSERT_TRUE(daemontest::waitFor(
        [] {
            const std::shared_ptr<Robot> robot = cellRobot();
            return robot && robot->robotType() == R_SCARA && StartupStatus::get().robotsReady.load();
        },
        20000));
    ASSERT_EQ(Zyl_SetRobotDHParam(400, 300, 250, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20), 0);
    const std::string file = testsupport::readFile(path("config/Robot_A.json"));
    const std::weak_ptr<Robot> standing = cellRobot();
    EXPECT_EQ(Zyl_SetRobotDHParam(400, 300, 250, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), -101);
    EXPECT_EQ(testsupport::readFile(path("config/Robot_A.json")), file);
    EXPECT_FALSE(rebuilt(standing));
}

TEST_F(ConfigCell, DirectParameterSettersCheckTheirValuesAndWriteTheModelFile)
{
    const Json::Value before = modelFile();
    const int tooLow[6] = {100, 100, 99, 100, 100, 100};
    struct Case {
        const char* what;
        std::function<int()> call;
    };
    const std::vector<Case> refused = {
        {"sensitivity 1", [] { return Zyl_SetJogSensitivity(1.0); }},
        {"sensitivity 0", [] { return Zyl_SetJogSensitivity(0.0); }},
        {"sensitivity NaN", [] { return Zyl_SetJogSensitivity(kNaN); }},
        {"resolution 0.2", [] { return Zyl_SetAbsolutePosResolution(0.2); }},
        {"resolution inf", [] { return Zyl_SetAbsolutePosResolution(kInf); }},
        {"tracking error 99", [&] { return Zyl_SetDynamicTrackingError(tooLow); }},
        {"static tracking error 99", [&] { return Zyl_SetStaticTrackingError(tooLow); }},
        {"tracking errors missing", [] { return Zyl_SetDynamicTrackingError(nullptr); }},
        {"decare speed 1", [] { return Zyl_SetSpeedLimit(20, 1); }},
        {"jog speed 101", [] { return Zyl_SetSpeedLimit(101, 300); }},
        {"encoder axis 7", [] { return Zyl_EncoderReset(7, false); }},
        {"encoder axis -1", [] { return Zyl_EncoderReset(-1, false); }},
        {"speeds missing", [] { return Zyl_GetActualMotorSpeed(nullptr); }},
        {"errors missing", [] { return Zyl_GetFollowError(nullptr); }},
        {"speed limits missing", [] { return Zyl_GetSpeedLimit(nullptr, nullptr); }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), -101);
    }
    EXPECT_EQ(modelFile(), before);

    EXPECT_EQ(Zyl_SetJogSensitivity(0.0001), 0);
    EXPECT_DOUBLE_EQ(modelFile()["Jog"]["Sensitivity"].asDouble(), 0.0001);
    EXPECT_EQ(Zyl_SetAbsolutePosResolution(0.1), 0);
    EXPECT_DOUBLE_EQ(modelFile()["absolutePosResolution"].asDouble(), 0.1);
    EXPECT_EQ(Zyl_SetInterpolationMethod(1), 0);
    EXPECT_EQ(modelFile()["interpolationMethod"].asInt(), 1);
    const int errors[6] = {100, 200, 300, 400, 500, 5000000};
    EXPECT_EQ(Zyl_SetStaticTrackingError(errors), 0);
    EXPECT_EQ(daemontest::compact(modelFile()["staticTrackingError"]), "[100,200,300,400,500,5000000]\n");
    EXPECT_EQ(Zyl_SetSpeedLimit(20, 500), 0);
    int jog = 0;
    int decare = 0;
    EXPECT_EQ(Zyl_GetSpeedLimit(&jog, &decare), 0);
    EXPECT_EQ(jog, 20);
    EXPECT_EQ(decare, 500);
    EXPECT_EQ(Zyl_GetRobotAxisNum(), 6);
    EXPECT_EQ(Zyl_GetSyncJointNum(), 0);
    double speeds[6] = {};
    EXPECT_EQ(Zyl_GetActualMotorSpeed(speeds), 0);
    EXPECT_EQ(Zyl_GetFollowErrorPeaks(speeds), 0);

    // A servo in error: no encoder reset.
    const std::shared_ptr<Robot> robot = cellRobot();
    ASSERT_TRUE(robot);
    const int state = robot->getServoState();
    robot->setServoState(2);
    EXPECT_EQ(Zyl_EncoderReset(0, false), -103);
    robot->setServoState(state);
}

TEST_F(ConfigCell, ARunningServoRefusesTheSettersBeforeTheirRangeChecks)
{
    connectPendant();
    ASSERT_EQ(Zyl_SetServoReadyStatus(1), 0);
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetServoState() == 1; }, 30000));
    EXPECT_EQ(Zyl_ServoEnable(), 0);
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetServoState() == 3; }, 20000));
    const Json::Value before = modelFile();
    EXPECT_EQ(Zyl_SetSpeedLimit(20, 1), -103);
    EXPECT_EQ(Zyl_SetJogSensitivity(0.5), -103);
    EXPECT_EQ(Zyl_SetRobotRange(false, 0, false, 0, false, 0, false, 0, true, 1500, false, 0), -103);
    EXPECT_EQ(Zyl_SetDecareParam(1000, 3000, 3000), -103);
    EXPECT_EQ(Zyl_EncoderReset(0, false), -103);
    EXPECT_EQ(modelFile(), before);
    EXPECT_EQ(Zyl_ServoDisable(), 0);
}

TEST_F(ConfigCell, DriveObjectsAreCopiedWithinTheCallersBitLength)
{
    uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    for (const int bits : {0, 12, 24, 64, -8}) {
        SCOPED_TRACE(bits);
        EXPECT_EQ(Zyl_GetServoObjectValue(1, 0x6041, 0, buffer, bits), -101);
    }
    EXPECT_EQ(Zyl_GetServoObjectValue(0, 0x6041, 0, buffer, 16), -101);
    EXPECT_EQ(Zyl_GetServoObjectValue(7, 0x6041, 0, buffer, 16), -101);
    EXPECT_EQ(Zyl_GetServoObjectValue(1, 0x6041, 0, nullptr, 16), -101);
    EXPECT_EQ(Zyl_GetServoObjectValue(1, 0x10000, 0, buffer, 16), -101);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), std::vector<uint8_t>(4, 0xAA));

    EXPECT_EQ(Zyl_GetServoObjectValue(1, 0x6041, 0, buffer, 16), 0);
    EXPECT_EQ(buffer[2], 0xAA);
    EXPECT_EQ(buffer[3], 0xAA);
    EXPECT_EQ(Zyl_GetServoObjectValue(1, 0x2001, 3, buffer, 8), 0);
    EXPECT_EQ(buffer[1], buffer[1]);
    EXPECT_EQ(buffer[2], 0xAA);
}

// The drives map the statusword, position and error code into the process data; the motor's
// rated torque, the homing method and the home offset go by mailbox only. The image ignores
// the sub-index and gives any part of a value; the mailbox answers only for an object of that
// sub-index and size, else the caller gets zeros.
TEST_F(ConfigCell, DriveObjectsComeFromTheProcessImageWhereMappedAndByMailboxOtherwise)
{
    ecat::SimBus* bus = cellBus();
    ASSERT_NE(bus, nullptr);
    const std::shared_ptr<Robot> robot = cellRobot();
    ASSERT_TRUE(robot);
    ASSERT_TRUE(bus->setObject(0, 0x6064, 0, -66213));
    ASSERT_TRUE(bus->setObject(0, 0x6076, 0, 0x00ABCDEF));
    ASSERT_TRUE(bus->setObject(0, 0x607C, 0, 0x0A0B0C0D));
    ASSERT_TRUE(daemontest::waitFor([&] { return driveReads(robot->axis(0), 0, -66213); }, 10000));

    const struct {
        int index;
        int subIndex;
        int bits;
        bool answered;  // the drive's value, else zeros
    } cases[] = {
        // process image
        {0x6064, 0, 32, true},
        {0x6064, 0x55, 32, true},
        {0x6064, 0, 16, true},
        {0x6064, 0, 8, true},
        {0x6041, 0, 16, true},
        {0x6041, 0x55, 16, true},
        {0x603F, 0, 16, true},
        // mailbox
        {0x6076, 0, 32, true},
        {0x6098, 0, 8, true},
        {0x607C, 0, 32, true},
        {0x607C, 0, 16, false},
        {0x6076, 0x55, 32, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.index << ":" << c.subIndex << " bits " << std::dec << c.bits);
        int64_t held = 0;
        ASSERT_TRUE(bus->getObject(0, static_cast<uint16_t>(c.index), 0, held));
        const size_t bytes = static_cast<size_t>(c.bits / 8);
        std::vector<uint8_t> expected(4, 0xAA);
        for (size_t i = 0; i < bytes; ++i)
            expected[i] = c.answered ? static_cast<uint8_t>(static_cast<uint64_t>(held) >> (8 * i)) : 0;
        std::vector<uint8_t> buffer(4, 0xAA);
        EXPECT_EQ(Zyl_GetServoObjectValue(1, c.index, c.subIndex, buffer.data(), c.bits), 0);
        EXPECT_EQ(buffer, expected);
    }
}

// ---------------------------------------------------------------- frames

TEST_F(ConfigCell, FramesAreSetThroughTheDispatcherAndReadFromRobotOnesFiles)
{
    const Zyl_Position frame = cartesian(10, 20, 30);
    EXPECT_EQ(Zyl_SetUserFrame(0, frame), -101);
    EXPECT_EQ(Zyl_SetUserFrame(10, frame), -101);
    EXPECT_EQ(Zyl_SetToolFrame(0, frame), -101);
    EXPECT_EQ(Zyl_SetCurrentToolFrame(10), -101);
    EXPECT_EQ(Zyl_SetUserFrame(2, cartesian(kNaN, 0, 0)), -101);

    EXPECT_EQ(Zyl_SetToolFrame(3, frame), 0);
    Zyl_Position tool;
    EXPECT_TRUE(daemontest::waitFor(
        [&] { return Zyl_GetToolFrame(3, tool) == 0 && tool.values[0] == 10 && tool.values[2] == 30; }, 30000));
    EXPECT_EQ(tool.coord, 1);
    EXPECT_EQ(Zyl_SetCurrentToolFrame(3), 0);
    EXPECT_TRUE(daemontest::waitFor([] { return Zyl_GetCurrentToolFrame() == 3; }, 30000));
    EXPECT_EQ(Zyl_SetCurrentToolFrame(0), 0);
    EXPECT_TRUE(daemontest::waitFor([] { return Zyl_GetCurrentToolFrame() == 0; }, 30000));
    Zyl_Position none = cartesian(1, 1, 1, 1, 1, 1);
    none.coord = 0;
    EXPECT_EQ(Zyl_GetToolFrame(0, none), 0);
    EXPECT_EQ(none.coord, 1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(none.values[i], 0.0) << i;

    EXPECT_EQ(Zyl_SetUserFrame(2, cartesian(100, 200, 300)), 0);
    Zyl_Position user;
    EXPECT_TRUE(daemontest::waitFor([&] { return Zyl_GetUserFrame(2, user) == 0 && user.values[1] == 200; }, 30000));
    EXPECT_EQ(Zyl_SetCurrentUserFrame(2), 0);
    EXPECT_TRUE(daemontest::waitFor([] { return Zyl_GetCurrentUserFrame() == 2; }, 30000));

    // The 3-point calibration: the taught points go to the file, the dispatcher stores the frame.
    const std::string userFile = testsupport::readFile(path("config/userFrame_A.json"));
    Zyl_Position jointOrigin = cartesian(100, 50, 10);
    jointOrigin.coord = 0;
    EXPECT_EQ(Zyl_CalibrateUserFrame(3, jointOrigin, cartesian(200, 50, 10), cartesian(100, 150, 10)), -101);
    EXPECT_EQ(Zyl_CalibrateUserFrame(10, cartesian(100, 50, 10), cartesian(200, 50, 10), cartesian(100, 150, 10)),
              -101);
    EXPECT_EQ(testsupport::readFile(path("config/userFrame_A.json")), userFile);
    EXPECT_EQ(Zyl_CalibrateUserFrame(3, cartesian(100, 50, 10), cartesian(200, 50, 10), cartesian(100, 150, 10)), 0);
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            return Zyl_GetUserFrame(3, user) == 0 && std::fabs(user.values[0] - 100) < 1e-6 &&
                   std::fabs(user.values[1] - 50) < 1e-6 && std::fabs(user.values[2] - 10) < 1e-6;
        },
        10000));
    // Three points on one line give no frame.
    EXPECT_EQ(Zyl_CalibrateUserFrame(4, cartesian(0, 0, 0), cartesian(100, 0, 0), cartesian(200, 0, 0)), -101);

    // The tool calibration takes base-Cartesian points only.
    const Zyl_Position p = cartesian(500, 0, 500);
    Zyl_Position j = p;
    j.coord = 0;
    EXPECT_EQ(Zyl_CalibrateToolFrame(1, j, p, p, p, p, p, p), -101);
    EXPECT_EQ(Zyl_CalibrateToolFrame(0, p, p, p, p, p, p, p), -101);
    // Seven equal poses give no tool: nothing stored.
    const std::string toolFile = testsupport::readFile(path("config/toolFrame_A.json"));
    EXPECT_EQ(Zyl_CalibrateToolFrame(5, p, p, p, p, p, p, p), 0);
    EXPECT_EQ(testsupport::readFile(path("config/toolFrame_A.json")), toolFile);

    // Four flange positions around one tip point at the tool's length along the flange's X
    // axis (the first with the flange unrotated), then X and Y moves from an unrotated pose.
    const auto toolPoints = [](double length, std::vector<Zyl_Position>& out) {
        const double c[3] = {500, 0, 500};
        const double inv = 1 / std::sqrt(3.0);
        const double d[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-inv, -inv, -inv}};
        out.clear();
        for (const auto& dir : d)
            out.push_back(cartesian(c[0] - length * dir[0], c[1] - length * dir[1], c[2] - length * dir[2]));
        out.push_back(cartesian(200, 0, 800));
        out.push_back(cartesian(300, 0, 800));
        out.push_back(cartesian(200, 100, 800));
    };
    std::vector<Zyl_Position> pts;
    toolPoints(2500, pts);
    EXPECT_EQ(Zyl_CalibrateToolFrame(5, pts[0], pts[1], pts[2], pts[3], pts[4], pts[5], pts[6]), 0)
        << "a tool 2.5 m long is no tool";
    EXPECT_EQ(Zyl_GetToolFrame(5, tool), 0);
    EXPECT_EQ(tool.values[0], 0.0);
    EXPECT_EQ(testsupport::readFile(path("config/toolFrame_A.json")), toolFile);
    toolPoints(150, pts);
    EXPECT_EQ(Zyl_CalibrateToolFrame(5, pts[0], pts[1], pts[2], pts[3], pts[4], pts[5], pts[6]), 1);
    EXPECT_EQ(Zyl_GetToolFrame(5, tool), 0);
    EXPECT_NEAR(tool.values[0], 150.0, 1e-6);
    EXPECT_NEAR(tool.values[1], 0.0, 1e-6);
    EXPECT_NEAR(tool.values[2], 0.0, 1e-6);
    // The cache saves the file on its own task.
    Json::Value tools;
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            return daemontest::readJson(path("config/toolFrame_A.json"), tools) &&
                   std::fabs(tools["Tool"]["data"][5]["x"].asDouble() - 150.0) < 1e-6;
        },
        10000));
    EXPECT_EQ(tools["Tool"]["dataPoint"][5]["status"][6].asInt(), 1);
}

// Setting a tool's values keeps the entry's other members (the sample's tool 1 is a "gripper"
// with a member of the integrator's own) and leaves every other tool as it was.
class NotedToolCell : public ConfigCell {
protected:
    void prepareCell() override
    {
        Json::Value tools;
        ASSERT_TRUE(daemontest::readJson(path("config/toolFrame_A.json"), tools));
        tools["Tool"]["data"][1]["mass"] = 2.5;
        ASSERT_TRUE(daemontest::writeJson(path("config/toolFrame_A.json"), tools));
    }
};

TEST_F(NotedToolCell, SettingAToolKeepsWhatItDoesNotSet)
{
    Json::Value before;
    ASSERT_TRUE(daemontest::readJson(path("config/toolFrame_A.json"), before));
    const std::string model = testsupport::readFile(path("config/Robot_A.json"));
    const std::string users = testsupport::readFile(path("config/userFrame_A.json"));
    ASSERT_EQ(Zyl_SetToolFrame(1, cartesian(10, 20, 30, 0.1, 0.2, 0.3)), 0);
    Json::Value after;
    ASSERT_TRUE(daemontest::waitFor(
        [&] {
            return daemontest::readJson(path("config/toolFrame_A.json"), after) &&
                   after["Tool"]["data"][1]["z"].asDouble() == 30.0;
        },
        30000));
    Json::Value expected = before;
    const char* keys[6] = {"x", "y", "z", "A", "B", "C"};
    const double values[6] = {10, 20, 30, 0.1, 0.2, 0.3};
    for (int i = 0; i < 6; ++i) expected["Tool"]["data"][1][keys[i]] = values[i];
    EXPECT_EQ(daemontest::compact(after), daemontest::compact(expected));
    EXPECT_EQ(after["Tool"]["data"][1]["note"].asString(), "gripper");
    EXPECT_EQ(testsupport::readFile(path("config/Robot_A.json")), model);
    EXPECT_EQ(testsupport::readFile(path("config/userFrame_A.json")), users);
}

TEST_F(ConfigCell, TwentyPointCalibrationCountsItsPointsAndAppliesAResultOnce)
{
    connectPendant();
    Zyl_Position cart = cartesian(1, 2, 3);
    EXPECT_EQ(Zyl_SetCalibrationWith20PointsPos(21, joints({0, 0, 0, 0, 0, 0})), -101);
    EXPECT_EQ(Zyl_SetCalibrationWith20PointsPos(0, joints({0, 0, 0, 0, 0, 0})), -101);
    EXPECT_EQ(Zyl_SetCalibrationWith20PointsPos(1, cart), -101);
    EXPECT_EQ(Zyl_ApplyCalibrationWith20Points(10), -101);
    for (int point = 1; point <= 13; ++point)
        EXPECT_EQ(Zyl_SetCalibrationWith20PointsPos(point, joints({1.0 * point, 2, 3, 4, 5, 6})), 0);
    const Json::Value recorded = modelFile()["CalibrationWith20Points"];
    EXPECT_DOUBLE_EQ(recorded["data"][12][0].asDouble(), 13.0);
    EXPECT_EQ(recorded["status"][12].asInt(), 1);
    EXPECT_EQ(recorded["status"][13].asInt(), 0);
    size_t mark = pendant.count();
    EXPECT_EQ(Zyl_CalculateCalibrationWith20Points(), -103);
    EXPECT_TRUE(messageSeen(0x1022, mark));

    // A result in the file, applied once: the tool takes the offset, the encoders the correction.
    Json::Value file = modelFile();
    Json::Value& cal = file["CalibrationWith20Points"];
    cal["dTheta"] = parse("[0,0.01,0,0,0,0]");
    cal["toolOffset"] = parse("[1,2,3,0,0,0]");
    ASSERT_TRUE(dispatchRobots().modifyModelFile(1, file));
    const double single1 = file["SingleTurn"][1].asDouble();
    EXPECT_EQ(Zyl_ApplyCalibrationWith20Points(4), 0);
    const double applied1 = modelFile()["SingleTurn"][1].asDouble();
    EXPECT_NE(applied1, single1);
    Zyl_Position tool;
    EXPECT_EQ(Zyl_GetToolFrame(4, tool), 0);
    EXPECT_DOUBLE_EQ(tool.values[0], 1.0);
    EXPECT_DOUBLE_EQ(tool.values[2], 3.0);
    // The same result again would move the zero a second time.
    EXPECT_EQ(Zyl_ApplyCalibrationWith20Points(4), -103);
    EXPECT_DOUBLE_EQ(modelFile()["SingleTurn"][1].asDouble(), applied1);
    // A new result is applied again.
    file = modelFile();
    file["CalibrationWith20Points"]["toolOffset"] = parse("[5,2,3,0,0,0]");
    ASSERT_TRUE(dispatchRobots().modifyModelFile(1, file));
    EXPECT_EQ(Zyl_ApplyCalibrationWith20Points(4), 0);
    EXPECT_EQ(Zyl_GetToolFrame(4, tool), 0);
    EXPECT_DOUBLE_EQ(tool.values[0], 5.0);
}

// Before anything was calculated the result is empty: applying it would set the tool to zero
// and leave the encoders' zero as it is. It is refused and the files stay byte for byte.
TEST_F(ConfigCell, AnEmptyTwentyPointResultIsNotApplied)
{
    const auto unchanged = [&](const char* what) {
        SCOPED_TRACE(what);
        const std::string model = testsupport::readFile(path("config/Robot_A.json"));
        const std::string tools = testsupport::readFile(path("config/toolFrame_A.json"));
        EXPECT_EQ(Zyl_ApplyCalibrationWith20Points(1), -103);
        EXPECT_EQ(testsupport::readFile(path("config/Robot_A.json")), model);
        EXPECT_EQ(testsupport::readFile(path("config/toolFrame_A.json")), tools);
        Zyl_Position tool;
        EXPECT_EQ(Zyl_GetToolFrame(1, tool), 0);
        EXPECT_DOUBLE_EQ(tool.values[2], 150.0);
    };
    unchanged("the sample's zeros");
    Json::Value file = modelFile();
    file["CalibrationWith20Points"].removeMember("dTheta");
    file["CalibrationWith20Points"].removeMember("toolOffset");
    ASSERT_TRUE(dispatchRobots().modifyModelFile(1, file));
    unchanged("no result members");
}

// ---------------------------------------------------------------- reachability and range

TEST_F(ConfigCell, TargetsAreTestedAgainstTheAxisLimits)
{
    const Json::Value file = modelFile();
    Zyl_Position onLimits;
    for (int i = 0; i < 6; ++i) onLimits.values[i] = file["Joint"][i]["PosSWLimit"].asDouble();
    Zyl_SyncPosition ext;
    bool reachable = false;
    EXPECT_EQ(Zyl_PosReachable(onLimits, ext, nullptr), -101);
    EXPECT_EQ(Zyl_PosReachable(onLimits, ext, &reachable), 0);
    EXPECT_TRUE(reachable);

    Zyl_Position out = joints({0, 0, 0, 0, 0, 0});
    out.values[2] = file["Joint"][2]["PosSWLimit"].asDouble() + 1;
    out.values[4] = file["Joint"][4]["NegSWLimit"].asDouble() - 1;
    EXPECT_EQ(Zyl_PosReachable(out, ext, &reachable), 0);
    EXPECT_FALSE(reachable);
    EXPECT_TRUE(logShows("机器人1轴3超限MOVJ", 30000));
    EXPECT_EQ(log().find("机器人1轴5超限MOVJ"), std::string::npos);

    // A Cartesian target by its joints: the pose of a joint position is reachable, one far
    // outside the arm's reach is not.
    Zyl_Position home = joints({0, 10, 20, 0, 30, 0});
    Zyl_Position pose;
    ASSERT_EQ(Zyl_JointToCartesian(home, pose), 0);
    EXPECT_EQ(Zyl_PosReachable(pose, ext, &reachable), 0);
    EXPECT_TRUE(reachable);
    Zyl_Position far = cartesian(50000, 0, 0);
    EXPECT_EQ(Zyl_PosReachable(far, ext, &reachable), 0);
    EXPECT_FALSE(reachable);

    int config = -1;
    const double posture[6] = {0, 0, 120, 0, -30, 0};
    EXPECT_EQ(Zyl_GetPosConfig(posture, &config), 0);
    EXPECT_EQ(config, 6);
    const double outer[6] = {90, 0, -90, 0, 95, 0};
    EXPECT_EQ(Zyl_GetPosConfig(outer, &config), 0);
    EXPECT_EQ(config, 1);
    EXPECT_EQ(Zyl_GetPosConfig(nullptr, &config), -101);

    double torques[6] = {};
    EXPECT_EQ(Zyl_GetActualTorque(torques), 0);
    EXPECT_EQ(Zyl_GetActualTorque(nullptr), -101);
}

TEST_F(ConfigCell, TheWorkingRangeIsStoredAsTextsWithUnsetBoundsEmpty)
{
    EXPECT_EQ(Zyl_SetRobotRange(false, 0, false, 0, false, 0, false, 0, true, 1500.5, false, 0), 0);
    EXPECT_EQ(daemontest::compact(modelFile()["Range"]["robotRange"]),
              "{\"maxX\":\"\",\"maxY\":\"\",\"maxZ\":\"1500.5\",\"minX\":\"\",\"minY\":\"\",\"minZ\":\"\"}\n");
    EXPECT_EQ(Zyl_SetRobotRange(true, 1234567, true, -800, false, 0, false, 0, false, 0, false, 0), 0);
    const Json::Value range = modelFile()["Range"]["robotRange"];
    EXPECT_EQ(range["maxX"].asString(), "1.23457e+06");
    EXPECT_EQ(range["minX"].asString(), "-800");
    EXPECT_EQ(range["maxZ"].asString(), "");
    const Json::Value before = modelFile();
    EXPECT_EQ(Zyl_SetRobotRange(true, kNaN, false, 0, false, 0, false, 0, false, 0, false, 0), -101);
    EXPECT_EQ(modelFile(), before);
    // Interference zones beside it stay.
    EXPECT_EQ(modelFile()["Range"]["interferRange"].size(), before["Range"]["interferRange"].size());
}

// The trajectory settings, the error values and the start and stop of the identification
// reach the dynamics object; its task answers the pendant as for the pendant's own requests.
TEST_F(ConfigCell, IdentificationCallsSetTheTrajectoryAndStartAndStopTheRun)
{
    connectPendant();
    const Json::Value before = pendant.ask(0x7602, "", 0x7603);
    double zMax = 7;
    double zMin = 7;
    const struct {
        int size;
        int vel;
    } outside[] = {{10, 101}, {101, 50}, {0, 50}, {50, 0}, {-1, 50}, {50, -100}};
    for (const auto& c : outside)
        EXPECT_EQ(Zyl_SetIdentifyTrajParam(c.size, c.vel, &zMax, &zMin), -101) << c.size << " " << c.vel;
    EXPECT_EQ(Zyl_SetIdentifyTrajParam(50, 100, nullptr, &zMin), -101);
    EXPECT_EQ(Zyl_SetIdentifyTrajParam(50, 100, &zMax, nullptr), -101);
    EXPECT_EQ(pendant.ask(0x7602, "", 0x7603), before);

    size_t mark = pendant.count();
    ASSERT_EQ(Zyl_SetIdentifyTrajParam(50, 100, &zMax, &zMin), 0);
    Json::Value range;
    ASSERT_TRUE(pendantSees(
        0x7609, mark,
        [&](const Json::Value& v) {
            range = v;
            return true;
        },
        30000));
    EXPECT_GT(range["zMax"].asDouble(), range["zMin"].asDouble()) << range;
    const Json::Value settings = pendant.ask(0x7602, "", 0x7603);
    EXPECT_EQ(settings["traSize"].asDouble(), 50.0);
    EXPECT_EQ(settings["traVel"].asDouble(), 100.0);
    EXPECT_FALSE(settings["alreadyIden"].asBool());
    // The range of these settings is known now and comes back at once.
    ASSERT_EQ(Zyl_SetIdentifyTrajParam(50, 100, &zMax, &zMin), 0);
    EXPECT_DOUBLE_EQ(zMax, range["zMax"].asDouble());
    EXPECT_DOUBLE_EQ(zMin, range["zMin"].asDouble());

    double values[60];
    for (double& v : values) v = 7;
    EXPECT_EQ(Zyl_GetDynamicIdentifyError(values), 0);
    for (const double v : values) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(Zyl_GetDynamicIdentifyError(nullptr), -101);
    // Nothing runs: the stop request is dropped and the next run starts.
    EXPECT_EQ(Zyl_StopDynamicIdentify(), 0);

    ASSERT_EQ(Zyl_SetServoReadyStatus(1), 0);
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetServoState() == 1; }, 30000));
    // The identification before a passed safety check: refused by the run's task.
    mark = pendant.count();
    EXPECT_EQ(Zyl_StartDynamicIdentifyMode10(), 0);
    EXPECT_TRUE(messageSeen(0x4347, mark));
    EXPECT_FALSE(daemontest::waitFor([] { return Zyl_GetServoState() == 3; }, 1000));

    // The safety check moves the robot until the stop ends it.
    mark = pendant.count();
    EXPECT_EQ(Zyl_StartDynamicIdentify(), 0);
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetServoState() == 3; }, 30000)) << log();
    EXPECT_EQ(Zyl_StopDynamicIdentify(), 0);
    EXPECT_TRUE(pendantSees(
        0x760a, mark, [](const Json::Value& v) { return v["ErrorStop"].asInt() == 1; }, 30000))
        << log();
    EXPECT_TRUE(daemontest::waitFor([] { return Zyl_GetServoState() == 1; }, 20000));
    EXPECT_TRUE(pendant.framesOf(0x7605).empty());
}

TEST_F(ConfigCell, CollisionSettingsReachTheDynamics)
{
    const double thresholds[6] = {60, 61, 62, 63, 64, 65};
    ASSERT_EQ(Zyl_SetCollisionThreshold(thresholds), 0);
    EXPECT_EQ(daemontest::compact(modelFile()["Dynamic"]["Colli_Detec"]), "[60.0,61.0,62.0,63.0,64.0,65.0]\n");
    const double bad[6] = {60, kNaN, 62, 63, 64, 65};
    EXPECT_EQ(Zyl_SetCollisionThreshold(bad), -101);
    EXPECT_EQ(Zyl_SetCollisionThreshold(nullptr), -101);
    bool on = true;
    EXPECT_EQ(Zyl_SetCollisionDetectSwitch(false), 0);
    EXPECT_EQ(Zyl_GetCollisionDetectSwitch(&on), 0);
    EXPECT_FALSE(on);
    EXPECT_FALSE(modelFile()["Dynamic"]["switch"].asBool());

    // No external axis on this cell: nothing to follow.
    EXPECT_EQ(Zyl_StartSyncFollow(0, 10), -101);
    EXPECT_EQ(Zyl_StartSyncFollow(1, 10), -101);
    EXPECT_EQ(Zyl_SetSyncSingleTurn(0), -101);
    EXPECT_EQ(Zyl_SetSyncSingleTurn(1), -101);
    EXPECT_EQ(Zyl_StopSyncFollow(), -1);
    bool following = true;
    EXPECT_EQ(Zyl_IsSyncFollowRunning(&following), 0);
    EXPECT_FALSE(following);
    EXPECT_EQ(Zyl_IsSyncFollowRunning(nullptr), -101);
}

TEST_F(ExternalAxisCell, AnExternalAxisTakesItsDrivesPresentReadingsAsItsZero)
{
    const std::shared_ptr<Robot> robot = cellRobot();
    ASSERT_TRUE(robot);
    ASSERT_EQ(robot->externalAxisNum(), 2) << log();
    ecat::SimBus* bus = cellBus();
    ASSERT_NE(bus, nullptr);
    // Bus positions 3 to 5 are drives 4 to 6; the controller sees what they hold.
    const struct {
        size_t position;
        int axis;
        int drive;
        int32_t count;
    } readings[] = {{3, 6, 0, 200000}, {4, 7, 0, 300000}, {5, 7, 1, -150000}};
    for (const auto& r : readings) {
        ASSERT_TRUE(bus->setObject(r.position, 0x6064, 0, r.count));
        ASSERT_TRUE(daemontest::waitFor([&] { return driveReads(robot->axis(r.axis), r.drive, r.count); }, 10000))
            << r.position;
    }
    const double degreesPerCount = 360.0 / 131072.0;  // 17-bit encoders

    for (const int axis : {0, -1, 3}) EXPECT_EQ(Zyl_SetSyncSingleTurn(axis), -101) << axis;
    const Json::Value seeded = modelFile();
    ASSERT_DOUBLE_EQ(seeded["SyncPositioner"]["SingleTurn"][0][1].asDouble(), 20.0) << "the seeded zeros were kept";
    Zyl_SyncPosition before;
    ASSERT_EQ(Zyl_GetCurrentSyncPos(0, before), 0);

    // Axis 2 alone: its master and its driven shaft; axis 1 keeps its stored zero.
    ASSERT_EQ(Zyl_SetSyncSingleTurn(2), 0) << log();
    const Json::Value file = modelFile();
    const Json::Value& positioner = file["SyncPositioner"];
    EXPECT_DOUBLE_EQ(positioner["SingleTurn"][0][1].asDouble(), 300000 * degreesPerCount);
    EXPECT_EQ(positioner["SingleTurnValue"][0][1].asInt(), 300000);
    const Json::Value& driven = file["drivenShaft"]["syncAxis"][0][1][0];
    EXPECT_DOUBLE_EQ(driven["SingleTurn"].asDouble(), -150000 * degreesPerCount);
    EXPECT_EQ(driven["SingleTurnValue"].asInt(), -150000);
    EXPECT_DOUBLE_EQ(positioner["SingleTurn"][0][0].asDouble(), 12.5);
    EXPECT_EQ(positioner["SingleTurnValue"][0][0].asInt(), 4551);
    // The axis now stands at its zero; axis 1 where it stood.
    Zyl_SyncPosition after;
    EXPECT_TRUE(daemontest::waitFor(
        [&] { return Zyl_GetCurrentSyncPos(0, after) == 0 && std::fabs(after.values[1]) < 1e-6; }, 10000))
        << after.values[1];
    EXPECT_NEAR(after.values[0], before.values[0], 1e-6);
    EXPECT_GT(std::fabs(before.values[1]), 1.0) << "the reading was not the stored zero before";

    // A model file the robot cannot read: -103, and axis 1 keeps its zero.
    Json::Value unreadable = file;
    unreadable["version"] = "0.0.0";
    ASSERT_TRUE(dispatchRobots().modifyModelFile(1, unreadable));
    EXPECT_EQ(Zyl_SetSyncSingleTurn(1), -103);
    ASSERT_TRUE(dispatchRobots().modifyModelFile(1, file));
    EXPECT_DOUBLE_EQ(modelFile()["SyncPositioner"]["SingleTurn"][0][0].asDouble(), 12.5);
}

// Robot 1's axis list holds its six axes and the positioner's two: eight values are checked and
// written.
TEST_F(ExternalAxisCell, TrackingErrorsAreCheckedAndWrittenForEveryAxisOfTheList)
{
    const std::shared_ptr<Robot> robot = cellRobot();
    ASSERT_TRUE(robot);
    ASSERT_EQ(robot->totalAxisNum(), 8) << log();
    const Json::Value before = modelFile();
    const int lastTooLow[8] = {100, 200, 300, 400, 500, 600, 700, 99};
    EXPECT_EQ(Zyl_SetDynamicTrackingError(lastTooLow), -101);
    EXPECT_EQ(Zyl_SetStaticTrackingError(lastTooLow), -101);
    EXPECT_EQ(modelFile(), before);

    const int errors[8] = {100, 200, 300, 400, 500, 600, 700, 800};
    EXPECT_EQ(Zyl_SetDynamicTrackingError(errors), 0);
    EXPECT_EQ(Zyl_SetStaticTrackingError(errors), 0);
    const Json::Value after = modelFile();
    EXPECT_EQ(daemontest::compact(after["dynamicTrackingError"]), "[100,200,300,400,500,600,700,800]\n");
    EXPECT_EQ(daemontest::compact(after["staticTrackingError"]), "[100,200,300,400,500,600,700,800]\n");
}

// The controller file is read again after the type changed: robot 1 binds the servos the file
// now gives, not those of the first reading followed by the new ones.
TEST_F(ExternalAxisCell, ANewRobotTypeBindsTheServosTheFileNowGives)
{
    ecat::SimBus* bus = cellBus();
    ASSERT_NE(bus, nullptr);
    ASSERT_TRUE(bus->setObject(3, 0x6064, 0, 4321));
    ASSERT_TRUE(bus->setObject(4, 0x6064, 0, -8765));
    ASSERT_EQ(Zyl_SetRobotTypeConfig("R_SCARA"), 0);
    Json::Value ctl;
    ASSERT_TRUE(daemontest::readJson(path("config/controller.json"), ctl));
    const std::shared_ptr<Robot> robot = cellRobot();
    ASSERT_TRUE(robot);
    ASSERT_EQ(robot->robotAxisNum(), 4) << log();
    ASSERT_EQ(robot->externalAxisNum(), 2);
    EXPECT_FALSE(robot->isVirtual());
    // The positioner stays on drives 4 and 5.
    EXPECT_TRUE(daemontest::waitFor(
        [&] { return driveReads(robot->axis(4), 0, 4321) && driveReads(robot->axis(5), 0, -8765); }, 10000))
        << log();
    int64_t before = 0;
    ASSERT_TRUE(bus->getObject(5, 0x6064, 0, before));
    ASSERT_TRUE(bus->setObject(5, 0x6064, 0, before + 1000));
    EXPECT_TRUE(
        daemontest::waitFor([&] { return driveReads(robot->axis(5), 1, static_cast<int32_t>(before + 1000)); }, 10000));
}

// ---------------------------------------------------------------- pallets

TEST_F(ConfigCell, SimplePalletsAreSetAndReadThroughThePalletCode)
{
    const int good[2] = {3, 4};
    const int zero[2] = {3, 0};
    const Zyl_Position point = cartesian(100, 200, 300, 0.1, 0.2, 0.3);
    Zyl_Position jointPoint = point;
    jointPoint.coord = 0;
    int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    struct Case {
        const char* what;
        std::function<int()> call;
    };
    const std::vector<Case> refused = {
        {"type 2", [] { return Zyl_Pallet_SetUsePalletType(1, 2); }},
        {"pallet 10", [] { return Zyl_Pallet_SetUsePalletType(10, 0); }},
        {"pallet 0", [] { return Zyl_Pallet_GetUsePalletType(0); }},
        {"gripper tool 0", [&] { return Zyl_Pallet_SetSimpleGripperParm(1, 2, zero); }},
        {"five grippers", [&] { return Zyl_Pallet_SetSimpleGripperParm(1, 5, good); }},
        {"no grippers", [] { return Zyl_Pallet_SetSimpleGripperParm(1, 1, nullptr); }},
        {"joint point", [&] { return Zyl_Pallet_SetSimplePosParm(1, 0, jointPoint); }},
        {"point type 6", [&] { return Zyl_Pallet_SetSimplePosParm(1, 6, point); }},
        {"point NaN", [] { return Zyl_Pallet_SetSimplePosParm(1, 0, cartesian(kNaN, 0, 0)); }},
        {"count 0", [] { return Zyl_Pallet_SetSimpleNumParm(1, 0, 1, 1); }},
        {"count 100", [] { return Zyl_Pallet_SetSimpleNumParm(1, 1, 100, 1); }},
        {"layer -2", [] { return Zyl_Pallet_SetPalletedWpNum(1, -2, 0); }},
        {"counts missing", [&] { return Zyl_Pallet_GetPalletedWpNum(1, &a, &b, nullptr, &d, &e, &f); }},
        {"nums missing", [&] { return Zyl_Pallet_GetSimpleNumParm(1, &a, nullptr, &c); }},
    };
    for (const Case& r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.call(), -101);
    }

    EXPECT_EQ(Zyl_Pallet_SetSimpleGripperParm(1, 2, good), 0);
    int grippers[4] = {};
    int count = 0;
    EXPECT_EQ(Zyl_Pallet_GetSimpleGripperParm(1, &count, grippers), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(grippers[0], 3);
    EXPECT_EQ(grippers[1], 4);

    EXPECT_EQ(Zyl_Pallet_SetSimplePosParm(1, 0, point), 0);
    Zyl_Position back;
    EXPECT_EQ(Zyl_Pallet_GetSimplePosParm(1, 0, back), 0);
    EXPECT_EQ(back.coord, 1);
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(back.values[i], point.values[i]) << i;
    EXPECT_EQ(Zyl_Pallet_SetSimplePosParm(1, 5, cartesian(7, 8, 9)), 0);
    EXPECT_EQ(Zyl_Pallet_GetSimplePosParm(1, 5, back), 0);
    EXPECT_DOUBLE_EQ(back.values[0], 7.0);

    EXPECT_EQ(Zyl_Pallet_SetSimpleNumParm(1, 10, 10, 10), 0);
    EXPECT_EQ(Zyl_Pallet_GetSimpleNumParm(1, &a, &b, &c), 0);
    EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({10, 10, 10}));
    EXPECT_EQ(Zyl_Pallet_GetSimplePosParm(1, 0, back), 0);
    EXPECT_DOUBLE_EQ(back.values[1], 200.0) << "the points stay";
    // 125000 pieces are more than a pallet holds: refused, nothing stored.
    EXPECT_EQ(Zyl_Pallet_SetSimpleNumParm(1, 50, 50, 50), -101);
    EXPECT_EQ(Zyl_Pallet_SetSimpleNumParm(1, 99, 99, 11), -101);
    EXPECT_TRUE(logShows("Zyl_Pallet_SetSimpleNumParm ", 30000));
    EXPECT_EQ(Zyl_Pallet_GetSimpleNumParm(1, &a, &b, &c), 0);
    EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({10, 10, 10}));

    EXPECT_EQ(Zyl_Pallet_SetUsePalletType(1, 1), 0);
    EXPECT_EQ(Zyl_Pallet_GetUsePalletType(1), 1);
    EXPECT_EQ(Zyl_Pallet_SetUsePalletType(1, 0), 0);
    EXPECT_EQ(Zyl_Pallet_GetUsePalletType(1), 0);

    EXPECT_EQ(Zyl_Pallet_SetPalletedWpNum(1, 2, 3), 0);
    EXPECT_TRUE(logShows("Zyl_Pallet_SetPalletedWpNum (1)(2)(3)", 30000));
    EXPECT_EQ(Zyl_Pallet_GetPalletedWpNum(1, &a, &b, &c, &d, &e, &f), 0);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(d, 1000);
    EXPECT_EQ(e, 10);
    // Counts the pallet code does not take are refused: layer 0, and -1 for either.
    EXPECT_EQ(Zyl_Pallet_SetPalletedWpNum(1, 0, 5), -101);
    EXPECT_EQ(Zyl_Pallet_SetPalletedWpNum(1, -1, 5), -101);
    EXPECT_EQ(Zyl_Pallet_SetPalletedWpNum(1, 2, -1), -101);
    EXPECT_EQ(Zyl_Pallet_GetPalletedWpNum(1, &a, &b, &c, &d, &e, &f), 0);
    EXPECT_EQ(c, 3);
    // The pallet code logs every piece's place: the burst overflows the log ring, which would
    // swallow the next line, so the writer drains it first.
    size_t logged = 0;
    auto grown = std::chrono::steady_clock::now();
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            const size_t now = log().size();
            const auto at = std::chrono::steady_clock::now();
            if (now != logged) {
                logged = now;
                grown = at;
            }
            // The writer takes the ring at least once a second.
            return at - grown > std::chrono::milliseconds(1500);
        },
        30000));
    EXPECT_EQ(Zyl_Pallet_ClearCurrentStatus(1), 0);
    EXPECT_TRUE(logShows("Zyl_Pallet_ClearCurrentStatus (1)", 30000));
    EXPECT_EQ(Zyl_Pallet_GetPalletedWpNum(1, &a, &b, &c, &d, &e, &f), 0);
    EXPECT_LE(a, 0) << "no piece placed";

    // An unreadable pallet file: the pallet code puts a fresh one in its place; the calls
    // keep their codes and nothing throws.
    ASSERT_TRUE(testsupport::writeFile(PalletConfig::getPalletFilePath(1), "{ broken"));
    EXPECT_EQ(Zyl_Pallet_GetSimpleNumParm(1, &a, &b, &c), 0);
    EXPECT_EQ(Zyl_Pallet_SetSimpleNumParm(1, 5, 5, 5), 0);
    EXPECT_EQ(Zyl_Pallet_GetUsePalletType(1) >= 0, true);
    EXPECT_EQ(Zyl_Pallet_SetSimpleGripperParm(1, 2, good), 0);
    EXPECT_EQ(Zyl_Pallet_GetSimpleGripperParm(1, &count, grippers), 0);
    EXPECT_EQ(count, 2);
}

// ---------------------------------------------------------------- queued payloads

TEST_F(ConfigCell, QueuedSettingsAreThePendantsCommandsByteForByte)
{
    static auto* const tap = new CommandTap;
    PendantPort* const link = pendantPort();
    installPendantPort(tap);
    struct Case {
        const char* what;
        std::function<int()> call;
        int code;
        std::string data;
    };
    const std::vector<Case> cases = {
        {"link parameters",
         [] { return Zyl_SetRobotDHParam(1, 2, 3, 4, 5, 6, 7, 90, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21); },
         0x3A01,
         "{\"CoupleCoe\":{\"Couple_Coe_1_2\":9.0,\"Couple_Coe_2_3\":10.0,\"Couple_Coe_3_2\":11.0,\"Couple_Coe_3_4\":12."
         "0,"
         "\"Couple_Coe_4_5\":13.0,\"Couple_Coe_4_6\":14.0,\"Couple_Coe_5_6\":15.0},\"Link\":[{\"a\":6.0,\"d\":1.0},"
         "{\"a\":2.0,\"d\":7.0},{\"a\":3.0},{\"d\":4.0},{\"theta\":90.0},{\"d\":5.0}],\"upsideDown\":false}\n"},
        {"joint parameters", [] { return Zyl_SetJointParam(1, 80, 17, 170, -170, 3000, -3000, 1, -1, 5, -5, 1, -1); },
         0x3B01,
         "{\"Joint\":{\"AxisDirection\":-1,\"AxisNum\":1,\"Direction\":1,\"EncoderResolution\":17,\"MaxAcc\":5.0,"
         "\"MaxDeRotSpeed\":-1.0,\"MaxDecel\":-5.0,\"MaxRotSpeed\":1.0,\"NegSWLimit\":-170.0,\"PosSWLimit\":170.0,"
         "\"RatedDeRotSpeed\":-3000.0,\"RatedRotSpeed\":3000.0,\"ReducRatio\":80.0}}\n"},
        {"Cartesian parameters", [] { return Zyl_SetDecareParam(1000, 3, -3); }, 0x3B04,
         "{\"Decare\":{\"MaxAcc\":3.0,\"MaxDec\":-3.0,\"MaxJerk\":10000,\"MaxVel\":1000.0}}\n"},
        {"jog joint", [] { return Zyl_SetJogJointParam(2, 35, 700); }, 0x2604,
         "{\"AxisNum\":2,\"MaxAcc\":700.0,\"MaxSpeed\":35.0}\n"},
        {"jog rect", [] { return Zyl_SetJogRectParam(150, 2500); }, 0x2607, "{\"MaxAcc\":2500.0,\"MaxSpeed\":150.0}\n"},
        {"user frame", [] { return Zyl_SetUserFrame(2, cartesian(1, 2, 3, 1, 2, 3)); }, 0x3C07,
         "{\"pos\":[1.0,2.0,3.0,1.0,2.0,3.0],\"userNum\":2}\n"},
        {"current user frame", [] { return Zyl_SetCurrentUserFrame(3); }, 0x3C0A, "{\"robot\":1,\"userNum\":3}\n"},
        // The tool's entry carries its note (empty in the sample) as the pendant's does.
        {"tool", [] { return Zyl_SetToolFrame(4, cartesian(1, 2, 3, 1, 2, 3)); }, 0x3805,
         "{\"tool\":{\"A\":1.0,\"B\":2.0,\"C\":3.0,\"note\":\"\",\"x\":1.0,\"y\":2.0,\"z\":3.0},\"toolNum\":4}\n"},
        {"current tool", [] { return Zyl_SetCurrentToolFrame(0); }, 0x380A, "{\"curToolNum\":0,\"robot\":1}\n"},
        {"jog move", [] { return Zyl_JogMove(3, -1); }, 0x2901, "{\"axis\":3,\"direction\":-1}\n"},
        {"step", [] { return Zyl_StepRunJobfile("DEMO", 4); }, 0x2501,
         "{\"jobname\":\"DEMO\",\"line\":4,\"robot\":1,\"teachState\":0}\n"},
        {"network", [] { return Zyl_SetNetworkAddress("eth1", "10.0.0.2", "10.0.0.1", "8.8.8.8"); }, 0x4301,
         "{\"address\":\"10.0.0.2\",\"dns\":\"8.8.8.8\",\"gateway\":\"10.0.0.1\",\"name\":\"eth1\"}\n"},
        {"reboot", [] { return Zyl_RebootController(); }, 0x5061, ""},
        {"factory reset", [] { return Zyl_RestoreFactorySettings(); }, 0x5064, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), 0);
        const std::vector<CommandTap::Queued> got = tap->take();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].code, c.code);
        EXPECT_EQ(got[0].data, c.data);
        EXPECT_EQ(got[0].length, static_cast<int>(c.data.size()));
    }
    // Refusals queue nothing.
    EXPECT_EQ(Zyl_SetRobotDHParam(1, 2, 3, 4, 5, 6, 7, 45, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), -101);
    EXPECT_EQ(Zyl_SetJointParam(1, kInf, 17, 170, -170, 3000, -3000, 1, -1, 5, -5, 1, 1), -101);
    EXPECT_EQ(Zyl_SetToolFrame(10, cartesian(1, 2, 3)), -101);
    EXPECT_TRUE(tap->take().empty());
    installPendantPort(link);
    // Without the link: -102.
    installPendantPort(nullptr);
    EXPECT_EQ(Zyl_SetDecareParam(1000, 3000, 2500), -102);
    EXPECT_EQ(Zyl_RebootController(), -102);
    EXPECT_EQ(Zyl_SetCurrentToolFrame(1), -102);
    installPendantPort(link);
}

TEST_F(ConfigCell, AScaraGetsItsOwnLinkPayloadAndNoPostureNumber)
{
    ASSERT_EQ(Zyl_SetRobotTypeConfig("R_SCARA"), 0);
    ASSERT_TRUE(daemontest::waitFor(
        [] {
            const std::shared_ptr<Robot> robot = cellRobot();
            return robot && robot->robotType() == R_SCARA && StartupStatus::get().robotsReady.load();
        },
        20000));
    int config = -1;
    const double posture[6] = {0, 0, 120, 0, -30, 0};
    EXPECT_EQ(Zyl_GetPosConfig(posture, &config), 0);
    EXPECT_EQ(config, 0);
    // The tool calibration is for the general six-axis arm alone.
    const Zyl_Position p = cartesian(300, 0, 200);
    EXPECT_EQ(Zyl_CalibrateToolFrame(1, p, p, p, p, p, p, p), -102);

    static auto* const tap = new CommandTap;
    PendantPort* const link = pendantPort();
    installPendantPort(tap);
    // Theta is not checked for this type; what it does not use stays out.
    EXPECT_EQ(Zyl_SetRobotDHParam(1, 2, 3, 4, 5, 6, 7, 45, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21), 0);
    const std::vector<CommandTap::Queued> got = tap->take();
    installPendantPort(link);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, 0x3A01);
    EXPECT_EQ(got[0].data,
              "{\"CoupleCoe\":{\"Couple_Coe_1_2\":9.0,\"Couple_Coe_2_3\":10.0,\"Couple_Coe_3_4\":12.0},"
              "\"Link\":[{\"a\":2.0,\"d\":1.0},{\"a\":3.0},null,{\"d\":4.0}],\"pitch\":21.0,\"upsideDown\":false}\n");
}

TEST_F(ConfigCell, TheTwentyPointCalibrationNeedsFourOrSixAxes)
{
    ASSERT_EQ(Zyl_SetRobotTypeConfig("R_GENERAL_5S"), 0);
    ASSERT_TRUE(daemontest::waitFor(
        [] {
            const std::shared_ptr<Robot> robot = cellRobot();
            return robot && robot->robotType() == R_GENERAL_5S && StartupStatus::get().robotsReady.load();
        },
        20000));
    ASSERT_EQ(Zyl_GetRobotAxisNum(), 5);
    const Json::Value before = modelFile();
    EXPECT_EQ(Zyl_SetCalibrationWith20PointsPos(1, joints({0, 0, 0, 0, 0})), -103);
    EXPECT_EQ(Zyl_CalculateCalibrationWith20Points(), -103);
    EXPECT_EQ(Zyl_ApplyCalibrationWith20Points(1), -103);
    EXPECT_EQ(modelFile(), before);
}

TEST_F(TwoRobotCell, WithTwoRobotsServoMapsWaitForARestartWhileTheRobotTypeRebuildsAll)
{
    connectPendant();
    ASSERT_TRUE(robotJobs[1] && robotJobs[1]->getRobot());
    const std::weak_ptr<Robot> first = cellRobot();
    const std::weak_ptr<Robot> second = robotJobs[1]->getRobot();
    const auto secondRebuilt = [&] {
        const std::shared_ptr<Robot> now = robotJobs[1] ? robotJobs[1]->getRobot() : nullptr;
        return now && (second.owner_before(now) || now.owner_before(second));
    };
    const int oneAxis[1] = {1};
    const struct {
        const char* name;
        std::function<int()> call;
        const char* servos;
        const char* syncServos;
    } maps[] = {
        {"flat",
         [] {
             return Zyl_SetServoMapRelation({1, 2, 3, 4, 5, 0}, {});
         },
         "[1,2,3,4,5,0]\n", "[0,0]\n"},
        {"grouped",
         [&] {
             return Zyl_SetAllServoMapRelation({1, 2, 3, 4, 0, 0}, 1, oneAxis, {{6}});
         },
         "[1,2,3,4,0,0]\n", "[6,0]\n"},
    };
    for (const auto& m : maps) {
        SCOPED_TRACE(m.name);
        const size_t mark = pendant.count();
        EXPECT_EQ(m.call(), 0);
        Json::Value ctl;
        ASSERT_TRUE(daemontest::readJson(path("config/controller.json"), ctl));
        EXPECT_EQ(daemontest::compact(ctl["robot"][0]["masterServoMap"]), m.servos);
        EXPECT_EQ(daemontest::compact(ctl["robot"][0]["axesSync"]["masterServoMap"][0]), m.syncServos);
        // The second robot stays configured for the next start.
        EXPECT_EQ(ctl["number"]["robotSum"].asInt(), 2);
        EXPECT_EQ(daemontest::compact(ctl["robot"][1]["masterServoMap"]), "[0,0,0,0,0,0]\n");
        EXPECT_TRUE(messageSeen(0x63B5, mark));
        EXPECT_FALSE(rebuilt(first));
        EXPECT_FALSE(secondRebuilt());
    }

    EXPECT_EQ(Zyl_SetRobotTypeConfig("R_GENERAL_6S"), 0);
    EXPECT_TRUE(logShows("重新创建所有机器人", 30000));
    EXPECT_TRUE(rebuilt(first));
    EXPECT_TRUE(secondRebuilt());
}

// The pendant's current robot is robot 2; the interface still sets and reads robot 1's.
TEST_F(TwoRobotCell, SensitivityAndFrameReadersActOnRobotOneWhateverThePendantsCurrentRobot)
{
    const std::shared_ptr<Robot> first = cellRobot();
    const std::shared_ptr<Robot> second = robotJobs[1] ? robotJobs[1]->getRobot() : nullptr;
    ASSERT_TRUE(first && second && controller);
    ASSERT_NE(first->curToolNum(), second->curToolNum()) << "the cell's robots must differ";
    controller->setRobotModeAndNumber(0, 2);
    ASSERT_EQ(ControllerState::get().m_robotNumber.load(), 2);
    Json::Value secondFile;
    ASSERT_TRUE(dispatchRobots().readModelFile(2, secondFile));

    ASSERT_EQ(Zyl_SetJogSensitivity(0.25), 0);
    EXPECT_DOUBLE_EQ(modelFile()["Jog"]["Sensitivity"].asDouble(), 0.25);
    Json::Value secondAfter;
    ASSERT_TRUE(dispatchRobots().readModelFile(2, secondAfter));
    EXPECT_EQ(secondAfter, secondFile);

    EXPECT_EQ(Zyl_GetCurrentToolFrame(), first->curToolNum());
    EXPECT_EQ(Zyl_GetCurrentUserFrame(), first->curUserNum());
    Zyl_Position tool;
    ASSERT_EQ(Zyl_GetToolFrame(1, tool), 0);
    EXPECT_DOUBLE_EQ(tool.values[2], 150.0) << "robot 1's tool 1";
    Zyl_Position user;
    ASSERT_EQ(Zyl_GetUserFrame(1, user), 0);
    EXPECT_DOUBLE_EQ(user.values[0], 600.0) << "robot 1's user frame 1";
    EXPECT_DOUBLE_EQ(user.values[1], -200.0);
}

// A hand-edited parameter file with texts (and a number beyond int) where numbers stand: the
// getter leaves its outputs, each setter writes its number over the text, and nothing throws.
TEST_F(ConfigCell, TextsWhereTheParameterFileHoldsNumbersAreReplacedByTheSetters)
{
    Json::Value file = modelFile();
    file["speedLimit"]["stepMaxJogSpeed"] = "fast";
    file["speedLimit"]["stepMaxDecareSpeed"] = 1e20;
    file["Jog"]["Sensitivity"] = "high";
    file["absolutePosResolution"] = "fine";
    file["interpolationMethod"] = "smooth";
    file["dynamicTrackingError"] = "loose";
    ASSERT_TRUE(dispatchRobots().modifyModelFile(1, file));
    int jog = -7;
    int decare = -7;
    EXPECT_EQ(Zyl_GetSpeedLimit(&jog, &decare), 0);
    EXPECT_EQ(jog, -7);
    EXPECT_EQ(decare, -7);

    const int errors[6] = {100, 200, 300, 400, 500, 600};
    const auto number = [](const Json::Value& v, double expected) { return v.isNumeric() && v.asDouble() == expected; };
    const struct {
        const char* name;
        std::function<int()> set;
        std::function<bool(const Json::Value&)> stored;
    } setters[] = {
        {"jog sensitivity", [] { return Zyl_SetJogSensitivity(0.5); },
         [&](const Json::Value& f) { return number(f["Jog"]["Sensitivity"], 0.5); }},
        {"position resolution", [] { return Zyl_SetAbsolutePosResolution(0.1); },
         [&](const Json::Value& f) { return number(f["absolutePosResolution"], 0.1); }},
        {"interpolation", [] { return Zyl_SetInterpolationMethod(1); },
         [&](const Json::Value& f) { return number(f["interpolationMethod"], 1); }},
        {"tracking errors", [&] { return Zyl_SetDynamicTrackingError(errors); },
         [](const Json::Value& f) {
             return daemontest::compact(f["dynamicTrackingError"]) == "[100,200,300,400,500,600]\n";
         }},
        {"speed limit", [] { return Zyl_SetSpeedLimit(20, 300); },
         [&](const Json::Value& f) {
             return number(f["speedLimit"]["stepMaxJogSpeed"], 20) &&
                    number(f["speedLimit"]["stepMaxDecareSpeed"], 300);
         }},
    };
    for (const auto& row : setters) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.set(), 0);
        EXPECT_TRUE(row.stored(modelFile()));
    }
    EXPECT_EQ(Zyl_GetSpeedLimit(&jog, &decare), 0);
    EXPECT_EQ(jog, 20);
    EXPECT_EQ(decare, 300);
    EXPECT_EQ(Zyl_GetRobotAxisNum(), 6);
}

TEST_F(ConfigCell, FilesOfAnotherShapeGiveTheDocumentedCodesAndNothingThrows)
{
    Json::Value file = modelFile();
    file["Jog"] = "fast";
    file["speedLimit"] = 30;
    file["Range"] = "everywhere";
    file["Dynamic"] = Json::Value(Json::arrayValue);
    file["CalibrationWith20Points"] = "none";
    ASSERT_TRUE(dispatchRobots().modifyModelFile(1, file));
    EXPECT_EQ(Zyl_SetJogSensitivity(0.5), 0);
    EXPECT_EQ(Zyl_SetSpeedLimit(20, 300), 0);
    int jog = -7;
    int decare = -7;
    EXPECT_EQ(Zyl_GetSpeedLimit(&jog, &decare), 0);
    EXPECT_EQ(jog, -7);
    EXPECT_EQ(Zyl_SetRobotRange(false, 0, false, 0, false, 0, false, 0, true, 1500, false, 0), 0);
    const double thresholds[6] = {60, 61, 62, 63, 64, 65};
    EXPECT_EQ(Zyl_SetCollisionThreshold(thresholds), 0);
    EXPECT_EQ(Zyl_SetCalibrationWith20PointsPos(1, joints({0, 0, 0, 0, 0, 0})), 0);
    EXPECT_EQ(Zyl_CalculateCalibrationWith20Points(), -103);
    EXPECT_EQ(Zyl_ApplyCalibrationWith20Points(1), -103);
    EXPECT_EQ(modelFile(), file);

    Json::Value ctl;
    ASSERT_TRUE(daemontest::readJson(path("config/controller.json"), ctl));
    ctl["robot"] = "R_GENERAL_6S";
    ctl["IO"] = 3;
    ASSERT_TRUE(daemontest::writeJson(path("config/controller.json"), ctl));
    const std::string before = controllerText();
    EXPECT_EQ(Zyl_SetRobotTypeConfig("R_SCARA"), -102);
    EXPECT_EQ(Zyl_SetServoMapRelation({1, 2, 3, 4, 5, 6}, {}), -102);
    EXPECT_EQ(Zyl_SetIOTypeConfig("custom"), -102);
    int num = 0;
    std::string t1;
    std::string t2;
    EXPECT_EQ(Zyl_GetEthercatIOConfig(&num, t1, t2), -102);
    EXPECT_EQ(controllerText(), before);
}

}  // namespace
