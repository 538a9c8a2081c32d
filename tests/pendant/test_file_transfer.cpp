// The file channel against a pendant on loopback: downloads pulled packet by packet, uploads
// checked and moved over their targets, names confined to the working directory, and the
// software update with its digest and version checks.
#include "pendant/file_transfer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/value.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file_client.h"
#include "foundation/controller_state.h"
#include "foundation/foundation_hooks.h"
#include "foundation/io/checksum.h"
#include "pendant_recorder.h"
#include "platform/paths.h"
#include "platform/power.h"
#include "temp_dir.h"

using namespace pendanttest;
using testsupport::fileExists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

std::string bytesOf(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 23);
    return s;
}

uint16_t numberOf(const std::string& packet) { return FileClient::numberOf(packet); }

class FileChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        sys::setPower(&power);
        m_savedLibDir = sys::paths().libDir;
        sys::paths().libDir = dir.file("lib");
        ControllerState::get().m_robotSum = 1;
        FoundationHooks::installConfigChanged([this](const std::string& item, bool atOnce) {
            std::lock_guard<std::mutex> lock(m_mutex);
            backups.push_back(item + (atOnce ? " now" : " later"));
        });
        filetrans::setUpdateState(filetrans::UpdateState());
        ft = std::make_unique<FileTransfer>(0, INADDR_LOOPBACK);
        ASSERT_TRUE(ft->start());
        ASSERT_TRUE(waitUntil([&] { return ft->boundPort() != 0; }, 5000));
        ASSERT_TRUE(client.connect(ft->boundPort()));
    }
    void TearDown() override
    {
        client.disconnect();
        ft.reset();
        FoundationHooks::installConfigChanged(nullptr);
        sys::paths().libDir = m_savedLibDir;
        sys::setPower(nullptr);
        filetrans::setUpdateState(filetrans::UpdateState());
    }
    std::vector<int> messageCodes() { return pendant.codes(); }
    std::string lastMessageText()
    {
        const auto all = pendant.messages();
        return all.empty() ? std::string() : all.back().record.text;
    }
    // Waits until the channel is idle again (a break is cleaned up on its own task).
    bool idle()
    {
        return waitUntil([&] { return ft->state() == 0; }, 5000);
    }

    testsupport::TempDir dir{true};
    testsupport::PendantRecorder pendant;
    sys::RecordingPower power;
    std::mutex m_mutex;
    std::vector<std::string> backups;
    std::string m_savedLibDir;
    std::unique_ptr<FileTransfer> ft;
    FileClient client;
};

