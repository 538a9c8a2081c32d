// A program linked with the library starts the controller in its own process on the sample
// cell's simulated drives and drives robot 1 through the interface, a pendant looking on.
#include <json/value.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api_cell.h"
#include "foundation/controller_state.h"
#include "foundation/messages/message_record.h"
#include "jobs/robot_job.h"
#include "robot/robot.h"

namespace {

using apitest::ApiCell;
using daemontest::parse;

constexpr uint16_t kModeReport = 0x2103;
constexpr uint16_t kWarningFrame = 0x2b04;
constexpr uint16_t kErrorFrame = 0x2b03;
constexpr int kUserDefineNotFound = 0x166E;

std::string jobText(const std::string& body)
{
    return "//DIR\n//JOB\n//NAME APIJOB\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
           "P001 = 0,0,0,0,0,0,0,0,10,20,0,30,0,0\nP002 = 0,0,0,0,0,0,0,10,15,25,0,30,0,0\n"
           "//INSTRUCTION\n///DATE 2026.12.16 09:00:00\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
           body + "END\n";
}

long long elapsedMs(const std::chrono::steady_clock::time_point& since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

TEST_F(ApiCell, ControllerFunctionsAnswerAndTheModeReachesThePendant)
{
    connectPendant();
    EXPECT_EQ(Zyl_GetControllerInitStatus(), 1);
    EXPECT_STREQ(Zyl_GetVersion(), "2.0.7");
    EXPECT_EQ(Zyl_StartController(3), 0);
    EXPECT_TRUE(logShows("系统启动3"));

    for (const int ms : {0, -5}) {
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(Zyl_Delay(ms), -101);
        EXPECT_LT(elapsedMs(t0), 5);
    }
    EXPECT_EQ(Zyl_Delay(20), 0);

    EXPECT_EQ(Zyl_SetServoReadyStatus(2), -101);
    EXPECT_EQ(Zyl_SetOperationMode(3), -101);
    EXPECT_EQ(Zyl_SetOperationMode(-1), -101);
    const size_t mark = pendant.count();
    EXPECT_EQ(Zyl_SetOperationMode(2), 0);
    EXPECT_TRUE(pendantSees(kModeReport, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }));
    EXPECT_EQ(Zyl_GetOperationMode(), 2);
    EXPECT_TRUE(logShows("设置操作模式从0到2"));

    // Servo ready in run mode: the state is reported to the pendant.
    const size_t servoMark = pendant.count();
    EXPECT_EQ(Zyl_SetServoReadyStatus(1), 0);
    EXPECT_TRUE(pendantSees(0x2003, servoMark, daemontest::servoStatus(1)));
    EXPECT_TRUE(daemontest::waitFor([] { return Zyl_GetServoState() == 1; }, 10000));

    // The log line is cut to 1022 characters.
    const std::string longText(2000, 'q');
    Zyl_LogInfo("%s", longText.c_str());
    EXPECT_TRUE(logShows(std::string(1022, 'q')));
    EXPECT_EQ(log().find(std::string(1023, 'q')), std::string::npos);
}

TEST_F(ApiCell, CheckedFunctionsRefuseWhileTheRobotsAreRecreated)
{
    std::atomic<bool>& ready = StartupStatus::get().robotsReady;
    ready = false;
    Zyl_Position pos;
    std::string name;
    EXPECT_EQ(Zyl_SetJogSpeed(20), -103);
    EXPECT_EQ(Zyl_SetRunSpeed(20), -103);
    EXPECT_EQ(Zyl_JogMove(1, 1), -103);
    EXPECT_EQ(Zyl_SetOperationMode(2), -103);
    EXPECT_EQ(Zyl_GetCurrentPos(0, pos), -103);
    EXPECT_EQ(Zyl_GetGlobalPosName(7, name), -103);
    EXPECT_EQ(Zyl_PauseRunJobfile(), -103);
    EXPECT_EQ(Zyl_GetOperationMode(), 0);
    ready = true;
    EXPECT_EQ(Zyl_SetJogSpeed(20), 0);
    EXPECT_EQ(Zyl_GetJogSpeed(), 20);
    EXPECT_EQ(Zyl_GetCurrentPos(0, pos), 0);
    EXPECT_EQ(Zyl_SetOperationMode(2), 0);
    EXPECT_EQ(Zyl_GetOperationMode(), 2);
}

TEST_F(ApiCell, JobFilesAreEditedAndACreatedJobRunsInRunMode)
{
    connectPendant();
    EXPECT_EQ(Zyl_GetJobfileLineCount(), -102);
    EXPECT_EQ(Zyl_DeleteJobfileLine(1), -102);
    EXPECT_EQ(Zyl_CreateJobfile(""), -101);
    for (const char* bad : {"../x", "a/b", ".."}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Zyl_CreateJobfile(bad), -101);
        EXPECT_EQ(Zyl_CheckJobfile(bad), 0);
        EXPECT_FALSE(daemontest::exists(path("job/x.JBR")));
        EXPECT_FALSE(daemontest::exists(path("job/R1/a/b.JBR")));
    }
    EXPECT_EQ(Zyl_CreateJobfile("EMPTY"), 0);
    std::string open;
    EXPECT_EQ(Zyl_GetOpenJobName(open), 0);
    EXPECT_EQ(open, "EMPTY");
    EXPECT_EQ(Zyl_GetJobfileLineCount(), 0);
    // The END line is never deleted.
    EXPECT_EQ(Zyl_DeleteJobfileLine(1), -101);
    EXPECT_EQ(Zyl_CheckJobfile("EMPTY"), 1);

