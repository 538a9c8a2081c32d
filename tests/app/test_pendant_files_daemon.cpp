// The pendant's file channel and system commands through the running controller (sandboxed:
// its power and interface commands only print): files moved on the file channel, backups, restore,
// reboot, factory reset and the network settings.
#include <dirent.h>
#include <json/value.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "../pendant/file_client.h"
#include "foundation/io/checksum.h"
#include "full_disk.h"
#include "robot_session.h"

namespace {

using daemontest::DaemonTest;
using daemontest::parse;
using daemontest::PendantSession;
using pendanttest::FileClient;
using pendanttest::Frame;

using daemontest::kFileWaitMs;

// Each test uses two links: the command channel in pendant and the file channel in files. A
// refusal on the file channel is usually seen on both, as the answer on files and as a message
// code on pendant. Tests that need files in place at launch write them before start(), the others
// after it.
class PendantFilesDaemon : public DaemonTest {
protected:
    void start()
    {
        launchUntilStarted();
        ASSERT_TRUE(pendant.connect(30000));
        // A connect is done once the kernel holds it; messages reach the pendant only once the
        // daemon has taken the link, later on a loaded machine.
        ASSERT_TRUE(waitForLog("socket网络已连接。", 20000));
        // The file channel comes last, once the log has shown the command link taken, so a message
        // caused by a first transfer has a link to go out on.
        ASSERT_TRUE(files.connect(daemontest::kFilePort, 30000));
    }
    // Sends a command-channel request and waits for its answer.
    Json::Value request(uint16_t code, const std::string& data, uint16_t answer)
    {
        // The mark is taken before the send. Taken after it, a quick answer could lie in front of
        // the mark and be missed; without it, an older frame of the same code would be taken for
        // this answer.
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(code, data));
        Json::Value out;
        // The predicate accepts the first frame of the answer code and keeps its data. If none
        // comes in time the test is marked failed but goes on with a null value, whose members
        // read as false, 0 or an empty text.
        EXPECT_TRUE(pendant.waitFrame(
            answer, mark,
            [&](const Json::Value& v) {
                out = v;
                return true;
            },
            kFileWaitMs))
            << std::hex << code;
        return out;
    }
    // Operator message codes received since mark.
    std::vector<int> messagesSince(size_t mark)
    {
        std::vector<int> out;
        const std::vector<Frame> all = pendant.frames();
        // This looks only at the frames already in and does not wait. A caller therefore first
        // takes an answer that the controller sends after the message, or uses hasMessage, which
        // waits.
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command >= 0x2b03 && all[i].command <= 0x2b05) out.push_back(parse(all[i].data)["code"].asInt());
        return out;
    }

    PendantSession pendant;
    FileClient files;
};

TEST_F(PendantFilesDaemon, FilesMoveOnTheFileChannelInsideTheWorkingDirectoryOnly)
{
    start();
    EXPECT_TRUE(waitForOutput("sandbox: roots below " + m_root, 1000)) << outputSinceLaunch();
    std::vector<std::string> packets;
    ASSERT_TRUE(files.download("controller.json", packets));
    std::string joined;
    // The first two bytes of each packet are not file content. Joining the rest in order gives
    // back the file, here config/controller.json although only its bare name was asked for.
    for (const std::string& p : packets) joined += p.substr(2);
    EXPECT_EQ(joined, testsupport::readFile(path("config/controller.json")));

    // A bare name is sorted into its folder by the controller: eni-ab.xml ends up below eni/, not
    // in the working directory.
    EXPECT_TRUE(files.upload("eni-ab.xml", "<EtherCATConfig/>")["finish"].asBool());
    EXPECT_EQ(testsupport::readFile(path("eni/eni-ab.xml")), "<EtherCATConfig/>");

    Json::Value refused;
    // The third argument receives the answer to the opening request. A refused upload is told
    // there as "empty", while a refused download answers "nofile".
    files.upload("../escape.txt", "x", &refused);
    EXPECT_EQ(refused["answer"].asString(), "empty");
    EXPECT_FALSE(daemontest::exists(m_root + "/../escape.txt"));
    Json::Value answer;
    EXPECT_FALSE(files.download("/etc/passwd", packets, &answer));
    EXPECT_EQ(answer["answer"].asString(), "nofile");
    EXPECT_TRUE(waitForLog("文件传输网络已连接。", 1000));
}

// The controller's start-up backup, once made.
std::string startupBackUp(const std::string& root)
{
    std::string name;
    daemontest::waitFor(
        [&] {
            // The prefix is a literal that includes version numbers. If the controller names its
            // start-up backups differently, the wait runs out and an empty name comes back, which
            // the callers assert against.
            for (const std::string& n : testsupport::directoryEntries(root + "/backUp"))
                if (n.rfind("startup-20.10.0-3.7.1-", 0) == 0) name = n;
            return !name.empty();
        },
        kFileWaitMs);
    return name;
}

