// The host-computer service in this process on an ephemeral loopback port, driven by the
// Python host client: frame cutting, the transport's rules and the run-control protocol.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <memory>

#include "foundation/controller_state.h"
#include "host_script.h"
#include "remote/comm_position.h"
#include "remote/host_computer_service.h"

namespace {

using namespace hosttest;
using HostServiceSpace::HostComputerService;

constexpr int RUN = 0x9521;
constexpr int RUN_REPLY = 0x9523;

class HostService : public ::testing::Test {
protected:
    void start(bool udp = false, bool crc = true)
    {
        // With two robots configured, robot 2 is accepted in the tests below and robot 3 is
        // refused.
        ControllerState::get().m_robotSum.store(2);
        // The queues belong to the process and not to the service object, so records left by one
        // test would otherwise show up in the next.
        for (int r = 1; r <= 4; ++r) commPosition(r)->clear();
        // Each test's own object: the loop task keeps it for the rest of the process.
        m_service = new HostComputerService;
        // Both settings are made before start(), so that the service comes up with the transport
        // and the check the test asks for.
        m_service->socketType = udp ? 1 : 0;
        m_service->checkCRC = crc;
        // Port 0 lets the system pick a free port, which boundPort() then reports. A failed ASSERT
        // leaves only start() and not the calling test, so the test would go on with m_port still
        // 0.
        ASSERT_TRUE(m_service->start(0));
        m_port = m_service->boundPort();
        ASSERT_GT(m_port, 0);
    }
    std::vector<Json::Value> run(const Json::Value& s) { return runHostScript(m_port, s); }

    static std::string target(double first)
    {
        return R"({"robot":1,"targetMode":0,"targetPos":[)" + std::to_string(first) + ",0,0,0,0,0]}";
    }
    // Drains the robot's queue, so a second call finds nothing. The loop ends even with an open
    // record in the queue, because such a record is not delivered again until it grows. Each
    // record needs at least one point, since front() on an empty vector is undefined.
    static std::vector<double> queuedFirstValues(int robot)
    {
        std::vector<double> out;
        CommQueueRecord r;
        while (commPosition(robot)->getQueueData(r)) out.push_back(r.points.front().pos[7]);
        return out;
    }

