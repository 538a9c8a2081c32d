// The production-data upload against a python3-pyftpdlib server on loopback: the transfer,
// its error codes, the upload tasks' files, and the settings handlers of the pendant.
#include <gtest/gtest.h>
#include <json/value.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "foundation/config/json_file.h"
#include "foundation/controller_state.h"
#include "ftp_peer.h"
#include "remote/remote_data_upload.h"
#include "temp_dir.h"

namespace {

using ftptest::FtpPeer;
using testsupport::fileExists;
using testsupport::readFile;
using testsupport::TempDir;

// Each call of send() uses a fresh FtpUpload, so a failed transfer cannot affect the next one. The
// member order matters: m_peer is built from m_root's path, so the directory must be created
// before the server and removed after it.
class FtpUploadTransfer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GT(m_peer.port(), 0) << "no pyftpdlib server"; }
    // Returns upload()'s own code, which is 0 on success. The default password is the one m_peer
    // was given, so a test that wants a refused login passes another.
    int send(const std::string& path, const std::string& content, const std::string& name,
             const std::string& password = "secret")
    {
        FtpUpload ftp;
        ftp.init();
        ftp.setUploadParm("127.0.0.1", m_peer.port(), "robot", password, path);
        return ftp.upload(content, name);
    }
    TempDir m_root;
    FtpPeer m_peer{m_root.path(), "robot", "secret"};
};

// Path and name are joined as plain text with no separator added. "data/" with "0303-1507.csv"
// lands in a directory, while "data" gives the file data0303-1507.csv in the root. The test makes
// none of the directories itself, so a/b/c/ has to come from the transfer. The last case holds a
// space, %, # and ?, which would cut or change the name if it were put unescaped into a URL.
TEST_F(FtpUploadTransfer, PathAndNameFormTheFilesPlace)
{
    struct Case {
        const char* path;
        const char* name;
        const char* file;
    } cases[] = {{"data/", "0303-1507.csv", "data/0303-1507.csv"},
                 {"data", "0303-1507.csv", "data0303-1507.csv"},
                 {"", "top.csv", "top.csv"},
                 {"a/b/c/", "deep.csv", "a/b/c/deep.csv"},
                 {"", "E 1A02 0001%#?.csv", "E 1A02 0001%#?.csv"}};
    for (const Case& c : cases) {
        // The content ends in the expected file name, so a file written by another case cannot
        // pass for this one.
        EXPECT_EQ(send(c.path, std::string("line\r\n") + c.file, c.name), 0) << c.file;
        EXPECT_EQ(readFile(m_root.file(c.file)), std::string("line\r\n") + c.file) << c.file;
    }
    // Empty content still has to create a file. Existence is asserted on its own because comparing
    // with an empty string might not tell an empty file from a missing one.
    EXPECT_EQ(send("", "", "empty.csv"), 0);
    ASSERT_TRUE(fileExists(m_root.file("empty.csv")));
    EXPECT_EQ(readFile(m_root.file("empty.csv")), "");
}

// Codes come from upload() and texts from getErrorText(). The texts say for 67 that the server
// refused the login and the user name or password may be wrong, and for 7 that the host cannot be
// reached.
TEST_F(FtpUploadTransfer, FailuresGiveTheirCodesAndTexts)
{
    EXPECT_EQ(send("", "x", "a.csv", "wrong"), 67);
    EXPECT_EQ(FtpUpload::getErrorText(67), "服务器拒绝登录,用户名密码可能错误");
    // Directories belong in the path, so a name with a slash, or the name "..", is refused with 3
    // even though the login is valid.
    for (const char* name : {"../up.csv", "a/b.csv", ".."}) EXPECT_EQ(send("", "x", name), 3) << name;
    EXPECT_FALSE(fileExists(m_root.path() + "/../up.csv"));
    FtpUpload closed;
    closed.init();
    // Port 1 on loopback is expected to have no listener, so the connection itself fails before
    // any login.
    closed.setUploadParm("127.0.0.1", 1, "robot", "secret", "");
    EXPECT_EQ(closed.upload("x", "a.csv"), 7);
    EXPECT_EQ(FtpUpload::getErrorText(7), "无法连接到主机");
    // Codes without a text of their own share the "unknown error" text, and 0 is among them. A
    // caller must therefore test for success before asking for a text.
    EXPECT_EQ(FtpUpload::getErrorText(10), "未知的错误");
    EXPECT_EQ(FtpUpload::getErrorText(0), "未知的错误");
}

