// Cost of building operator messages: formatMessage alone and whole MessageRecords (the table
// look-up and the formatting). formatMessage is the C library's vsnprintf into a stack buffer,
// so it has no peer to race; records are built where a fault is found, the bus cycle among
// those places. Each case states its time per message and "of_cycle", its share of the 1 ms
// bus cycle, and checks the text it built.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"

namespace {

// Times body over the loop; "per_message_ns" and "of_cycle", or the error when check fails.
template <typename Body, typename Check>
void perMessage(benchmark::State& state, Body body, Check check)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) body();
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
                      static_cast<double>(state.iterations());
    if (!check()) {
        state.SkipWithError("the message text is not the expected one");
        return;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["per_message_ns"] = ns;
    state.counters["of_cycle"] = ns / 1e6;
    state.SetLabel("no peer; reference: the 1 ms bus cycle");
}

void BM_FormatMessage(benchmark::State& state)
{
    const std::string format = "Robot %d job file <%s> failed to open";
    std::string out;
    perMessage(
        state,
        [&] {
            formatMessage(out, format, 2, "MAIN.JBR");
            benchmark::DoNotOptimize(out.data());
        },
        [&] { return out == "Robot 2 job file <MAIN.JBR> failed to open"; });
}
BENCHMARK(BM_FormatMessage);

void BM_FormatMessageInPlace(benchmark::State& state)
{
    const std::string format = "1 axis servo error of robot %d(%04X)";
    std::string text;
    perMessage(
        state,
        [&] {
            text = format;
            formatMessage(text, text, 1, 0x7380);
            benchmark::DoNotOptimize(text.data());
        },
        [&] { return text == "1 axis servo error of robot 1(7380)"; });
}
BENCHMARK(BM_FormatMessageInPlace);

void BM_FormatMessageLong(benchmark::State& state)
{
    const std::string arg(2000, 'x');
    std::string out;
    perMessage(
        state,
        [&] {
            formatMessage(out, "%s", arg.c_str());
            benchmark::DoNotOptimize(out.data());
        },
        [&] { return out == arg.substr(0, 1022); });
}
BENCHMARK(BM_FormatMessageLong);

void BM_MessageRecordRobot(benchmark::State& state)
{
    MessageRecord last;
    perMessage(
        state,
        [&] {
            MessageRecord r(0x1002, 2);
            benchmark::DoNotOptimize(r.text.data());
            last = std::move(r);
        },
        [&] { return last.code == 0x1002 && last.robot == 2 && !last.text.empty(); });
}
BENCHMARK(BM_MessageRecordRobot);

void BM_MessageRecordRobotParam(benchmark::State& state)
{
    MessageRecord last;
    perMessage(
        state,
        [&] {
            MessageRecord r(0x2501, 1, 0x7380);
            benchmark::DoNotOptimize(r.text.data());
            last = std::move(r);
        },
        [&] { return last.code == 0x2501 && !last.text.empty(); });
}
BENCHMARK(BM_MessageRecordRobotParam);

void BM_MessageRecordSetMsgAndFormat(benchmark::State& state)
{
    const std::string area = getStatusText(16);
    MessageRecord r;
    perMessage(
        state,
        [&] {
            r.setMsg(0x4001, 0);
            formatMessage(r.text, r.text, area.c_str());
            benchmark::DoNotOptimize(r.text.data());
        },
        [&] { return r.code == 0x4001 && !area.empty() && r.text.find(area) != std::string::npos; });
}
BENCHMARK(BM_MessageRecordSetMsgAndFormat);

}  // namespace