    HostComputerService* m_service = nullptr;
    int m_port = 0;
};

TEST_F(HostService, SplitAndBatchedFramesAreDispatchedOnceInOrder)
{
    start();
    // The first request travels in pieces and the next three travel together, so the cutting of
    // frames has to cope with a partial frame as well as with several at once.
    Json::Value split = sendStep(RUN, target(1));
    split["split"].append(3);
    split["split"].append(7);
    split["split"].append(12);
    Json::Value batch;
    batch["batch"].append(sendStep(RUN, target(2)));
    batch["batch"].append(sendStep(RUN, target(3)));
    batch["batch"].append(sendStep(RUN, target(4)));
    const auto lines = run(script({openStep(), split, expectStep(RUN_REPLY, 2000), batch, collectStep(500)}));
    const auto replies = framesOf(lines, RUN_REPLY);
    // One reply per request shows that no frame was lost or handled twice. The queue contents
    // checked below show that the order held as well.
    ASSERT_EQ(replies.size(), 4u) << dump(lines);
    for (const Json::Value& r : replies) {
        EXPECT_TRUE(r["data"]["success"].asBool());
        EXPECT_EQ(r["data"]["cause"].asString(), "");
    }
    EXPECT_EQ(queuedFirstValues(1), std::vector<double>({1, 2, 3, 4}));
}

// One setting of the CRC check together with the number of replies that the two requests, one of
// them damaged, must bring.
struct CrcCase {
    bool checkCrc;
    size_t replies;
};
class HostServiceCrc : public HostService, public ::testing::WithParamInterface<CrcCase> {};

TEST_P(HostServiceCrc, BadCrcIsDroppedOnlyWhenChecked)
{
    start(false, GetParam().checkCrc);
    // The damaged frame goes first, so the good one behind it also shows that the connection goes
    // on working after a drop.
    Json::Value bad = sendStep(RUN, target(9));
    bad["crc"] = "bad";
    const auto lines = run(script({openStep(), bad, collectStep(300), sendStep(RUN, target(1)), collectStep(400)}));
    EXPECT_EQ(framesOf(lines, RUN_REPLY).size(), GetParam().replies) << dump(lines);
}
// With the check on, only the good frame is answered, which gives 1 reply. With it off, the
// damaged frame is handled like the good one, which gives 2.
INSTANTIATE_TEST_SUITE_P(Crc, HostServiceCrc, ::testing::Values(CrcCase{true, 1}, CrcCase{false, 2}));

// A request nesting deeper than the loop task's stack holds, or than the reader allows.
std::string nested(size_t depth) { return "{\"robot\":" + std::string(depth, '[') + std::string(depth, ']') + "}"; }

// These bodies are dropped in silence, in contrast to the mistyped requests further down, which
// name a robot and are answered with dataErr. The last request is valid and proves that neither
// the deep nesting nor the unknown codes ended the service or the connection.
TEST_F(HostService, RequestsThatAreNoneGetNoReply)
{
    start();
    const auto lines = run(
        script({openStep(), sendStep(RUN, "{}"), sendStep(RUN, "42"), sendStep(RUN, "[1]"), sendStep(RUN, "not json"),
                sendStep(RUN, nested(400)), sendStep(RUN, nested(1100)), sendStep(0x9513, target(1)),
                sendStep(0x1234, target(1)), collectStep(400), sendStep(RUN, target(5)), collectStep(400)}));
    ASSERT_EQ(framesOf(lines, RUN_REPLY).size(), 1u) << dump(lines);
    // Counting all lines, and not just the run-control replies, also rules out an answer under
    // some other code.
    EXPECT_EQ(lines.size(), 1u) << dump(lines);
    EXPECT_EQ(queuedFirstValues(1), std::vector<double>({5}));
}

TEST_F(HostService, AnImpossibleLengthDoesNotStallTheService)
{
    start();
    Json::Value raw;
    // Only 20 zero bytes follow this header, far fewer than its length field announces. A service
    // that waited for the rest would swallow the valid request sent next and never answer it.
    raw["raw"] = "4e66ffff9521" + std::string(40, '0');
    const auto lines = run(script({openStep(), raw, sendStep(RUN, target(1)), collectStep(500)}));
    EXPECT_EQ(framesOf(lines, RUN_REPLY).size(), 1u) << dump(lines);
}

// If the 16 bytes were kept, the service would take the start of the second client's request for
// the missing 40 bytes, and that request would get no reply.
TEST_F(HostService, BytesLeftByAClientDoNotJoinTheNextClients)
{
    start();
    // The first client sends 16 bytes of a 56-byte frame and leaves; its remainder never comes.
    const auto lines =
        run(script({openStep("a"),
                    [] {
                        Json::Value s;
                        s["raw"] = "4e66002e95217b22726f626f74223a31";
                        s["client"] = "a";
                        return s;
                    }(),
                    sleepStep(200),
                    [] {
                        Json::Value s;
                        s["close"] = "a";
                        return s;
                    }(),
                    sleepStep(200), openStep("b"), sendStep(RUN, target(2), "b"), collectStep(500, "b")}));
    ASSERT_EQ(framesOf(lines, RUN_REPLY, "b").size(), 1u) << dump(lines);
    EXPECT_EQ(queuedFirstValues(1), std::vector<double>({2}));
}

// Adds up the user and system time of all threads in this process. RUSAGE_SELF leaves child
// processes out, so work done in a separate client process does not count.
double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The service handles one TCP client at a time. Client b connects and sends while a is still
// there, and its request is kept and answered once a has closed.
TEST_F(HostService, ASecondClientWaitsWithoutSpinningTheLoop)
{
    start();
    const double before = cpuSeconds();
    Json::Value closeA;
    closeA["close"] = "a";
    const auto lines =
        run(script({openStep("a"), sendStep(RUN, target(1), "a"), expectStep(RUN_REPLY, 2000, "a"), openStep("b"),
                    sendStep(RUN, target(2), "b"), collectStep(1000, "b"), closeA, collectStep(1000, "b")}));
    const double used = cpuSeconds() - before;
    ASSERT_EQ(framesOf(lines, RUN_REPLY, "a").size(), 1u) << dump(lines);
    const auto b = framesOf(lines, RUN_REPLY, "b");
    ASSERT_EQ(b.size(), 1u) << dump(lines);
    // Client b is watched for 1000 ms before a closes, so its reply must come about that much
    // later than a's. The limit of 900 leaves room for timing jitter.
    EXPECT_GT(b[0]["t"].asDouble() - framesOf(lines, RUN_REPLY, "a")[0]["t"].asDouble(), 900.0)
        << "served only after the first client left";
    // A loop polling without pause through that second of waiting would use about one second of
    // processor time, twice the limit.
    EXPECT_LT(used, 0.5) << "the event loop spun while the second client waited";
}

// UDP has no connection that could tie a periodic query to its client, so the replies follow
// whoever sent last.
TEST_F(HostService, UdpRepliesGoToTheLatestSender)
{
    start(true);
    const std::string periodic = R"({"channel":1,"robot":1,"mode":1,"interval":50,"queryType":["serialNum"]})";
    // The empty message from u2 uses the reply code, which asks for nothing, yet its arrival alone
    // moves the running replies of channel 1 from u1 to u2.
    const auto lines = run(
        script({openStep("u1", true), openStep("u2", true), sendStep(0x9512, periodic, "u1"), collectStep(300, "u1"),
                sendStep(0x9513, "{}", "u2"), collectStep(300, "u2"), collectStep(200, "u1"),
                sendStep(0x9512, R"({"channel":1,"stop":1})", "u2"), collectStep(200, "u2")}));
    const auto u1 = framesOf(lines, 0x9513, "u1");
    const auto u2 = framesOf(lines, 0x9513, "u2");
    EXPECT_GE(u1.size(), 3u) << dump(lines);
    EXPECT_GE(u2.size(), 3u) << dump(lines);
    // At 50 ms about six replies fit into the 300 ms before the change. Had they gone on to u1
    // through the later 300 and 200 ms, there would be about sixteen.
    EXPECT_LE(u1.size(), 8u) << "replies kept going to the first sender: " << dump(lines);
    // One numbering across both peers: the counter follows the channel, not the peer.
    for (size_t i = 1; i < u1.size(); ++i)
        EXPECT_EQ(u1[i]["data"]["replyData"]["serialNum"].asUInt(),
                  u1[i - 1]["data"]["replyData"]["serialNum"].asUInt() + 1);
    if (!u1.empty() && !u2.empty()) {
        EXPECT_GT(u2.front()["data"]["replyData"]["serialNum"].asUInt(),
                  u1.back()["data"]["replyData"]["serialNum"].asUInt());
    }
}

// Channels are numbered from 1 in the messages and from 0 in channel(), so channel 2 of a request
// is read back as channel(1).
TEST_F(HostService, QueryIntervalsAndNamesAreCheckedAsConfigured)
{
    start();
    const auto lines = run(script(
        {openStep(), sendStep(0x9512, R"({"channel":2,"robot":1,"mode":1,"interval":5,"queryType":["serialNum"]})"),
         collectStep(500), sendStep(0x9512, R"({"channel":2,"stop":1})"), sleepStep(100), collectStep(200),
         sendStep(0x9512, R"({"channel":3,"robot":1,"mode":1,"interval":100000,"queryType":[]})"),
         sendStep(0x9512, R"({"channel":4,"robot":1,"queryType":["numGVar","IO"],
            "typeCfg":{"numGVar":["I001","GI001","GX001",5],"IO":["DO","DI0","DX5","AI2",7]}})"),
         sendStep(0x9512, R"({"channel":4,"robot":1,"queryType":["IO"]})"),
         sendStep(0x9512, R"({"channel":10,"robot":1,"queryType":["serialNum"]})"),
         sendStep(0x9512, R"({"channel":6,"robot":0,"queryType":["serialNum"]})"),
         sendStep(0x9512, R"({"channel":"1","robot":1})"),
         sendStep(0x9512, R"({"channel":7,"robot":1,"interval":1e12,"queryType":"serialNum"})"), collectStep(500)}));
    std::vector<Json::Value> ch2, ch4, ch7;
    for (const Json::Value& f : framesOf(lines, 0x9513)) {
        const int c = f["data"]["channel"].asInt();
        if (c == 2) ch2.push_back(f);
        if (c == 4) ch4.push_back(f);
        if (c == 7) ch7.push_back(f);
        // The requests with channel 10, with robot 0 and with the channel given as text must stay
        // unanswered, so a reply with any other channel number is an error.
        EXPECT_TRUE(c == 2 || c == 3 || c == 4 || c == 7) << "no reply for channel " << c;
    }
    // 5 ms is raised to 10 ms: about 50 replies in 500 ms, never about 100.
    EXPECT_GE(ch2.size(), 25u);
    EXPECT_LE(ch2.size(), 56u);
    EXPECT_EQ(m_service->channel(1).interval, 10);
    // Channel 3 asked for 100000 ms and is held at the upper limit of 60000, just as channel 2 was
    // raised to the lower one.
    EXPECT_EQ(m_service->channel(2).interval, 60000);
    EXPECT_EQ(m_service->channel(6).interval, 60000) << "1e12 is clamped, not refused";
    ASSERT_EQ(ch4.size(), 2u) << dump(lines);
    const Json::Value& data = ch4[0]["data"]["replyData"];
    // Entries that are no valid name are left out one by one and do not spoil the request. Of the
    // four variables only GI001 remains, and of the five ports only AI2.
    EXPECT_EQ(data["numGVar"].getMemberNames(), std::vector<std::string>({"GI001"}));
    EXPECT_TRUE(data["numGVar"]["GI001"].isInt());
    EXPECT_EQ(data["IO"].getMemberNames(), std::vector<std::string>({"AI2"}));
    EXPECT_EQ(data["IO"]["AI2"].asDouble(), -1.0) << "no such port here";
    // The second request for channel 4 has no typeCfg, so it reads the ports that the first one
    // configured for that channel. Its queryType replaces the earlier one, which is why numGVar is
    // gone.
    const Json::Value& again = ch4[1]["data"]["replyData"];
    EXPECT_EQ(again.getMemberNames(), std::vector<std::string>({"IO"}));
    EXPECT_EQ(again["IO"].getMemberNames(), std::vector<std::string>({"AI2"})) << "the ports configured before";
    ASSERT_EQ(ch7.size(), 1u);
    EXPECT_FALSE(ch7[0]["data"].isMember("replyData")) << "a queryType that is no array names nothing";
}

