// The camera link against a scripted camera on loopback: connecting and listening, triggers
// and acknowledgements, answers split, echoed, refused or missing, and the protocol kinds.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "camera_peer_process.h"
#include "foundation/config/json_file.h"
#include "io/logical_io.h"
#include "temp_dir.h"
#include "vision/camera_link.h"
#include "vision/vision.h"
#include "wait_for.h"

namespace {

using testsupport::CameraPeerProcess;
using VisionSpace::CameraLink;
using VisionSpace::JobPosition;

// Binding to port 0 makes the kernel pick a free port. The socket is closed again before the
// return, so nothing reserves the number and it should be used soon. Returns 0 if the bind fails.
int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return 0;
    }
    // sin_port is still 0 after the bind; getsockname writes the chosen port into the address, in
    // network byte order.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Tests change the settings in memory through unit(), and build() or connectTo() then writes them
// to disk and makes the link. A change made after that call does not reach the link already built.
// In these tests getLinkState() gives 2 for a connected link and 1 for one that is not.
class CameraLinkPeer : public ::testing::Test {
protected:
    CameraLinkPeer() : dir(true)
    {
        VisionSpace::createConfigFile(VisionSpace::VISION_FILE);
        jsonutil::readJsonFile(VisionSpace::VISION_FILE, file);
        unit()["socket"]["IP"] = "127.0.0.1";
        // Long enough for the scripted delays; the test of the time-out itself lowers it to 1.
        unit()["protocol"]["timeOut"] = 20;
    }
    // The registry holds the link past the test's own pointer: its threads end with it here.
    ~CameraLinkPeer() override { VisionSpace::deleteVisionObj(0, 0); }
    // Returns a reference into file, so an assignment through it edits the settings to be written.
    // The index is 0u because a plain 0 could also mean a null key string to Json::Value.
    Json::Value& unit() { return file["vision"][0u]; }
    // Writes the settings and builds unit 0's link of robot 1 from them.
    std::shared_ptr<CameraLink> build()
    {
        // The order matters: the file is written first, reload() then brings it into unit 0's
        // parameters, and the link is created from those last.
        jsonutil::writeJsonFile(VisionSpace::VISION_FILE, file);
        VisionSpace::VisionParam* p = VisionSpace::getVisionParam(0, 0);
        p->reload();
        // The cast gives null if the settings produce an object of another type.
        auto link = std::dynamic_pointer_cast<CameraLink>(VisionSpace::createVisionObj(0, 0));
        return link;
    }
    // Points the link at the ports the camera process reports, then connects. Returns null if
    // there are none, so callers assert on the pointer before they use it.
    std::shared_ptr<CameraLink> connectTo(CameraPeerProcess& camera)
    {
        const std::vector<int> ports = camera.ports();
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a function
        // returning a pointer cannot do.
        EXPECT_FALSE(ports.empty());
        if (ports.empty()) return nullptr;
        unit()["socket"]["portOne"] = ports[0];
        // Only a camera started with two set reports a second port; otherwise portNum stays as the
        // file has it.
        if (ports.size() > 1) {
            unit()["socket"]["portTwo"] = ports[1];
            unit()["socket"]["portNum"] = 2;
        }
        auto link = build();
        link->initVision();
        EXPECT_EQ(link->getLinkState(), 2);
        return link;
    }
    // Builds the script for the camera process. A string in replies is one answer, an array is one
    // answer sent in parts. The result can still be edited before the camera starts, as the tests
    // that set partDelay or the client mode do.
    static Json::Value peer(const std::vector<Json::Value>& replies, bool two = false)
    {
        Json::Value s;
        s["mode"] = "server";
        s["two"] = two;
        for (const Json::Value& r : replies) s["replies"].append(r);
        return s;
    }
    // Searches the whole list, so the code counts even when other messages came after it.
    static bool raised(CameraLink& link, int code)
    {
        const std::vector<int> m = link.raisedMessages();
        return std::find(m.begin(), m.end(), code) != m.end();
    }

