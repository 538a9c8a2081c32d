/*
 * Pins the content of the message table and the status texts, the lookups into them and the switch
 * between Chinese and English. Some tests walk whole tables and check counts, code groups and the
 * conversions in both languages; others compare chosen rows with texts written out here, so a
 * change to the tables usually needs a matching change in this code. The language is one
 * process-wide atomic, currentLanguage, which lookups read at the moment of the call. Tests that
 * compare texts of one language therefore set it first, and the fixture restores it.
 */
#include "foundation/messages/message_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// An independent reading of the printf conversions of a text: '%', flags, width,
// precision, length, letter; "%%" counts as one item too, so texts holding it show up.
std::vector<std::string> conversions(const std::string& text)
{
    // Each item runs from '%' through its letter: in "(%04X)" the scan passes 0 and 4, stops at X
    // and stores "%04X". A space counts as a flag, so a bare percent sign as in "100% done" is
    // read as "% d" and fails the comparison with the allowed set.
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            continue;
        }
        size_t j = i + 1;
        if (j < text.size() && text[j] == '%') {
            out.push_back("%%");
            // Steps over the second '%', which would otherwise be taken as the start of another
            // conversion.
            i = j;
            continue;
        }
        while (j < text.size() && std::strchr("-+ #0123456789.hlL", text[j]) != nullptr) {
            ++j;
        }
        // For a text that ends within a conversion, substr clips at the end and the incomplete
        // item is still reported.
        out.push_back(text.substr(i, j + 1 - i));
        i = j;
    }
    return out;
}

// ChineseRightAfterStart sets no language itself, so when another test of this fixture runs before
// it, it relies on this reset.
class MessageTableTest : public ::testing::Test {
protected:
    void TearDown() override { setLanguage("chinese"); }
};

// Reads the state without setting it: the value 0 stands for Chinese and must be the initial one.
TEST_F(MessageTableTest, ChineseRightAfterStart)
{
    EXPECT_EQ(currentLanguage.load(), 0);
    EXPECT_EQ(getLanguage(), "chinese");
    EXPECT_EQ(messageEntryText(*findMessageEntry(0x1002)), "机器人%d作业文件正在运行中");
    EXPECT_EQ(getStatusText(16), "全局参数");
}

TEST_F(MessageTableTest, CountsAndTypes)
{
    const auto& table = messageTable();
    ASSERT_EQ(table.size(), 503u);
    // The first and last element are the lowest and highest code, which holds only while the table
    // is ordered by its key.
    EXPECT_EQ(table.begin()->first, 0x1001);
    EXPECT_EQ(table.rbegin()->first, 0x63B7);
    int perType[3] = {0, 0, 0};
    for (const auto& [key, entry] : table) {
        EXPECT_EQ(entry.code, key);
        // These two have to be ASSERTs: the type is used as an index below, and a value outside 0
        // to 2 would write past perType.
        ASSERT_GE(entry.type, 0);
        ASSERT_LE(entry.type, 2);
        ++perType[entry.type];
    }
    // The three counts add up to the 503 rows above, so a new message changes the total, one of
    // these and a row count in RowsPerGroup.
    EXPECT_EQ(perType[2], 440);
    EXPECT_EQ(perType[1], 39);
    EXPECT_EQ(perType[0], 24);

    const auto& status = statusTextTable();
    ASSERT_EQ(status.size(), 73u);
    EXPECT_EQ(status.begin()->first, 0);
    EXPECT_EQ(status.rbegin()->first, 72);
}

TEST_F(MessageTableTest, RowsPerGroup)
{
    // The group is the code without its low eight bits: 0x2501 >> 8 is 0x25. The row counts add up
    // to the 503 of CountsAndTypes.
    const std::vector<std::pair<int, int>> groups = {
        {0x10, 13}, {0x12, 8}, {0x14, 4},  {0x16, 111}, {0x20, 14}, {0x22, 3},  {0x24, 18},  {0x25, 7},  {0x26, 21},
        {0x30, 8},  {0x31, 1}, {0x33, 18}, {0x40, 5},   {0x41, 2},  {0x42, 11}, {0x43, 118}, {0x63, 141}};
    std::map<int, int> counted;
    for (const auto& [key, entry] : messageTable()) {
        ++counted[key >> 8];
    }
    // Has to come before the loop, because counted[group] inserts a missing group with 0 and would
    // change the size. It also catches a group in the table that is not listed above.
    EXPECT_EQ(counted.size(), groups.size());
    for (const auto& [group, rows] : groups) {
        EXPECT_EQ(counted[group], rows) << std::hex << group;
    }
}