// Builds one packet of a targetVec transfer with a single point of six values. Only packet 1
// carries cfg. Its speed of 0 and acc of 250 lie outside the accepted range on purpose and must
// arrive in the record as 1 and 100.
Json::Value counted(int count, int sum, double value, int mode = 0)
{
    Json::Value v;
    v["robot"] = 1;
    v["targetMode"] = 1;
    v["sendMode"] = 1;
    v["runMode"] = mode;
    v["count"] = count;
    v["sum"] = sum;
    Json::Value p;
    for (int i = 0; i < 6; ++i) p["pos"].append(i == 0 ? value : 0.0);
    v["targetVec"].append(p);
    // Streams are built with count 0, so they get no cfg from here, and a stream that needs a
    // time-out has to add it itself.
    if (count == 1) {
        v["cfg"]["speed"] = 0;
        v["cfg"]["acc"] = 250;
        v["cfg"]["timeout"] = 5000;
        v["cfg"]["coord"] = "MCS";
    }
    return v;
}

std::string text(const Json::Value& v)
{
    Json::StreamWriterBuilder w;
    // The empty indentation keeps the whole JSON text on one line.
    w["indentation"] = "";
    return Json::writeString(w, v);
}

TEST_F(HostService, CountedTransferRefusesOutOfOrderPacketsAndGoesOn)
{
    start();
    // This packet changes sendMode while a counted transfer is under way. It is refused as busy
    // and leaves the transfer as it was.
    Json::Value otherMode = counted(2, 3, 0);
    otherMode["sendMode"] = 0;
    const Json::Value robot2 = parseJson(R"({"robot":2,"targetMode":0,"targetPos":[0,0,0,0,0,0]})");
    const auto lines =
        run(script({openStep(), sendStep(RUN, text(counted(2, 3, 0))), expectStep(RUN_REPLY, 1000),
                    sendStep(RUN, text(counted(1, 3, 1))), sendStep(RUN, text(counted(2, 3, 2))),
                    sendStep(RUN, text(counted(2, 3, 2))), expectStep(RUN_REPLY, 1000), sendStep(RUN, text(otherMode)),
                    expectStep(RUN_REPLY, 1000), sendStep(RUN, text(robot2)), expectStep(RUN_REPLY, 1000),
                    sendStep(RUN, text(counted(3, 3, 3))), expectStep(RUN_REPLY, 1000), collectStep(200)}));
    const auto replies = framesOf(lines, RUN_REPLY);
    // Seven requests bring five replies, because packet 1 and the first packet 2 are accepted in
    // silence and success is reported only with the last packet.
    ASSERT_EQ(replies.size(), 5u) << dump(lines);
    EXPECT_EQ(replies[0]["data"]["cause"].asString(), "dataErr") << "a first packet numbered 2";
    EXPECT_EQ(replies[1]["data"]["cause"].asString(), "dataErr") << "packet 2 twice";
    EXPECT_EQ(replies[2]["data"]["cause"].asString(), "busy");
    // The open transfer belongs to robot 1 alone, so a request for robot 2 is carried out in the
    // middle of it.
    EXPECT_EQ(replies[3]["data"]["robot"].asInt(), 2);
    EXPECT_TRUE(replies[3]["data"]["success"].asBool());
    EXPECT_TRUE(replies[4]["data"]["success"].asBool()) << dump(lines);
    CommQueueRecord r;
    ASSERT_TRUE(commPosition(1)->getQueueData(r));
    // Three points and not four: the repeated packet 2 was refused without being added, and packet
    // 3 still fitted behind the first one.
    ASSERT_EQ(r.points.size(), 3u);
    EXPECT_EQ(r.points[2].pos[7], 3);
    EXPECT_EQ(r.points[0].pos[0], 1) << "MCS";
    EXPECT_EQ(r.points[0].pos[1], 1);
    EXPECT_EQ(r.moveKind, 4);
    EXPECT_TRUE(r.speedSet);
    EXPECT_EQ(r.speed, 1);
    EXPECT_EQ(r.acc, 100);
    EXPECT_TRUE(r.closed);
    EXPECT_FALSE(commPosition(1)->getQueueData(r));
}

