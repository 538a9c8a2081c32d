/*
 * Sends the point-move commands through the dispatcher and checks what arrives at job management.
 * The fixture puts a recorder in its place and supplies known robot positions, jog speeds and a
 * user frame file. A single move reaches runMoveInstruction directly, while circles and splines
 * arrive as instructions through fileInstruction, followed by one start without a job file. In the
 * position records slots 0 to 6 form the header, 7 to 13 hold the robot's axes and 14 onwards the
 * external axes. Config files are written to disk first and then registered with CfgFileBuff, and
 * TearDown drops their ids.
 */
#include <gtest/gtest.h>
#include <json/value.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "dispatcher/frame_robots.h"
#include "dispatcher/point_moves.h"
#include "dispatcher_fixture.h"
#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/global_file.h"
#include "foundation/config/json_writer.h"
#include "joblang/move_commands.h"
#include "joblang/robot_pos.h"
#include "jobs/job_start_request.h"

using namespace dsptest;

namespace {

// One generated move handed to runMoveInstruction.
struct Move {
    // The type is the instruction number: the tests expect 1 for a joint move, 2 for a linear one,
    // and 32 or 54 for moves that involve external axes or cooperation.
    int robot, type;
    RobotPos pos;
    int v, a, d;
};

// Job management as the commands see it, recording what reaches it.
class RecordingJobs : public IPointMoveJobs {
public:
    // Registers itself for the commands to find and unregisters in the destructor, so the recorder
    // must outlive whatever the dispatcher still handles.
    RecordingJobs() { installPointMoveJobs(this); }
    ~RecordingJobs() override { installPointMoveJobs(nullptr); }

    // Stores the instructions in order of arrival, paired with their robot; the circle and spline
    // tests depend on that order.
    int fileInstruction(int robot, const Json::Value& json) override
    {
        instructions.push_back({robot, json});
        return 1;
    }
    void runMoveInstruction(int robot, int type, const RobotPos& pos, int v, int a, int d) override
    {
        moves.push_back({robot, type, pos, v, a, d});
    }
    void startRobotJobTask(const JobStartRequest& request) override { starts.push_back(request); }
    // Answers with the flag the test has set, whichever robot is asked about.
    bool cancelRobotTask(int) override { return cancelling; }
    // Copies 14 values by index without a length check, so an entry in globals needs at least that
    // many. An unknown name leaves out untouched and returns false.
    bool globalPosition(int, const std::string& name, double out[14]) override
    {
        auto it = globals.find(name);
        if (it == globals.end()) return false;
        for (int i = 0; i < 14; ++i) out[i] = it->second[static_cast<size_t>(i)];
        return true;
    }
    // An empty openJob means that no job is being edited. The suffix is the same for whatever job
    // is open, so requests meant to match must say .JBR.
    bool editedJob(int, std::string& name, std::string& suffix) override
    {
        if (openJob.empty()) return false;
        name = openJob;
        suffix = ".JBR";
        return true;
    }
    // Looks up the letter followed by the number without leading zeros: the request's "E003"
    // arrives as 'E' and 3 and is found under "E3".
    bool findPosition(int, char letter, int number, RobotPos& out) override
    {
        auto it = jobPositions.find(std::string(1, letter) + std::to_string(number));
        if (it == jobPositions.end()) return false;
        out = it->second;
        return true;
    }

