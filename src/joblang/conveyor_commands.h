#pragma once
// The conveyor lines: start and end the workpiece detection, start and end the tracking.
#include <memory>
#include <string>

#include "joblang/command.h"

class CONYTRACKCommand : public Command {
public:
    // 103 CONVEYOR_ON, 104 CONVEYOR_OFF, 105 CONVEYOR_CHECKPOS, 106 CONVEYOR_CHECKEND
    explicit CONYTRACKCommand(int type);
    ~CONYTRACKCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;
    RobotPos* getRobotPos() const override { return m_pos; }
    int getPositionId() const override { return m_positionId; }

    // The record from the program's table (not owned), or none.
    void referPosition(RobotPos* pos);
    void ownPosition(std::unique_ptr<RobotPos> pos);

    int ID;  // conveyor number
    int m_positionId;  // CONVEYOR_ON with a taught position: its key
    int vUnit;  // 0 cm/s, 1 mm/s, 2 %
    int m_postype;  // 0 a taught position, 1 OUTP
    double V;
    double ACC;

private:
    RobotPos* m_pos = nullptr;
    std::unique_ptr<RobotPos> m_ownPos;
};

namespace joblang {

void registerConveyorCommands();

}  // namespace joblang
