/*
 * Checks how a message code, a robot number and an optional parameter become a finished
 * MessageRecord, and how formatMessage fills and limits the text. The record tests take their
 * texts from the message table in the language in force when the record is built, so they call
 * setLanguage first and build afterwards. That language is shared by the whole process, and the
 * fixture sets it back after each test. The FormatMessage tests call formatMessage directly with
 * their own formats and need no language.
 */
#include "foundation/messages/message_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/messages/message_table.h"

namespace {

// The language outlives the test that set it. TearDown also runs after a failed ASSERT, so the
// next test starts in Chinese in either case.
class MessageRecordTest : public ::testing::Test {
protected:
    void TearDown() override { setLanguage("chinese"); }
};

// One expected record. The record is made by a function and not stored ready built, because its
// text is fixed at construction: the loop must set the language of the case before it calls build.
struct BuildCase {
    const char* name;
    const char* language;
    std::function<MessageRecord()> build;
    int kind;
    int code;
    int robot;
    std::vector<int> param;
    std::string text;
};

// Gives a record that already holds a text and parameters, while kind, code and robot keep their
// defaults. Cases start from it to show what a builder call replaces and what it leaves alone.
MessageRecord withText(const std::string& text, std::vector<int> param)
{
    MessageRecord r;
    r.text = text;
    r.param = std::move(param);
    return r;
}

// A robot number other than 0 is the first value for the text and the parameter follows it; robot
// 0 is left out. So 0x1205 with robot 0 and parameter 3 gives "3 Servo is not in OP state", and
// 0x2501 with robot 1 and 0x7380 gives "robot 1(7380)". A value without a conversion to take it is
// still kept in param.
TEST_F(MessageRecordTest, Building)
{
    // setMsg and setMsgParam leave the conversions in the text, while the constructors and
    // setMsgParamFormat fill them. The setters with a parameter append to param: {1} followed by 5
    // becomes {1, 5}, and the text shows the 5 just passed, not the older 1. An unknown code sets
    // kind, code and robot to 0 but leaves text and param as they were, without appending the new
    // value.
    const BuildCase cases[] = {
        {"robot only",
         "chinese",
         [] { return MessageRecord(0x1002, 2); },
         2,
         0x1002,
         2,
         {},
         "机器人2作业文件正在运行中"},
        {"robot only en",
         "english",
         [] { return MessageRecord(0x1002, 2); },
         2,
         0x1002,
         2,
         {},
         "Robot 2 job file is running"},
        {"no robot, no conversion",
         "english",
         [] { return MessageRecord(0x1201, 0); },
         2,
         0x1201,
         0,
         {},
         "Servo not connected"},
        {"robot given, text without conversion",
         "english",
         [] { return MessageRecord(0x1201, 3); },
         2,
         0x1201,
         3,
         {},
         "Servo not connected"},
        {"information kind",
         "english",
         [] { return MessageRecord(0x1202, 4); },
         0,
         0x1202,
         4,
         {},
         "Robot 4 servo error has been cleared"},
        {"warning kind",
         "english",
         [] { return MessageRecord(0x1004, 0); },
         1,
         0x1004,
         0,
         {},
         "Do not switch the MOT state during operation"},
        {"robot and hex param",
         "english",
         [] { return MessageRecord(0x2501, 1, 0x7380); },
         2,
         0x2501,
         1,
         {0x7380},
         "1 axis servo error of robot 1(7380)"},
        {"robot and hex param zh",
         "chinese",
         [] { return MessageRecord(0x2501, 1, 0x7380); },
         2,
         0x2501,
         1,
         {0x7380},
         "机器人1的1轴伺服错误(7380)"},
        {"param alone when robot is 0",
         "english",
         [] { return MessageRecord(0x1205, 0, 3); },
         2,
         0x1205,
         0,
         {3},
         "3 Servo is not in OP state,please wait"},
        {"param beyond the text's conversions",
         "english",
         [] { return MessageRecord(0x1002, 2, 9); },
         2,
         0x1002,
         2,
         {9},
         "Robot 2 job file is running"},
        {"setMsg leaves conversions",
         "english",
         [] { return MessageRecord().setMsg(0x1002, 2); },
         2,
         0x1002,
         2,
         {},
         "Robot %d job file is running"},
        {"setMsg keeps param",
         "english",
         [] { return withText("old", {7}).setMsg(0x1201, 1); },
         2,
         0x1201,
         1,
         {7},
         "Servo not connected"},
        {"setMsgParam twice",
         "english",
         [] { return MessageRecord().setMsgParam(0x2501, 1, 0x11).setMsgParam(0x2502, 2, 0x22); },
         2,
         0x2502,
         2,
         {0x11, 0x22},
         "2 axis servo error of robot %d(%04X)"},
        {"setMsgParamFormat",
         "english",
         [] { return MessageRecord().setMsgParamFormat(0x2501, 1, 0x12); },
         2,
         0x2501,
         1,
         {0x12},
         "1 axis servo error of robot 1(0012)"},
        {"setMsgParamFormat robot 0",
         "english",
         [] { return withText("", {1}).setMsgParamFormat(0x1205, 0, 5); },
         2,
         0x1205,
         0,
         {1, 5},
         "5 Servo is not in OP state,please wait"},
        {"unknown code, constructor", "english", [] { return MessageRecord(0x1010, 1); }, 0, 0, 0, {}, ""},
        {"unknown code, constructor with param",
         "english",
         [] { return MessageRecord(0x1010, 1, 5); },
         0,
         0,
         0,
         {},
         ""},
        {"unknown code keeps text",
         "english",
         [] { return MessageRecord(0x1002, 2).setMsg(0x1010, 1); },
         0,
         0,
         0,
         {},
         "Robot 2 job file is running"},
        {"unknown code keeps param",
         "english",
         [] { return withText("t", {4}).setMsgParam(0x1010, 1, 5); },
         0,
         0,
         0,
         {4},
         "t"},
        {"unknown code, setMsgParamFormat",
         "english",
         [] { return withText("t", {4}).setMsgParamFormat(0x1010, 1, 5); },
         0,
         0,
         0,
         {4},
         "t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setLanguage(c.language);
        const MessageRecord r = c.build();
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.robot, c.robot);
        EXPECT_EQ(r.param, c.param);
        EXPECT_EQ(r.text, c.text);
    }
}

// Texts with "%s" need a string that the builders cannot supply. The caller therefore takes the
// raw text from setMsg or setMsgParam and formats it in place, with r.text as both format and
// output.
TEST_F(MessageRecordTest, CallerFormatsTheTextItself)
{
    setLanguage("english");
    MessageRecord r;
    r.setMsg(0x4001, 0);
    // The pointer from c_str() is used only within this call, so it holds even if getStatusText
    // returns a temporary, which lives to the end of the full expression.
    formatMessage(r.text, r.text, getStatusText(16).c_str());
    EXPECT_EQ(r.text,
              "Global parameters configuration file does not exist,has been created,please configure parameters");

    setLanguage("chinese");
    r.setMsg(0x4001, 0);
    formatMessage(r.text, r.text, getStatusText(16).c_str());
    EXPECT_EQ(r.text, "全局参数配置文件不存在，已创建，请配置参数");

    setLanguage("english");
    // The 0x5 goes into param only. The text still has both conversions open, so the robot number
    // has to be passed again below, before the string.
    r.setMsgParam(0x2500, 3, 0x5);
    formatMessage(r.text, r.text, r.robot, "overcurrent");
    EXPECT_EQ(r.text, "Robot 3 servo error(overcurrent)");
}

// The record owns a finished text and does not look it up again, so a later switch affects only
// records built after it.
TEST_F(MessageRecordTest, RecordKeepsTheLanguageItWasBuiltIn)
{
    setLanguage("english");
    const MessageRecord r(0x1201, 0);
    setLanguage("chinese");
    EXPECT_EQ(r.text, "Servo not connected");
    EXPECT_EQ(MessageRecord(0x1201, 0).text, "伺服未连接");
}

// The builders only ever put their ints into integer conversions: texts with "%s", "%f",
// "%c" or more conversions than values keep the rest of the text as it is instead of
// letting printf read a missing or wrongly typed argument.
TEST_F(MessageRecordTest, IntsNeverReachOtherConversions)
{
    // Filling stops at the first conversion that has no integer to take. With 0x2500, robot 1 and
    // parameter 2, the 1 fills "%d", the 2 meets "%s" and is dropped, and "(%s)" stays. With
    // 0x639E, the values 1 and 2 fill two of three conversions and the last "%d" stays. With
    // 0x1401 and robot 0 there are no values at all, so both conversions stay.
    const struct {
        const char* name;
        std::function<MessageRecord()> build;
        std::string text;
    } cases[] = {
        {"%s, robot 0", [] { return MessageRecord(0x4001, 0); },
         "%s configuration file does not exist,has been created,please configure parameters"},
        {"%s, robot 1", [] { return MessageRecord(0x4001, 1); },
         "%s configuration file does not exist,has been created,please configure parameters"},
        {"%s after the robot", [] { return MessageRecord(0x2500, 1); }, "Robot 1 servo error(%s)"},
        {"%s after the robot with param", [] { return MessageRecord(0x2500, 1, 2); }, "Robot 1 servo error(%s)"},
        {"%f after the port", [] { return MessageRecord(0x1411, 0, 3); },
         "The output of AOUT port 3 (%f) is greater than the upper limit 10,and will be executed according to the "
         "upper limit"},
        {"%c after the robot", [] { return MessageRecord(0x2612, 1, 5); },
         "Robot 1 motion trajectory %c axis direction out of limit"},
        {"%lf first", [] { return MessageRecord(0x638B, 0, 5); }, "The length of the grinding track is too small %lf"},
        {"value missing", [] { return MessageRecord(0x2501, 1); }, "1 axis servo error of robot 1(%04X)"},
        {"no values", [] { return MessageRecord(0x1401, 0); },
         "Robot %d instruction error,the value of DIN%d was not read"},
        {"three conversions", [] { return MessageRecord(0x639E, 1, 2); },
         "Punch Robot 1:Communication between 2 and %d is disconnected"},
        {"setMsgParamFormat", [] { return MessageRecord().setMsgParamFormat(0x4004, 0, 7); },
         "%s configuration file %s data error"},
        {"hex then %s", [] { return MessageRecord().setMsgParamFormat(0x63B4, 0, 0x2E0E); }, "Command [0x2E0E]%s"},
        {"caller text", [] { return MessageRecord(0x63AB, 1, 1); }, "%s"},
    };
    setLanguage("english");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.build().text, c.text);
    }
    // The Chinese texts have multi-byte characters around the conversions and must stop at the
    // same place.
    setLanguage("chinese");
    EXPECT_EQ(MessageRecord(0x4001, 0).text, "%s配置文件不存在，已创建，请配置参数");
    EXPECT_EQ(MessageRecord(0x2500, 2).text, "机器人2伺服错误(%s)");
}

