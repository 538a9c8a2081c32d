// PALON and PALOFF on a pallet of 9999 pieces must serve the offsets built once: 10 000 pairs
// may take at most five times as long as 10 000 copies of the pattern's cached offsets (the
// cost of one layer's rebuild-free query).
#include <benchmark/benchmark.h>

#include <vector>

#include "joblang/var_value.h"
#include "pallet/pallet_config.h"
#include "pallet/pallet_run.h"
#include "pallet/pallet_unit.h"

namespace {

constexpr int kPairs = 10000;

PalletUnit bigPallet()
{
    PalletUnit u;
    u.setUsePalletType(1);
    u.setWorkpieceData(100, 100, 100);
    u.graphicHolder(0).setXYNum(99, 101);  // 9999 pieces
    return u;
}

void BM_PalletOnOffPairs(benchmark::State& state)
{
    getPalletConfigSet(0)->setUnit(1, bigPallet());
    PalletRun* run = getPalletRun(0);
    const VarName none;
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            if (run->startPalletWork(1, 0, none, none, none, false) != PAL_OK) {
                run->clearPalletStatus(1);
                (void)run->startPalletWork(1, 0, none, none, none, false);
            }
            (void)run->endPalletWork(1, none);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void BM_CachedOffsetCopies(benchmark::State& state)
{
    PalletUnit u = bigPallet();
    std::vector<PalletPos> out;
    u.graphicHolder(0).getPositions(out);  // builds the cache once
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            u.graphicHolder(0).getPositions(out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

}  // namespace

BENCHMARK(BM_PalletOnOffPairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachedOffsetCopies)->Unit(benchmark::kMillisecond);