    // Declared before file and destroyed after the destructor's body, so the directory is still
    // there while the link is being deleted.
    testsupport::TempDir dir;
    Json::Value file;
};

TEST_F(CameraLinkPeer, ATriggerQueuesTheAnswerAndIsAcknowledged)
{
    CameraPeerProcess camera(dir.path(), peer({"100.5,200,30$"}));
    auto link = connectTo(camera);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->triggerVision(), 1);
    EXPECT_EQ(link->getPostionNumber(), 1);
    // The acknowledgement may reach the camera after triggerVision() has returned, so both texts
    // are awaited before they are compared.
    ASSERT_TRUE(camera.waitTexts(2, 10000));
    EXPECT_EQ(camera.texts(), (std::vector<std::string>{"TRG", "OK"}));
    JobPosition pos{};
    ASSERT_EQ(link->getPosition(pos), 1);
    // The answer 100.5,200,30 lands as x in element 7, y in 8 and the angle in 12, turned from 30
    // degrees into about 0.5236 radians. Element 9 stays 0, as the answer has no field for it.
    EXPECT_EQ(pos[0], 1.0);
    EXPECT_EQ(pos[7], 100.5);
    EXPECT_EQ(pos[8], 200.0);
    EXPECT_EQ(pos[9], 0.0);
    EXPECT_NEAR(pos[12], 30 * M_PI / 180, 1e-9);
    // The first call took the only target, so the second finds the queue empty and returns 0.
    EXPECT_EQ(link->getPosition(pos), 0);
    link->closeVision();
    EXPECT_EQ(link->getLinkState(), 1);
}

TEST_F(CameraLinkPeer, EchoesSplitAnswersAndFailFlags)
{
    struct Case {
        Json::Value reply;
        // How many TRG texts the camera must have received by the time a target is queued.
        size_t triggers;
    };
    // The camera first sends the trigger text back. The link has to pass over it and go on to the
    // real answer.
    Json::Value echo(Json::arrayValue);
    echo.append("TRG");
    echo.append("1,2,3$");
    // The cut falls inside the number 100.5, so the parts make sense only once they are joined.
    Json::Value split(Json::arrayValue);
    split.append("100.");
    split.append("5,200,30$");
    // NG is the fail flag: it queues nothing and makes the link trigger again, hence two triggers.
    const Case cases[] = {{echo, 1}, {split, 1}, {Json::Value("NG"), 2}};
    for (const Case& c : cases) {
        testsupport::TempDir sub;
        std::vector<Json::Value> replies{c.reply};
        // The second trigger needs an answer of its own, or the wait would find no target.
        if (c.triggers == 2) replies.push_back("5,6,7$");
        CameraPeerProcess camera(sub.path(), peer(replies));
        auto link = connectTo(camera);
        ASSERT_TRUE(link);
        EXPECT_EQ(link->triggerVision(), 1);
        EXPECT_EQ(link->getPostionNumber(), 1) << c.reply;
        // One text for each trigger plus the final OK: two for the echo and the split answer,
        // three for NG.
        ASSERT_TRUE(camera.waitTexts(c.triggers + 1, 10000));
        std::vector<std::string> texts = camera.texts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "TRG"), static_cast<long>(c.triggers)) << c.reply;
        // The parser raises 0x4360 for a text without its end mark, so it would show up here if
        // the first half of a split answer were judged alone.
        EXPECT_FALSE(raised(*link, 0x4360)) << c.reply;
        // The next round has a new camera on another port, so the old link is closed and taken out
        // of the registry before build() runs again.
        link->closeSocket();
        VisionSpace::deleteVisionObj(0, 0);
    }
}

TEST_F(CameraLinkPeer, NoAnswerEndsTheTriggerAtItsTimeOut)
{
    unit()["protocol"]["timeOut"] = 1;
    CameraPeerProcess camera(dir.path(), peer({""}));
    auto link = connectTo(camera);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->triggerVision(), VisionSpace::Vision::TRIGGER_TIMED_OUT);
    EXPECT_TRUE(raised(*link, 0x435D));
    EXPECT_EQ(link->getPostionNumber(), 0);
}

