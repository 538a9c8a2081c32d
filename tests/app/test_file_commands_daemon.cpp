// File and job-file requests on the command channel of the running sample cell: the file
// lists, the job files with their digests in pages of five, the log files with logging paused
// until the file channel says the pendant is done, and the reset of the run state.
#include <json/value.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "../pendant/file_client.h"
#include "pendant_tool.h"
#include "sample_cell_daemon.h"

namespace {

using daemontest::SampleCellPendantTest;
using pendanttest::FileClient;
using pendanttest::Frame;

using daemontest::kFileWaitMs;

// The digest as the system's md5sum prints it.
std::string md5sum(const std::string& path)
{
    // An empty string is the failure result: when the command cannot be started or prints nothing,
    // the comparison with a digest from the controller fails.
    std::string out;
    FILE* p = ::popen(("md5sum '" + path + "'").c_str(), "r");
    if (p == nullptr) return out;
    char buf[128];
    // md5sum prints the 32 hex digits first and the file name after them, so a long name cut off
    // by the buffer does not harm the digest.
    if (std::fgets(buf, sizeof buf, p) != nullptr) out = std::string(buf).substr(0, 32);
    ::pclose(p);
    return out;
}

class FileCommandsDaemon : public SampleCellPendantTest {
protected:
    // The mark is a pendant.count() taken before a request is sent, so the frames from that index
    // on are the ones that came since.
    std::vector<Frame> framesAfter(size_t mark)
    {
        const std::vector<Frame> all = pendant.frames();
        // The clamp keeps the start iterator inside the vector: a mark of 12 with 10 frames gives
        // an empty result.
        return std::vector<Frame>(all.begin() + static_cast<long>(std::min(mark, all.size())), all.end());
    }
};

TEST_F(FileCommandsDaemon, FileListsOfferSlaveTypeLibForImportOnly)
{
    // The file must exist before the lists are asked for. Its presence in the import list then
    // proves that its absence from the export list is a choice and not a missing file.
    ASSERT_TRUE(testsupport::writeFile(path("config/slaveTypeLib.json"), "{}"));
    start();
    const Json::Value imported = ask(0x5507, R"({"isExport":false})", 0x5508);
    const Json::Value exported = ask(0x5507, R"({"isExport":true})", 0x5508);
    auto has = [](const Json::Value& list, const char* name) {
        for (const Json::Value& n : list["filelist"])
            if (n.asString() == name) return true;
        return false;
    };
    EXPECT_TRUE(has(imported, "slaveTypeLib.json"));
    EXPECT_FALSE(has(exported, "slaveTypeLib.json"));
    EXPECT_TRUE(has(exported, "controller.json"));
    EXPECT_TRUE(has(exported, "Robot_A.json"));
    EXPECT_EQ(exported["filenum"].asUInt(), exported["filelist"].size());
}

TEST_F(FileCommandsDaemon, JobFilesComeInPagesOfFiveWithTheirDigests)
{
    // Each body ends in the job's own name, so the four digests differ and an entry carrying
    // another file's digest is noticed.
    for (const char* name : {"J1", "J2", "J3", "J4"})
        ASSERT_TRUE(
            testsupport::writeFile(path(std::string("job/R1/") + name + ".JBR"), std::string("NOP\nEND\n") + name));
    start();
    // Taken before the request, so that a fast answer is not missed.
    const size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x5532, ""));
    ASSERT_TRUE(pendant.waitFrame(
        0x5535, mark, [](const Json::Value&) { return true; }, kFileWaitMs));
    // Read as soon as 0x5535 is in, so the head (0x5533) and all pages (0x5534) must have come
    // before it.
    const std::vector<Frame> frames = framesAfter(mark);
    Json::Value head;
    std::vector<Json::Value> pages;
    for (const Frame& f : frames) {
        if (f.command == 0x5533) head = daemontest::parse(f.data);
        if (f.command == 0x5534) pages.push_back(daemontest::parse(f.data));
    }
    // DEMO, TOUR and the four above: six files, one robot.
    ASSERT_EQ(head["jobfilenum"].size(), 4u);
    // The count comes from the head and not from a fixed 6, so the page sums below also hold when
    // the cell has more jobs.
    const int files = head["jobfilenum"][0].asInt();
    EXPECT_GE(files, 6);
    EXPECT_EQ(head["jobfilenum"][1].asInt(), 0);
    EXPECT_EQ(head["jobfilenum"][3].asInt(), 0);
    EXPECT_EQ(head["absolutepath"][0].asString(), "job/R1/");
    EXPECT_EQ(head["absolutepath"][1].asString(), "");
    // Division rounded up: 6 files give (6 + 4) / 5 = 2 pages, 10 give 2 and 11 give 3.
    ASSERT_EQ(pages.size(), static_cast<size_t>((files + 4) / 5));
    EXPECT_EQ(pages[0]["listnum"].asInt(), 5);
    // The last page holds the rest: 6 - 5 * 1 = 1 entry, or a full 5 when there are 10 files.
    EXPECT_EQ(pages.back()["listnum"].asInt(), files - 5 * static_cast<int>(pages.size() - 1));
    int checked = 0;
    for (const Json::Value& page : pages) {
        EXPECT_EQ(page["robot"].asInt(), 1);
        for (const Json::Value& entry : page["jobfilelist"]) {
            EXPECT_EQ(entry["MD5"].asString(), md5sum(path("job/R1/" + entry["name"].asString())))
                << entry["name"].asString();
            ++checked;
        }
    }
    // Without this count, pages with empty lists would pass the digest loop unchecked.
    EXPECT_EQ(checked, files);
}

