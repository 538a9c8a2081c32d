#pragma once
// Position lines: a component or a header item of a position read into a variable, a position
// copied, one or all components changed, and the reachability test.
#include <cstdint>
#include <string>

#include "joblang/command.h"

class READPOSCommand : public Command {
public:
    explicit READPOSCommand(int type = 90);
    ~READPOSCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    std::string varname;
    uint32_t positionId;  // 0 with posidtype 0: CURPOS
    std::string coord;
    int axis;
    int posidtype;  // 0 direct or current, 1 indirect
    std::string posidname;
};

class READPOSMSGCommand : public Command {
public:
    explicit READPOSMSGCommand(int type = 171);
    ~READPOSMSGCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int varType;  // 1 for a global integer variable
    uint32_t positionId;
    std::string varName;
    int message;  // 0 TCS, 1 UCS, 2 CSTYPE, 3 ANGLEUNIT, 4 SHARP
};

class COPYPOSCommand : public Command {
public:
    explicit COPYPOSCommand(int type = 116);
    ~COPYPOSCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    uint32_t cpposId;  // 0 with cppostype 0: CURPOS
    int cppostype;
    std::string cpposname;
    uint32_t cpdposId;
    int cpdpostype;
    std::string cpdposname;
};

class POSCALCommand : public Command {
public:
    explicit POSCALCommand(int type = 91);
    ~POSCALCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int caltype;  // 0 POSADD, 1 POSSUB, 2 POSSET
    uint32_t positionId;
    std::string coord;
    int axis;
    int datatype;  // 0 constant, 1 variable name
    std::string desData;
    int posidtype;
    std::string posidname;
};

class POSCALALLCommand : public Command {
public:
    static constexpr int kOperands = 7;
    explicit POSCALALLCommand(int type = 138);
    ~POSCALALLCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int caltype;  // 0 POSADDALL, 1 POSSUBALL, 2 POSSETALL
    uint32_t positionId;
    std::string coord;
    int datatype[kOperands];
    int posidtype;
    std::string posidname;
    std::string calData[kOperands];
    int operandCount;  // operands the parsed line gave; not in JSON
};

class POS_REACHABLECommand : public Command {
public:
    explicit POS_REACHABLECommand(int type = 131);
    ~POS_REACHABLECommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int m_varType;  // 1 for a global variable
    uint32_t positionId;
    int moveType;  // 0 MOVJ, 1 MOVL
    std::string m_varname;
};

namespace joblang {

// A constant operand of the position and offset lines: an integer by "%d", a real by "%.3f".
std::string operandConstantText(bool isInteger, double value);

void registerPositionCommands();

}  // namespace joblang