// Every entry, both languages, every argument form: nothing crashes, and a text without
// conversions comes out as it is.
TEST_F(MessageRecordTest, EveryEntryBuildsSafely)
{
    for (const char* language : {"chinese", "english"}) {
        setLanguage(language);
        for (const auto& [code, entry] : messageTable()) {
            // Depends on the language set by the outer loop, so it has to be fetched anew in each
            // pass.
            const std::string& text = messageEntryText(entry);
            const MessageRecord forms[] = {
                MessageRecord(code, 0),
                MessageRecord(code, 1),
                MessageRecord(code, 0, 5),
                MessageRecord(code, 4, 0x1234),
                MessageRecord().setMsgParamFormat(code, 2, -1),
                MessageRecord().setMsgParamFormat(code, 0, 77),
            };
            for (const auto& r : forms) {
                EXPECT_EQ(r.code, code);
                EXPECT_EQ(r.kind, entry.type);
                EXPECT_FALSE(r.text.empty());
                // Only a text without '%' can be compared as a whole; for the others the result
                // depends on how many values the form supplies.
                if (text.find('%') == std::string::npos) {
                    EXPECT_EQ(r.text, text);
                }
            }
        }
    }
}

// The lengths lie on both sides of the limit: 1022 bytes come through whole, 1023 lose the last
// one. Length 0 shows that an empty result still replaces the previous content of the output.
TEST(FormatMessage, CapsAt1022Bytes)
{
    for (size_t length : {0u, 1u, 1021u, 1022u, 1023u, 1024u, 2000u}) {
        SCOPED_TRACE(length);
        const std::string arg(length, 'x');
        std::string out = "previous";
        formatMessage(out, "%s", arg.c_str());
        EXPECT_EQ(out, arg.substr(0, 1022));
    }
    // A 2000-character result made of format text and conversions.
    std::string out;
    // The limit falls inside the 1990 literal characters, so neither conversion shows in the
    // result. The cap applies to the whole text, not to single arguments.
    formatMessage(out, std::string(1990, 'a') + "%05d%s", 42, "bcde");
    ASSERT_EQ(out.size(), 1022u);
    EXPECT_EQ(out, std::string(1022, 'a'));
}

