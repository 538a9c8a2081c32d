// The 3D mouse on a pseudo-terminal pair with a script as the device: frames, ratios, the
// jog run, axis tagging and zero calibration.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "../robot/robot_file_fixture.h"
#include "foundation/config/controller_file.h"
#include "platform/paths.h"
#include "remote/three_d_mouse.h"
#include "remote_test_fixture.h"
#include "robot/robot_table.h"
#include "source_paths.h"
#include "wait_for.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the children
// inherit the environment.
extern char** environ;

using namespace remotetest;

namespace {

// Used for the name of the linked terminal and for the "Port" setting, which must agree or the
// mouse opens another path.
constexpr int MOUSE_PORT = 5;

// Builds a valid 16-byte frame as hex text. A channel is sent as 8192 plus its deflection, split
// into two 7-bit bytes: y 500 gives 8692 = 67 * 128 + 116, so 0x43 0x74. Deflections must stay
// within -8192 to 8191 to fit 14 bits.
std::string frameHex(int x, int y, int z, int twist = 0)
{
    int values[6] = {8192, 8192 + z, 8192, 8192 + y, 8192 + twist, 8192 + x};
    // Data and checksum bytes stay below 0x80, so the start byte 0x96 and the end byte 0x8D cannot
    // occur among them.
    uint8_t b[16] = {0x96};
    for (int i = 0; i < 6; ++i) {
        b[1 + 2 * i] = static_cast<uint8_t>(values[i] / 128);
        b[2 + 2 * i] = static_cast<uint8_t>(values[i] % 128);
    }
    // The checksum covers the start byte and the twelve data bytes. At rest that is 150 + 6 * 64 =
    // 534 = 4 * 128 + 22, sent as 0x04 0x16.
    int sum = 0;
    for (int i = 0; i <= 12; ++i) sum += b[i];
    sum &= 0x3FFF;
    b[13] = static_cast<uint8_t>(sum / 128);
    b[14] = static_cast<uint8_t>(sum % 128);
    b[15] = 0x8D;
    std::string hex;
    // Two digits and the terminating null that snprintf writes.
    char two[3];
    for (uint8_t v : b) {
        std::snprintf(two, sizeof two, "%02x", v);
        hex += two;
    }
    return hex;
}

// Returns the child's pid, or 0 if it could not be started, which stop() accepts. The argument
// list must not be empty, since argv[0] is the program; a name without a slash is searched for in
// PATH.
pid_t spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which stay alive through the call. The cast is
    // needed because the interface takes char* without const.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waiting after the signal reaps the child, so no zombie stays behind. Clearing pid makes a second
// call harmless, as when a test stops the device before TearDown does.
void stop(pid_t& pid)
{
    // kill() with 0 or -1 would signal a whole group of processes, the test itself included.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = 0;
}

// Records what the mouse asks of the jog. Calls may come from the mouse's thread while the test
// reads, so the single values are atomic and the lists are guarded by lock.
class FakeJog : public ThreeDMouseJog {
public:
    // The tests use 3 as the state in which frames are streamed and 1 to interrupt the stream.
    std::atomic<int> servo{3};
    std::atomic<bool> idle{true};
    std::mutex lock;
    // Pairs of axis index and direction. The index counts from 0, so an axis tagged 2 appears as
    // 1.
    std::vector<std::pair<int, int>> moves;
    std::vector<std::pair<int, double>> ratios;
    std::atomic<int> refreshes{0};
    std::atomic<int> teachTypeZero{0};
    int servoState() override { return servo.load(); }
    int axisCount() override { return 6; }
    bool jogIdle() override { return idle.load(); }
    void setJogIdle(bool i) override { idle = i; }
    void setJogRatio(int index, double r) override
    {
        std::lock_guard<std::mutex> g(lock);
        ratios.emplace_back(index, r);
    }
    void dotMove(int index, int direction) override
    {
        std::lock_guard<std::mutex> g(lock);
        moves.emplace_back(index, direction);
    }
    void startKeepAlive() override {}
    void setKeepAliveTicks(int ticks) override
    {
        // Setting the ticks back to 0 is what keeps a running jog alive, so just these calls are
        // counted as refreshes.
        if (ticks == 0) ++refreshes;
    }
    void setTeachType(int type) override
    {
        if (type == 0) ++teachTypeZero;
    }
};

// socat joins two pseudo-terminals: the mouse opens m_line as its serial port and the Python
// script opens m_dev as the device. Settings go through the controller file, and replies are read
// from the pendant in bed.
class MouseLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The prefix is process-wide, so it is saved here and restored in TearDown for the tests
        // that follow.
        m_oldPrefix = sys::paths().serialPrefix;
        sys::paths().serialPrefix = bed.dir.path() + "/ttyS";
        m_line = bed.dir.file("ttyS" + std::to_string(MOUSE_PORT));
        m_dev = bed.dir.file("dev");
        m_socat = spawn({"socat", "pty,raw,echo=0,link=" + m_line, "pty,raw,echo=0,link=" + m_dev});
        ASSERT_GT(m_socat, 0);
        // The links appear some time after socat starts, and opening them earlier would fail.
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return testsupport::fileExists(m_line) && testsupport::fileExists(m_dev); }, 10000));
        // This extra descriptor keeps the line open when the mouse closes its own. Without it the
        // last close would hang up the terminal and could end socat before the mouse opens the
        // port again.
        m_hold = ::open(m_line.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        installThreeDMouseJog(&jog);
        ControllerState::get().m_startupError.store(0);
        settings([](Json::Value& m) {
            m["enable"] = true;
            m["Port"] = MOUSE_PORT;
            m["yTagged"] = 2;
            m["xTagged"] = 1;
            m["zTagged"] = 3;
        });
    }
    void TearDown() override
    {
        stop(m_device);
        if (m_hold >= 0) ::close(m_hold);
        stop(m_socat);
        // jog is a member of the fixture and about to be destroyed, so the global pointer to it
        // must be dropped.
        installThreeDMouseJog(nullptr);
        sys::paths().serialPrefix = m_oldPrefix;
    }
    // Reads the whole controller file, lets change() edit the "3DMouse" part and writes everything
    // back, so other settings are kept. A missing or unreadable file is created first. A mouse
    // that is already running has to be told to read its parameters again.
    template <typename F>
    void settings(F change)
    {
        Json::Value root;
        jsonutil::readJsonFile(CONTROLLER_FILE_PATH, root);
        if (!root.isObject()) {
            createControllerFile(CONTROLLER_FILE_PATH);
            jsonutil::readJsonFile(CONTROLLER_FILE_PATH, root);
        }
        change(root["3DMouse"]);
        jsonutil::writeJsonFile(CONTROLLER_FILE_PATH, root);
    }
    Json::Value mouseFile()
    {
        Json::Value root;
        jsonutil::readJsonFile(CONTROLLER_FILE_PATH, root);
        return root["3DMouse"];
    }
    // Starts the script and returns once its log begins with "ready". An old log would satisfy
    // this wait at once, so it must be removed before a second start in the same test, and the
    // earlier device stopped, since m_device holds one pid.
    void device(std::vector<std::string> extra, double seconds = 30.0)
    {
        std::vector<std::string> args = {"/usr/bin/python3",
                                         std::string(ROBOT_SOURCE_DIR) + "/tests/remote/data/mouse_device.py",
                                         m_dev,
                                         bed.dir.file("device.log"),
                                         "--seconds",
                                         std::to_string(seconds)};
        args.insert(args.end(), extra.begin(), extra.end());
        m_device = spawn(args);
        ASSERT_GT(m_device, 0);
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return testsupport::readFile(bed.dir.file("device.log")).find("ready") == 0; }, 10000));
    }
    // Bytes the device received, as hex lines.
    std::string received() { return testsupport::readFile(bed.dir.file("device.log")); }
    std::vector<int> codes() { return bed.pendant.codes(); }
    bool hasCode(int code)
    {
        for (int c : codes())
            if (c == code) return true;
        return false;
    }
    std::vector<std::string> frames() { return bed.pendant.frames(); }

    RemoteBed bed;
    FakeJog jog;
    std::string m_oldPrefix, m_line, m_dev;
    pid_t m_socat = 0, m_device = 0;
    int m_hold = -1;
};

}  // namespace

