// The screwdriver as Modbus master of a pymodbus device on loopback (and on a pseudo
// terminal for RTU): program transfers with their scaling, the command handshake, actions with
// their outcome and abort, the results' messages, and the refusals of a link not in use.
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "../remote/test_modbus_peers.h"
#include "crafts/screwdriver.h"
#include "foundation/controller_state.h"
#include "platform/paths.h"
#include "source_paths.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace {

std::string screwPeerScript() { return std::string(ROBOT_SOURCE_DIR) + "/tests/crafts/peers/screwdriver_peer.py"; }

// The parser's result is dropped: an empty or unreadable text gives no members, and the helpers
// below then simply find no writes.
Json::Value parseText(const std::string& text)
{
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

// The test and the device process talk through two files. The control file tells the device how to
// behave and may be rewritten while it runs; the log file holds what the device received. The
// screwdriver is a single instance for the whole process, so it is reset around each test.
class ScrewdriverPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        Screwdriver::getInstance().reset();
        m_control = m_dir.file("control.json");
        m_log = m_dir.file("log.json");
    }
    void TearDown() override
    {
        // The master is reset before its device is stopped, so it is not left working against a
        // peer that has gone.
        Screwdriver::getInstance().reset();
        mbtest::stopProcess(m_pid);
    }
    void control(const std::string& json) { ASSERT_TRUE(testsupport::writeFile(m_control, json)); }
    // The device on a free loopback port, and the screwdriver as its master.
    void startTcp(bool enable = true, int role = 0)
    {
        m_port = mbtest::freeTcpPort();
        m_pid = mbtest::spawnProcess(
            {"/usr/bin/python3", screwPeerScript(), "tcp", std::to_string(m_port), m_control, m_log});
        // A failed ASSERT leaves only this helper, so the tests ask HasFatalFailure afterwards and
        // return themselves.
        ASSERT_GT(m_pid, 0);
        // This connection is a probe that shows the peer is listening before the master is
        // started. It is closed again at once, as the master opens its own.
        const int fd = mbtest::connectLoopback(m_port, 20000);
        ASSERT_GE(fd, 0) << "the peer did not listen";
        ::close(fd);
        ModbusSetting s;
        s.enable = enable;
        s.linkType = 2;
        s.role = role;
        s.ipAddress = "127.0.0.1";
        s.tcpPort = m_port;
        // The settings go in before the start. The result of start is not checked, since this
        // helper also serves the tests of a link that is switched off or has another role.
        Screwdriver::getInstance().setMasterParam(s);
        (void)Screwdriver::getInstance().start();
    }
    Json::Value deviceLog() { return parseText(testsupport::readFile(m_log)); }
    // The pairs are address and value in the order of the log, so back() is the latest write. The
    // file is read again on each call.
    std::vector<std::pair<int, int>> writes()
    {
        std::vector<std::pair<int, int>> out;
        const Json::Value log = deviceLog();
        for (const Json::Value& w : log["writes"]) out.emplace_back(w[0].asInt(), w[1].asInt());
        return out;
    }
    // The whole log is searched, so this tells that a write happened at some time since the device
    // started, not when or in which order. Values are compared unsigned, so a negative one has to
    // be given as its 16-bit word.
    bool wrote(int address, int value)
    {
        for (const auto& w : writes())
            if (w.first == address && w.second == value) return true;
        return false;
    }

    testsupport::TempDir m_dir;
    std::string m_control, m_log;
    int m_port = 0;
    pid_t m_pid = 0;
};

// Atomic, because a second thread raises it while the action polls it through stopWhenAsked. Being
// global, it keeps its value between tests and has to be lowered again after use.
std::atomic<bool> g_stopAction{false};
bool stopWhenAsked(int) { return g_stopAction.load(); }

