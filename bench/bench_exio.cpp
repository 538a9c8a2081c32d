// The EXIO box's receive path: one 1024-byte chunk of pushes (DI, analog and counter pushes
// back to back) appended to the ring, cut and dispatched into the image. Budget: 10 us,
// 1 % of the 1 ms cycle.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "foundation/io/checksum.h"
#include "foundation/io/cycle_buffer.h"
#include "io/exio.h"
#include "io/exio_image.h"

namespace {

void append(std::vector<uint8_t>& out, int command, const std::vector<uint8_t>& data)
{
    uint8_t packet[EXIO_PACK_MAX];
    const int n = exio_pack_build(command, static_cast<int>(data.size()) + 2, data.data(), packet);
    out.insert(out.end(), packet, packet + n);
}

// Whole pushes up to 1024 bytes, the last one split at the chunk's end as on the wire.
std::vector<uint8_t> chunkOfPushes()
{
    std::vector<uint8_t> stream;
    for (int i = 0; stream.size() < 2048; ++i) {
        append(stream, EXIO_PUSH_DI, {static_cast<uint8_t>(i), 0x80});
        append(stream, EXIO_PUSH_AI, {0xFF, 0x0F, 0, 0, static_cast<uint8_t>(i), 0, 0, 0});
        append(stream, EXIO_PUSH_COUNTERS, std::vector<uint8_t>(16, static_cast<uint8_t>(i)));
    }
    return stream;
}

void BM_ExioReceiveChunk(benchmark::State& state)
{
    const std::vector<uint8_t> stream = chunkOfPushes();
    CycleBuffer ring(EXIO_RING_SIZE);
    ExioImage image;
    size_t at = 0;
    for (auto _ : state) {
        if (at + EXIO_PACK_MAX > stream.size()) {
            at = 0;
            ring.clear();
        }
        exio_feed_chunk(ring, image, stream.data() + at, EXIO_PACK_MAX);
        at += EXIO_PACK_MAX;
    }
    benchmark::DoNotOptimize(image.counter[0].load());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * EXIO_PACK_MAX);
}
BENCHMARK(BM_ExioReceiveChunk);

}  // namespace