TEST(ThreeDMouseProtocol, DecodesTheDocumentedFrames)
{
    // 0x40 0x00 is 64 * 128 = 8192, the rest position, which decodes to 0.
    const uint8_t rest[16] = {0x96, 0x40, 0, 0x40, 0, 0x40, 0, 0x40, 0, 0x40, 0, 0x40, 0, 0x04, 0x16, 0x8D};
    ThreeDMouseFrame f;
    ASSERT_TRUE(decodeThreeDMouseFrame(rest, 16, f));
    EXPECT_EQ(f.x, 0);
    EXPECT_EQ(f.y, 0);
    // The channel changes from 0x40 0x00 to 0x43 0x74, which adds 3 + 116 to the sum: 534 + 119 =
    // 653 = 5 * 128 + 13, hence 0x05 0x0D.
    const uint8_t y500[16] = {0x96, 0x40, 0, 0x40, 0, 0x40, 0, 0x43, 0x74, 0x40, 0, 0x40, 0, 0x05, 0x0D, 0x8D};
    ASSERT_TRUE(decodeThreeDMouseFrame(y500, 16, f));
    EXPECT_EQ(f.y, 500);
    uint8_t bad[16];
    std::copy(rest, rest + 16, bad);
    // One off in the low checksum byte. The next two refusals are a frame one byte short and a
    // wrong end byte.
    bad[14] = 0x17;
    EXPECT_FALSE(decodeThreeDMouseFrame(bad, 16, f));
    EXPECT_FALSE(decodeThreeDMouseFrame(rest, 15, f));
    std::copy(rest, rest + 16, bad);
    bad[15] = 0x8C;
    EXPECT_FALSE(decodeThreeDMouseFrame(bad, 16, f));
}

