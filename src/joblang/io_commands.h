#pragma once
// The IO instructions: DOUT, DIN, READ_DOUT, AOUT, AIN and PULSEOUT (IOCommand), AITOON and
// AITOOFF (AITOCommand). The records keep the texts as written; ports, groups and variable
// names are checked by their run objects.
#include <string>

#include "joblang/command.h"

class IOCommand : public Command {
public:
    // 16 DOUT, 17 DIN, 20 AOUT, 21 AIN, 22 PULSEOUT, 97 READ_DOUT.
    explicit IOCommand(int type);
    ~IOCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int group;  // carried through JSON only
    int groupValue;  // carried through JSON only
    std::string groupType;  // "OT#", "OGH#", "OG#", "IN#", "IGH#", "IG#"; empty for AOUT, AIN, PULSEOUT
    int portId;  // port, or group number of a port group
    double portValue;
    bool valueIsVariant;
    int varType;  // 1 I, 2 D, 3 B/A, 4 GI, 5 GD, 6 GB/GA; 0 unclassified
    std::string varName;
    int sum;
    int rate;
    double time;  // DOUT: seconds after which the output is set back, 0 it stays
};

class AITOCommand : public Command {
public:
    explicit AITOCommand(int type);  // 18 AITOON, 19 AITOOFF
    ~AITOCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int ain;
    int aout;
    double para1;
    double para2;
    double para3;
};

namespace joblang {

// The IO kind code of a variable name (see IOCommand::varType), 0 for none.
int ioVarKind(const std::string& name);

void registerIoCommands();

}  // namespace joblang
