// The daemon tests' reading of the log since their launch, over appends and rotations.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "log_since.h"
#include "temp_dir.h"

namespace {

class LogSinceTest : public ::testing::Test {
protected:
    std::string file(int n) const { return dir.path() + "/logInfo." + std::to_string(n); }
    void append(int n, const std::string& text)
    {
        std::FILE* f = std::fopen(file(n).c_str(), "a");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    // What the writer does at 1 MiB: each file moves one number up, and a new current one starts.
    void rotate(int files)
    {
        for (int n = files - 1; n >= 0; --n) ASSERT_EQ(std::rename(file(n).c_str(), file(n + 1).c_str()), 0);
    }
    testsupport::TempDir dir;
    daemontest::LogSince log;
};

TEST_F(LogSinceTest, ReadsOnOverAppendsAndRotationsAndLeavesOutWhatCameBeforeTheMark)
{
    append(1, "older file\n");
    append(0, "before\n");
    log.mark(dir.path());
    EXPECT_EQ(log.text(), "");
    append(0, "a\n");
    EXPECT_EQ(log.text(), "a\n");
    append(0, "b\n");
    EXPECT_EQ(log.text(), "a\nb\n");
    // Lines written between the last look and the rotation, then the new file's.
    append(0, "c\n");
    rotate(2);
    append(0, "d\n");
    EXPECT_EQ(log.text(), "a\nb\nc\nd\n");
    rotate(3);
    append(0, "e\n");
    rotate(4);
    append(0, "f\n");
    EXPECT_EQ(log.text(), "a\nb\nc\nd\ne\nf\n");
    EXPECT_TRUE(log.with([](const std::string& t) { return t.find("e\nf") != std::string::npos; }));
}

TEST_F(LogSinceTest, AFileThatChangedOtherwiseIsReadAgainWhole)
{
    log.mark(dir.path());
    append(0, "first\n");
    EXPECT_EQ(log.text(), "first\n");
    // Removed and written anew: shorter than what was read.
    ASSERT_EQ(std::remove(file(0).c_str()), 0);
    append(0, "x\n");
    EXPECT_EQ(log.text(), "x\n");
    // An older file that grew after it was read (not the newest): read again in order.
    rotate(1);
    append(0, "y\n");
    EXPECT_EQ(log.text(), "x\ny\n");
    append(1, "late\n");
    EXPECT_EQ(log.text(), "x\nlate\ny\n");
}

TEST_F(LogSinceTest, WithoutACurrentFileAtTheMarkTheOlderFilesThereStayOut)
{
    append(1, "oldest history\n");
    log.mark(dir.path());
    append(0, "one\n");
    EXPECT_EQ(log.text(), "one\n");
    rotate(2);
    append(0, "two\n");
    EXPECT_EQ(log.text(), "one\ntwo\n");
}

TEST_F(LogSinceTest, NoLogYetReadsFromTheStartOfTheFirstFile)
{
    log.mark(dir.path());
    EXPECT_EQ(log.text(), "");
    append(0, "started\n");
    EXPECT_EQ(log.text(), "started\n");
}

}  // namespace
