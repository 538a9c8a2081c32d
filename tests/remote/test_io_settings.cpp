// Remote-IO settings: loading config/global.json, the pendant's edits and queries, port
// annotations, trigger messages, reset-output lists and mode outputs.
#include <gtest/gtest.h>

#include <thread>

#include "foundation/messages/message_table.h"
#include "remote_test_fixture.h"

using namespace remotetest;

namespace {

// Drives the remote-IO settings code from end to end. A test changes config/global.json through
// RemoteBed's edit, whose effect shows up in the robot's record at once, and then reads that
// record, a query's reply, the ports of FakeIo or the messages the pendant recorder holds. A
// command that must refuse its input is checked by comparing the file's text before and after the
// call. The scan functions run when a test calls them, so one call stands for one scan and port
// levels are set by hand in between. robotRequest builds the smallest request, to which a test
// adds the fields its command needs.
Json::Value robotRequest(const Json::Value& robot)
{
    Json::Value r;
    // The robot is handed over as a Json value, not an int, so that a test can also send a wrong
    // type, such as the text "1".
    r["robot"] = robot;
    return r;
}

}  // namespace

// Builds the record without a bed or a file, so these are the values that hold before a load.
TEST(RemoteIoRecord, NewRecordHasUnassignedPortsAndDefaultStations)
{
    const IoControl io(0);
    EXPECT_EQ(io.inPorts.size(), 5u);
    for (const auto& in : io.inPorts) {
        // Port 0 means unassigned. Real ports count from 1: entry 4 of a reset list drives port 5
        // in ResetListsWriteEnabledEntries.
        EXPECT_EQ(in.second.port, 0);
        EXPECT_EQ(in.second.value, 1);
        EXPECT_FALSE(in.second.isHoldInput);
    }
    for (const IoInputPort& p : io.programPorts) EXPECT_TRUE(p.isHoldInput);
    for (const RemoteStation& s : io.stations) {
        EXPECT_EQ(s.name, "");
        // The count starts at 1, and a load can lower it: a mistyped record in the file sets it to
        // 0, see ShortOrMistypedRemoteIoReadsZeros.
        EXPECT_EQ(s.times, 1);
    }
    EXPECT_EQ(io.reserveTrgTime, 500u);
    EXPECT_TRUE(io.continueRun);
    // Lookups never insert.
    EXPECT_EQ(io.outPort("nothing"), 0);
    // Counted after the lookup above: a lookup in the manner of std::map's operator[] would have
    // added the key, and the count would be 1.
    EXPECT_EQ(io.outPorts.count("nothing"), 0u);
}

TEST(RemoteIoSettings, LoadsPortsStationsResetPointAndLists)
{
    RemoteBed bed;
    // The function texts looked up below are English, so the language is switched before the load.
    // The last line of the test goes back to Chinese, as the setting is not tied to the bed.
    setLanguage("english");
    bed.edit([](Json::Value& f) {
        Json::Value& r = f["RemoteIO"][0];
        r["inPort"]["start"] = 3;
        r["inValue"]["start"] = false;
        r["outPort"]["run"] = 7;
        r["outPort"]["program2"] = 9;
        r["program"][1]["name"] = "WELD";
        r["program"][1]["times"] = 4;
        r["posReset"]["pos"][2] = 12.5;
        r["posReset"]["safeEnable"] = true;
        // remoteOut stands at the top level of the file, not in a robot's record, so it is read
        // back through modeOutputs().
        f["remoteOut"] = 11;
    });
    const auto io = bed.io();
    // Held to the end of the test, so modeOutputs() and ioFunctionCode() run under it: a
    // std::mutex is not recursive, and neither may take this lock again on the same thread.
    std::lock_guard<std::mutex> guard(io->lock);
    EXPECT_EQ(io->inPorts["start"].port, 3);
    EXPECT_EQ(io->inPorts["start"].value, 0);
    EXPECT_EQ(io->outPort("run"), 7);
    EXPECT_EQ(io->outPort("program2"), 9);
    EXPECT_EQ(io->stations[1].name, "WELD");
    EXPECT_EQ(io->stations[1].times, 4);
    EXPECT_DOUBLE_EQ(io->pos[2], 12.5);
    EXPECT_TRUE(io->safeEnable);
    EXPECT_EQ(modeOutputs().remoteOut, 11);
    EXPECT_EQ(io->IOReset.size(), 128u);
    // The low byte of the code is the port and the bits above it tell the kind. The mask leaves
    // the port, 3, alone; the next check compares the whole value, port 9 with the digital output
    // kind shifted up by 8.
    EXPECT_EQ(ioFunctionCode("Remote:robot1 start up") & 0xff, 3);
    EXPECT_EQ(ioFunctionCode("Remote:robot1 program2 reserve"), 9 | (IO_FUNCTION_DIGITAL_OUTPUT << 8));
    setLanguage("chinese");
}