TEST_F(MessageTableTest, BothLanguagesHaveTheSameConversions)
{
    // "%%" is not in the set, so a message with a literal percent sign fails here.
    static const std::set<std::string> allowed = {"%d", "%i", "%s", "%f", "%lf", "%c", "%04X"};
    for (const auto& [key, entry] : messageTable()) {
        SCOPED_TRACE(::testing::Message() << std::hex << key);
        EXPECT_FALSE(entry.chinese.empty());
        EXPECT_FALSE(entry.english.empty());
        const auto zh = conversions(entry.chinese);
        // Compares order as well as content. A caller passes the same arguments whichever language
        // is set, so "%d %s" against "%s %d" would make one of the two read an argument of the
        // wrong type.
        EXPECT_EQ(zh, conversions(entry.english));
        for (const auto& c : zh) {
            EXPECT_EQ(allowed.count(c), 1u) << c;
        }
        // A text that names the robot through a conversion has it first.
        for (const char* robot : {"机器人%d", "机器人%i"}) {
            // MessageRecord puts the robot number into the first conversion, so no other may stand
            // before it. The positions are byte offsets: in "机器人%d伺服错误(%s)" the name starts at 0
            // and takes nine bytes in UTF-8, so the first '%' must be at 9.
            const auto at = entry.chinese.find(robot);
            if (at != std::string::npos) {
                EXPECT_EQ(entry.chinese.find('%'), at + std::string("机器人").size());
            }
        }
    }
    for (const auto& [id, text] : statusTextTable()) {
        SCOPED_TRACE(id);
        EXPECT_EQ(conversions(text.chinese), conversions(text.english));
        // The texts with these ids hold one "%i" for the robot number and must be formatted before
        // they are shown; the other status texts have no conversions and can be used as they are.
        const bool robotId = id == 32 || (id >= 61 && id <= 69);
        EXPECT_EQ(conversions(text.english), robotId ? std::vector<std::string>{"%i"} : std::vector<std::string>{});
    }
}

struct TableRow {
    int code;
    int type;
    const char* chinese;  // nullptr: not checked verbatim
    const char* english;
};

// Taking the array by reference keeps its length, which the range-based loop needs; a pointer
// would lose it.
template <std::size_t N>
void expectRows(const TableRow (&rows)[N])
{
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << row.code);
        const MessageTableEntry* entry = findMessageEntry(row.code);
        // A failed ASSERT returns from this function, so the rows after a missing code are not
        // compared. It also protects the uses of entry below.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->code, row.code);
        EXPECT_EQ(entry->type, row.type);
        // Comparing a std::string with a null character pointer is undefined, so an unchecked text
        // has to be skipped before the comparison.
        if (row.chinese != nullptr) {
            EXPECT_EQ(entry->chinese, row.chinese);
        }
        if (row.english != nullptr) {
            EXPECT_EQ(entry->english, row.english);
        }
    }
}

