// The pendant's file channel and system commands through the running controller (sandboxed:
// its power and interface commands only print): files moved on port 5000, backups, restore,
// reboot, factory reset and the network settings.
#include <dirent.h>
#include <json/value.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../pendant/file_client.h"
#include "robot_session.h"

namespace {

using daemontest::DaemonTest;
using daemontest::parse;
using daemontest::PendantSession;
using pendanttest::FileClient;
using pendanttest::Frame;

constexpr int kFilePort = 5000;
constexpr int kWaitMs = 15000;

[[maybe_unused]] std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

class PendantFilesDaemon : public DaemonTest {
protected:
    void start()
    {
        launchUntilStarted();
        ASSERT_TRUE(pendant.connect(30000));
        ASSERT_TRUE(files.connect(kFilePort, 30000));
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
            kWaitMs))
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

TEST_F(PendantFilesDaemon, FilesMoveOnPort5000InsideTheWorkingDirectoryOnly)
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

}  // namespace