TEST_F(PendantFilesDaemon, BackUpsAreListedAndARestoreRebootsThroughThePowerSeam)
{
    start();
    const std::string name = startupBackUp(m_root);
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(waitForLog("自动备份成功", kFileWaitMs));
    const Json::Value list = request(0x5065, "", 0x5066);
    EXPECT_EQ(list["backUpNum"].asInt(), 1);
    EXPECT_EQ(list["backUpName"][0].asString(), name);

    // The marker is newer than the backup, so a restore that really replaces the config folder
    // makes it vanish, while one that only copied files over it would leave it there.
    ASSERT_TRUE(testsupport::writeFile(path("config/marker.txt"), "after the backup"));
    for (const char* refused : {R"({"backUpOneName":"nothere"})", R"({"backUpOneName":"../config"})",
                                R"({"backUpOneName":""})", R"({"backUpOneName":"."})"}) {
        SCOPED_TRACE(refused);
        const size_t mark = pendant.count();
        EXPECT_FALSE(request(0x5067, refused, 0x5068)["success"].asBool());
        // No wait is needed here: the message of a refused restore is expected ahead of the answer
        // that request() has just taken.
        const std::vector<int> codes = messagesSince(mark);
        EXPECT_NE(std::find(codes.begin(), codes.end(), 0x4355), codes.end());
    }
    EXPECT_TRUE(daemontest::exists(path("config/marker.txt")));
    // This has to stand before the accepted restore, because the output is searched from the
    // launch on and would then hold the reboot line.
    EXPECT_EQ(outputSinceLaunch().find("sandbox: reboot"), std::string::npos);

    EXPECT_TRUE(request(0x5067, R"({"backUpOneName":")" + name + R"("})", 0x5068)["success"].asBool());
    EXPECT_TRUE(waitForOutput("sandbox: reboot (not run)", kFileWaitMs)) << outputSinceLaunch();
    EXPECT_FALSE(daemontest::exists(path("config/marker.txt")));
    EXPECT_TRUE(daemontest::exists(path("config/controller.json")));
    // The command channel is closed for good, as before a restart.
    pendanttest::PendantClient probe;
    // A new client is used because the link already open would not show whether the port still
    // takes connections. The wait goes on until a connect fails, so a channel that closes a little
    // after the reboot line is still accepted.
    EXPECT_TRUE(daemontest::waitFor([&] { return !probe.connect(daemontest::kCommandPort); }, kFileWaitMs));
}

TEST_F(PendantFilesDaemon, AFactoryResetRemovesExactlyTheSettingsOnceTheyAreBackedUp)
{
    start();
    // With the start-up backup already there, the backup found at the end by its "reboot-" prefix
    // can only come from the reset.
    ASSERT_FALSE(startupBackUp(m_root).empty());
    // A preset folder that the start-up has already made is fine too. The two calls below go
    // unchecked, as the write into preset/servo and the later look at preset/robot fail if either
    // folder is missing.
    ASSERT_EQ(::mkdir(path("preset").c_str(), 0755) == 0 || daemontest::exists(path("preset")), true);
    ::mkdir(path("preset/servo").c_str(), 0755);
    ::mkdir(path("preset/robot").c_str(), 0755);
    ASSERT_TRUE(testsupport::writeFile(path("preset/servo/pre_servo_1.json"), "{}"));
    ASSERT_TRUE(pendant.send(0x5064, ""));
    // The reset is sent without taking an answer, so the sandboxed reboot is the sign that it has
    // finished. Looking at the folders before this line would race with the deletion.
    EXPECT_TRUE(waitForOutput("sandbox: reboot (not run)", kFileWaitMs)) << outputSinceLaunch();
    EXPECT_TRUE(waitForLog("控制器恢复出厂设置，删除文件：config=config,craft=craft,job=job,variant=variant", 1000));
    // preset/servo must go while its neighbour preset/robot stays, so a reset that removed the
    // whole preset folder would fail the second loop.
    for (const char* gone : {"config", "craft", "job", "variant", "preset/servo"})
        EXPECT_FALSE(daemontest::exists(path(gone))) << gone;
    for (const char* kept : {"preset/robot", "log/logInfo.0", "eni"})
        EXPECT_TRUE(daemontest::exists(path(kept))) << kept;
    std::string reboot;
    for (const std::string& n : testsupport::directoryEntries(path("backUp")))
        if (n.rfind("reboot-", 0) == 0) reboot = n;
    ASSERT_FALSE(reboot.empty());
    // The live controller.json is gone by now. Finding it in the backup shows that the copy was
    // made before the deletion.
    EXPECT_TRUE(daemontest::exists(path("backUp/" + reboot + "/config/controller.json")));
}

TEST_F(PendantFilesDaemon, ARebootBacksUpFirstAndAnEmptyListHasNoKeys)
{
    start();
    // Waiting here matters: a start-up backup made after the folder is removed would put an entry
    // into the list that is expected to be empty.
    ASSERT_FALSE(startupBackUp(m_root).empty());
    std::string cmd = "rm -rf '" + path("backUp") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const Json::Value empty = request(0x5065, "", 0x5066);
    // A null value counts as empty as well, and that is what request() returns when no answer
    // comes. Asking for an object tells a real answer without keys from a missing one.
    EXPECT_TRUE(empty.isObject() && empty.empty()) << empty.toStyledString();

    ASSERT_TRUE(pendant.send(0x5061, ""));
    EXPECT_TRUE(waitForOutput("sandbox: reboot (not run)", kFileWaitMs)) << outputSinceLaunch();
    EXPECT_TRUE(waitForLog("控制器即将重启", 1000));
    const std::vector<std::string> made = testsupport::directoryEntries(path("backUp"));
    // The whole folder was removed above, so the reboot has to create it again and put exactly one
    // backup in it.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].rfind("reboot-", 0), 0u) << made[0];
}

// Two static interfaces and the loopback, of which the list is expected to show two. eth1 starts
// without a gateway, so the accepted change further down has to add lines and not only replace an
// address.
const char kInterfaces[] =
    "auto lo\n"
    "iface lo inet loopback\n"
    "auto eth0\n"
    "iface eth0 inet static\n"
    "    address 192.168.1.10\n"
    "    netmask 255.255.255.0\n"
    "    gateway 192.168.1.1\n"
    "auto eth1\n"
    "iface eth1 inet static\n"
    "    address 10.0.0.2\n"
    "    netmask 255.0.0.0\n";