TEST_F(MessageTableTest, SampleEntriesVerbatim)
{
    // The comparison is byte for byte. Full-width punctuation and spaces at the start or end, as
    // in "Device connected ", belong to the expected text.
    const TableRow rows[] = {
        {0x1001, 2, "机器人%d伺服为停止状态,请先伺服就绪", "Robot %d servo is in stop state,please servo ready"},
        {0x1002, 2, "机器人%d作业文件正在运行中", "Robot %d job file is running"},
        {0x2500, 2, "机器人%d伺服错误(%s)", "Robot %d servo error(%s)"},
        {0x2501, 2, "机器人%d的1轴伺服错误(%04X)", "1 axis servo error of robot %d(%04X)"},
        {0x4001, 2, "%s配置文件不存在，已创建，请配置参数",
         "%s configuration file does not exist,has been created,please configure parameters"},
        {0x4003, 2, "%s配置文件版本不匹配,存在软件降级风险",
         "%s configuration file version does not match,there is a risk of software downgrade"},
        {0x434A, 0, "网络通讯%d%s", "Ethernet %d %s"},
        {0x63B4, 2, "指令[0x%04X]%s", "Command [0x%04X]%s"},
        {0x166F, 0, "%s", "%s"},
        {0x4352, 2, "%s", "%s"},
        {0x63AB, 2, "%s", "%s"},
        {0x1648, 2, "机器人%i后台任务指令错误,用户坐标设置不支持BOOL型变量", nullptr},
        {0x2601, 2, "机器人%d的%d轴点动位置达到极限", nullptr},
        {0x6312, 2, "机器人%d的%d号垛堆启动失败(目标正在工作中，请勿重复启动)", nullptr},
        {0x4353, 0, "自动备份成功", nullptr},
        {0x1201, 2, nullptr, "Servo not connected"},
        {0x1202, 0, nullptr, "Robot %d servo error has been cleared"},
        {0x1004, 1, nullptr, "Do not switch the MOT state during operation"},
        {0x160E, 2, nullptr, "Robot %i instruction error，undefined var name in background task"},
        {0x2202, 2, nullptr, "This model product does not support \"%s\" type robots"},
        {0x2446, 2, nullptr, "The upgraded zyl.out file version is low,downgrade operation is prohibited (%s<%s)"},
        {0x2612, 2, nullptr, "Robot %d motion trajectory %c axis direction out of limit"},
        {0x3002, 2, nullptr, "Robot %d job file <%s> failed to open"},
        {0x3312, 2, nullptr, "robot%i background task %s instrucion error:local  task must not call global task"},
        {0x4336, 2, nullptr, " drag Trajectory %s not exist"},
        {0x434D, 2, nullptr, "Modbus parameter error,unable to start！"},
        {0x435A, 0, nullptr, "Device connected "},
        {0x436B, 1, nullptr, "Vision:please wait a moment,taking pictures……"},
        {0x638B, 2, nullptr, "The length of the grinding track is too small %lf"},
        {0x63B7, 2, nullptr, "Joint %i failed to open the brake"},
    };
    expectRows(rows);
}

// Texts whose earlier Chinese told the operator something else than the English and the
// documented text: a robot number read as a count or a servo number, another parameter, another
// condition.
TEST_F(MessageTableTest, OperatorTextsThatChangedTheirMeaning)
{
    // In 0x1205 the number is that of a servo. A message with this code has to be built with robot
    // 0 and the servo as parameter, since a robot number other than 0 would fill the conversion
    // first.
    const TableRow rows[] = {
        {0x4216, 2, "关节点动参数过大，请修改", "The key node dynamic parameter is too large,please modify"},
        {0x2622, 1, "机器人%d点位无法构成圆，可能点位间距过小或者构成直线", nullptr},
        {0x160A, 2, "机器人%i指令错误,READDOUT未读取到端口%i的值",
         "Robot %i instruction error,the value of Port%i has not been read by READDOUT"},
        {0x3302, 1, "机器人%d加速度低于设定范围下限,将按照加速度0.5运行", nullptr},
        {0x1205, 2, "第%d个伺服不在OP状态，请等待", "%d Servo is not in OP state,please wait"},
        {0x4213, 2, "笛卡尔参数超出范围，请修改", "Cartesian parameter is out of range,please modify"},
        {0x4332, 2, "力矩拖拽功能仅适用于UR模型", nullptr},
        {0x433B, 2, "轨迹记录需要伺服使能状态", nullptr},
        {0x4347, 2, "未完成轨迹安全检测", nullptr},
        {0x6373, 2, "电弧寻位%d参数错误:一次寻位不自动返回,不能二次寻位", nullptr},
    };
    expectRows(rows);
}

