#pragma once
// SCREW: one screwdriver action (tighten, loosen, free rotation) whose outcome goes into a
// variable. It carries values only; the screwdriver craft's run resolves the variable.
#include <string>

#include "joblang/command.h"

class SCREWCommand : public Command {
public:
    explicit SCREWCommand(int type = 141);
    ~SCREWCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int screwID;  // the device's tightening program
    int screwType;  // 0 tighten, 1 loosen, 2 free rotation
    // 0 local int, 1 local double, 2 local bool, 3 global int, 4 global double, 5 global bool
    int varType;
    std::string varName;
    double maxSpinTime;  // free rotation, seconds
};

namespace joblang {

// The kind of a result variable from its name's first letters; 3 for any other name.
int screwVarTypeOf(const std::string& name);

void registerScrewCommands();

}  // namespace joblang