// The write scaling: unsigned data get +0.1 before truncation, rounds keep their sign's 0.1,
// antiLimit -0.1, addTightenAngle none; computed in float.
TEST(ScrewdriverImage, ScalingOfTheWrittenImage)
{
    // Worked through: antiLimit 2.5 gives 25 - 0.1 = 24.9, cut to 24, while -2.5 gives -25.1, cut
    // to -25. Rounds of 2.96 give 29.6 + 0.1 = 29.7, cut to 29, and -1.25 gives -12.6, cut to -12.
    // The hold time is scaled by 100 instead of 10. For addTightenAngle 2.3, the float product
    // rounds to 23; the same float multiplied in double stays just below and would be cut to 22.
    const struct {
        const char* what;
        void (*set)(TighteningProgram&);
        // The address is the device's; the place in the image is that address less IMAGE_FIRST.
        // The rounds lie two addresses apart: rounds[0] at 142, rounds[8] at 142 + 16 = 158.
        int address;
        int16_t expected;
    } cases[] = {
        {"antiLimit -2.5", [](TighteningProgram& p) { p.tighten.antiLimit = -2.5f; }, 135, -25},
        {"antiLimit 2.5", [](TighteningProgram& p) { p.tighten.antiLimit = 2.5f; }, 135, 24},
        {"addTightenAngle -2.5", [](TighteningProgram& p) { p.tighten.addTightenAngle = -2.5f; }, 137, -25},
        {"addTightenAngle 2.3", [](TighteningProgram& p) { p.tighten.addTightenAngle = 2.3f; }, 137, 23},
        {"rounds 2.96", [](TighteningProgram& p) { p.tighten.rounds[0] = 2.96f; }, 142, 29},
        {"rounds -2.96", [](TighteningProgram& p) { p.tighten.rounds[8] = -2.96f; }, 158, -29},
        {"loosen rounds -1.25", [](TighteningProgram& p) { p.loosen.rounds[1] = -1.25f; }, 164, -12},
        {"torqueHoldTime 2.5", [](TighteningProgram& p) { p.tighten.torqueHoldTime = 2.5f; }, 134, 250},
        {"targetTorque 12.5", [](TighteningProgram& p) { p.tighten.targetTorque = 12.5f; }, 129, 125},
        {"freeRotation speed", [](TighteningProgram& p) { p.freeRotation.speed = 900; }, 179, 900},
    };
    for (const auto& c : cases) {
        // A new program for each case, so a value set by one row cannot reach the next.
        TighteningProgram p;
        c.set(p);
        uint16_t image[screw::IMAGE_COUNT];
        screw::encodeProgram(p, image);
        // The image holds unsigned words. The cast brings back the sign: -25 is stored as 65511.
        EXPECT_EQ(static_cast<int16_t>(image[c.address - screw::IMAGE_FIRST]), c.expected) << c.what;
    }
    TighteningProgram p;
    // Each flag is the bit of its index in one word: flag 0 gives 0x001 and flag 8 gives 0x100,
    // together 0x101.
    p.tighten.flags[0] = p.tighten.flags[8] = true;
    uint16_t image[screw::IMAGE_COUNT];
    screw::encodeProgram(p, image);
    EXPECT_EQ(image[130 - screw::IMAGE_FIRST], 0x101);
    TighteningProgram back;
    // This is -25 as a 16-bit word. Decoding divides by 10 with no 0.1 put back, so it reads -2.5.
    // The flags word from the encoding above is left as it was.
    image[135 - screw::IMAGE_FIRST] = 0xFFE7;
    screw::decodeProgram(image, back);
    EXPECT_FLOAT_EQ(back.tighten.antiLimit, -2.5f);
    EXPECT_TRUE(back.tighten.flags[8]);
    EXPECT_FALSE(back.tighten.flags[1]);
}

// The body comes from programToJson, so its shape is the one the parser expects, and the number
// and the correction are added beside it. The rounds of 2.96 do not survive the device: 29 is
// written, so 2.9 is read back.
Json::Value programRequest()
{
    TighteningProgram p;
    p.tighten.targetTorque = 4.5f;
    p.tighten.antiLimit = -1.5f;
    p.tighten.flags[2] = true;
    p.tighten.rounds[0] = 2.96f;
    p.tighten.speed[0] = 120;
    p.loosen.rounds[0] = 1.0f;
    p.freeRotation.speed = 60;
    Json::Value json(Json::objectValue);
    json["proNum"] = 5;
    screw::programToJson(p, json);
    json["torqueCorrection"] = -7;
    return json;
}