// The file gives switchmodeStop 100 entries while IOReset keeps its 128. The loaded list still has
// 128: entries 0 to 99 come from the file, and 100 to 127 are filled up as disabled with value 0.
TEST(RemoteIoSettings, ResetListsTakeTheLengthOfIOResetEnable)
{
    RemoteBed bed;
    bed.edit([](Json::Value& f) {
        Json::Value& r = f["RemoteIO"][0];
        Json::Value shorter(Json::arrayValue);
        // A 3 instead of a 1 shows that the number is not stored as it is: 3 & 1 = 1, and 1 is
        // what entry 99 reads below.
        for (int i = 0; i < 100; ++i) shorter.append(3);  // lowest bit 1
        r["switchmodeStop"]["enable"] = shorter;
        r["switchmodeStop"]["value"] = shorter;
    });
    const auto io = bed.io();
    std::lock_guard<std::mutex> guard(io->lock);
    // Fatal on purpose: the checks below index up to 127 and would run past the end of a shorter
    // vector.
    ASSERT_EQ(io->switchmodeStop.size(), 128u);
    EXPECT_TRUE(io->switchmodeStop[99].enable);
    EXPECT_EQ(io->switchmodeStop[99].value, 1);
    EXPECT_FALSE(io->switchmodeStop[100].enable);
    EXPECT_EQ(io->switchmodeStop[127].value, 0);
}

// A wrong version refuses the file as a whole: stop = 5 comes with the same edit and is valid in
// itself, yet the port stays 0.
TEST(RemoteIoSettings, VersionMismatchLoadsNothing)
{
    RemoteBed bed;
    bed.edit([](Json::Value& f) {
        f["version"] = "2.2.0";
        f["RemoteIO"][0]["inPort"]["stop"] = 5;
    });
    EXPECT_EQ(bed.io()->inPorts["stop"].port, 0);
    const std::vector<int> codes = bed.pendant.codes();
    // back() of an empty vector is undefined, so an empty list has to end the test here.
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), 0x4003);
}

TEST(RemoteIoSettings, CutFileIsRecreatedWithDefaults)
{
    RemoteBed bed;
    // Written past bed.edit, which works on a parsed Json::Value and cannot leave a text cut in
    // the middle of an array. That is why the load is called by hand on the next line.
    testsupport::writeFile(GLOBAL_FILE_PATH, "{\"version\": \"2.3.0\", \"RemoteIO\": [");
    loadIOControlData();
    const std::vector<int> codes = bed.pendant.codes();
    ASSERT_FALSE(codes.empty());
    // The unreadable file is reported first, before anything the recreation may report.
    EXPECT_EQ(codes.front(), 0x4002);
    EXPECT_EQ(bed.file()["version"].asString(), "2.3.0");
}

