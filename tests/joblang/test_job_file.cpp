// Job files: the writer's layout, reading back byte-identical (also through the JSON of
// every instruction), the reader's statuses, upgrades of older files and the robot checks.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "joblang/flow_commands.h"
#include "joblang/job_file.h"
#include "joblang/job_parser.h"
#include "joblang/move_commands.h"
#include "joblang/program_job.h"
#include "line_helpers.h"
#include "temp_dir.h"

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Handed to the writer in place of the current time so that its output can be compared byte for
// byte. The ///DATE lines of kDemo and kFull repeat it and must change with it.
const char kDate[] = "2024.05.06 07:08:09";

// Compared byte for byte with the writer's output, so the blank after the INTV value counts. The
// text up to and including the NOP line also serves as the head of other test files, which needs
// the first "NOP\n" to be the instruction.
const std::string kDemo =
    "//DIR\n"
    "//JOB\n"
    "//NAME demo\n"
    "//POS\n"
    "///NPOS 1,0,0,0,0,0\n"
    "///POSTYPE PULSE\n"
    "///PULSE\n"
    "P001 = 0,0,0,0,0,0,0,10,20,30,0,90,0,0\n"
    "INTV I001 = 5 \n"
    "//INSTRUCTION\n"
    "///DATE 2024.05.06 07:08:09\n"
    "ROBOTTYPE = [R_GENERAL_6S]\n"
    "DOUBLEROBOT = [NoCooperative]\n"
    "PROVERSION = [1.0.2]\n"
    "NOP\n"
    "MOVJ P001 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0\n"
    "END\n";

// A file of every section and instruction family of this build, as the writer writes it.
const std::string kFull =
    "//DIR\n"
    "//JOB\n"
    "//NAME full\n"
    "//POS\n"
    "///NPOS 25,0,0,0,0,0\n"
    "///POSTYPE PULSE\n"
    "///PULSE\n"
    "E002 = 0,0,0,0,0,0,0,1,2,3,4,5,6,0,100.5,-20,0,0,0,0,0\n"
    "P001 = 1,0,0,1,0,0,0,400,0,600,180,0,90,0\n"
    "P003 = 0,0,0,0,0,0,0,1234570,-0.0001,123.457,0,0,0,0\n"
    "P1000 = 0,0,0,0,0,0,0,1,1,1,1,1,1,0\n"
    "R002 = 0,0,0,0,0,0,0,5,5,5,5,5,5,0\n"
    "S003 = 3,0,0,0,0,0,0,1,0,0,0,0,0,0\n"
    "INTV I001 = 5 \n"
    "INTV I002 = -7 \n"
    "FLOATV D001 = 2.5000 \n"
    "FLOATV GD003 = -0.1250 \n"
    "BOOLV B001 = 1 \n"
    "BOOLV B002 = 0 \n"
    "//INSTRUCTION\n"
    "///DATE 2024.05.06 07:08:09\n"
    "ROBOTTYPE = [R_GENERAL_6S]\n"
    "DOUBLEROBOT = [NoCooperative]\n"
    "PROVERSION = [1.0.2]\n"
    "NOP\n"
    "MOVJ P001 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0\n"
    "MOVL P1000 V = 100 mm/s PL = 1 ACC = 20 DEC = 20 0\n"
    "MOVLEXT E002 V = 80 mm/s PL = 0 ACC = 10 DEC = 10 SYNC = 1 0\n"
    "IMOV S003 VJ = 20 %UF PL = 0 ACC = 10 DEC = 10 0\n"
    "SAMOV R002 V = 10 mm/sBF PL = 0 ACC = 10 DEC = 10 0\n"
    "MOVJ G005 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0\n"
    "LASER_CIRCLE P003 R = 10 V = 20 mm/s ACC = 10 DEC = 10 M = 1.5 0\n"
    "POLISH_EDGE P001 V = 50 mm/s PL = 0 ACC = 10 DEC = 10 T = 2 ID = 1 ANGLE = 30 0 DISABLE\n"
    "MOVCOMM  MovJ VJ = 20 % PL = 0 ACC = 10 DEC = 10 0\n"
    "LABEL *L1\n"
    "IF (I001 == 5)\n"
    "WAIT (DIN3 == 1)  T = 5 NOW = 1\n"
    "ELSEIF (GD002 < D001)\n"
    "TIMER T = 1.5\n"
    "ELSE\n"
    "TIMER T = GD005\n"
    "ENDIF\n"
    "WHILE (AIN2 != 2.5)\n"
    "CALL [$weld_part$]\n"
    "ENDWHILE\n"
    "PTHREAD_START [$bg1$] GLOBAL\n"
    "PAUSERUN [$bg1$]\n"
    "CONTINUERUN MAIN\n"
    "JUMP *L1  WHEN (READ_DOUT4 >= 1)\n"
    "STOPRUN DISABLE\n"
    "END\n";

