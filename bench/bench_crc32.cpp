// Our crc32 against zlib's on a 1 MiB buffer; ours must reach at least half of zlib's speed.
#include <zlib.h>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "foundation/io/checksum.h"

namespace {

// Both benchmarks checksum the same buffer, which is filled once on the first call of megabyte()
// and then shared, so the filling is not timed and the two reported byte rates compare directly.
const std::vector<uint8_t>& megabyte()
{
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> v(1 << 20);
        // The fixed seed gives the same bytes on every run; the cast keeps the low 8 bits of each
        // number.
        std::mt19937 rng(1);
        for (auto& b : v) b = static_cast<uint8_t>(rng());
        return v;
    }();
    return data;
}

void BM_Crc32Ours(benchmark::State& state)
{
    const auto& data = megabyte();
    // Keeps the otherwise unused checksum from being optimised away.
    for (auto _ : state) benchmark::DoNotOptimize(crc32(data.data(), static_cast<int>(data.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_Crc32Zlib(benchmark::State& state)
{
    const auto& data = megabyte();
    for (auto _ : state) benchmark::DoNotOptimize(::crc32(0L, data.data(), static_cast<uInt>(data.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

}  // namespace

BENCHMARK(BM_Crc32Ours);
BENCHMARK(BM_Crc32Zlib);