// The limit counts bytes, not characters. Of the 1200 bytes here 1022 are kept, which is 340 whole
// characters and two of the three bytes of the next, so a capped text need not be valid UTF-8.
TEST(FormatMessage, CutMayEndInsideAChineseCharacter)
{
    std::string chinese;
    for (int i = 0; i < 400; ++i) {
        chinese += "中";  // three bytes each
    }
    std::string out;
    formatMessage(out, "%s", chinese.c_str());
    EXPECT_EQ(out, chinese.substr(0, 1022));
}

TEST(FormatMessage, Conversions)
{
    std::string out;
    formatMessage(out, "%d|%i|%s|%.2f|%lf|%c|%04X", -3, 7, "ab", 2.5, 0.25, 'Z', 0x2A);
    EXPECT_EQ(out, "-3|7|ab|2.50|0.250000|Z|002A");
    formatMessage(out, std::string("no conversions"));
    EXPECT_EQ(out, "no conversions");
}

// The result must be complete before the output is written. Clearing or growing the output earlier
// would destroy the format, or the characters behind s.c_str(), while they are still being read.
TEST(FormatMessage, OutAndFormatMayBeOneString)
{
    std::string text = "Robot %d job %s, line %d";
    formatMessage(text, text, 2, "MAIN", 15);
    EXPECT_EQ(text, "Robot 2 job MAIN, line 15");
    // The output may also be read as an argument.
    std::string s = "abc";
    formatMessage(s, "%s-%s", s.c_str(), s.c_str());
    EXPECT_EQ(s, "abc-abc");
}

// Each thread has its own output string, so a wrong text would point to state shared inside
// formatMessage.
TEST(FormatMessage, ManyThreadsAtOnce)
{
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it. Each thread counts in its own
        // element and the vector is never resized meanwhile, so no lock is needed; the counts are
        // read only after the joins.
        threads.emplace_back([t, &failures] {
            std::string out;
            for (int i = 0; i < 2000; ++i) {
                formatMessage(out, "thread %d round %d", t, i);
                if (out != "thread " + std::to_string(t) + " round " + std::to_string(i)) {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
