/*
 * Carries one JSON entry of a pallet parameter file into a unit. applyPalletEntry goes through the
 * entry in a fixed order: frame, grippers and taught poses, piece and layer data, the nine
 * patterns through applyPattern, then the simple grid and the saved point-debug layers. Counts and
 * pattern types are set before the lists and values that belong to them. Loops driven by a count
 * from the file are capped, so a wrong number there cannot make them run on.
 */
#include "pallet/pallet_entry.h"

#include <algorithm>

#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"

namespace {

constexpr double RAD_PER_DEG = 3.14159265358979323846 / 180.0;
// Counts read from a file bound the loops that follow them.
constexpr int MAX_GRIPPER_READS = 100;

// A negative count becomes 0 and one above the cap becomes the cap: with a cap of 100, -5 gives 0
// and 5000 gives 100.
int boundedCount(const Json::Value& v, int cap) { return std::clamp(jsonInt(v), 0, cap); }

PalletPos readPose(const Json::Value& v)
{
    // The order in the file is the order of PalletPos, so element 5 is rz in radians and element 6
    // the seventh-axis value.
    PalletPos p{};
    for (Json::ArrayIndex i = 0; i < 7; ++i) p[i] = jsonDouble(jsonElement(v, i));
    return p;
}

void applyPattern(Pallet::GraphicHolder& holder, const Json::Value& g)
{
    const Json::Value& typeValue = jsonMember(g, "graphicType");
    // The type goes first because the switch below asks the holder for it. A missing type is
    // passed on as -1 rather than 0, so it is not mistaken for type 0; when the holder refuses the
    // type, the rest of its pattern stays untouched.
    if (!holder.setGraphicType(jsonInt(typeValue, -1))) return;
    holder.setTransLen(jsonDouble(jsonMember(g, "transLenX")), jsonDouble(jsonMember(g, "transLenY")));
    switch (holder.getGraphicType()) {
    case Pallet::RANKS:
    case Pallet::INTERTWINING: {
        // Both grid patterns have the same four values and differ only in the member they are
        // stored under.
        const Json::Value& s = jsonMember(g, holder.getGraphicType() == Pallet::RANKS ? "ranks" : "intertwining");
        holder.setXYNum(jsonInt(jsonMember(s, "numX")), jsonInt(jsonMember(s, "numY")));
        holder.setRotationAngleWhole(jsonInt(jsonMember(s, "rotationAngleWhole")));
        holder.setRotationAngleSingle(jsonInt(jsonMember(s, "rotationAngleSingle")));
        break;
    }
    case Pallet::GEAR_TYPE: {
        const Json::Value& s = jsonMember(g, "gearType");
        holder.setRotationAngleWhole(jsonInt(jsonMember(s, "rotationAngleWhole")));
        holder.setRotationAngleSingle(jsonInt(jsonMember(s, "rotationAngleSingle")));
        break;
    }
    default: {
        const Json::Value& s = jsonMember(g, "custom");
        const int sum = jsonInt(jsonMember(s, "sum"));
        holder.setWorkpieceSum(sum);
        const Json::Value& each = jsonMember(s, "eachVec");
        const int n = std::min(sum, PalletUnit::MAX_FLOORS);
        for (int j = 0; j < n; ++j) {
            const Json::Value& e = jsonElement(each, static_cast<Json::ArrayIndex>(j));
            Pallet::EachPos piece;
            piece.X = jsonDouble(jsonMember(e, "X"));
            piece.Y = jsonDouble(jsonMember(e, "Y"));
            piece.t = jsonDouble(jsonMember(e, "t"));
            piece.dir = jsonInt(jsonMember(e, "dir"));
            piece.h = jsonDouble(jsonMember(e, "h"));
            // The holder numbers its pieces from 1 and the file's array from 0, so array element 0
            // becomes piece 1.
            holder.setEachPos(j + 1, piece);
        }
        break;
    }
    }
}

}  // namespace

