// The job-file and job-editing commands in the dispatcher: which requests arm the backup
// clock, and what an unreadable model file leaves undone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

#include "dispatcher_fixture.h"
#include "foundation/foundation_hooks.h"
#include "jobs/job_edit.h"

using namespace dsptest;

namespace {

// The backup clock's arming, as the foundation reports it.
struct BackUpLog {
    // The hook keeps a pointer to this object, so the destructor must take it out again before the
    // object goes away.
    BackUpLog()
    {
        // An arming that is to act at once is logged with a trailing "!". A test expecting plain
        // "prog" therefore also checks that the backup was not requested at once.
        FoundationHooks::installConfigChanged([this](const std::string& item, bool atOnce) {
            std::lock_guard<std::mutex> lock(mutex);
            items.push_back(item + (atOnce ? "!" : ""));
        });
    }
    ~BackUpLog() { FoundationHooks::installConfigChanged(nullptr); }
    // Swapping hands over the log and leaves it empty under one lock, so a check sees just the
    // armings since the previous take().
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        out.swap(items);
        return out;
    }
    std::mutex mutex;
    std::vector<std::string> items;
};

class JobEditCommands : public DispatcherTest {
protected:
    // JobEdit objects come from a static accessor rather than from the fixture, so a job left open
    // for robot 1 could reach the next test; it is closed here and again in TearDown. The mkdir
    // results are ignored because the directories may already exist.
    void SetUp() override
    {
        DispatcherTest::SetUp();
        ::mkdir("job", 0777);
        ::mkdir("job/R1", 0777);
        JobEdit::getJobEdit(1)->closeJob();
    }
    void TearDown() override
    {
        JobEdit::getJobEdit(1)->closeJob();
        DispatcherTest::TearDown();
    }
    // As a member it is in place before SetUp runs and is removed only after TearDown, so the
    // dispatcher never reports to a destroyed log.
    BackUpLog backUp;
};

// One request, whether it must arm the backup clock, and its refusal text. The last two are
// independent: a refused request can still arm the clock.
struct ArmCase {
    Request request;
    bool armed;
    const char* refusal;
};

TEST_F(JobEditCommands, EveryChangeButThePointChangeArmsTheBackupClock)
{
    const std::string timer = R"({"type":7,"duration":1,"desType":0,"desValue":""})";
    // The key packs the letter code and the number: 80 * 65536 + 1 = 5242881, which is point 1 of
    // type 80, 'P'.
    const std::string point = R"({"key":5242881,"ctype":80,"data":[0,0,0,0,0,0,0,1,2,3,4,5,6,0]})";
    // The rows build on each other and must keep their order: the first creates job A, and the
    // following edits of robot 1 work on it. For the unknown robot 9 the outcome depends on the
    // command: 0x3111 and 0x3112 arm the clock although they are refused, while 0x3113 and 0x3121
    // do not.
    const ArmCase cases[] = {
        {{0x3113, R"({"robot":1,"time":"T","suffixname":".JBR","jobName":"A"})"}, true, ""},
        {{0x3121, R"({"robot":1,"pos":1,"time":"T","cmd":)" + timer + "}"}, true, ""},
        {{0x3121, R"({"robot":1,"pos":9,"time":"T","cmd":)" + timer + "}"}, true, ""},
        {{0x3122, R"({"robot":1,"pos":1,"paraFlag":2,"time":"T","cmd":)" + timer + "}"}, true, ""},
        {{0x3124, R"({"robot":1,"time":"T","robotpos":)" + point + "}"}, true, ""},
        {{0x3125, R"({"robot":1,"time":"T","robotpos":)" + point + "}"}, false, ""},
        {{0x3127, R"({"robot":1,"time":"T","varType":2,"varName":"I001","varValue":3})"}, true, ""},
        {{0x3123, R"({"robot":1,"pos":1,"time":"T"})"}, true, ""},
        // No job manager stands behind the robots here: the copy fails, the clock is armed.
        {{0x3115, R"({"robot":1,"suffixname":".JBR","oldjobName":"A","newjobName":"B"})"},
         true,
         "Command [0x3115]Param error"},
        {{0x3111, R"({"robot":1,"suffixname":".JBR","jobfilename":"NONE"})"}, true, "Command [0x3111]Param error"},
        {{0x3111, R"({"robot":9,"suffixname":".JBR","jobfilename":"A"})"}, true, "Command [0x3111]Param error"},
        {{0x3112, R"({"robot":9,"suffixname":".JBR","lastname":"A","newname":"C"})"},
         true,
         "Command [0x3112]Param error"},
        {{0x3113, R"({"robot":9,"time":"T","suffixname":".JBR","jobName":"C"})"}, false, "Command [0x3113]Param error"},
        {{0x3121, R"({"robot":9,"pos":1,"time":"T","cmd":)" + timer + "}"}, false, "Command [0x3121]Param error"},
        {{0x3114, R"({"robot":1,"suffixname":".JBR","jobName":"A"})"}, false, ""},
        {{0x3117, R"({"robot":1,"jobName":"B"})"}, true, ""},
        {{0x3116, R"({"robot":1})"}, true, ""},
    };
    for (const ArmCase& c : cases) {
        SCOPED_TRACE(c.request.data);
        const std::vector<Frame> frames = exchange(c.request);
        EXPECT_EQ(refusal(frames), c.refusal);
        // An armed row must log exactly one entry, so arming twice fails as well. Taking the log
        // also empties it for the next row.
        EXPECT_EQ(backUp.take(), c.armed ? std::vector<std::string>{"prog"} : std::vector<std::string>{});
    }
    // The row with 0x3117 had named B as the main program; the final 0x3116 must leave the name
    // empty.
    EXPECT_EQ(robots.modelFiles[0]["mainProgram"]["jobName"].asString(), "");
}

