// The job program record: instruction list, position table, local variables, header.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "joblang/flow_commands.h"
#include "joblang/program_job.h"

namespace {

// Checks how a program from createProgramJOB keeps its instructions, position records, local
// variables and header values. The fixture builds a fresh program for each test and destroys it
// afterwards, so no test sees another's contents. Instructions and records are passed in as raw
// pointers: an accepted one belongs to the program, while one that is refused stays with the test,
// which is why those sit in a unique_ptr. Outcomes are read from return values, from later lookups
// and, where a method reports on the console, from captured output.
class NewProgram : public ::testing::Test {
protected:
    std::unique_ptr<ProgramJOB> program{joblang::createProgramJOB("p", "R_GENERAL_6S", "NoCooperative")};
};

TEST_F(NewProgram, HoldsTheTwoMarks)
{
    // Creating a program also publishes it through the global whole_program, which holds the same
    // raw pointer as the fixture.
    EXPECT_EQ(whole_program.load(), program.get());
    EXPECT_EQ(program->name, "p");
    // A new program is not empty: NOP sits at index 0 and END at index 1, so index 2 is already
    // out of range and gives nullptr.
    EXPECT_EQ(program->getCommandCount(), 2);
    EXPECT_EQ(program->getCommandAt(0)->toString(), "NOP");
    EXPECT_EQ(program->getCommandAt(1)->toString(), "END");
    EXPECT_EQ(program->getCommandAt(0)->type, 31);
    EXPECT_EQ(program->getCommandAt(2), nullptr);
    EXPECT_EQ(program->getCommandAt(-1), nullptr);
    EXPECT_TRUE(program->getProVersion().empty());
}

TEST_F(NewProgram, InsertsBeforeTheIndexAndOnlyBelowTheCount)
{
    auto* x = new IFCommand(12);
    // Inserting at 1 turns NOP, END into NOP, x, END.
    EXPECT_TRUE(program->insertCommandAt(1, x));
    EXPECT_EQ(program->getCommandAt(1), x);
    EXPECT_EQ(program->getCommandAt(2)->toString(), "END");
    std::unique_ptr<Command> y(new IFCommand(10));
    // With three instructions the valid indexes are 0 to 2, so index 3 is refused and nothing can
    // be appended behind END this way.
    EXPECT_FALSE(program->insertCommandAt(3, y.get()));
    EXPECT_FALSE(program->insertCommandAt(-1, y.get()));
    EXPECT_EQ(program->getCommandCount(), 3);
    // Erasing outside the range changes nothing; the unchanged count is the only sign.
    program->eraseCommandAt(5);
    program->eraseCommandAt(-1);
    EXPECT_EQ(program->getCommandCount(), 3);
    program->eraseCommandAt(1);
    EXPECT_EQ(program->getCommandCount(), 2);
    EXPECT_EQ(program->getCommandAt(1)->toString(), "END");
}

// Builds a record whose key agrees with its letter and number. 'P' is 80, and 80 << 16 is 5242880,
// so P5 gets the key 5242885. The caller must pass the record to addPos or free it.
RobotPos* newPos(char letter, uint32_t number)
{
    auto* p = new RobotPos();
    p->ctype = letter;
    p->key = (uint32_t(static_cast<unsigned char>(letter)) << 16) | number;
    return p;
}

TEST_F(NewProgram, PositionCountersOnlyGrow)
{
    // The counter is the highest number plus one, not the number of records: P5 alone gives 6, and
    // adding P2 leaves it at 6.
    EXPECT_EQ(program->addPos('P', 5, newPos('P', 5)), 1);
    EXPECT_EQ(program->getPosCount('P'), 6);
    EXPECT_EQ(program->addPos('P', 2, newPos('P', 2)), 1);
    EXPECT_EQ(program->getPosCount('P'), 6);
    // erasePos hands the record back to the caller, who must free it. The counter stays at 6
    // although P5 is gone.
    std::unique_ptr<RobotPos> erased(program->erasePos('P', 5));
    ASSERT_TRUE(erased);
    EXPECT_EQ(program->getPosCount('P'), 6);
    EXPECT_EQ(program->findPos('P', 5), nullptr);
    EXPECT_EQ(program->erasePos('P', 5), nullptr);
    // 'E' is a counted letter without records and reads 0, while 'G' has no counter here and reads
    // -1.
    EXPECT_EQ(program->getPosCount('E'), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(program->getPosCount('G'), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Unknown position type!"), std::string::npos);
}

TEST_F(NewProgram, DuplicateAndGlobalPositionsAreNotTaken)
{
    RobotPos* first = newPos('P', 5);
    EXPECT_EQ(program->addPos('P', 5, first), 1);
    std::unique_ptr<RobotPos> second(newPos('P', 5));
    EXPECT_EQ(program->addPos('P', 5, second.get()), 0);
    EXPECT_EQ(program->findPos('P', 5), first);
    std::unique_ptr<RobotPos> global(newPos('G', 1));
    // For 'G' a return of 1 does not mean that the record was taken: the lookup finds nothing and
    // the table still has its single entry. The test therefore keeps ownership.
    EXPECT_EQ(program->addPos('G', 1, global.get()), 1);
    EXPECT_EQ(program->findPos('G', 1), nullptr);
    EXPECT_EQ(program->getPositionTable().entries().size(), 1u);
}

TEST_F(NewProgram, LargeNumbersKeepTheirOwnKeys)
{
    RobotPos* p0 = newPos('P', 0);
    RobotPos* p1000 = newPos('P', 1000);
    RobotPos* p1234 = newPos('P', 1234);
    // The numbers are chosen to collide if only three digits counted: 0 with 1000, and 234 with
    // 1234.
    ASSERT_EQ(program->addPos('P', 0, p0), 1);
    ASSERT_EQ(program->addPos('P', 1000, p1000), 1);
    ASSERT_EQ(program->addPos('P', 1234, p1234), 1);
    ASSERT_EQ(program->addPos('P', 234, newPos('P', 234)), 1);
    EXPECT_EQ(program->findPos('P', 1000), p1000);
    EXPECT_EQ(program->findPos('P', 0), p0);
    EXPECT_EQ(program->findPos('P', 1234), p1234);
    EXPECT_EQ(p1234->toString().substr(0, 5), "P1234");
    EXPECT_EQ(program->getPosCount('P'), 1235);
    // A number beyond 16 bits would carry into the letter: P65541 would be Q005.
    std::unique_ptr<RobotPos> wide(newPos('P', 5));
    EXPECT_EQ(program->addPos('P', 65541, wide.get()), 0);
    EXPECT_EQ(program->addPos('P', -1, wide.get()), 0);
    // The refused number must not have left a record under the neighbouring letter either.
    EXPECT_EQ(program->findPos('Q', 5), nullptr);
    EXPECT_EQ(program->findPos('P', 65541), nullptr);
}

TEST_F(NewProgram, ARecordUnderAnotherKeyIsNotFound)
{
    RobotPos* p = newPos('P', 9);
    // addPos accepts a record whose own key is for P9 under the number 3; the disagreement only
    // shows on lookup.
    ASSERT_EQ(program->addPos('P', 3, p), 1);
    testing::internal::CaptureStdout();
    // findPos compares the key asked for, 5242880 + 3, with the key inside the record, 5242880 +
    // 9, then reports both and returns nullptr.
    EXPECT_EQ(program->findPos('P', 3), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("SOMETHING MUST BE WRONG:KEY [5242883] DOES NOT MATCH POSITION [5242889]. "), std::string::npos)
        << out;
}

TEST_F(NewProgram, VariablesKeepTheLastValue)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(program->setIntVar("I001", 1), 1);
    // Setting an existing name replaces 1 by 7 and still returns 1; only the console message tells
    // an update apart.
    EXPECT_EQ(program->setIntVar("I001", 7), 1);
    EXPECT_EQ(program->setFloatVar("I001", 2.5), 1);
    EXPECT_EQ(program->setBoolVar("B002", true), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Variant[int] update value"), std::string::npos);
    EXPECT_EQ(program->getIntVars().at("I001"), 7);
    EXPECT_EQ(program->getFloatVars().at("I001"), 2.5);  // the three tables are separate
    EXPECT_TRUE(program->getBoolVars().at("B002"));
}

TEST_F(NewProgram, HeaderSettersReportOnTheConsole)
{
    testing::internal::CaptureStdout();
    program->setCmdRobotType("R_SCARA");
    program->setCmdRobotWetherDB("Cooperative");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("robotype =R_SCARA"), std::string::npos);
    EXPECT_NE(out.find("setwetherDB =Cooperative"), std::string::npos);
    EXPECT_EQ(program->getCmdRobotType(), "R_SCARA");
    EXPECT_EQ(program->getCmdRobotWetherDB(), "Cooperative");
}

}  // namespace
