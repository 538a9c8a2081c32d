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
#include "robot_session.h"

namespace {

using daemontest::DaemonTest;
using daemontest::parse;
using daemontest::PendantSession;
using pendanttest::FileClient;
using pendanttest::Frame;

using daemontest::kFileWaitMs;

class PendantFilesDaemon : public DaemonTest {
protected:
    void start()
    {
        launchUntilStarted();
        ASSERT_TRUE(pendant.connect(30000));
        ASSERT_TRUE(files.connect(daemontest::kFilePort, 30000));
    }
    // Sends a command-channel request and waits for its answer.
    Json::Value request(uint16_t code, const std::string& data, uint16_t answer)
    {
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(code, data));
        Json::Value out;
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
    for (const std::string& p : packets) joined += p.substr(2);
    EXPECT_EQ(joined, testsupport::readFile(path("config/controller.json")));

    EXPECT_TRUE(files.upload("eni-ab.xml", "<EtherCATConfig/>")["finish"].asBool());
    EXPECT_EQ(testsupport::readFile(path("eni/eni-ab.xml")), "<EtherCATConfig/>");

    Json::Value refused;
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

    ASSERT_TRUE(testsupport::writeFile(path("config/marker.txt"), "after the backup"));
    for (const char* refused : {R"({"backUpOneName":"nothere"})", R"({"backUpOneName":"../config"})",
                                R"({"backUpOneName":""})", R"({"backUpOneName":"."})"}) {
        SCOPED_TRACE(refused);
        const size_t mark = pendant.count();
        EXPECT_FALSE(request(0x5067, refused, 0x5068)["success"].asBool());
        const std::vector<int> codes = messagesSince(mark);
        EXPECT_NE(std::find(codes.begin(), codes.end(), 0x4355), codes.end());
    }
    EXPECT_TRUE(daemontest::exists(path("config/marker.txt")));
    EXPECT_EQ(outputSinceLaunch().find("sandbox: reboot"), std::string::npos);

    EXPECT_TRUE(request(0x5067, R"({"backUpOneName":")" + name + R"("})", 0x5068)["success"].asBool());
    EXPECT_TRUE(waitForOutput("sandbox: reboot (not run)", kFileWaitMs)) << outputSinceLaunch();
    EXPECT_FALSE(daemontest::exists(path("config/marker.txt")));
    EXPECT_TRUE(daemontest::exists(path("config/controller.json")));
    // The command channel is closed for good, as before a restart.
    pendanttest::PendantClient probe;
    EXPECT_TRUE(daemontest::waitFor([&] { return !probe.connect(daemontest::kCommandPort); }, kFileWaitMs));
}

TEST_F(PendantFilesDaemon, AFactoryResetRemovesExactlyTheSettingsOnceTheyAreBackedUp)
{
    start();
    ASSERT_FALSE(startupBackUp(m_root).empty());
    ASSERT_EQ(::mkdir(path("preset").c_str(), 0755) == 0 || daemontest::exists(path("preset")), true);
    ::mkdir(path("preset/servo").c_str(), 0755);
    ::mkdir(path("preset/robot").c_str(), 0755);
    ASSERT_TRUE(testsupport::writeFile(path("preset/servo/pre_servo_1.json"), "{}"));
    ASSERT_TRUE(pendant.send(0x5064, ""));
    EXPECT_TRUE(waitForOutput("sandbox: reboot (not run)", kFileWaitMs)) << outputSinceLaunch();
    EXPECT_TRUE(waitForLog("控制器恢复出厂设置，删除文件：config=config,craft=craft,job=job,variant=variant", 1000));
    for (const char* gone : {"config", "craft", "job", "variant", "preset/servo"})
        EXPECT_FALSE(daemontest::exists(path(gone))) << gone;
    for (const char* kept : {"preset/robot", "log/logInfo.0", "eni"})
        EXPECT_TRUE(daemontest::exists(path(kept))) << kept;
    std::string reboot;
    for (const std::string& n : testsupport::directoryEntries(path("backUp")))
        if (n.rfind("reboot-", 0) == 0) reboot = n;
    ASSERT_FALSE(reboot.empty());
    EXPECT_TRUE(daemontest::exists(path("backUp/" + reboot + "/config/controller.json")));
}

TEST_F(PendantFilesDaemon, ARebootBacksUpFirstAndAnEmptyListHasNoKeys)
{
    start();
    ASSERT_FALSE(startupBackUp(m_root).empty());
    std::string cmd = "rm -rf '" + path("backUp") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const Json::Value empty = request(0x5065, "", 0x5066);
    EXPECT_TRUE(empty.isObject() && empty.empty()) << empty.toStyledString();

    ASSERT_TRUE(pendant.send(0x5061, ""));
    EXPECT_TRUE(waitForOutput("sandbox: reboot (not run)", kFileWaitMs)) << outputSinceLaunch();
    EXPECT_TRUE(waitForLog("控制器即将重启", 1000));
    const std::vector<std::string> made = testsupport::directoryEntries(path("backUp"));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].rfind("reboot-", 0), 0u) << made[0];
}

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
    EXPECT_TRUE(waitForOutput("sandbox: shell command (not run): ifup eth1", kFileWaitMs)) << outputSinceLaunch();
    EXPECT_NE(outputSinceLaunch().find("sandbox: shell command (not run): ifdown eth1"), std::string::npos);
    const Json::Value after = request(0x4302, "", 0x4303);
    EXPECT_EQ(after["network"][1]["address"].asString(), "10.0.0.9");
    EXPECT_EQ(after["network"][1]["gateway"].asString(), "10.0.0.1");
    EXPECT_EQ(after["network"][1]["dns"].asString(), "8.8.8.8");
    EXPECT_EQ(after["network"][0]["address"].asString(), "192.168.1.10");
    if (std::system("command -v ifquery >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("ifquery -i '" + file + "' eth1 >/dev/null").c_str()), 0);
    }
}

std::string updateInfo(const std::string& md5, const std::string& version)
{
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
    std::string upper = md5;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    // A downgrade is refused and the running program stays.
    pendanttest::makeUpdatePackage(path("old.tar.gz"), updateInfo(upper, "3.6.9"));
    EXPECT_TRUE(files.upload("zyl.tar.gz", testsupport::readFile(path("old.tar.gz")))["finish"].asBool());
    size_t mark = pendant.count();
    EXPECT_FALSE(files.upload("zyl.out", program)["finish"].asBool());
    EXPECT_TRUE(pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x2446; }, kFileWaitMs));
    EXPECT_EQ(testsupport::readFile(path("zyl.out")), "running program");

    pendanttest::makeUpdatePackage(path("new.tar.gz"), updateInfo(upper, "3.8.0"));
    EXPECT_TRUE(files.upload("zyl.tar.gz", testsupport::readFile(path("new.tar.gz")))["finish"].asBool());
    EXPECT_TRUE(files.upload("zyl.out", program)["finish"].asBool());
    EXPECT_EQ(testsupport::readFile(path("zyl.out")), program);
    EXPECT_TRUE(waitForOutput("sandbox: reboot (not run)", kFileWaitMs)) << outputSinceLaunch();
    EXPECT_TRUE(waitForLog("控制器程序已更新，即将重启", 1000));
    std::string upgrade;
    for (const std::string& n : testsupport::directoryEntries(path("backUp")))
        if (n.rfind("upgrade-", 0) == 0) upgrade = n;
    ASSERT_FALSE(upgrade.empty());
    EXPECT_EQ(testsupport::readFile(path("backUp/" + upgrade + "/zyl.out")), "running program")
        << "the backup holds the program it replaced";
}

}  // namespace
