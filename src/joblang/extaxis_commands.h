#pragma once
// External-axis lines: an external axis that follows the robot or turns at a constant speed,
// the robot's linear speed read into a variable, an electronic gear, and the playback of a
// dragged trajectory. The opening and closing keyword of a pair share one class.
#include <string>

#include "joblang/command.h"

// 142 EXTMOV, 143 ENDEXTMOV.
class EXTMOVCommand : public Command {
public:
    explicit EXTMOVCommand(int type = 142);
    ~EXTMOVCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;
    // The line with the axis written O1, O2 or O3 (the pendant's form; never read back).
    virtual std::string toStringWithAxisName() const;

    int extaxle;
    int movtype;  // 0 follow, 1 constant speed
    int speedtype;  // constant speed: 0 handvalue, 1 the variable varname
    std::string varname;
    double handvalue;
    double speedproportionfactor;

private:
    std::string clause() const;  // "" where the modes have no written form
};

// 144 READLINEAR, 145 ENDREADLINEAR.
class READLINEARCommand : public Command {
public:
    explicit READLINEARCommand(int type = 144);
    ~READLINEARCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int vartype;  // 1 for a global double variable
    std::string varname;
};

// 146 GEARIN, 148 ENDGEARIN.
class GEARINCommand : public Command {
public:
    explicit GEARINCommand(int type = 146);
    ~GEARINCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int mainAxle;
    int followAxle;
    double proportionfactor;
};

class DragCommand : public Command {
public:
    explicit DragCommand(int type = 170);
    ~DragCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    std::string trackName;  // with its ## and $$ as written
    int trackSpeed;
};

namespace joblang {

void registerExtAxisCommands();

}  // namespace joblang
