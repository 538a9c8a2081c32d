#pragma once
// The variable lines: a variable takes a constant or another variable's value. The INT
// declaration is the one present so far; the class holds the layout of all six keywords.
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

namespace joblang {

// The kind code of a variable name: B or A 1, I 2, D 3, GB or GA 4, GI 5, GD 6; 0 otherwise.
int varValueKind(const std::string& name);

void registerVarCommands();

}  // namespace joblang