    // The created job gets two MOVJ lines before its END.
    ASSERT_EQ(Zyl_CreateJobfile("APIJOB"), 0);
    Zyl_Position p1;
    for (int i = 0; i < 6; ++i) p1.values[i] = 5.0 * (i + 1);
    Zyl_Position p2 = p1;
    p2.values[0] = -10;
    EXPECT_EQ(Zyl_InsertMOVJCmd(0, 50, 50, 50, p1, 0, 0), -101);
    EXPECT_EQ(Zyl_InsertMOVJCmd(1, 101, 50, 50, p1, 0, 0), -101);
    EXPECT_EQ(Zyl_InsertMOVJCmd(1, 50, 50, 50, p1, 0, 0), 0);
    EXPECT_EQ(Zyl_InsertMOVJCmd(2, 50, 50, 50, p2, 0, 0), 0);
    EXPECT_EQ(Zyl_InsertENDIFCmd(0), -101);
    EXPECT_EQ(Zyl_GetJobfileLineCount(), 2);
    EXPECT_EQ(Zyl_OpenJobfile("EMPTY"), 0);
    EXPECT_EQ(Zyl_OpenJobfile("APIJOB"), 0);
    EXPECT_EQ(Zyl_GetJobfileLineCount(), 2);
    Json::Value movj;
    ASSERT_EQ(Zyl_AssemblyMOVJCmd(movj, 50, 50, 50, p1, 0, 0), 0);
    EXPECT_EQ(movj["positionId"].asInt(), 5242880 + 2) << "the next free P number of the open job";
    EXPECT_EQ(Zyl_OpenJobfile("MISSING"), -101);

    // Teach mode: a start is refused before anything is queued, a step needs a line.
    EXPECT_EQ(Zyl_StartRunJobfile("APIJOB"), -103);
    EXPECT_EQ(Zyl_StepRunJobfile("APIJOB", 0), -101);
    EXPECT_EQ(Zyl_GetRunStatus(), 0);

    ASSERT_EQ(Zyl_SetOperationMode(2), 0);
    ASSERT_EQ(Zyl_GetOperationMode(), 2);
    EXPECT_EQ(Zyl_StepRunJobfile("APIJOB", 1), -103);
    ASSERT_EQ(Zyl_SetServoReadyStatus(1), 0);
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetServoState() == 1; }, 10000));
    EXPECT_EQ(Zyl_SetRunSpeed(100), 0);
    EXPECT_EQ(Zyl_GetRunSpeed(), 100);
    EXPECT_EQ(Zyl_SetCycleIndex(1), 0);
    EXPECT_EQ(Zyl_GetCycleIndex(), 1);
    EXPECT_EQ(Zyl_StartRunJobfile("APIJOB"), 0);
    EXPECT_TRUE(daemontest::waitFor([] { return Zyl_GetRunStatus() == 2; }, 20000)) << log();
    EXPECT_TRUE(daemontest::waitFor([] { return Zyl_GetRunStatus() == 0; }, 60000)) << log();
    EXPECT_GE(Zyl_GetCycleCount(), 1);
}