TEST_F(JobEditCommands, AnUnreadableModelFileLeavesOnlyTheMainProgramUndone)
{
    exchange({0x3113, R"({"robot":1,"time":"T","suffixname":".JBR","jobName":"A"})"});
    // Makes A the main program, so that deleting it would also have to change the model file,
    // which is then made unreadable.
    robots.modelFiles[0]["mainProgram"]["jobName"] = "A";
    robots.modelFileReadable = false;
    // Discards the arming caused by creating the job.
    backUp.take();

    // The file is deleted all the same; the message follows; the clock is armed.
    std::vector<Frame> frames = exchange({0x3111, R"({"robot":1,"suffixname":".JBR","jobfilename":"A"})"});
    EXPECT_EQ(messageCodes(frames), std::vector<int>{MSG_CONFIG_FILE_RW_FAILED});
    struct stat info {};
    // A failing lstat shows that the job file is gone from the disk.
    EXPECT_NE(::lstat("job/R1/A.JBR", &info), 0);
    EXPECT_EQ(backUp.take(), std::vector<std::string>{"prog"});

    // Setting and asking: the message and nothing else.
    frames = exchange({0x3117, R"({"robot":1,"jobName":"B"})"});
    EXPECT_EQ(messageCodes(frames), std::vector<int>{MSG_CONFIG_FILE_RW_FAILED});
    EXPECT_TRUE(backUp.take().empty());
    frames = exchange({0x3118, R"({"robot":1})"});
    EXPECT_EQ(messageCodes(frames), std::vector<int>{MSG_CONFIG_FILE_RW_FAILED});
    EXPECT_TRUE(replies(frames).empty());
    // Neither the delete nor the attempt to set B got through to the model file.
    EXPECT_EQ(robots.modelFiles[0]["mainProgram"]["jobName"].asString(), "A");

    robots.modelFileReadable = true;
    frames = exchange({0x3118, R"({"robot":2})"});
    ASSERT_EQ(replies(frames).size(), 1u);
    // Both sides are parsed, so key order and spacing do not matter.
    EXPECT_EQ(parse(replies(frames)[0].data), parse(R"({"robot":2,"jobName":""})"));
}

TEST_F(JobEditCommands, TheRemoteTeachStepIsAStartTheDispatcherAccepts)
{
    exchange({0x3113, R"({"robot":1,"time":"T","suffixname":".JBP","jobName":"A"})"});
    exchange({0x3121, R"({"robot":1,"pos":1,"time":"T","cmd":{"type":7,"duration":1,"desType":0,"desValue":""}})"});
    // Drops the calls made while the job was created, so that front() below is the first call of
    // the step itself.
    robots.clearCalls();
    JobEdit* edit = JobEdit::getJobEdit(1);
    // This only queues the requests; the exchange that follows gives the dispatcher the chance to
    // work them off before the checks.
    edit->stepRunCurrentLine();  // from the run line of a new job, 1
    // The queued commands run before the probe that ends the exchange.
    const std::vector<Frame> frames = exchange({0x3118, R"({"robot":1})"});
    EXPECT_EQ(refusal(frames), "");
    EXPECT_EQ(robots.callsCopy().front(), "setReportResetLine(1)");
    ASSERT_EQ(robots.starts.size(), 1u);
    EXPECT_EQ(robots.starts[0].robot, 1);
    EXPECT_EQ(robots.starts[0].jobName, "A");
    // The suffix comes from the opened job, .JBP here, and not from a fixed default.
    EXPECT_EQ(robots.starts[0].suffix, ".JBP");
    EXPECT_EQ(robots.starts[0].line, 1);
}

}  // namespace
