// The polishing sets of one robot are shared by the pendant's writer and the job's reader:
// a reader sees each set whole, as before or after a write, never a mix.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <string>
#include <thread>

#include "crafts/polish_param.h"
#include "pendant_recorder.h"
#include "temp_dir.h"

namespace {

TEST(PolishParamSharing, AJobReadsWholeSetsWhileThePendantWritesThem)
{
    testsupport::TempDir dir(true);
    testsupport::PendantRecorder pendant;
    PolishSpace::CPolishParam params(0);
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::thread job([&] {
        while (!done.load()) {
            params.setCraftNum(3);
            const PolishSpace::PolishParamSet s = params.getParams(2);
            // Every write stores one value in all places.
            if (s.toolWear != s.startToolOffset[0] || s.toolWear != s.endToolOffset[2] || s.toolWear != s.feedValue)
                mixed.fetch_add(1);
        }
    });
    for (int i = 1; i <= 40; ++i) {
        Json::Value request;
        const double v = i % 2 ? 10.0 + i : -(10.0 + i);
        request["polish"]["toolWear"] = v;
        request["polish"]["startToolOffset"]["X"] = v;
        request["polish"]["endToolOffset"]["Z"] = v;
        request["polish"]["autoFeed"]["value"] = v;
        auto hold = params.exclusive();
        params.setCraftNum(2);
        ASSERT_TRUE(params.setParams(request)) << i;
    }
    done = true;
    job.join();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_DOUBLE_EQ(params.getParams(2).toolWear, -50.0);
}

}  // namespace
