#pragma once
// The link-parameter operations of the kinematic families, reached through the robot type.
#include "kinematics/robot_type.h"

namespace Json {
class Value;
}

struct LinkParamOps {
    // Writes the family's default "Link&CoupleCoe" rows, "upsideDown" and extra members
    // into a model file's root; other members are left alone.
    void (*createLinkParam)(Json::Value& root);
};

// The operations of the robot type's family; those of R_NULL for an unknown type number.
const LinkParamOps& linkParamOps(RobotType robotType);

// Number of "Link" rows that createLinkParam writes for the type (the seventh element of the
// spray arm, which holds raw lengths, not counted).
int linkRowCount(RobotType robotType);