TEST_F(ApiCell, TeachFunctionsSpeedsGlobalsAndCan)
{
    EXPECT_EQ(Zyl_SetJogSpeed(-2), 0);
    EXPECT_EQ(Zyl_GetJogSpeed(), -2);
    EXPECT_TRUE(logShows("设置寸动速度为-2"));
    EXPECT_EQ(Zyl_SetJogSpeed(30), 0);
    EXPECT_EQ(Zyl_GetJogSpeed(), 30);
    for (const int bad : {0, -3, 101}) EXPECT_EQ(Zyl_SetJogSpeed(bad), -101) << bad;
    EXPECT_EQ(Zyl_GetJogSpeed(), 30);
    EXPECT_EQ(Zyl_SetRunSpeed(0), -101);
    EXPECT_EQ(Zyl_SetRunSpeed(101), -101);

    EXPECT_EQ(Zyl_SetCurrentCoord(4), -101);
    EXPECT_EQ(Zyl_SetCurrentCoord(1), 0);
    EXPECT_TRUE(daemontest::waitFor([] { return Zyl_GetCurrentCoord() == 1; }, 10000));

    std::string name;
    EXPECT_EQ(Zyl_GetGlobalPosName(7, name), 0);
    EXPECT_EQ(name, "G007");
    EXPECT_EQ(Zyl_GetGlobalPosName(0, name), -102);
    EXPECT_EQ(name, "G000");
    Zyl_Position g;
    g.coord = 1;
    g.configuration = 2;
    g.tool = 3;
    g.user = 4;
    for (int i = 0; i < 7; ++i) g.values[i] = 10.5 + i;
    EXPECT_EQ(Zyl_SetGlobalPos(7, g), 0);
    EXPECT_EQ(Zyl_SetGlobalPosNote(7, "api"), 0);
    Zyl_Position r;
    EXPECT_EQ(Zyl_GetGlobalPos(7, r), 0);
    EXPECT_EQ(r.coord, 1);
    EXPECT_EQ(r.configuration, 2);
    EXPECT_EQ(r.tool, 3);
    EXPECT_EQ(r.user, 4);
    // The seventh value (a seven-axis robot's) is carried too.
    for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(r.values[i], 10.5 + i) << i;
    std::string note;
    EXPECT_EQ(Zyl_GetGlobalPosNote(7, note), 0);
    EXPECT_EQ(note, "api");
    EXPECT_EQ(Zyl_GetGlobalPosName(1000, name), -102);
    EXPECT_EQ(Zyl_GetGlobalPosName(-1, name), -102);

    EXPECT_FALSE(Zyl_GetGlobalBool(0));
    EXPECT_EQ(Zyl_SetGlobalInt(1000, 5), -101);
    EXPECT_EQ(Zyl_SetGlobalInt(0, 5), -101);
    EXPECT_EQ(Zyl_SetGlobalInt(12, 42), 0);
    EXPECT_EQ(Zyl_GetGlobalInt(12), 42);
    EXPECT_EQ(Zyl_SetGlobalDouble(13, 2.5), 0);
    EXPECT_DOUBLE_EQ(Zyl_GetGlobalDouble(13), 2.5);
    EXPECT_EQ(Zyl_SetGlobalBool(14, true), 0);
    EXPECT_TRUE(Zyl_GetGlobalBool(14));

    // The joint position converts to Cartesian and back.
    Zyl_Position joints;
    ASSERT_EQ(Zyl_GetCurrentPos(0, joints), 0);
    Zyl_Position cart;
    cart.coord = 1;
    EXPECT_EQ(Zyl_JointToCartesian(cart, joints), -101);
    EXPECT_EQ(Zyl_JointToCartesian(joints, cart), 0);
    EXPECT_EQ(cart.coord, 1);
    Zyl_Position back;
    back.coord = 5;
    EXPECT_EQ(Zyl_CartesianToJoint(joints, back), -101);
    EXPECT_EQ(Zyl_CartesianToJoint(cart, back), 0);
    EXPECT_EQ(back.coord, 0);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back.values[i], joints.values[i], 1e-3) << i;
    EXPECT_EQ(Zyl_IsRobotMoving(), 0);

    uint8_t frame[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Zyl_CanSetId(0x11, 0x22);
    Zyl_CanSetBaudRate(500);
    Zyl_CanWrite(frame);
    (void)Zyl_CanRead(frame);
    EXPECT_EQ(Zyl_CanRead(frame), 0);
    EXPECT_EQ(Zyl_GetDigitalInput(100000), -1);
    EXPECT_EQ(Zyl_GetDigitalOutput(100000), -1);
}

