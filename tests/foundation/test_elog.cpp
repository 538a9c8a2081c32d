// Line layouts, filters and helpers of the logger, with lines written straight to the log
// file (no writer process).
#include "test_elog_env.h"

#include <cstring>
#include <string>
#include <vector>

using elogtest::ElogTest;
using elogtest::logText;
using elogtest::maskTime;

namespace {

struct LayoutCase {
    const char* what;
    uint8_t level;
    const char* tag;
    long line;
    const char* message;
    // The time stamp appears as <time>, because the real one is masked before comparing.
    const char* expected;  // "" when the line is dropped
};

// The prefix is level letter, slash, tag filled to 10 characters, blank and bracket, so for tags
// of up to 10 characters the time starts at offset 2 + 10 + 1 + 1 = 14. TimeIsUtc relies on that
// offset.
const LayoutCase kLayouts[] = {
    {"info, 4-character tag: 6 fill spaces and one separator", ELOG_LVL_INFO, "file", 10, "hello",
     "I/file       [<time>] hello\r\n"},
    {"error", ELOG_LVL_ERROR, "startup", 10, "bad %d", "E/startup    [<time>] bad %d\r\n"},
    {"warning", ELOG_LVL_WARN, "ioControl", 10, "w", "W/ioControl  [<time>] w\r\n"},
    {"tag of exactly 10 characters: no fill", ELOG_LVL_INFO, "abcdefghij", 10, "m", "I/abcdefghij [<time>] m\r\n"},
    {"tag of 11 characters: written whole", ELOG_LVL_INFO, "abcdefghijk", 10, "m", "I/abcdefghijk [<time>] m\r\n"},
    {"debug: empty process and thread texts, file and line", ELOG_LVL_DEBUG, "robot", 42, "d",
     "D/robot      [<time>  ] (src/a/b.cpp:42)d\r\n"},
    {"assert: function name too", ELOG_LVL_ASSERT, "elog", 7, "a",
     "A/elog       [<time>  ] (src/a/b.cpp someFunc:7)a\r\n"},
    {"assert at line 12345 shows four digits", ELOG_LVL_ASSERT, "elog", 12345, "a",
     "A/elog       [<time>  ] (src/a/b.cpp someFunc:1234)a\r\n"},
    {"verbose is dropped by the start-up filter level", ELOG_LVL_VERBOSE, "x", 1, "v", ""},
};

}  // namespace

TEST_F(ElogTest, LineLayoutsPerLevel)
{
    startDirect();
    std::string expected;
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.what);
        ::unlink("log/logInfo.0");
        // The message is passed as a format argument so that "%d" stays literal.
        elog_output(c.level, c.tag, "src/a/b.cpp", "someFunc", c.line, "%s", c.message);
        // The log file was removed before this call, so the text holds this case's line alone, or
        // nothing if the line was dropped.
        std::string line = maskTime(logText());
        EXPECT_EQ(line, c.expected);
        if (*c.expected) {
            // The time is UTC with milliseconds: 23 characters.
            std::string raw = logText();
            size_t open = raw.find('[');
            ASSERT_NE(open, std::string::npos);
            // Exactly "<time>" must remain: a shorter or longer stamp would leave characters over
            // or go unmasked.
            EXPECT_EQ(maskTime(raw.substr(open + 1, 23)), "<time>");
        }
    }
}

TEST_F(ElogTest, TimeIsUtc)
{
    startDirect();
    // The clock the logger reads: time() may run a tick behind it at a second's turn.
    const auto realSeconds = [] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return now.tv_sec;
    };
    // Taken before and after the call, so the logged second must lie between the two, however slow
    // the run is.
    time_t before = realSeconds();
    log_i("t", "x");
    time_t after = realSeconds();
    std::string raw = logText();
    ASSERT_GE(raw.size(), 14u + 23u);
    struct tm tm = {};
    // The 19 characters from offset 14 are date and time to the second; the milliseconds are left
    // out, as the bounds are whole seconds too.
    ASSERT_NE(::strptime(raw.substr(14, 19).c_str(), "%Y-%m-%d %H:%M:%S", &tm), nullptr);
    // timegm reads the fields as UTC. mktime would apply the local zone and shift the result on a
    // machine set to another one.
    time_t logged = ::timegm(&tm);
    EXPECT_GE(logged, before);
    EXPECT_LE(logged, after);
}