TEST_F(HostService, StreamsEndByEndOrBySilence)
{
    start();
    Json::Value first = counted(0, 0, 1, 1);
    first["cfg"]["timeout"] = 5;  // raised to 10 ms
    Json::Value next = counted(0, 0, 2, 1);
    Json::Value end;
    end["robot"] = 1;
    end["targetMode"] = 1;
    end["sendMode"] = 1;
    end["runMode"] = 1;
    end["end"] = 1;
    // Without a time-out the stream stays open through any silence, so only the end request can
    // close it.
    Json::Value noTimeout = counted(0, 0, 5, 1);
    noTimeout["cfg"].removeMember("timeout");
    // The first stream falls silent and is closed by its time-out. The packet without a time-out
    // then opens a second stream, the next one joins it, and it outlasts the 300 ms of collecting
    // until the end arrives.
    const auto lines = run(
        script({openStep(), sendStep(RUN, text(first)), expectStep(RUN_REPLY, 1000), sendStep(RUN, text(noTimeout)),
                sendStep(RUN, text(next)), collectStep(300), sendStep(RUN, text(end)), expectStep(RUN_REPLY, 1000)}));
    const auto replies = framesOf(lines, RUN_REPLY);
    ASSERT_EQ(replies.size(), 2u) << dump(lines);
    EXPECT_EQ(replies[0]["data"]["cause"].asString(), "timeout");
    EXPECT_LT(replies[0]["t"].asDouble(), 200.0);
    EXPECT_TRUE(replies[1]["data"]["success"].asBool()) << "a stream without a time-out waits for its end";
    CommQueueRecord r;
    ASSERT_TRUE(commPosition(1)->getQueueData(r));
    EXPECT_TRUE(r.closed);
    // The time-out closes the record with the one point it had. The second record holds the two
    // points sent before the end, which adds none of its own.
    EXPECT_EQ(r.points.size(), 1u);
    ASSERT_TRUE(commPosition(1)->getQueueData(r));
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.points.size(), 2u);
}