TEST(ThreeDMouseProtocol, RatiosWithDefaultSensitivity)
{
    const struct {
        int v, sign;
        bool deflected;
        double ratio;
    } cases[] = {{234, 1, false, 0},       {235, 1, true, 0.0},    {306, 1, true, 0.0},
                 {400, 1, true, 0.4586},   {724, 1, true, 1.3536}, {-500, 1, true, -0.7943},
                 {-500, -1, true, 0.7348}, {-222, 1, false, 0},    {-223, 1, true, 0.0}};
    for (const auto& c : cases) {
        // A value no case expects, so a ratio left unwritten is noticed. It is checked for
        // deflected channels alone.
        double r = 99;
        EXPECT_EQ(threeDMouseRatio(c.v, 128, c.sign, r), c.deflected) << c.v;
        if (c.deflected) {
            EXPECT_NEAR(r, c.ratio, 1e-4) << c.v;
        }
    }
}

TEST_F(MouseLine, JogRunStartsRefreshesAndStopsOnClearedEnable)
{
    // y 724 and x 400 deflected together: y starts the jog, x only refreshes.
    device(
        {"--frames", frameHex(400, 724, 0) + "," + frameHex(400, 724, 0) + "," + frameHex(0, 0, 0), "--repeat-last"});
    initThreeDMouse();
    ThreeDMouse* m = threeDMouse();
    ASSERT_NE(m, nullptr);
    // idle is true from the beginning, so it proves nothing by itself; the two refreshes show that
    // a jog has really been under way.
    ASSERT_TRUE(testsupport::waitFor([&] { return jog.idle.load() && jog.refreshes.load() >= 2; }, 20000));
    {
        // The mouse is still running and may add to the lists.
        std::lock_guard<std::mutex> g(jog.lock);
        ASSERT_FALSE(jog.moves.empty());
        EXPECT_EQ(jog.moves.front(), std::make_pair(1, 1));  // yTagged 2, ratio 1.35
    }
    settings([](Json::Value& s) { s["enable"] = false; });
    // settings() changed just the file; this call makes the mouse take up the cleared enable.
    threeDMouseReadParams();
    ASSERT_TRUE(testsupport::waitFor([&] { return m->controlState.load() == -1; }, 20000));
    // The device script records what reaches it on its own time.
    EXPECT_TRUE(testsupport::waitFor([&] { return received().find("af") != std::string::npos; }, 20000));
    // The run marks itself ended before it hands the teach type back, so both are waited for.
    const std::string teachTypeFrame = std::to_string(0x2106) + " {\"teachType\":0}\n";
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            const std::vector<std::string> f = frames();
            return !f.empty() && f.back() == teachTypeFrame;
        },
        20000));
    EXPECT_EQ(jog.teachTypeZero.load(), 1);
    // Settings and tags kept; a second init while disabled starts nothing.
    initThreeDMouse();
    EXPECT_EQ(m->controlState.load(), -1);
}