TEST_F(ApiCell, JogCommandsMoveTheRobotInTeachMode)
{
    connectPendant();
    EXPECT_EQ(Zyl_JogMove(0, 1), -101);
    EXPECT_EQ(Zyl_JogMove(1, 2), -101);
    EXPECT_EQ(Zyl_JogMove(1, 0), -101);
    ASSERT_EQ(Zyl_SetJogSpeed(50), 0);
    ASSERT_EQ(Zyl_SetCurrentCoord(0), 0);
    ASSERT_EQ(Zyl_SetServoReadyStatus(1), 0);
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetServoState() == 1; }, 10000));
    EXPECT_EQ(Zyl_ServoEnable(), 0);
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetServoState() == 3; }, 20000)) << log();
    Zyl_Position before;
    ASSERT_EQ(Zyl_GetCurrentPos(0, before), 0);
    Zyl_Position now;
    const bool moved = daemontest::waitFor(
        [&] {
            EXPECT_EQ(Zyl_JogMove(1, 1), 0);
            return Zyl_GetCurrentPos(0, now) == 0 && now.values[0] > before.values[0] + 0.5;
        },
        20000);
    EXPECT_TRUE(moved) << log();
    EXPECT_EQ(Zyl_JogStop(1), 0);
    EXPECT_EQ(Zyl_JogStopAll(), 0);
    EXPECT_TRUE(daemontest::waitFor([] { return Zyl_IsRobotMoving() == 0; }, 10000));
    EXPECT_EQ(Zyl_ServoDisable(), 0);
    EXPECT_TRUE(daemontest::waitFor([] { return Zyl_GetServoState() != 3; }, 10000));
}

TEST_F(ApiCell, MessageDequeKeepsTheNewest32UnderConcurrentAdds)
{
    Zyl_ClearMsgDeque();
    Zyl_MsgData out;
    const Zyl_MsgData empty = Zyl_PopNewestMsg();
    EXPECT_EQ(empty.code, 0);
    EXPECT_EQ(empty.param, std::vector<int>{0});
    EXPECT_EQ(empty.text, "");
    for (int i = 1; i <= 33; ++i) {
        MessageRecord r;
        r.kind = 1;
        r.code = i;
        r.text = "m" + std::to_string(i);
        r.param = {i, i + 1};
        EXPECT_EQ(Zyl_AddMsgToDeque(r), 0);
    }
    EXPECT_EQ(Zyl_GetMsgDequeSize(), 32);
    ASSERT_EQ(Zyl_GetMsgFromDeque(1, out), 0);
    EXPECT_EQ(out.code, 2);
    EXPECT_EQ(out.text, "m2");
    EXPECT_EQ(Zyl_GetMsgFromDeque(0, out), -101);
    EXPECT_EQ(Zyl_GetMsgFromDeque(33, out), -101);
    ASSERT_EQ(Zyl_GetMsgFromDeque(32, out), 0);
    EXPECT_EQ(out.code, 33);
    EXPECT_GT(out.time.year, 2000);
    EXPECT_EQ(Zyl_PopOldestMsg().code, 2);
    EXPECT_EQ(Zyl_PopNewestMsg().code, 33);
    EXPECT_EQ(Zyl_GetMsgDequeSize(), 30);
    EXPECT_TRUE(logShows("code=0x21,robot=0,param=33,34,text=m33,size=32"));

    // Tasks add while the program reads and pops.
    static std::atomic<int> notified{0};
    notified = 0;
    EXPECT_EQ(Zyl_SetMsgNotifyCallback([] { ++notified; }), 0);
    constexpr int kAdders = 3;
    constexpr int kAddsEach = 300;
    std::atomic<int> adding{kAdders};
    std::vector<std::thread> adders;
    for (int t = 0; t < kAdders; ++t)
        adders.emplace_back([&adding, t] {
            for (int i = 0; i < kAddsEach; ++i) {
                MessageRecord r;
                r.code = 100 + t;
                r.text = "x";
                (void)Zyl_AddMsgToDeque(r);
            }
            --adding;
        });
    // Reads and pops until every adder is done (each ends after its adds).
    for (int i = 0; adding.load() > 0; ++i) {
        const int size = Zyl_GetMsgDequeSize();
        EXPECT_LE(size, 32);
        if (size > 0 && Zyl_GetMsgFromDeque(size, out) == 0) {
            EXPECT_FALSE(out.text.empty());
        }
        if (i % 7 == 0) (void)Zyl_PopOldestMsg();
    }
    for (std::thread& t : adders) t.join();
    EXPECT_LE(Zyl_GetMsgDequeSize(), 32);
    EXPECT_EQ(notified.load(), kAdders * kAddsEach);
    // A null callback is refused; the one in place still hears of each message.
    EXPECT_EQ(Zyl_SetMsgNotifyCallback(nullptr), -101);
    MessageRecord after;
    after.code = 7;
    (void)Zyl_AddMsgToDeque(after);
    EXPECT_EQ(notified.load(), kAdders * kAddsEach + 1);
    Zyl_ClearMsgDeque();

    EXPECT_EQ(Zyl_SetUserCallback(nullptr), -101);
    static std::atomic<int> called{0};
    EXPECT_EQ(Zyl_SetUserCallback([] { ++called; }), 0);
    Zyl_CallUserCallback();
    EXPECT_EQ(called.load(), 1);
    EXPECT_EQ(Zyl_ClearAllError(), 0);
    EXPECT_EQ(Zyl_GetMsgDequeSize(), 0);
}

