#pragma once
// The camera lines: open, trigger, count, take a position, clear and close a camera unit.
#include <memory>
#include <string>

#include "joblang/command.h"

class VisionCommand : public Command {
public:
    // 77 VISION_RUN, 78 VISION_TRG, 79 VISION_POSNUM, 80 VISION_POS, 81 VISION_CLEAR,
    // 82 VISION_END
    explicit VisionCommand(int type);
    ~VisionCommand() override;
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;
    RobotPos* getRobotPos() const override { return m_pos; }
    int getPositionId() const override { return m_positionId; }

    // The record from the program's table (not owned), or none.
    void referPosition(RobotPos* pos);
    void ownPosition(std::unique_ptr<RobotPos> pos);

    int ID;  // camera unit, 1-based
    int m_positionId;  // VISION_POS: key of the named position
    std::string M_STRPOSNUM;  // VISION_POSNUM: the variable that takes the count

private:
    RobotPos* m_pos = nullptr;
    std::unique_ptr<RobotPos> m_ownPos;
};

namespace joblang {

void registerVisionCommands();

}  // namespace joblang