TEST_F(CameraLinkPeer, ThreeBadAnswersInARowEndTheWait)
{
    // All three belong to one reply, so a single trigger brings them in a row.
    Json::Value bad(Json::arrayValue);
    for (int i = 0; i < 3; ++i) bad.append("bad$");
    Json::Value s = peer({bad});
    // Keeps the parts apart in time, so that they arrive as three answers and not as one joined
    // text.
    s["partDelay"] = 0.3;
    CameraPeerProcess camera(dir.path(), s);
    auto link = connectTo(camera);
    ASSERT_TRUE(link);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link->triggerVision(), 1);
    // The bound lies below the fixture's timeOut of 20: the third bad answer has to end the wait,
    // not the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_TRUE(raised(*link, 0x4361));
    EXPECT_EQ(link->getPostionNumber(), 0);
    // Bad answers end the wait but leave the connection standing.
    EXPECT_EQ(link->getLinkState(), 2);
}

TEST_F(CameraLinkPeer, ARefusedConnectionLeavesTheLinkClosed)
{
    // Nothing listens on this port any more, so the connection is refused at once.
    unit()["socket"]["portOne"] = freeLoopbackPort();
    auto link = build();
    link->initVision();
    EXPECT_EQ(link->getLinkState(), 1);
    EXPECT_TRUE(raised(*link, 0x4359));
    // The result is 1 even without a connection, so it does not prove that an answer came; the
    // number of queued positions does.
    EXPECT_EQ(link->triggerVision(), 1);
}

TEST_F(CameraLinkPeer, ListeningForTheCamera)
{
    // Both sides need the number before either starts, so it cannot be left to the listening side
    // to choose.
    const int port = freeLoopbackPort();
    // With server set to false the link is the side that listens and the camera the one that
    // connects.
    unit()["socket"]["server"] = false;
    unit()["socket"]["portOne"] = port;
    unit()["socket"]["allowedPeer"] = "127.0.0.1";
    Json::Value s = peer({"7,8,9$"});
    s["mode"] = "client";
    s["port"] = port;
    CameraPeerProcess camera(dir.path(), s);
    auto link = build();
    link->initVision();
    ASSERT_EQ(link->getLinkState(), 2);
    EXPECT_EQ(link->triggerVision(), 1);
    EXPECT_EQ(link->getPostionNumber(), 1);
    link->closeVision();
    EXPECT_EQ(link->getLinkState(), 1);
}

TEST_F(CameraLinkPeer, TwoPortsTriggerOnTheSecondAndAnswerOnTheFirst)
{
    CameraPeerProcess camera(dir.path(), peer({"4,5,6$"}, true));
    auto link = connectTo(camera);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->triggerVision(), 1);
    EXPECT_EQ(link->getPostionNumber(), 1);
    ASSERT_TRUE(camera.waitTexts(2, 10000));
    // Trigger and acknowledgement both go out on port two; the check below shows that the link
    // writes nothing to port one.
    EXPECT_EQ(camera.texts(2), (std::vector<std::string>{"TRG", "OK"}));
    EXPECT_TRUE(camera.texts(1).empty());
}

