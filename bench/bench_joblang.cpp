// Parsing a 100 000-line job of mixed motion, flow, variable, clock and message instructions
// with comment blocks, side by side with
// jsoncpp parsing the JSON form of the same program (one object per instruction).
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <memory>
#include <string>

#include "joblang/command.h"
#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/program_job.h"

namespace {

constexpr int kLines = 100000;
// Both loops below pad position names to three digits, so 999 is the highest count that keeps
// every name the same width.
constexpr int kPositions = 999;

// The constructor writes the job text, parses it once and serialises the parsed commands, so an
// instruction added to kFlow reaches the JSON form without a second edit.
struct Workload {
    std::string jobText;
    std::string jsonText;
    int lines = 0;

    Workload()
    {
        joblang::setJobConsoleEnabled(false);
        std::string& t = jobText;
        t = "//DIR\n//JOB\n//NAME bench\n//POS\n///NPOS 0,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n";
        for (int p = 1; p <= kPositions; p++) {
            // For p = 7 this gives "P007 = 1,0,0,1,0,0,0,407.5,-12.25,593,180,0,90,0".
            t += "P" +
                 std::string(p < 10    ? "00"
                             : p < 100 ? "0"
                                       : "") +
                 std::to_string(p) + " = 1,0,0,1,0,0,0," + std::to_string(400 + p % 100) + ".5,-12.25," +
                 std::to_string(600 - p % 50) + ",180,0,90,0\n";
        }
        t += "INTV I001 = 5 \n//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
             "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n";
        // Order matters: an opener such as IF, WHILE, EXTMOV or GEARIN must precede its closing
        // entry, as the entries are written out in sequence. The "##" entry holds a line break, so
        // it fills two lines of text but counts as one instruction.
        static const char* const kFlow[] = {
            "IF (I001 == 5)",
            "TIMER T = 1.5",
            "ELSEIF (DIN3 >= 1)",
            "WAIT (DIN3 == 1)  T = 5 NOW = 1",
            "ELSE",
            "CALL [$weld_part$]",
            "ENDIF",
            "WHILE (GD002 < D001)",
            "JUMP *L1  WHEN (I002 > 3)",
            "ENDWHILE",
            "LABEL *L1",
            "PAUSERUN [$bg1$]",
            "INT I002 = 5",
            "SETDOUBLE GD002 = D001",
            "ADD I003 1",
            "MOD I001 3",
            "LOGICAL_OP B001 = B002 AND DIN3",
            "LOGICAL_OP B003 = NOT B004",
            "CLKSTART ID = 2 GD005",
            "CLKSTOP ID = 2",
            "SPEED = 50 %",
            "PRINTMSG #I=$I001 D=$.2GD010#",
            "SENDMSG ID = 2 #START#",
            "##part counter\nreset at the start of a shift$$",
            "USERDEFINE ID = 7",
            "FORCESET GI003",
            "READPOS D001 P001 RF 1",
            "COPYPOS CURPOS TO P$I002",
            "POSSET P004 TF 1 10.000",
            "POSADDALL P001 RF 1.000 0 0 0 0 0 0",
            "POS_REACHABLE  MOVL P010 B003",
            "READPOSMSG P002 UCS I005",
            "SWITCHTOOL (I005)",
            "USERFRAME_SET ID = 2 UX 150.000",
            "TOFFSETON TF 0 0 5.000 0 0 D001 0",
            "TOFFSETOFF",
            "USERCOORD_TRANS (1) (2) (3)",
            "EXTMOV 1 FOLLOW 0.5",
            "ENDEXTMOV",
            "GEARIN 1 2 0.5",
            "ENDGEARIN",
        };
        constexpr size_t kFlowLines = sizeof kFlow / sizeof kFlow[0];
        size_t flow = 0;
        for (int i = 0; i < kLines; i++) {
            std::string pos = std::to_string(1 + i % kPositions);
            // i = 6 gives "7", then "007", then "P007". The min keeps the unsigned subtraction
            // from wrapping if a number ever has more than three digits.
            pos.insert(0, std::string(3 - std::min<size_t>(3, pos.size()), '0')).insert(0, "P");
            switch (i % 4) {
            case 0: t += "MOVJ " + pos + " VJ = 50 % PL = 0 ACC = 10 DEC = 10 0\n"; break;
            case 1: t += "MOVL " + pos + " V = 120.5 mm/s PL = 2 ACC = 20 DEC = 20 0\n"; break;
            case 2: t += "MOVC " + pos + " V = 80 mm/s PL = 1 ACC = 15 DEC = 15 0\n"; break;
            // flow advances only here, so the table is walked in order; indexing by i would take
            // every fourth entry and break up the blocks. The 25000 turns make 609 full passes of
            // 41 entries plus 31 more, which ends after POS_REACHABLE with every block closed.
            // Check this remainder when changing kLines or the table.
            default: t += std::string(kFlow[flow++ % kFlowLines]) + "\n"; break;
            }
        }
        t += "END\n";
        // Counts the generated instructions only, without the header, the positions and END.
        lines = kLines;

        std::unique_ptr<ProgramJOB> program;
        // A generated line that the parser refuses stops the program here, before anything is
        // timed.
        if (joblang::parseJobText(jobText, program) != PARSE_OK) std::abort();
        Json::Value array(Json::arrayValue);
        for (const auto& c : program->getCommandList()) {
            // Commands of type 31 get no object, so the array can be shorter than the command
            // list.
            if (c->type != 31) array.append(c->toJson());
        }
        Json::StreamWriterBuilder w;
        w["indentation"] = "";
        jsonText = Json::writeString(w, array);
    }
};

const Workload& workload()
{
    // Built on the first call and then shared. Both benchmarks call this ahead of their loop,
    // which keeps the building out of the measured time.
    static const Workload w;
    return w;
}

void BM_JobTextParse(benchmark::State& state)
{
    const Workload& w = workload();
    for (auto _ : state) {
        // Declared inside the loop, so freeing the parsed program is timed too, as is freeing the
        // Json::Value in the other benchmark.
        std::unique_ptr<ProgramJOB> program;
        int rc = joblang::parseJobText(w.jobText, program);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(program.get());
    }
    state.counters["lines/s"] = benchmark::Counter(double(w.lines) * state.iterations(), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(w.jobText.size()) * state.iterations());
}
BENCHMARK(BM_JobTextParse)->Unit(benchmark::kMillisecond);

void BM_JsoncppParseSameProgram(benchmark::State& state)
{
    const Workload& w = workload();
    Json::CharReaderBuilder builder;
    // One reader serves all iterations, so its construction is not timed.
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (auto _ : state) {
        Json::Value json;
        std::string errors;
        bool ok = reader->parse(w.jsonText.data(), w.jsonText.data() + w.jsonText.size(), &json, &errors);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(json);
    }
    // Uses the same line count as the job parser's counter, so the ratio of the two rates is the
    // ratio of the parse times. Bytes per second do not compare this way, as each benchmark counts
    // its own text.
    state.counters["lines/s"] = benchmark::Counter(double(w.lines) * state.iterations(), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(w.jsonText.size()) * state.iterations());
}
BENCHMARK(BM_JsoncppParseSameProgram)->Unit(benchmark::kMillisecond);

}  // namespace
