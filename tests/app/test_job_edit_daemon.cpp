// Job files and line-by-line editing through the running controller: a fresh controller with
// its default robot, a pendant on loopback that creates, opens, edits, renames, copies, deletes
// and clears jobs and sets the main program, and the files the controller writes.
#include <dirent.h>
#include <json/value.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "full_disk.h"
#include "robot_session.h"

namespace {

using daemontest::parse;
using daemontest::PendantSession;
using daemontest::readJson;
using pendanttest::Frame;

using daemontest::kWaitMs;

bool present(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

class JobEditDaemon : public daemontest::StartedPendantTest {
protected:
    // Sends the request, then the main-program query, whose answer shows the request was handled.
    // Returns the operator messages (code and first parameters) the request caused.
    std::vector<Json::Value> send(uint16_t code, const std::string& data)
    {
        std::vector<Json::Value> messages;
        for (const Frame& f : pendant.sendThenQuery(code, data, 0x3118, R"({"robot":1})", 0x3119,
                                                    [](const Json::Value&) { return true; }))
            if (f.command >= 0x2b03 && f.command <= 0x2b05) messages.push_back(parse(f.data));
        return messages;
    }
    // The codes of the messages these commands send (the controller's own messages of its
    // start-up may arrive meanwhile).
    std::vector<int> codes(uint16_t code, const std::string& data)
    {
        std::vector<int> out;
        for (const Json::Value& m : send(code, data)) {
            // A refusal names its command: one of the request before may still arrive.
            const int c = m["code"].asInt();
            if ((c == 0x63b4 && m["param"][0].asInt() == code) || c == 0x3305 || c == 0x4111) out.push_back(c);
        }
        return out;
    }
    // The model file is saved by the configuration cache a little later: waits until it
    // names the main program, then gives what it names.
    std::string mainProgram(const std::string& expected)
    {
        std::string name;
        daemontest::waitFor(
            [&] {
                Json::Value model;
                name = readJson(path("config/Robot_A.json"), model) ? model["mainProgram"]["jobName"].asString()
                                                                    : std::string("(unreadable)");
                return name == expected;
            },
            kWaitMs);
        return name;
    }
    std::string job(const std::string& file) { return testsupport::readFile(path("job/R1/" + file)); }
};

const char kTimer[] = R"({"type":7,"duration":1.5,"desType":0,"desValue":""})";

TEST_F(JobEditDaemon, ThePendantCreatesEditsAndSavesAJob)
{
    EXPECT_TRUE(codes(0x3113, R"({"robot":1,"time":"T0","suffixname":".JBR","jobName":"A"})").empty());
    const std::string created = job("A.JBR");
    EXPECT_NE(created.find("///DATE T0\n"), std::string::npos) << created;
    EXPECT_NE(created.find("\nNOP\nEND\n"), std::string::npos) << created;
    EXPECT_EQ(created.find("TIMER"), std::string::npos);
    // A blank at either end of the name: a parameter error, no file.
    for (const char* name : {" B", "B ", "\tB"}) {
        SCOPED_TRACE(name);
        Json::Value request;
        request["robot"] = 1;
        request["time"] = "T0";
        request["suffixname"] = ".JBR";
        request["jobName"] = name;
        EXPECT_EQ(codes(0x3113, daemontest::compact(request)), std::vector<int>({0x63b4}));
        EXPECT_FALSE(daemontest::exists(path(std::string("job/R1/") + name + ".JBR")));
    }

    EXPECT_TRUE(codes(0x3121, std::string(R"({"robot":1,"pos":1,"time":"T1","cmd":)") + kTimer + "}").empty());
    const std::string edited = job("A.JBR");
    EXPECT_NE(edited.find("NOP\nTIMER T = 1.5\nEND\n"), std::string::npos) << edited;
    EXPECT_NE(edited.find("///DATE T1\n"), std::string::npos);

    // Out-of-range lines, the NOP and END marks and wrong types: silent, the file stays byte
    // for byte.
    const std::string timer = kTimer;
    const std::vector<std::pair<uint16_t, std::string>> refused = {
        {0x3121, R"({"robot":1,"pos":3,"time":"T2","cmd":)" + timer + "}"},
        {0x3121, R"({"robot":1,"pos":0,"time":"T2","cmd":)" + timer + "}"},
        {0x3121, R"({"robot":1,"pos":"1","time":"T2","cmd":)" + timer + "}"},
        {0x3121, R"({"robot":1,"time":"T2","cmd":)" + timer + "}"},
        {0x3121, R"({"robot":1,"pos":1,"time":"T2","cmd":"TIMER"})"},
        {0x3121, R"({"robot":1,"pos":1,"time":7,"cmd":)" + timer + "}"},
        {0x3122, R"({"robot":1,"pos":0,"time":"T2","paraFlag":2,"cmd":)" + timer + "}"},
        {0x3122, R"({"robot":1,"pos":2,"time":"T2","paraFlag":2,"cmd":)" + timer + "}"},
        {0x3122, R"({"robot":1,"pos":1.5,"time":"T2","paraFlag":2,"cmd":)" + timer + "}"},
        {0x3122, R"({"robot":1,"pos":1,"time":"T2","paraFlag":2,"cmd":[1]})"},
        {0x3123, R"({"robot":1,"pos":0,"time":"T2"})"},
        {0x3123, R"({"robot":1,"pos":2,"time":"T2"})"},
        {0x3123, R"({"robot":1,"pos":1,"time":null})"},
        {0x3127, R"({"robot":1,"time":"T2","varType":"2","varName":"I001","varValue":1})"},
    };
    for (const auto& r : refused) {
        EXPECT_TRUE(codes(r.first, r.second).empty()) << std::hex << r.first << " " << r.second;
        EXPECT_EQ(job("A.JBR"), edited) << r.second;
    }
    // A point of another shape is answered with the parameter error; the file stays.
    for (const char* point : {R"({"robot":1,"time":"T2","robotpos":{"key":5242881,"ctype":80,"data":[1,2]}})",
                              R"({"robot":1,"time":"T2","robotpos":{"key":5242881,"ctype":80,"data":"x"}})"}) {
        EXPECT_EQ(codes(0x3124, point), std::vector<int>({0x63b4})) << point;
        EXPECT_EQ(job("A.JBR"), edited) << point;
    }

    // A replace without paraFlag 2 stays in memory until the next save.
    const char kLonger[] = R"({"type":7,"duration":2.5,"desType":0,"desValue":""})";
    send(0x3122, std::string(R"({"robot":1,"pos":1,"paraFlag":0,"time":"T3","cmd":)") + kLonger + "}");
    EXPECT_EQ(job("A.JBR"), edited);
    send(0x3124,
         R"({"robot":1,"time":"T4","robotpos":{"key":5242881,"ctype":80,"data":[0,0,0,0,0,0,0,1,2,3,4,5,6,0]}})");
    EXPECT_NE(job("A.JBR").find("TIMER T = 2.5\n"), std::string::npos);
    EXPECT_NE(job("A.JBR").find("P001 = "), std::string::npos);
    send(0x3127, R"({"robot":1,"varType":2,"varName":"I001","varValue":7,"time":"T5"})");
    EXPECT_NE(job("A.JBR").find("INTV I001 = 7"), std::string::npos);
    // An inserted INT declaration lands as its line and sets the job variable.
    send(0x3121, R"({"robot":1,"pos":2,"time":"T5","cmd":{"type":35,"key":"I002","intValue":4,"varType":0,)"
                 R"("strValue":"4"}})");
    EXPECT_NE(job("A.JBR").find("TIMER T = 2.5\nINT I002 = 4\nEND\n"), std::string::npos) << job("A.JBR");
    EXPECT_NE(job("A.JBR").find("INTV I002 = 4"), std::string::npos);

    // Opening an unreadable job answers "Param error" and keeps the open one.
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/BAD.JBR"), "garbage\n"));
    std::vector<Json::Value> open = send(0x3114, R"({"robot":1,"suffixname":".JBR","jobName":"BAD"})");
    open.erase(
        std::remove_if(open.begin(), open.end(), [](const Json::Value& m) { return m["code"].asInt() != 0x63b4; }),
        open.end());
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]["param"], parse("[12564,12564,2]"));
    send(0x3123, R"({"robot":1,"pos":1,"time":"T6"})");
    EXPECT_EQ(job("A.JBR").find("TIMER"), std::string::npos);
}