TEST_F(CameraLinkPeer, AdtechAndPalletKinds)
{
    // The customer name selects the protocol kind. This one reads fields split by spaces between
    // frameHeader and endMark: S 120.5 80 90 E gives x 120.5, y 80 and 90 degrees, which is pi/2.
    file["customer"]["name"] = "adtech";
    unit()["protocol"]["frameHeader"] = "S";
    unit()["protocol"]["endMark"] = "E";
    unit()["protocol"]["singleTarget"] = false;
    {
        CameraPeerProcess camera(dir.path(), peer({"S 120.5 80 90 E"}));
        auto link = connectTo(camera);
        ASSERT_TRUE(link);
        EXPECT_EQ(link->triggerVision(), 1);
        JobPosition pos{};
        ASSERT_EQ(link->getPosition(pos), 1);
        EXPECT_EQ(pos[7], 120.5);
        EXPECT_EQ(pos[8], 80.0);
        EXPECT_NEAR(pos[12], M_PI / 2, 1e-9);
        link->closeSocket();
    }
    testsupport::TempDir sub;
    // The header S and end mark E set above are still in file, yet this kind finds its message
    // between BEGIN and END.
    file["customer"]["name"] = "quilo";
    CameraPeerProcess camera(sub.path(), peer({"BEGIN 1 A 100 200 50 END"}));
    auto link = connectTo(camera);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->triggerVision(), 1);
    EXPECT_EQ(link->getPostionNumber(), 1);
    ASSERT_TRUE(camera.waitTexts(2, 10000));
    // Entry 0 is the trigger. This kind acknowledges with its own text in place of OK.
    EXPECT_EQ(camera.texts()[1], "BEGIN SUCCEED END");
}

TEST_F(CameraLinkPeer, GarbageKeepsTheLinkUp)
{
    Json::Value junk(Json::arrayValue);
    // Holds no end mark, so it can never complete an answer; the valid one after it must still be
    // read under the same trigger.
    junk.append(std::string(5000, 'z'));
    junk.append("1,2,3$");
    Json::Value s = peer({junk});
    // Apart from the garbage by more than a split answer's wait.
    s["partDelay"] = 0.6;
    CameraPeerProcess camera(dir.path(), s);
    auto link = connectTo(camera);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->triggerVision(), 1);
    EXPECT_EQ(link->getPostionNumber(), 1);
    EXPECT_EQ(link->getLinkState(), 2);
}

TEST_F(CameraLinkPeer, ContinuousTriggersGoOnUntilStopped)
{
    unit()["trigger"]["triggerOnce"] = false;
    unit()["trigger"]["intervals"] = 100;
    CameraPeerProcess camera(dir.path(), peer({"1,2,3$"}));
    auto link = connectTo(camera);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->triggerVision(), 1);
    // At least one: later triggers may have queued more by the time this is read.
    EXPECT_GE(link->getPostionNumber(), 1);
    // The periodic trigger goes on after the wait returned.
    ASSERT_TRUE(camera.waitTexts(6, 20000));
    link->stopTriggerVision();
    // Gives a trigger already under way time to finish before the texts are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const size_t stopped = camera.texts().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // One late text is tolerated; a trigger still running would add more in this time.
    EXPECT_LE(camera.texts().size(), stopped + 1);
}

}  // namespace

namespace {

// A camera wired to a digital output: it answers a while after go(), whatever it is sent.
class WiredCamera {
public:
    // The socket listens before the thread starts, so port() is final once the constructor
    // returns. It stays 0 if any step fails, which the test checks.
    WiredCamera()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool bound = ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        socklen_t len = sizeof a;
        if (bound && ::listen(m_listen, 1) == 0 && ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
        // Serves a single connection and then ends.
        m_thread = std::thread([this] {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0) return;
            // Waits up to 2000 times 10 ms, about 20 s, for go(). After that it answers anyway, so
            // the thread cannot wait forever here.
            for (int i = 0; i < 2000 && !m_go.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The pulse comes first; the picture takes a moment.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const std::string answer = "11,22,33$";
            (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            char buffer[256];
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) m_received.fetch_add(1);
            ::close(fd);
        });
    }
    // The shutdown wakes a thread still blocked in accept(), and the socket is closed only after
    // the join, when the thread no longer uses it. A thread that has a connection ends when the
    // link closes its side, so the link has to go first.
    ~WiredCamera()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        if (m_thread.joinable()) m_thread.join();
        ::close(m_listen);
    }
    int port() const { return m_port; }
    void go() { m_go = true; }
    int received() const { return m_received.load(); }

private:
    int m_listen = -1;
    int m_port = 0;
    // Counts reads, not bytes or texts; the test only needs to know whether it is 0.
    std::atomic<int> m_received{0};
    std::atomic<bool> m_go{false};
    std::thread m_thread;
};

}  // namespace