TEST_F(FileChannel, DownloadsArePulledInPacketsOf2046BytesThenTheEndMark)
{
    const struct {
        size_t size;
        std::vector<size_t> packets;
    } cases[] = {{0, {}}, {1, {1}}, {2046, {2046}}, {2047, {2046, 1}}, {5000, {2046, 2046, 908}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string content = bytesOf(c.size);
        ASSERT_TRUE(writeFile("data.bin", content));
        std::vector<std::string> packets;
        Json::Value answer;
        ASSERT_TRUE(client.download("data.bin", packets, &answer));
        EXPECT_EQ(answer["answer"].asString(), "yes");
        EXPECT_EQ(answer["name"].asString(), "data.bin");
        EXPECT_EQ(answer["size"].asInt(), static_cast<int>(c.size));
        ASSERT_EQ(packets.size(), c.packets.size());
        std::string joined;
        for (size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(numberOf(packets[i]), i + 1);
            EXPECT_EQ(packets[i].size() - 2, c.packets[i]);
            joined += packets[i].substr(2);
        }
        EXPECT_EQ(joined, content);
        ASSERT_TRUE(idle());
        EXPECT_FALSE(fileExists("data.binTemp")) << "the private copy goes with the download";
    }
}

TEST_F(FileChannel, PacketNumbersWrapAfter65535)
{
    EXPECT_EQ(filetrans::packetNumber(1), 1);
    EXPECT_EQ(filetrans::packetNumber(2046), 1);
    EXPECT_EQ(filetrans::packetNumber(2047), 2);
    EXPECT_EQ(filetrans::packetNumber(65535LL * 2046), 65535);
    EXPECT_EQ(filetrans::packetNumber(65535LL * 2046 + 1), 0);
    EXPECT_EQ(filetrans::packetNumber(65536LL * 2046 + 1), 1);
}

TEST_F(FileChannel, AnUnackedPacketIsResentEveryTenthOfASecondUntilCancelled)
{
    ASSERT_TRUE(writeFile("data.bin", bytesOf(3000)));
    ASSERT_EQ(client.request(0x5504, R"({"name":"data.bin"})", 0x5505)["answer"].asString(), "yes");
    const size_t mark = client.count();
    ASSERT_TRUE(client.send(0x5524));
    auto packetsSince = [&](size_t from) {
        std::vector<std::string> out;
        const std::vector<Frame> all = client.frames();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].command == 0x5521) out.push_back(all[i].data);
        return out;
    };
    ASSERT_TRUE(waitUntil([&] { return packetsSince(mark).size() >= 4; }, 3000));
    for (const std::string& p : packetsSince(mark)) {
        EXPECT_EQ(numberOf(p), 1);
        EXPECT_EQ(p, packetsSince(mark).front());
    }
    ASSERT_TRUE(client.send(0x5525));
    ASSERT_TRUE(idle());
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const size_t after = client.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    EXPECT_EQ(client.count(), after) << "resending goes on after the cancel";
    EXPECT_FALSE(fileExists("data.binTemp"));
    // The channel takes the next transfer.
    EXPECT_EQ(client.request(0x5504, R"({"name":"data.bin"})", 0x5505)["answer"].asString(), "yes");
}

TEST_F(FileChannel, AnAckAfterTheEndMarkGivesItAgainAndAnOpenTransferMakesOthersBusy)
{
    ASSERT_TRUE(writeFile("data.bin", "x"));
    ASSERT_EQ(client.request(0x5504, R"({"name":"data.bin"})", 0x5505)["answer"].asString(), "yes");
    client.request(0x5524, "", 0x5521);
    Frame end;
    size_t mark = client.count();
    ASSERT_TRUE(client.send(0x5524));
    ASSERT_TRUE(client.waitFrame(0x5522, mark, end));
    mark = client.count();
    ASSERT_TRUE(client.send(0x5524));
    ASSERT_TRUE(client.waitFrame(0x5522, mark, end));
    EXPECT_EQ(end.data, "");
    const Json::Value busy = client.request(0x5504, R"({"name":"data.bin"})", 0x5505);
    EXPECT_EQ(busy["answer"].asString(), "busy");
    EXPECT_EQ(busy["size"].asInt(), 0);
    EXPECT_EQ(client.request(0x5501, R"({"name":"a.txt","size":3})", 0x5502)["answer"].asString(), "busy");
    // An unparsable result leaves the download open; a false one releases it like true.
    ASSERT_TRUE(client.send(0x5523, "{"));
    EXPECT_EQ(client.request(0x5504, R"({"name":"data.bin"})", 0x5505)["answer"].asString(), "busy");
    ASSERT_TRUE(client.send(0x5523, R"({"finish":false})"));
    ASSERT_TRUE(idle());
}