TEST_F(PendantFilesDaemon, NetworkSettingsChangeTheSandboxedInterfacesFileOnly)
{
    // The file must be there before start(), since the controller logs the interface settings it
    // finds while starting.
    ASSERT_EQ(std::system(("mkdir -p '" + path("etc/network") + "'").c_str()), 0);
    const std::string file = path("etc/network/interfaces");
    ASSERT_TRUE(testsupport::writeFile(file, kInterfaces));
    start();
    EXPECT_NE(logSinceLaunch().find("网口eth0:address=192.168.1.10, gateway=192.168.1.1, dns="), std::string::npos);
    EXPECT_TRUE(request(0x4305, "", 0x4306)["finishinit"].asBool());
    const Json::Value list = request(0x4302, "", 0x4303);
    ASSERT_EQ(list["num"].asUInt(), 2u);
    EXPECT_EQ(list["network"][0]["name"].asString(), "eth0");
    EXPECT_EQ(list["network"][1]["address"].asString(), "10.0.0.2");

    // Refused, or the values already there: the file stays byte for byte, nothing restarts.
    const struct {
        // These are raw strings, so the \n in the first row reaches the controller as a JSON
        // escape and becomes a line feed only when parsed. Written out unchecked, it would add an
        // "up x" line to the interfaces file.
        const char* request;
        bool leadingZero;
    } unchanged[] = {
        {R"({"name":"eth0","address":"10.0.0.5\nup x","gateway":"","dns":""})", false},
        {R"({"name":"eth0","address":"256.1.1.1"})", false},
        {R"({"name":"eth0","address":"1.2.3"})", false},
        {R"({"name":"eth9","address":"1.2.3.4"})", false},
        {R"({"name":"eth0;reboot","address":"1.2.3.4"})", false},
        {R"({"name":"eth0","address":"01.2.3.4"})", true},
        {R"({"name":"eth0","address":"1.2.3.4","gateway":"1.2.3.4.5"})", false},
        {R"({"name":"eth0","address":"192.168.1.10","gateway":"192.168.1.1","dns":""})", false},
    };
    for (const auto& c : unchanged) {
        SCOPED_TRACE(c.request);
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x4301, c.request));
        request(0x4305, "", 0x4306);  // answered after the change was handled
        const std::vector<int> codes = messagesSince(mark);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x1031), c.leadingZero ? 1 : 0);
        const bool same = std::string(c.request).find("192.168.1.10") != std::string::npos;
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x63b4), same ? 0 : 1) << "Param error";
        EXPECT_EQ(testsupport::readFile(file), kInterfaces);
    }
    EXPECT_EQ(outputSinceLaunch().find("ifdown"), std::string::npos);

    ASSERT_TRUE(pendant.send(0x4301, R"({"name":"eth1","address":"10.0.0.9","gateway":"10.0.0.1","dns":"8.8.8.8"})"));
    // The wait is for ifup, the later of the two commands. Once it is printed, ifdown must already
    // be in the output and can be looked up without waiting.
    EXPECT_TRUE(waitForOutput("sandbox: shell command (not run): ifup eth1", kFileWaitMs)) << outputSinceLaunch();
    EXPECT_NE(outputSinceLaunch().find("sandbox: shell command (not run): ifdown eth1"), std::string::npos);
    // The settings are read back through the controller: eth1 keeps its place in the list with all
    // three new values, and eth0 keeps its old address.
    const Json::Value after = request(0x4302, "", 0x4303);
    EXPECT_EQ(after["network"][1]["address"].asString(), "10.0.0.9");
    EXPECT_EQ(after["network"][1]["gateway"].asString(), "10.0.0.1");
    EXPECT_EQ(after["network"][1]["dns"].asString(), "8.8.8.8");
    EXPECT_EQ(after["network"][0]["address"].asString(), "192.168.1.10");
    // Where the ifquery tool is installed it parses the rewritten file as a second opinion on its
    // syntax. On other machines this step is left out and the test still counts.
    if (std::system("command -v ifquery >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("ifquery -i '" + file + "' eth1 >/dev/null").c_str()), 0);
    }
}

std::string updateInfo(const std::string& md5, const std::string& version)
{
    // The result is a Python list with one tuple of member name, kind and content, for
    // makeUpdatePackage. The JSON stands between single quotes there, so neither argument may
    // contain one.
    return R"([("updateInfo.json","file",'{"zylMD5":")" + md5 + R"(","zylSyncVersion":")" + version + R"("}')])";
}

TEST_F(PendantFilesDaemon, AnUpdateInstallsTheCheckedProgramBacksUpAndReboots)
{
    ASSERT_TRUE(testsupport::writeFile(path("zyl.out"), "running program"));
    start();
    ASSERT_FALSE(startupBackUp(m_root).empty());
    const std::string program = "the next program";
    ASSERT_TRUE(testsupport::writeFile(path("next.bin"), program));
    const std::string md5 = getFileMd5(path("next.bin"));
    // The package announces the checksum in capitals while getFileMd5 gives the form compared
    // with, so the match must not depend on the case of the letters.
    std::string upper = md5;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    // A downgrade is refused and the running program stays.
    pendanttest::makeUpdatePackage(path("old.tar.gz"), updateInfo(upper, "3.6.9"));
    // An update takes two uploads: the package announces checksum and version, then the program
    // follows. The package of an older version is still received with success; the refusal comes
    // with the program.
    EXPECT_TRUE(files.upload("zyl.tar.gz", testsupport::readFile(path("old.tar.gz")))["finish"].asBool());
    size_t mark = pendant.count();
    EXPECT_FALSE(files.upload("zyl.out", program)["finish"].asBool());
    EXPECT_TRUE(pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x2446; }, kFileWaitMs));
    EXPECT_EQ(testsupport::readFile(path("zyl.out")), "running program");

    pendanttest::makeUpdatePackage(path("new.tar.gz"), updateInfo(upper, "3.8.0"));
    EXPECT_TRUE(files.upload("zyl.tar.gz", testsupport::readFile(path("new.tar.gz")))["finish"].asBool());
    // This is the same program that was refused above. Only the announced version has changed,
    // from 3.6.9 to 3.8.0, so the newer package must have replaced the earlier announcement.
    EXPECT_TRUE(files.upload("zyl.out", program)["finish"].asBool());
    EXPECT_EQ(testsupport::readFile(path("zyl.out")), program);
    EXPECT_TRUE(waitForOutput("sandbox: reboot (not run)", kFileWaitMs)) << outputSinceLaunch();
    EXPECT_TRUE(waitForLog("控制器程序已更新，即将重启", 1000));
    std::string upgrade;
    for (const std::string& n : testsupport::directoryEntries(path("backUp")))
        if (n.rfind("upgrade-", 0) == 0) upgrade = n;
    ASSERT_FALSE(upgrade.empty());
    // The new program is already in place, so the old text can be in the backup only if the backup
    // was made before the program was exchanged.
    EXPECT_EQ(testsupport::readFile(path("backUp/" + upgrade + "/zyl.out")), "running program")
        << "the backup holds the program it replaced";
}