TEST_F(FileCommandsDaemon, TheLogListPausesLoggingUntilTheFileChannelSaysDone)
{
    start();
    FileClient files;
    // The file channel has to be open before the list is asked for, since both ways out of the
    // pause below, the done command and the broken connection, run over it.
    ASSERT_TRUE(files.connect(daemontest::kFilePort, 30000));
    const Json::Value list = ask(0x5542, R"({"num":3})", 0x5543);
    EXPECT_EQ(list["logfilenum"].asInt(), 1);
    EXPECT_EQ(list["logfilelist"][0].asString(), "logInfo.0");
    EXPECT_EQ(list["absolutepath"].asString(), "log/");
    std::vector<std::string> packets;
    ASSERT_TRUE(files.download("log/logInfo.0", packets));
    EXPECT_FALSE(packets.empty());
    // Paused: a request's log lines wait.
    ask(0x5065, "", 0x5066);
    // Lines already on their way get time to land before the size is taken; after that a single
    // new line would change it.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(logSinceLaunch().find("示教盒下载日志文件完成"), std::string::npos);
    const size_t paused = logSinceLaunch().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(logSinceLaunch().size(), paused);
    // Sent on the file channel, not on the pendant's. The awaited line is itself a log line, so
    // its arrival shows that logging has resumed.
    ASSERT_TRUE(files.send(0x5544));
    EXPECT_TRUE(waitForLog("示教盒下载日志文件完成", kFileWaitMs));

    // Paused again, then the file channel breaks: logging goes on.
    ask(0x5542, R"({"num":1})", 0x5543);
    // No 0x5544 this time: the loss of the connection alone must end the pause.
    files.disconnect();
    EXPECT_TRUE(waitForLog("文件传输网络已断开。", kFileWaitMs));
}

TEST_F(FileCommandsDaemon, ResettingTheRunStateIsRefusedWhileAJobIsPaused)
{
    launchUntilStarted();
    // Started, then paused (stop type 1).
    const pendanttool::Result paused =
        pendanttool::run({"--timeout", "15", "--connect-timeout", "30", "run", "servo-on", "start", "DEMO", "watch",
                          "2", "raw", "0x2401", R"({"robot":1,"type":1})", "watch", "1"},
                         60000);
    // A tool step that failed could leave no paused job, and the refusal expected below would then
    // be missing for another reason.
    ASSERT_EQ(paused.exitCode, 0) << paused.err;
    ASSERT_TRUE(waitForLog("执行robotJobStop命令", kFileWaitMs));
    // The fixture's pendant connects only now, after the tool's run has ended.
    ASSERT_TRUE(pendant.connect(30000));
    const size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x9107, ""));
    ASSERT_TRUE(pendant.waitFrame(
        0x9108, mark, [](const Json::Value&) { return true; }, kFileWaitMs));
    // The request is answered with 0x9108 even when it is refused, so the refusal shows only in
    // the message frame 0x2b03 with code 0x1002. Other messages in between are ignored.
    bool refused = false;
    for (const Frame& f : framesAfter(mark))
        refused = refused || (f.command == 0x2b03 && daemontest::parse(f.data)["code"].asInt() == 0x1002);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(waitForLog("机器人1作业文件正在运行中", 1000));
    // Nothing reset: the run still names its job.
    const Json::Value run = ask(0x9105, R"({"robot":1})", 0x9106);
    EXPECT_EQ(run["jobfilename"].asString(), "DEMO") << run.toStyledString();
}

}  // namespace
