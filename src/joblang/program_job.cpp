/*
 * Holds a job program in memory: its instruction list, its taught positions and its local
 * variables. PositionTable owns the position records and ProgramJOB owns the commands, both
 * through unique_ptr, while callers pass in and get back raw pointers. createProgramJOB builds a
 * program with two marks and publishes it in whole_program, which does not own it.
 */
#include "joblang/program_job.h"

#include <iterator>

#include "joblang/flow_commands.h"
#include "joblang/job_text.h"

// Null until a program is first stored, so users must allow for that.
std::atomic<ProgramJOB*> whole_program{nullptr};

PositionTable::PositionTable() : m_next{0, 0, 0, 0} {}
// The map is moved but the counters are copied, so a moved-from table still reports its old
// counts.
PositionTable::PositionTable(PositionTable&&) noexcept = default;
PositionTable& PositionTable::operator=(PositionTable&&) noexcept = default;
PositionTable::~PositionTable() = default;

int PositionTable::counterIndex(char letter)
{
    switch (letter) {
    case 'P': return 0;
    case 'S': return 1;
    case 'E': return 2;
    case 'R': return 3;
    default: return -1;
    }
}

int PositionTable::add(char letter, int number, RobotPos* pos)
{
    // Tested before the range, so a G position returns 1 whatever its number; the caller keeps the
    // record.
    if (letter == 'G') return 1;
    // A larger number would spill into the letter bits and alias another letter's key.
    if (number < 0 || number > static_cast<int>(joblang::kMaxPositionNumber)) return 0;
    uint32_t key = joblang::makePositionKey(letter, static_cast<uint32_t>(number));
    auto it = m_entries.find(key);
    // Looked up first because emplace gets a temporary unique_ptr, which would delete the caller's
    // record if the key were taken.
    if (it != m_entries.end()) return 0;
    m_entries.emplace(key, std::unique_ptr<RobotPos>(pos));
    int idx = counterIndex(letter);
    // The counter only rises: after P5 and then P2, count('P') is 6. Letters without a counter are
    // stored all the same.
    if (idx >= 0 && number + 1 > m_next[idx]) m_next[idx] = number + 1;
    return 1;
}

RobotPos* PositionTable::findKey(uint32_t key) const
{
    auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : it->second.get();
}

RobotPos* PositionTable::find(char letter, int number) const
{
    // Without this check P with 65536 would give 0x510000, the key of Q with 0.
    if (number < 0 || number > static_cast<int>(joblang::kMaxPositionNumber)) return nullptr;
    uint32_t key = joblang::makePositionKey(letter, static_cast<uint32_t>(number));
    RobotPos* pos = findKey(key);
    // add() neither sets nor compares the record's own key, so a mismatch shows up only here.
    if (pos && pos->key != key) {
        joblang::jobConsole("SOMETHING MUST BE WRONG:KEY [%u] DOES NOT MATCH POSITION [%u]. \n", key, pos->key);
        return nullptr;
    }
    return pos;
}

RobotPos* PositionTable::erase(char letter, int number)
{
    if (number < 0 || number > static_cast<int>(joblang::kMaxPositionNumber)) return nullptr;
    auto it = m_entries.find(joblang::makePositionKey(letter, static_cast<uint32_t>(number)));
    if (it == m_entries.end()) return nullptr;
    // Released before the entry goes, or the map would delete the record being returned. The
    // counter is not lowered.
    RobotPos* pos = it->second.release();
    m_entries.erase(it);
    return pos;
}

int PositionTable::count(char letter) const
{
    int idx = counterIndex(letter);
    return idx < 0 ? -1 : m_next[idx];
}

ProgramJOB::ProgramJOB() = default;

ProgramJOB::ProgramJOB(CommandList commandList, PositionTable positionTable, LocalVarTables vars, std::string version,
                       std::string robotType, std::string cooperation)
    : positions(std::move(positionTable)),
      commands(std::move(commandList)),
      localVars(std::move(vars)),
      proVersion(std::move(version)),
      cmdRobotType(std::move(robotType)),
      cmdRobotWetherDB(std::move(cooperation))
{}

ProgramJOB::~ProgramJOB() = default;

Command* ProgramJOB::getCommandAt(int index) const
{
    if (index < 0 || index >= getCommandCount()) return nullptr;
    // Walks the list from the start, so use getCommandList to visit the whole program.
    return std::next(commands.begin(), index)->get();
}

bool ProgramJOB::insertCommandAt(int index, Command* command)
{
    // An index equal to the count is refused, so nothing can be added after the last entry: in a
    // new program index 1 lands between NOP and END, and 2 fails.
    if (index < 0 || index >= getCommandCount()) return false;
    commands.emplace(std::next(commands.begin(), index), command);
    return true;
}

void ProgramJOB::eraseCommandAt(int index)
{
    if (index < 0 || index >= getCommandCount()) return;
    // Deletes the command, so pointers to it from getCommandAt become invalid.
    commands.erase(std::next(commands.begin(), index));
}

int ProgramJOB::getPosCount(char letter) const
{
    int n = positions.count(letter);
    if (n < 0) joblang::jobConsole("Unknown position type!\n");
    return n;
}

int ProgramJOB::setIntVar(const std::string& varName, int value)
{
    // Creates or overwrites; both return 1, and only an overwrite is logged.
    auto res = localVars.ints.insert_or_assign(varName, value);
    if (!res.second) joblang::jobConsole("Variant[int] update value\n");
    return 1;
}

int ProgramJOB::setFloatVar(const std::string& varName, double value)
{
    auto res = localVars.floats.insert_or_assign(varName, value);
    if (!res.second) joblang::jobConsole("Variant[float] update value\n");
    return 1;
}

int ProgramJOB::setBoolVar(const std::string& varName, bool value)
{
    auto res = localVars.bools.insert_or_assign(varName, value);
    if (!res.second) joblang::jobConsole("Variant[bool] update value\n");
    return 1;
}

void ProgramJOB::setCmdRobotType(const std::string& robotType)
{
    cmdRobotType = robotType;
    joblang::jobConsole("robotype =%s\n", robotType.c_str());
}

void ProgramJOB::setCmdRobotWetherDB(const std::string& cooperation)
{
    cmdRobotWetherDB = cooperation;
    joblang::jobConsole("setwetherDB =%s\n", cooperation.c_str());
}

namespace joblang {

ProgramJOB* createProgramJOB(const std::string& name, const std::string& robotType, const std::string& cooperation)
{
    ProgramJOB::CommandList marks;
    marks.emplace_back(new DummyCommand("NOP"));
    marks.emplace_back(new DummyCommand("END"));
    auto* program =
        new ProgramJOB(std::move(marks), PositionTable(), LocalVarTables(), std::string(), robotType, cooperation);
    program->name = name;
    // Stored last, so a thread that loads the pointer finds the name already set. The program
    // stored before is not deleted.
    whole_program.store(program);
    return program;
}

}  // namespace joblang