std::mutex g_userPayloadLock;
std::vector<std::string> g_userPayloads;
std::atomic<int> g_userDefined{0};

TEST_F(ApiCell, PendantMessagesUserCommandsAndUserDefinedInstructions)
{
    // No pendant yet.
    EXPECT_EQ(Zyl_IsTeachBoxConnected(), 0);
    EXPECT_EQ(Zyl_SendUserCommand(0x9201, "{}"), -103);
    EXPECT_EQ(Zyl_SendUserCommand(0x920F, "{}"), -103);
    connectPendant();
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_IsTeachBoxConnected() == 1; }, 10000));

    size_t mark = pendant.count();
    EXPECT_EQ(Zyl_SendUserMsg(4, "no"), -101);
    EXPECT_EQ(Zyl_SendUserMsg(1, "hello"), 0);
    EXPECT_TRUE(pendantSees(kWarningFrame, mark, [](const Json::Value& v) {
        return v["code"].asInt() == 0x63AB && v["data"].asString() == "hello";
    })) << log();

    EXPECT_EQ(Zyl_SendUserCommand(0x920F, "{}"), -101);
    EXPECT_EQ(Zyl_SendUserCommand(0x91FF, "{}"), -101);
    mark = pendant.count();
    EXPECT_EQ(Zyl_SendUserCommand(0x9203, R"({"k":1})"), 0);
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            for (const pendanttest::Frame& f : pendant.framesOf(0x9203))
                if (f.data == R"({"k":1})") return true;
            return false;
        },
        10000));

    EXPECT_EQ(Zyl_SendCurrentLine("JOBX", 4), 0);
    EXPECT_TRUE(pendantSees(0x3501, mark, [](const Json::Value& v) {
        return v["jobname"].asString() == "JOBX" && v["num"].asInt() == 4 && v["robot"].asInt() == 1;
    }));

    // A handler for 0x9200 receives the frame's text; outside the range nothing is stored.
    EXPECT_EQ(registerUserCommand(0x91FF, [](const std::string&) {}), -101);
    EXPECT_EQ(registerUserCommand(0x920F, [](const std::string&) {}), -101);
    EXPECT_EQ(registerUserCommand(0x9200,
                                  [](const std::string& text) {
                                      std::lock_guard<std::mutex> lock(g_userPayloadLock);
                                      g_userPayloads.push_back(text);
                                  }),
              0);
    ASSERT_TRUE(pendant.send(0x9200, R"({"a":"b","n":2})"));
    EXPECT_TRUE(daemontest::waitFor(
        [] {
            std::lock_guard<std::mutex> lock(g_userPayloadLock);
            return !g_userPayloads.empty();
        },
        10000));
    {
        std::lock_guard<std::mutex> lock(g_userPayloadLock);
        ASSERT_FALSE(g_userPayloads.empty());
        EXPECT_EQ(g_userPayloads[0], R"({"a":"b","n":2})");
    }

    // USERDEFINE: without a handler the line is refused with 0x166E; with one it is called.
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/UDEF.JBR"), jobText("USERDEFINE ID = 7\n")));
    ASSERT_EQ(Zyl_SetOperationMode(2), 0);
    ASSERT_EQ(Zyl_SetServoReadyStatus(1), 0);
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetServoState() == 1; }, 10000));
    ASSERT_EQ(Zyl_SetUserDefineCallback(nullptr), 0);
    mark = pendant.count();
    EXPECT_EQ(Zyl_StartRunJobfile("UDEF"), 0);
    EXPECT_TRUE(pendantSees(
        kErrorFrame, mark, [](const Json::Value& v) { return v["code"].asInt() == kUserDefineNotFound; }, 30000))
        << log();
    EXPECT_TRUE(daemontest::waitFor([] { return Zyl_GetRunStatus() != 2; }, 30000));
    EXPECT_EQ(Zyl_StopRunJobfile(), 0);
    EXPECT_TRUE(daemontest::waitFor([] { return Zyl_GetRunStatus() == 0; }, 30000));

    ASSERT_EQ(Zyl_SetUserDefineCallback([](int number) { g_userDefined = number; }), 0);
    EXPECT_TRUE(daemontest::waitFor(
        [] {
            if (Zyl_GetRunStatus() == 0 && g_userDefined.load() == 0) (void)Zyl_StartRunJobfile("UDEF");
            return g_userDefined.load() == 7;
        },
        60000))
        << log();
}