// The operator message codes of the frames after mark, as the file tests look for them.
bool hasMessage(PendantSession& pendant, size_t mark, int code)
{
    // Unlike messagesSince, this waits for the message, and it looks at 0x2b03 frames only. The
    // mark must be taken before the action that causes the message.
    return pendant.waitFrame(
        0x2b03, mark, [&](const Json::Value& v) { return v["code"].asInt() == code; }, kFileWaitMs);
}

// An upload of a settings file passes what a start-up read of the file would (its kind, its
// version, the types of the members its upgrade reads) or is refused: the old file stays byte
// for byte and the controller goes on answering.
TEST_F(PendantFilesDaemon, ASettingsUploadTheStartUpCouldNotReadIsRefusedAndTheOldFileStays)
{
    start();
    // Seventy nested arrays, properly closed, so the text is valid JSON. Its row also carries the
    // current version 2.1.8, which leaves the depth as the reason for the refusal.
    const std::string deep = std::string(70, '[') + std::string(70, ']');
    const struct {
        // The name as the pendant sends it, and below it the path it stands for. They differ where
        // the controller picks the folder, as for punch.json, which belongs in craft/punch/.
        const char* name;
        const char* stored;
        // Most rows break the version: a wrong JSON type, a text that is no version, one too old,
        // or none at all. The row with "Dynamic":5 has a proper version and fails by the type of
        // another member.
        std::string content;
    } refused[] = {
        {"controller.json", "config/controller.json", R"({"version":{"a":1}})"},
        {"controller.json", "config/controller.json", R"({"version":[]})"},
        {"controller.json", "config/controller.json", R"({"version":true})"},
        {"controller.json", "config/controller.json", R"({"version":null,"controlCycle":1})"},
        {"controller.json", "config/controller.json", R"({"version":2.18})"},
        {"controller.json", "config/controller.json", R"({"version":"abc"})"},
        {"controller.json", "config/controller.json", R"({"version":"9-9-9"})"},
        {"controller.json", "config/controller.json", R"({"version":"2.1.8x"})"},
        {"controller.json", "config/controller.json", R"({"version":"1.9.9"})"},
        {"controller.json", "config/controller.json", R"({"controlCycle":1})"},
        {"controller.json", "config/controller.json", R"(["2.1.8"])"},
        {"controller.json", "config/controller.json", R"({"version":"2.1.8","deep":)" + deep + "}"},
        {"config/./controller.json", "config/controller.json", R"({"version":{"a":1}})"},
        {"Robot_A.json", "config/Robot_A.json", R"({"version":[]})"},
        {"Robot_A.json", "config/Robot_A.json", R"({"version":"2.4.4","Dynamic":5})"},
        {"global.json", "config/global.json", R"({"version":"x.y.z"})"},
        {"punch.json", "craft/punch/punch.json", R"({"version":{"v":"1.0.1"}})"},
        {"craft/punch/punch.json", "craft/punch/punch.json", R"({"version":"1.0.1.9"})"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.name) + " " + c.content);
        // Some of these files may not exist on a new controller. Noting it first lets one check
        // cover both cases: a refusal neither creates the file nor removes it.
        const bool existed = daemontest::exists(path(c.stored));
        const std::string before = testsupport::readFile(path(c.stored));
        const size_t mark = pendant.count();
        const Json::Value finished = files.upload(c.name, c.content);
        // This one ends the test, because a missing answer would read as finish being false and
        // pass for a refusal.
        ASSERT_TRUE(finished.isObject()) << "no finish answer: " << logSinceLaunch();
        EXPECT_FALSE(finished["finish"].asBool());
        EXPECT_TRUE(hasMessage(pendant, mark, 0x2448));
        EXPECT_EQ(daemontest::exists(path(c.stored)), existed);
        EXPECT_EQ(testsupport::readFile(path(c.stored)), before);
        EXPECT_FALSE(daemontest::exists(path(std::string(c.stored) + "Temp")));
        // Only the type is checked, as any answer shows the controller is still running. Without
        // an answer the value is null and isBool() is false.
        ASSERT_TRUE(request(0x4305, "", 0x4306)["finishinit"].isBool()) << "the controller no longer answers";
    }

    // What the start-up reads as it is, or upgrades, is taken.
    const std::string current = testsupport::readFile(path("config/controller.json"));
    EXPECT_TRUE(files.upload("controller.json", current)["finish"].asBool());
    EXPECT_EQ(testsupport::readFile(path("config/controller.json")), current);
    Json::Value older = parse(current);
    // The two version texts below belong to this one. When the controller's settings version moves
    // on, this stops the test until 2.1.7 and the logged upgrade step are moved along with it.
    ASSERT_EQ(older["version"].asString(), "2.1.8");
    older["version"] = "2.1.7";
    older["deadmanPort"] = 14;
    const std::string olderText = older.toStyledString();
    EXPECT_TRUE(files.upload("controller.json", olderText)["finish"].asBool());
    // The file must hold the uploaded text itself, still as 2.1.7. The check may try the upgrade,
    // but must not store its result.
    EXPECT_EQ(testsupport::readFile(path("config/controller.json")), olderText);
    EXPECT_EQ(logSinceLaunch().find("版本从\"2.1.7\"更新为\"2.1.8\""), std::string::npos)
        << "trying the upgrade of an upload logs no step";
}