// Gives each test its own temporary folder and wraps the reader and writer so that what they print
// is captured. GoogleTest builds a new fixture object per test, so no files or captured text carry
// over from one test to the next.
class JobFiles : public ::testing::Test {
protected:
    // The chosen file name matters: without its extension it becomes the name of the program read
    // and the job name in a line error.
    std::string put(const std::string& name, const std::string& text)
    {
        std::string path = dir.file(name);
        EXPECT_TRUE(writeFile(path, text));
        return path;
    }

    // Reads a file and hands the program to the caller, null on refusal. The captured texts are
    // replaced on each call, so a test must look at them before it reads again.
    std::unique_ptr<ProgramJOB> read(const std::string& path, int& status, const char* type = "R_GENERAL_6S",
                                     const char* coop = "NoCooperative")
    {
        // A mark that a successful read leaves in place, so status tells something about the file
        // only after a failure.
        status = -7;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::unique_ptr<ProgramJOB> p(joblang::readJobFile(path.c_str(), type, &status, coop));
        // GoogleTest allows one open capture per stream, so both are closed before returning;
        // otherwise the next read or write would abort the test.
        stdoutText = testing::internal::GetCapturedStdout();
        stderrText = testing::internal::GetCapturedStderr();
        return p;
    }

    // Writes the program with the fixed date and returns the file's bytes. A failed write is
    // reported but does not stop the test, and the text returned is then whatever the file holds.
    std::string written(ProgramJOB& program, const std::string& name)
    {
        std::string path = dir.file(name);
        testing::internal::CaptureStdout();
        EXPECT_EQ(program.writeJobFile(path.c_str(), kDate), JOB_WRITE_OK);
        testing::internal::GetCapturedStdout();
        return readFile(path);
    }

    TempDir dir;
    std::string stdoutText;
    std::string stderrText;
};

TEST_F(JobFiles, ExampleFilesReadAndWriteBackByteIdentical)
{
    for (const std::string* text : {&kDemo, &kFull}) {
        int status;
        std::string path = put("job.JBR", *text);
        auto program = read(path, status);
        ASSERT_TRUE(program) << stdoutText << stderrText;
        EXPECT_EQ(status, -7);
        EXPECT_NE(stdoutText.find("Open and parse file success:"), std::string::npos);
        EXPECT_EQ(readFile(path), *text);  // nothing to upgrade or complete: not rewritten
        // The name of a program read comes from its path, here "job", since the //NAME line is a
        // comment to the scanner. It has to be set back before writing, or the //NAME line would
        // differ.
        program->name = text == &kDemo ? "demo" : "full";
        EXPECT_EQ(written(*program, "out.JBR"), *text);
    }
}