    // Robot number and instruction JSON.
    std::vector<std::pair<int, Json::Value>> instructions;
    std::vector<Move> moves;
    std::vector<JobStartRequest> starts;
    bool cancelling = false;
    // Global positions by the full name used in the request, such as "G002", in contrast to
    // jobPositions with its shortened keys.
    std::map<std::string, std::vector<double>> globals;
    std::string openJob;
    std::map<std::string, RobotPos> jobPositions;
};

// Reports joints 10, 20 up to 70 and zeros in other coordinates, so a move that should keep the
// current axes shows clearly whether it read them as joints.
class PointMoveDispatch : public FakeDispatch {
public:
    bool currentPos(int, int kind, double* pos) override
    {
        for (int i = 0; i < 7; ++i) pos[i] = kind == 0 ? 10.0 * (i + 1) : 0.0;
        return true;
    }
};

// Offers one frame file, for the USER kind, and only once a test has set its id; with 0 it reports
// that there is none.
class UserFrameFile : public IFrameRobots {
public:
    bool frameFile(int, FrameKind kind, FrameFileRef& out) override
    {
        if (kind != FrameKind::USER || id == 0) return false;
        out.id = id;
        return true;
    }
    int id = 0;
};

// Shared ground for the move tests: known modes and jog speeds, with the recorder and the frame
// source installed.
class PointMoveTest : public DispatcherTestT<PointMoveDispatch> {
protected:
    // The base class comes first so that the settings here are applied on top of its own. In robot
    // mode 1 a request is carried out by the robot it names; the last test switches to 0 to see
    // the current robot used instead.
    void SetUp() override
    {
        DispatcherTestT<PointMoveDispatch>::SetUp();
        ControllerState::get().m_robotMode = 1;
        ControllerState::get().m_robotNumber = 1;
        ControllerState::get().m_cooperative = false;
        // The two speeds differ, so a move made at the wrong robot's speed is noticed.
        robots.speeds[0].jog = 5;
        robots.speeds[1].jog = 7;
        installFrameRobots(&frames);
    }
    // Takes back the frame source, which is a member about to be destroyed, and the file ids,
    // which were registered outside the fixture. An id of 0 means the test registered nothing. The
    // controller state is shared as well, so its modes are reset for the next test.
    void TearDown() override
    {
        installFrameRobots(nullptr);
        if (frames.id != 0) CfgFileBuff::getInstance()->deleteFileID("", frames.id);
        if (globalId != 0) CfgFileBuff::getInstance()->deleteFileID("", globalId);
        ControllerState::get().m_cooperative = false;
        ControllerState::get().m_robotMode = 0;
        DispatcherTestT<PointMoveDispatch>::TearDown();
    }

    // The instruction JSON as a command would write it: the form it must take.
    static Json::Value movePoint(int type, int coord, const std::vector<double>& p, int vel)
    {
        // Builds the expected instruction with the production class and its toJson(), so that the
        // tests compare complete instructions and not just the fields that vary.
        MoveCommand m(type);
        m.velocity = vel;
        m.acc = 80;
        m.dec = 80;
        m.pl = 0;
        m.imovecoord = "UF";
        m.polishID = 1;
        m.sync = 0;
        m.time = 0;
        m.ctype = 0;
        auto pos = std::make_unique<RobotPos>();
        pos->key = 0;
        // The coordinate goes into slot 0, and slot 1 is 1 for any coordinate but joints.
        pos->data[0] = coord;
        pos->data[1] = coord != 0 ? 1 : 0;
        // The seven point values fill slots 7 to 13; p must hold at least seven.
        for (size_t i = 0; i < 7; ++i) pos->data[7 + i] = p[i];
        // Hands the position over to the command, so pos must not be used afterwards.
        m.ownPosition(std::move(pos));
        return m.toJson();
    }

    // Sends one request and gives back its refusal text. An empty string means that nothing was
    // refused, which is not yet proof that something moved.
    std::string refusalOf(int code, const std::string& data) { return refusal(exchange({code, data})); }

