/*
 * Writes the default link parameters of a robot type into a JSON document. The type is mapped to a
 * link family, and the family indexes both the defaults table and the table of creator functions.
 * Each creator passes its family's row to writeFamily, which does the work for all of them.
 */
#include "robot/link_params.h"

#include <json/value.h>

#include "foundation/catalogue/device_catalogue.h"

namespace {

constexpr double U = 9999.0;  // a length the operator still has to enter

struct LinkRow {
    double alpha, a, theta, d;
};

// rows has room for the longest family, seven joints; shorter ones leave zero rows at the end, so
// loops must stop at rowCount.
struct FamilyDefaults {
    LinkRow rows[7];
    int rowCount;
    bool pitch;  // SCARA screw lead
    bool dynamicLimit;  // joint 2 + joint 3 window of the palletizer
    bool rawLengths;  // seventh element {"L3", "L8"} of the spray arm
};

// Indexed by LinkFamily.
const FamilyDefaults familyDefaults[LINK_FAMILY_COUNT] = {
    // LINK_GENERAL_6S
    {{{90, U, 0, U}, {0, U, 90, 0}, {90, U, 0, 0}, {90, 0, 0, U}, {-90, 0, 90, 0}, {0, 0, 0, U}},
     6,
     false,
     false,
     false},
    // LINK_GENERAL_6S_1
    {{{90, U, 0, U}, {0, U, 90, U}, {0, U, -90, 0}, {90, 0, 90, 0}, {-90, 0, 90, U}, {0, 0, 0, U}},
     6,
     false,
     false,
     false},
    // LINK_SCARA
    {{{0, U, 0, 0}, {0, U, 0, 0}, {180, 0, 0, 0}, {0, 0, 0, U}}, 4, true, false, false},
    // LINK_SCARA_1
    {{{0, 0, 0, 0}, {0, U, 0, 0}, {180, U, 0, 0}, {0, 0, 0, U}}, 4, true, false, false},
    // LINK_FOURAXIS
    {{{90, U, 0, 0}, {0, U, 90, 0}, {90, U, -90, 0}, {0, U, 0, U}}, 4, false, false, false},
    // LINK_FOURAXIS_PALLET
    {{{90, U, 0, 0}, {0, U, 90, 0}, {90, U, -90, 0}, {0, U, 0, U}}, 4, false, true, false},
    // LINK_FOURAXIS_PALLET_1
    {{{90, U, 0, U}, {0, U, 90, U}, {90, U, -90, U}, {0, 0, 0, 0}}, 4, false, false, false},
    // LINK_THREE_CARTESIAN
    {{{0, U, 0, 1}, {0, U, 0, 1}, {0, U, 0, 1}}, 3, false, false, false},
    // LINK_THREE_CARTESIAN_1
    {{{0, 1, 0, U}, {0, U, 0, U}, {0, U, 0, U}}, 3, false, false, false},
    // LINK_FOUR_CARTESIAN
    {{{0, U, 0, 1}, {0, U, 0, 1}, {0, U, 0, 1}, {0, 0, 0, 1}}, 4, false, false, false},
    // LINK_GENERAL_7S
    {{{-90, 0, 0, U}, {90, 0, 0, 0}, {-90, 0, 0, U}, {-90, 0, -90, 0}, {90, 0, 0, U}, {-90, 0, 90, 0}, {0, 0, 0, U}},
     7,
     false,
     false,
     false},
    // LINK_SIXAXIS_SPRAY_QMV
    {{{90, U, 0, U}, {0, U, 90, 0}, {0, U, -90, 0}, {90, 0, 0, 0}, {90, 0, 90, U}, {0, 0, 0, U}},
     6,
     false,
     false,
     true},
};

void writeFamily(const FamilyDefaults& f, Json::Value& root)
{
    Json::Value& section = root["Link&CoupleCoe"];
    Json::Value& link = section["Link"];
    for (int i = 0; i < f.rowCount; ++i) {
        const LinkRow& r = f.rows[i];
        Json::Value& row = link[i];
        row["alpha"] = r.alpha;
        row["a"] = r.a;
        row["theta"] = r.theta;
        row["d"] = r.d;
    }
    // This element follows the joint rows: with 6 rows at indices 0 to 5 it lands at index 6.
    if (f.rawLengths) {
        link[f.rowCount]["L3"] = 0;
        link[f.rowCount]["L8"] = 0;
    }
    section["upsideDown"] = false;
    // The optional members are written only for families that have them, so code reading the
    // section cannot count on their presence.
    if (f.pitch) section["pitch"] = 9999;
    if (f.dynamicLimit) {
        section["dynamicLimit"]["max"] = 0;
        section["dynamicLimit"]["min"] = 0;
    }
}

// Binds the family at compile time, giving each one a plain function that needs only the root and
// fits the table below.
template <LinkFamily F>
void createFamily(Json::Value& root)
{
    writeFamily(familyDefaults[F], root);
}

// Must follow the order of LinkFamily, which is its index. The compiler rejects surplus rows but
// fills missing ones with zeros, so a new family needs its row here and in familyDefaults.
const LinkParamOps familyOps[LINK_FAMILY_COUNT] = {
    {createFamily<LINK_GENERAL_6S>},
    {createFamily<LINK_GENERAL_6S_1>},
    {createFamily<LINK_SCARA>},
    {createFamily<LINK_SCARA_1>},
    {createFamily<LINK_FOURAXIS>},
    {createFamily<LINK_FOURAXIS_PALLET>},
    {createFamily<LINK_FOURAXIS_PALLET_1>},
    {createFamily<LINK_THREE_CARTESIAN>},
    {createFamily<LINK_THREE_CARTESIAN_1>},
    {createFamily<LINK_FOUR_CARTESIAN>},
    {createFamily<LINK_GENERAL_7S>},
    {createFamily<LINK_SIXAXIS_SPRAY_QMV>},
};

}  // namespace

// A type without a row falls back to the family of ROBOT_TYPE_NULL, so callers get a family to
// index with in every case.
LinkFamily familyOf(RobotType robotType)
{
    const RobotTypeRow* row = robotTypeRow(robotType);
    return row ? row->family : robotTypeTable[ROBOT_TYPE_NULL].family;
}

const LinkParamOps& linkParamOps(RobotType robotType) { return familyOps[familyOf(robotType)]; }

// Counts joint rows only: LINK_SIXAXIS_SPRAY_QMV gives 6, although its "Link" array is written
// with 7 elements.
int linkRowCount(RobotType robotType) { return familyDefaults[familyOf(robotType)].rowCount; }
