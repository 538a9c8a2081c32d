// The start-up upgrade through the daemon: a working directory holding every configuration
// file kind at its oldest version (tests/upgrade/oldest mirrors the working directory)
// starts with every file current; one file written by a newer software is reported to the
// pendant, and the robots then run against simulated drives.
#include <dirent.h>

#include <json/reader.h>
#include <json/value.h>
#include <sys/stat.h>
#include <algorithm>

#include <string>
#include <vector>

#include "daemon_fixture.h"
#include "robot_session.h"
#include "source_paths.h"
#include "upgrade/config_upgrade.h"
#include "upgrade/preset_upgrade.h"

namespace {

using daemontest::DaemonTest;
using daemontest::kCommandPort;
using daemontest::parse;

const std::string kOldest = std::string(ROBOT_SOURCE_DIR) + "/tests/upgrade/oldest";
constexpr const char* kVersionMismatchText = "配置文件版本不匹配";

void listFiles(const std::string& root, const std::string& relative, std::vector<std::string>& out)
{
    DIR* dir = ::opendir((root + "/" + relative).c_str());
    if (dir == nullptr) return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = relative.empty() ? name : relative + "/" + name;
        struct stat st {};
        if (::stat((root + "/" + path).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            listFiles(root, path, out);
        } else if (S_ISREG(st.st_mode)) {
            out.push_back(path);
        }
    }
    ::closedir(dir);
}

// The current version of the file kind a working-directory path belongs to; empty for none.
std::string currentVersionOf(const std::string& path)
{
    if (path.rfind(std::string(SERVO_PRESET_FOLDER) + "/", 0) == 0) return SERVO_PRESET_VERSION;
    for (const UpgradeDriver& d : upgradeDrivers()) {
        for (const ConfigFileKind& kind : d.files) {
            for (int slot = 1; slot <= 4; ++slot)
                if (configFilePath(kind, slot) == path) return kind.currentVersion;
        }
    }
    return std::string();
}

class UpgradeDaemon : public DaemonTest {
protected:
    // Copies every file of the oldest set into the working directory; their paths.
    std::vector<std::string> plantOldest()
    {
        std::vector<std::string> files;
        listFiles(kOldest, "", files);
        EXPECT_FALSE(files.empty());
        for (const std::string& file : files) {
            for (size_t at = file.find('/'); at != std::string::npos; at = file.find('/', at + 1))
                ::mkdir(path(file.substr(0, at)).c_str(), 0777);
            EXPECT_TRUE(testsupport::writeFile(path(file), testsupport::readFile(kOldest + "/" + file))) << file;
        }
        return files;
    }

    // The operator messages the pendant receives within timeoutMs after it connects.
    std::vector<Json::Value> messagesOnConnect(int timeoutMs)
    {
        std::vector<Json::Value> messages;
        pendanttest::PendantClient pendant;
        if (!pendant.connectWithin(kCommandPort, 30000)) {
            ADD_FAILURE() << "pendant port";
            return messages;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            const pendanttest::Frame f = pendant.readFrame();
            if (f.ok && (f.command == 0x2b03 || f.command == 0x2b04 || f.command == 0x2b05))
                messages.push_back(parse(f.data));
        }
        return messages;
    }
};

TEST_F(UpgradeDaemon, OldestFilesOfEveryKindAreCurrentAfterTheStart)
{
    const std::vector<std::string> planted = plantOldest();
    launchUntilStarted();
    const std::string log = logSinceLaunch();
    EXPECT_EQ(log.find(kVersionMismatchText), std::string::npos) << log;
    // The earlier weld pair has no kind of its own: the weld craft file is built from it.
    const std::vector<std::string> weldPair = {"craft/weld/weldequipment.json", "craft/weld/weldparameter.json"};
    std::vector<std::string> checked = {"craft/weld/weldcraft.json"};
    for (const std::string& file : planted) {
        if (std::find(weldPair.begin(), weldPair.end(), file) == weldPair.end()) checked.push_back(file);
    }
    for (const std::string& file : checked) {
        SCOPED_TRACE(file);
        const std::string current = currentVersionOf(file);
        ASSERT_FALSE(current.empty()) << "a planted file of no known kind";
        const Json::Value doc = parse(testsupport::readFile(path(file)));
        EXPECT_EQ(doc["version"], Json::Value(current));
    }
    for (const Json::Value& m : messagesOnConnect(3000)) EXPECT_NE(m["code"].asInt(), 0x4003) << m.toStyledString();
    stopDaemon();
}

TEST_F(UpgradeDaemon, ANewerRobotFileIsReportedAndTheRobotsRunWithoutServos)
{
    plantOldest();
    ASSERT_TRUE(testsupport::writeFile(path("config/Robot_A.json"), R"({"version":"2.4.7","robotType":"R_NULL"})"));
    launchUntilStarted();
    const std::string log = logSinceLaunch();
    EXPECT_NE(log.find(std::string("机器人1参数") + kVersionMismatchText), std::string::npos) << log;
    EXPECT_EQ(log.find("start EcMaster finish"), std::string::npos);
    EXPECT_NE(log.find("启动虚拟伺服任务。"), std::string::npos);

    bool reported = false;
    for (const Json::Value& m : messagesOnConnect(3000)) {
        if (m["code"].asInt() != 0x4003) continue;
        reported = true;
        EXPECT_EQ(m["kind"].asInt(), 2);
        EXPECT_EQ(m["param"], parse("[1]"));
        EXPECT_NE(m["data"].asString().find("机器人1参数"), std::string::npos) << m.toStyledString();
    }
    EXPECT_TRUE(reported);
    stopDaemon();
}

}  // namespace
