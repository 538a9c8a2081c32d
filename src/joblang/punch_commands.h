#pragma once
// The press-tending lines: the press stroke, the gripper's pick and lay, and the moves to
// the pick and lay positions of a press with their safe and upper positions.
#include <memory>
#include <string>

#include "joblang/command.h"

class PUNCHCommand : public Command {
public:
    // 158 PUNCH, 159 PUNCH_MOVE, 160 PUNCH_PICK, 161 PUNCH_PICKSAFEPOS, 162 PUNCH_PICKUPPERPOS,
    // 163 PUNCH_PICKPOS, 164 PUNCH_LAY, 165 PUNCH_LAYSAFEPOS, 166 PUNCH_LAYUPPERPOS,
    // 167 PUNCH_LAYPOS
    explicit PUNCHCommand(int type);
    ~PUNCHCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;
    RobotPos* getRobotPos() const override { return m_pos; }
    int getPositionId() const override { return positionId; }

    // The record from the program's table (not owned), or none.
    void referPosition(RobotPos* pos);
    void ownPosition(std::unique_ptr<RobotPos> pos);
    // The kinds that carry a position, and those of them with a step.
    static bool hasPosition(int type);
    static bool hasStep(int type);

    int positionId = 0;  // key of the target position
    int markPoint = 0;
    int unDelete = 1;  // PUNCH, PUNCH_PICK, PUNCH_LAY
    double V = 0.0;
    double time = 0.0;  // PUNCH_PICK, PUNCH_LAY: milliseconds, a whole number
    std::string moveType = "MovJ";
    int step = 1;

private:
    RobotPos* m_pos = nullptr;
    std::unique_ptr<RobotPos> m_ownPos;
};

namespace joblang {

void registerPunchCommands();

}  // namespace joblang
