#pragma once
// The variable lines: declaring and setting a variable, arithmetic on it, the boolean
// combination of variables, inputs and constants, and naming a global variable.
#include <string>

#include "joblang/command.h"

class VARCommand : public Command {
public:
    // 35 INT, 36 DOUBLE, 37 BOOLEAN, 38 SETINT, 39 SETDOUBLE, 40 SETBOOL.
    explicit VARCommand(int type);
    ~VARCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    // Refuses a real constant that is not finite.
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;
    // The declarations INT, DOUBLE and BOOLEAN.
    bool isVarDefine() const override;

    std::string key;  // the variable set, as written
    int varType;  // 0 constant in strValue, 1..6 the kind of the variable named there
    int intValue;
    double doubleValue;
    bool boolValue;
    std::string strValue;  // the value as the line writes it
};

class OPCommand : public Command {
public:
    // 42 ADD, 43 SUB, 44 MUL, 45 DIV, 46 MOD, 100 SIN, 101 COS, 102 ATAN.
    explicit OPCommand(int type);
    ~OPCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    std::string key;
    int desType;  // 0 constant, 1 B, 2 I, 3 D, 4 GI, 5 GD, 6 GB
    std::string desValue;
};

class LOGICAL_OPCommand : public Command {
public:
    LOGICAL_OPCommand();
    ~LOGICAL_OPCommand() override;
    // A logicalType outside 0 to 2 writes no operator (such a record is refused from JSON).
    std::string toString() const override;
    Json::Value toJson() const override;
    // Refuses a logicalType outside 0 to 2.
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    // Operand codes: 0 constant ("%.3f"), 1 I, 2 D, 3 B, 4 GI, 5 GD, 6 GB, 7 digital input.
    int answerType;
    std::string answerName;
    int firstType;
    std::string firstName;
    int secondType;
    std::string secondName;
    int logicalType;  // 0 AND, 1 OR, 2 NOT
};

class FORCESETCommand : public Command {
public:
    explicit FORCESETCommand(int type = 41);
    ~FORCESETCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int gVarType;  // 1 bool, 2 int, 3 double
    std::string gVarName;
};

namespace joblang {

// The operand code of OPCommand for a name: B or A 1, I 2, D 3, GI 4, GD 5, GB or GA 6; 0 otherwise.
int opOperandKind(const std::string& name);
// The operand code of LOGICAL_OPCommand for a name: I 1, D 2, B or A 3, GI 4, GD 5, GB or GA 6.
int logicalOperandKind(const std::string& name);

// The kind code of a variable name: B or A 1, I 2, D 3, GB or GA 4, GI 5, GD 6; 0 otherwise.
int varValueKind(const std::string& name);

void registerVarCommands();

}  // namespace joblang
