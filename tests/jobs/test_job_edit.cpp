// The job editor: opening and creating jobs, the pendant's edits and their saves, the marks the
// run tasks read, the file operations around the open job, the cursor operations of remote
// teaching and the value replies.
#include <dirent.h>
#include <json/reader.h>
#include <json/value.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "interpreter/cmd_run.h"
#include "interpreter/flow_runs.h"
#include "job_test_support.h"
#include "joblang/command.h"
#include "joblang/job_file.h"
#include "joblang/program_job.h"
#include "jobs/controller.h"
#include "jobs/job_edit.h"
#include "jobs/job_files.h"
#include "kinematics/units.h"

namespace {

using jobtest::JobFixture;

// A parse error is a non-fatal failure that prints the text. The caller still gets a value and the
// test runs on, so a typing mistake in a test's JSON shows up here first and then in later
// expectations.
Json::Value json(const std::string& text)
{
    Json::Value v;
    EXPECT_TRUE(Json::Reader().parse(text, v)) << text;
    return v;
}

std::string fileText(const std::string& path) { return testsupport::readFile(path); }

// Uses lstat, so a symbolic link counts as an entry even when its target is gone. The link tests
// depend on this: they ask about the name in the folder, not about what it points to.
bool entryExists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// Temporary save files in robot 1's folder.
int savesLeft()
{
    int n = 0;
    DIR* dir = opendir("job/R1");
    // When the folder cannot be opened, dir is null, the loop ends at once and the count is 0. A
    // name counts when ".save" stands anywhere in it.
    while (const dirent* e = dir ? readdir(dir) : nullptr)
        n += std::string(e->d_name).find(".save") != std::string::npos;
    if (dir) closedir(dir);
    return n;
}

// Entry used by most edits. Its line in the job file is "TIMER T = 1.5", which differs from the
// "TIMER T = 0.5" of the prepared jobs, so a replaced line can be told from the old one.
const char kTimerJson[] = R"({"type":7,"duration":1.5,"desType":0,"desValue":""})";

// A pendant link that also keeps the commands queued for the dispatcher.
class QueueRecorder : public testsupport::PendantRecorder {
public:
    // The bytes are copied by their length, so the text stays valid after the caller's buffer is
    // gone and needs no terminating zero. The lock lets a thread other than the test's queue
    // commands.
    void pushRecvCmd(int code, int len, const char* data, bool) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        queued.emplace_back(code, std::string(data, static_cast<size_t>(len)));
    }
    // Returns a copy taken under the lock, so the test can walk through it while further commands
    // are queued.
    std::vector<std::pair<int, std::string>> all()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return queued;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<int, std::string>> queued;
};

// The editor is reached through a static accessor and is not owned here, so it can outlive a test.
// It is therefore closed both before and after each one; otherwise a job left open could turn the
// next test's OPEN_DONE into OPEN_ALREADY.
class JobEditTest : public JobFixture {
protected:
    JobEditTest() : edit(*JobEdit::getJobEdit(1)) { edit.closeJob(); }
    ~JobEditTest() override { edit.closeJob(); }

    // Builds the request that insert, replace and delete share. An empty cmd leaves the field out
    // altogether, which is the form a delete uses. paraFlag is not set here; tests that depend on
    // whether a replace is saved add it themselves.
    Json::Value editReq(int pos, const std::string& cmd, const std::string& time = "T1")
    {
        Json::Value r;
        r["pos"] = pos;
        if (!cmd.empty()) r["cmd"] = json(cmd);
        r["time"] = time;
        return r;
    }
    // Writes and opens the job most tests work on. Its entries are NOP 0, MOVJ P001 1, MOVL P002
    // 2, TIMER 3, WAIT 4 and END 5, and the line numbers in the tests refer to these. The point
    // values proper start at index 7 of the data: 10 for P001 and 5 for P002. A failed ASSERT
    // leaves only this helper, so the calling test carries on.
    void putMain()
    {
        ASSERT_TRUE(
            testsupport::writeFile("job/R1/MAIN.JBR",
                                   "//DIR\n//JOB\n//NAME MAIN\n//POS\n///NPOS 4,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                                   "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
                                   "P002 = 1,1,0,0,0,0,0,5,25,35,0.5,1.5708,0,0\n"
                                   "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                                   "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                                   "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                   "MOVL P002 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                                   "TIMER T = 0.5\n"
                                   "WAIT (DIN3 == 1)  T = 2\nEND\n"));
        // OPEN_DONE also requires that the editor held no open MAIN before. A test that calls this
        // twice must have closed or removed the job in between.
        ASSERT_EQ(edit.openJob("MAIN", ".JBR"), JobEdit::OPEN_DONE);
    }

    // The cursor goes where a synced run line started.
    void cursorTo(int line)
    {
        // A sync alone moves the run line and leaves the line cursor where it was. The step in
        // between records the start line, and the second sync for that same line then brings the
        // cursor there. The step also queues pendant commands, which matters to a test that counts
        // them.
        edit.syncRunLine("MAIN", line);
        edit.stepRunCurrentLine();
        edit.syncRunLine("MAIN", line);
    }

    JobEdit& edit;
};

