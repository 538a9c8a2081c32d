// The production-data upload of the real daemon: the pendant sets it up, the files arrive on
// a python3-pyftpdlib server on loopback, and a refused login is reported.
#include <json/value.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../remote/ftp_peer.h"
#include "robot_session.h"

namespace {

using daemontest::parse;
using daemontest::PendantSession;
using pendanttest::Frame;

// Adds nothing to its base; the launch, path and log helpers the tests call come from
// RobotdEndToEnd, and the name only groups the tests.
class UploadDaemon : public daemontest::RobotdEndToEnd {};

// One daemon run carries both halves: the refused login in the second half needs the upload that
// the first half configured and switched on, so the order of the steps matters.
TEST_F(UploadDaemon, PendantSetsUpAnUploadWhoseFilesArrive)
{
    testsupport::TempDir server;
    // The peer serves the temporary folder itself, so uploaded files are read straight from disk
    // through server.file(). Declared after the folder, it is destroyed before it.
    ftptest::FtpPeer peer(server.path(), "cell", "pw-Xy7q");
    ASSERT_GT(peer.port(), 0);
    prepareSixAxisRobot();
    // A fatal assertion inside a helper returns only from that helper, so the test has to look for
    // the failure and leave by itself.
    if (HasFatalFailure()) return;
    launchUntilStarted();
    struct stat st {};
    ASSERT_EQ(::stat(path("config/remoteDataUpload.json").c_str(), &st), 0) << "made at start-up";
    // The mask drops the file type bits. Exactly owner read and write is expected, because this
    // file holds the upload password in plain text, as the last checks of this test show.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    PendantSession pendant;
    ASSERT_TRUE(pendant.connect(30000));
    ASSERT_TRUE(waitForLog("socket网络已连接。", 20000));
    // Taken before the first request, so the waits below cannot miss a quick reply.
    size_t mark = pendant.count();
    const std::string settings =
        R"({"robot":1,"uploadMode":"FTP","fileSuffix":"csv","serverIP":"127.0.0.1","serverPort":)" +
        std::to_string(peer.port()) +
        R"(,"username":"cell","password":"pw-Xy7q","filepath":"line/","dataCollectTime":0.25,)"
        R"("dataUploadTime":1,"sendInfoFileFlag":true})";
    ASSERT_TRUE(pendant.send(0x5724, settings));
    // Type 3 is the data file name and type 4 the data line. The literal d in front of the name is
    // what tells data files from the information file further down.
    ASSERT_TRUE(pendant.send(0x5727, R"({"robot":1,"type":3,"format":"d$H%$M%$S%"})"));
    ASSERT_TRUE(pendant.send(0x5727, R"({"robot":1,"type":4,"format":"$StatusCode%;$GI001%;$Torsion_J1%"})"));
    ASSERT_TRUE(pendant.send(0x5728, R"({"robot":1,"type":5})"));
    ASSERT_TRUE(pendant.send(0x5721, R"({"robot":1,"enable":true})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x5723, mark, [](const Json::Value& v) { return v["enable"].asBool() && v["robot"].asInt() == 1; }, 10000))
        << logSinceLaunch();
    ASSERT_TRUE(pendant.send(0x5725, R"({"robot":1})"));
    // The reply carries eight asterisks for a password of seven characters, so neither the
    // password nor its length is shown.
    ASSERT_TRUE(pendant.waitFrame(
        0x5726, mark, [](const Json::Value& v) { return v["password"].asString() == "********"; }, 10000));
    EXPECT_TRUE(pendant.framesOf(0x5729).empty()) << "type 5 has no reply";

    // Three entries leave room for data files beside the information file.
    ASSERT_TRUE(
        daemontest::waitFor([&] { return testsupport::directoryEntries(server.file("line")).size() >= 3; }, 15000))
        << logSinceLaunch();
    const auto files = testsupport::directoryEntries(server.file("line"));
    bool info = false, data = false;
    for (const std::string& f : files) {
        const std::string text = testsupport::readFile(server.file("line/" + f));
        if (f[0] != 'd') {
            // rfind with position 0 can match only at the very start, so this is a prefix test.
            info = text.rfind("MAC:", 0) == 0 && text.find(",IP:") != std::string::npos;
        } else if (!text.empty()) {
            // The line format is $StatusCode%;$GI001%;$Torsion_J1%, so a status of 0 and a GI001
            // of 0 give "0;0;" and the torsion after it is left open. An empty data file, perhaps
            // still being written, is passed over.
            data = text.rfind("0;0;", 0) == 0 && text.find("\r\n") != std::string::npos;
        }
    }
    EXPECT_TRUE(info) << testsupport::readFile(server.file("line/" + files[0]));
    EXPECT_TRUE(data);

    // A wrong password: the restart's information file is refused, the run ends, the setting stays.
    mark = pendant.count();
    // Only the password is sent; the fields left out keep their values, so the upload is still
    // enabled and tries the same server again.
    ASSERT_TRUE(pendant.send(0x5724, R"({"robot":1,"password":"nope"})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x4350; }, 15000))
        << logSinceLaunch();
    // Gives a repeated report time to arrive before the frames are fetched, since exactly one is
    // expected.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int reports = 0;
    const std::vector<Frame> all = pendant.frames();
    for (size_t i = mark; i < all.size(); ++i) {
        if (all[i].command != 0x2b03) continue;
        const Json::Value v = parse(all[i].data);
        if (v["code"].asInt() != 0x4350) continue;
        ++reports;
        EXPECT_NE(v["data"].asString().find("服务器拒绝登录,用户名密码可能错误(67)"), std::string::npos) << all[i].data;
    }
    EXPECT_EQ(reports, 1);
    Json::Value stored;
    ASSERT_TRUE(daemontest::readJson(path("config/remoteDataUpload.json"), stored));
    // A refused login ends the run but leaves enable set, unlike an unusable format, which clears
    // it in the next test.
    EXPECT_TRUE(stored["remoteDataUpload"][0]["enable"].asBool());
    EXPECT_EQ(stored["remoteDataUpload"][0]["password"].asString(), "nope");

    const std::string log = logSinceLaunch();
    EXPECT_EQ(log.find("pw-Xy7q"), std::string::npos) << "a password reached the log";
    EXPECT_EQ(log.find("nope"), std::string::npos) << "a password reached the log";
    EXPECT_NE(log.find("FTP上传文件URL(ftp://127.0.0.1:"), std::string::npos);
    pendant.disconnect();
}

// Formats the upload cannot use: a stored one keeps the upload from starting (0x434F), a
// pendant's one is stored all the same, reported (0x4351) and stops a running upload.
TEST_F(UploadDaemon, UnusableFormatsAreReportedAndKeepTheUploadOff)
{
    testsupport::TempDir server;
    ftptest::FtpPeer peer(server.path(), "cell", "pw-Xy7q");
    ASSERT_GT(peer.port(), 0);
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    const std::string settings =
        R"({"robot":1,"uploadMode":"FTP","fileSuffix":"csv","serverIP":"127.0.0.1","serverPort":)" +
        std::to_string(peer.port()) +
        R"(,"username":"cell","password":"pw-Xy7q","filepath":"line/","dataCollectTime":0.25,)"
        R"("dataUploadTime":1,"sendInfoFileFlag":false})";
    ASSERT_TRUE(pendant.send(0x5724, settings));
    auto stored = [&] {
        // Read afresh on every call, so that a wait polling it sees the daemon's changes. A failed
        // read fails the test even if a later poll succeeds.
        Json::Value root;
        EXPECT_TRUE(daemontest::readJson(path("config/remoteDataUpload.json"), root));
        return root["remoteDataUpload"][0];
    };
    // The code's message for robot 1 since mark, its text.
    auto message = [&](size_t mark, int code) {
        // Filled only by a matching frame. After 15 seconds without one it stays empty, and the
        // caller's comparison fails.
        std::string text;
        pendant.waitFrame(
            0x2b03, mark,
            [&](const Json::Value& v) {
                if (v["code"].asInt() != code || v["robot"].asInt() != 1) return false;
                text = v["data"].asString();
                return true;
            },
            15000);
        return text;
    };

    // A data line naming no value: stored, reported as a format the upload cannot use.
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x5727, R"({"robot":1,"type":4,"format":"$StatusCode%;$NoSuchValue%"})"));
    EXPECT_EQ(message(mark, 0x4351), "机器人1数据上传:说明文档文件名格式有误！") << logSinceLaunch();
    EXPECT_TRUE(daemontest::waitFor(
        [&] { return stored()["dataContentFormat"].asString() == "$StatusCode%;$NoSuchValue%"; }, 10000));

    // Switched on with it, the upload does not start and stays off.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x5721, R"({"robot":1,"enable":true})"));
    EXPECT_EQ(message(mark, 0x434F), "机器人1远程数据上传:数据格式有误,无法启动上传") << logSinceLaunch();
    EXPECT_TRUE(waitForLog("机器人1远程数据上传:数据格式有误,无法启动上传", 10000));
    EXPECT_TRUE(daemontest::waitFor([&] { return !stored()["enable"].asBool(); }, 10000));
    // Searches the whole log since launch, so it holds only while no upload has started yet; it
    // must stay ahead of the successful start below.
    EXPECT_EQ(logSinceLaunch().find("开始运行远程数据上传任务"), std::string::npos) << logSinceLaunch();

    // With usable formats it runs; a file name that leaves its folder then stops it.
    ASSERT_TRUE(pendant.send(0x5727, R"({"robot":1,"type":3,"format":"d$H%$M%$S%"})"));
    ASSERT_TRUE(pendant.send(0x5727, R"({"robot":1,"type":4,"format":"$StatusCode%;$GI001%"})"));
    ASSERT_TRUE(pendant.send(0x5721, R"({"robot":1,"enable":true})"));
    ASSERT_TRUE(waitForLog("开始运行远程数据上传任务", 15000)) << logSinceLaunch();
    // Waiting for the stored true first makes the later wait for false prove a real change.
    EXPECT_TRUE(daemontest::waitFor([&] { return stored()["enable"].asBool(); }, 10000));
    mark = pendant.count();
    // The ../ would climb out of the configured line/ folder. The format is stored as sent, yet
    // the running upload ends and enable is cleared.
    ASSERT_TRUE(pendant.send(0x5727, R"({"robot":1,"type":3,"format":"../d$H%"})"));
    EXPECT_EQ(message(mark, 0x4351), "机器人1数据上传:说明文档文件名格式有误！") << logSinceLaunch();
    EXPECT_TRUE(waitForLog("结束远程数据上传任务", 15000)) << logSinceLaunch();
    EXPECT_TRUE(daemontest::waitFor(
        [&] { return !stored()["enable"].asBool() && stored()["dataFileNameFormat"].asString() == "../d$H%"; }, 10000));
    pendant.disconnect();
}

// The password of the settings, however its key or value is written in the JSON text: stored
// as the handler reads it, never in the log of the request.
TEST_F(UploadDaemon, APasswordReachesNoLogHoweverItsKeyIsWritten)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    struct Case {
        const char* payload;
        const char* stored;  // the password the handler took, empty when it refused the request
    };
    const std::vector<Case> cases = {
        {R"({"robot":1,"pass\u0077ord":"pw-escaped-w"})", "pw-escaped-w"},
        {R"({"robot":1,"\u0070\u0061\u0073\u0073\u0077\u006f\u0072\u0064":"pw-all-escaped"})", "pw-all-escaped"},
        {R"({"robot":1,"password":"pw-first","pass\u0077ord":"pw-second"})", "pw-second"},
        {R"({"robot":1,"password":"pw-\u0041scii"})", "pw-Ascii"},
        {R"({"robot":1,"pass\u0077ord":4711000815})", ""},
        {R"({"robot":1,"password":"pw-before"} {"password":"pw-after"})", "pw-before"},
        {R"({"robot":1,"pass\u0077ord":"pw-unended")", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x5724, c.payload));
        // The query follows the settings on the same connection, and its reply is the sign that
        // the settings were dealt with and the file can be read.
        ASSERT_TRUE(pendant.send(0x5725, R"({"robot":1})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x5726, mark, [](const Json::Value&) { return true; }, 10000));
        Json::Value stored;
        ASSERT_TRUE(daemontest::readJson(path("config/remoteDataUpload.json"), stored));
        // The refused cases have no stored value to compare; they count through the log search
        // below.
        if (*c.stored != '\0') {
            EXPECT_EQ(stored["remoteDataUpload"][0]["password"].asString(), c.stored);
        }
    }
    // The reply of the last query is logged after every request before it.
    ASSERT_TRUE(daemontest::waitFor(
        [&] { return daemontest::occurrences(logSinceLaunch(), "[0x5726]") >= static_cast<int>(cases.size()); }, 10000))
        << logSinceLaunch();
    const std::string log = logSinceLaunch();
    // Both spellings of the escaped value are searched, as sent and as decoded, and also values
    // that were never stored, such as pw-first and pw-after.
    for (const char* secret : {"pw-escaped-w", "pw-all-escaped", "pw-first", "pw-second", "pw-\\u0041scii", "pw-Ascii",
                               "4711000815", "pw-before", "pw-after", "pw-unended"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " reached the log";
    EXPECT_NE(log.find("-->>收到指令[0x5724]"), std::string::npos) << "the requests are logged";
    pendant.disconnect();
}

}  // namespace
