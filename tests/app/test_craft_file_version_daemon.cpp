// Craft files of another version through the running controller: every writer of a craft file
// refuses such a file with its version message and leaves it byte for byte, and the start-up
// upgrade leaves a version it has no steps from as it is.
#include <json/value.h>
#include <json/writer.h>

#include <cstdint>
#include <string>
#include <vector>

#include "robot_session.h"
#include "sample_cell_daemon.h"

namespace {

using daemontest::compactOf;
using daemontest::parse;
using daemontest::readJson;
using pendanttest::Frame;

constexpr int kVersionMessage = 0x4003;
constexpr const char* kForeignVersion = "0.0.9";

struct Writer {
    const char* what;
    const char* file;
    uint16_t code;
    const char* request;
};

const Writer kWriters[] = {
    {"weld settings", "craft/weld/weldcraft.json", 0x4011, R"({"IO":{"DO_arcon":3}})"},
    {"weld machine", "craft/weld/weldcraft.json", 0x401d,
     R"({"controlMode":0,"monufactor":"MAGMEET","weldingMode":0,"commMode":"CAN"})"},
    {"weaving", "craft/weld/weavparameter.json", 0x400b,
     R"({"num":4,"parameter":{"weavingFreq":2,"weavingAmpli":3,"note":"N4"}})"},
    {"laser-cut ports", "craft/lasercut/lasercut.json", 0x4401, R"({"IO":{"DO_liftUp":5}})"},
    {"laser-cut cut", "craft/lasercut/lasercut.json", 0x440a, R"({"num":2,"cut":{"power":40}})"},
    {"message channel", "craft/msg_comm/msg_comm.json", 0x4180,
     R"({"robot":1,"craft":1,"type":1,"client":{"ip":"127.0.0.1","port":9000,"frameHeader":"@",)"
     R"("separator":",","terminator":"!","numberSystem":0}})"},
    {"conveyor", "craft/conveytrack/conveytrack.json", 0x4801,
     R"({"robot":1,"conveyorID":1,"conveyor":{"maxEncoderVal":2147483647,"minEncoderVal":-2147483648,)"
     R"("encoderDirection":1,"userCoord":2,"checkSpeed":0,"encoderResolution":44.33},)"
     R"("compensation":{"time":10,"encoderVal":0}})"},
    {"vision range", "craft/vision/vision.json", 0x3f04,
     R"({"robot":1,"visionNum":0,"visionRange":{"maxX":"100","maxY":"100","maxZ":"100","minX":"0",)"
     R"("minY":"0","minZ":"0"}})"},
    {"pallet", "craft/pallet/R1palletparameter.json", 0x4204, R"({"robot":1,"craftID":1,"pallet":{"userNum":3}})"},
    {"spray", "craft/spray/R1spray.json", 0x4701, R"({"robot":1,"ID":2,"flow":1,"sector":0,"atom":0,"note":""})"},
};

class CraftFileVersionDaemon : public daemontest::SampleCellPendantTest {
protected:
    // The file's content with another version, written compactly as no writer of the
    // controller writes it, so that any write back shows.
    std::string makeForeign(const std::string& file)
    {
        Json::Value v;
        readJson(path(file), v);
        EXPECT_TRUE(v.isObject()) << file;
        v["version"] = kForeignVersion;
        const std::string text = compactOf(v);
        EXPECT_TRUE(testsupport::writeFile(path(file), text)) << file;
        return text;
    }
    // The files the sample cell does not ship come with their readers, at the start or with
    // the first query.
    void awaitFiles()
    {
        EXPECT_TRUE(pendant.send(0x4181, R"({"robot":1,"craft":1,"type":2})"));
        EXPECT_TRUE(pendant.send(0x4802, R"({"robot":1,"conveyorID":1})"));
        EXPECT_TRUE(pendant.send(0x3f05, R"({"robot":1,"visionNum":0})"));
        for (const Writer& w : kWriters)
            ASSERT_TRUE(daemontest::waitFor([&] { return testsupport::fileExists(path(w.file)); }, daemontest::kWaitMs))
                << w.file;
    }
    // Whether a version message came after mark.
    bool waitVersionMessage(size_t mark)
    {
        return daemontest::waitFor(
            [&] {
                pendant.keepAlive();
                const std::vector<Frame> all = pendant.frames();
                for (size_t i = mark; i < all.size(); ++i)
                    if (all[i].command >= 0x2b03 && all[i].command <= 0x2b05 &&
                        parse(all[i].data)["code"].asInt() == kVersionMessage)
                        return true;
                return false;
            },
            daemontest::kWaitMs);
    }
};

TEST_F(CraftFileVersionDaemon, EveryWriterRefusesAFileOfAnotherVersionAndLeavesItAsItIs)
{
    start();
    awaitFiles();
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.what);
        const std::string before = testsupport::readFile(path(w.file));
        const std::string foreign = makeForeign(w.file);
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(w.code, w.request));
        EXPECT_TRUE(waitVersionMessage(mark));
        // A query answered after the request: the request has been handled whole by then.
        (void)ask(0x3602, "", 0x3603);
        // Not the texts: a failure would print whole files.
        EXPECT_TRUE(testsupport::readFile(path(w.file)) == foreign);
        ASSERT_TRUE(testsupport::writeFile(path(w.file), before));
    }
}

TEST_F(CraftFileVersionDaemon, TheStartLeavesACraftFileOfAnUnknownVersionAsItIs)
{
    start();
    awaitFiles();
    stopDaemon();
    std::vector<std::string> files, texts;
    for (const Writer& w : kWriters) {
        if (!files.empty() && files.back() == w.file) continue;
        files.push_back(w.file);
        texts.push_back(makeForeign(w.file));
    }
    pendant.disconnect();
    launchUntilStarted();
    ASSERT_TRUE(pendant.connect(30000));
    (void)ask(0x3602, "", 0x3603);
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_TRUE(testsupport::readFile(path(files[i])) == texts[i]) << files[i];
}

}  // namespace
