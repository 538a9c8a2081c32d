// The master's command line: joining, the option table, syntax errors with the usage text,
// and what ecatMasterMain reports and prints for each outcome.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ethercat/ec_app.h"
#include "ethercat/ec_master_start.h"
#include "platform/ecat/ecat_types.h"
#include "test_ec_support.h"

namespace {

// Supplies argc and argv in the writable form that main functions take. The pointers refer into
// m_words, so the words must not change afterwards, and a copy of the object would still point
// into the original. There is no null pointer after the last word; users must go by argc().
struct Argv {
    explicit Argv(std::vector<std::string> words) : m_words(std::move(words))
    {
        for (std::string& w : m_words) m_ptrs.push_back(&w[0]);
    }
    int argc() { return static_cast<int>(m_ptrs.size()); }
    char** argv() { return m_ptrs.data(); }
    std::vector<std::string> m_words;
    std::vector<char*> m_ptrs;
};

// The program name is dropped, and the word after "-f" or "-F" is put in quotes even when it has
// no spaces. In the second line the two 300-character names alone exceed the limit, so the result
// is cut to 511.
TEST(CmdLineJoin, QuotesTheEniNameAndKeepsAtMost511Characters)
{
    Argv a({"DCMaster", "-f", "eni/my bus.xml", "-i8254x", "2", "1", "-F", "x"});
    EXPECT_EQ(ecatJoinCmdLine(a.argc(), a.argv()), "-f \"eni/my bus.xml\" -i8254x 2 1 -F \"x\"");
    Argv longLine({"x", "-f", std::string(300, 'a'), "-log", std::string(300, 'b')});
    EXPECT_EQ(ecatJoinCmdLine(longLine.argc(), longLine.argv()).size(), 511u);
}

// Starts from fresh arguments each time, so options absent from the line show their defaults. The
// arguments are returned even when a syntax error is expected.
EcMasterArgs parsed(const std::string& line, int expect = 0)
{
    EcMasterArgs a;
    EXPECT_EQ(ecatParseCmdLine(line, a), expect) << line;
    return a;
}

TEST(CmdLineParse, DefaultsAndTheControllersLine)
{
    // A link layer with its instance and mode is enough for a valid line; the values checked next
    // are the defaults.
    EcMasterArgs d = parsed("-i8254x 1 1");
    EXPECT_EQ(d.durationMs, 120000u);
    EXPECT_EQ(d.cycleUs, 1000u);
    EXPECT_EQ(d.cpuIndex, 0);
    EXPECT_EQ(d.verbosity, 3);
    EXPECT_EQ(d.dcmMode, ecat::DCM_BUS_SHIFT);
    EXPECT_FALSE(d.eniGiven);
    EXPECT_FALSE(d.perf);
    EXPECT_EQ(d.rasPort, 0);
    // "-f" with an empty name: the configuration is generated.
    const EcMasterArgs g = parsed("-f \"\" -i8254x 1 1");
    EXPECT_TRUE(g.eniPath.empty());

    EcMasterArgs c = parsed("-f \"eni/a b.xml\" -i8254x 2 1 -perf -dcmmode busshift -t 0 -b 2000 -v 0");
    EXPECT_TRUE(c.eniGiven);
    EXPECT_EQ(c.eniPath, "eni/a b.xml");
    ASSERT_EQ(c.linkCount, 1);
    EXPECT_EQ(c.links[0].name, "i8254x");
    EXPECT_EQ(c.linkInstance, 2u);
    EXPECT_EQ(c.linkMode, 1u);
    // The upper half holds a CPU mask, the lower half the number 97. Without "-a" the CPU index is
    // 0, which gives the mask 1 << 0 = 1.
    EXPECT_EQ(c.links[0].servicePriority, (1u << 16) | 97u);
    EXPECT_TRUE(c.perf);
    EXPECT_EQ(c.durationMs, 0u);
    EXPECT_EQ(c.cycleUs, 2000u);
    EXPECT_EQ(c.verbosity, 0);
}

// Numbers follow the C prefixes: "0x10" is 16 and "010" is octal 8. The period given with
// "-auxclk" also becomes the cycle time, and 5 is raised to 10. "-sp" without a number gives port
// 6000. Option names are accepted in either case.
TEST(CmdLineParse, OptionValues)
{
    struct Case {
        const char* line;
        uint32_t cycleUs, durationMs, auxClockUs, dcmMode;
        int cpu, rasPort;
        const char* logPrefix;
    } cases[] = {
        {"-t 0x10 -b 010 -i8254x 1 1", 8, 16, 0, ecat::DCM_BUS_SHIFT, 0, 0, ""},
        {"-auxclk 5 -i8254x 1 1", 10, 120000, 10, ecat::DCM_BUS_SHIFT, 0, 0, ""},
        {"-AUXCLK 250 -b -i8254x 1 1", 250, 120000, 250, ecat::DCM_BUS_SHIFT, 0, 0, ""},
        {"-sp -i8254x 1 1", 1000, 120000, 0, ecat::DCM_BUS_SHIFT, 0, 6000, ""},
        {"-sp 7100 -a 1 -i8254x 1 1", 1000, 120000, 0, ecat::DCM_BUS_SHIFT, 1, 7100, ""},
        {"-log run -DcmMode off -i8254x 1 1", 1000, 120000, 0, ecat::DCM_OFF, 0, 0, "run"},
        {"-dcmmode mastershift -i8254x 1 1", 1000, 120000, 0, ecat::DCM_MASTER_SHIFT, 0, 0, ""},
        {"-dcmmode masterrefclock -i8254x 1 1", 1000, 120000, 0, ecat::DCM_MASTER_REF_CLOCK, 0, 0, ""},
        {"-dcmmode dcx -ctloff -i8254x 1 1", 1000, 120000, 0, ecat::DCM_DCX, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ::testing::internal::CaptureStdout();
        const EcMasterArgs a = parsed(c.line);
        // The notice about the cycle source is expected for the row where "-b" stands directly
        // before the link layer, and must be absent from the others; the comparison at the end
        // checks both directions.
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(a.cycleUs, c.cycleUs);
        EXPECT_EQ(a.durationMs, c.durationMs);
        EXPECT_EQ(a.auxClockUs, c.auxClockUs);
        EXPECT_EQ(a.dcmMode, c.dcmMode);
        EXPECT_EQ(a.cpuIndex, c.cpu);
        EXPECT_EQ(a.rasPort, c.rasPort);
        EXPECT_EQ(a.logPrefix, c.logPrefix);
        // A "-b" after "-auxclk" takes no value and says where the cycle comes from.
        EXPECT_EQ(out.find("Using bus cycle time 250 usec from auxclock parameter\n") != std::string::npos,
                  std::strstr(c.line, "-b -i") != nullptr);
    }
}

// Position counts: the first layer comes before "-a 2" and keeps mask 1, the second comes after it
// and gets 1 << 2 = 4. Placing "-a" behind a link layer therefore does not affect that layer.
TEST(CmdLineParse, LinkLayersTakeTheCpuMaskKnownAtTheirPlace)
{
    const EcMasterArgs a = parsed("-i8254x 2 1 -a 2 -rtl8169 0x1 1");
    ASSERT_EQ(a.linkCount, 2);
    EXPECT_EQ(a.links[0].servicePriority, (1u << 16) | 97u);
    EXPECT_EQ(a.links[1].name, "rtl8169");
    EXPECT_EQ(a.links[1].instance, 1u);
    EXPECT_EQ(a.links[1].servicePriority, (4u << 16) | 97u);
    EXPECT_EQ(parsed("-I8254X 1 0").linkMode, 0u);
}

TEST(CmdLineParse, SyntaxErrors)
{
    const char* const lines[] = {
        "-t -v 1 -i8254x 1 1",  // a value beginning with "-"
        "-i8254x 1 1 -b",  // a missing value
        "-f",  // a missing file name
        "-i8254x 1 1 -sockraw 1 1 -ccat 1 1",  // a third link layer
        "-i8254x 1",  // link layer without its mode
        "-i8254x 1 1 -unknown",  // an unrecognised word
        "-i8254x 1 1 stray",
        "-dcmmode linklayer -i8254x 1 1",
        "-b 12abc -i8254x 1 1",
        "-auxclk 100 -b 500 -i8254x 1 1",  // "-b" takes no value after "-auxclk"
    };
    for (const char* l : lines) parsed(l, EC_CMDLINE_SYNTAX);
    ::testing::internal::CaptureStdout();
    // Modes 0 and 1 are accepted, 2 is not. The message is the whole output: the parser does not
    // print the usage text, which appears when ecatMasterMain handles the error.
    parsed("-i8254x 1 2", EC_CMDLINE_SYNTAX);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Invalid Link Layer Mode (mode == 2)\n");
}

std::mutex g_mutex;
std::vector<int> g_reports;
void recordReport(int step)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_reports.push_back(step);
}

// Runs ecatMasterMain as a process would, with its reports recorded and its log file placed in the
// temporary directory. The report list is emptied for each test, so exact comparisons hold even
// when several tests share a process.
class MasterMain : public ::testing::Test {
protected:
    MasterMain() : m_dir(true)
    {
        ::mkdir("eni", 0755);
        ecatSetProgressCallback(&recordReport);
        ecatUseMaster(&m_bus);
        // Long enough to measure and short enough to wait for. The tests ask for at least 150 ms,
        // which leaves some margin below the 200.
        ecatSetFailurePauseMs(200);
        ecatSetLogFileEnable(1);
        ecatSetLogFolder(m_dir.path().c_str());
        std::lock_guard<std::mutex> lock(g_mutex);
        g_reports.clear();
    }
    ~MasterMain() override
    {
        ecatSetFailurePauseMs(5000);
        ecatSetLogFileEnable(0);
        ecatUseMaster(nullptr);
        ecatSetProgressCallback(nullptr);
    }
    struct Outcome {
        int result;
        std::string out;
        std::chrono::milliseconds took;
    };
    // Adds the program name, then runs the master on this thread and returns once it has finished.
    // The words must therefore describe a run that ends by itself, through an error or a nonzero
    // "-t". The time is taken before the captured output is fetched.
    Outcome run(std::vector<std::string> words)
    {
        words.insert(words.begin(), "DCMaster");
        Argv a(words);
        ::testing::internal::CaptureStdout();
        const auto start = std::chrono::steady_clock::now();
        const int r = ecatMasterMain(a.argc(), a.argv());
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        return {r, ::testing::internal::GetCapturedStdout(), took};
    }
    std::vector<int> reports()
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        return g_reports;
    }