TEST(ScrewdriverImage, ProgramRequestsOfAnotherShapeAreRefused)
{
    TighteningProgram p;
    int number = -1;
    int16_t correction = 0;
    // An ASSERT, because the refusals below prove something only if the unspoiled request is
    // accepted.
    ASSERT_TRUE(screw::programFromJson(programRequest(), p, number, correction));
    EXPECT_EQ(number, 5);
    EXPECT_EQ(correction, -7);
    EXPECT_FLOAT_EQ(p.tighten.rounds[0], 2.96f);
    EXPECT_TRUE(p.tighten.flags[2]);

    // Each row spoils one member and leaves the rest valid. The loosen rounds have two places, so
    // one appended value makes three. A real is refused for a speed, though the rounds take one.
    const struct {
        const char* what;
        void (*spoil)(Json::Value&);
    } bad[] = {
        {"proNum 99", [](Json::Value& j) { j["proNum"] = 99; }},
        {"proNum -1", [](Json::Value& j) { j["proNum"] = -1; }},
        {"proNum text", [](Json::Value& j) { j["proNum"] = "5"; }},
        {"torque text", [](Json::Value& j) { j["tighten"]["targetTorque"] = "4.5"; }},
        {"rounds of 3", [](Json::Value& j) { j["loosen"]["rounds"].append(1.0); }},
        {"speed of reals", [](Json::Value& j) { j["tighten"]["speed"][0] = 1.5; }},
        {"flag a number", [](Json::Value& j) { j["tighten"]["antiLimitFlag"] = 1; }},
        {"no freeRotation", [](Json::Value& j) { j.removeMember("freeRotation"); }},
        {"tighten not an object", [](Json::Value& j) { j["tighten"] = 3; }},
    };
    for (const auto& b : bad) {
        // Built anew for each row, so that one fault does not hide whether the next is noticed.
        Json::Value json = programRequest();
        b.spoil(json);
        EXPECT_FALSE(screw::programFromJson(json, p, number, correction)) << b.what;
    }
}

TEST_F(ScrewdriverPeer, ReadsAndWritesProgramsThroughTheDevice)
{
    control("{}");
    startTcp();
    // startTcp may have failed with an ASSERT, which does not end the test by itself. Going on
    // would test a screwdriver that has no device.
    if (HasFatalFailure()) return;
    Screwdriver& sd = Screwdriver::getInstance();
    EXPECT_TRUE(sd.isMasterConnected());
    Json::Value reply;
    ASSERT_TRUE(sd.inquireProgram(parseText(R"({"proNum": 3})"), reply));
    EXPECT_TRUE(wrote(192, 3));
    // The value at 193 goes with the operation, not with the program: reading sends 3, and writing
    // program 5 further down sends 4 and 2.
    EXPECT_TRUE(wrote(193, 3));
    EXPECT_EQ(reply["proNum"].asInt(), 3);
    EXPECT_DOUBLE_EQ(reply["tighten"]["targetTorque"].asDouble(), 12.5);
    EXPECT_DOUBLE_EQ(reply["tighten"]["antiLimit"].asDouble(), -2.5);
    EXPECT_DOUBLE_EQ(reply["tighten"]["torqueHoldTime"].asDouble(), 2.5);
    // 2.3 has no exact binary form and passes through a float, so it needs a tolerance. 12.5 and
    // 2.5 are exact and can be compared directly.
    EXPECT_NEAR(reply["tighten"]["addTightenAngle"].asDouble(), 2.3, 1e-6);
    EXPECT_TRUE(reply["tighten"]["initDetectionAmountFlag"].asBool());
    EXPECT_TRUE(reply["tighten"]["antiLimitFlag"].asBool());
    EXPECT_TRUE(reply["tighten"]["speedAfterSwitchFlag"].asBool());
    EXPECT_FALSE(reply["tighten"]["initTapTorqueFlag"].asBool());
    EXPECT_DOUBLE_EQ(reply["tighten"]["rounds"][0].asDouble(), -3.0);
    EXPECT_EQ(reply["tighten"]["speed"][0].asInt(), 300);
    // The free rotation speed is a single number in the program but an array in JSON, so it is
    // read at index 0.
    EXPECT_EQ(reply["freeRotation"]["speed"][0].asInt(), 77);
    EXPECT_EQ(reply["tighten"]["rounds"].size(), 9u);
    EXPECT_EQ(reply["loosen"]["speed"].size(), 2u);

    // A program written comes back from the device as it was sent.
    ASSERT_TRUE(sd.setProgram(programRequest()));
    // The correction goes out as a 16-bit word, so -7 appears in the log as 65529. The reply
    // further down has it as -7 again.
    EXPECT_TRUE(wrote(27, static_cast<uint16_t>(-7)));
    EXPECT_TRUE(wrote(193, 4));
    EXPECT_TRUE(wrote(193, 2));
    // The rounds of 2.96 leave as 29, which is why the value read back below is 2.9.
    EXPECT_TRUE(wrote(142, 29));
    Json::Value back;
    ASSERT_TRUE(sd.inquireProgram(parseText(R"({"proNum": 5})"), back));
    EXPECT_DOUBLE_EQ(back["tighten"]["targetTorque"].asDouble(), 4.5);
    EXPECT_DOUBLE_EQ(back["tighten"]["antiLimit"].asDouble(), -1.5);
    EXPECT_NEAR(back["tighten"]["rounds"][0].asDouble(), 2.9, 1e-6);
    // The request set flags[2] and no other; it comes back under this name.
    EXPECT_TRUE(back["tighten"]["torqueHoldTimeFlag"].asBool());
    EXPECT_EQ(back["torqueCorrection"].asInt(), -7);

    // A refused request writes nothing to the device.
    const size_t before = writes().size();
    Json::Value spoiled = programRequest();
    spoiled["proNum"] = 99;
    // Once a number out of range and, below, one of the wrong type. The count of writes is
    // compared, since wrote() would also find the writes of the accepted request.
    EXPECT_FALSE(sd.setProgram(spoiled));
    spoiled["proNum"] = "x";
    EXPECT_FALSE(sd.setProgram(spoiled));
    EXPECT_EQ(writes().size(), before);
}