// The settings file and the handlers, in a directory of the test's own.
class UploadSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The path is relative, so it depends on the working directory of the test. A config
        // directory that already exists makes mkdir fail and stops the test before it can touch
        // foreign settings.
        ASSERT_EQ(::mkdir("config", 0755), 0);
        // Two robots are set up because the tests address numbers 1 and 2.
        ControllerState::get().m_robotSum.store(2);
    }
    // Reads from disk on each call, so the checks see what was really stored and not a copy in
    // memory.
    static Json::Value file()
    {
        Json::Value v;
        jsonutil::readJsonFile(REMOTE_DATA_UPLOAD_FILE, v);
        return v;
    }
    static Json::Value parse(const std::string& text)
    {
        Json::Value v;
        jsonutil::parseJsonText(text, v);
        return v;
    }
    TempDir m_dir{true};
};

TEST_F(UploadSettings, DefaultsCannotBeEnabled)
{
    Json::Value reply;
    // This first inquiry is also what creates the settings file: SetUp made just the directory,
    // and the stat below already finds the file.
    inquireRemoteDataUploadEnable(1, reply);
    EXPECT_FALSE(reply["enable"].asBool());
    struct stat st {};
    ASSERT_EQ(::stat(REMOTE_DATA_UPLOAD_FILE, &st), 0);
    // The mask drops the file type bits of st_mode, leaving the permissions to compare: read and
    // write for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds the server password";
    const Json::Value f = file();
    EXPECT_EQ(f["version"].asString(), "1.0.0");
    // Four entries are written although the robot count is 2. Robot n has index n - 1.
    ASSERT_EQ(f["remoteDataUpload"].size(), 4u);
    EXPECT_EQ(f["remoteDataUpload"][0]["infoFileNameFormat"].asString(), "$m%$d%-$H%$M%");

    // The handler returns true although the run does not start, so its result says the request was
    // well formed, not that the upload is on. The state has to be asked for again.
    ASSERT_TRUE(modifyRemoteDataUploadEnable(1, parse(R"({"robot":1,"enable":true})")));
    Json::Value after;
    inquireRemoteDataUploadEnable(1, after);
    EXPECT_FALSE(after["enable"].asBool()) << "empty data formats cannot start";
    EXPECT_FALSE(getRemoteDataUpload(1)->running());
    // A string in place of a boolean is refused outright, unlike the request above.
    EXPECT_FALSE(modifyRemoteDataUploadEnable(1, parse(R"({"robot":1,"enable":"yes"})")));
}