void applyPalletEntry(PalletUnit& u, const Json::Value& e)
{
    u.bindingUser(jsonInt(jsonMember(e, "userNum")));
    const int grippers = jsonInt(jsonMember(e, "gripperNum"));
    u.setGripperNum(grippers);
    const Json::Value& gripper = jsonMember(e, "gripper");
    // Only the loop is capped. A gripperNum of 5000 still reaches setGripperNum as 5000, but no
    // more than 100 elements are read.
    for (int i = 0; i < std::clamp(grippers, 0, MAX_GRIPPER_READS); ++i)
        u.bindingGripper(i, jsonInt(jsonElement(gripper, static_cast<Json::ArrayIndex>(i))));
    u.setPalletPos(0, readPose(jsonMember(e, "enterPos")));
    u.setPalletPos(1, readPose(jsonMember(e, "shiftPos")));
    u.setPalletPos(2, readPose(jsonMember(e, "realPos")));
    u.setWorkpieceData(jsonDouble(jsonMember(e, "workpieceWidth")), jsonDouble(jsonMember(e, "workpieceLength")),
                       jsonDouble(jsonMember(e, "workpieceHeight")));
    u.setGapData(jsonDouble(jsonMember(e, "workpieceGapX")), jsonDouble(jsonMember(e, "workpieceGapY")));
    // A missing mode arrives as -1, so it can be told from a stored mode 0.
    u.setApproachMode(jsonInt(jsonMember(e, "workpieceApproMode"), -1));
    u.setApproachEnable(jsonBool(jsonMember(e, "workpieceApproEnable")));
    u.setApproachData(jsonDouble(jsonMember(e, "workpieceApproLenX")), jsonDouble(jsonMember(e, "workpieceApproLenY")),
                      jsonDouble(jsonMember(e, "workpieceApproLenZ")));
    const int floors = jsonInt(jsonMember(e, "floorSum"));
    u.setFloorSum(floors);
    u.setOverlapType(jsonInt64(jsonMember(e, "overlapType")));
    u.setLayHeightOffset(jsonDouble(jsonMember(e, "layHeightOffset")));
    u.setFixedLayHeight(jsonBool(jsonMember(e, "fixedLayHeight")));
    u.setColumnLay(jsonBool(jsonMember(e, "columnLay")));
    u.setFloorAutoJustified(jsonBool(jsonMember(e, "floorAutoJustified")));
    u.setPoseAutorotation(jsonBool(jsonMember(e, "poseAutorotation")));
    const Json::Value& graphicNum = jsonMember(e, "graphicNum");
    const Json::Value& heightRevise = jsonMember(e, "heightRevise");
    // The bound comes from the entry again and not from the unit. A floorSum of 3 sets indexes 0
    // to 2 of both lists.
    for (int i = 0; i < boundedCount(jsonMember(e, "floorSum"), PalletUnit::MAX_FLOORS); ++i) {
        const Json::ArrayIndex ai = static_cast<Json::ArrayIndex>(i);
        u.setGraphicNum(i, jsonInt(jsonElement(graphicNum, ai)));
        u.setHeightRevise(i, jsonDouble(jsonElement(heightRevise, ai)));
    }
    const Json::Value& graphic = jsonMember(e, "graphic");
    for (int g = 0; g < 9; ++g)
        applyPattern(u.graphicHolder(g), jsonElement(graphic, static_cast<Json::ArrayIndex>(g)));
    // The run and point-debug code takes 0 as the simple grid, 1 as the layers with their patterns
    // and 2 as no use type. A missing value is passed as -1, so that it does not choose the simple
    // grid.
    u.setUsePalletType(jsonInt64(jsonMember(e, "usePalletType"), -1));
    const Json::Value& simple = jsonMember(e, "simple");
    // The position of a name in this list is the index given to setSimplePalletPos, so the order
    // must not change.
    const char* const kinds[] = {"O", "X", "Y", "Z", "enter", "shift", "real"};
    for (int k = 0; k < 7; ++k) u.setSimplePalletPos(k, readPose(jsonMember(simple, kinds[k])));
    u.setXYZNum(jsonInt(jsonMember(simple, "numX")), jsonInt(jsonMember(simple, "numY")),
                jsonInt(jsonMember(simple, "numZ")));
    const int simpleGrippers = jsonInt(jsonMember(simple, "gripperNum"));
    u.setSimpleGripperNum(simpleGrippers);
    const Json::Value& simpleGripper = jsonMember(simple, "gripper");
    for (int i = 0; i < std::clamp(simpleGrippers, 0, MAX_GRIPPER_READS); ++i)
        u.bindingSimpleGripper(i, jsonInt(jsonElement(simpleGripper, static_cast<Json::ArrayIndex>(i))));
    const bool pointDebug = jsonBool(jsonMember(e, "usePalletPointDebug"));
    u.setUsePalletPointDebug(pointDebug);
    // Saved corrections are read only while point debugging is switched on; otherwise the layers
    // already in the unit are not touched.
    if (pointDebug) {
        PalletLayers layers;
        const Json::Value& saved = jsonMember(e, "pointDebug");
        if (saved.isArray())
            for (const Json::Value& layerValue : saved) {
                std::vector<PalletPos> pieces;
                if (layerValue.isArray())
                    for (const Json::Value& r : layerValue) {
                        PalletPos p{};
                        p[0] = jsonDouble(jsonMember(r, "X"));
                        p[1] = jsonDouble(jsonMember(r, "Y"));
                        p[2] = jsonDouble(jsonMember(r, "Z"));
                        // The file keeps this angle in degrees and a pose needs radians: 90
                        // becomes about 1.5708. The values at 3, 4 and 6 stay 0, because a saved
                        // piece has no tilt and no seventh-axis offset.
                        p[5] = jsonDouble(jsonMember(r, "t")) * RAD_PER_DEG;
                        pieces.push_back(p);
                    }
                // A saved layer that is not an array is still added, as an empty one, so the
                // layers after it keep their numbers.
                layers.push_back(std::move(pieces));
            }
        u.setPointDebugLayers(layers);
    }
}