// Out-of-range numbers, NaN, infinities, empty and long names, per family: the interface's
// code and nothing sent to the dispatcher.
TEST_F(ApiCell, BadInputIsRefusedWithTheInterfaceCodes)
{
    connectPendant();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::string huge(10240, 'J');
    Zyl_Position pos;
    Zyl_Position badPos;
    badPos.values[2] = nan;
    std::string text;
    Zyl_MsgData msg;
    struct Case {
        const char* what;
        std::function<int()> call;
        int code;
    };
    const std::vector<Case> cases = {
        {"delay", [] { return Zyl_Delay(std::numeric_limits<int>::min()); }, -101},
        {"servo ready", [] { return Zyl_SetServoReadyStatus(-1); }, -101},
        {"mode", [] { return Zyl_SetOperationMode(std::numeric_limits<int>::max()); }, -101},
        {"step line", [] { return Zyl_StepRunJobfile("X", -7); }, -101},
        {"cycles", [] { return Zyl_SetCycleIndex(-1); }, -101},
        {"create empty", [] { return Zyl_CreateJobfile(""); }, -101},
        {"open empty", [] { return Zyl_OpenJobfile(""); }, -101},
        {"delete empty", [] { return Zyl_DeleteJobfile(""); }, -101},
        {"check empty", [] { return Zyl_CheckJobfile(""); }, -101},
        {"open long", [&] { return Zyl_OpenJobfile(huge); }, -101},
        {"check long", [&] { return Zyl_CheckJobfile(huge); }, 0},
        {"delete line", [] { return Zyl_DeleteJobfileLine(std::numeric_limits<int>::min()); }, -102},
        {"jog speed", [] { return Zyl_SetJogSpeed(std::numeric_limits<int>::min()); }, -101},
        {"run speed", [] { return Zyl_SetRunSpeed(-100); }, -101},
        {"coord", [] { return Zyl_SetCurrentCoord(-1); }, -101},
        {"jog axis", [] { return Zyl_JogMove(-1, 1); }, -101},
        {"jog direction", [] { return Zyl_JogMove(1, std::numeric_limits<int>::max()); }, -101},
        {"current pos", [&] { return Zyl_GetCurrentPos(4, pos); }, -101},
        {"global int", [] { return Zyl_SetGlobalInt(-1, 1); }, -101},
        {"global double nan", [&] { return Zyl_SetGlobalDouble(5, nan); }, -101},
        {"global double inf", [&] { return Zyl_SetGlobalDouble(5, -inf); }, -101},
        {"global bool", [] { return Zyl_SetGlobalBool(1000, true); }, -101},
        {"global pos number", [&] { return Zyl_SetGlobalPos(1000, pos); }, -102},
        {"global pos note", [&] { return Zyl_SetGlobalPosNote(-5, huge); }, -102},
        {"global pos get", [&] { return Zyl_GetGlobalPos(std::numeric_limits<int>::max(), pos); }, -102},
        {"message index", [&] { return Zyl_GetMsgFromDeque(std::numeric_limits<int>::min(), msg); }, -101},
        {"user msg kind", [] { return Zyl_SendUserMsg(-1, "x"); }, -101},
        {"user cmd code", [] { return Zyl_SendUserCommand(0, "x"); }, -101},
        {"user cmd long", [] { return Zyl_SendUserCommand(0x9200, std::string(70000, 'a')); }, -101},
        {"can read null", [] { return Zyl_CanRead(nullptr); }, -101},
        {"user callback null", [] { return Zyl_SetUserCallback(nullptr); }, -101},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.code) << c.what;
    Zyl_CanWrite(nullptr);
    Zyl_LogInfo(nullptr);
    EXPECT_EQ(Zyl_GetGlobalInt(-3), 0);
    EXPECT_EQ(Zyl_GetGlobalDouble(5000), 0.0);
    EXPECT_EQ(Zyl_GetOperationMode(), 0);
    EXPECT_EQ(Zyl_GetRunStatus(), 0);
    EXPECT_TRUE(pendant.framesOf(kModeReport).empty());
    EXPECT_FALSE(daemontest::exists(path("job/R1/" + huge + ".JBR")));
}

