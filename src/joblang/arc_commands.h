#pragma once
// The arc-welding lines: ARCON, ARCOFF, ARCSET, WVON, WVOFF and FEEDWIRE; ARCBUILTIN; and
// TIGWELDON, TIGWELDOFF. They carry values only; the weld craft's runs use them.
#include <string>
#include <vector>

#include "joblang/command.h"

class ARCCommand : public Command {
public:
    explicit ARCCommand(int type);
    ~ARCCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    double voltage = 0.0;  // ARCSET
    double current = 0.0;  // ARCSET
    int arcParameterId = 0;  // ARCON: craft number, WVON: weaving set
    double feedtime = 0.0;  // FEEDWIRE
};

class ARCBUILTINCommand : public Command {
public:
    static constexpr size_t LINE_VALUES = 5;  // a job line keeps at most these

    explicit ARCBUILTINCommand(int type);
    ~ARCBUILTINCommand() override;
    // Every value it holds; a job line read back keeps the first five (keptLine).
    std::string toString() const override;
    std::string keptLine() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int ID = 0;
    std::vector<double> Value;
};

class TIGWeldCommand : public Command {
public:
    explicit TIGWeldCommand(int type);
    ~TIGWeldCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    double timeOFTIG = 0.0;
    double l1 = 0.0;
    double l2 = 0.0;
    int typeOFTIG = 0;  // 1 "T =" given, 2 "L1 =" given, 0 TIGWELDOFF
};

namespace joblang {

void registerArcCommands();

}  // namespace joblang