TEST_F(HostService, MistypedRunControlIsRefused)
{
    start();
    // Each text names a robot but breaks one rule: three or two values in place of six, a value or
    // list of the wrong type, robot 3 where only two exist, a negative count, or an empty list or
    // point.
    const std::vector<std::string> bad = {
        R"({"robot":1,"targetMode":0,"targetPos":[1,2,3]})",
        R"({"robot":1,"targetMode":0,"targetPos":["a",0,0,0,0,0]})",
        R"({"robot":1,"targetMode":0,"targetPos":"x"})",
        R"({"robot":3,"targetMode":0,"targetPos":[0,0,0,0,0,0]})",
        R"({"robot":1,"targetMode":1,"sendMode":1,"count":-1,"sum":3,"targetVec":[{}]})",
        R"({"robot":1,"targetMode":1,"targetVec":[]})",
        R"({"robot":1,"targetMode":1,"targetVec":[{"pos":[1,2]}]})",
    };
    Json::Value steps = script({openStep()});
    for (const std::string& b : bad) {
        steps.append(sendStep(RUN, b));
        // Waiting for each reply before the next request goes out keeps replies[i] paired with
        // bad[i].
        steps.append(expectStep(RUN_REPLY, 1000));
    }
    // This request is well formed, but nothing has been started for it, so it is refused with
    // notStart under its own reply code.
    steps.append(sendStep(0x95A4, R"({"robot":1,"count":1,"sum":1,"PosVec":[[0,0,0,0,0,0]]})"));
    steps.append(expectStep(0x95A6, 1000));
    const auto lines = run(steps);
    const auto replies = framesOf(lines, RUN_REPLY);
    ASSERT_EQ(replies.size(), bad.size()) << dump(lines);
    for (size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(replies[i]["data"]["cause"].asString(), "dataErr") << bad[i];
    const auto servo = framesOf(lines, 0x95A6);
    ASSERT_EQ(servo.size(), 1u);
    EXPECT_EQ(servo[0]["data"]["cause"].asString(), "notStart");
    // A refused request must leave nothing behind, not even an empty record that MOVCOMM would
    // fetch.
    EXPECT_EQ(commPosition(1)->recordCount(), 0);
}

}  // namespace