TEST_F(PendantFilesDaemon, ARefusedDownloadDeletesNoFile)
{
    // This folder lies outside the controller's root and is gone with the object at the end of the
    // test, so it can show a deletion that reaches beyond the root.
    testsupport::TempDir outside;
    ASSERT_TRUE(testsupport::writeFile(outside.file("keep.txt"), "outside"));
    start();
    ASSERT_TRUE(testsupport::writeFile(path("x.txt"), "inside"));
    const std::string controller = testsupport::readFile(path("config/controller.json"));
    ASSERT_FALSE(controller.empty());
    // A NUL ends the name where the old clean-up unlinked it; a line feed is no name either.
    const std::vector<std::string> names = {"\"" + outside.file("keep.txt") + "\\u0000\"",
                                            R"("config/controller.json\u0000x")", R"("../x.txt\u0000.json")",
                                            R"("x.txt\u0000")", R"("x.txt\n")"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string body = R"({"name":)" + name + "}";
        EXPECT_EQ(files.request(0x5504, body, 0x5505)["answer"].asString(), "nofile");
        // The command channel takes download requests as well, so every name is tried on both
        // links.
        EXPECT_EQ(request(0x5504, body, 0x5505)["answer"].asString(), "nofile");
    }
    EXPECT_EQ(testsupport::readFile(outside.file("keep.txt")), "outside");
    EXPECT_EQ(testsupport::readFile(path("x.txt")), "inside");
    EXPECT_EQ(testsupport::readFile(path("config/controller.json")), controller);
    EXPECT_FALSE(daemontest::exists(outside.file("keep.txtTemp")));
    // A download that is served leaves nothing beside the file.
    std::vector<std::string> packets;
    ASSERT_TRUE(files.download("x.txt", packets));
    EXPECT_FALSE(daemontest::exists(path("x.txtTemp")));
    EXPECT_EQ(testsupport::readFile(path("x.txt")), "inside");
}

TEST_F(PendantFilesDaemon, AnUploadThatDoesNotFitTheDiskFailsAndKeepsTheOldFile)
{
    start();
    // The small file system is mounted over a folder inside the root, so running out of room
    // affects this upload only and not the controller's logs and settings.
    daemontest::FullDisk disk;
    if (!disk.mount(path("full"), 64)) GTEST_SKIP() << "no tmpfs mount (needs root)";
    ASSERT_TRUE(testsupport::writeFile(path("full/data.txt"), "old data"));
    const size_t mark = pendant.count();
    const std::string big(200 * 1024, 'n');
    EXPECT_FALSE(files.upload("full/data.txt", big)["finish"].asBool());
    EXPECT_TRUE(hasMessage(pendant, mark, 0x2449)) << "the operator hears of it";
    EXPECT_EQ(testsupport::readFile(path("full/data.txt")), "old data");
    // The removed temporary is also what makes the next upload possible: nothing else in the test
    // frees room on the small disk.
    EXPECT_FALSE(daemontest::exists(path("full/data.txtTemp")));
    // Once there is room again, the same upload succeeds.
    EXPECT_TRUE(files.upload("full/data.txt", "new data")["finish"].asBool());
    EXPECT_EQ(testsupport::readFile(path("full/data.txt")), "new data");
}

TEST_F(PendantFilesDaemon, ADownloadWhoseCopyCannotBeWrittenAnswersNofile)
{
    start();
    daemontest::FullDisk disk;
    if (!disk.mount(path("full"), 128)) GTEST_SKIP() << "no tmpfs mount (needs root)";
    const std::string content(40 * 1024, 'd');
    // The file is written in full before the disk is filled. The source is then whole and
    // readable, and only the copy made for the transfer finds no room.
    ASSERT_TRUE(testsupport::writeFile(path("full/big.bin"), content));
    disk.fill();
    Json::Value answer;
    std::vector<std::string> packets;
    EXPECT_FALSE(files.download("full/big.bin", packets, &answer));
    EXPECT_EQ(answer["answer"].asString(), "nofile");
    EXPECT_EQ(answer["size"].asInt(), 0);
    EXPECT_EQ(testsupport::readFile(path("full/big.bin")), content);
}

TEST_F(PendantFilesDaemon, AnUploadByPathGetsTheChecksOfAnUploadByName)
{
    start();
    const std::string controller = testsupport::readFile(path("config/controller.json"));
    // Three spellings of one path. A check that compared the name as text would let the second and
    // third past the rules for settings files.
    for (const char* name : {"config/controller.json", "./config/controller.json", "config/./controller.json"}) {
        SCOPED_TRACE(name);
        const size_t mark = pendant.count();
        EXPECT_FALSE(files.upload(name, "this is not JSON")["finish"].asBool());
        EXPECT_TRUE(hasMessage(pendant, mark, 0x2448));
        // This text is proper JSON with a well-formed version, but one newer than the controller
        // knows, so it is refused by its version and not by the parser.
        EXPECT_FALSE(files.upload(name, R"({"version":"9.9.9"})")["finish"].asBool());
        EXPECT_EQ(testsupport::readFile(path("config/controller.json")), controller);
    }
    // A craft file under a name of its own is a JSON file with its version too.
    EXPECT_FALSE(files.upload("craft/weld/extra.json", "[1,2]")["finish"].asBool());
    EXPECT_FALSE(daemontest::exists(path("craft/weld/extra.json")));
    // The program, a package's folder and transfer temporaries are no upload targets.
    for (const char* name : {"zyl.outTmp", "./zyl.out", "updatetmp/zyl.tar.gz", "config/controller.jsonTemp"}) {
        SCOPED_TRACE(name);
        Json::Value opened;
        files.upload(name, "x", &opened);
        // These names are turned down when the upload is opened, so no content is received. The
        // settings files above are opened and refused only at the end, once their content can be
        // read.
        EXPECT_EQ(opened["answer"].asString(), "empty");
    }
}

TEST_F(PendantFilesDaemon, UploadNamesWithALineFeedAreRefusedWithAMessage)
{
    start();
    for (const char* name : {"notes\n.txt", "config/a\nb.json", "tab\t.txt"}) {
        SCOPED_TRACE(name);
        const size_t mark = pendant.count();
        Json::Value opened;
        files.upload(name, "x", &opened);
        EXPECT_EQ(opened["answer"].asString(), "empty");
        EXPECT_TRUE(hasMessage(pendant, mark, 0x244B));
        // The member is escaped by the JSON writer, so the line feed or tab arrives as part of the
        // name and does not break the request. The local value hides the fixture's request(),
        // hence the this-> below.
        Json::Value request;
        request["name"] = name;
        request["size"] = 1;
        // A mark of its own keeps the message of the file channel's refusal from being counted for
        // the command channel's.
        const size_t mark6000 = pendant.count();
        EXPECT_EQ(this->request(0x5501, Json::FastWriter().write(request), 0x5502)["answer"].asString(), "empty");
        EXPECT_TRUE(hasMessage(pendant, mark6000, 0x244B));
    }
    for (const std::string& entry : testsupport::directoryEntries(m_root))
        EXPECT_EQ(entry.find_first_of("\n\t"), std::string::npos) << entry;
}