TEST_F(JobFiles, EveryInstructionThroughItsJsonGivesTheSameFile)
{
    int status;
    auto program = read(put("full.JBR", kFull), status);
    ASSERT_TRUE(program) << stderrText;
    std::unique_ptr<ProgramJOB> copy(
        joblang::createProgramJOB("full", program->getCmdRobotType(), program->getCmdRobotWetherDB()));
    copy->setProVersion(program->getProVersion());
    // A new program already holds two instructions. The list copied below brings its own NOP and
    // END, so both are removed; after the first removal the second one has moved to index 0.
    copy->eraseCommandAt(0);
    copy->eraseCommandAt(0);
    // Positions go in before the instructions, because the factory looks each instruction's
    // position up in the table of the program it is given.
    for (const auto& entry : program->getPositionTable().entries()) {
        auto* pos = new RobotPos();
        ASSERT_TRUE(pos->fromJson(entry.second->toJson()));
        // The key holds the letter above bit 16 and the number in the low 16 bits: P1000 is
        // 0x5003E8, and the mask leaves 0x3E8, which is 1000.
        ASSERT_EQ(copy->addPos(pos->ctype, static_cast<int>(pos->key & 0xFFFF), pos), 1);
    }
    // Variables have no JSON step in this test; the tables are copied whole.
    copy->getLocalVarTables() = program->getLocalVarTables();
    for (const auto& c : program->getCommandList()) {
        // Instructions of type 31 are rebuilt from their text, without going through JSON or the
        // factory.
        if (c->type == 31) {
            copy->getCommandList().emplace_back(new DummyCommand(c->text));
            continue;
        }
        Json::Value json;
        ASSERT_TRUE(Json::Reader().parse(Json::StyledWriter().write(c->toJson()), json));
        int st = -1;
        Command* back = joblang::createCommandFromJson(json, copy.get(), &st);
        ASSERT_TRUE(back) << c->toString() << ": " << joblang::commandJsonStatusText(st);
        // The list takes ownership here; back stays usable below as a borrowed pointer.
        copy->getCommandList().emplace_back(back);
        if (c->getRobotPos()) {
            // Compares addresses, not values: the instruction must refer to the copy's own
            // position, not to the equal one in the program it was copied from.
            EXPECT_EQ(back->getRobotPos(), copy->getPositionTable().findKey(c->getRobotPos()->key)) << c->toString();
        }
    }
    EXPECT_EQ(written(*copy, "copy.JBR"), kFull);
}

TEST_F(JobFiles, ParsedProgramHoldsTheFileContent)
{
    int status;
    auto program = read(put("full.JBR", kFull), status);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->name, "full");
    EXPECT_EQ(program->getProVersion(), "1.0.2");
    EXPECT_EQ(program->getIntVars().at("I002"), -7);
    EXPECT_EQ(program->getFloatVars().at("GD003"), -0.125);
    EXPECT_FALSE(program->getBoolVars().at("B002"));
    RobotPos* e2 = program->findPos('E', 2);
    ASSERT_TRUE(e2);
    // E rows carry 21 values where the other rows in this file have 14. Index 14 is thus the first
    // value past the length of a P row, the 100.5 of E002.
    EXPECT_EQ(e2->valueCount, 21);
    EXPECT_EQ(e2->data[14], 100.5);
    EXPECT_EQ(program->findPos('P', 3)->data[7], 1234570.0);
    // The count is the highest number plus one, not the number of rows: the file has only P001,
    // P003 and P1000, yet the result is 1001.
    EXPECT_EQ(program->getPosCount('P'), 1001);
    // Instructions carry their own file lines (counted from 1) and refer to the table.
    int line = 25;
    // NOP stands on the 25th line of kFull. Adding or removing a position, variable or header line
    // there moves this start value.
    for (const auto& c : program->getCommandList()) EXPECT_EQ(c->line, line++) << c->toString();
    auto* movl = dynamic_cast<MoveCommand*>(program->getCommandAt(2));
    ASSERT_TRUE(movl);
    // The four-digit number has to be looked up whole, and the instruction shares the table's
    // object instead of holding a copy.
    EXPECT_EQ(movl->getRobotPos(), program->findPos('P', 1000));
    EXPECT_NE(movl->getRobotPos(), program->findPos('P', 0));
    EXPECT_EQ(program->getCommandAt(6)->getRobotPos(), nullptr);  // G005 lives elsewhere
    // 0x47 is the letter G, so the id is 0x470005. It is kept even though no position is attached,
    // which lets the line be written back as G005.
    EXPECT_EQ(program->getCommandAt(6)->getPositionId(), (0x47 << 16) | 5);
    // The DISABLE that ends the POLISH_EDGE line arrives as this flag.
    EXPECT_TRUE(program->getCommandAt(8)->logout);
}