// The robot's record is a text instead of an object. JsonCpp throws when a string value is indexed
// by a member name, so the loader has to look at the type first. What it then stores are zeros,
// not the defaults of a new record: times is 0 rather than 1, and IOReset is empty rather than 128
// long.
TEST(RemoteIoSettings, ShortOrMistypedRemoteIoReadsZeros)
{
    RemoteBed bed;
    bed.edit([](Json::Value& f) {
        f["RemoteIO"] = Json::Value(Json::arrayValue);
        f["RemoteIO"].append("text");
    });
    const auto io = bed.io();
    std::lock_guard<std::mutex> guard(io->lock);
    EXPECT_EQ(io->inPorts["start"].port, 0);
    EXPECT_EQ(io->stations[0].times, 0);
    EXPECT_TRUE(io->IOReset.empty());
}

// faultOutActive remembers that the present error has been signalled. A load that changes
// faultIsFickler clears it, so that the error is signalled again in the new way.
TEST(RemoteIoSettings, FaultSettingChangeSignalsAPresentErrorAgain)
{
    RemoteBed bed;
    bed.io()->faultOutActive = true;
    bed.edit([](Json::Value& f) { f["RemoteIO"][0]["outPort"]["faultIsFickler"] = 1; });
    EXPECT_FALSE(bed.io()->faultOutActive);
    bed.io()->faultOutActive = true;
    // The same value once more: the load finds no change and keeps the flag. Clearing it at each
    // load would signal a standing error again after an unrelated edit.
    bed.edit([](Json::Value& f) { f["RemoteIO"][0]["outPort"]["faultIsFickler"] = 1; });
    EXPECT_TRUE(bed.io()->faultOutActive);
}

// isIOTriggerMsgSet takes 0 for DIN or 1 for DOUT, then the port counted from 1, then the value.
// Of 300 DIN rows 256 are loaded, so port 256 is set and 257 is not; port 0 does not exist.
TEST(RemoteIoSettings, TriggerTablesLoadAtMost256AndDoutFollowsDinCount)
{
    RemoteBed bed;
    bed.edit([](Json::Value& f) {
        Json::Value din(Json::arrayValue), dout(Json::arrayValue);
        for (int i = 0; i < 300; ++i) din.append(parse(R"({"enable":true,"value":1,"msg":"x"})"));
        for (int i = 0; i < 64; ++i) dout.append(parse(R"({"enable":true,"value":1,"msg":"y"})"));
        f["IOTriggerMsg"]["DIN"] = din;
        f["IOTriggerMsg"]["DOUT"] = dout;
    });
    EXPECT_TRUE(isIOTriggerMsgSet(0, 256, 1));
    EXPECT_FALSE(isIOTriggerMsgSet(0, 257, 1));
    EXPECT_TRUE(isIOTriggerMsgSet(1, 64, 1));
    EXPECT_FALSE(isIOTriggerMsgSet(1, 0, 1));
}

// The length of the DIN table bounds the DOUT table too. With 10 DIN rows, DOUT 10 is set and DOUT
// 11 is not, although the file has a row for it. In the test above DIN is long enough for all 64
// DOUT rows.
TEST(RemoteIoSettings, DoutTriggersAreReadForTheDinCount)
{
    RemoteBed bed;
    bed.edit([](Json::Value& f) {
        Json::Value din(Json::arrayValue), dout(Json::arrayValue);
        for (int i = 0; i < 10; ++i) din.append(parse(R"({"enable":true,"value":1,"msg":"x"})"));
        for (int i = 0; i < 64; ++i) dout.append(parse(R"({"enable":true,"value":1,"msg":"y"})"));
        f["IOTriggerMsg"]["DIN"] = din;
        f["IOTriggerMsg"]["DOUT"] = dout;
    });
    EXPECT_TRUE(isIOTriggerMsgSet(1, 10, 1));
    EXPECT_FALSE(isIOTriggerMsgSet(1, 11, 1));
}