TEST_F(MouseLine, BadFrameEndsTheRunAndDisablesTheMouse)
{
    std::string bad = frameHex(0, 0, 0);
    // Two digits stand for a byte, so digit 28 is the first of byte 14, the low checksum byte:
    // 0x16 becomes 0xf6.
    bad[28] = 'f';  // checksum
    device({"--frames", bad});
    ThreeDMouse mouse;
    mouse.controlState = 1;
    // Called directly, the run stays on the test's thread and returns once it has ended, so the
    // results can be checked at once.
    mouse.controlRun();
    EXPECT_TRUE(hasCode(0x432B));
    EXPECT_TRUE(testsupport::waitFor([&] { return received().find("af") != std::string::npos; }, 20000));
    EXPECT_FALSE(mouseFile()["enable"].asBool());
    EXPECT_EQ(mouse.controlState.load(), -1);
    EXPECT_EQ(frames().back(), std::to_string(0x2106) + " {\"teachType\":0}\n");
}

TEST_F(MouseLine, ShortFrameAndWrongStartAckEndTheRun)
{
    // The wrong answer to the start command ends the run with the same code and the same cleared
    // enable as a bad frame.
    device({"--start-ack", "ae00"});
    ThreeDMouse mouse;
    mouse.controlRun();
    EXPECT_TRUE(hasCode(0x432B));
    EXPECT_FALSE(mouseFile()["enable"].asBool());
}

TEST_F(MouseLine, PortThatCannotOpenDisablesAndNotifies)
{
    // No ttyS99999 exists in the test's directory, so opening the port fails.
    settings([](Json::Value& s) { s["Port"] = 99999; });
    ThreeDMouse mouse;
    mouse.controlRun();
    EXPECT_TRUE(hasCode(0x432B));
    EXPECT_FALSE(mouseFile()["enable"].asBool());
    const std::vector<std::string> f = frames();
    ASSERT_GE(f.size(), 2u);
    // The settings frame is the last but one, which is why the size is asserted first. rfind()
    // from position 0 tests the beginning only, so fields after "enable" are not compared.
    EXPECT_EQ(f[f.size() - 2].rfind(std::to_string(0x7303) + " {\"ABC\":4,\"enable\":false", 0), 0u) << f[f.size() - 2];
}