TEST_F(ElogTest, LongMessageIsCutSoTheLineEndFits)
{
    startDirect();
    const std::string body(3000, 'x');
    log_i("file", "%s", body.c_str());
    std::string line = logText();
    // The text stops at 2042 of the 2048 bytes: 4 are kept for the colour end code, even with
    // colours off, and 2 for the line end.
    ASSERT_EQ(line.size(), 2042u + 2u);
    EXPECT_EQ(line.substr(2042), "\r\n");
    EXPECT_EQ(line.find("\r\n"), 2042u);
    // Exactly at the limit nothing is cut.
    ::unlink("log/logInfo.0");
    // Only the length of this sample counts, 14 + 23 + 2 = 39 characters, not its date. The
    // message below is then 2042 - 39 = 2003 characters long and just fits.
    const size_t prefix = std::strlen("I/file       [2026-12-14 11:50:07.045] ");
    log_i("file", "%s", std::string(2042 - prefix, 'y').c_str());
    EXPECT_EQ(logText().size(), 2044u);
    EXPECT_EQ(logText().substr(2041), "y\r\n");
}

struct EscapeCase {
    const char* what;
    std::string text;  // passed through "%s", as a name or a file's content reaches a line
    const char* shown;
};

TEST_F(ElogTest, ControlCharactersInATextCannotSplitOrForgeALine)
{
    startDirect();
    // Control characters inside the text become visible escapes, while line ends that close it
    // stay. Unescaped, the second case would give a line of its own that looks like a real startup
    // error.
    const EscapeCase cases[] = {
        {"line feed inside a job name", "name=a\nb", "name=a\\nb"},
        {"a forged line", "x\r\nE/startup    [then] forged", "x\\r\\nE/startup    [then] forged"},
        {"tab, escape and delete", std::string("a\tb\x1b[31mc\x7f"), "a\\tb\\x1B[31mc\\x7F"},
        {"line ends closing the text stay", "over\n", "over\n"},
        {"an escape just before the closing line end", std::string("a\x01\r\n"), "a\\x01\r\n"},
        {"text and Chinese pass as they are", "创建文件夹<config>", "创建文件夹<config>"},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink("log/logInfo.0");
        log_i("jobFile", "%s", c.text.c_str());
        EXPECT_EQ(maskTime(logText()), std::string("I/jobFile    [<time>] ") + c.shown + "\r\n");
    }
    // An escape that does not fit whole is left out rather than cut.
    ::unlink("log/logInfo.0");
    const size_t prefix = std::strlen("I/file       [2026-12-14 11:50:07.045] ");
    // 2002 characters after the 39 of the prefix fill 2041 places. The escape \x01 needs four and
    // only one is left before 2042, so the line must end with the last y.
    log_i("file", "%s", (std::string(2041 - prefix, 'y') + "\x01").c_str());
    EXPECT_EQ(logText().substr(logText().size() - 3), "y\r\n");
}

TEST_F(ElogTest, ColourCodesSurroundTheLine)
{
    startDirect();
    elog_set_color_on(true);
    log_w("tag", "m");
    // The colour end code comes before the line end, so the colour does not run on into the next
    // line.
    EXPECT_EQ(maskTime(logText()), "\033[33;22mW/tag        [<time>] m\033[0m\r\n");
    // A long message still leaves room for the colour end and the line end.
    ::unlink("log/logInfo.0");
    log_e("tag", "%s", std::string(3000, 'z').c_str());
    std::string line = logText();
    // 2042 characters of text, 4 for the colour end code and 2 for the line end fill the buffer
    // completely.
    ASSERT_EQ(line.size(), 2048u);
    EXPECT_EQ(line.substr(2042), "\033[0m\r\n");
}