Json::Value ftpSettings(const std::string& password)
{
    Json::Value doc;
    doc["version"] = "1.0.0";
    // Four entries, of which only the first carries the given password, so the tests look for the
    // secret and its mask at index 0.
    for (int r = 0; r < 4; ++r) {
        Json::Value e;
        e["enable"] = false;
        e["serverIP"] = "127.0.0.1";
        e["username"] = "robot";
        e["password"] = r == 0 ? password : std::string();
        doc["remoteDataUpload"].append(e);
    }
    return doc;
}

mode_t modeOf(const std::string& file)
{
    struct stat st {};
    // A file that cannot be examined gives 0, which fails a comparison with 0600. The mask leaves
    // just the permission bits, without the file type.
    return ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST_F(PendantFilesDaemon, TheFtpPasswordIsServedMaskedAndEveryCopyIsTheOwnersOnly)
{
    ASSERT_EQ(::mkdir(path("config").c_str(), 0755), 0);
    ASSERT_TRUE(daemontest::writeJson(path("config/remoteDataUpload.json"), ftpSettings("s3cret-pw")));
    // The mode is set by hand because a newly written file gets its mode from the umask of whoever
    // runs the test. The file starts out private, and every later step must leave it so.
    ASSERT_EQ(::chmod(path("config/remoteDataUpload.json").c_str(), 0600), 0);
    start();
    std::vector<std::string> packets;
    ASSERT_TRUE(files.download("remoteDataUpload.json", packets));
    std::string served;
    for (const std::string& p : packets) served += p.substr(2);
    EXPECT_EQ(served.find("s3cret-pw"), std::string::npos) << served;
    EXPECT_NE(served.find("********"), std::string::npos) << served;

    // The copy the pendant keeps goes back as it was served: the stored password stays.
    EXPECT_TRUE(files.upload("remoteDataUpload.json", served)["finish"].asBool());
    Json::Value stored;
    ASSERT_TRUE(daemontest::readJson(path("config/remoteDataUpload.json"), stored));
    EXPECT_EQ(stored["remoteDataUpload"][0]["password"].asString(), "s3cret-pw");
    EXPECT_EQ(modeOf(path("config/remoteDataUpload.json")), 0600u);
    // Even while it is being received.
    ASSERT_EQ(files.request(0x5501, R"({"name":"remoteDataUpload.json","size":100})", 0x5502)["answer"].asString(),
              "yes");
    ASSERT_TRUE(files.send(0x5511, "{\"password\":"));
    // Sending data brings no answer to wait for, so the appearance of the temporary shows that the
    // controller has handled it.
    ASSERT_TRUE(
        daemontest::waitFor([&] { return daemontest::exists(path("config/remoteDataUpload.jsonTemp")); }, kFileWaitMs));
    EXPECT_EQ(modeOf(path("config/remoteDataUpload.jsonTemp")), 0600u);
    // Finishing with 12 of 100 bytes must fail. It also ends the open transfer before the next
    // upload begins.
    EXPECT_FALSE(files.request(0x5512, "", 0x5513)["finish"].asBool());
    // A new password from the pendant is taken, still for the owner only.
    EXPECT_TRUE(files.upload("remoteDataUpload.json", daemontest::compact(ftpSettings("other-pw")))["finish"].asBool());
    ASSERT_TRUE(daemontest::readJson(path("config/remoteDataUpload.json"), stored));
    EXPECT_EQ(stored["remoteDataUpload"][0]["password"].asString(), "other-pw");
    EXPECT_EQ(modeOf(path("config/remoteDataUpload.json")), 0600u);

    const std::string backUp = startupBackUp(m_root);
    ASSERT_FALSE(backUp.empty());
    const std::string copy = path("backUp/" + backUp + "/config/remoteDataUpload.json");
    // The backup's folder can be seen before its files have been copied, so finding its name is
    // not enough to read the mode of a file in it.
    ASSERT_TRUE(daemontest::waitFor([&] { return daemontest::exists(copy); }, kFileWaitMs));
    EXPECT_EQ(modeOf(copy), 0600u);
}

// Whatever name reaches a copy of the FTP settings, the password never leaves in the clear.
TEST_F(PendantFilesDaemon, EveryCopyOfTheFtpSettingsIsServedMasked)
{
    ASSERT_EQ(::mkdir(path("config").c_str(), 0755), 0);
    ASSERT_TRUE(daemontest::writeJson(path("config/remoteDataUpload.json"), ftpSettings("s3cret-pw")));
    // The same settings under another name, and a damaged copy set aside beside them.
    ASSERT_TRUE(daemontest::writeJson(path("config/ftp-old.json"), ftpSettings("s3cret-pw")));
    // The text is cut off before its closing brackets, so it cannot be parsed and the password in
    // it cannot be found as a member to mask. Such a copy has to be refused as a whole.
    ASSERT_TRUE(testsupport::writeFile(path("config/remoteDataUpload.json.damaged-1"),
                                       R"({"remoteDataUpload":[{"password":"s3cret-pw")"));
    start();
    const std::string backUp = startupBackUp(m_root);
    ASSERT_FALSE(backUp.empty());
    const std::string copy = "backUp/" + backUp + "/config/remoteDataUpload.json";
    ASSERT_TRUE(daemontest::waitFor([&] { return daemontest::exists(path(copy)); }, kFileWaitMs));

    struct Case {
        std::string name;
        bool served;  // false: refused, as no settings can be read from it
    };
    const Case cases[] = {
        {"remoteDataUpload.json", true},
        {"config/remoteDataUpload.json", true},
        {"./config/remoteDataUpload.json", true},
        {"config/./remoteDataUpload.json", true},
        {"config//remoteDataUpload.json", true},
        {"./././config/././remoteDataUpload.json", true},
        {copy, true},
        {"./" + copy, true},
        {"config/ftp-old.json", true},
        {"config/remoteDataUpload.json.damaged-1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> packets;
        Json::Value answer;
        const bool downloaded = files.download(c.name, packets, &answer);
        std::string served;
        for (const std::string& p : packets) served += p.substr(2);
        // The secret is looked for before the outcome is judged, so even packets sent ahead of a
        // refusal would be caught.
        EXPECT_EQ(served.find("s3cret-pw"), std::string::npos) << served;
        EXPECT_EQ(downloaded, c.served) << daemontest::compact(answer);
        if (!c.served) {
            EXPECT_EQ(answer["answer"].asString(), "nofile");
            continue;
        }
        const Json::Value doc = parse(served);
        EXPECT_EQ(doc["remoteDataUpload"][0]["password"].asString(), "********");
        // The user name must come through unchanged: masking touches the password and leaves the
        // rest of the document usable.
        EXPECT_EQ(doc["remoteDataUpload"][0]["username"].asString(), "robot");
    }
    // Other files are served byte for byte.
    std::vector<std::string> packets;
    ASSERT_TRUE(files.download("./config/controller.json", packets));
    std::string joined;
    for (const std::string& p : packets) joined += p.substr(2);
    EXPECT_EQ(joined, testsupport::readFile(path("config/controller.json")));
}

TEST_F(PendantFilesDaemon, StaleTransferFilesGoAtStartUpAndBackUpsLeaveTemporariesOut)
{
    // mkdir makes one level at a time, so craft has to come before craft/weld in this list.
    for (const char* folder : {"config", "updatetmp", "craft", "craft/weld"})
        ASSERT_EQ(::mkdir(path(folder).c_str(), 0755), 0);
    ASSERT_TRUE(testsupport::writeFile(path("config/global.jsonTemp"), "half an upload"));
    ASSERT_TRUE(testsupport::writeFile(path("craft/weld/weldcraft.jsonTemp"), "half an upload"));
    ASSERT_TRUE(testsupport::writeFile(path("updatetmp/zyl.tar.gz"), "a refused package"));
    start();
    // There is no wait here: the stale files must be gone by the time the start-up is reported as
    // done. The one below craft/weld shows that the search goes into subfolders.
    EXPECT_FALSE(daemontest::exists(path("config/global.jsonTemp")));
    EXPECT_FALSE(daemontest::exists(path("craft/weld/weldcraft.jsonTemp")));
    EXPECT_FALSE(daemontest::exists(path("updatetmp")));
    const std::string first = startupBackUp(m_root);
    ASSERT_FALSE(first.empty());
    EXPECT_FALSE(daemontest::exists(path("backUp/" + first + "/config/global.jsonTemp")));

    // Left while the controller runs, they stay out of the next backup.
    ASSERT_TRUE(testsupport::writeFile(path("config/modbusAddr.jsonTemp"), "in transfer"));
    ASSERT_TRUE(testsupport::writeFile(path("config/global.json.123.4.tmp"), "in a save"));
    ASSERT_TRUE(pendant.send(0x5061, ""));
    EXPECT_TRUE(waitForOutput("sandbox: reboot (not run)", kFileWaitMs)) << outputSinceLaunch();
    std::string reboot;
    for (const std::string& n : testsupport::directoryEntries(path("backUp")))
        if (n.rfind("reboot-", 0) == 0) reboot = n;
    ASSERT_FALSE(reboot.empty());
    // This makes the next two checks meaningful: the config folder was copied, so the missing
    // temporaries were left out on purpose.
    EXPECT_TRUE(daemontest::exists(path("backUp/" + reboot + "/config/controller.json")));
    EXPECT_FALSE(daemontest::exists(path("backUp/" + reboot + "/config/modbusAddr.jsonTemp")));
    EXPECT_FALSE(daemontest::exists(path("backUp/" + reboot + "/config/global.json.123.4.tmp")));
}

TEST_F(PendantFilesDaemon, APackageIsInstalledUnderTheControllersFoldersAndAShortVersionIsNoUpgrade)
{
    ASSERT_TRUE(testsupport::writeFile(path("zyl.out"), "running program"));
    start();
    const std::string program = "the next program";
    ASSERT_TRUE(testsupport::writeFile(path("next.bin"), program));
    const std::string md5 = getFileMd5(path("next.bin"));
    // None of these counts as newer. In 3.6.10 the last number is large, but the 6 before it
    // decides; 1 and 3.7 have too few parts, and x.y.z has no numbers at all.
    for (const char* version : {"1", "3.7", "3.6.10", "x.y.z"}) {
        SCOPED_TRACE(version);
        pendanttest::makeUpdatePackage(path("pkg.tar.gz"), updateInfo(md5, version));
        EXPECT_TRUE(files.upload("zyl.tar.gz", testsupport::readFile(path("pkg.tar.gz")))["finish"].asBool());
        const size_t mark = pendant.count();
        EXPECT_FALSE(files.upload("zyl.out", program)["finish"].asBool());
        EXPECT_TRUE(hasMessage(pendant, mark, 0x2446));
        EXPECT_EQ(testsupport::readFile(path("zyl.out")), "running program");
    }
    // The library lands in the controller's lib/, not the system's library folder.
    pendanttest::makeUpdatePackage(path("lib.tar.gz"), R"([("libmodbus.so","file","ELF lib")])");
    // A package without update information is installed as soon as it is received, with no program
    // upload to follow. The library is stored under the name libmodbus.so.5.
    EXPECT_TRUE(files.upload("zyl.tar.gz", testsupport::readFile(path("lib.tar.gz")))["finish"].asBool());
    EXPECT_EQ(testsupport::readFile(path("lib/libmodbus.so.5")), "ELF lib");
    EXPECT_FALSE(daemontest::exists(path("usr/lib/libmodbus.so.5")));
    // A refused package gives a message and leaves no folder behind.
    const size_t mark = pendant.count();
    EXPECT_FALSE(files.upload("zyl.tar.gz", "no archive at all")["finish"].asBool());
    EXPECT_TRUE(hasMessage(pendant, mark, 0x244A));
    EXPECT_FALSE(daemontest::exists(path("updatetmp")));
}

// A key pair made with the openssl tool, and a signature of file by the private key.
bool makeKey(const std::string& privatePem, const std::string& publicPem)
{
    // The public key is derived from the private key just written, so the second command runs only
    // if the first succeeded, and true means that both files exist.
    return std::system(("openssl genpkey -algorithm ed25519 -out '" + privatePem +
                        "' 2>/dev/null && openssl pkey -in '" + privatePem + "' -pubout -out '" + publicPem +
                        "' 2>/dev/null")
                           .c_str()) == 0;
}
std::string signature(const std::string& privatePem, const std::string& file)
{
    const std::string out = file + ".sig";
    // Ed25519 signs the message itself and not a digest made beforehand, which is why the tool
    // needs -rawin. The signature is written beside the signed file, so a second call for the same
    // file overwrites it; returning the bytes keeps both usable.
    if (std::system(("openssl pkeyutl -sign -inkey '" + privatePem + "' -rawin -in '" + file + "' -out '" + out +
                     "' 2>/dev/null")
                        .c_str()) != 0)
        return std::string();
    return testsupport::readFile(out);
}
// The tar member list for python: bytes given as a latin-1 text.
std::string pyBytes(const std::string& data)
{
    // Every byte is written as an escape of four characters, so a line feed becomes \x0a, and
    // quotes, backslashes or NULs in a signature cannot end the Python text early. The unsigned
    // loop variable keeps bytes from 0x80 up at two hex digits.
    std::string out = "'";
    char buf[8];
    for (unsigned char c : data) {
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        out += buf;
    }
    return out + "'";
}

TEST_F(PendantFilesDaemon, WithAKeyConfiguredOnlyAPackageSignedByItIsTaken)
{
    if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl tool";
    ASSERT_TRUE(testsupport::writeFile(path("zyl.out"), "running program"));
    start();
    ASSERT_TRUE(makeKey(path("key.pem"), path("config/update_key.pem")));
    ASSERT_TRUE(makeKey(path("other.pem"), path("other_pub.pem")));
    Json::Value ctl;
    ASSERT_TRUE(daemontest::readJson(path("config/controller.json"), ctl));
    // The key's path is relative to the controller's root. The setting is written while the
    // controller runs, and the refusals below expect it to count without a restart.
    ctl["softwareUpdate"]["publicKey"] = "config/update_key.pem";
    ASSERT_TRUE(daemontest::writeJson(path("config/controller.json"), ctl));

    const std::string program = "the signed program";
    ASSERT_TRUE(testsupport::writeFile(path("next.bin"), program));
    // The signature covers exactly these bytes. The same string is written to the file that is
    // signed and put into the package, so any change in spacing or order between the two would
    // make a good signature fail.
    const std::string info = R"({"zylMD5":")" + getFileMd5(path("next.bin")) + R"(","zylSyncVersion":"3.8.0"})";
    ASSERT_TRUE(testsupport::writeFile(path("updateInfo.json"), info));
    const std::string good = signature(path("key.pem"), path("updateInfo.json"));
    const std::string wrong = signature(path("other.pem"), path("updateInfo.json"));
    ASSERT_FALSE(good.empty());
    ASSERT_FALSE(wrong.empty());
    const std::string infoMember = R"(("updateInfo.json","file",')" + info + "')";
    auto sigMember = [](const std::string& sig) { return R"(("updateInfo.json.sig","bytes",)" + pyBytes(sig) + ")"; };
    const struct {
        const char* what;
        // The third row pairs a genuine signature with a different text. The last has nothing
        // signed in it and is refused here, although without a key the same kind of package is
        // installed.
        std::string members;
    } refused[] = {
        {"unsigned", "[" + infoMember + "]"},
        {"signed by another key", "[" + infoMember + "," + sigMember(wrong) + "]"},
        {"signature of other bytes", R"([("updateInfo.json","file",'{"zylMD5":"00"}'),)" + sigMember(good) + "]"},
        {"no update info", R"([("libmodbus.so","file","ELF lib")])"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        pendanttest::makeUpdatePackage(path("pkg.tar.gz"), c.members);
        const size_t mark = pendant.count();
        EXPECT_FALSE(files.upload("zyl.tar.gz", testsupport::readFile(path("pkg.tar.gz")))["finish"].asBool());
        EXPECT_TRUE(hasMessage(pendant, mark, 0x244A));
        EXPECT_FALSE(daemontest::exists(path("updatetmp")));
        EXPECT_FALSE(files.upload("zyl.out", program)["finish"].asBool()) << "nothing was announced";
        EXPECT_EQ(testsupport::readFile(path("zyl.out")), "running program");
    }
    // The key's setting cannot be changed through the file channel.
    Json::Value unkeyed = ctl;
    // An upload that drops the key setting or replaces the key file is refused, since either would
    // change what later packages are checked against.
    unkeyed.removeMember("softwareUpdate");
    EXPECT_FALSE(files.upload("controller.json", daemontest::compact(unkeyed))["finish"].asBool());
    EXPECT_FALSE(
        files.upload("config/update_key.pem", testsupport::readFile(path("other_pub.pem")))["finish"].asBool());

    // The accepted package comes last because it ends in a reboot. It carries the same information
    // as the unsigned one, so its success shows that the refusals came from the signature alone.
    pendanttest::makeUpdatePackage(path("pkg.tar.gz"), "[" + infoMember + "," + sigMember(good) + "]");
    EXPECT_TRUE(files.upload("zyl.tar.gz", testsupport::readFile(path("pkg.tar.gz")))["finish"].asBool());
    EXPECT_TRUE(files.upload("zyl.out", program)["finish"].asBool());
    EXPECT_EQ(testsupport::readFile(path("zyl.out")), program);
    EXPECT_TRUE(waitForOutput("sandbox: reboot (not run)", kFileWaitMs)) << outputSinceLaunch();
}

}  // namespace