TEST_F(MouseLine, ServoOffStopsStreamingAndReopensWhenRunning)
{
    device({"--frames", frameHex(0, 0, 0), "--repeat-last"});
    ThreeDMouse mouse;
    // controlRun() blocks until the mouse is disabled, so it needs a thread of its own while the
    // servo state changes.
    std::thread run([&] { mouse.controlRun(); });
    ASSERT_TRUE(testsupport::waitFor([&] { return received().find("ae") != std::string::npos; }, 20000));
    jog.servo = 1;
    ASSERT_TRUE(testsupport::waitFor([&] { return received().find("af") != std::string::npos; }, 20000));
    jog.servo = 3;
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            const std::string r = received();
            // Looks for a start command after the first stop command. If there is no "af" yet, the
            // search begins at npos and finds nothing.
            return r.find("ae", r.find("af")) != std::string::npos;
        },
        20000));
    // Clearing the member ends the run without a failure: no code is sent and the file stays
    // enabled.
    mouse.enable = false;
    run.join();
    EXPECT_FALSE(hasCode(0x432B));
    EXPECT_TRUE(mouseFile()["enable"].asBool());
}

// The first frame, with 100, 150 and 160, must tag nothing, while 161 in the second case is
// enough. On equal size y is taken before x, and x before z. The third case shows that a negative
// deflection is stored as sign -1.
TEST_F(MouseLine, TaggingPicksTheDominantChannel)
{
    const struct {
        int x, y, z, axis;
        const char* key;
        int sign;
    } cases[] = {{-200, 200, 0, 1, "yTagged", 1}, {161, 0, -161, 2, "xTagged", 1}, {0, 0, -300, 3, "zTagged", -1}};
    for (const auto& c : cases) {
        // The fixture's tags and those of the case before would otherwise already occupy the
        // channels.
        settings([](Json::Value& s) {
            s["xTagged"] = 0;
            s["yTagged"] = 0;
            s["zTagged"] = 0;
        });
        device({"--frames", frameHex(100, 150, 160) + "," + frameHex(c.x, c.y, c.z)}, 4.0);
        ThreeDMouse mouse;
        mouse.enable = true;
        mouse.axis = c.axis;
        mouse.tagState = 1;
        mouse.tagRun();
        EXPECT_EQ(mouseFile()[c.key].asInt(), c.axis) << c.key;
        const int sign = std::string(c.key) == "yTagged"   ? mouse.signY.load()
                         : std::string(c.key) == "xTagged" ? mouse.signX.load()
                                                           : mouse.signZ.load();
        EXPECT_EQ(sign, c.sign) << c.key;
        EXPECT_TRUE(hasCode(0x432D));
        const std::string flags = frames().back();
        EXPECT_NE(flags.find(std::string("\"") + c.key + "\":1"), std::string::npos) << flags;
        // The device goes first and its log after it, so that the next device() waits for a new
        // "ready".
        stop(m_device);
        ::unlink(bed.dir.file("device.log").c_str());
    }
}

TEST_F(MouseLine, TaggingFailureReplies)
{
    settings([](Json::Value& s) {
        s["xTagged"] = 1;
        s["yTagged"] = 0;
        s["zTagged"] = 3;
    });
    device({"--start-ack", "0000"}, 4.0);
    ThreeDMouse mouse;
    mouse.enable = true;
    mouse.axis = 2;
    mouse.tagState = 1;
    mouse.tagRun();
    EXPECT_TRUE(hasCode(0x432C));
    EXPECT_EQ(frames().back(), std::to_string(0x7309) + " {\"xTagged\":1,\"yTagged\":2,\"zTagged\":3}\n");
    // An axis number outside the three channels, with the mouse disabled, is answered with a null
    // body.
    mouse.axis = 5;
    mouse.enable = false;
    mouse.tagRun();
    EXPECT_EQ(frames().back(), std::to_string(0x7309) + " null\n");
}