TEST(RemoteIoSettings, TriggerMessageOncePerOnsetAndAgainOnForce)
{
    RemoteBed bed;
    bed.edit([](Json::Value& f) {
        // A text with a conversion: shown as it stands, never used as the format.
        f["IOTriggerMsg"]["DIN"][2] = parse(R"({"enable":true,"value":0,"msg":"door %s %n open"})");
    });
    const auto count = [&] {
        int n = 0;
        // Counts a single message code, so other pendant messages cannot disturb the numbers.
        for (const auto& m : bed.pendant.messages()) n += m.record.code == 0x4352 ? 1 : 0;
        return n;
    };
    checkIOTriggerMsg(false);  // input 3 low: matches at the first scan
    checkIOTriggerMsg(false);
    EXPECT_EQ(count(), 1);
    // As a printf format, %s would read an argument nobody passed and %n would write through one.
    // The unchanged text shows that neither happened.
    EXPECT_EQ(bed.pendant.messages().back().record.text, "door %s %n open");
    EXPECT_TRUE(bed.pendant.messages().back().keep);
    // true raises the message again for a condition that still holds and was already reported: the
    // count goes from 1 to 2 without a change at the input.
    checkIOTriggerMsg(true);
    EXPECT_EQ(count(), 2);
    // The input has to leave the matching value for one scan to end the old onset. High is scanned
    // without a message, then low matches afresh and gives the third one.
    FakeIo::inputs()[3] = 1;
    checkIOTriggerMsg(false);
    FakeIo::inputs()[3] = 0;
    checkIOTriggerMsg(false);
    EXPECT_EQ(count(), 3);
}

TEST(RemoteIoSettings, DisabledTriggerResetsItsStateAndNeverRaises)
{
    RemoteBed bed;
    bed.edit([](Json::Value& f) { f["IOTriggerMsg"]["DOUT"][0] = parse(R"({"enable":false,"value":1,"msg":"m"})"); });
    FakeIo::outputs()[1] = 1;
    // Even a forced scan raises nothing here, although output 1 is high and matches the row's
    // value.
    checkIOTriggerMsg(true);
    EXPECT_TRUE(bed.pendant.messages().empty());
    bed.edit([](Json::Value& f) { f["IOTriggerMsg"]["DOUT"][0]["enable"] = true; });
    // The scan while disabled left no onset behind, so the output that was high all along is
    // reported now, once.
    checkIOTriggerMsg(false);
    EXPECT_EQ(bed.pendant.messages().size(), 1u);
    checkIOTriggerMsg(false);
    EXPECT_EQ(bed.pendant.messages().size(), 1u);
    // Disabled for one scan while the output stays high: enabled again, it is a new onset.
    bed.edit([](Json::Value& f) { f["IOTriggerMsg"]["DOUT"][0]["enable"] = false; });
    // This scan, with the row disabled, drops the remembered onset. The next one reports again
    // although the output never went low, which makes two messages.
    checkIOTriggerMsg(false);
    bed.edit([](Json::Value& f) { f["IOTriggerMsg"]["DOUT"][0]["enable"] = true; });
    checkIOTriggerMsg(false);
    EXPECT_EQ(bed.pendant.messages().size(), 2u);
}

// One thread scans, looks up and queries without pause while this one saves and reloads the
// settings 20 times. The reader's results are dropped: what counts is that both threads come to an
// end and that the last name written, JOB19, is in the record.
TEST(RemoteIoSettings, ReloadWhileScanningIsSafe)
{
    RemoteBed bed;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            checkIOTriggerMsg(false);
            (void)isIOTriggerMsgSet(0, 1, 1);
            Json::Value reply;
            sendIOControlData(robotRequest(1), reply);
        }
    });
    for (int i = 0; i < 20; ++i)
        bed.edit([i](Json::Value& f) { f["RemoteIO"][0]["program"][0]["name"] = "JOB" + std::to_string(i); });
    // The flag goes first, since the reader loops until it sees it and join() would otherwise wait
    // forever. No fatal assertion may stand between the thread's start and join(): destroying a
    // joinable std::thread ends the program.
    stop.store(true);
    reader.join();
    EXPECT_EQ(bed.io()->stations[0].name, "JOB19");
}

