// File, job-file, backup and network requests of the dispatcher with two robots: the replies,
// their pages and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher_fixture.h"
#include "foundation/controller_state.h"
#include "foundation/io/checksum.h"
#include "foundation/log/elog_async.h"
#include "jobs/controller.h"
#include "jobs/robot_job.h"
#include "pendant/file_transfer.h"
#include "platform/power.h"

namespace {

using dsptest::DispatcherTest;
using pendanttest::Frame;

// Runs the file requests against a real transfer server on loopback and one RobotJob for each of
// the two robots. A test sends a request with exchange() and picks the replies of one command code
// out of the returned frames with repliesOf().
class FileCommandsTest : public DispatcherTest {
protected:
    void SetUp() override
    {
        DispatcherTest::SetUp();
        // If the server does not start, this fatal assertion ends SetUp and gtest skips the test
        // body; TearDown still runs.
        ASSERT_TRUE(filetrans::startFileTransferServer(0, INADDR_LOOPBACK));
        for (int r = 1; r <= 2; ++r) robotJobs[static_cast<size_t>(r - 1)] = std::make_shared<RobotJob>(r);
    }
    void TearDown() override
    {
        for (auto& job : robotJobs) job.reset();
        filetrans::stopFileTransferServer();
        // The log list request pauses the log output. The pause is lifted here so that it does not
        // last into later tests of the same process.
        elog_async_output_block(false);
        DispatcherTest::TearDown();
    }
    std::vector<Json::Value> repliesOf(const std::vector<Frame>& frames, int code)
    {
        std::vector<Json::Value> out;
        // The order of the frames is kept, which the page checks rely on. An empty payload becomes
        // a null value and does not go through the parser.
        for (const Frame& f : frames)
            if (f.command == code) out.push_back(f.data.empty() ? Json::Value() : dsptest::parse(f.data));
        return out;
    }
};

TEST_F(FileCommandsTest, JobFilesOfTwoRobotsComeInPagesOfFive)
{
    // mkdir creates no parent folders, so job has to come before job/R1 and job/R2.
    for (const char* d : {"job", "job/R1", "job/R2"}) ASSERT_EQ(::mkdir(d, 0755), 0);
    // Six files are one more than a page holds, so robot 1 needs a second page. The appended
    // number makes the contents differ.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(testsupport::writeFile("job/R1/J" + std::to_string(i) + ".JBR", "NOP\nEND\n" + std::to_string(i)));
    ASSERT_TRUE(testsupport::writeFile("job/R2/ONLY.JBR", "NOP\nEND\n"));
    ASSERT_TRUE(testsupport::writeFile("job/R2/notes.txt", "foreign kind"));
    const std::vector<Frame> frames = exchange({0x5532, ""});
    const std::vector<Json::Value> head = repliesOf(frames, 0x5533);
    ASSERT_EQ(head.size(), 1u);
    // The counts and paths have four places, one per possible robot; the two unused ones hold 0
    // and an empty path.
    EXPECT_EQ(head[0]["jobfilenum"], dsptest::parse("[6,1,0,0]"));
    EXPECT_EQ(head[0]["absolutepath"], dsptest::parse(R"(["job/R1/","job/R2/","",""])"));
    const std::vector<Json::Value> pages = repliesOf(frames, 0x5534);
    // Pages are not shared between robots: robot 1 sends 5 + 1 files on two pages and robot 2 its
    // single file on a third.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0]["robot"].asInt(), 1);
    EXPECT_EQ(pages[0]["listnum"].asInt(), 5);
    EXPECT_EQ(pages[1]["robot"].asInt(), 1);
    EXPECT_EQ(pages[1]["listnum"].asInt(), 1);
    EXPECT_EQ(pages[2]["robot"].asInt(), 2);
    EXPECT_EQ(pages[2]["listnum"].asInt(), 1);
    EXPECT_EQ(pages[2]["jobfilelist"][0]["name"].asString(), "ONLY.JBR");
    EXPECT_EQ(pages[2]["jobfilelist"][0]["MD5"].asString(), getFileMd5("job/R2/ONLY.JBR"));
    EXPECT_FALSE(testsupport::fileExists("job/R2/notes.txt")) << "a file of foreign kind is removed";
    EXPECT_EQ(repliesOf(frames, 0x5535).size(), 1u);
    EXPECT_EQ(frames.back().command, 0x5535);
}

TEST_F(FileCommandsTest, TransfersAreRequestedHereAndRefusedWithoutSize)
{
    std::vector<Frame> frames = exchange({0x5501, R"({"name":"a.txt","size":0})"});
    EXPECT_NE(refusal(frames).find("Param error"), std::string::npos) << refusal(frames);
    EXPECT_TRUE(repliesOf(frames, 0x5502).empty());
    // This accepted upload stays open because no data follows. The next two requests are answered
    // "busy" for that reason, so their order after this one matters.
    frames = exchange({0x5501, R"({"name":"a.txt","size":3})"});
    ASSERT_EQ(repliesOf(frames, 0x5502).size(), 1u);
    EXPECT_EQ(repliesOf(frames, 0x5502)[0]["answer"].asString(), "yes");
    frames = exchange({0x5504, R"({"name":"a.txt"})"});
    ASSERT_EQ(repliesOf(frames, 0x5505).size(), 1u);
    EXPECT_EQ(repliesOf(frames, 0x5505)[0], dsptest::parse(R"({"name":"a.txt","answer":"busy","size":0})"));
    frames = exchange({0x5501, R"({"name":"b.txt","size":3})"});
    EXPECT_EQ(repliesOf(frames, 0x5502)[0]["answer"].asString(), "busy");
}

TEST_F(FileCommandsTest, RefusedNamesAndTheFileLists)
{
    // A name that is not allowed is told apart from an empty one.
    for (const char* request : {R"({"name":"../x","size":3})", R"({"name":"a\nb.txt","size":3})"}) {
        SCOPED_TRACE(request);
        const std::vector<Frame> refused = exchange({0x5501, request});
        EXPECT_EQ(repliesOf(refused, 0x5502)[0]["answer"].asString(), "empty");
        EXPECT_EQ(messageCodes(refused), std::vector<int>{0x244B});
    }
    ASSERT_TRUE(testsupport::writeFile("kept.txt", "kept"));
    std::vector<Frame> frames = exchange({0x5504, R"({"name":"kept.txt\u0000"})"});
    EXPECT_EQ(repliesOf(frames, 0x5505)[0]["answer"].asString(), "nofile");
    EXPECT_EQ(testsupport::readFile("kept.txt"), "kept");
    frames = exchange({0x5504, R"({"name":""})"});
    EXPECT_EQ(repliesOf(frames, 0x5505)[0]["answer"].asString(), "nofile");
    frames = exchange({0x5504, "{"});
    EXPECT_NE(refusal(frames).find("Format error"), std::string::npos) << refusal(frames);

    ASSERT_EQ(::mkdir("config", 0755), 0);
    ASSERT_TRUE(testsupport::writeFile("config/slaveTypeLib.json", "{}"));
    const Json::Value imported = repliesOf(exchange({0x5507, R"({"isExport":false})"}), 0x5508)[0];
    const Json::Value exported = repliesOf(exchange({0x5507, R"({"isExport":true})"}), 0x5508)[0];
    bool inImport = false;
    // A reply without a file list makes this loop run zero times, and the expectation below then
    // fails.
    for (const Json::Value& n : imported["filelist"]) inImport = inImport || n.asString() == "slaveTypeLib.json";
    EXPECT_TRUE(inImport);
    EXPECT_EQ(exported["filenum"].asUInt(), 0u);
    // With no files to name, the list is left out altogether, not sent as an empty array; a reader
    // has to go by filenum.
    EXPECT_FALSE(exported.isMember("filelist"));
}

TEST_F(FileCommandsTest, TheLogListNamesTheFilesPresentAndPausesLogging)
{
    ASSERT_EQ(::mkdir("log", 0755), 0);
    ASSERT_TRUE(testsupport::writeFile("log/logInfo.0", "x"));
    std::vector<Frame> frames = exchange({0x5542, "not json"});
    EXPECT_TRUE(frames.empty()) << "nothing at all for invalid data";
    // The brackets are balanced, so this is well-formed JSON and its depth alone is the ground for
    // dropping it.
    frames = exchange({0x5542, R"({"num":)" + std::string(1100, '[') + std::string(1100, ']') + "}"});
    EXPECT_TRUE(frames.empty()) << "nor for nesting deeper than a task's stack holds";
    // The request says 3, but the reply counts the one file that is in the folder.
    frames = exchange({0x5542, R"({"num":3})"});
    ASSERT_EQ(repliesOf(frames, 0x5543).size(), 1u);
    EXPECT_EQ(repliesOf(frames, 0x5543)[0],
              dsptest::parse(R"({"logfilelist":["logInfo.0"],"logfilenum":1,"absolutepath":"log/"})"));
}

TEST_F(FileCommandsTest, TheCurrentRunOfARobotThatDoesNotExist)
{
    ControllerState::get().m_robotMode = 1;
    std::vector<Frame> frames = exchange({0x9105, R"({"robot":3})"});
    ASSERT_EQ(repliesOf(frames, 0x9106).size(), 1u);
    // The reply still goes out beside the refusal, with the robot number but without a job name or
    // a count.
    EXPECT_EQ(repliesOf(frames, 0x9106)[0], dsptest::parse(R"({"robot":3})"));
    EXPECT_NE(refusal(frames).find("Param error"), std::string::npos) << refusal(frames);
    // Stores a run for robot 2, which the query after it has to return unchanged.
    frames = exchange({0x9104, R"({"robot":2,"jobfilename":"MAIN","num":4})"});
    EXPECT_TRUE(refusal(frames).empty());
    frames = exchange({0x9105, R"({"robot":2})"});
    EXPECT_EQ(repliesOf(frames, 0x9106)[0], dsptest::parse(R"({"robot":2,"jobfilename":"MAIN","num":4})"));
    ControllerState::get().m_robotMode = 0;
}

TEST_F(FileCommandsTest, BackUpsAndReadinessWithoutAStartUp)
{
    std::vector<Frame> frames = exchange({0x5065, ""});
    ASSERT_EQ(repliesOf(frames, 0x5066).size(), 1u);
    // An empty object is expected. A null value would not compare equal to it.
    EXPECT_EQ(repliesOf(frames, 0x5066)[0], Json::Value(Json::objectValue));
    frames = exchange({0x5067, "{"});
    EXPECT_NE(refusal(frames).find("Format error"), std::string::npos) << refusal(frames);
    EXPECT_TRUE(repliesOf(frames, 0x5068).empty());
    frames = exchange({0x4305, ""});
    EXPECT_EQ(repliesOf(frames, 0x4306)[0], dsptest::parse(R"({"finishinit":false})"));
}

TEST_F(FileCommandsTest, AResetWhoseBackUpFailsDeletesNothingAndAnUnknownRestoreDoesNotReboot)
{
    sys::RecordingPower power;
    // The recorder counts reboots in place of the real thing. It is a local variable installed by
    // pointer, so it must be taken out again before the test returns.
    sys::setPower(&power);
    for (const char* d : {"config", "craft", "job", "variant"}) ASSERT_EQ(::mkdir(d, 0755), 0);
    ASSERT_TRUE(testsupport::writeFile("config/controller.json", "{}"));
    // A plain file under the folder's name makes creating the folder fail, and the backup with it.
    ASSERT_TRUE(testsupport::writeFile("backUp", "a file where the folder goes"));
    Controller* ctl = Controller::getInstance();
    // What the task BackUp does with the due backup.
    std::thread task([&] {
        // The wait has a time limit, so the thread ends and can be joined even if the request
        // never makes a backup due.
        if (ctl->waitBackUpDue(5000)) ctl->runBackUp();
    });
    std::vector<Frame> frames = exchange({0x5064, ""});
    // A std::thread that is destroyed while still joinable terminates the program, so the join
    // comes before the checks.
    task.join();
    EXPECT_EQ(messageCodes(frames), std::vector<int>{0x4354});
    for (const char* d : {"config/controller.json", "craft", "job", "variant"})
        EXPECT_TRUE(testsupport::fileExists(d)) << d;
    EXPECT_EQ(power.reboots.load(), 0);

    // Taken as a path from the backup folder, this name would lead to the live configuration. It
    // has to fail like an unknown backup, with the configuration left in place.
    frames = exchange({0x5067, R"({"backUpOneName":"../config"})"});
    EXPECT_EQ(repliesOf(frames, 0x5068)[0], dsptest::parse(R"({"success":false})"));
    EXPECT_EQ(messageCodes(frames), std::vector<int>{0x4355});
    EXPECT_TRUE(testsupport::fileExists("config/controller.json"));
    EXPECT_EQ(power.reboots.load(), 0);
    sys::setPower(nullptr);
}

}  // namespace