TEST_F(MouseLine, PageBackCancelsTagging)
{
    // The device repeats the rest position, so no channel is ever tagged and the run goes on until
    // it is cancelled.
    device({"--frames", frameHex(0, 0, 0), "--repeat-last"}, 4.0);
    ThreeDMouse mouse;
    mouse.enable = true;
    mouse.axis = 1;
    mouse.tagState = 1;
    std::thread run([&] { mouse.tagRun(); });
    ASSERT_TRUE(testsupport::waitFor([&] { return received().find("ae") != std::string::npos; }, 20000));
    // Set after the start command has arrived, so the cancel meets a tagging in progress. The run
    // clears the flag itself, or the next tagging would be cancelled at once.
    mouse.pageBack = 1;
    run.join();
    EXPECT_TRUE(hasCode(0x432E));
    EXPECT_EQ(mouse.pageBack.load(), 0);
    EXPECT_EQ(mouse.tagState.load(), -1);
}

// Success returns 1, stores zeroTagged as 1 and reports it. With the mouse disabled the result is
// -1, and the pendant gets a code and a frame with zeroTagged 2.
TEST_F(MouseLine, ZeroCalibration)
{
    device({}, 4.0);
    ThreeDMouse mouse;
    EXPECT_EQ(mouse.zeroCalibrate(), 1);
    EXPECT_EQ(mouseFile()["zeroTagged"].asInt(), 1);
    EXPECT_EQ(frames().back(), std::to_string(0x7306) + " {\"zeroTagged\":1}\n");
    settings([](Json::Value& s) { s["enable"] = false; });
    EXPECT_EQ(mouse.zeroCalibrate(), -1);
    EXPECT_TRUE(hasCode(0x432B));
    EXPECT_EQ(frames().back(), std::to_string(0x7306) + " {\"zeroTagged\":2}\n");
}

TEST_F(MouseLine, ZeroCalibrationWithoutAcknowledgementFails)
{
    device({"--zero-ack", "0000"}, 4.0);
    ThreeDMouse mouse;
    // Unlike the disabled case, a missing acknowledgement sends no frame, so the count has to stay
    // the same and the return value alone tells of the failure.
    const size_t before = frames().size();
    EXPECT_EQ(mouse.zeroCalibrate(), -1);
    EXPECT_EQ(frames().size(), before);
    EXPECT_EQ(mouseFile()["zeroTagged"].asInt(), 0);
}

namespace {

class ControllerMouseJog : public robottest::RobotFileTest {
protected:
    // Takes the robot out of the global table so that later tests do not find it.
    ~ControllerMouseJog() override { installRobot(1, nullptr); }
};

}  // namespace

// The controller's own jog side: a channel's ratio becomes the current robot's jog command
// of that axis, which the jog calculation follows.
TEST_F(ControllerMouseJog, RatioBecomesTheCurrentRobotsJogCommand)
{
    const std::shared_ptr<Robot> r = readyRobot(robottest::configOf("A", 1, "R_GENERAL_6S", 1, 6));
    installRobot(1, r);
    ControllerState::get().m_robotNumber.store(1);
    ThreeDMouseJog jog;
    jog.setJogRatio(1, 0.4586);
    jog.setJogRatio(2, -0.7943);
    // Indexes below and above the axes must be ignored and not written outside the command list.
    jog.setJogRatio(-1, 1.0);
    jog.setJogRatio(1000, 1.0);
    std::vector<std::atomic<double>>& commands = r->jogState().jogCommand;
    EXPECT_DOUBLE_EQ(commands[1].load(), 0.4586);
    EXPECT_DOUBLE_EQ(commands[2].load(), -0.7943);
    EXPECT_DOUBLE_EQ(commands[0].load(), 0.0);
    // A ratio of zero is written like any other; skipping it would leave the axis at its last
    // command.
    jog.setJogRatio(1, 0.0);
    EXPECT_DOUBLE_EQ(commands[1].load(), 0.0);
    // Another current robot, without a robot object: nothing is written.
    ControllerState::get().m_robotNumber.store(2);
    // The command of robot 1 keeps its value, so the write follows the current robot number and
    // not the robot used last.
    jog.setJogRatio(2, 1.0);
    EXPECT_DOUBLE_EQ(commands[2].load(), -0.7943);
}