    RecordingJobs jobs;
    UserFrameFile frames;
    // Id of the global config file, set by the test that writes it; 0 keeps TearDown from
    // releasing anything.
    int globalId = 0;
};

// The points as JSON text for the requests. The circle and spline test repeats them as numbers, p1
// to p4, and the two sets must stay equal.
const char* const P1 = "[1,2,3,4,5,6,0]";
const char* const P2 = "[10,20,30,40,50,60,0]";
const char* const P3 = "[11,21,31,41,51,61,0]";
const char* const P4 = "[12,22,32,42,52,62,0]";

struct DirectCase {
    int code;
    std::string data;
    const char* refusal;
};

TEST_F(PointMoveTest, DirectMovesRefuseBadArgumentsAndMoveNothing)
{
    // The common end of a request with its closing brace, so the beginnings in the table are left
    // open.
    const std::string ok = std::string(",\"coord\":0,\"pos\":") + P1 + "}";
    // The joint speed runs from 1 to 100, so 0 and 101 are refused. 4294967306 is 2^32 + 10 and
    // would pass as 10 if it were cut to 32 bits. 1e999 fits no double and already fails while the
    // JSON is read, hence a format error. A spline needs at least four points and a size equal to
    // the array's length: size 3 with three points fails, and so does size 5 with four. A short
    // point inside the array spoils the whole request.
    const DirectCase cases[] = {
        {0x4501, "{\"robot\":1,\"vel\":101" + ok, "Command [0x4501]Param error"},
        {0x4501, "{\"robot\":1,\"vel\":0" + ok, "Command [0x4501]Param error"},
        {0x4502, "{\"robot\":1,\"vel\":0" + ok, "Command [0x4502]Param error"},
        {0x4501, "{\"robot\":5,\"vel\":10" + ok, "Command [0x4501]Param error"},
        {0x4501, "{\"robot\":0,\"vel\":10" + ok, "Command [0x4501]Param error"},
        {0x4501, "{\"robot\":3,\"vel\":10" + ok, "Command [0x4501]Param error"},
        {0x4501, "{\"robot\":1,\"vel\":10,\"coord\":4,\"pos\":[1,2,3,4,5,6,0]}", "Command [0x4501]Param error"},
        {0x4501, "{\"robot\":1,\"vel\":10,\"coord\":0,\"pos\":[1,2,3,4,5,6]}", "Command [0x4501]Param error"},
        {0x4501, "{\"robot\":1,\"vel\":10,\"coord\":0,\"pos\":[1,2,\"3\",4,5,6,0]}", "Command [0x4501]Param error"},
        {0x4501, "{\"robot\":1,\"vel\":10,\"coord\":0,\"pos\":[1,2,1e999,4,5,6,0]}", "Command [0x4501]Format error"},
        {0x4501, "{\"robot\":1,\"vel\":4294967306" + ok, "Command [0x4501]Param error"},
        {0x4501, "{\"robot\":1,\"vel\":\"10\"" + ok, "Command [0x4501]Param error"},
        {0x4502, "{\"robot\":1,\"coord\":0,\"pos\":[1,2,3,4,5,6,0]}", "Command [0x4502]Param error"},
        {0x4503,
         std::string("{\"robot\":1,\"vel\":10,\"coord\":0,\"isFull\":\"yes\",\"posOne\":") + P1 + ",\"posTwo\":" + P2 +
             ",\"posThree\":" + P3 + "}",
         "Command [0x4503]Param error"},
        {0x4503,
         std::string("{\"robot\":1,\"vel\":10,\"coord\":0,\"isFull\":true,\"posOne\":") + P1 + ",\"posTwo\":" + P2 +
             "}",
         "Command [0x4503]Param error"},
        {0x4504,
         std::string("{\"robot\":1,\"vel\":10,\"coord\":0,\"size\":3,\"pos\":[") + P1 + "," + P2 + "," + P3 + "]}",
         "Command [0x4504]Param error"},
        {0x4504,
         std::string("{\"robot\":1,\"vel\":10,\"coord\":0,\"size\":5,\"pos\":[") + P1 + "," + P2 + "," + P3 + "," + P4 +
             "]}",
         "Command [0x4504]Param error"},
        {0x4504,
         std::string("{\"robot\":1,\"vel\":10,\"coord\":0,\"size\":4,\"pos\":[") + P1 + "," + P2 + "," + P3 +
             ",[1,2]]}",
         "Command [0x4504]Param error"},
        {0x4502, "{\"robot\":1,", "Command [0x4502]Format error"},
    };
    for (const DirectCase& c : cases) EXPECT_EQ(refusalOf(c.code, c.data), c.refusal) << c.data;
    // The recorder is not cleared in the loop, so an instruction, move or start from any row would
    // show here.
    EXPECT_TRUE(jobs.instructions.empty());
    EXPECT_TRUE(jobs.moves.empty());
    EXPECT_TRUE(jobs.starts.empty());
    // The dispatcher goes on serving.
    EXPECT_EQ(refusalOf(0x4501, "{\"robot\":1,\"vel\":100" + ok), "");
    EXPECT_EQ(jobs.moves.size(), 1u);
}

TEST_F(PointMoveTest, JointAndLinearMovesHandOneMoveWithTheirSpeeds)
{
    // A linear speed may exceed 100: the second request passes with 5000.
    EXPECT_EQ(refusalOf(0x4501, std::string("{\"robot\":2,\"vel\":100,\"coord\":0,\"pos\":") + P1 + "}"), "");
    EXPECT_EQ(refusalOf(0x4502, std::string("{\"robot\":1,\"vel\":5000,\"coord\":3,\"pos\":") + P2 + "}"), "");
    ASSERT_EQ(jobs.moves.size(), 2u);
    const Move& j = jobs.moves[0];
    EXPECT_EQ(j.robot, 2);
    EXPECT_EQ(j.type, 1);
    EXPECT_EQ(j.v, 100);
    // A joint move repeats its speed of 100 in the two remaining values; the linear move below
    // carries 80 in both, whatever its speed.
    EXPECT_EQ(j.a, 100);
    EXPECT_EQ(j.d, 100);
    EXPECT_EQ(j.pos.data[0], 0);
    EXPECT_EQ(j.pos.data[1], 0);
    EXPECT_EQ(j.pos.data[7], 1);
    // Slot 12 is the sixth point value, counted from slot 7.
    EXPECT_EQ(j.pos.data[12], 6);
    const Move& l = jobs.moves[1];
    EXPECT_EQ(l.type, 2);
    EXPECT_EQ(l.v, 5000);
    EXPECT_EQ(l.a, 80);
    EXPECT_EQ(l.d, 80);
    EXPECT_EQ(l.pos.data[0], 3);
    // Coordinate 3 is not joints, so this slot is 1, while the joint move above has 0.
    EXPECT_EQ(l.pos.data[1], 1);
    EXPECT_EQ(l.pos.data[8], 20);
}

TEST_F(PointMoveTest, CircleAndSplineAppendTheirInstructionsThenStartOnce)
{
    const std::vector<double> p1{1, 2, 3, 4, 5, 6, 0}, p2{10, 20, 30, 40, 50, 60, 0}, p3{11, 21, 31, 41, 51, 61, 0},
        p4{12, 22, 32, 42, 52, 62, 0};
    struct Case {
        std::string data;
        std::vector<Json::Value> expected;
    };
    // Tail with the three points, shared by both circle requests.
    const std::string points = std::string(",\"posOne\":") + P1 + ",\"posTwo\":" + P2 + ",\"posThree\":" + P3 + "}";
    // A circle starts with a linear instruction, type 2, to its first point. The other two points
    // follow as type 3 for an arc or type 4 when isFull is true.
    const Case cases[] = {
        {"{\"robot\":1,\"vel\":30,\"coord\":0,\"isFull\":false" + points,
         {movePoint(2, 0, p1, 30), movePoint(3, 0, p2, 30), movePoint(3, 0, p3, 30)}},
        {"{\"robot\":2,\"vel\":30,\"coord\":3,\"isFull\":true" + points,
         {movePoint(2, 3, p1, 30), movePoint(4, 3, p2, 30), movePoint(4, 3, p3, 30)}},
    };
    for (const Case& c : cases) {
        // Both lists are cleared per row, because the row expects its own instructions and exactly
        // one start.
        jobs.instructions.clear();
        jobs.starts.clear();
        EXPECT_EQ(refusalOf(0x4503, c.data), "") << c.data;
        ASSERT_EQ(jobs.instructions.size(), c.expected.size()) << c.data;
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(writeFastJson(jobs.instructions[i].second), writeFastJson(c.expected[i])) << c.data << i;
        ASSERT_EQ(jobs.starts.size(), 1u);
        // The start has to go to the robot that received the instructions.
        EXPECT_EQ(jobs.starts[0].robot, jobs.instructions[0].first);
        EXPECT_TRUE(jobs.starts[0].noFileRun);
        EXPECT_EQ(jobs.starts[0].jobName, "");
        EXPECT_EQ(jobs.starts[0].index, 1);
        EXPECT_EQ(jobs.starts[0].line, 1);
    }
    jobs.instructions.clear();
    jobs.starts.clear();
    EXPECT_EQ(refusalOf(0x4504, std::string("{\"robot\":1,\"vel\":40,\"coord\":0,\"size\":4,\"pos\":[") + P1 + "," +
                                    P2 + "," + P3 + "," + P4 + "]}"),
              "");
    // Unlike the circle, a spline has no linear approach: its first point is already type 6.
    const std::vector<Json::Value> spline{movePoint(6, 0, p1, 40), movePoint(6, 0, p2, 40), movePoint(6, 0, p3, 40),
                                          movePoint(6, 0, p4, 40)};
    ASSERT_EQ(jobs.instructions.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(writeFastJson(jobs.instructions[i].second), writeFastJson(spline[i]));
    // One start for all four points, not one per point.
    EXPECT_EQ(jobs.starts.size(), 1u);
}

TEST_F(PointMoveTest, MoveToZeroChoosesTheInstructionByTypeAndCooperation)
{
    struct Case {
        int robot, type;
        bool coop;
        int instruction;
        bool robotAxesKept;
    };
    // Type 1 keeps the robot's axes where they are and moves the others to zero. It becomes
    // instruction 54 only for robot 1 in cooperation; robot 2, or no cooperation, gives 32. Types
    // 0 and 2 send all axes to zero with the plain joint move, 1, even when cooperation is on.
    const Case cases[] = {
        {1, 1, true, 54, true}, {2, 1, true, 32, true},  {1, 1, false, 32, true},
        {1, 0, true, 1, false}, {2, 2, false, 1, false},
    };
    for (const Case& c : cases) {
        jobs.moves.clear();
        ControllerState::get().m_cooperative = c.coop;
        exchange({0x3002, "{\"robot\":" + std::to_string(c.robot) + ",\"type\":" + std::to_string(c.type) + "}"});
        ASSERT_EQ(jobs.moves.size(), 1u) << c.robot << c.type;
        const Move& m = jobs.moves[0];
        EXPECT_EQ(m.type, c.instruction) << c.robot << c.type;
        // The move takes the jog speed of its own robot for all three values.
        const int jog = c.robot == 1 ? 5 : 7;
        EXPECT_EQ(m.v, jog);
        EXPECT_EQ(m.a, jog);
        EXPECT_EQ(m.d, jog);
        for (int i = 0; i < 21; ++i) {
            // Kept axes hold the fake's current joints: slot 7 is 10 and slot 13 is 70. The loop
            // covers all 21 slots, so a stray value in the header or the external axes fails too.
            const double expected = (c.robotAxesKept && i >= 7 && i < 14) ? 10.0 * (i - 6) : 0.0;
            EXPECT_EQ(m.pos.data[i], expected) << i;
        }
    }
}

TEST_F(PointMoveTest, MovesWhileTheJobRunsAreRefusedWithJobRunning)
{
    robots.at(1).jobRunStatus = 2;
    const Request requests[] = {
        {0x3002, "{\"robot\":1,\"type\":0}"},
        {0x3003, "{\"robot\":1,\"RobotPos\":{\"key\":0,\"ctype\":80,\"data\":[0,0,0,0,0,0,0,1,2,3,4,5,6,0]}}"},
        {0x3004, "{\"robot\":1,\"RobotPos\":{\"key\":0,\"ctype\":80,\"data\":[0,0,0,0,0,0,0,1,2,3,4,5,6,0]}}"},
        {0x3005, "{\"robot\":1,\"jobName\":\"X\",\"suffixname\":\".JBR\",\"posName\":\"G001\"}"},
    };
    // G001 has to exist, so that the named move is turned down for the running job and not for an
    // unknown position.
    jobs.globals["G001"] = std::vector<double>(14, 1.0);
    // The message list must hold just the job-running code, so a parameter refusal in addition
    // would fail.
    for (const Request& r : requests) EXPECT_EQ(messageCodes(exchange(r)), std::vector<int>{0x1002}) << r.code;
    EXPECT_TRUE(jobs.moves.empty());
}

TEST_F(PointMoveTest, MoveToGivenPositionTakesTheRecord)
{
    // 0x3003 makes a joint move, type 1. 0x3004 makes type 32 and also accepts external axes, the
    // values 9 and 8 after the first fourteen.
    exchange({0x3003, "{\"robot\":2,\"RobotPos\":{\"key\":5,\"ctype\":80,\"data\":[0,0,0,0,0,0,0,1,2,3,4,5,6,0]}}"});
    exchange({0x3004,
              "{\"robot\":1,\"RobotPos\":{\"key\":5,\"ctype\":80,\"data\":[0,0,0,0,0,0,0,1,2,3,4,5,6,0,"
              "9,8]}}"});
    // A list in place of the record and a missing record are both refused, and neither adds to the
    // two moves counted below.
    EXPECT_EQ(refusalOf(0x3003, "{\"robot\":1,\"RobotPos\":[1,2]}"), "Command [0x3003]Param error");
    EXPECT_EQ(refusalOf(0x3003, "{\"robot\":1}"), "Command [0x3003]Param error");
    ASSERT_EQ(jobs.moves.size(), 2u);
    EXPECT_EQ(jobs.moves[0].type, 1);
    EXPECT_EQ(jobs.moves[0].robot, 2);
    // The request has no speed, so robot 2's jog speed is used.
    EXPECT_EQ(jobs.moves[0].v, 7);
    EXPECT_EQ(jobs.moves[0].pos.data[9], 3);
    EXPECT_EQ(jobs.moves[1].type, 32);
    // The first external value lands in slot 14.
    EXPECT_EQ(jobs.moves[1].pos.data[14], 9);
}

TEST_F(PointMoveTest, NamedPositionsNeedTheEditedJobUnlessGlobal)
{
    // The sources mark different slots with different values, so a single comparison per row tells
    // which position was used.
    std::vector<double> g(14, 0.0);
    g[7] = 33;
    jobs.globals["G002"] = g;
    RobotPos e;
    e.data[7] = 44;
    e.data[14] = 55;
    jobs.jobPositions["E3"] = e;
    RobotPos p;
    p.data[8] = 66;
    jobs.jobPositions["P1"] = p;
    // WELD is the job being edited. Requests naming another job can reach global positions only.
    jobs.openJob = "WELD";
    // An instruction of 0 marks a row that must move nothing; otherwise one slot of the move is
    // compared with value.
    struct Case {
        std::string data;
        bool coop;
        const char* refusal;
        int instruction;
        int slot;
        double value;
    };
    // The same E003 gives two different moves. Without cooperation it is instruction 32 and slot
    // 14 holds the external value, 55; with cooperation it is 54 and slot 7 holds 44. P001 is
    // found while WELD is named but refused for OTHER, whereas G002 works with either.
    const Case cases[] = {
        {"\"jobName\":\"OTHER\",\"suffixname\":\".JBR\",\"posName\":\"G002\"", false, "", 1, 7, 33},
        {"\"jobName\":\"OTHER\",\"suffixname\":\".JBR\",\"posName\":\"P001\"", false, "Command [0x3005]Param error", 0,
         0, 0},
        {"\"jobName\":\"WELD\",\"suffixname\":\".JBR\",\"posName\":\"P001\"", false, "", 1, 8, 66},
        {"\"jobName\":\"WELD\",\"suffixname\":\".JBR\",\"posName\":\"E003\"", false, "", 32, 14, 55},
        {"\"jobName\":\"WELD\",\"suffixname\":\".JBR\",\"posName\":\"E003\"", true, "", 54, 7, 44},
        // Sound forms: names without a position move nothing.
        {"\"jobName\":\"WELD\",\"suffixname\":\".JBR\",\"posName\":\"P009\"", false, "Command [0x3005]Param error", 0,
         0, 0},
        {"\"jobName\":\"OTHER\",\"suffixname\":\".JBR\",\"posName\":\"G007\"", false, "Command [0x3005]Param error", 0,
         0, 0},
        {"\"jobName\":\"WELD\",\"suffixname\":\".JBR\",\"posName\":5", false, "Command [0x3005]Param error", 0, 0, 0},
    };
    // The recorder ignores the robot number in its lookups, so both robots must give the same
    // result. That includes instruction 54 for robot 2, which the move to zero gives to robot 1
    // alone.
    for (int robot : {1, 2}) {
        for (const Case& c : cases) {
            jobs.moves.clear();
            ControllerState::get().m_cooperative = c.coop;
            EXPECT_EQ(refusalOf(0x3005, "{\"robot\":" + std::to_string(robot) + "," + c.data + "}"), c.refusal)
                << c.data;
            if (c.instruction == 0) {
                EXPECT_TRUE(jobs.moves.empty()) << c.data;
                continue;
            }
            ASSERT_EQ(jobs.moves.size(), 1u) << c.data;
            EXPECT_EQ(jobs.moves[0].type, c.instruction) << c.data;
            EXPECT_EQ(jobs.moves[0].pos.data[c.slot], c.value) << c.data;
        }
    }
    jobs.moves.clear();
    exchange({0x3005, "{\"robot\":1,\"jobName\":\"X\",\"suffixname\":\".JBR\",\"posName\":\"G002\"}"});
    ASSERT_EQ(jobs.moves.size(), 1u);
    // The key joins letter and number: 'G' is 71, and 71 * 65536 + 2 = 4653058.
    EXPECT_EQ(jobs.moves[0].pos.key, (static_cast<uint32_t>('G') << 16) | 2u);
    EXPECT_EQ(jobs.moves[0].pos.ctype, 'G');
}

TEST_F(PointMoveTest, UserFramePointsOutsideTheirRangesAreIgnored)
{
    Json::Value file;
    Json::Value& data = file["User"]["data"];
    for (int n = 0; n < 3; ++n)
        for (const char* k : {"O", "X", "Y"}) {
            Json::Value v(Json::arrayValue);
            // The values show their origin: entry times 100, plus 0, 10 or 20 for O, X or Y, plus
            // the axis index.
            for (int i = 0; i < 6; ++i) v.append(n * 100 + (k[0] == 'O' ? 0 : k[0] == 'X' ? 10 : 20) + i);
            data[n][k] = v;
        }
    mkdir("config", 0755);
    ASSERT_TRUE(testsupport::writeFile("config/userFrame_T.json", writeFastJson(file)));
    // The file must be on disk before it is registered. Setting the id is also what makes the fake
    // frame source offer the file.
    frames.id = CfgFileBuff::getInstance()->getFileID("config/userFrame_T.json");
    ASSERT_GT(frames.id, 0);
    // These requests are well formed but point to nothing usable: frame numbers 0 and 1000, a
    // fourth point type, an unknown robot, and a frame missing from the file. They are passed over
    // in silence, without refusal or message.
    const char* ignored[] = {
        "{\"robot\":1,\"userNum\":0,\"posType\":0}", "{\"robot\":1,\"userNum\":1000,\"posType\":0}",
        "{\"robot\":1,\"userNum\":1,\"posType\":3}", "{\"robot\":3,\"userNum\":1,\"posType\":0}",
        "{\"robot\":1,\"userNum\":5,\"posType\":0}",  // no such entry: no move to the base origin
    };
    for (const char* data : ignored) {
        // This local list hides the fixture's frame source of the same name inside the loop.
        const std::vector<Frame> frames = exchange({0x3006, data});
        EXPECT_EQ(refusal(frames), "") << data;
        EXPECT_TRUE(messageCodes(frames).empty()) << data;
    }
    EXPECT_TRUE(jobs.moves.empty());
    // A missing posType, by contrast, is a parameter error.
    EXPECT_EQ(refusalOf(0x3006, "{\"robot\":1,\"userNum\":1}"), "Command [0x3006]Param error");
    exchange({0x3006, "{\"robot\":2,\"userNum\":2,\"posType\":1}"});
    ASSERT_EQ(jobs.moves.size(), 1u);
    const Move& m = jobs.moves[0];
    EXPECT_EQ(m.type, 1);
    EXPECT_EQ(m.v, 7);
    EXPECT_EQ(m.pos.data[0], 1);
    EXPECT_EQ(m.pos.data[1], 1);
    // Frame number 2 reads entry 2 directly, with no shift by one, and point type 1 is X: 2 * 100
    // + 10 gives 210 for the first axis.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.pos.data[7 + i], 210 + i);
    // The file has six values per point, so the seventh axis stays 0.
    EXPECT_EQ(m.pos.data[13], 0);
}

TEST_F(PointMoveTest, ResetPositionMovesAtSpeedTenUnlessTheServoIsNotReadyWhileAJobRuns)
{
    Json::Value file;
    for (int r = 0; r < 4; ++r) {
        Json::Value& reset = file["RemoteIO"][r]["posReset"];
        // Each robot has its own row of values: robot 2 uses row 1, which holds 11 to 17. The
        // synchronous values 100 to 104 are equal for all rows.
        for (int i = 0; i < 7; ++i) reset["pos"][i] = r * 10 + i + 1;
        for (int i = 0; i < 5; ++i) reset["posSync"][i] = 100 + i;
    }
    mkdir("config", 0755);
    ASSERT_TRUE(testsupport::writeFile(GLOBAL_FILE_PATH, writeFastJson(file)));
    globalId = CfgFileBuff::getInstance()->getFileID(GLOBAL_FILE_PATH);
    ASSERT_GT(globalId, 0);
    struct Case {
        int servo, job;
        bool cancelling;
        bool moves;
    };
    // Three conditions together block the move: servo state 0, a job at run status 2 and no
    // cancelling in progress. The other rows lift one of them each, and the move goes ahead.
    const Case cases[] = {{0, 2, false, false}, {1, 2, false, true}, {0, 0, false, true}, {0, 2, true, true}};
    for (const Case& c : cases) {
        jobs.moves.clear();
        robots.at(2).servoState = c.servo;
        robots.at(2).jobRunStatus = c.job;
        jobs.cancelling = c.cancelling;
        const std::vector<Frame> frames = exchange({0x3007, "{\"robot\":2}"});
        // The blocked move is silent; the client is told nothing.
        EXPECT_TRUE(messageCodes(frames).empty());
        ASSERT_EQ(jobs.moves.size(), c.moves ? 1u : 0u) << c.servo << c.job;
        if (!c.moves) continue;
        const Move& m = jobs.moves[0];
        EXPECT_EQ(m.type, 1);
        // The speed is a fixed 10 and not the jog speed, which would be 7 for this robot.
        EXPECT_EQ(m.v, 10);
        EXPECT_EQ(m.a, 10);
        EXPECT_EQ(m.d, 10);
        EXPECT_EQ(m.pos.data[0], 0);
        EXPECT_EQ(m.pos.data[7], 11);
        EXPECT_EQ(m.pos.data[13], 17);
        EXPECT_EQ(m.pos.data[14], 100);
        // The five synchronous values follow the seven axes directly, in slots 14 to 18.
        EXPECT_EQ(m.pos.data[18], 104);
    }
    // With external axes present the reset becomes instruction 32 instead of 1.
    robots.at(1).externalAxisNum = 2;
    jobs.moves.clear();
    exchange({0x3007, "{\"robot\":1}"});
    ASSERT_EQ(jobs.moves.size(), 1u);
    EXPECT_EQ(jobs.moves[0].type, 32);
    EXPECT_EQ(refusalOf(0x3007, "{\"robot\":3}"), "Command [0x3007]Param error");
}

TEST_F(PointMoveTest, SingleInstructionGoesToTheNamedOrTheCurrentRobot)
{
    // The tail shared by the requests; the robot number is put in front of it.
    const std::string instr = ",\"type\":1,\"velocity\":10}";
    exchange({0x3001, "{\"robot\":2" + instr});
    EXPECT_EQ(refusalOf(0x3001, "{\"robot\":3" + instr), "Command [0x3001]Param error");
    // In mode 0 the named robot is overruled: the request says 2, but the instruction goes to the
    // current robot, 1.
    ControllerState::get().m_robotMode = 0;
    ControllerState::get().m_robotNumber = 1;
    exchange({0x3001, "{\"robot\":2" + instr});
    // Two of the three requests arrive; the one for robot 3 was refused in mode 1 and left no
    // entry.
    ASSERT_EQ(jobs.instructions.size(), 2u);
    EXPECT_EQ(jobs.instructions[0].first, 2);
    EXPECT_EQ(jobs.instructions[1].first, 1);
    // The request's own fields are passed on, so job management finds velocity and type as they
    // were sent.
    EXPECT_EQ(jobs.instructions[1].second["velocity"].asInt(), 10);
    EXPECT_EQ(jobs.instructions[1].second["type"].asInt(), 1);
}

}  // namespace