// The reader names the refused line (its number counted from 1 and its text) for the caller
// to show the operator, and reports it on standard error with the parser's line counter
// (the line feeds before the end of the token) and the token.
TEST_F(JobFiles, SyntaxErrorsNameTheirLineAndGiveTheirStatus)
{
    struct Case {
        std::string text;
        int line;  // the line of the token the parser could not take
        int counter;  // the line counter the report on standard error gives
        const char* lineText;
        const char* token;  // the token it could not take
    };
    const Case cases[] = {
        {"NOP\nIF\nEND\n", 3, 2, "END", "END"},
        {"P001 = 1,2\nINTV I001 = 1\nP002 = 3\nNOP\nEND\n", 3, 2, "P002 = 3", "P"},
        {"FLOATV D001 = 5\nNOP\nEND\n", 1, 0, "FLOATV D001 = 5", "5"},
        {"BOOLV B001 = 1.0\nNOP\nEND\n", 1, 0, "BOOLV B001 = 1.0", "1.0"},
        {"PROVERSION = [1.0.2]\nROBOTTYPE = [R_SCARA]\nNOP\n", 2, 1, "ROBOTTYPE = [R_SCARA]", "ROBOTTYPE"},
        {"ROBOTTYPE = []\nNOP\nEND\n", 2, 1, "NOP", "NOP"},  // "[]" is no token
        {"NOP\n\n\nMOVJ P001 VJ = 50 %\nmovj\nEND\nMODE\n", 7, 6, "MODE", "MODE"},
        {"P001 = 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22\nNOP\nEND\n", 1, 0,
         "P001 = 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22", "22"},
        {"P001 = 1234570,1.23457e+06\nNOP\nEND\n", 1, 0, "P001 = 1234570,1.23457e+06", "+06"},
        {"\nDISABLE\nNOP\nEND\n", 2, 1, "DISABLE", "DISABLE"},
        {"NOP\nDOUT OT#(3) 2.5\nEND\n", 2, 1, "DOUT OT#(3) 2.5", "2.5"},
        // Forms that skipping would run with another meaning: XOR as OR, .5 as 5.
        {"NOP\nLOGICAL_OP GB010 = GB011 XOR GB012\nEND\n", 2, 1, "LOGICAL_OP GB010 = GB011 XOR GB012", "X"},
        {"NOP\nTIMER T = .5\nEND\n", 2, 1, "TIMER T = .5", "."},
        {"NOP\nWAIT (I001 == 1)  T = -.5\nEND\n", 2, 1, "WAIT (I001 == 1)  T = -.5", "."},
        {"NOP\nSETDOUBLE D001 = 1.5.5\nEND\n", 2, 1, "SETDOUBLE D001 = 1.5.5", "."},
        // Line ends of either kind; a comment block's lines count.
        {"NOP\r\nTIMER T = .5\r\nEND\r\n", 2, 1, "TIMER T = .5", "."},
        {"NOP\n##a\nb$$\n\tTIMER T = .5\nEND\n", 4, 3, "\tTIMER T = .5", "."},
        // A line cut short at the end of the file: the last line written, not the empty one
        // after it; the counter stands at every line feed read.
        {"NOP\nTIMER T =\n\n", 2, 3, "TIMER T =", ""},
        {"NOP\nTIMER T =", 2, 1, "TIMER T =", ""},
    };
    for (const Case& c : cases) {
        int status;
        auto program = read(put("bad.JBR", c.text), status);
        EXPECT_FALSE(program) << c.text;
        EXPECT_EQ(status, JOB_READ_SYNTAX) << c.text;
        const joblang::JobLineError refused = joblang::takeJobLineError();
        EXPECT_EQ(refused.jobName, "bad") << c.text;
        EXPECT_EQ(refused.line, c.line) << c.text;
        EXPECT_EQ(refused.text, c.lineText) << c.text;
        EXPECT_EQ(refused.token, c.token) << c.text;
        // Compares all of standard error, so one additional message would fail the case as well.
        EXPECT_EQ(stderrText, "[KVLTP]Parse error:syntax error at line no: " + std::to_string(c.counter) +
                                  "\ntext : " + c.token + "\n")
            << c.text;
        EXPECT_EQ(stdoutText.find("Parse error"), std::string::npos) << stdoutText;
        EXPECT_NE(stdoutText.find("Open and parse file fail: dadada"), std::string::npos);
        // Taken once: a later failure that read no line names none.
        EXPECT_EQ(joblang::takeJobLineError().line, 0);
    }

    // A long line is named by its beginning, never cut inside a character.
    int status;
    // The beginning is 15 bytes long and already holds the point that gets the line refused. The
    // comment block after it only adds length: 400 two-byte characters and the closing signs make
    // 817 bytes.
    std::string longLine = "TIMER T = .5 ##";
    for (int i = 0; i < 400; ++i) longLine += "\xC3\xA9";
    longLine += "$$";
    EXPECT_FALSE(read(put("long.JBR", "NOP\n" + longLine + "\nEND\n"), status));
    const joblang::JobLineError cut = joblang::takeJobLineError();
    EXPECT_EQ(cut.line, 2);
    // More than 15 bytes means that the cut falls among the two-byte characters, where it could
    // split one. The upper limit also keeps the index used below inside longLine.
    ASSERT_GT(cut.text.size(), 15u);
    ASSERT_LT(cut.text.size(), longLine.size());
    EXPECT_EQ(longLine.compare(0, cut.text.size(), cut.text), 0) << cut.text;
    // UTF-8 continuation bytes have the form 10xxxxxx, so masking one with 0xC0 gives 0x80.
    // Characters start at offsets 15, 17, 19 and so on; a cut at 16 would leave 0xA9 as the next
    // byte and fail.
    EXPECT_NE(static_cast<unsigned char>(longLine[cut.text.size()]) & 0xC0, 0x80) << cut.text.size();

    // A read that succeeds or fails for another reason leaves no line behind.
    EXPECT_FALSE(read(put("bad.JBR", "NOP\nTIMER T = .5\nEND\n"), status));
    EXPECT_TRUE(read(put("bad.JBR", "NOP\nEND\n"), status));
    EXPECT_EQ(joblang::takeJobLineError().line, 0);
    EXPECT_FALSE(read(put("bad.JBR", "NOP\nTIMER T = .5\nEND\n"), status));
    EXPECT_FALSE(read(dir.file("missing.JBR"), status));
    EXPECT_EQ(joblang::takeJobLineError().line, 0);
}

