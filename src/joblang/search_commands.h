#pragma once
// The seam-search lines: the search sequence with its calculations and offset (SEARCH_START to
// SEARCH_OFFSETEND), and the lines of a sensor that measures and corrects by itself
// (SEARCH_INITIALIZE to SEARCH_OFF).
#include <memory>
#include <string>

#include "joblang/command.h"

class SEARCHCommand : public Command {
public:
    // 149 SEARCH_START, 150 SEARCH_STATIC, 151 SEARCH_DYNAMIC, 152 SEARCH_CALC, 153 SEARCH_END,
    // 154 SEARCH_OFFSET, 155 SEARCH_OFFSETEND
    explicit SEARCHCommand(int type);
    ~SEARCHCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;
    RobotPos* getRobotPos() const override { return m_pos; }

    void referPosition(RobotPos* pos);
    void ownPosition(std::unique_ptr<RobotPos> pos);

    int position1Id = 0;
    int position2Id = 0;
    int position3Id = 0;
    int position4Id = 0;
    int position5Id = 0;
    int position6Id = 0;
    int positionOutId = 0;
    double length = 0;
    int ID = 1;
    int tableID = 1;
    int senseType = 1;
    int pointEffet = 0;
    int artifactType = 0;
    int calculType = 0;
    int coordNum = 1;
    int pl = 0;
    double velocity = 0;
    double acc = 0;
    double delay = 0;

private:
    RobotPos* m_pos = nullptr;
    std::unique_ptr<RobotPos> m_ownPos;
};

class SeamFindCommand : public Command {
public:
    // 132 SEARCH_INITIALIZE, 133 SEARCH_MEASURE, 134 SEARCH_CORR, 135 SEARCH_CANCELCORR,
    // 136 SEARCH_CALBR, 137 SEARCH_OFF
    explicit SeamFindCommand(int type);
    ~SeamFindCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    int m_searchNetID = 0;
    int m_searchProID = 0;
    int m_searchCorrect = 0;
    int m_searchFeaturePA = 0;
    int m_searchFeaturePB = 0;
    int m_searchFeaturePC = 0;
    int m_searchWorkPieNum = 0;
    int m_searchtaskNum = 0;
    int m_searchUserCoord = 0;
    int m_searchToolCoord = 0;
};

namespace joblang {

void registerSearchCommands();

// The point fields of a SEARCH_CALC line after its head, in written order: P1..P6 as 1..6,
// OUT as 7, the length as 8 and coordNum as 9; empty when PART and TYPE name no form.
std::string searchCalcLayout(int artifactType, int calculType);

}  // namespace joblang