    testsupport::TempDir m_dir;
    ecat::SimBus m_bus;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(MasterMain, WithoutLinkLayerPrintsTheErrorAndUsageAndReportsTheUnchangedProgress)
{
    // An arbitrary earlier value: the error comes before any stage is reached, so the report must
    // repeat 5 rather than reset it.
    ecatStartupProgress = 5;
    const Outcome o = run({"-f", "eni/x.xml", "-t", "0"});
    EXPECT_EQ(o.result, EC_CMDLINE_SYNTAX);
    EXPECT_TRUE(has(o.out, "Syntax error: missing link layer command line parameter\n"));
    EXPECT_TRUE(has(o.out,
                    "Syntax:\nDCMaster [-f ENI-FileName] [-t time] [-b time] [-a affinity] [-v lvl] "
                    "[-perf] [-log Prefix] [-auxclk period] [-sp [port]]"));
    EXPECT_TRUE(has(o.out, "(default = 6000)"));
    EXPECT_TRUE(has(o.out, "DCMaster stop.\n"));
    EXPECT_GE(o.took.count(), 150);  // the (shortened) pause
    EXPECT_EQ(reports(), std::vector<int>({5}));
    EXPECT_EQ(ecatFullCmdLine(), "-f \"eni/x.xml\" -t 0");
    EXPECT_TRUE(has(testsupport::readFile(m_dir.file("ecmaster.log")), "Full command line: -f \"eni/x.xml\" -t 0\n"));
    // The progress is process-wide and would otherwise carry over into a later test.
    ecatStartupProgress = 0;
}

// Here "-t" is followed by "-v", which cannot be its value, so parsing fails although a link layer
// is given. The output must begin with the usage text, without the line about a missing link
// layer.
TEST_F(MasterMain, SyntaxErrorPrintsTheUsageAlone)
{
    ecatStartupProgress = 0;
    const Outcome o = run({"-i8254x", "2", "1", "-t", "-v", "0"});
    EXPECT_EQ(o.result, EC_CMDLINE_SYNTAX);
    EXPECT_EQ(o.out.rfind("Syntax:\n", 0), 0u) << o.out;
    EXPECT_FALSE(has(o.out, "missing link layer"));
    EXPECT_TRUE(has(o.out, "DCMaster stop.\n"));
    EXPECT_EQ(reports(), std::vector<int>({0}));
}

TEST_F(MasterMain, FailedRunEndsWithMinusOneAfterThePauseAndItsProgress)
{
    // The command line is valid, so the failure comes from the run itself: the ENI file does not
    // exist, and the progress stops at 3.
    const Outcome o = run({"-f", "eni/missing.xml", "-i8254x", "2", "1", "-t", "0", "-b", "1000", "-v", "0"});
    EXPECT_EQ(o.result, EC_CMDLINE_FAILED);
    EXPECT_TRUE(has(o.out, "Run demo now with cycle time 1000 usec\nUsing AuxClock\n"));
    EXPECT_TRUE(has(o.out, "DCMaster stop.\n"));
    EXPECT_GE(o.took.count(), 150);
    EXPECT_EQ(reports(), std::vector<int>({3}));  // configuration failed
    EXPECT_FALSE(ecatMasterActive.load());
}

TEST_F(MasterMain, NormalRunEndsWithZeroWithoutPause)
{
    testsupport::writeFile("eni/bus.xml", ecat::eniText(ecattest::config({ecattest::drive(1001)})));
    ecatSetFailurePauseMs(60000);  // a pause here would hang the test
    // "-t 300" lets the run end by itself after 300 ms. It reports once on reaching OP and once at
    // its end, hence two equal entries.
    const Outcome o = run({"-f", "eni/bus.xml", "-i8254x", "2", "1", "-perf", "-t", "300", "-b", "1000", "-v", "0"});
    EXPECT_EQ(o.result, 0);
    EXPECT_TRUE(has(o.out, "DCMaster stop.\n"));
    EXPECT_EQ(reports(), std::vector<int>({EC_PROGRESS_OP, EC_PROGRESS_OP}));
}

}  // namespace