TEST_F(JobFiles, ReaderStatuses)
{
    int status;
    EXPECT_FALSE(read(dir.file("missing.JBR"), status));
    EXPECT_EQ(status, JOB_READ_OPEN_FAILED);
    EXPECT_NE(stdoutText.find("Open job file"), std::string::npos);
    // Only a regular file is a job file: a folder is not opened at all.
    ::mkdir(dir.file("folder.JBR").c_str(), 0700);
    EXPECT_FALSE(read(dir.file("folder.JBR"), status));
    EXPECT_EQ(status, JOB_READ_OPEN_FAILED);
    EXPECT_EQ(stderrText, "");

    // A single instruction is too few; NOP and END together are enough, as the next file shows.
    EXPECT_FALSE(read(put("short.JBR", "NOP\n"), status));
    EXPECT_EQ(status, JOB_READ_TOO_SHORT);
    // This global is null after the refused file and then points to the program just read. It does
    // not own that program: marks does, so the pointer must not be used once marks is gone.
    EXPECT_EQ(whole_program.load(), nullptr);
    auto marks = read(put("marks.JBR", "NOP\nEND\n"), status);
    ASSERT_TRUE(marks);
    EXPECT_EQ(marks->getCommandCount(), 2);
    EXPECT_EQ(whole_program.load(), marks.get());

    {
        // Lives to the end of this block, so the reads after it run without its effect.
        const linetest::TrackingLinesAbsent absent;
        EXPECT_FALSE(read(put("track.JBR", "NOP\nARCTRACKOFF\nEND\n"), status));
        EXPECT_EQ(status, JOB_READ_UNSUPPORTED);
        EXPECT_EQ(stderrText, "[KVLTP]Parse error:instruction not supported at line no: 1\ntext : ARCTRACKOFF\n");
        const joblang::JobLineError refused = joblang::takeJobLineError();
        EXPECT_EQ(refused.line, 2);
        EXPECT_EQ(refused.text, "ARCTRACKOFF");
    }

    // The line is well formed, so this is no syntax error: the name itself is refused, with a
    // status of its own and the whole bracketed name as the token.
    EXPECT_FALSE(read(put("call.JBR", "NOP\nCALL [$../../etc/x$]\nEND\n"), status));
    EXPECT_EQ(status, JOB_READ_UNSAFE_NAME);
    EXPECT_EQ(stderrText, "[KVLTP]Parse error:job name outside the job folder at line no: 1\ntext : [$../../etc/x$]\n");
    // The job's own name is checked too. The content equals that of marks.JBR, which was read, so
    // only the two dots in the file name can be the cause.
    EXPECT_FALSE(read(put("a..b.JBR", "NOP\nEND\n"), status));
    EXPECT_EQ(status, JOB_READ_UNSAFE_NAME);

    // A short row is accepted. valueCount tells how many numbers were given, and the values after
    // them read as 0.
    auto two = read(put("p.JBR", "P001 = 1,2\nNOP\nEND\n"), status);
    ASSERT_TRUE(two);
    RobotPos* p = two->findPos('P', 1);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->valueCount, 2);
    EXPECT_EQ(p->data[1], 2.0);
    EXPECT_EQ(p->data[2], 0.0);
}

