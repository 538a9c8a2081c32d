#pragma once
// One parsed job program: header, position table, local variables and instruction list.
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "joblang/command.h"
#include "joblang/robot_pos.h"

// Taught positions by key (letter << 16) | number, in key order (E, then P, R, S).
class PositionTable {
public:
    using Map = std::map<uint32_t, std::unique_ptr<RobotPos>>;

    PositionTable();
    PositionTable(PositionTable&&) noexcept;
    PositionTable& operator=(PositionTable&&) noexcept;
    ~PositionTable();

    // 1 when stored (the table takes the record) or for a "G" letter (not stored, not
    // taken); 0 for a key already present or a number outside 0 to 65535, which has no
    // key of its own (not taken either).
    int add(char letter, int number, RobotPos* pos);
    // The record of the key, or null; null too when the record carries another key.
    RobotPos* find(char letter, int number) const;
    // The record stored under a key, without the key check.
    RobotPos* findKey(uint32_t key) const;
    // Removes the entry and hands the record back to the caller (null when absent).
    RobotPos* erase(char letter, int number);
    // Highest number ever added for P, S, E or R, plus one; -1 for another letter.
    int count(char letter) const;

    const Map& entries() const { return m_entries; }

private:
    static int counterIndex(char letter);
    Map m_entries;
    int m_next[4];  // P, S, E, R
};

struct LocalVarTables {
    std::map<std::string, int> ints;
    std::map<std::string, double> floats;
    std::map<std::string, bool> bools;
};

class ProgramJOB {
public:
    using CommandList = std::list<std::unique_ptr<Command>>;

    ProgramJOB();
    ProgramJOB(CommandList commandList, PositionTable positionTable, LocalVarTables vars, std::string version,
               std::string robotType, std::string cooperation);
    ~ProgramJOB();
    ProgramJOB(const ProgramJOB&) = delete;
    ProgramJOB& operator=(const ProgramJOB&) = delete;

    int getCommandCount() const { return static_cast<int>(commands.size()); }
    Command* getCommandAt(int index) const;
    // Inserts before the entry at index and takes the object; false (object not taken)
    // when index is not below the count.
    bool insertCommandAt(int index, Command* command);
    void eraseCommandAt(int index);
    CommandList& getCommandList() { return commands; }
    const CommandList& getCommandList() const { return commands; }

    int addPos(char letter, int number, RobotPos* pos) { return positions.add(letter, number, pos); }
    RobotPos* findPos(char letter, int number) const { return positions.find(letter, number); }
    RobotPos* erasePos(char letter, int number) { return positions.erase(letter, number); }
    int getPosCount(char letter) const;
    PositionTable& getPositionTable() { return positions; }
    const PositionTable& getPositionTable() const { return positions; }

    int setIntVar(const std::string& varName, int value);
    int setFloatVar(const std::string& varName, double value);
    int setBoolVar(const std::string& varName, bool value);
    LocalVarTables& getLocalVarTables() { return localVars; }
    const LocalVarTables& getLocalVarTables() const { return localVars; }
    const std::map<std::string, int>& getIntVars() const { return localVars.ints; }
    const std::map<std::string, double>& getFloatVars() const { return localVars.floats; }
    const std::map<std::string, bool>& getBoolVars() const { return localVars.bools; }

    const std::string& getProVersion() const { return proVersion; }
    void setProVersion(const std::string& version) { proVersion = version; }
    const std::string& getCmdRobotType() const { return cmdRobotType; }
    void setCmdRobotType(const std::string& robotType);
    const std::string& getCmdRobotWetherDB() const { return cmdRobotWetherDB; }
    void setCmdRobotWetherDB(const std::string& cooperation);

    // Writes the job file (replacing it). 0 on success; JOB_WRITE_OPEN_FAILED when the file
    // cannot be written; JOB_WRITE_REFUSED, with nothing written, when an instruction line
    // holds a line end (it would end up as more than one line).
    int writeJobFile(const char* path, const char* date);
    // The whole file text that writeJobFile writes; false when a line is refused.
    bool jobFileText(const char* date, std::string& out);

    std::string name;
    int instructionStartLine = 0;

private:
    PositionTable positions;
    CommandList commands;
    LocalVarTables localVars;
    std::string proVersion;
    std::string cmdRobotType;
    std::string cmdRobotWetherDB;
};

enum JobWriteStatus { JOB_WRITE_OK = 0, JOB_WRITE_OPEN_FAILED = -1, JOB_WRITE_REFUSED = -2 };

namespace joblang {

// A new program of the two marks "NOP" and "END"; it becomes whole_program.
ProgramJOB* createProgramJOB(const std::string& name, const std::string& robotType, const std::string& cooperation);

}  // namespace joblang

// The program most recently assembled by the reader or made by createProgramJOB; it does not
// own the program.
extern std::atomic<ProgramJOB*> whole_program;