TEST(RemoteIoCommands, QueriesAnswerOnlyForConfiguredRobots)
{
    RemoteBed bed;
    // Robots count from 1 and the bed has one, so 0, 2 and -1 lie outside, while "1" has the wrong
    // type. The value is added to the failure text to tell the rounds apart.
    for (const Json::Value& robot : {Json::Value(0), Json::Value(2), Json::Value(-1), Json::Value("1")}) {
        Json::Value reply;
        EXPECT_FALSE(sendIOControlData(robotRequest(robot), reply)) << writeFastJson(robot);
        EXPECT_FALSE(sendIOControlPosReset(robotRequest(robot), reply)) << writeFastJson(robot);
        EXPECT_FALSE(modifyIOControlData(robotRequest(robot))) << writeFastJson(robot);
    }
    Json::Value reply;
    ASSERT_TRUE(sendIOControlData(robotRequest(1), reply));
    EXPECT_EQ(reply["robot"].asInt(), 1);
    EXPECT_EQ(reply["program"].size(), 10u);
    // posReset is kept among the record's inPorts, but this reply leaves it out;
    // sendIOControlPosReset is the query for it.
    EXPECT_FALSE(reply["inPort"].isMember("posReset"));
    Json::Value out;
    // This query needs no robot, so a null request will do. The answer lists the robots from index
    // 0, which is robot 1.
    ASSERT_TRUE(sendIOControlOutputData(Json::Value(), out));
    EXPECT_TRUE(out.isMember("startUp"));
    EXPECT_TRUE(out["outPut"][0].isMember("running"));
    EXPECT_EQ(out["outPut"][0]["quickStopOutValue1"].asInt(), 1);
}

TEST(RemoteIoCommands, SafeDeviationLimits)
{
    RemoteBed bed;
    // The limit is on the size of a value, sign left aside, and 10 itself still passes: 10.001 and
    // -11 are refused. It reaches index 8, where 11 is refused, but not index 9, where 50 passes.
    // An element that is a text refuses the request.
    const struct {
        const char* deviation;
        bool accepted;
    } cases[] = {
        {"[10,0,0,0,0,0,0]", true},      {"[10.001,0,0,0,0,0,0]", false}, {"[0,-11,0,0,0,0,0]", false},
        {"[0,0,0,0,0,0,0,0,11]", false}, {"[\"1\",0,0]", false},          {"[0,0,0,0,0,0,0,0,0,50]", true},
    };
    for (const auto& c : cases) {
        Json::Value req = robotRequest(1);
        req["deviation"] = parse(c.deviation);
        // 50 is well above the limit of deviation and is sent in each round, so a refusal can come
        // from deviation alone.
        req["deviationSync"] = parse("[50,0,0,0,0]");
        // Read anew in each round, because an accepted round before it has changed the file.
        const std::string before = testsupport::readFile(GLOBAL_FILE_PATH);
        EXPECT_EQ(modifyIOControlResetSafeDeviation(req), c.accepted) << c.deviation;
        if (!c.accepted) {
            EXPECT_EQ(testsupport::readFile(GLOBAL_FILE_PATH), before) << c.deviation;
        }
    }
    EXPECT_DOUBLE_EQ(bed.io()->deviationSync[0], 50.0);
}