TEST_F(ScrewdriverPeer, AHandshakeThatNeverEndsFailsAfterAboutFiveSeconds)
{
    control(R"({"stuck": true})");
    startTcp();
    if (HasFatalFailure()) return;
    // Taken after the device is up, so its start-up does not count towards the wait.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(Screwdriver::getInstance().readProgram(3));
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The lower limit shows that the handshake was waited for and not given up at the first look.
    // The upper one is wide and shows just that the wait ends.
    EXPECT_GE(s, 4.5);
    EXPECT_LT(s, 60.0);
}

TEST_F(ScrewdriverPeer, ActionsReportTheirOutcomeAndResults)
{
    control(R"({"actionMs": 200})");
    startTcp();
    if (HasFatalFailure()) return;
    Screwdriver& sd = Screwdriver::getInstance();
    // Lowered first, because a raised flag would stop the action.
    g_stopAction = false;
    EXPECT_TRUE(sd.runScrewAction(2, 0, 0, stopWhenAsked, 1));
    EXPECT_TRUE(wrote(196, 1));
    EXPECT_TRUE(wrote(195, 2));  // the program bits first
    // Address 195 carries the program in its low bits and the action above them: 0x12 is 0x10 for
    // tightening with program 2. Free rotation with the same program is 0x42.
    EXPECT_TRUE(wrote(195, 0x12));  // then tighten
    ASSERT_EQ(sd.results().size(), 1u);
    EXPECT_EQ(sd.results()[0].proNum, 2);
    EXPECT_EQ(sd.results()[0].result, 1);
    EXPECT_NEAR(sd.results()[0].tightenTime, 1.5, 1e-6);

    control(R"({"actionMs": 100, "outcome": "bad"})");
    // The action runs to its end and still returns false, because the device reports a bad
    // outcome. Its result is stored all the same, with the error number.
    EXPECT_FALSE(sd.runScrewAction(2, 1, 0, stopWhenAsked, 1));
    ASSERT_EQ(sd.results().size(), 2u);
    EXPECT_EQ(sd.results()[1].result, 0);
    EXPECT_EQ(sd.results()[1].error, 17);

    // Free rotation runs its time when the device does not report the end.
    control(R"({"actionMs": 0})");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(sd.runScrewAction(2, 2, 600, stopWhenAsked, 1));
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // The 600 passed as the time is in milliseconds, and the action may not return before it has
    // passed.
    EXPECT_GE(ms, 600.0);
    EXPECT_TRUE(wrote(195, 0x42));

    // Bounds of the program and the action: refused before the device sees anything.
    const size_t before = writes().size();
    // Programs run from 0 to 15 and actions from 0 to 2. Program 16 would be 0x10 in the command
    // word, which is the tightening bit.
    for (const auto& pa : {std::pair<int, int>{16, 0}, {-1, 0}, {2, 3}, {2, -1}})
        EXPECT_FALSE(sd.runScrewAction(pa.first, pa.second, 0, stopWhenAsked, 1));
    EXPECT_EQ(writes().size(), before);

    // An action the device never ends stops with the stop test, and clears its start bit.
    control(R"({"outcome": "never"})");
    // The action holds this thread until it ends, so another one has to raise the flag. The checks
    // before the join are EXPECTs: returning early would destroy a thread that can still be
    // joined, which ends the process.
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        g_stopAction = true;
    });
    t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(sd.runScrewAction(2, 0, 0, stopWhenAsked, 1));
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    stopper.join();
    // Lowered after the join, when the other thread can no longer raise it again.
    g_stopAction = false;
    EXPECT_LT(ms, 10000.0);
    EXPECT_FALSE(sd.busy());
    // The last write drops 0x10 from 0x12: the start bit goes and the program bits stay.
    EXPECT_EQ(writes().back(), (std::pair<int, int>{195, 2}));
}

