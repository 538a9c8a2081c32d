// A robot's pallet units reloaded from the file while a job counts pieces on them and the
// pendant sets and resets the run status: every reader sees a whole unit.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "foundation/config/json_file.h"
#include "joblang/var_value.h"
#include "pallet/pallet_config.h"
#include "pallet/pallet_run.h"
#include "temp_dir.h"

namespace {

const char* const kPalletFileOfRobot1 = "craft/pallet/R1palletparameter.json";

TEST(PalletConcurrency, ReloadsWhileAJobCountsAndThePendantSetsTheStatus)
{
    testsupport::TempDir dir(true);
    initPalletModule(1);
    Json::Value file;
    ASSERT_GE(jsonutil::readJsonFile(kPalletFileOfRobot1, file), 0);
    Json::Value& entry = file["pallet"]["1"];
    entry["usePalletType"] = 1;
    entry["graphic"][0]["ranks"]["numX"] = 4;
    entry["graphic"][0]["ranks"]["numY"] = 3;
    ASSERT_GE(jsonutil::writeJsonFile(kPalletFileOfRobot1, file), 0);
    PalletConfig* config = PalletConfig::instance();
    ASSERT_NE(config, nullptr);
    ASSERT_TRUE(config->reloadPallet(1, 1));
    PalletRun* run = getPalletRun(0);
    int total = 0;
    getPalletConfigSet(0)->withUnit(1, [&](PalletUnit& u) { total = u.getTotalWpNum(); });
    ASSERT_EQ(total, 12);

    std::atomic<bool> reloading{true};
    std::atomic<int> bad{0};
    std::thread reloader([&] {
        for (int i = 0; i < 200; ++i)
            if (!config->reloadPallet(1, 1)) bad.fetch_add(1);
        reloading = false;
    });
    std::thread pendant([&] {
        for (int i = 0; reloading.load() && i < 100000; ++i) {
            if (i % 2 == 0)
                run->setCurrentLayerStatus(1, 1, i % 12);
            else
                run->clearPalletStatus(1);
            (void)run->getCurrentCount(1);
        }
    });
    const VarName none;
    int pieces = 0;
    for (int i = 0; reloading.load() && i < 100000; ++i) {
        const int on = run->startPalletWork(1, 0, none, none, none, false);
        if (on == PAL_OK) {
            double real[7] = {};
            run->getCurrentPos(1, 2, real);
            for (double v : real)
                if (!std::isfinite(v)) bad.fetch_add(1);
            const int off = run->endPalletWork(1, none);
            // The pendant may have reset the pallet between the two.
            if (off != PAL_OK && off != PAL_NOT_ON && off != PAL_FINISHED) bad.fetch_add(1);
            pieces += off == PAL_OK ? 1 : 0;
        } else if (on != PAL_FINISHED && on != PAL_ALREADY_ON && on != PAL_BAD_COUNT) {
            bad.fetch_add(1);  // never an unset use type: every reload keeps the unit whole
        }
        if (on == PAL_FINISHED) run->clearPalletStatus(1);
    }
    reloader.join();
    pendant.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(pieces, 0);
    getPalletConfigSet(0)->withUnit(1, [&](PalletUnit& u) { total = u.getTotalWpNum(); });
    EXPECT_EQ(total, 12);
}

}  // namespace