TEST_F(CameraLinkPeer, AnIoPulseTriggersAndNoTextGoesToTheCamera)
{
    // 7 is neither of the levels a pulse writes, so any output that was touched shows.
    int outputs[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    ioLayerState().serialIoMode = SERIAL_IO_CUSTOM;
    // The I/O layer now writes into this local array, so it has to be reset before the array goes
    // out of scope.
    ioLayerState().customDo = outputs;
    ioLayerState().customDoCount = 8;
    {
        WiredCamera camera;
        ASSERT_NE(camera.port(), 0);
        unit()["socket"]["portOne"] = camera.port();
        unit()["trigger"]["triggerMode"] = 1;
        // Ports count from 1: port 3 is outputs[2].
        unit()["trigger"]["IOPort"] = 3;
        auto link = build();
        link->initVision();
        ASSERT_EQ(link->getLinkState(), 2);
        // Called before the trigger because triggerVision() waits for the answer. The camera's own
        // 300 ms delay lets the pulse come first.
        camera.go();
        EXPECT_EQ(link->triggerVision(), 1);
        JobPosition pos{};
        ASSERT_EQ(link->getPosition(pos), 1);
        EXPECT_EQ(pos[7], 11.0);
        EXPECT_EQ(pos[8], 22.0);
        link->closeVision();
        // With the test's pointer gone, the registry's is the one left, and deleting it there ends
        // the link.
        link.reset();
        // The link's threads end with it: the pulse is over.
        VisionSpace::deleteVisionObj(0, 0);
        EXPECT_EQ(camera.received(), 0);
    }
    // The pulse ended low on its own port and touched no other.
    EXPECT_EQ(outputs[2], 0);
    for (int i : {0, 1, 3, 4, 5, 6, 7}) EXPECT_EQ(outputs[i], 7) << i;
    resetIoLayer();
}

TEST_F(CameraLinkPeer, ATrackingCallTakesEveryQueuedTarget)
{
    unit()["protocol"]["singleTarget"] = false;
    // Without singleTarget the first number is the count: 2, then the triples 1,2,0 and 4,5,90.
    CameraPeerProcess camera(dir.path(), peer({"2,1,2,0,4,5,90$"}));
    auto link = connectTo(camera);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->triggerVision(), 1);
    ASSERT_EQ(link->getPostionNumber(), 2);
    std::vector<JobPosition> list;
    // Appends to the list and empties the queue in one call; with nothing queued it returns 0 and
    // leaves the list as it was.
    ASSERT_EQ(link->getTrackPos(list), 1);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0][7], 1.0);
    EXPECT_EQ(list[1][7], 4.0);
    EXPECT_EQ(list[1][8], 5.0);
    EXPECT_NEAR(list[1][12], M_PI / 2, 1e-9);
    // Taken: the queue is empty, a second call adds nothing.
    EXPECT_EQ(link->getPostionNumber(), 0);
    EXPECT_EQ(link->getTrackPos(list), 0);
    EXPECT_EQ(list.size(), 2u);
    link->closeVision();
    EXPECT_EQ(link->getTrackPos(list), 0);
    EXPECT_EQ(list.size(), 2u);
}

TEST_F(CameraLinkPeer, ALinkLostDuringATryPhotoEndsWithoutAReconnect)
{
    CameraPeerProcess camera(dir.path(), peer({"__DROP__"}));
    auto link = connectTo(camera);
    ASSERT_TRUE(link);
    link->m_tryPhotoMode = 1;
    EXPECT_EQ(link->triggerVision(), 1);
    // The loss is noticed apart from the trigger call, so the message and the state are polled
    // for.
    ASSERT_TRUE(testsupport::waitFor([&] { return raised(*link, 0x4364); }, 10000));
    EXPECT_TRUE(testsupport::waitFor([&] { return link->getLinkState() == 1; }, 10000));
    // 0x4359 is what a refused connection raises, so its absence shows that no failed reconnect
    // was reported.
    EXPECT_FALSE(raised(*link, 0x4359));
}