TEST_F(ScrewdriverPeer, ResultsGoOutNewestFirstInMessagesOfTen)
{
    control(R"({"actionMs": 0})");
    startTcp();
    if (HasFatalFailure()) return;
    Screwdriver& sd = Screwdriver::getInstance();
    EXPECT_TRUE(sd.screwResultMessages().empty());
    // Programs are limited to 0 to 15, so the number wraps: the 25 runs use 0 to 15 and then 0 to
    // 8. This lets a result be told by its program at both ends of the list.
    for (int i = 0; i < 25; ++i) ASSERT_TRUE(sd.runScrewAction(i % 16, 0, 0, stopWhenAsked, 1)) << i;
    const std::vector<Json::Value> messages = sd.screwResultMessages();
    ASSERT_EQ(messages.size(), 3u);
    // The start is counted from 1 over the whole list: 25 results split into 1 to 10, 11 to 20 and
    // 21 to 25. The sum is the total and is the same in each message.
    const int starts[] = {1, 11, 21};
    const int counts[] = {10, 10, 5};
    for (int m = 0; m < 3; ++m) {
        const Json::Value& s = messages[static_cast<size_t>(m)]["screwDriver"];
        EXPECT_EQ(s["start"].asInt(), starts[m]);
        EXPECT_EQ(s["count"].asInt(), counts[m]);
        EXPECT_EQ(s["sum"].asInt(), 25);
        EXPECT_EQ(s["proNum"].size(), static_cast<unsigned>(counts[m]));
    }
    // Result 25 (program 24 % 16) first, result 1 (program 0) last.
    EXPECT_EQ(messages[0]["screwDriver"]["proNum"][0].asInt(), 24 % 16);
    // The third message holds five results, so index 4 is its last and the oldest of the list. The
    // first message opens with program 8.
    EXPECT_EQ(messages[2]["screwDriver"]["proNum"][4].asInt(), 0);
}

TEST_F(ScrewdriverPeer, IoStateShowsTheLowBitsOfBothWords)
{
    // A busy device sets bit 1 of the output word and leaves bit 0 clear. The array index is the
    // bit number, and ten bits of each word are shown.
    control(R"({"busy": true})");
    startTcp();
    if (HasFatalFailure()) return;
    Json::Value reply;
    ASSERT_TRUE(Screwdriver::getInstance().inquireIOState(reply));
    ASSERT_EQ(reply["input"].size(), 10u);
    ASSERT_EQ(reply["output"].size(), 10u);
    EXPECT_EQ(reply["output"][1].asInt(), 1);
    EXPECT_EQ(reply["output"][0].asInt(), 0);
}

