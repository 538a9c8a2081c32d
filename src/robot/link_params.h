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
// The link family of the robot type; that of R_NULL for an unknown type number.
LinkFamily familyOf(RobotType robotType);

// Number of "Link" rows that createLinkParam writes for the type (the seventh element of the
// spray arm, which holds raw lengths, not counted).
int linkRowCount(RobotType robotType);

// --- Pendant edit and read-back of the link parameters ---
// Checks the pendant's request against the family's bounds, then copies what the family lets
// the operator change into model's "Link&CoupleCoe"; false (model untouched) at the first
// failed check, for a value that is no number, or for a "Link" of the other form. A member
// the request leaves out or sends as null keeps what the model held. Members the copies read
// and the request lacks are added to it as null.
bool setLinkParamFromTeach(RobotType robotType, Json::Value& request, Json::Value& model);
// The reply the pendant shows for model's stored section; false when the model has none.
bool getLinkParamToTeach(RobotType robotType, const Json::Value& model, Json::Value& reply);
