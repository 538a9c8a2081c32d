#pragma once
// Clock and setting lines: the job clocks, the job's speed, the craft line number, the turn
// reset of external axes and the call of the user-defined instruction handler.
#include <string>

#include "joblang/command.h"

class ClkCommand : public Command {
public:
    explicit ClkCommand(int type);  // 126 CLKSTART, 127 CLKSTOP, 128 CLKRESET
    ~ClkCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int m_vartype;  // 0 local double, 1 global
    std::string m_varname;  // CLKSTART: the variable that receives the time
    int ID;  // clock number, 1-based
};

class SysSettingCommand : public Command {
public:
    explicit SysSettingCommand(int type = 30);
    ~SysSettingCommand() override;
    // Always written with " %": the run takes the value as a percentage whatever the unit.
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    double speed;
    int sUnit;  // 0 cm/s, 1 mm/s, 2 %
};

// One int after the keyword: CRAFTLINE's line, MRESET's external axis, USERDEFINE's id.
class CRAFTLINECommand : public Command {
public:
    explicit CRAFTLINECommand(int type = 87);
    ~CRAFTLINECommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int line;
};

class MRESETCommand : public Command {
public:
    explicit MRESETCommand(int type = 147);
    ~MRESETCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int exterAxis;  // 1 to 5; 0 every external axis
};

class USERDEFINECommand : public Command {
public:
    explicit USERDEFINECommand(int type = 169);
    ~USERDEFINECommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int id;
};

namespace joblang {

void registerClockCommands();

}  // namespace joblang