TEST_F(JobFiles, FilesBeforeVersionsAreUpgradedAndRewritten)
{
    std::string path = put("old.JBR",
                           "P001 = 0,0,1,2,3,4,5,6,7,8,9,10,11,12\n"
                           "E001 = 1,2,3\n"
                           "ROBOTTYPE = [R_GENERAL_6S]\n"
                           "NOP\nEND\n");
    int status;
    auto program = read(path, status);
    ASSERT_TRUE(program) << stderrText;
    // The first two values keep their places. Old indexes 2 to 7 (here 1 to 6) move to 7 to 12,
    // and old indexes 8 to 13 (here 7 to 12) move to 14 to 19. Indexes 2 to 6, 13 and 20 are
    // filled with 0.
    const double expected[21] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12, 0};
    RobotPos* p = program->findPos('P', 1);
    ASSERT_TRUE(p);
    for (int i = 0; i < 21; i++) EXPECT_EQ(p->data[i], expected[i]) << i;
    EXPECT_EQ(program->getProVersion(), "1.0.2");
    EXPECT_EQ(program->getCmdRobotWetherDB(), "NoCooperative");
    std::string file = readFile(path);
    // A P row has 14 values in the file and an E row 21, so this line ends after the 0 at index
    // 13. In E001 the third value, 3, has moved from index 2 to index 7 by the same rule.
    EXPECT_NE(file.find("P001 = 0,0,0,0,0,0,0,1,2,3,4,5,6,0\n"), std::string::npos) << file;
    EXPECT_NE(file.find("E001 = 1,2,0,0,0,0,0,3,0,0,0,0,0,0,0,0,0,0,0,0,0\n"), std::string::npos) << file;
    // The version line marks the file as upgraded. Without it the next read would move the values
    // a second time.
    EXPECT_NE(file.find("PROVERSION = [1.0.2]\n"), std::string::npos);
    EXPECT_NE(file.find("DOUBLEROBOT = [NoCooperative]\n"), std::string::npos);
    // The rewritten file is current: reading it again changes nothing.
    auto again = read(path, status);
    ASSERT_TRUE(again);
    EXPECT_EQ(readFile(path), file);
}

TEST_F(JobFiles, RobotTypeAndCooperationChecks)
{
    int status;
    // The type in the file must equal the one the caller asks for; the file is otherwise complete
    // and valid.
    EXPECT_FALSE(read(put("t.JBR", "ROBOTTYPE = [R_GENERAL_6S]\nPROVERSION = [1.0.2]\nNOP\nEND\n"), status, "R_SCARA"));
    EXPECT_EQ(status, JOB_READ_MISMATCH);
    EXPECT_NE(stdoutText.find("Open and parse file fail: robtype"), std::string::npos);

    // With no type in the file there is nothing to compare: the caller's type is taken over and
    // written into the file.
    std::string untyped = put("u.JBR", "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\nEND\n");
    auto p = read(untyped, status, "R_SCARA");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->getCmdRobotType(), "R_SCARA");
    EXPECT_NE(readFile(untyped).find("ROBOTTYPE = [R_SCARA]\n"), std::string::npos);

    // The type agrees here, so the refusal comes from the cooperation value alone.
    EXPECT_FALSE(
        read(put("c.JBR", "ROBOTTYPE = [R_SCARA]\nDOUBLEROBOT = [Cooperative]\nPROVERSION = [1.0.2]\nNOP\nEND\n"),
             status, "R_SCARA", "NoCooperative"));
    EXPECT_EQ(status, JOB_READ_MISMATCH);

    // Unlike the robot type, a missing cooperation value is not taken from the caller. It is
    // filled in as NoCooperative, which then disagrees with the Cooperative asked for.
    std::string nocoop = put("n.JBR", "ROBOTTYPE = [R_SCARA]\nPROVERSION = [1.0.2]\nNOP\nEND\n");
    EXPECT_FALSE(read(nocoop, status, "R_SCARA", "Cooperative"));
    EXPECT_EQ(status, JOB_READ_MISMATCH);
    // The completed header is in the file although the read failed, so a refused read can still
    // change the file.
    EXPECT_NE(readFile(nocoop).find("DOUBLEROBOT = [NoCooperative]\n"), std::string::npos);
}