TEST_F(UploadSettings, PasswordIsNeverShownAndTheMaskKeepsIt)
{
    ASSERT_TRUE(modifyRemoteDataUploadParm(
        1, parse(R"({"robot":1,"serverIP":"10.0.0.5","serverPort":2121,"username":"u","password":"s3cret",
                    "filepath":"x/","dataCollectTime":0.5,"dataUploadTime":10,"sendInfoFileFlag":true,
                    "uploadMode":"FTP","fileSuffix":"txt"})")));
    Json::Value reply;
    inquireRemoteDataUploadParm(1, reply);
    EXPECT_EQ(reply["password"].asString(), PASSWORD_MASK);
    EXPECT_EQ(reply["serverPort"].asInt(), 2121);
    EXPECT_EQ(reply["dataCollectTime"].asDouble(), 0.5);
    EXPECT_EQ(reply["robot"].asInt(), 1);
    // A client that sends back what it was shown sends the mask. This must count as "unchanged",
    // or the real password would be overwritten by the mask. The keys left out here show that a
    // partial request is accepted.
    ASSERT_TRUE(
        modifyRemoteDataUploadParm(1, parse(std::string(R"({"robot":1,"password":")") + PASSWORD_MASK + "\"}")));
    EXPECT_EQ(file()["remoteDataUpload"][0]["password"].asString(), "s3cret");
    // The configuration in memory has to agree with the file.
    EXPECT_EQ(getRemoteDataUploadConfigure(1)->password, "s3cret");

    const std::string before = readFile(REMOTE_DATA_UPLOAD_FILE);
    // Wrong JSON types, a port above 65535 and a suffix that holds a path. The full file text is
    // compared afterwards, so a partly applied change would show too.
    for (const char* bad : {R"({"serverPort":"21"})", R"({"dataCollectTime":"1"})", R"({"dataUploadTime":true})",
                            R"({"serverIP":5})", R"({"serverPort":70000})", R"({"fileSuffix":"../x"})"})
        EXPECT_FALSE(modifyRemoteDataUploadParm(1, parse(bad))) << bad;
    EXPECT_EQ(readFile(REMOTE_DATA_UPLOAD_FILE), before) << "a refused change leaves the file";
}

// Storing and judging a format are separate steps: "d$X%" is kept and returned as it is, while
// checkFileNameFormat() decides about names. The type is checked at once, so 5 is refused for
// writing and for reading.
TEST_F(UploadSettings, FormatsAreStoredEvenWhenUnusable)
{
    ASSERT_TRUE(modifyRemoteDataUploadFormat(2, parse(R"({"robot":2,"type":3,"format":"d$X%"})")));
    Json::Value reply;
    ASSERT_TRUE(inquireRemoteDataUploadFormat(2, parse(R"({"robot":2,"type":3})"), reply));
    EXPECT_EQ(reply["format"].asString(), "d$X%");
    EXPECT_EQ(reply["type"].asInt(), 3);
    EXPECT_FALSE(modifyRemoteDataUploadFormat(2, parse(R"({"robot":2,"type":5,"format":"x"})")));
    EXPECT_FALSE(inquireRemoteDataUploadFormat(2, parse(R"({"robot":2,"type":5})"), reply));
    EXPECT_FALSE(checkFileNameFormat("../$S%")) << "a name may not leave the path";
    EXPECT_FALSE(checkFileNameFormat("a/$S%"));
    EXPECT_TRUE(checkFileNameFormat("a.$S%"));
}

// Two kinds of unusable file are treated differently. Text that does not parse is replaced by the
// defaults and the read succeeds; a well-formed file with another version makes the read fail and
// stays untouched.
TEST_F(UploadSettings, UnusableFilesGiveDefaultsOrNothing)
{
    ASSERT_TRUE(testsupport::writeFile(REMOTE_DATA_UPLOAD_FILE, R"({"version":"1.0.0","remoteDataUp)"));
    Json::Value root;
    EXPECT_TRUE(readConfigureFileRoot(root)) << "a cut file is replaced by the defaults";
    EXPECT_EQ(root["remoteDataUpload"].size(), 4u);

    Json::Value other = file();
    other["version"] = "2.0.0";
    // A marker value that the defaults would not contain, so an overwritten file is noticed at the
    // end.
    other["remoteDataUpload"][0]["username"] = "kept";
    ASSERT_TRUE(testsupport::writeFile(REMOTE_DATA_UPLOAD_FILE, other.toStyledString()));
    EXPECT_FALSE(readConfigureFileRoot(root));
    EXPECT_TRUE(root.isNull());
    EXPECT_FALSE(modifyRemoteDataUploadEnable(1, parse(R"({"enable":false})")));
    EXPECT_FALSE(modifyRemoteDataUploadFormat(1, parse(R"({"type":1,"format":"x"})")));
    EXPECT_EQ(file()["remoteDataUpload"][0]["username"].asString(), "kept")
        << "discarded content is never written back";
}

// The two tasks of a robot against the server.
class UploadRun : public UploadSettings {
protected:
    // Type 1 names the information file, type 3 the data files and type 4 gives the data line, as
    // the names and lines found on the server show. An ASSERT failing in here leaves just this
    // helper, not the calling test.
    void configure(const std::string& password, bool info, double collect, double upload)
    {
        Json::Value p;
        p["serverIP"] = "127.0.0.1";
        p["serverPort"] = m_peer.port();
        p["username"] = "robot";
        p["password"] = password;
        p["filepath"] = "up/";
        p["dataCollectTime"] = collect;
        p["dataUploadTime"] = upload;
        p["sendInfoFileFlag"] = info;
        ASSERT_TRUE(modifyRemoteDataUploadParm(1, p));
        ASSERT_TRUE(modifyRemoteDataUploadFormat(1, parse(R"({"type":1,"format":"info"})")));
        ASSERT_TRUE(modifyRemoteDataUploadFormat(1, parse(R"({"type":3,"format":"data$S%"})")));
        ASSERT_TRUE(modifyRemoteDataUploadFormat(1, parse(R"({"type":4,"format":"L,$GI001%,$RPM_J9%"})")));
    }
    // The upload object outlives the test, so its tasks are ended here, before m_peer and m_server
    // are destroyed.
    void TearDown() override { getRemoteDataUpload(1)->endIfRunning(); }
    TempDir m_server;
    FtpPeer m_peer{m_server.path(), "robot", "secret"};
};

TEST_F(UploadRun, FilesArriveAtTheirPeriods)
{
    ASSERT_GT(m_peer.port(), 0);
    configure("secret", true, 0.2, 1.0);
    ASSERT_TRUE(modifyRemoteDataUploadEnable(1, parse(R"({"enable":true})")));
    EXPECT_TRUE(getRemoteDataUpload(1)->running());
    std::this_thread::sleep_for(std::chrono::milliseconds(3600));
    // Ending the run first keeps the directory from changing while it is listed and read.
    getRemoteDataUpload(1)->endIfRunning();
    const std::vector<std::string> files = testsupport::directoryEntries(m_server.file("up"));
    ASSERT_GE(files.size(), 3u) << "the information file and two data files";
    EXPECT_EQ(readFile(m_server.file("up/info.csv")).substr(0, 4), "MAC:");
    size_t lines = 0;
    for (const std::string& f : files) {
        if (f == "info.csv") continue;
        const std::string text = readFile(m_server.file("up/" + f));
        // Both variables of the line have fixed results here, 0 and NAN, so complete lines can be
        // counted by searching for the whole text with its line end.
        for (size_t at = text.find("L,0,NAN\r\n"); at != std::string::npos; at = text.find("L,0,NAN\r\n", at + 1))
            ++lines;
    }
    // One line every 0.2 s from about 1 s after the start.
    EXPECT_GE(lines, 6u);
    // About 2.6 s remain after the first second, which makes some 13 lines at 0.2 s. The lower
    // bound leaves room for a slow host and for lines not yet uploaded; the upper one catches
    // collecting too fast.
    EXPECT_LE(lines, 16u);
}

TEST_F(UploadRun, ARefusedFirstTransferEndsTheRunButNotTheSetting)
{
    ASSERT_GT(m_peer.port(), 0);
    // With 30 s between data uploads, the information file is what meets the wrong password within
    // the 5 s of the loop below.
    configure("wrong", true, 1, 30);
    ASSERT_TRUE(modifyRemoteDataUploadEnable(1, parse(R"({"enable":true})")));
    ASSERT_TRUE(getRemoteDataUpload(1)->running());
    for (int i = 0; i < 100 && getRemoteDataUpload(1)->running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(getRemoteDataUpload(1)->running());
    // The stored setting stays on although the run is over, so running() and the file may differ.
    EXPECT_TRUE(file()["remoteDataUpload"][0]["enable"].asBool());
}

TEST_F(UploadRun, NegativeTimesDoNotSpin)
{
    ASSERT_GT(m_peer.port(), 0);
    // No information file is sent. A negative period taken as "already due" would fill the list
    // with lines during the 1.5 s wait.
    configure("secret", false, -1, -5);
    ASSERT_TRUE(modifyRemoteDataUploadEnable(1, parse(R"({"enable":true})")));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(getRemoteDataUpload(1)->running());
    std::list<std::string> lines;
    getRemoteDataUpload(1)->takeDataLines(lines);
    EXPECT_EQ(lines.size(), 1u) << "one line after the start, then a wait for a post only";
}

}  // namespace
