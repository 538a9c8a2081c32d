#pragma once
// Motion instructions: one class for every move kind (the type id selects the fields, the
// line and its clauses), and MOVCOMM, whose points arrive at run time.
#include <memory>
#include <string>

#include "joblang/command.h"

class RobotPos;

class MoveCommand : public Command {
public:
    enum Type {
        MOVJ = 1,
        MOVL = 2,
        MOVC = 3,
        MOVCA = 4,
        IMOV = 5,
        MOVS = 6,
        CIL = 28,
        MOVJEXT = 32,
        MOVLEXT = 33,
        MOVCEXT = 34,
        CILEXT_BEGIN = 52,
        CILEXT_MOVE = 53,
        MOVJDOUBLE = 54,
        MOVLDOUBLE = 55,
        MOVCDOUBLE = 56,
        MOVCADOUBLE = 57,
        SAMOV = 58,
        LASER_CIRCLE = 61,
        LASER_RECTANGLE = 62,
        LASER_MIDDLEHOLE = 63,
        LASER_HEX = 64,
        POLISH_EDGE = 107,
    };

    explicit MoveCommand(int type);
    ~MoveCommand() override;

    // A position is written when the key names a letter; a key without one (0 from a
    // line without position or from JSON) writes no position, so the line reads back.
    std::string toString() const override;
    Json::Value toJson() const override;
    // Refuses numbers that are not finite and a "RobotPos" that cannot be kept; such an
    // instruction leaves the program's position table untouched.
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;
    RobotPos* getRobotPos() const override { return m_pos; }
    int getPositionId() const override { return positionId; }
    // {"RobotPos": record} or a null value without a record.
    virtual Json::Value getRobotPosJson() const;

    // The record from the program's table (not owned), or none.
    void referPosition(RobotPos* pos);
    // A record of the command's own.
    void ownPosition(std::unique_ptr<RobotPos> pos);

    double velocity;
    int vUnit;
    double acc;
    double dec;
    double pl;
    double radius;
    double side;
    double length;
    double width;
    double margin;
    int spin;
    int sync;
    int time;
    int ctype;
    int positionId;
    std::string imovecoord;
    int para;
    int polish;
    int polishID;
    double polishAngle;

private:
    RobotPos* m_pos = nullptr;
    std::unique_ptr<RobotPos> m_ownPos;
};

class MOVCOMMCommand : public Command {
public:
    explicit MOVCOMMCommand(int type = 99);
    ~MOVCOMMCommand() override;
    // A move word other than MovJ, MovL and MovS is written with " V = ".
    std::string toString() const override;
    Json::Value toJson() const override;
    bool fromJson(const Json::Value& json, ProgramJOB* program) override;

    std::string moveType;
    double V;
    int vUnit;
    int PL;
    double ACC;
    double DEC;
    int time;
};

namespace joblang {

// The keyword of a MoveCommand type id, or null.
const char* moveKeyword(int type);

void registerMoveCommands();

}  // namespace joblang
