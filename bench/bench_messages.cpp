// Cost of building operator messages: formatMessage alone and whole MessageRecords.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"

static void BM_FormatMessage(benchmark::State& state)
{
    const std::string format = "Robot %d job file <%s> failed to open";
    std::string out;
    for (auto _ : state) {
        formatMessage(out, format, 2, "MAIN.JBR");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatMessage);

static void BM_FormatMessageInPlace(benchmark::State& state)
{
    const std::string format = "1 axis servo error of robot %d(%04X)";
    std::string text;
    for (auto _ : state) {
        text = format;
        formatMessage(text, text, 1, 0x7380);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatMessageInPlace);

static void BM_FormatMessageLong(benchmark::State& state)
{
    const std::string arg(2000, 'x');
    std::string out;
    for (auto _ : state) {
        formatMessage(out, "%s", arg.c_str());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatMessageLong);

static void BM_MessageRecordRobot(benchmark::State& state)
{
    for (auto _ : state) {
        MessageRecord r(0x1002, 2);
        benchmark::DoNotOptimize(r.text.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MessageRecordRobot);

static void BM_MessageRecordRobotParam(benchmark::State& state)
{
    for (auto _ : state) {
        MessageRecord r(0x2501, 1, 0x7380);
        benchmark::DoNotOptimize(r.text.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MessageRecordRobotParam);

static void BM_MessageRecordSetMsgAndFormat(benchmark::State& state)
{
    const std::string area = getStatusText(16);
    MessageRecord r;
    for (auto _ : state) {
        r.setMsg(0x4001, 0);
        formatMessage(r.text, r.text, area.c_str());
        benchmark::DoNotOptimize(r.text.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MessageRecordSetMsgAndFormat);