TEST_F(FileChannel, UploadsReplaceTheCatalogueFileOnlyAfterTheVersionCheck)
{
    ASSERT_EQ(::mkdir("config", 0755), 0);
    ASSERT_TRUE(writeFile("config/controller.json", R"({"version":"2.1.8","old":true})"));
    ft->refreshFileCatalogue();
    const struct {
        const char* version;
        bool accepted;
    } cases[] = {{"2.1.9", false}, {"3.0.0", false}, {"2.2.0", false}, {"2.1.8", true},
                 {"2.0.9", true},  {"1.9.9", true},  {"2.10.0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string before = readFile("config/controller.json");
        const std::string content = std::string(R"({"version":")") + c.version + R"("})";
        const size_t messages = pendant.messages().size();
        const Json::Value result = client.upload("controller.json", content);
        EXPECT_EQ(result["finish"].asBool(), c.accepted);
        EXPECT_EQ(readFile("config/controller.json"), c.accepted ? content : before);
        if (!c.accepted) {
            ASSERT_EQ(pendant.messages().size(), messages + 1);
            EXPECT_EQ(pendant.messages().back().record.code, 0x2448);
            EXPECT_NE(lastMessageText().find("controller.json"), std::string::npos) << lastMessageText();
        }
        EXPECT_FALSE(fileExists("config/controller.jsonTemp"));
        struct stat st {};
        ASSERT_EQ(::stat("config/controller.json", &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.accepted ? 0644u : st.st_mode & 0777);
        ASSERT_TRUE(idle());
    }
    // A catalogue file must carry its version; a file of its own name need not.
    EXPECT_FALSE(client.upload("controller.json", "not json")["finish"].asBool());
    EXPECT_TRUE(client.upload("notes.txt", "not json")["finish"].asBool());
    EXPECT_EQ(readFile("notes.txt"), "not json");
    EXPECT_FALSE(client.upload("userDefinedProfile.json", R"({"version":"1.0.1"})")["finish"].asBool());
}

TEST_F(FileChannel, NamesChooseTheirFolders)
{
    for (const char* folder : {"eni", "preset", "preset/servo", "preset/camera"}) ASSERT_EQ(::mkdir(folder, 0755), 0);
    const struct {
        const char* name;
        const char* content;
        const char* stored;
        bool accepted;
    } cases[] = {
        {"eni-ab.xml", "<x/>", "eni/eni-ab.xml", true},
        {"eni-.xml", "<x/>", "eni-.xml", true},
        {"pre_camera_1.json", R"({"a":1})", "preset/camera/pre_camera_1.json", true},
        {"pre_servo_X.json", R"({"version":"1.0.2"})", "preset/servo/pre_servo_X.json", true},
        {"pre_servo_Y.json", R"({"a":1})", "preset/servo/pre_servo_Y.json", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(client.upload(c.name, c.content)["finish"].asBool(), c.accepted);
        EXPECT_EQ(fileExists(c.stored), c.accepted);
        if (!c.accepted) {
            EXPECT_NE(lastMessageText().find(c.name), std::string::npos) << lastMessageText();
        }
        ASSERT_TRUE(idle());
    }
}

TEST_F(FileChannel, EmptyOrShortUploadsAreRefusedAndBytesPastTheSizeAreNotWritten)
{
    Json::Value opened;
    EXPECT_TRUE(client.upload("a.txt", "", &opened, 0).isNull());
    EXPECT_EQ(opened["answer"].asString(), "empty");
    ASSERT_TRUE(waitUntil([&] { return !messageCodes().empty(); }, 2000));
    EXPECT_EQ(messageCodes().back(), 0x2447);
    EXPECT_EQ(ft->state(), 0);
    EXPECT_EQ(client.request(0x5501, R"({"name":"","size":4})", 0x5502)["answer"].asString(), "empty");

    ASSERT_TRUE(writeFile("b.txt", "old"));
    EXPECT_FALSE(client.upload("b.txt", "12", nullptr, 3)["finish"].asBool());
    EXPECT_FALSE(client.upload("b.txt", "12345", nullptr, 3)["finish"].asBool());
    EXPECT_EQ(readFile("b.txt"), "old");
    EXPECT_FALSE(fileExists("b.txtTemp"));
    EXPECT_TRUE(client.upload("b.txt", "new")["finish"].asBool());
    EXPECT_EQ(readFile("b.txt"), "new");

    // Data or a finish without an open upload: nothing happens.
    ASSERT_TRUE(client.send(0x5511, "stray"));
    ASSERT_TRUE(client.send(0x5512));
    EXPECT_EQ(client.request(0x5501, R"({"name":"c.txt","size":1})", 0x5502)["answer"].asString(), "yes");
    EXPECT_TRUE(fileExists("c.txtTemp"));
}

TEST_F(FileChannel, FramesLongerThanTheBufferAreDropped)
{
    ASSERT_EQ(client.request(0x5501, R"({"name":"big.bin","size":2079})", 0x5502)["answer"].asString(), "yes");
    ASSERT_TRUE(client.send(0x5511, std::string(2079, 'z')));
    EXPECT_FALSE(client.request(0x5512, "", 0x5513)["finish"].asBool());
    EXPECT_FALSE(fileExists("big.bin"));
}

TEST_F(FileChannel, ARequestNestedDeeperThanItsTaskStackIsIgnored)
{
    const std::string nested = R"({"name":)" + std::string(900, '[') + std::string(900, ']') + "}";
    ASSERT_TRUE(client.send(0x5501, nested));
    EXPECT_EQ(client.request(0x5501, R"({"name":"n.txt","size":1})", 0x5502)["answer"].asString(), "yes");
}

TEST_F(FileChannel, ALinkLossDeletesTheUploadsTemporaryFileAndLeavesTheTarget)
{
    ASSERT_TRUE(writeFile("t.txt", "kept"));
    ASSERT_EQ(client.request(0x5501, R"({"name":"t.txt","size":10})", 0x5502)["answer"].asString(), "yes");
    ASSERT_TRUE(client.send(0x5511, "part"));
    ASSERT_TRUE(waitUntil([&] { return readFile("t.txtTemp") == "part"; }, 3000));
    client.disconnect();
    ASSERT_TRUE(waitUntil([&] { return !fileExists("t.txtTemp"); }, 5000));
    EXPECT_EQ(readFile("t.txt"), "kept");
    ASSERT_TRUE(idle());
    ASSERT_TRUE(client.connect(ft->boundPort()));
    EXPECT_TRUE(client.upload("t.txt", "again")["finish"].asBool());
    EXPECT_EQ(readFile("t.txt"), "again");
}

TEST_F(FileChannel, ALinkLossEndsADownloadAndItsResending)
{
    ASSERT_TRUE(writeFile("d.bin", bytesOf(5000)));
    ASSERT_EQ(client.request(0x5504, R"({"name":"d.bin"})", 0x5505)["answer"].asString(), "yes");
    client.request(0x5524, "", 0x5521);
    // The packets come from a copy without a name.
    EXPECT_FALSE(fileExists("d.binTemp"));
    for (const std::string& entry : testsupport::directoryEntries(dir.path()))
        EXPECT_EQ(entry.find(".download"), std::string::npos) << entry;
    client.disconnect();
    ASSERT_TRUE(idle());
}

TEST_F(FileChannel, NamesOutsideTheWorkingDirectoryAreRefused)
{
    testsupport::TempDir outside;
    ASSERT_TRUE(writeFile(outside.file("secret"), "secret"));
    ASSERT_EQ(::symlink(outside.file("secret").c_str(), "link"), 0);
    ASSERT_EQ(::symlink(outside.path().c_str(), "linkdir"), 0);
    ASSERT_EQ(::mkdir("sub", 0755), 0);
    const std::vector<std::string> names = {
        "../fc_escape_probe", "/etc/passwd",         "link", "linkdir/secret", "sub/..", "sub",
        "./../secret",        std::string(2000, 'a')};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.substr(0, 40));
        Json::Value download;
        std::vector<std::string> packets;
        EXPECT_FALSE(client.download(name, packets, &download));
        EXPECT_EQ(download["answer"].asString(), "nofile");
        Json::Value opened;
        client.upload(name, "evil", &opened);
        EXPECT_EQ(opened["answer"].asString(), "empty");
        EXPECT_EQ(messageCodes().back(), 0x244B) << "the name is not allowed";
        EXPECT_EQ(ft->state(), 0);
    }
    EXPECT_EQ(readFile(outside.file("secret")), "secret");
    EXPECT_FALSE(fileExists(outside.file("secretTemp")));
    EXPECT_FALSE(fileExists(dir.path() + "/../fc_escape_probe"));
    // A name longer than a frame holds reaches the transfer from the command channel.
    Json::Value answer;
    ft->startSendOneFile(std::string(4096, 'a'), answer);
    EXPECT_EQ(answer["answer"].asString(), "nofile");
    EXPECT_FALSE(ft->startRecvOneFile(std::string(4096, 'a'), 4));
    EXPECT_EQ(ft->state(), 0);
}

TEST_F(FileChannel, TheCatalogueListsFilesByRobotCount)
{
    ControllerState::get().m_robotSum = 2;
    ASSERT_EQ(::mkdir("config", 0755), 0);
    for (const char* f : {"config/Robot_A.json", "config/Robot_B.json", "config/slaveTypeLib.json"})
        ASSERT_TRUE(writeFile(f, "{}"));
    std::vector<std::string> exported, imported;
    ft->getFileList(exported, true);
    ft->getFileList(imported, false);
    EXPECT_EQ(exported, (std::vector<std::string>{"Robot_A.json", "Robot_B.json"}));
    auto has = [](const std::vector<std::string>& list, const char* name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    for (const char* name : {"slaveTypeLib.json", "position_R1.json", "position_R2.json", "R2spray.json",
                             "userDefinedProfile.json", "toolFrame_B.json"})
        EXPECT_TRUE(has(imported, name)) << name;
    EXPECT_FALSE(has(imported, "Robot_C.json"));
    EXPECT_FALSE(has(imported, "current")) << "arc-tracking data is export only";
    EXPECT_EQ(ft->cataloguePath("Robot_B.json"), "config/Robot_B.json");
    // Keys stay when the robots go.
    ControllerState::get().m_robotSum = 1;
    ft->refreshFileCatalogue();
    EXPECT_EQ(ft->cataloguePath("Robot_B.json"), "config/Robot_B.json");
    ControllerState::get().m_robotSum = 1;
}

TEST(FileVersions, OnlyTheFirstCharacterOfEachPartCounts)
{
    const struct {
        const char* supported;
        const char* file;
        bool accepted;
    } cases[] = {{"2.1.8", "2.1.8", true}, {"2.1.8", "2.1.9", false}, {"2.1.8", "2.10.0", true},
                 {"2.1.8", "2.0.9", true}, {"2.1.8", "3.0.0", false}, {"2.1.8", "12.1.8", true},
                 {"2.1.8", "", true},      {"2.1.8", "2", true},      {"1.0.0", "1.0.0", true}};
    for (const auto& c : cases) EXPECT_EQ(filetrans::compareVersion(c.supported, c.file), c.accepted) << c.file;
    EXPECT_EQ(filetrans::supportedVersion("config/Robot_C.json"), "2.4.6");
    EXPECT_EQ(filetrans::supportedVersion("preset/servo/pre_servo_1.json"), "1.0.2");
    EXPECT_EQ(filetrans::supportedVersion("craft/spray/R1spray.json"), "1.0.0");
    EXPECT_EQ(filetrans::supportedVersion("other.json"), "1.0.0");
}

TEST(FileVersions, AProgramVersionIsComparedNumberByNumber)
{
    const struct {
        const char* version;
        bool lower;
    } cases[] = {{"3.7.1", false},   {"3.7.0", true}, {"3.7.10", false}, {"3.10.0", false}, {"4", false},
                 {"3.7", true},      {"3", true},     {"1", true},       {"3.6.99", true},  {"10.0.0", false},
                 {"3.7.1.1", false}, {"x.y.z", true}, {"3..1", true},    {"3.7.1 ", true},  {"-1", true}};
    for (const auto& c : cases) EXPECT_EQ(filetrans::programVersionLower(c.version, "3.7.1"), c.lower) << c.version;
}

TEST_F(FileChannel, EveryNameFormOfASettingsFileIsChecked)
{
    for (const char* folder : {"config", "craft", "craft/weld"}) ASSERT_EQ(::mkdir(folder, 0755), 0);
    ft->refreshFileCatalogue();
    std::map<std::string, std::string> catalogue;
    catalogue.emplace("controller.json", "config/controller.json");
    const struct {
        const char* name;
        const char* path;
        bool checked;
    } cases[] = {
        {"controller.json", "config/controller.json", true},
        {"config/controller.json", "config/controller.json", true},
        {"./config/./controller.json", "config/controller.json", true},
        {"craft/weld/own.json", "craft/weld/own.json", true},
        {"config/notes.txt", "config/notes.txt", false},
        {"notes.json", "notes.json", false},
        {"zyl.outTmp", "", false},
        {"./zyl.out", "", false},
        {"updatetmp/x", "", false},
        {"lib/libmodbus.so.5", "", false},
        {"config/global.jsonTemp", "", false},
        {"a\nb", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const filetrans::UploadTarget t = filetrans::uploadTarget(catalogue, c.name);
        EXPECT_EQ(t.path, c.path);
        EXPECT_EQ(t.checkVersion, c.checked);
    }
    // A NUL anywhere: the name is refused, never cut short.
    EXPECT_TRUE(filetrans::uploadTarget(catalogue, std::string("x.txt\0", 6)).path.empty());
    EXPECT_TRUE(filetrans::uploadTarget(catalogue, std::string("config/controller.json\0x", 24)).path.empty());
}

// ------------------------------------------------------------------ software update

std::string info(const std::string& md5, const std::string& version)
{
    return R"([("updateInfo.json","file",'{"zylMD5":")" + md5 + R"(","zylSyncVersion":")" + version + R"("}')])";
}

std::string upper(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST_F(FileChannel, AProgramWithTheAnnouncedDigestIsInstalledAndTheMachineReboots)
{
    const std::string program = "new program " + bytesOf(3000);
    ASSERT_TRUE(writeFile("prog.bin", program));
    const std::string md5 = getFileMd5("prog.bin");
    ASSERT_TRUE(writeFile("zyl.out", "old program"));
    makeUpdatePackage("pkg.tar.gz", info(upper(md5), "3.8.0"));
    EXPECT_TRUE(client.upload("zyl.tar.gz", readFile("pkg.tar.gz"))["finish"].asBool());
    EXPECT_FALSE(fileExists("updatetmp")) << "a processed package leaves no folder";
    EXPECT_EQ(filetrans::updateSnapshot().zylUpdateMD5, upper(md5));

    EXPECT_TRUE(client.upload("zyl.out", program)["finish"].asBool());
    EXPECT_EQ(readFile("zyl.out"), program);
    struct stat st {};
    ASSERT_EQ(::stat("zyl.out", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_FALSE(fileExists("zyl.outTmp"));
    // The answer goes out first; the reboot follows 1.5 s later.
    EXPECT_TRUE(waitUntil([&] { return power.reboots.load() == 1; }, 5000));
    EXPECT_GE(power.syncs.load(), 1);
    std::lock_guard<std::mutex> lock(m_mutex);
    EXPECT_EQ(backups, (std::vector<std::string>{"upgrade now"}));
}

TEST_F(FileChannel, AProgramIsRefusedOnADowngradeAMismatchOrWithoutAPackage)
{
    const std::string program = "new program";
    ASSERT_TRUE(writeFile("prog.bin", program));
    const std::string md5 = getFileMd5("prog.bin");
    const struct {
        std::string md5;
        std::string version;
        int message;
        std::string text;
    } cases[] = {
        {md5, "3.6.9", 0x2446, "(3.6.9<3.7.1)"},
        {std::string(32, '0'), "3.8.0", 0x2445, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        ASSERT_TRUE(writeFile("zyl.out", "old program"));
        makeUpdatePackage("pkg.tar.gz", info(c.md5, c.version));
        ASSERT_TRUE(client.upload("zyl.tar.gz", readFile("pkg.tar.gz"))["finish"].asBool());
        EXPECT_FALSE(client.upload("zyl.out", program)["finish"].asBool());
        EXPECT_EQ(messageCodes().back(), c.message);
        EXPECT_NE(lastMessageText().find(c.text), std::string::npos) << lastMessageText();
        EXPECT_EQ(readFile("zyl.out"), "old program");
        EXPECT_FALSE(fileExists("zyl.outTmp"));
        // Both announcements are used up: a second try has nothing to match.
        EXPECT_FALSE(client.upload("zyl.out", program)["finish"].asBool());
        EXPECT_EQ(readFile("zyl.out"), "old program");
    }
    EXPECT_EQ(power.reboots.load(), 0);
    std::lock_guard<std::mutex> lock(m_mutex);
    EXPECT_TRUE(backups.empty());
}

TEST_F(FileChannel, APackageThatIsNoGzipTarOrEscapesItsFolderIsRefused)
{
    testsupport::TempDir outside;
    const std::string escape = outside.file("escaped");
    const struct {
        const char* what;
        std::string members;
        const char* mode;
    } cases[] = {
        {"plain tar", info("a", "3.8.0"), "w"},
        {"climbing", R"([("../escaped","file","x"),("updateInfo.json","file","{}")])", "w:gz"},
        {"absolute", R"([(")" + escape + R"(","file","x")])", "w:gz"},
        {"link out", R"([("updateInfo.json","sym",")" + escape + R"(")])", "w:gz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeUpdatePackage("pkg.tar.gz", c.members, c.mode);
        EXPECT_FALSE(client.upload("zyl.tar.gz", readFile("pkg.tar.gz"))["finish"].asBool());
        EXPECT_FALSE(fileExists(escape));
        EXPECT_FALSE(fileExists(dir.path() + "/../escaped"));
        EXPECT_TRUE(filetrans::updateSnapshot().zylUpdateMD5.empty());
    }
    EXPECT_FALSE(client.upload("zyl.tar.gz", "no archive at all")["finish"].asBool());
    // A symbolic link of the known name is not taken: no digest is recorded from it.
    ASSERT_TRUE(writeFile(escape, R"({"zylMD5":"ab"})"));
    makeUpdatePackage("pkg.tar.gz", R"([("updateInfo.json","sym",")" + escape + R"(")])");
    client.upload("zyl.tar.gz", readFile("pkg.tar.gz"));
    EXPECT_TRUE(filetrans::updateSnapshot().zylUpdateMD5.empty());
}

TEST_F(FileChannel, APackagesLibraryIsInstalledInTheLibraryFolder)
{
    ASSERT_EQ(::mkdir("lib", 0755), 0);
    makeUpdatePackage("pkg.tar.gz", R"([("./libmodbus.so","file","ELF lib"),("other/file","file","ignored")])");
    EXPECT_TRUE(client.upload("zyl.tar.gz", readFile("pkg.tar.gz"))["finish"].asBool());
    EXPECT_EQ(readFile("lib/libmodbus.so.5"), "ELF lib");
    EXPECT_FALSE(fileExists("other"));
    EXPECT_FALSE(fileExists("updatetmp"));
    // Not on its own.
    Json::Value opened;
    client.upload("libmodbus.so", "ELF other", &opened);
    EXPECT_EQ(opened["answer"].asString(), "empty");
    EXPECT_EQ(readFile("lib/libmodbus.so.5"), "ELF lib");
    EXPECT_FALSE(fileExists("libmodbus.so"));
}

}  // namespace