TEST_F(ElogTest, FindLevelAndTagOfColouredLines)
{
    startDirect();
    struct Case {
        const char* line;
        int level;
        const char* tag;  // nullptr: no tag found
    };
    // The tag runs up to the first blank, so a line without one has a level but no tag. An unknown
    // colour code gives -1 even though "I/" follows it, and so does a lone escape character.
    const Case cases[] = {
        {"\033[35;22mA/elog       [t] x", ELOG_LVL_ASSERT, "elog"},
        {"\033[31;22mE/startup    [t] x", ELOG_LVL_ERROR, "startup"},
        {"\033[36;22mI/abcdefghijk [t] x", ELOG_LVL_INFO, "abcdefghijk"},
        {"\033[34;22mV/tagwithoutanyspaceatallhere", ELOG_LVL_VERBOSE, nullptr},
        {"\033[99;22mI/x ", -1, nullptr},
        {"\033", -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(elog_find_lvl(c.line), c.level);
        // Without a level there is no tag to look for; cast to uint8_t, -1 would become 255,
        // outside the valid levels.
        if (c.level < 0) continue;
        size_t len = 0;
        const char* tag = elog_find_tag(c.line, static_cast<uint8_t>(c.level), &len);
        if (!c.tag) {
            EXPECT_EQ(tag, nullptr);
        } else {
            ASSERT_NE(tag, nullptr);
            // The tag is not closed by a NUL of its own, so the returned length has to bound it.
            EXPECT_EQ(std::string(tag, len), c.tag);
        }
    }
}

TEST_F(ElogTest, LevelAndTagFiltersDropBeforeFormatting)
{
    startDirect();
    elog_set_filter_lvl(ELOG_LVL_WARN);
    log_i("a", "info dropped");
    log_w("a", "warn kept");
    // Info lines pass again from here, so only the tag filter can drop the last one.
    elog_set_filter_lvl(ELOG_LVL_DEBUG);
    elog_set_tag_filter("rob");
    log_i("robotJob", "tag contains the filter");
    log_i("socket", "tag does not");
    const std::string text = logText();
    EXPECT_EQ(text.find("info dropped"), std::string::npos);
    EXPECT_NE(text.find("warn kept"), std::string::npos);
    EXPECT_NE(text.find("tag contains the filter"), std::string::npos);
    EXPECT_EQ(text.find("tag does not"), std::string::npos);
}

TEST_F(ElogTest, FilterTextsAreCut)
{
    startDirect();
    // Cut to 20 characters: the 21st would otherwise make every tag miss.
    elog_set_tag_filter("abcdefghijklmnopqrstX");
    log_i("abcdefghijklmnopqrstuvw", "long tag kept");
    // Keyword cut to 16 characters.
    elog_set_filter(ELOG_LVL_DEBUG, "", "0123456789abcdefX");
    log_i("t", "has 0123456789abcdef only");
    const std::string text = logText();
    EXPECT_NE(text.find("long tag kept"), std::string::npos);
    EXPECT_NE(text.find("has 0123456789abcdef only"), std::string::npos);
}

TEST_F(ElogTest, KeywordFilterLooksAtTheWholeLine)
{
    startDirect();
    elog_set_keyword_filter("motor");
    log_i("t", "the motor runs");
    // The keyword occurs only in the tag, so the line is kept only if the filter sees the finished
    // prefix as well as the message.
    log_i("motorTag", "prefix holds the keyword");
    log_i("t", "nothing here");
    const std::string text = logText();
    EXPECT_NE(text.find("the motor runs"), std::string::npos);
    EXPECT_NE(text.find("prefix holds the keyword"), std::string::npos);
    EXPECT_EQ(text.find("nothing here"), std::string::npos);
}

TEST_F(ElogTest, NothingBeforeSetUpOrWithOutputOff)
{
    // The file is ready, so an empty log can only come from the output being off.
    elog_file_prepare();
    log_a("t", "before set-up");  // zero state: output off
    // Format and level are opened fully, which leaves the output switch as the one thing that
    // holds back the calls below.
    elog_set_fmt(ELOG_LVL_INFO, ELOG_FMT_ALL);
    elog_set_filter_lvl(ELOG_LVL_VERBOSE);
    log_i("t", "output still off");
    elog_print_raw("raw");
    const uint8_t bytes[4] = {1, 2, 3, 4};
    elog_dump_hex("t", 4, bytes, 4);
    EXPECT_EQ(logText(), "");
    EXPECT_FALSE(elog_output_is_on());
}

TEST_F(ElogTest, PrintRawHasNoPrefixNoLineEnd)
{
    startDirect();
    elog_set_filter_lvl(ELOG_LVL_ASSERT);  // no filter applies to raw output
    elog_print_raw("value=%d;", 5);
    // An empty text adds nothing, not even a separator, so "next" follows directly.
    elog_print_raw("%s", "");
    elog_print_raw("next");
    EXPECT_EQ(logText(), "value=5;next");
    ::unlink("log/logInfo.0");
    elog_print_raw("%s", std::string(3000, 'r').c_str());
    // Cut to what the buffer holds, without its terminating NUL.
    EXPECT_EQ(logText(), std::string(2047, 'r'));
}

TEST_F(ElogTest, DumpHexRows)
{
    startDirect();
    const uint8_t bytes[20] = {'A', 'B', 'C', 0x01, 0x7F, 0x20, '~', 0xFF, 0, 1, 2, 3, 4, 5, 6, 7, 'x', 'y', 'z', 0x0A};
    // 20 bytes at 16 per row give one full row and one of 4. The range in front is that of the
    // row, not of the data: the second ends at 0020 although the data ends at 0x14.
    elog_dump_hex("buf", 16, bytes, sizeof bytes);
    // An extra blank follows the eighth byte, and the 3 blanks are one more such gap plus 2 before
    // the characters. In the second row 12 blanks replace four missing bytes at 3 each, then 1 for
    // the middle gap, 24 for eight more bytes, and 1 + 2 as before. Bytes outside 0x20 to 0x7E
    // show as dots.
    const std::string expected = "D/HEX buf: 0000-0010: 41 42 43 01 7F 20 7E FF  00 01 02 03 04 05 06 07 " +
                                 std::string(3, ' ') +
                                 "ABC.. ~.........\r\n"
                                 "D/HEX buf: 0010-0020: 78 79 7A 0A " +
                                 std::string(12 + 1 + 24 + 1 + 2, ' ') + "xyz.\r\n";
    EXPECT_EQ(logText(), expected);
}

TEST_F(ElogTest, DumpHexFollowsLevelAndTagFilters)
{
    startDirect();
    const uint8_t bytes[2] = {1, 2};
    // A dump counts as a debug line, so the info level drops it.
    elog_set_filter_lvl(ELOG_LVL_INFO);
    elog_dump_hex("buf", 8, bytes, 2);
    elog_set_filter(ELOG_LVL_DEBUG, "other", "");
    elog_dump_hex("buf", 8, bytes, 2);
    elog_dump_hex("buf", 0, bytes, 2);  // no width: nothing, and no endless loop
    EXPECT_EQ(logText(), "");
    elog_set_tag_filter("");
    elog_dump_hex("buf", 8, bytes, 2);
    // At width 8 six bytes are missing, which gives 6 * 3 = 18 blanks, then the gap after the
    // eighth column and the 2 before the characters.
    EXPECT_EQ(logText(), "D/HEX buf: 0000-0008: 01 02 " + std::string(18 + 1 + 2, ' ') + "..\r\n");
}

TEST_F(ElogTest, FormatFlagsQuery)
{
    for (uint8_t lvl = 0; lvl < ELOG_LVL_TOTAL_NUM; ++lvl) elog_set_fmt(lvl, elogtest::kStartupFmt[lvl]);
    // One enabled flag of the given set is enough: the function name alone is off for debug, as
    // the next line shows, yet the pair counts as enabled.
    EXPECT_TRUE(get_fmt_enabled(ELOG_LVL_DEBUG, ELOG_FMT_DIR | ELOG_FMT_FUNC));
    EXPECT_FALSE(get_fmt_enabled(ELOG_LVL_DEBUG, ELOG_FMT_FUNC));
    EXPECT_FALSE(get_fmt_enabled(ELOG_LVL_INFO, ELOG_FMT_LINE | ELOG_FMT_P_INFO));
}

namespace {
struct AssertRecord {
    std::vector<std::string> exprs;
    std::vector<std::string> funcs;
};
// Global because the handler is a plain function that cannot carry state; tests using it empty the
// record first.
AssertRecord g_asserts;
// Leaves out the line number, which would change with edits to the logger.
void recordAssert(const char* expr, const char* func, long)
{
    g_asserts.exprs.push_back(expr);
    g_asserts.funcs.push_back(func);
}
}  // namespace

TEST_F(ElogTest, FailedAssertionsGoToTheHandler)
{
    g_asserts = {};
    elog_set_assert_handler(recordAssert);
    startDirect();
    // One level past the last. Here and in the calls below one argument breaks a check, and the
    // call must report it and return without using the argument.
    elog_output(ELOG_LVL_VERBOSE + 1, "t", "f", "fn", 1, "x");
    elog_set_filter_lvl(ELOG_LVL_TOTAL_NUM);
    size_t len = 0;
    elog_find_tag("\033[35;22mA/t ", ELOG_LVL_TOTAL_NUM, &len);
    elog_find_tag("\033[35;22mA/t ", 0, nullptr);
    elog_strcpy(0, nullptr, "x");
    // In the order of the five calls above, one failed check for each.
    const std::vector<std::string> exprs = {"level <= ELOG_LVL_VERBOSE", "level <= ELOG_LVL_VERBOSE",
                                            "lvl < ELOG_LVL_TOTAL_NUM", "tag_len", "dst"};
    EXPECT_EQ(g_asserts.exprs, exprs);
    EXPECT_EQ(g_asserts.funcs.front(), "elog_output");
    // With a handler set, failed checks are passed to it and not written to the log.
    EXPECT_EQ(logText(), "");
}

TEST_F(ElogTest, FailedAssertionWithoutHandlerIsLogged)
{
    startDirect();
    // An invalid level. With no handler installed the failed check becomes a log line of assert
    // level, which carries file, function and line.
    elog_set_filter_lvl(9);
    const std::string text = maskTime(logText());
    EXPECT_TRUE(
        elogtest::matchesShape(text,
                               "A/elog       [<time>  ] (*elog.cpp elog_set_filter_lvl:#)(level <= ELOG_LVL_VERBOSE) "
                               "has assert failed at elog_set_filter_lvl:#.\r\n"))
        << text;
}

TEST_F(ElogTest, AssertionWhileBuildingALineDoesNotDeadlock)
{
    // File output not prepared: the write inside elog_output fails its check while the
    // output lock is held. It must neither hang nor recurse into the lock.
    g_asserts = {};
    elog_set_assert_handler(recordAssert);
    // Sets up formats, level and output by hand instead of calling startDirect, because the file
    // output must stay unprepared here.
    for (uint8_t lvl = 0; lvl < ELOG_LVL_TOTAL_NUM; ++lvl) elog_set_fmt(lvl, elogtest::kStartupFmt[lvl]);
    elog_set_filter_lvl(ELOG_LVL_DEBUG);
    elog_set_output_on(true);
    log_i("t", "lost");
    // Exactly one entry: reporting the failed write did not start another write that would fail
    // the same way.
    ASSERT_EQ(g_asserts.exprs, std::vector<std::string>{"init_ok"});
    // Without a handler the failure would normally be logged, which needs the lock already held by
    // elog_output.
    elog_set_assert_handler(nullptr);
    log_i("t", "lost again, reported on stderr");
    // Would hang here if the call before it had kept the lock.
    log_i("t", "and the lock is free");
    EXPECT_FALSE(testsupport::fileExists("log/logInfo.0"));
}

TEST(ElogCopy, StrcpyNeverPassesTheLineBuffer)
{
    struct Case {
        size_t cur;
        const char* src;
        size_t copied;
    };
    // Copying stops at the buffer size of 2048: from 2045 only 3 of the 6 characters fit, and from
    // 2048 none.
    const Case cases[] = {{0, "abc", 3}, {2045, "abcdef", 3}, {2048, "abc", 0}, {10, "", 0}};
    for (const Case& c : cases) {
        // The 8 extra bytes keep their '#' unless the copy runs past the line buffer; the first of
        // them is checked below.
        std::vector<char> buf(ELOG_LINE_BUF_SIZE + 8, '#');
        EXPECT_EQ(elog_strcpy(c.cur, buf.data() + c.cur, c.src), c.copied) << c.cur;
        EXPECT_EQ(buf[ELOG_LINE_BUF_SIZE], '#');
    }
}

TEST(ElogCopy, CpylnStopsAfterTheFirstLineEnd)
{
    struct Case {
        const char* src;
        size_t len;
        const char* copied;
    };
    // Only the pair \r\n ends a line, and it is copied along. A lone \r is ordinary text, and a
    // length that runs out between the two characters gives just the \r.
    const Case cases[] = {
        {"ab\r\ncd\r\n", 8, "ab\r\n"}, {"abcd", 3, "abc"}, {"ab\rcd", 5, "ab\rcd"}, {"\r\n", 1, "\r"},
        {"\r\nx", 3, "\r\n"},
    };
    for (const Case& c : cases) {
        char dst[16] = {};
        size_t n = elog_cpyln(dst, c.src, c.len);
        EXPECT_EQ(std::string(dst, n), c.copied) << c.src;
    }
}