// Every operation is refused while the link is not the master's or is switched off, and
// every device failure is a refusal too, within the link's time-outs.
TEST_F(ScrewdriverPeer, RefusalsOfALinkNotInUseAndOfAFailingDevice)
{
    control("{}");
    const struct {
        bool enable;
        int role;
    } unused[] = {{false, 0}, {true, 1}};
    // The device is running and has answered the probe in both rounds, so the refusals come from
    // the settings of the link and not from a missing peer.
    for (const auto& u : unused) {
        startTcp(u.enable, u.role);
        if (HasFatalFailure()) return;
        Screwdriver& sd = Screwdriver::getInstance();
        Json::Value reply;
        EXPECT_FALSE(sd.isMasterConnected());
        EXPECT_FALSE(sd.readProgram(3));
        EXPECT_FALSE(sd.writeProgram(3));
        EXPECT_FALSE(sd.readTorqueCorrection());
        EXPECT_FALSE(sd.readIoState());
        EXPECT_FALSE(sd.readScrewResult());
        EXPECT_FALSE(sd.runScrewAction(1, 0, 0, stopWhenAsked, 1));
        EXPECT_FALSE(sd.inquireProgram(parseText(R"({"proNum": 3})"), reply));
        // The empty list shows that the refusals were made before anything was sent to the device.
        EXPECT_TRUE(deviceLog()["writes"].empty());
        // Done inside the loop because the next startTcp overwrites m_pid, and TearDown could then
        // no longer stop this process.
        sd.reset();
        mbtest::stopProcess(m_pid);
    }

    // Here the link is in use and the device is present but answers with an exception, which has
    // to come out as a plain false.
    control(R"({"exception": true})");
    startTcp();
    if (HasFatalFailure()) return;
    Screwdriver& sd = Screwdriver::getInstance();
    Json::Value reply;
    EXPECT_FALSE(sd.inquireIOState(reply));
    EXPECT_FALSE(sd.runScrewAction(1, 0, 0, stopWhenAsked, 1));
    EXPECT_FALSE(sd.readProgram(3));

    // The peer gone: the link reports it, and requests fail instead of hanging.
    control("{}");
    // The exceptions were switched off just before, so the failures from here on are due to the
    // missing device.
    mbtest::stopProcess(m_pid);
    // The loss is not noticed at once, so the state is polled for a while and not read a single
    // time.
    EXPECT_TRUE(testsupport::waitFor([&] { return !sd.isMasterConnected(); }, 10000));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(sd.readIoState());
    EXPECT_FALSE(sd.runScrewAction(1, 0, 0, stopWhenAsked, 1));
    // The limit covers both requests together.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 20.0);
}

TEST_F(ScrewdriverPeer, ProgramReadOverRtuOnAPseudoTerminal)
{
    control("{}");
    // The 5 has to match serialPortIndex below: the master finds its end of the pair through the
    // prefix and this index, while the device is given the other end by name.
    mbtest::PtyPair pty(5);
    ASSERT_TRUE(pty.ok());
    // The paths are shared by the whole process, so the old prefix is kept and put back at the
    // end.
    const std::string oldPrefix = sys::paths().serialPrefix;
    sys::paths().serialPrefix = pty.prefix();
    m_pid = mbtest::spawnProcess({"/usr/bin/python3", screwPeerScript(), "rtu", pty.peer(), "38400", m_control, m_log});
    ASSERT_GT(m_pid, 0);
    // A serial line has no port to probe, so the first content of the log is taken as the sign
    // that the device is up.
    ASSERT_TRUE(testsupport::waitFor([&] { return !testsupport::readFile(m_log).empty(); }, 20000));
    // Link type 1 is the serial one, where startTcp uses 2. The baud rate has to be the one passed
    // to the device above.
    ModbusSetting s;
    s.enable = true;
    s.linkType = 1;
    s.role = 0;
    s.slaveId = 1;
    s.serialPortIndex = 5;
    s.baudRate = 38400;
    Screwdriver& sd = Screwdriver::getInstance();
    sd.setMasterParam(s);
    ASSERT_TRUE(sd.start());
    Json::Value reply;
    // The request is repeated until it succeeds, so a first try that gets no answer does not fail
    // the test. The reply checked below is that of the last try.
    ASSERT_TRUE(testsupport::waitFor([&] { return sd.inquireProgram(parseText(R"({"proNum": 3})"), reply); }, 20000));
    EXPECT_DOUBLE_EQ(reply["tighten"]["targetTorque"].asDouble(), 12.5);
    // The link is closed while the pseudo terminal still exists. It is a local of this test and is
    // gone before TearDown makes its own reset.
    sd.reset();
    sys::paths().serialPrefix = oldPrefix;
}

}  // namespace