TEST_F(JobFiles, EmptyHeaderValuesAreLeftOutSoTheFileStaysReadable)
{
    // Written out, an empty type would give "ROBOTTYPE = []", which the reader refuses because
    // empty brackets are no token. With the line left out, the reader takes the caller's type
    // instead.
    std::unique_ptr<ProgramJOB> program(joblang::createProgramJOB("fresh", "", ""));
    std::string text = written(*program, "fresh.JBR");
    EXPECT_EQ(text.find("ROBOTTYPE"), std::string::npos);
    EXPECT_EQ(text.find("DOUBLEROBOT"), std::string::npos);
    int status;
    auto back = read(dir.file("fresh.JBR"), status, "R_GENERAL_6S", "NoCooperative");
    ASSERT_TRUE(back) << stderrText;
    EXPECT_EQ(back->getCmdRobotType(), "R_GENERAL_6S");
}

TEST_F(JobFiles, LargePositionValuesReadBack)
{
    std::unique_ptr<ProgramJOB> program(joblang::createProgramJOB("big", "R_GENERAL_6S", "NoCooperative"));
    auto* pos = new RobotPos();
    // The key has to say the same as the letter and number passed to addPos below.
    pos->key = (uint32_t('P') << 16) | 7;
    pos->data[7] = 1234567.0;
    // Beyond the int range, where an integer token is clamped to -2147483648; the value must come
    // back without meeting that limit.
    pos->data[8] = -3e9;
    pos->data[9] = 1e300;
    ASSERT_EQ(program->addPos('P', 7, pos), 1);
    written(*program, "big.JBR");
    int status;
    auto back = read(dir.file("big.JBR"), status);
    ASSERT_TRUE(back) << stderrText;
    RobotPos* p = back->findPos('P', 7);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->data[7], 1234567.0);  // in full: the general format would need an exponent
    EXPECT_EQ(p->data[8], -3e9);
    EXPECT_DOUBLE_EQ(p->data[9], 1e300);
}

// What the reader takes the writer can write, and the written file reads back as itself;
// a line it could not write back is refused when read.
TEST_F(JobFiles, WhatTheReaderTakesTheWriterWritesBack)
{
    struct Case {
        const char* lines;  // the instruction lines between NOP and END
        const char* written;  // as the writer gives them; null: the reader refuses the file
    };
    // A comment block may span lines and comes back the same, but a trajectory name with a line
    // break inside is refused. ARCBUILTIN is read with six numbers after its ID and written with
    // five, so the first written text can differ from the input.
    const Case cases[] = {
        {"##first\nsecond$$\n", "##first\nsecond$$\n"},
        {"DRAG_TRAJECTORY ##weld_seam_1$$ 20\n", "DRAG_TRAJECTORY ##weld_seam_1$$ 20\n"},
        {"ARCBUILTIN ID = 4 1 2 3 4 5 6\n", "ARCBUILTIN ID = 4 1 2 3 4 5\n"},
        {"DRAG_TRAJECTORY##\n$$8\n", nullptr},
        {"DRAG_TRAJECTORY ##weld\r\nseam$$ 20\n", nullptr},
    };
    // The 4 is the length of "NOP\n", so the case's lines follow directly after the NOP line of a
    // complete, current header.
    const std::string head = kDemo.substr(0, kDemo.find("NOP\n") + 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        int status;
        auto program = read(put("trip.JBR", head + c.lines + "END\n"), status);
        if (c.written == nullptr) {
            EXPECT_FALSE(program);
            EXPECT_EQ(status, JOB_READ_SYNTAX);
            // rfind with start position 0 can match only at the beginning, so this tests for a
            // prefix; the line number and token differ per case.
            EXPECT_EQ(stderrText.rfind("[KVLTP]Parse error:syntax error at line no: ", 0), 0u) << stderrText;
            continue;
        }
        ASSERT_TRUE(program) << stderrText;
        program->name = "demo";
        // The first write may normalise the input. Reading that text and writing it again must
        // then give the same bytes, which shows that nothing more is lost on later rounds.
        const std::string first = written(*program, "first.JBR");
        EXPECT_EQ(first, head + c.written + "END\n");
        auto again = read(dir.file("first.JBR"), status);
        ASSERT_TRUE(again) << stderrText;
        again->name = "demo";
        EXPECT_EQ(written(*again, "second.JBR"), first);
    }
    // The reader's own input, as the parser alone sees it.
    std::unique_ptr<ProgramJOB> parsed;
    // The parser refuses the line break inside the name by itself, with no file or job header
    // involved.
    EXPECT_EQ(joblang::parseJobText("DRAG_TRAJECTORY##\n$$8", parsed), PARSE_SYNTAX_ERROR);
}

