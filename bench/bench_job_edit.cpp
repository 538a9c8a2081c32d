// The job editor on a 10 000-line job: one instruction inserted and the job saved, beside one
// read of the same job file. The editor edits the parsed program in place, so an insert and its
// save should cost no more than a read. The save is also timed alone, with and without the
// flush to the disk, so that the fsync's share shows apart.
#include <benchmark/benchmark.h>
#include <json/value.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "foundation/io/file_util.h"
#include "joblang/job_file.h"
#include "joblang/job_text.h"
#include "joblang/program_job.h"
#include "jobs/job_edit.h"
#include "jobs/job_file_save.h"
#include "jobs/job_files.h"

namespace {

constexpr int kLines = 10000;
constexpr char kPath[] = "job/R1/BIG.JBR";

// A working directory of its own with job/R1/BIG.JBR, opened in robot 1's editor.
struct Workload {
    std::string typeName = robotTypeNameOf(R_NULL);
    std::string dir = "/tmp/bench_job_edit_XXXXXX";

    Workload()
    {
        joblang::setJobConsoleEnabled(false);
        if (!mkdtemp(&dir[0]) || chdir(dir.c_str()) != 0) std::abort();
        mkdir("job", 0777);
        mkdir("job/R1", 0777);
        std::string t = "//DIR\n//JOB\n//NAME BIG\n//POS\n///NPOS 0,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n";
        for (int p = 1; p <= 999; ++p) {
            char line[96];
            std::snprintf(line, sizeof line, "P%03d = 0,0,0,0,0,0,0,%d,20,30,40,50,60,0\n", p, p % 90);
            t += line;
        }
        t += "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [" + typeName +
             "]\nDOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n";
        for (int i = 0; i < kLines; ++i) {
            char pos[8];
            std::snprintf(pos, sizeof pos, "P%03d", 1 + i % 999);
            switch (i % 3) {
            case 0: t += std::string("MOVJ ") + pos + " VJ = 50 % PL = 0 ACC = 10 DEC = 10 0\n"; break;
            case 1: t += std::string("MOVL ") + pos + " V = 120.5 mm/s PL = 2 ACC = 20 DEC = 20 0\n"; break;
            default: t += "TIMER T = 1.5\n"; break;
            }
        }
        t += "END\n";
        FILE* f = std::fopen(kPath, "w");
        if (!f || std::fwrite(t.data(), 1, t.size(), f) != t.size() || std::fclose(f) != 0) std::abort();
        if (JobEdit::getJobEdit(1)->openJob("BIG", ".JBR") != JobEdit::OPEN_DONE) std::abort();
    }
    ~Workload()
    {
        JobEdit::getJobEdit(1)->closeJob();
        fileutil::removeDirectoy(dir);
    }
    Workload(const Workload&) = delete;
    Workload& operator=(const Workload&) = delete;
};

Workload& workload()
{
    static Workload w;
    return w;
}

void BM_ReadJobFile(benchmark::State& state)
{
    Workload& w = workload();
    for (auto _ : state) {
        int status = 0;
        std::unique_ptr<ProgramJOB> program(joblang::readJobFile(kPath, w.typeName.c_str(), &status, "NoCooperative"));
        if (!program) state.SkipWithError("the job did not read");
        benchmark::DoNotOptimize(program.get());
    }
}
BENCHMARK(BM_ReadJobFile)->Unit(benchmark::kMillisecond);

// Insert in the middle of the job and save (with the flush), as the pendant's 0x3121 does.
void BM_InsertAndSave(benchmark::State& state)
{
    workload();
    JobEdit& edit = *JobEdit::getJobEdit(1);
    Json::Value request;
    request["pos"] = kLines / 2;
    request["time"] = "2025.01.02 03:04:05";
    request["cmd"]["type"] = 7;
    request["cmd"]["duration"] = 0.5;
    request["cmd"]["desType"] = 0;
    request["cmd"]["desValue"] = "";
    for (auto _ : state) {
        if (edit.insertJobCommand(request) != 1) state.SkipWithError("the insert was refused");
    }
}
BENCHMARK(BM_InsertAndSave)->Unit(benchmark::kMillisecond);

// The save alone: the job text, a new file, the rename; with and without the flush.
void BM_Save(benchmark::State& state)
{
    Workload& w = workload();
    int status = 0;
    std::unique_ptr<ProgramJOB> program(joblang::readJobFile(kPath, w.typeName.c_str(), &status, "NoCooperative"));
    if (!program) {
        state.SkipWithError("the job did not read");
        return;
    }
    const bool sync = state.range(0) != 0;
    for (auto _ : state) {
        if (saveJobFile(*program, "job/R1/COPY.JBR", "2025.01.02 03:04:05", sync) != JOB_WRITE_OK)
            state.SkipWithError("the save failed");
    }
    state.SetLabel(sync ? "with fsync" : "without fsync");
}
BENCHMARK(BM_Save)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
