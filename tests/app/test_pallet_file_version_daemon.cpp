// A pallet file of another version, whether it was there at the start or changed while the
// controller runs: every pallet request that would change it is answered with the version
// message or a refusal, never with a range message, and the file stays byte for byte.
#include <json/value.h>
#include <json/writer.h>

#include <cstdint>
#include <string>
#include <vector>

#include "robot_session.h"
#include "sample_cell_daemon.h"

namespace palletversion {

using daemontest::compactOf;
using daemontest::parse;
using daemontest::readJson;
using pendanttest::Frame;

constexpr int kVersionMessage = 0x4003;
constexpr int kRefused = 0x63b4;
constexpr int kRangeMessage = 0x4005;
const char* const kPalletFile = "craft/pallet/R1palletparameter.json";

// The first chunk of a custom pattern of twenty pieces.
std::string customChunk()
{
    Json::Value req = parse(R"({"robot":1,"craftID":1,"graphic":1,)"
                            R"("pallet":{"graphicType":3,"transLenX":0,"transLenY":0,)"
                            R"("custom":{"sum":20,"count":10,"start":1}}})");
    Json::Value& each = req["pallet"]["custom"]["eachVec"];
    for (int i = 0; i < 10; ++i)
        each.append(parse(R"({"X":)" + std::to_string(10 * i) + R"(,"Y":0,"t":0,"dir":0,"h":0})"));
    return compactOf(req);
}

struct PalletWrite {
    const char* what;
    uint16_t code;
    std::string request;
};

class PalletFileVersionDaemon : public daemontest::SampleCellPendantTest {
protected:
    // The file with another version, written compactly as no writer of the controller writes
    // it, so that any write back shows.
    std::string makeForeign()
    {
        Json::Value v;
        EXPECT_TRUE(readJson(path(kPalletFile), v));
        v["version"] = "9.9.9";
        const std::string text = compactOf(v);
        EXPECT_TRUE(testsupport::writeFile(path(kPalletFile), text));
        return text;
    }
    // The operator message frames of the request; a query answered after it shows that the
    // request has been handled whole.
    std::vector<Json::Value> messagesOf(uint16_t code, const std::string& data)
    {
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(code, data));
        (void)ask(0x3602, "", 0x3603);
        std::vector<Json::Value> out;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command >= 0x2b03 && all[i].command <= 0x2b05) out.push_back(parse(all[i].data));
        return out;
    }
};

TEST_F(PalletFileVersionDaemon, EveryPalletWriteOnAFileOfAnotherVersionIsRefusedBeforeOrAfterTheStart)
{
    const PalletWrite writes[] = {
        {"plane of ranks", 0x4213,
         R"({"robot":1,"craftID":1,"graphic":1,"pallet":{"graphicType":0,"transLenX":0,"transLenY":0,)"
         R"("ranks":{"numX":2,"numY":1,"rotationAngleWhole":0,"rotationAngleSingle":0}}})"},
        {"custom chunk", 0x4213, customChunk()},
        {"user frame", 0x4204, R"({"robot":1,"craftID":1,"pallet":{"userNum":3}})"},
    };
    start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(daemontest::waitFor([&] { return testsupport::fileExists(path(kPalletFile)); }, daemontest::kWaitMs));
    const std::string good = testsupport::readFile(path(kPalletFile));
    for (const bool atStart : {false, true}) {
        SCOPED_TRACE(atStart ? "there at the start" : "changed while running");
        if (atStart) {
            stopDaemon();
            pendant.disconnect();
        }
        const std::string foreign = makeForeign();
        if (atStart) {
            start();
            if (HasFatalFailure()) return;
            // The start tells the mismatch itself; that message is not a request's answer.
            EXPECT_TRUE(daemontest::waitFor(
                [&] {
                    for (const Frame& f : pendant.frames())
                        if (f.command >= 0x2b03 && f.command <= 0x2b05 &&
                            parse(f.data)["code"].asInt() == kVersionMessage)
                            return true;
                    return false;
                },
                daemontest::kWaitMs));
        }
        for (const PalletWrite& w : writes) {
            SCOPED_TRACE(w.what);
            bool told = false;
            for (const Json::Value& m : messagesOf(w.code, w.request)) {
                const int code = m["code"].asInt();
                EXPECT_NE(code, kRangeMessage) << compactOf(m);
                told = told || code == kVersionMessage || (code == kRefused && m["param"][0].asInt() == w.code);
            }
            const std::string log = logSinceLaunch();
            EXPECT_TRUE(told) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
            // Not the texts: a failure would print whole files.
            EXPECT_TRUE(testsupport::readFile(path(kPalletFile)) == foreign);
        }
        ASSERT_TRUE(testsupport::writeFile(path(kPalletFile), good));
    }
}

}  // namespace palletversion