TEST_F(JobFiles, WriterKeepsEveryInstructionOnItsOwnLine)
{
    std::unique_ptr<ProgramJOB> program(joblang::createProgramJOB("x\nNOP", "R_GENERAL_6S", "NoCooperative"));
    // The line feed in the name becomes a blank. Kept as it is, it would end the comment and leave
    // NOP behind as an instruction line.
    std::string text = written(*program, "name.JBR");
    EXPECT_NE(text.find("//NAME x NOP\n"), std::string::npos);

    std::string path = dir.file("keep.JBR");
    // Content to be found again below: a refused write must leave the existing file as it was, so
    // the check has to come before the file is emptied.
    ASSERT_TRUE(writeFile(path, "old"));
    auto* call = new CallCommand();
    call->jobName = "a\nNOP";  // set directly, not through the JSON factory
    ASSERT_TRUE(program->insertCommandAt(1, call));
    testing::internal::CaptureStdout();
    EXPECT_EQ(program->writeJobFile(path.c_str(), kDate), JOB_WRITE_REFUSED);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readFile(path), "old");

    // The bad call goes first, so that the next refusal can only come from the variable name.
    program->eraseCommandAt(1);
    program->setIntVar("I001 = 1\nNOP", 3);
    testing::internal::CaptureStdout();
    EXPECT_EQ(program->writeJobFile(path.c_str(), kDate), JOB_WRITE_REFUSED);
    // The folder does not exist, yet the result is a refusal: the content is checked before the
    // file is opened. Once the variables are cleared, the same path gives the open failure.
    EXPECT_EQ(program->writeJobFile(dir.file("no/such/dir.JBR").c_str(), kDate), JOB_WRITE_REFUSED);
    program->getLocalVarTables().ints.clear();
    EXPECT_EQ(program->writeJobFile(dir.file("no/such/dir.JBR").c_str(), kDate), JOB_WRITE_OPEN_FAILED);
    testing::internal::GetCapturedStdout();
}

TEST(JobFilePaths, NamesFromOutsideStayInTheFolder)
{
    std::string path;
    EXPECT_TRUE(joblang::makeJobFilePath("job/R1/", "weld", ".JBR", path));
    EXPECT_EQ(path, "job/R1/weld.JBR");
    // Refused are a separator anywhere in the name, an empty name, the parent folder and a control
    // character such as the carriage return.
    for (const char* bad : {"../x", "a/b", "", "..", "x\r", "/abs"}) {
        EXPECT_FALSE(joblang::makeJobFilePath("job/R1/", bad, ".JBR", path)) << bad;
    }
    // The extension is checked as well, since it could lead out of the folder just as the name
    // could.
    EXPECT_FALSE(joblang::makeJobFilePath("job/R1/", "x", "/../y", path));
    // Only the last extension is cut off, so dots inside a name survive.
    EXPECT_EQ(joblang::jobNameOfPath("job/R1/weld.part.JBR"), "weld.part");
    EXPECT_EQ(joblang::jobNameOfPath("demo"), "demo");
    // The length of a date written like kDate: ten characters, a blank and eight more.
    EXPECT_EQ(joblang::currentTimeText().size(), 19u);
}

}  // namespace