TEST_F(MessageTableTest, SampleStatusTextsVerbatim)
{
    struct Row {
        int id;
        const char* chinese;
        const char* english;
    };
    const Row rows[] = {
        {0, "正在等待连接……", "is waiting for connection……"},
        {12, "网络通讯", "Network communication"},
        {16, "全局参数", "Global parameters"},
        {32, "机器人%i参数", "Robot%i parameter"},
        {21, "基准点", "benchmark"},
        {22, "非基准点", "non-benchmark"},
        {57, "机器人类型未选择", "No Selected robot type"},
        {60, "不在运行模式", "Servo not in run mode"},
        {61, "机器人%i的用户坐标系配置文件", "User coord config file of Robot%i"},
        {65, "机器人%i的电弧寻位配置文件", "Touch search config file of Robot%i"},
        {66, "机器人%i的电弧跟踪配置文件", "Touch track config file of Robot%i"},
        {70, "格式错误", "Format error"},
        {71, "参数错误", "Param error"},
        {72, "不存在", "do not exist"},
        {6, nullptr, "operating too fast, please wait a moment"},
        {55, nullptr, "Ensure r <= R"},
        {56, nullptr, "Ensure r + E <= R"},
        {69, nullptr, "Pallet craft config file of Robot%i"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        // getStatusText has no language argument, so the language is switched before each lookup.
        setLanguage("chinese");
        if (row.chinese != nullptr) {
            EXPECT_EQ(getStatusText(row.id), row.chinese);
        }
        setLanguage("english");
        // Compared without a null check, so each row needs its English text; only the Chinese one
        // may be left out.
        EXPECT_EQ(getStatusText(row.id), row.english);
    }
}

TEST_F(MessageTableTest, OnlyExactCodesAndIdsAreFound)
{
    // 0x1010 lies in a gap between existing rows and must not give a neighbour. 0x10000 + 0x1001
    // has the low 16 bits of a valid code, which a lookup that cut the code to 16 bits would find.
    for (int code : {0, -1, 0x1000, 0x1010, 0x1600, 0x6400, 0x63B8, 0x10000 + 0x1001}) {
        EXPECT_EQ(findMessageEntry(code), nullptr) << std::hex << code;
    }
    for (int code : {0x1001, 0x1009, 0x1011, 0x63B7}) {
        ASSERT_NE(findMessageEntry(code), nullptr) << std::hex << code;
        EXPECT_EQ(findMessageEntry(code)->code, code);
    }
    // 72 is the highest id, so 73 is the first one beyond the table. An unknown id gives an empty
    // text, not an error.
    for (int id : {73, -1, 1000}) {
        EXPECT_EQ(getStatusText(id), "") << id;
    }
}

TEST_F(MessageTableTest, LanguageSwitch)
{
    // Only the exact lower-case word selects English. Other case, added spaces, a short form or an
    // empty string all select Chinese and do not leave the language unchanged.
    const struct {
        const char* argument;
        bool english;
    } cases[] = {
        {"english", true},   {"English", false}, {"ENGLISH", false}, {"english ", false},
        {" english", false}, {"en", false},      {"", false},        {"chinese", false},
    };
    const MessageTableEntry& entry = *findMessageEntry(0x1201);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        setLanguage("english");  // a Chinese case must switch back, not just stay
        setLanguage(c.argument);
        EXPECT_EQ(currentLanguage.load(), c.english ? 1 : 0);
        EXPECT_EQ(getLanguage(), c.english ? "english" : "chinese");
        EXPECT_EQ(messageEntryText(entry), c.english ? entry.english : entry.chinese);
        EXPECT_EQ(getStatusText(70), c.english ? "Format error" : "格式错误");
    }
    // Only the value 1 selects English.
    currentLanguage = 2;
    EXPECT_EQ(getLanguage(), "chinese");
    EXPECT_EQ(messageEntryText(entry), entry.chinese);
}

// The readers count errors in an atomic and the main thread alone judges the result, after the
// joins.
TEST_F(MessageTableTest, LanguageSwitchWhileOtherThreadsRead)
{
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // Either language is correct, because a switch can fall just before the lookup; a
                // text that is neither would be a torn or mixed read.
                const std::string text = getStatusText(70);
                if (text != "Format error" && text != "格式错误") {
                    ++bad;
                }
                const std::string& entryText = messageEntryText(*findMessageEntry(0x1201));
                if (entryText.empty()) {
                    ++bad;
                }
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        setLanguage(i % 2 == 0 ? "english" : "chinese");
    }
    // Must be set before the joins, since the readers loop until they see it and join would
    // otherwise wait forever.
    stop = true;
    for (auto& r : readers) {
        r.join();
    }
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