TEST_F(ApiCell, ExternalAxisGroupsAreCheckedAndWrittenToTheControllerFile)
{
    Zyl_SyncPosition sync;
    EXPECT_EQ(Zyl_GetCurrentSyncPos(1, sync), -101);
    EXPECT_EQ(Zyl_GetCurrentSyncPos(0, sync), -101) << "the sample robot has no external axis";
    EXPECT_EQ(Zyl_SyncEncoderReset(-1, false), -101);
    EXPECT_EQ(Zyl_SyncEncoderReset(1, false), -101);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Zyl_SetSyncJointParam(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1), -101);
    EXPECT_EQ(Zyl_SetSyncJointParam(0, 0, nan, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1), -101);
    EXPECT_EQ(Zyl_SetSyncJogJointParam(0, 1, 10, 10), -101);

    const std::string before = testsupport::readFile(path("config/controller.json"));
    EXPECT_EQ(Zyl_SetSyncJointNum(3, {3, 3, 1}), -101);
    EXPECT_EQ(Zyl_SetSyncJointNum(3, {2, 2, 2}), -101);
    EXPECT_EQ(Zyl_SetSyncJointNum(4, {1, 1, 1, 1}), -101);
    EXPECT_EQ(Zyl_SetSyncJointNum(2, {1}), -101);
    EXPECT_EQ(Zyl_SetSyncJointNum(1, {4}), -101);
    EXPECT_EQ(testsupport::readFile(path("config/controller.json")), before);

    ASSERT_EQ(Zyl_SetSyncJointNum(2, {2, 1}), 0) << log();
    Json::Value ctl;
    ASSERT_TRUE(daemontest::readJson(path("config/controller.json"), ctl));
    const Json::Value& axes = ctl["robot"][0]["axesSync"];
    EXPECT_EQ(axes["syncGroupSum"].asInt(), 2);
    EXPECT_EQ(axes["syncSum"].asInt(), 3);
    EXPECT_EQ(axes["syncType"][0].asInt(), 2);
    EXPECT_EQ(axes["syncType"][1].asInt(), 1);
    EXPECT_EQ(axes["syncType"][2].asInt(), 0);
    EXPECT_EQ(axes["drivenShaft"][1][1]["num"].asInt(), 0);
    // The robots were re-created and answer again.
    EXPECT_TRUE(daemontest::waitFor([] { return Zyl_SetJogSpeed(20) == 0; }, 30000)) << log();
    // With the groups' own servos (none here), not the robot's: robot 1 still drives its servos.
    const std::shared_ptr<Robot> robot = robotJobs[0] ? robotJobs[0]->getRobot() : nullptr;
    ASSERT_TRUE(robot);
    EXPECT_EQ(robot->externalAxisNum(), 3);
    EXPECT_FALSE(robot->isVirtual()) << log();
}

}  // namespace
