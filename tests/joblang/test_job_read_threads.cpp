// Reads, parses and JSON conversions from several threads at once: the reader's lock is the
// only serialisation, and parses in memory need none.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "joblang/command.h"
#include "joblang/job_file.h"
#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/program_job.h"
#include "temp_dir.h"

namespace {

// Builds a file with n moves and five other instructions (NOP, IF, TIMER, ENDIF, END), so the
// command count is n + 5. The header is complete, so reading it gives no reason to rewrite the
// file.
std::string jobText(int n)
{
    std::string text =
        "P001 = 0,0,0,0,0,0,0,1,2,3,4,5,6,0\nROBOTTYPE = [R_GENERAL_6S]\n"
        "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n";
    for (int i = 0; i < n; i++) text += "MOVJ P001 VJ = 50 % PL = 0 ACC = 10 DEC = 10 " + std::to_string(i) + "\n";
    text += "IF (I001 == 5)\nTIMER T = 1.5\nENDIF\nEND\n";
    return text;
}

TEST(JobReadThreads, ConcurrentReadsAndParsesGiveWholePrograms)
{
    joblang::setJobConsoleEnabled(false);
    testsupport::TempDir dir;
    const int kThreads = 8;
    for (int t = 0; t < kThreads; t++)
        ASSERT_TRUE(testsupport::writeFile(dir.file("job" + std::to_string(t) + ".JBR"), jobText(10 + t)));
    // Without a version: the first reader upgrades and rewrites it, under the lock.
    ASSERT_TRUE(testsupport::writeFile(dir.file("old.JBR"), "P001 = 0,0,1,2,3,4,5,6,7,8,9,10,11,12\nNOP\nEND\n"));

    // The threads only count failures; the main thread reports the sum after joining them.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            std::string own = dir.file("job" + std::to_string(t) + ".JBR");
            std::string text = jobText(5);
            for (int round = 0; round < 40; round++) {
                int status = -1;
                std::unique_ptr<ProgramJOB> p(
                    joblang::readJobFile(own.c_str(), "R_GENERAL_6S", &status, "NoCooperative"));
                // Each thread's file has a different length, 15 to 22 instructions, so content
                // mixed up between threads shows in the count.
                if (!p || p->getCommandCount() != 10 + t + 5) failures++;
                std::unique_ptr<ProgramJOB> old(
                    joblang::readJobFile(dir.file("old.JBR").c_str(), "R_GENERAL_6S", &status, "NoCooperative"));
                // The upgrade moves the 1 from index 2 to index 7. A second upgrade of the
                // rewritten row would put a 0 there, so this also catches a file upgraded twice.
                if (!old || old->findPos('P', 1) == nullptr || old->findPos('P', 1)->data[7] != 1.0) failures++;
                std::unique_ptr<ProgramJOB> mem;
                if (joblang::parseJobText(text, mem) != PARSE_OK || mem->getCommandCount() != 10) failures++;
                Json::Value json;
                json["type"] = 2;
                json["vUnit"] = 1;
                // 0x50 is the letter P. Only round 1 names the P001 that mem holds; the other
                // rounds must give a command too.
                json["positionId"] = (0x50 << 16) | round;
                std::unique_ptr<Command> c(joblang::createCommandFromJson(json, mem.get()));
                if (!c) failures++;
            }
        });
    }
    for (auto& th : threads) th.join();
    joblang::setJobConsoleEnabled(true);
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