TEST_F(JobEditDaemon, APlacedJobComesBackButForTheEditedLineAndTheDate)
{
    // The robot's type name, as the controller writes it into a new job.
    send(0x3113, R"({"robot":1,"time":"T","suffixname":".JBR","jobName":"TMP"})");
    const std::string created = job("TMP.JBR");
    const size_t at = created.find("ROBOTTYPE = [");
    ASSERT_NE(at, std::string::npos) << created;
    const std::string typeLine = created.substr(at, created.find('\n', at) - at);
    const std::string header = "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\n" + typeLine +
                               "\nDOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n";
    const std::string original =
        "//DIR\n//JOB\n//NAME MAIN\n//POS\n///NPOS 4,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
        "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
        "P002 = 1,1,0,0,0,0,0,5,25,35,0.5,1.5708,0,0\n" +
        header +
        "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
        "MOVL P002 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
        "TIMER T = 0.5\nWAIT (DIN3 == 1)  T = 2\nEND\n";
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/MAIN.JBR"), original));
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/ONE.JBR"), header));
    EXPECT_TRUE(codes(0x3114, R"({"robot":1,"suffixname":".JBR","jobName":"MAIN"})").empty());

    EXPECT_TRUE(codes(0x3122, std::string(R"({"robot":1,"pos":3,"paraFlag":2,"time":"2025.01.02 03:04:05","cmd":)") +
                                  kTimer + "}")
                    .empty());
    std::string expected = original;
    expected.replace(expected.find("TIMER T = 0.5"), 13, "TIMER T = 1.5");
    expected.replace(expected.find("2024.05.06 07:08:09"), 19, "2025.01.02 03:04:05");
    EXPECT_EQ(job("MAIN.JBR"), expected);

    // An unsaved change survives opening the open job again and a refused open of a
    // one-entry job; the next save writes it.
    send(0x3122, R"({"robot":1,"pos":3,"paraFlag":0,"time":"T","cmd":{"type":7,"duration":2.5,"desType":0,)"
                 R"("desValue":""}})");
    EXPECT_TRUE(codes(0x3114, R"({"robot":1,"suffixname":".JBR","jobName":"MAIN"})").empty());
    EXPECT_EQ(codes(0x3114, R"({"robot":1,"suffixname":".JBR","jobName":"ONE"})"), std::vector<int>{0x63b4});
    EXPECT_EQ(job("MAIN.JBR"), expected);
    send(0x3127, R"({"robot":1,"varType":2,"varName":"I001","varValue":1,"time":"T7"})");
    const std::string saved = job("MAIN.JBR");
    EXPECT_NE(saved.find("\nTIMER T = 2.5\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("///DATE T7\n"), std::string::npos) << saved;
}

// Weld lines from the pendant: ARCBUILTIN keeps every value it is given (a job line read back
// keeps five); an instruction the factory refuses answers "Param error" for its command and
// leaves the file as it was.
TEST_F(JobEditDaemon, WeldLinesFromThePendantAreKeptOrAnswered)
{
    EXPECT_TRUE(codes(0x3113, R"({"robot":1,"time":"T0","suffixname":".JBR","jobName":"W"})").empty());
    struct Case {
        uint16_t code;
        const char* cmd;
        const char* line;  // the line the job file then holds; null: refused
    };
    const Case cases[] = {
        {0x3121, R"({"type":168,"logout":false,"ID":4,"Value":[1,2,3,4,5]})", "ARCBUILTIN ID = 4 1 2 3 4 5"},
        {0x3121, R"({"type":168,"logout":false,"ID":4,"Value":[1,2,3,4,5,6]})", "ARCBUILTIN ID = 4 1 2 3 4 5 6"},
        {0x3122, R"({"type":168,"logout":false,"ID":5,"Value":[0.5,2,3,4,5,6,7]})",
         "ARCBUILTIN ID = 5 0.5 2 3 4 5 6 7"},
        {0x3122, R"({"type":168,"logout":false,"ID":"4","Value":[1]})", nullptr},
        {0x3122, R"({"type":168,"logout":false,"ID":4,"Value":[1,"x"]})", nullptr},
        {0x3122, R"({"type":65,"logout":false,"typeOFTIG":1,"timeOFTIG":"1","l2":5})", nullptr},
        {0x3122, R"({"type":25,"logout":false,"voltage":[20],"current":180,"arcParameterId":0,"feedtime":0})", nullptr},
        {0x3122, R"({"type":23,"logout":false,"voltage":0,"current":0,"arcParameterId":"1","feedtime":0})", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        const std::string before = job("W.JBR");
        const std::string request = std::string(R"({"robot":1,"pos":1,"paraFlag":2,"time":"T1","cmd":)") + c.cmd + "}";
        const std::vector<int> got = codes(c.code, request);
        if (c.line != nullptr) {
            EXPECT_TRUE(got.empty());
            // Each insert or replace is of line 1.
            EXPECT_NE(job("W.JBR").find(std::string("NOP\n") + c.line + "\n"), std::string::npos) << job("W.JBR");
        } else {
            EXPECT_EQ(got, std::vector<int>{0x63b4});
            EXPECT_EQ(job("W.JBR"), before);
        }
    }
}

// XOR would run as OR and ".5" as 5 if the scanner skipped what it does not know: such a job
// is refused when it is opened, the log naming its line, as for other malformed lines.
TEST_F(JobEditDaemon, AJobWithALineThatWouldChangeItsMeaningIsRefusedOnOpen)
{
    send(0x3113, R"({"robot":1,"time":"T","suffixname":".JBR","jobName":"TMP"})");
    const std::string created = job("TMP.JBR");
    const size_t at = created.find("//INSTRUCTION\n");
    ASSERT_NE(at, std::string::npos) << created;
    const std::string head = created.substr(0, created.find("NOP\n", at) + 4);
    const int firstLine = static_cast<int>(std::count(head.begin(), head.end(), '\n'));
    const struct {
        const char* name;
        const char* line;
        const char* token;
    } cases[] = {
        {"XOR", "LOGICAL_OP GB010 = GB011 XOR GB012", "X"},
        {"HALF", "TIMER T = .5", "."},
        {"NAND", "LOGICAL_OP GB010 = GB011 NAND GB012", "N"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(testsupport::writeFile(path(std::string("job/R1/") + c.name + ".JBR"),
                                           head + "TIMER T = 1\n" + c.line + "\nEND\n"));
        EXPECT_EQ(codes(0x3114, std::string(R"({"robot":1,"suffixname":".JBR","jobName":")") + c.name + "\"}"),
                  std::vector<int>{0x63b4})
            << c.line;
        // The log names the file line, counted from 1, its text and the token refused.
        const std::string report = std::string(c.name) + ".JBR, line " + std::to_string(firstLine + 2) +
                                   ": syntax error: " + c.line + " (at \"" + c.token + "\")";
        EXPECT_TRUE(waitForLog(report, kWaitMs)) << report << logSinceLaunch();
        // Standard error has the parser's counter, the line feeds before the token.
        const std::string parseError = "[KVLTP]Parse error:syntax error at line no: " + std::to_string(firstLine + 1) +
                                       "\ntext : " + c.token + "\n";
        EXPECT_TRUE(waitForOutput(parseError, kWaitMs)) << parseError << outputSinceLaunch();
    }
    // The same lines as the controller writes them open.
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/GOOD.JBR"),
                                       head + "TIMER T = 0.5\nLOGICAL_OP GB010 = GB011 OR GB012\nEND\n"));
    EXPECT_TRUE(codes(0x3114, R"({"robot":1,"suffixname":".JBR","jobName":"GOOD"})").empty());
}

TEST_F(JobEditDaemon, FileCommandsKeepTheMainProgramInStep)
{
    send(0x3113, R"({"robot":1,"time":"T","suffixname":".JBR","jobName":"A"})");
    EXPECT_TRUE(codes(0x3117, R"({"robot":1,"jobName":"A"})").empty());
    EXPECT_EQ(mainProgram("A"), "A");
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x3118, R"({"robot":1})"));
    Json::Value answer;
    ASSERT_TRUE(pendant.waitFrame(
        0x3119, mark,
        [&](const Json::Value& v) {
            answer = v;
            return true;
        },
        kWaitMs));
    EXPECT_EQ(answer, parse(R"({"robot":1,"jobName":"A"})"));

    EXPECT_TRUE(codes(0x3115, R"({"robot":1,"suffixname":".JBR","oldjobName":"A","newjobName":"C"})").empty());
    EXPECT_EQ(job("C.JBR"), job("A.JBR"));
    EXPECT_EQ(codes(0x3115, R"({"robot":1,"suffixname":".JBR","oldjobName":"A","newjobName":"C"})"),
              std::vector<int>{0x63b4});
    EXPECT_TRUE(codes(0x3112, R"({"robot":1,"suffixname":".JBR","lastname":"A","newname":"B"})").empty());
    EXPECT_EQ(mainProgram("B"), "B");
    EXPECT_FALSE(present(path("job/R1/A.JBR")));
    EXPECT_TRUE(codes(0x3112, R"({"robot":1,"suffixname":".JBR","lastname":"C","newname":"D"})").empty());
    EXPECT_EQ(mainProgram("B"), "B");
    EXPECT_TRUE(codes(0x3111, R"({"robot":1,"suffixname":".JBR","jobfilename":"D"})").empty());
    EXPECT_EQ(mainProgram("B"), "B");
    EXPECT_TRUE(codes(0x3111, R"({"robot":1,"suffixname":".JBR","jobfilename":"B"})").empty());
    EXPECT_EQ(mainProgram(""), "");
    EXPECT_EQ(codes(0x3111, R"({"robot":1,"suffixname":".JBR","jobfilename":"B"})"), std::vector<int>{0x63b4});

    // The deleted job was the open one: edits now report the closed editor.
    EXPECT_EQ(codes(0x3121, std::string(R"({"robot":1,"pos":1,"time":"T","cmd":)") + kTimer + "}"),
              std::vector<int>{0x3305});

    // Clearing keeps only the reset program, byte for byte, and the main program empty.
    const std::string reset = job("RobotResetProgram.ResetPro");
    ASSERT_FALSE(reset.empty());
    send(0x3113, R"({"robot":1,"time":"T","suffixname":".JBP","jobName":"E"})");
    send(0x3117, R"({"robot":1,"jobName":"E"})");
    send(0x3116, R"({"robot":1})");
    EXPECT_EQ(mainProgram(""), "");
    EXPECT_FALSE(present(path("job/R1/E.JBP")));
    EXPECT_EQ(job("RobotResetProgram.ResetPro"), reset);
    std::vector<std::string> left;
    if (DIR* dir = opendir(path("job/R1").c_str())) {
        while (const dirent* e = readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") left.push_back(e->d_name);
        closedir(dir);
    }
    EXPECT_EQ(left, std::vector<std::string>{"RobotResetProgram.ResetPro"});

    // No job runs: the executed-line question is not answered.
    mark = pendant.count();
    send(0x3503, R"({"robot":1})");
    send(0x3503, R"({"robot":3})");
    for (const Frame& f : pendant.frames()) EXPECT_NE(f.command, 0x3504);
}

// A job runs only on a robot of a chosen type: the six-axis robot on the simulated bus.
class ExecutedLineDaemon : public daemontest::RobotdEndToEnd {};

TEST_F(ExecutedLineDaemon, TheExecutedLineIsAnsweredWhileAJobRuns)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/LONG.JBR"),
                                       "//INSTRUCTION\n///DATE T\nROBOTTYPE = [R_GENERAL_6S]\n"
                                       "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\nTIMER T = 3\nEND\n"));
    launchUntilStarted();
    PendantSession pendant;
    ASSERT_TRUE(pendant.connect(30000));

    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, kWaitMs));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"LONG","suffixname":".JBR","line":1,"index":1})"));
    const auto status = [](int s) {
        return [s](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == s; };
    };
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(2), kWaitMs)) << logSinceLaunch();
    // The run has loaded its job once it reports its first line.
    ASSERT_TRUE(pendant.waitFrame(
        0x3501, mark, [](const Json::Value& v) { return v["jobname"].asString() == "LONG"; }, kWaitMs));

    const size_t asked = pendant.count();
    ASSERT_TRUE(pendant.send(0x3503, R"({"robot":1})"));
    Json::Value answer;
    EXPECT_TRUE(pendant.waitFrame(
        0x3504, asked,
        [&](const Json::Value& v) {
            answer = v;
            return true;
        },
        kWaitMs))
        << logSinceLaunch();
    EXPECT_EQ(answer, parse(R"({"robot":1,"jobname":"LONG","num":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(0), 60000)) << logSinceLaunch();

    // Stopped again: no answer.
    const size_t idle = pendant.count();
    ASSERT_TRUE(pendant.send(0x3503, R"({"robot":1})"));
    ASSERT_TRUE(pendant.send(0x3118, R"({"robot":1})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x3119, idle, [](const Json::Value&) { return true; }, kWaitMs));
    for (const Frame& f : pendant.framesOf(0x3504)) EXPECT_EQ(parse(f.data), answer);
    EXPECT_EQ(pendant.framesOf(0x3504).size(), 1u);
}

TEST_F(JobEditDaemon, BadNamesSuffixesAndRobotsAreRefusedBeforeAnyFileIsTouched)
{
    ASSERT_EQ(mkdir(path("job/R1/DIR.JBR").c_str(), 0777), 0);
    send(0x3113, R"({"robot":1,"time":"T","suffixname":".JBR","jobName":"A"})");
    const std::vector<std::string> names = {"../x", "a/b", "", ".hidden", "a\\u0001b", "DIR"};
    for (const std::string& n : names) {
        const std::string name = "\"" + n + "\"";
        for (const std::string& request :
             {R"({"robot":1,"time":"T","suffixname":".JBR","jobName":)" + name + "}",
              R"({"robot":1,"suffixname":".JBR","jobName":)" + name + "}",
              R"({"robot":1,"suffixname":".JBR","jobfilename":)" + name + "}",
              R"({"robot":1,"suffixname":".JBR","lastname":"A","newname":)" + name + "}",
              R"({"robot":1,"suffixname":".JBR","lastname":)" + name + R"(,"newname":"Z"})",
              R"({"robot":1,"suffixname":".JBR","oldjobName":"A","newjobName":)" + name + "}"}) {
            for (uint16_t code : {0x3111, 0x3112, 0x3113, 0x3114, 0x3115}) {
                const std::vector<int> got = codes(code, request);
                // Each command reads its own keys: a request without them is refused all the same.
                EXPECT_EQ(got, std::vector<int>{0x63b4}) << std::hex << code << " " << request;
            }
        }
    }
    for (const char* suffix : {".txt", "", ".JBR/..", ".jbr"})
        EXPECT_EQ(codes(0x3113, std::string(R"({"robot":1,"time":"T","jobName":"Q","suffixname":")") + suffix + "\"}"),
                  std::vector<int>{0x63b4})
            << suffix;
    EXPECT_EQ(codes(0x3113, R"({"robot":3,"time":"T","suffixname":".JBR","jobName":"R3"})"), std::vector<int>{0x63b4});
    EXPECT_EQ(codes(0x3113, R"({"robot":0,"time":"T","suffixname":".JBR","jobName":"R0"})"), std::vector<int>{0x63b4});
    EXPECT_FALSE(present(path("job/x.JBR")));
    EXPECT_FALSE(present(path("job/R1/Z.JBR")));
    EXPECT_FALSE(present(path("job/R1/R3.JBR")));
    EXPECT_TRUE(present(path("job/R1/A.JBR")));
    EXPECT_TRUE(present(path("job/R1/DIR.JBR")));

    // Chinese names work.
    EXPECT_TRUE(codes(0x3113, R"({"robot":1,"time":"T","suffixname":".JBR","jobName":"焊接"})").empty());
    EXPECT_TRUE(present(path("job/R1/焊接.JBR")));
    EXPECT_TRUE(codes(0x3111, R"({"robot":1,"suffixname":".JBR","jobfilename":"焊接"})").empty());
    EXPECT_FALSE(present(path("job/R1/焊接.JBR")));
}

TEST_F(JobEditDaemon, AnEditThatCannotBeSavedOnAFullDiskTellsTheOperator)
{
    EXPECT_TRUE(codes(0x3113, R"({"robot":1,"time":"T0","suffixname":".JBR","jobName":"A"})").empty());
    daemontest::FullDisk disk;
    if (!disk.mount(path("job/R1"), 16)) GTEST_SKIP() << "no tmpfs mount (needs root)";
    disk.fill();
    const size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x3121, std::string(R"({"robot":1,"pos":1,"time":"T1","cmd":)") + kTimer + "}"));
    const bool told = pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x3008; }, kWaitMs);
    EXPECT_TRUE(told) << "a save that failed is not reported";
    // The controller goes on answering.
    EXPECT_TRUE(codes(0x3118, R"({"robot":1})").empty());
}

}  // namespace