TEST_F(JobEditTest, CreateWritesTheEmptyJobAndAnInsertAddsItsLineAndDate)
{
    ASSERT_TRUE(edit.createJob("A", ".JBR", "T0"));
    // The expected text comes from a fresh empty job with the same name and date, so the file is
    // compared whole and not just searched for a few lines.
    std::unique_ptr<ProgramJOB> empty(joblang::createProgramJOB("A", "R_GENERAL_6S", "NoCooperative"));
    std::string expected;
    ASSERT_TRUE(empty->jobFileText("T0", expected));
    EXPECT_EQ(fileText("job/R1/A.JBR"), expected);
    EXPECT_NE(expected.find("///DATE T0\n"), std::string::npos);
    EXPECT_NE(expected.find("NOP\nEND\n"), std::string::npos);

    // pos is the index the new entry gets. The empty job holds NOP at 0 and END at 1, so inserting
    // at 1 puts the timer between them and moves END to 2.
    EXPECT_EQ(edit.insertJobCommand(editReq(1, kTimerJson)), 1);
    const std::string saved = fileText("job/R1/A.JBR");
    EXPECT_NE(saved.find("NOP\nTIMER T = 1.5\nEND\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("///DATE T1\n"), std::string::npos);

    // Refusals leave the file byte for byte as it was.
    struct Case {
        const char* name;
        // A pointer to a member function lets one table drive insert, replace and delete through
        // the same checks.
        int (JobEdit::*op)(const Json::Value&);
        Json::Value request;
    };
    Json::Value stringPos = editReq(1, kTimerJson);
    // Each malformed request starts from a valid one and spoils a single field, so a refusal can
    // be put down to that field.
    stringPos["pos"] = "1";
    Json::Value noPos = editReq(1, kTimerJson);
    noPos.removeMember("pos");
    Json::Value cmdText = editReq(1, "");
    cmdText["cmd"] = "TIMER T = 1";
    Json::Value timeNumber = editReq(1, kTimerJson);
    timeNumber["time"] = 5;
    Json::Value unknownType = editReq(1, R"({"type":29})");
    // The job now has three entries: NOP 0, TIMER 1, END 2. An insert is possible at 1 and 2 only,
    // since 0 would put a line before NOP and 3 one after END. The two marks can be neither
    // replaced nor deleted.
    const std::vector<Case> cases = {
        {"insert at the entry count", &JobEdit::insertJobCommand, editReq(3, kTimerJson)},
        {"insert at 0", &JobEdit::insertJobCommand, editReq(0, kTimerJson)},
        {"replace NOP", &JobEdit::modifyCommand, editReq(0, kTimerJson)},
        {"replace END", &JobEdit::modifyCommand, editReq(2, kTimerJson)},
        {"delete NOP", &JobEdit::deleteJobCommand, editReq(0, "")},
        {"delete END", &JobEdit::deleteJobCommand, editReq(2, "")},
        {"pos as text", &JobEdit::insertJobCommand, stringPos},
        {"no pos", &JobEdit::insertJobCommand, noPos},
        {"cmd no object", &JobEdit::insertJobCommand, cmdText},
        {"time no text", &JobEdit::insertJobCommand, timeNumber},
        {"no instruction", &JobEdit::insertJobCommand, unknownType},
        {"request no object", &JobEdit::insertJobCommand, Json::Value("x")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((edit.*c.op)(c.request), 0) << c.name;
        EXPECT_EQ(fileText("job/R1/A.JBR"), saved) << c.name;
    }
    // The refusals must leave the job in memory alone too: still NOP, one TIMER and END.
    EXPECT_EQ(edit.getCommandCount(), 3);

    // A line feed in the date stays inside the one DATE line.
    EXPECT_EQ(edit.insertJobCommand(editReq(2, kTimerJson, "a\nb")), 1);
    int status = 0;
    // Reading the file back is the real check. If the line feed split the date, the "b" would
    // stand on a line of its own in the header. Four entries means NOP, two timers and END came
    // through.
    std::unique_ptr<ProgramJOB> back(joblang::readJobFile("job/R1/A.JBR", "R_GENERAL_6S", &status, "NoCooperative"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getCommandCount(), 4);
}

TEST_F(JobEditTest, AnEditedJobComesBackByteForByteButTheEditedLineAndTheDate)
{
    putMain();
    const std::string original = fileText("job/R1/MAIN.JBR");
    Json::Value r = editReq(3, kTimerJson, "2025.01.02 03:04:05");
    // paraFlag decides whether a replace reaches the file: with 2 it is saved at once, while the
    // tests that send 1 or 0 find the file unchanged.
    r["paraFlag"] = 2;
    EXPECT_EQ(edit.modifyCommand(r), 1);
    std::string expected = original;
    // The lengths are those of the replaced texts, 13 characters for "TIMER T = 0.5" and 19 for
    // the date. Everything else must stay byte for byte, so the writer may not reformat lines
    // nobody edited.
    expected.replace(expected.find("TIMER T = 0.5"), 13, "TIMER T = 1.5");
    expected.replace(expected.find("2024.05.06 07:08:09"), 19, "2025.01.02 03:04:05");
    EXPECT_EQ(fileText("job/R1/MAIN.JBR"), expected);

    // Every instruction's JSON, inserted again, lands as its own job-file line.
    int status = 0;
    // A separate copy parsed from the file supplies the instructions, so the loop's bounds and
    // indexes do not shift while the editor's own job grows with each insert.
    std::unique_ptr<ProgramJOB> parsed(
        joblang::readJobFile("job/R1/MAIN.JBR", "R_GENERAL_6S", &status, "NoCooperative"));
    ASSERT_TRUE(parsed);
    // Skips NOP at 0 and END at the last index, which are marks and cannot be inserted. That
    // leaves MOVJ, MOVL, TIMER and WAIT.
    for (int i = 1; i < parsed->getCommandCount() - 1; ++i) {
        const Command* c = parsed->getCommandAt(i);
        Json::Value insert;
        insert["pos"] = 1;
        insert["cmd"] = c->toJson();
        insert["time"] = "T";
        ASSERT_EQ(edit.insertJobCommand(insert), 1) << c->toString();
        EXPECT_EQ(edit.commandText(1), c->toString());
        EXPECT_NE(fileText("job/R1/MAIN.JBR").find("NOP\n" + c->toString() + "\n"), std::string::npos);
    }
}

// Whatever instruction JSON an insert or a replace accepts lands as the line the factory's
// instruction writes.
TEST_F(JobEditTest, InsertedAndReplacingInstructionsLandAsTheirOwnLine)
{
    ASSERT_TRUE(edit.createJob("J", ".JBR", "T"));
    // The first pass of the loop needs an entry at 2 to replace. This timer is at 1 now and is
    // pushed to 2 by the first insert; in later passes the line of the pass before takes that
    // place.
    ASSERT_EQ(edit.insertJobCommand(editReq(1, kTimerJson)), 1);
    const char* const kJson[] = {
        R"({"type":1,"velocity":30,"vUnit":2,"acc":20,"dec":20,"pl":1,"RobotPos":{"key":5242881,"ctype":80,)"
        R"("data":[0,0,0,0,0,0,0,1,2,3,4,5,6,0]}})",
        R"({"type":7,"duration":0.333333333,"desType":0,"desValue":""})",
        R"({"type":7,"duration":0,"desType":1,"desValue":"I003"})",
        R"({"type":8,"duration":2,"desType":0,"desValue":"0","waitCondition":{"keyType":7,"key":"DIN3",)"
        R"("inNumLeft":3,"inNumRight":0,"logicType":1,"desType":0,"desValue":"1"}})",
        R"({"type":16,"groupType":"OT#","portId":2,"portValue":1,"valueIsVariant":false,"varName":"",)"
        R"("group":-1,"groupValue":-1})",
        R"({"type":35,"key":"I004","intValue":9,"varType":0,"strValue":"9"})",
        R"({"type":111,"logout":true})",
    };
    for (const char* text : kJson) {
        SCOPED_TRACE(text);
        // The expected line is made outside the editor. A new scratch job for each text keeps
        // anything one instruction leaves in its job from reaching the next.
        std::unique_ptr<ProgramJOB> scratch(joblang::createProgramJOB("X", "R_GENERAL_6S", "NoCooperative"));
        std::unique_ptr<Command> made(joblang::createCommandFromJson(json(text), scratch.get()));
        ASSERT_TRUE(made);
        const std::string line = made->toString();
        ASSERT_EQ(edit.insertJobCommand(editReq(1, text)), 1);
        EXPECT_EQ(edit.commandText(1), line);
        EXPECT_NE(fileText("job/R1/J.JBR").find("NOP\n" + line + "\n"), std::string::npos);
        // After the insert at 1, entry 2 is the line of the previous pass. Replacing it with the
        // same JSON gives two equal lines in a row, so one search of the file covers both ways in.
        Json::Value replace = editReq(2, text);
        replace["paraFlag"] = 2;
        ASSERT_EQ(edit.modifyCommand(replace), 1);
        EXPECT_EQ(edit.commandText(2), line);
        EXPECT_NE(fileText("job/R1/J.JBR").find("\n" + line + "\n" + line + "\n"), std::string::npos);
    }
}

TEST_F(JobEditTest, AReplaceWithoutSaveStaysInMemoryAndASingleStepLoadsIt)
{
    putMain();
    const std::string original = fileText("job/R1/MAIN.JBR");
    Json::Value r = editReq(3, R"({"type":7,"duration":2.25,"desType":0,"desValue":""})");
    // With 1 the replace changes only the job in memory. The file keeps "TIMER T = 0.5" while the
    // editor already shows 2.25.
    r["paraFlag"] = 1;
    EXPECT_EQ(edit.modifyCommand(r), 1);
    EXPECT_EQ(fileText("job/R1/MAIN.JBR"), original);
    EXPECT_EQ(edit.commandText(3), "TIMER T = 2.25");

    JobRun run(1, ".JBR", 0);
    EXPECT_EQ(edit.loadStepRun(run, "MAIN"), JobEdit::StepLoad::LOADED);
    // The run list leaves out NOP and END, so six entries in the editor become four here and every
    // index is one lower: the timer at 3 in the editor is entry 2 of the run.
    ASSERT_EQ(run.runSize(), 4);
    EXPECT_EQ(run.entry(2)->type, 7);
    EXPECT_TRUE(edit.runSynced());
    // Nothing was edited since the load, so the same run is kept. This is the other side of the
    // synced mark, which the next edit clears.
    EXPECT_EQ(edit.loadStepRun(run, "MAIN"), JobEdit::StepLoad::REUSED);

    // The next save writes the change too; every edit asks the next step to load again.
    EXPECT_EQ(edit.deleteJobCommand(editReq(1, "")), 1);
    // The save writes the whole job from memory, so the delete of another line also brings the
    // unsaved timer value to the file.
    EXPECT_NE(fileText("job/R1/MAIN.JBR").find("TIMER T = 2.25"), std::string::npos);
    EXPECT_FALSE(edit.runSynced());
    EXPECT_EQ(edit.loadStepRun(run, "MAIN"), JobEdit::StepLoad::LOADED);
    // The deleted MOVJ is gone from the run as well, which leaves MOVL, TIMER and WAIT.
    EXPECT_EQ(run.runSize(), 3);

    // Another job than the editor's cannot be stepped.
    edit.clearRunMarks();
    EXPECT_EQ(edit.loadStepRun(run, "OTHER"), JobEdit::StepLoad::FAILED);
}

TEST_F(JobEditTest, TeachModeSingleStepRunsTheEditorsProgramOrRefusesAnotherJob)
{
    putMain();
    ASSERT_TRUE(testsupport::writeFile("job/R1/T.JBR", jobtest::jobText({"TIMER T = 0.01"})));
    Controller ctl;
    // Waits in two stages: first for the start task to finish, then for the job to be idle.
    // Reading the callback log or the run program earlier would race with those tasks. A failed
    // ASSERT in here leaves only the lambda, not the test.
    const auto start = [&](const std::string& name) {
        ctl.startRobotJobTask(request(name, 0, 1));
        ASSERT_TRUE(jobtest::waitFor([&] { return !ctl.startJobTaskActive(1); }));
        ASSERT_TRUE(waitIdle());
    };
    // putMain left MAIN open, so this makes T the editor's job. MAIN stays in the folder as an
    // existing file that a step must still refuse.
    ASSERT_EQ(edit.openJob("T", ".JBR"), JobEdit::OPEN_DONE);
    Json::Value r;
    r["pos"] = 1;
    r["cmd"] = json(R"({"type":7,"duration":0.02,"desType":0,"desValue":""})");
    // With 0 the change is not saved: the editor holds 0.02 seconds and the file 0.01. The two
    // values tell below which of them the step ran.
    r["paraFlag"] = 0;
    r["time"] = "T";
    ASSERT_EQ(edit.modifyCommand(r), 1);
    start("T");
    EXPECT_EQ(jobtest::CallbackLog::get().all(), std::vector<int>{START_OK});
    EXPECT_EQ(job->fileProgram->current->jobName_, "T");
    // The step ran the changed line, which the file does not hold.
    ASSERT_EQ(job->fileProgram->current->runSize(), 1);
    // A job with one instruction has it at run index 0, as NOP is not part of the run. The cast
    // gives null for any other kind of entry, hence the check before seconds is read.
    const auto* timer = dynamic_cast<const TimerCmdRun*>(job->fileProgram->current->entry(0));
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->seconds, 0.02);
    EXPECT_NE(fileText("job/R1/T.JBR").find("TIMER T = 0.01\n"), std::string::npos);

    // Both the log and the run status are cleared, so the second start begins from rest and its
    // single callback can be compared exactly.
    jobtest::CallbackLog::get().clear();
    job->jobClearRunStatus();
    start("MAIN");
    EXPECT_EQ(jobtest::CallbackLog::get().all(), std::vector<int>{START_OPEN_FAILED});
    const std::vector<int> codes = pendant.codes();
    // Other messages may be sent along with it, so the code is looked for anywhere in the list.
    EXPECT_NE(std::find(codes.begin(), codes.end(), 0x3002), codes.end());
}

TEST_F(JobEditTest, PointsVariablesAndTheirMarks)
{
    putMain();
    // Clears the marks first, since opening or earlier edits may have set them. Only then can the
    // test see that adding a point leaves used() false while changing one sets it.
    edit.clearRunMarks();
    // The key holds the point's letter and number: 5242883 is (80 << 16) | 3, with 80 the code of
    // 'P', so this is P003. The values proper start at index 7, which makes data[8] equal to 2.
    const std::string point = R"({"key":5242883,"ctype":80,"data":[0,0,0,0,0,0,0,1,2,3,4,5,6,0,0,0,0,0,0,0,0]})";
    Json::Value add;
    add["robotpos"] = json(point);
    add["time"] = "T2";
    EXPECT_EQ(edit.addPosition(add), 1);
    EXPECT_FALSE(edit.used());
    RobotPos found;
    ASSERT_TRUE(edit.findPosition('P', 3, found));
    EXPECT_EQ(found.data[8], 2.0);
    EXPECT_NE(fileText("job/R1/MAIN.JBR").find("P003 = "), std::string::npos);

    Json::Value change = add;
    change["robotpos"]["data"][8] = 7.5;
    EXPECT_EQ(edit.modifyPosition(change), 1);
    EXPECT_TRUE(edit.used());
    ASSERT_TRUE(edit.findPosition('P', 3, found));
    EXPECT_EQ(found.data[8], 7.5);

    // An absent point: 0 and nothing saved.
    const std::string before = fileText("job/R1/MAIN.JBR");
    Json::Value absent = change;
    // The same key scheme gives P009, which the job does not have. A change must not create the
    // point; that is left to addPosition.
    absent["robotpos"]["key"] = (80 << 16) | 9;
    EXPECT_EQ(edit.modifyPosition(absent), 0);
    EXPECT_EQ(fileText("job/R1/MAIN.JBR"), before);
    // Short or non-numeric data, or no object: refused.
    for (const char* bad : {R"({"key":5242883,"ctype":80,"data":[1,2]})",
                            R"({"key":5242883,"ctype":80,"data":[0,0,0,0,0,0,0,"x",2,3,4,5,6,0]})", "[1]"}) {
        // Copies the valid request and swaps only the point, so the refusal comes from the point
        // data. The three forms are too few values, a text among the numbers and an array in place
        // of the object.
        Json::Value r = change;
        r["robotpos"] = json(bad);
        EXPECT_EQ(edit.modifyPosition(r), 0) << bad;
        EXPECT_EQ(edit.addPosition(r), 0) << bad;
    }
    EXPECT_EQ(fileText("job/R1/MAIN.JBR"), before);

    // Local variables of the three types are saved.
    struct Var {
        int type;
        const char* name;
        Json::Value value;
        const char* line;
    };
    // The type goes with the letter of the name: 1 with B, 2 with I, 3 with D. In the file a true
    // becomes 1 and a float gets four decimals, so 2.5 is looked for as 2.5000.
    for (const Var& v :
         {Var{1, "B001", Json::Value(true), "BOOLV B001 = 1"}, Var{2, "I002", Json::Value(42), "INTV I002 = 42"},
          Var{3, "D003", Json::Value(2.5), "FLOATV D003 = 2.5000"}}) {
        Json::Value r;
        r["varType"] = v.type;
        r["varName"] = v.name;
        r["varValue"] = v.value;
        r["time"] = "T3";
        EXPECT_EQ(edit.modifyJobVar(r), 1) << v.name;
        EXPECT_NE(fileText("job/R1/MAIN.JBR").find(v.line), std::string::npos) << v.name;
    }
    EXPECT_EQ(edit.getJobVarValue(VarName("I002")).toInt(), 42);
    // A variable the job does not hold reads as 0, so a caller cannot tell it from one that was
    // set to 0.
    EXPECT_EQ(edit.getJobVarValue(VarName("I009")).toInt(), 0);
}

TEST_F(JobEditTest, AnInsertedOrReplacingIntDeclarationSetsTheJobVariable)
{
    putMain();
    const char kInt[] = R"({"type":35,"key":"I005","intValue":12,"doubleValue":0,"boolValue":false,"varType":0,)"
                        R"("strValue":"12"})";
    ASSERT_EQ(edit.insertJobCommand(editReq(1, kInt)), 1);
    EXPECT_EQ(edit.commandText(1), "INT I005 = 12");
    EXPECT_EQ(edit.getJobVarValue(VarName("I005")).toInt(), 12);
    // One insert leaves two traces in the file: the instruction line starting with INT, and the
    // variable's own line starting with INTV. Both must carry the 12.
    const std::string saved = fileText("job/R1/MAIN.JBR");
    EXPECT_NE(saved.find("\nINT I005 = 12\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("INTV I005 = 12"), std::string::npos) << saved;

    Json::Value r = editReq(1, R"({"type":35,"key":"I005","intValue":-4,"varType":0,"strValue":"-4"})");
    // The replace stays in memory, yet the variable follows it to -4 at once. The file still holds
    // 12.
    r["paraFlag"] = 1;
    ASSERT_EQ(edit.modifyCommand(r), 1);
    EXPECT_EQ(edit.getJobVarValue(VarName("I005")).toInt(), -4);

    // The saved job opens again with its declaration and its variable.
    edit.closeJob();
    ASSERT_EQ(edit.openJob("MAIN", ".JBR"), JobEdit::OPEN_DONE);
    EXPECT_EQ(edit.commandText(1), "INT I005 = 12");
    // It is 12 and not -4 because closing dropped the unsaved replace and the open read the file
    // again.
    EXPECT_EQ(edit.getJobVarValue(VarName("I005")).toInt(), 12);
}

// A job with a comment block over three lines and the variable, clock, setting and message
// lines opens, is edited and saved with every other line as it was; a comment block and an
// arithmetic line inserted as JSON land as written.
TEST_F(JobEditTest, CommentBlocksAndVariableLinesSurviveAnEdit)
{
    // The comment block takes three lines in the file but is one entry. Counting it as 1, SETINT
    // is 2, LOGICAL_OP 3, CLKSTART 4 and TIMER 5, which is the position edited below.
    const std::vector<std::string> texts = {
        "##first\nsecond\nthird$$",
        "SETINT GI001 = 2",
        "LOGICAL_OP B001 = B002 AND DIN3",
        "CLKSTART ID = 1 D001",
        "TIMER T = 0.5",
        "CLKSTOP ID = 1",
        "SPEED = 50 %",
        "PRINTMSG #n=$GI001#",
        "SENDMSG ID = 2 #a#b#",
        "MRESET 0",
        "USERDEFINE ID = 3",
    };
    ASSERT_TRUE(testsupport::writeFile("job/R1/VARS.JBR", jobtest::jobText(texts)));
    ASSERT_EQ(edit.openJob("VARS", ".JBR"), JobEdit::OPEN_DONE);
    EXPECT_EQ(edit.commandText(1), texts[0]);
    EXPECT_EQ(edit.commandText(5), "TIMER T = 0.5");
    // The instruction lines as written (the header is the writer's own).
    const auto instructions = [] {
        const std::string text = fileText("job/R1/VARS.JBR");
        // Cuts off everything before NOP, the date included, so the comparison needs no correction
        // for a header that changes with each save.
        return text.substr(text.find("\nNOP\n"));
    };
    const std::string original = instructions();
    Json::Value r = editReq(5, kTimerJson, "2025.01.02 03:04:05");
    r["paraFlag"] = 2;
    ASSERT_EQ(edit.modifyCommand(r), 1);
    std::string expected = original;
    expected.replace(expected.find("TIMER T = 0.5"), 13, "TIMER T = 1.5");
    EXPECT_EQ(instructions(), expected);

    ASSERT_EQ(edit.insertJobCommand(editReq(1, R"({"type":125,"note":"##new\nnote$$"})")), 1);
    // Both inserts go to position 1, so the later one ends up first: MOD, then the new comment
    // block, then the block that was there from the start.
    ASSERT_EQ(edit.insertJobCommand(editReq(1, R"({"type":46,"key":"GI001","desType":0,"desValue":"3"})")), 1);
    const std::string saved = fileText("job/R1/VARS.JBR");
    EXPECT_NE(saved.find("NOP\nMOD GI001 3\n##new\nnote$$\n##first\n"), std::string::npos) << saved;
    // A comment text that would end the block early, or add a line, is refused.
    EXPECT_NE(edit.insertJobCommand(editReq(1, R"({"type":125,"note":"##a$$\nDOUT OT#(1) 1 T = 0"})")), 1);
    EXPECT_EQ(fileText("job/R1/VARS.JBR"), saved);
}

TEST_F(JobEditTest, WithoutAnOpenJobEditsReportTheMessageAndWriteNothing)
{
    const std::string point = R"({"key":5242881,"ctype":80,"data":[0,0,0,0,0,0,0,1,2,3,4,5,6,0]})";
    Json::Value pos;
    pos["robotpos"] = json(point);
    pos["time"] = "T";
    Json::Value var;
    var["varType"] = 2;
    var["varName"] = "I001";
    var["varValue"] = 1;
    var["time"] = "T";
    EXPECT_EQ(edit.insertJobCommand(editReq(1, kTimerJson)), 0);
    EXPECT_EQ(edit.modifyCommand(editReq(1, kTimerJson)), 0);
    EXPECT_EQ(edit.deleteJobCommand(editReq(1, "")), 0);
    EXPECT_EQ(edit.addPosition(pos), 0);
    EXPECT_EQ(edit.modifyPosition(pos), 0);
    EXPECT_EQ(edit.modifyJobVar(var), 0);
    // Six edits were refused and each sent one message, in whatever way it was called. The
    // comparison is exact, so a second message for one edit would fail it too.
    EXPECT_EQ(pendant.codes(), std::vector<int>(6, 0x3305));
    // Without a job the queries answer with neutral values instead of failing: no entries, an
    // empty line and "NAN" as the name of a point.
    EXPECT_EQ(edit.getCommandCount(), 0);
    EXPECT_EQ(edit.getCurrentLineText(), "");
    EXPECT_EQ(edit.getCurrentPosName(), "NAN");
    EXPECT_EQ(edit.getCurrentLocalPosName(), "NAN");
    EXPECT_FALSE(edit.isCurrentLineEditable());
    EXPECT_FALSE(edit.nextCurrentPos());
}

TEST_F(JobEditTest, OpeningRefusesUnreadableAndOneEntryJobsAndKeepsTheOpenOne)
{
    putMain();
    ASSERT_TRUE(testsupport::writeFile("job/R1/BAD.JBR", "not a job\n"));
    ASSERT_TRUE(
        testsupport::writeFile("job/R1/ONE.JBR",
                               "//INSTRUCTION\n///DATE x\nROBOTTYPE = [R_GENERAL_6S]\nDOUBLEROBOT = [NoCooperative]\n"
                               "PROVERSION = [1.0.2]\nNOP\n"));
    EXPECT_TRUE(edit.nextCurrentPos());
    for (const char* name : {"BAD", "ONE", "MISSING"}) EXPECT_EQ(edit.openJob(name, ".JBR"), JobEdit::OPEN_FAILED);
    EXPECT_EQ(edit.jobPath(), "job/R1/MAIN.JBR");
    EXPECT_EQ(edit.openJob("MAIN", ".JBR"), JobEdit::OPEN_ALREADY);
    EXPECT_EQ(edit.currentPosLineIndex(), 1);  // the cursor stayed
    EXPECT_FALSE(edit.checkJobFile("BAD", ".JBR"));

    // Closing keeps the name; the next open reads the file again.
    edit.closeJob();
    EXPECT_TRUE(edit.used());
    EXPECT_EQ(edit.jobName(), "MAIN");
    // After closing, the name alone does not count as open: the result is OPEN_DONE, whereas the
    // same call gave OPEN_ALREADY while the job was loaded.
    EXPECT_EQ(edit.openJob("MAIN", ".JBR"), JobEdit::OPEN_DONE);
}

TEST_F(JobEditTest, SavesReplaceTheFileWholeAndNeverWriteThroughALink)
{
    ASSERT_TRUE(testsupport::writeFile("outside.txt", "keep me\n"));
    // A relative link target is resolved from the folder of the link, so "../../outside.txt" in
    // job/R1 leads to the file written just above.
    ASSERT_EQ(symlink("../../outside.txt", "job/R1/L.JBR"), 0);
    ASSERT_TRUE(edit.createJob("L", ".JBR", "T"));
    EXPECT_EQ(fileText("outside.txt"), "keep me\n");
    struct stat info {};
    // lstat looks at the entry itself. With stat, a link still in place would pass as a regular
    // file because its target is one.
    ASSERT_EQ(lstat("job/R1/L.JBR", &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(edit.insertJobCommand(editReq(1, kTimerJson)), 1);
    // Nothing but the job stays behind in the folder.
    std::string folder;
    std::vector<std::string> names;
    job->getJobFileList(folder, names);
    EXPECT_EQ(names, std::vector<std::string>{"L.JBR"});
    EXPECT_EQ(savesLeft(), 0);

    // What a crash mid-save leaves is removed when the robot is created; other files stay.
    ASSERT_TRUE(testsupport::writeFile("job/R1/.L.JBR.save123_4", "half"));
    ASSERT_TRUE(testsupport::writeFile("job/R1/.keep.save", "mine"));
    job->createResetFile();
    EXPECT_FALSE(entryExists("job/R1/.L.JBR.save123_4"));
    // Both leftover names contain ".save", so the clean-up has to match the form of a save file
    // more closely than a plain search for that text.
    EXPECT_TRUE(entryExists("job/R1/.keep.save"));
    EXPECT_TRUE(entryExists("job/R1/L.JBR"));
}

TEST_F(JobEditTest, NamesAndSuffixesAreCheckedBeforeTheFileSystemIsTouched)
{
    ASSERT_TRUE(testsupport::writeFile("job/R1/A.JBR", jobtest::jobText({"TIMER T = 1"})));
    // A folder with a valid job name: the name check lets it through, so the operations must also
    // look at what kind of entry they have found.
    ASSERT_EQ(mkdir("job/R1/D.JBR", 0777), 0);
    struct Name {
        std::string name;
        std::string suffix;
    };
    // A file name holds at most 255 bytes. 252 letters plus the four of ".JBR" make 256, one too
    // many, while the 251 letters used further down come to exactly 255.
    const std::vector<Name> bad = {{"../x", ".JBR"},
                                   {"a/b", ".JBR"},
                                   {"", ".JBR"},
                                   {".A", ".JBR"},
                                   {"a\x01", ".JBR"},
                                   {"A", ".txt"},
                                   {"A", ""},
                                   {"A", "/../x.JBR"},
                                   {"D", ".JBR"},
                                   // One byte more than a file name holds with the suffix.
                                   {std::string(252, 'L'), ".JBR"}};
    for (const Name& n : bad) {
        EXPECT_FALSE(edit.createJob(n.name, n.suffix, "T")) << n.name << n.suffix;
        EXPECT_EQ(edit.openJob(n.name, n.suffix), JobEdit::OPEN_FAILED) << n.name << n.suffix;
        EXPECT_FALSE(edit.removeJob(n.name, n.suffix)) << n.name << n.suffix;
        // Rename is tried with the bad name as the new one and then as the old one, since both
        // ends of it have to be checked.
        EXPECT_FALSE(edit.renameJob("A", n.name, n.suffix)) << n.name << n.suffix;
        EXPECT_FALSE(edit.renameJob(n.name, "B", n.suffix)) << n.name << n.suffix;
    }
    // These are the places where a missed check would show: "../x" would land in job/x.JBR, and a
    // rename from a bad name would leave B.JBR.
    EXPECT_FALSE(entryExists("job/x.JBR"));
    EXPECT_FALSE(entryExists("job/R1/B.JBR"));
    EXPECT_TRUE(entryExists("job/R1/A.JBR"));
    EXPECT_TRUE(entryExists("job/R1/D.JBR"));

    // A link is renamed and removed itself; its target stays.
    ASSERT_TRUE(testsupport::writeFile("target.txt", "t"));
    ASSERT_EQ(symlink("../../target.txt", "job/R1/R.JBR"), 0);
    EXPECT_TRUE(edit.renameJob("R", "S", ".JBR"));
    struct stat link {};
    ASSERT_EQ(lstat("job/R1/S.JBR", &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_FALSE(entryExists("job/R1/R.JBR"));
    EXPECT_TRUE(edit.removeJob("S", ".JBR"));
    EXPECT_FALSE(entryExists("job/R1/S.JBR"));
    EXPECT_EQ(fileText("target.txt"), "t");

    // The longest name is saved: its temporary file fits the folder too.
    const std::string longest(251, 'L');
    // The job's file name already fills the 255 bytes, so a temporary name that merely added
    // something to it could not be created and the save would fail.
    EXPECT_TRUE(edit.createJob(longest, ".JBR", "T"));
    EXPECT_NE(fileText("job/R1/" + longest + ".JBR").find("NOP\nEND\n"), std::string::npos);
    EXPECT_EQ(savesLeft(), 0);
    EXPECT_TRUE(edit.removeJob(longest, ".JBR"));

    // Chinese names work.
    EXPECT_TRUE(edit.createJob("焊接一", ".JBR", "T"));
    // Creating a job also opens it, which is why the open that follows has nothing to do. The
    // bytes of these names lie above 0x7F and are negative in a signed char, so a check for
    // control characters has to compare them as unsigned.
    EXPECT_EQ(edit.openJob("焊接一", ".JBR"), JobEdit::OPEN_ALREADY);
    EXPECT_TRUE(edit.renameJob("焊接一", "焊接二", ".JBR"));
    EXPECT_EQ(edit.jobPath(), "job/R1/焊接二.JBR");
    EXPECT_TRUE(edit.removeJob("焊接二", ".JBR"));
    EXPECT_FALSE(edit.hasJob());
}

TEST_F(JobEditTest, FileOperationsCloseOrReopenTheEditedJob)
{
    putMain();
    job->createResetFile();
    const std::string reset = fileText("job/R1/RobotResetProgram.ResetPro");
    ASSERT_TRUE(testsupport::writeFile("job/R1/X.JBP", fileText("job/R1/MAIN.JBR")));
    // Clears the marks so that used() below can only come from the rename.
    edit.clearRunMarks();
    EXPECT_TRUE(edit.renameJob("MAIN", "NEW", ".JBR"));
    EXPECT_TRUE(edit.used());
    EXPECT_EQ(edit.jobPath(), "job/R1/NEW.JBR");
    // X has another name and suffix than the open job, so neither its rename nor its removal may
    // touch the editor. The path is compared again to show that NEW stays open.
    EXPECT_TRUE(edit.renameJob("X", "Y", ".JBP"));
    EXPECT_EQ(edit.jobPath(), "job/R1/NEW.JBR");
    EXPECT_TRUE(edit.removeJob("Y", ".JBP"));
    EXPECT_TRUE(edit.hasJob());
    EXPECT_TRUE(edit.removeJob("NEW", ".JBR"));
    EXPECT_FALSE(edit.hasJob());

    // Removing NEW closed the editor, so MAIN can be written and opened again from scratch. The
    // clear then has an open job to close as well as files to delete.
    putMain();
    edit.clearJobFile();
    EXPECT_FALSE(edit.hasJob());
    std::string folder;
    std::vector<std::string> names;
    job->getJobFileList(folder, names);
    EXPECT_EQ(names, std::vector<std::string>{"RobotResetProgram.ResetPro"});
    // The reset program is compared with its earlier text, because a file that was deleted and
    // written anew would also pass the check by name.
    EXPECT_EQ(fileText("job/R1/RobotResetProgram.ResetPro"), reset);
}

// --- Cursor operations ---

TEST_F(JobEditTest, InsertedMovesTimersAndWaitsFollowTheirRules)
{
    ASSERT_TRUE(edit.createJob("C", ".JBR", "T"));
    struct Move {
        // The first three fields are what the pendant asks for. velocity, ramp and storedPl are
        // what the saved move must hold, with ramp standing for both acc and dec.
        bool linear;
        int speed;
        int pl;
        double velocity;
        double ramp;
        double storedPl;
    };
    // The speed is kept within limits: a joint move at 150 is stored as 100 and a linear one at 0
    // as 1. A pl of 9 is stored as 5, while 0 and 2 pass unchanged.
    const std::vector<Move> moves = {
        {false, 10, 0, 10, 20, 0}, {false, 150, 2, 100, 100, 2}, {true, 500, 9, 500, 50, 5}, {true, 0, 0, 1, 10, 0}};
    for (const Move& m : moves) {
        const int before = edit.getCommandCount();
        edit.insertMoveCommand(m.linear, m.speed, m.pl);
        ASSERT_EQ(edit.getCommandCount(), before + 1);
        // An insert puts the line cursor on the new line, and a move takes the current point there
        // too. Each further move therefore follows the last one.
        const int line = edit.currentLineIndex();
        EXPECT_EQ(edit.currentPosLineIndex(), line);
        int status = 0;
        // The values are taken from the file and not from the editor, so the limits are shown to
        // hold for what was saved.
        std::unique_ptr<ProgramJOB> back(
            joblang::readJobFile("job/R1/C.JBR", "R_GENERAL_6S", &status, "NoCooperative"));
        ASSERT_TRUE(back);
        const Json::Value cmd = back->getCommandAt(line)->toJson();
        EXPECT_EQ(cmd["type"].asInt(), m.linear ? 2 : 1);
        EXPECT_EQ(cmd["velocity"].asDouble(), m.velocity) << m.speed;
        EXPECT_EQ(cmd["acc"].asDouble(), m.ramp) << m.speed;
        EXPECT_EQ(cmd["dec"].asDouble(), m.ramp) << m.speed;
        EXPECT_EQ(cmd["pl"].asDouble(), m.storedPl) << m.pl;
    }
    // Each of the four moves made a point of its own, so the last is P004.
    EXPECT_EQ(edit.getCurrentPosName(), "P004");

    const int count = edit.getCommandCount();
    // A port of 0 and a negative time are both refused without a message to the caller, as the
    // method returns nothing. The entry count is the way to notice it.
    edit.insertWaitCommand(0, 1, 1.0f);
    edit.insertWaitCommand(3, 1, -1.0f);
    EXPECT_EQ(edit.getCommandCount(), count);
    edit.insertWaitCommand(3, 1, 2.0f);
    EXPECT_EQ(edit.getCurrentLineText(), "WAIT (DIN3 == 1)  T = 2");
    int port = 0;
    int value = 0;
    float time = 0;
    edit.getCurrentLineIoParams(port, value, time);
    EXPECT_EQ(port, 3);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(time, 2.0f);
    EXPECT_TRUE(edit.isCurrentLineEditable());
    EXPECT_TRUE(edit.modifyCurrentIoCommand(5, 0, 0.5f));
    EXPECT_EQ(edit.getCurrentLineText(), "WAIT (DIN5 == 0)  T = 0.5");

    edit.insertTimerCommand(1.25f);
    EXPECT_EQ(edit.getCurrentLineText(), "TIMER T = 1.25");
    // On a timer line only the time is used; the port and value passed along have no place in the
    // text.
    EXPECT_TRUE(edit.modifyCurrentIoCommand(0, 0, 3.0f));
    EXPECT_EQ(edit.getCurrentLineText(), "TIMER T = 3");
    EXPECT_NE(fileText("job/R1/C.JBR").find("TIMER T = 3\n"), std::string::npos);
}

TEST_F(JobEditTest, IoLinesAreEditableOnlyInTheirSimpleForms)
{
    struct Line {
        const char* text;
        bool editable;
        int port;
        int value;
        float time;
    };
    // A line is editable when its port, value and time are plain numbers. As soon as a variable
    // such as I001 stands in one of those places, it is not, and the three numbers are reported as
    // 0.
    const std::vector<Line> lines = {
        {"WAIT (DIN3 == 1)  T = 2", true, 3, 1, 2.0f}, {"WAIT (I001 == 1)", false, 0, 0, 0.0f},
        {"DOUT OT#(3) 1 T = 0", true, 3, 1, 0.0f},     {"DOUT OT#(3) I001 T = 0", false, 0, 0, 0.0f},
        {"TIMER T = 1.5", true, 0, 0, 1.5f},           {"TIMER T = I001", false, 0, 0, 0.0f},
    };
    std::vector<std::string> texts;
    for (const Line& l : lines) texts.push_back(l.text);
    ASSERT_TRUE(testsupport::writeFile("job/R1/IO.JBR", jobtest::jobText(texts)));
    ASSERT_EQ(edit.openJob("IO", ".JBR"), JobEdit::OPEN_DONE);
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        SCOPED_TRACE(l.text);
        // The texts start at entry 1 because NOP is entry 0.
        cursorTo(static_cast<int>(i) + 1);
        ASSERT_EQ(edit.getCurrentLineText(), l.text);
        EXPECT_EQ(edit.isCurrentLineEditable(), l.editable);
        // Starting from -1 shows that the call writes all three results, also the zeros of a line
        // that is not editable.
        int port = -1;
        int value = -1;
        float time = -1.0f;
        edit.getCurrentLineIoParams(port, value, time);
        EXPECT_EQ(port, l.port);
        EXPECT_EQ(value, l.value);
        EXPECT_EQ(time, l.time);
        // A line that is not editable is left as it is.
        EXPECT_EQ(edit.modifyCurrentIoCommand(7, 0, 0.5f), l.editable);
        if (!l.editable) {
            EXPECT_EQ(edit.getCurrentLineText(), l.text);
        }
    }

    // Inserts with a port of 0, or a negative waiting time, insert nothing.
    const int count = edit.getCommandCount();
    // Taken after the loop, which has changed the editable lines, so the comparison covers the
    // refused inserts alone.
    const std::string saved = fileText("job/R1/IO.JBR");
    edit.insertDoutCommand(0, 1);
    edit.insertWaitCommand(0, 1, 1.0f);
    edit.insertWaitCommand(3, 1, -1.0f);
    EXPECT_EQ(edit.getCommandCount(), count);
    EXPECT_EQ(fileText("job/R1/IO.JBR"), saved);
    edit.insertDoutCommand(4, 1);
    EXPECT_EQ(edit.getCommandCount(), count + 1);
    EXPECT_TRUE(edit.isCurrentLineEditable());
    int port = 0;
    int value = 0;
    float time = 0;
    edit.getCurrentLineIoParams(port, value, time);
    EXPECT_EQ(port, 4);
    EXPECT_EQ(value, 1);
}

TEST_F(JobEditTest, CursorMovesAndTheRunLineKeepTheirInstruction)
{
    putMain();
    // After opening the cursor is the NOP mark: printed, not editable.
    EXPECT_EQ(edit.getCurrentLineText(), "NOP");
    EXPECT_FALSE(edit.isCurrentLineEditable());
    EXPECT_EQ(edit.getCurrentPosName(), "NAN");
    EXPECT_TRUE(edit.nextCurrentPos());
    EXPECT_EQ(edit.getCurrentPosName(), "P001");
    EXPECT_TRUE(edit.nextCurrentPos());
    EXPECT_EQ(edit.getCurrentPosName(), "P002");
    // At the last point the call reports false and stays there: the values read next are still
    // those of P002, with 5 at index 7.
    EXPECT_FALSE(edit.nextCurrentPos());
    double values[14] = {};
    edit.getCurrentPosValues(values);
    EXPECT_EQ(values[7], 5.0);
    EXPECT_EQ(edit.getLocalPosCount(), 2);
    // Local points are counted from 1, so with two of them 0 and 3 are both out of range.
    EXPECT_FALSE(edit.selectLocalPos(0));
    EXPECT_FALSE(edit.selectLocalPos(3));
    EXPECT_TRUE(edit.selectLocalPos(2));
    EXPECT_EQ(edit.getCurrentLocalPosName(), "P002");
    // Stepping does not wrap around: it stops at the last point and, on the way back, at the
    // first.
    EXPECT_FALSE(edit.nextLocalPos());
    EXPECT_TRUE(edit.prevLocalPos());
    EXPECT_FALSE(edit.prevLocalPos());

    // The run line names the WAIT (4); an insertion after NOP shifts it to 5.
    edit.syncRunLine("MAIN", 4);  // no pendant connected: the run line follows
    EXPECT_EQ(edit.runLine(), 4);
    // The editor keeps three places apart: the line cursor, the current point and the run line.
    // The point has moved to P002 and the run line to 4, but the line cursor is still on NOP, so
    // the timer becomes entry 1.
    edit.insertTimerCommand(0.1f);
    EXPECT_EQ(edit.runLine(), 5);
    EXPECT_EQ(edit.currentLineIndex(), 1);
    cursorTo(5);
    EXPECT_EQ(edit.getCurrentLineText(), "WAIT (DIN3 == 1)  T = 2");
    EXPECT_TRUE(edit.isCurrentLineEditable());
}

TEST_F(JobEditTest, DeletingThePointLineMovesTheCurrentPointBackOrToNop)
{
    putMain();
    cursorTo(2);  // MOVL P002
    // Moving the line cursor does not move the current point, so the point is brought to P002
    // explicitly. Only then does the delete below remove the line the point stands on.
    ASSERT_TRUE(edit.syncCurrentPosToLine());
    edit.syncRunLine("MAIN", 4);
    const int count = edit.getCommandCount();
    edit.deleteCurrentLine();
    EXPECT_EQ(edit.getCommandCount(), count - 1);
    EXPECT_EQ(edit.getCurrentPosName(), "P001");
    EXPECT_EQ(edit.currentLineIndex(), 1);
    EXPECT_EQ(edit.runLine(), 3);

    cursorTo(1);
    ASSERT_TRUE(edit.syncCurrentPosToLine());
    edit.deleteCurrentLine();
    // No move is left before the deleted one, so the point ends on NOP at 0, the same place as
    // after opening.
    EXPECT_EQ(edit.currentPosLineIndex(), 0);
    EXPECT_EQ(edit.getCurrentLineText(), "NOP");
    // Not editable: nothing is deleted.
    const int left = edit.getCommandCount();
    edit.deleteCurrentLine();
    EXPECT_EQ(edit.getCommandCount(), left);
}

TEST_F(JobEditTest, RunsAndMovesAreQueuedAsPendantCommands)
{
    // It is handed to nothing, so constructing it has to be enough to put it in place. That must
    // happen before the editor calls whose commands are counted.
    QueueRecorder queue;
    putMain();
    edit.syncRunLine("MAIN", 3);
    edit.stepRunCurrentLine();
    ASSERT_TRUE(edit.nextCurrentPos());
    edit.runToCurrentPos();
    edit.runToCurrentLocalPos();
    const auto all = queue.all();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].first, 0x2401);
    // Both sides are compared as parsed values, so the order of the keys and the spacing in the
    // queued text do not matter.
    EXPECT_EQ(json(all[0].second), json(R"({"type":0,"robot":1})"));
    EXPECT_EQ(all[1].first, 0x2501);
    EXPECT_EQ(json(all[1].second), json(R"({"robot":1,"jobname":"MAIN","suffixname":".JBR","line":3,"teachState":0})"));
    EXPECT_EQ(json(all[3].second)["line"].asInt(), 1);
    EXPECT_EQ(all[4].first, 0x3003);
    EXPECT_EQ(json(all[4].second)["RobotPos"]["data"][7].asDouble(), 10.0);
}

// --- Value replies ---

TEST_F(JobEditTest, ValueRepliesAnswerFromTheEditedJob)
{
    putMain();
    Json::Value reply;
    job->sendJobPositionValue("P0", reply);
    // This reply carries 21 values, while sendPositionVarValue below answers with 14. An unknown
    // point still gets a full list, made of zeros, together with the job's name.
    EXPECT_EQ(reply["pos"].size(), 21u);
    for (const Json::Value& v : reply["pos"]) EXPECT_EQ(v.asDouble(), 0.0);
    EXPECT_EQ(reply["jobname"].asString(), "MAIN");

    job->sendJobPositionValue("P001", reply);
    EXPECT_EQ(reply["pos"][7].asDouble(), 10.0);
    EXPECT_EQ(reply["posDeg"], reply["pos"]);  // a joint position

    Json::Value change;
    change["robotpos"] = json(R"({"key":5242882,"ctype":80,"data":[1,1,0,0,0,0,0,5,25,35,0.5,0,0,0]})");
    // The literal above cannot hold the exact value, so it is put in afterwards. P002 is stored in
    // radians here, and half of KIN_PI has to come back as 90 degrees.
    change["robotpos"]["data"][10] = KIN_PI / 2;
    change["time"] = "T";
    ASSERT_EQ(edit.modifyPosition(change), 1);
    job->sendPositionVarValue("P002", reply);
    ASSERT_EQ(reply["pos"].size(), 14u);
    EXPECT_DOUBLE_EQ(reply["pos"][10].asDouble(), KIN_PI / 2);
    EXPECT_DOUBLE_EQ(reply["posDeg"][10].asDouble(), 90.0);
    // Only the angles are converted. The values at index 7 to 9 are lengths and read the same in
    // both lists.
    EXPECT_EQ(reply["posDeg"][7].asDouble(), 5.0);

    // The numeric variable: zero and no job unless a job runs or the servo runs in teach mode.
    Json::Value var;
    var["varType"] = 2;
    var["varName"] = "I001";
    var["varValue"] = 9;
    var["time"] = "T";
    ASSERT_EQ(edit.modifyJobVar(var), 1);
    // The same variable is asked for twice and only the servo state changes in between, so the
    // switch from 0 and no name to 9 and MAIN comes from that state.
    robot->servo = 0;
    job->sendJobVarValue("I001", reply);
    EXPECT_EQ(reply["jobname"].asString(), "");
    EXPECT_EQ(reply["value"].asDouble(), 0.0);
    robot->servo = 3;
    job->sendJobVarValue("I001", reply);
    EXPECT_EQ(reply["jobname"].asString(), "MAIN");
    EXPECT_EQ(reply["value"].asDouble(), 9.0);
}

}  // namespace