TEST(RemoteIoCommands, EditsRefuseBadInputAndLeaveTheFile)
{
    RemoteBed bed;
    const char* const bad[] = {
        R"({"robot":1,"type":0,"value":[1],"enable":[1]})",
        R"({"robot":1,"type":4,"value":[1],"enable":[1]})",
        R"({"robot":1,"type":"1","value":[1],"enable":[1]})",
    };
    const std::string before = testsupport::readFile(GLOBAL_FILE_PATH);
    for (const char* b : bad) EXPECT_FALSE(modifyIOControlIOResetData(parse(b))) << b;
    // The request is complete except that program is an object where a list of stations belongs.
    EXPECT_FALSE(modifyIOControlData(parse(R"({"robot":1,"reserveTrgTime":500,"reserveIsStart":false,
        "inPort":{"start":1,"stop":2,"pause":3,"faultReset":4},"inValue":{"start":1,"stop":1,"pause":1,"faultReset":1},
        "program":{"port":1}})")));
    EXPECT_FALSE(modifyIOControlResetPos(parse(R"({"robot":1,"pos":"0","posSync":[0]})")));
    Json::Value jobs = robotRequest(1);
    for (int i = 0; i < 10; ++i) jobs["jobFile"][i] = parse(R"({"name":"A","times":1})");
    // A slash or a control character makes a name invalid. It is put at entry 3 of ten, so a check
    // that stopped at the first entry would let it through.
    for (const char* name : {"../x", "a/b", "bad\x01name"}) {
        Json::Value r = jobs;
        r["jobFile"][3]["name"] = name;
        EXPECT_FALSE(modifyRemoteJobFileName(r)) << name;
    }
    // One entry in place of ten: the list has to cover all stations.
    Json::Value shortJobs = robotRequest(1);
    shortJobs["jobFile"][0] = parse(R"({"name":"A","times":1})");
    EXPECT_FALSE(modifyRemoteJobFileName(shortJobs));
    Json::Value reply;
    EXPECT_FALSE(sendIOControlIOResetData(parse(R"({"robot":1,"type":4})"), reply));
    EXPECT_EQ(testsupport::readFile(GLOBAL_FILE_PATH), before);

    // The same ten entries without the bad name are accepted, so the refusals above were due to
    // the name and not to the form of the request.
    ASSERT_TRUE(modifyRemoteJobFileName(jobs));
    EXPECT_EQ(bed.io()->stations[3].name, "A");
}

TEST(RemoteIoCommands, ResetPortTakesReturnwayAndResetPosRecordsAxes)
{
    RemoteBed bed;
    bed.robots_.s.externalAxes = 2;
    ASSERT_TRUE(modifyIOControlResetPort(parse(
        R"({"robot":1,"inPort":4,"inValue":1,"outPort":6,"safeEnable":true,"returnway":1,"selectPiontOrFile":0})")));
    const Json::Value f = bed.file();
    EXPECT_EQ(f["RemoteIO"][0]["posReset"]["returnWay"].asInt(), 1);
    // The request spells the key returnway and the file returnWay. The edit has to translate it,
    // not copy it, or the file would carry a second key beside the one checked above.
    EXPECT_FALSE(f["RemoteIO"][0]["posReset"].isMember("returnway"));
    EXPECT_EQ(bed.io()->returnWay, 1);
    EXPECT_EQ(bed.io()->inPorts["posReset"].port, 4);
}

// A request with nothing but the shield flag succeeds, yet the file keeps its text to the byte.
TEST(RemoteIoCommands, ShieldFlagAloneWritesNoFile)
{
    RemoteBed bed;
    const std::string before = testsupport::readFile(GLOBAL_FILE_PATH);
    EXPECT_TRUE(modifyIOSafeCheck(parse(R"({"robot":1,"quickStop":{"shieldFlag1":true}})")));
    EXPECT_EQ(testsupport::readFile(GLOBAL_FILE_PATH), before);
    // Robot 5 is not configured, which shows that the success above is not the answer to just any
    // request.
    EXPECT_FALSE(modifyIOSafeCheck(parse(R"({"robot":5,"quickStop":{"shieldFlag1":true}})")));
}

TEST(RemoteIoCommands, TriggerMessageEditWritesAtMost256)
{
    RemoteBed bed;
    Json::Value req;
    // The request holds three parallel lists, while the file holds one list of objects. Row 255 is
    // the last one written and is port 256 in the lookup below.
    for (int i = 0; i < 300; ++i) {
        req["enable"][i] = 1;
        req["value"][i] = 0;
        req["msg"][i] = "m" + std::to_string(i);
    }
    ASSERT_TRUE(modifyIOTriggerMsg(0, req));
    const Json::Value f = bed.file();
    EXPECT_EQ(f["IOTriggerMsg"]["DIN"].size(), 256u);
    EXPECT_TRUE(f["IOTriggerMsg"]["DIN"][255]["enable"].asBool());
    EXPECT_TRUE(isIOTriggerMsgSet(0, 256, 0));
}

TEST(RemoteIoCommands, AnnotationsFollowThePortMapAndTheLimits)
{
    RemoteBed bed;
    Json::Value reply;
    ASSERT_TRUE(sendIOAnnotation(0, reply));
    EXPECT_EQ(reply["name"].size(), 16u);
    // The edit is cut at a limit of its own for the kind: 300 DOUT names leave 256 rows, and 100
    // AIN names leave 64.
    const struct {
        int kind;
        int sent;
        const char* key;
        unsigned written;
    } cases[] = {{1, 300, "DOUT", 256}, {2, 100, "AIN", 64}};
    for (const auto& c : cases) {
        Json::Value req;
        for (int i = 0; i < c.sent; ++i) req["name"][i] = "n" + std::to_string(i);
        ASSERT_TRUE(modifyIOAnnotation(c.kind, req));
        const Json::Value table = bed.file()["IOAnnotation"][c.key];
        EXPECT_EQ(table.size(), c.written) << c.key;
        // The cut falls at the end and shifts nothing: the last AIN row, index 63, still reads
        // "n63".
        EXPECT_EQ(table[c.written - 1]["name"].asString(), "n" + std::to_string(c.written - 1));
    }
    Json::Value none;
    // Without ports of this kind in the map the query still succeeds, but the reply has no name
    // member at all, not an empty list.
    ioLayerState().map.entries[IO_KIND_AO].clear();
    ASSERT_TRUE(sendIOAnnotation(3, none));
    EXPECT_FALSE(none.isMember("name"));
}

TEST(RemoteIoOutputs, ModeOutputsFollowTheMode)
{
    RemoteBed bed;
    bed.edit([](Json::Value& f) {
        f["teachOut"] = 1;
        f["remoteOut"] = 2;
        f["runOut"] = 3;
    });
    // The teach output is set high by hand, as a former mode would leave it, so that the update
    // has something to switch off.
    FakeIo::outputs()[1] = 1;
    updateOperationModeOutput();
    EXPECT_EQ(FakeIo::outputs()[1], 0);
    EXPECT_EQ(FakeIo::outputs()[2], 1);
    EXPECT_EQ(FakeIo::outputs()[3], 0);
    // Nothing has changed since the first update, so a second one must not write a port again.
    const size_t writes = FakeIo::writes().size();
    updateOperationModeOutput();
    EXPECT_EQ(FakeIo::writes().size(), writes);
}

TEST(RemoteIoOutputs, ResetListsWriteEnabledEntries)
{
    RemoteBed bed;
    bed.edit([](Json::Value& f) {
        // Entry 4 of the list belongs to port 5, hence the pair (5, 1) below. Type 3 in the calls
        // is this list, proErrStop.
        f["RemoteIO"][0]["proErrStop"]["enable"][4] = 1;
        f["RemoteIO"][0]["proErrStop"]["value"][4] = 1;
    });
    EXPECT_TRUE(checkIOResetEnable(1, 3));
    // The three refusals differ in cause: list 1 has no enabled entry, robot 2 has no record, and
    // there is no list 4.
    EXPECT_FALSE(checkIOResetEnable(1, 1));
    EXPECT_FALSE(checkIOResetEnable(2, 3));
    EXPECT_FALSE(checkIOResetEnable(1, 4));
    setIOResetOutput(1, 3);
    // One write in all: disabled entries leave their ports alone. The check is fatal because the
    // next line reads element 0.
    ASSERT_EQ(FakeIo::writes().size(), 1u);
    EXPECT_EQ(FakeIo::writes()[0], std::make_pair(5, 1));
    Json::Value reply;
    ASSERT_TRUE(sendIOControlIOResetData(parse(R"({"robot":1,"type":3})"), reply));
    EXPECT_EQ(reply["enable"][4].asInt(), 1);
}

TEST(RemoteIoOutputs, FaultOutputOfARobotWithoutRecordChangesNothing)
{
    RemoteBed bed;
    // Robot 3 has no record here, so the call must end before it reaches a port.
    setIOControlFaultOutput(3, 1);
    EXPECT_TRUE(FakeIo::writes().empty());
}
