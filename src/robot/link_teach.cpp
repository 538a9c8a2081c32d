// The pendant's edit and read-back of a family's link parameters: every check runs before
// anything is copied, so a refused request leaves the model as it was.
#include <json/value.h>

#include <cmath>
#include <vector>

#include "foundation/catalogue/device_catalogue.h"
#include "foundation/config/json_value.h"
#include "robot/link_params.h"
#include "robot/robot_config_file.h"

namespace {

// Lengths pass up to and including this magnitude on either side of zero, so -4000 is accepted and
// 4000.5 refused. setPallet1 applies the same bound to its conversion ratios.
constexpr double LENGTH_BOUND = 4000.0;
constexpr double COUPLING_BOUND = 1000.0;
constexpr double RATIO_FLOOR = 0.1;
constexpr double LINK_PI = 3.141592653589793;
// Stored as the pitch when neither the request nor the model has one. It lies just above the 0 to
// 9998 that Robot::paramIsValidStartUp accepts for a pitch.
constexpr int PITCH_UNSET = 9999;

// One cell of a "Link" array, with the row counted from zero: {3, "d"} stands for Link[3]["d"].
struct RowKey {
    int row;
    const char* key;
};

// What setRowFamily needs to know about a family, so that one routine can serve all the array-form
// families. The bounded cells and the copied cells are separate lists, and a cell may stand in one
// without the other. A new cell that needs both a bound and storage must be entered twice.
struct RowFamily {
    std::vector<RowKey> lengthChecks;
    std::vector<const char*> couplings;
    std::vector<RowKey> copies;
    bool copyCouplings;
    bool pitch;
    bool dynamicLimit;
};

const std::vector<const char*> kSixAxisCouplings = {"Couple_Coe_1_2", "Couple_Coe_2_3", "Couple_Coe_3_2",
                                                    "Couple_Coe_3_4", "Couple_Coe_4_5", "Couple_Coe_4_6",
                                                    "Couple_Coe_5_6"};
const std::vector<const char*> kFourAxisCouplings = {"Couple_Coe_1_2", "Couple_Coe_2_3", "Couple_Coe_2_4",
                                                     "Couple_Coe_3_4"};

// Null for the families whose "Link" holds named lengths.
const RowFamily* rowFamily(LinkFamily family)
{
    // The "d" and "theta" of row 4 are copied but have no length bound; setRowFamily's second pass
    // still requires them to be numbers.
    static const RowFamily general6s{
        {{0, "a"}, {1, "a"}, {2, "a"}, {0, "d"}, {1, "d"}, {3, "d"}, {5, "d"}},
        kSixAxisCouplings,
        {{0, "a"}, {1, "a"}, {2, "a"}, {0, "d"}, {1, "d"}, {3, "d"}, {4, "d"}, {5, "d"}, {4, "theta"}},
        true,
        false,
        false};
    // Differs from general6s in taking "d" from row 4 instead of row 3, and each copied cell is
    // also bounded.
    static const RowFamily general6s1{{{0, "a"}, {1, "a"}, {2, "a"}, {0, "d"}, {1, "d"}, {4, "d"}, {5, "d"}},
                                      kSixAxisCouplings,
                                      {{0, "a"}, {1, "a"}, {2, "a"}, {0, "d"}, {1, "d"}, {4, "d"}, {5, "d"}},
                                      true,
                                      false,
                                      false};
    static const RowFamily fourAxis{{{0, "a"}, {1, "a"}, {2, "a"}, {3, "a"}, {3, "d"}},
                                    kFourAxisCouplings,
                                    {{0, "a"}, {1, "a"}, {2, "a"}, {3, "a"}, {3, "d"}},
                                    true,
                                    false,
                                    false};
    static const RowFamily pallet{{{0, "a"}, {1, "a"}, {2, "a"}, {3, "a"}, {2, "d"}, {3, "d"}},
                                  kFourAxisCouplings,
                                  {{0, "a"}, {1, "a"}, {2, "a"}, {3, "a"}, {2, "d"}, {3, "d"}},
                                  true,
                                  false,
                                  true};
    // The pitch flag makes setRowFamily carry "pitch" as well, which the two scara tables alone
    // ask for.
    static const RowFamily scara{
        {{0, "a"}, {1, "a"}, {3, "d"}}, kFourAxisCouplings, {{0, "a"}, {1, "a"}, {3, "d"}}, true, true, false};
    // The two arm lengths sit one row further down than in scara: rows 1 and 2 instead of 0 and 1.
    static const RowFamily scara1{
        {{1, "a"}, {2, "a"}, {3, "d"}}, kFourAxisCouplings, {{1, "a"}, {2, "a"}, {3, "d"}}, true, true, false};
    static const RowFamily threeCart{
        {{0, "a"}, {1, "a"}, {2, "a"}, {0, "d"}}, {}, {{0, "a"}, {1, "a"}, {2, "a"}}, false, false, false};
    static const RowFamily threeCart1{{{1, "a"}, {2, "a"}, {0, "d"}, {1, "d"}, {2, "d"}},
                                      {},
                                      {{1, "a"}, {2, "a"}, {0, "d"}, {1, "d"}, {2, "d"}},
                                      false,
                                      false,
                                      false};
    static const RowFamily fourCart{{{0, "a"}, {1, "a"}, {2, "a"}, {0, "d"}, {1, "d"}, {2, "d"}, {3, "d"}},
                                    {},
                                    {{0, "a"}, {1, "a"}, {2, "a"}, {0, "d"}, {1, "d"}, {2, "d"}, {3, "d"}},
                                    false,
                                    false,
                                    false};
    switch (family) {
    case LINK_GENERAL_6S: return &general6s;
    case LINK_GENERAL_6S_1: return &general6s1;
    case LINK_FOURAXIS: return &fourAxis;
    case LINK_FOURAXIS_PALLET: return &pallet;
    case LINK_SCARA: return &scara;
    case LINK_SCARA_1: return &scara1;
    case LINK_THREE_CARTESIAN: return &threeCart;
    case LINK_THREE_CARTESIAN_1: return &threeCart1;
    case LINK_FOUR_CARTESIAN: return &fourCart;
    // A null result is an answer, not an error: the callers then go on to the families with named
    // lengths, or refuse the type.
    default: return nullptr;
    }
}

// JSON's usual reading of a number: null 0, booleans 1 and 0; text, arrays and objects are
// no number.
bool numberOf(const Json::Value& v, double& out)
{
    // Reading null as 0 lets a member the request left out pass the symmetric bounds. A lower
    // floor still catches it: a missing conversion ratio counts as 0 and fails RATIO_FLOOR in
    // setPallet1.
    if (v.isNull()) {
        out = 0.0;
        return true;
    }
    if (v.isBool()) {
        out = v.asBool() ? 1.0 : 0.0;
        return true;
    }
    if (!v.isNumeric()) return false;
    out = v.asDouble();
    // Infinity and NaN are refused here, so setSevenAxis can pass an infinite bound and still get
    // finite values.
    return std::isfinite(out);
}

bool withinBound(const Json::Value& v, double bound)
{
    double x = 0.0;
    return numberOf(v, x) && std::fabs(x) <= bound;
}

// Guards each use of a text key: jsoncpp turns a null value into an object on such access, but
// treats it as a usage error on an array, text or number.
bool objectOrNull(const Json::Value& v) { return v.isNull() || v.isObject(); }

// The request's member of a row, added as null when missing; null when the row is no object.
const Json::Value* requestRowMember(Json::Value& link, int row, const char* key)
{
    // Non-const indexing grows the array when the row is past its end. Asking for row 5 of a
    // two-row "Link" leaves six rows, the new ones null, so a short request is read as one with
    // members left out.
    Json::Value& r = link[static_cast<Json::ArrayIndex>(row)];
    if (!objectOrNull(r)) return nullptr;
    return &r[key];
}

// The model section's rows must take the copies.
bool modelRowsWritable(const Json::Value& section, const std::vector<RowKey>& copies)
{
    const Json::Value& link = section["Link"];
    if (!link.isNull() && !link.isArray()) return false;
    for (const RowKey& c : copies) {
        // A row past the stored end has nothing in it that could be of the wrong kind, so it needs
        // no check.
        if (!link.isArray() || static_cast<Json::ArrayIndex>(c.row) >= link.size()) continue;
        if (!objectOrNull(link[static_cast<Json::ArrayIndex>(c.row)])) return false;
    }
    return true;
}

bool sectionOf(Json::Value& model, Json::Value*& section)
{
    if (!model.isObject()) return false;
    // Adds a null section when the model has none. Such a section passes both modelRowsWritable
    // and rowsWritable, so the edit goes through and no refusal leaves the added member behind.
    Json::Value& s = model["Link&CoupleCoe"];
    if (!objectOrNull(s)) return false;
    section = &s;
    return true;
}

// Works on the copy made by setLinkParamFromTeach, so members added during the checks do no harm
// if a later one fails. The stored section gets its new values in the single merge at the end,
// after the last possible refusal.
bool setRowFamily(const RowFamily& f, Json::Value& request, Json::Value& model)
{
    if (!request.isObject()) return false;
    Json::Value& link = request["Link"];
    // Refuses the named-length form and also a missing "Link", which the line above has just added
    // as null. An empty array is accepted and means that no length changes.
    if (!link.isArray()) return false;
    Json::Value& couple = request["CoupleCoe"];
    // Null is allowed because a request may leave the couplings out; the loop below then turns it
    // into an object of null members, each read as 0.
    if (!objectOrNull(couple)) return false;
    for (const RowKey& c : f.lengthChecks) {
        const Json::Value* v = requestRowMember(link, c.row, c.key);
        if (!v || !withinBound(*v, LENGTH_BOUND)) return false;
    }
    for (const char* key : f.couplings)
        if (!withinBound(couple[key], COUPLING_BOUND)) return false;
    // Copied members that no check covers are still numbers the robot reads.
    for (const RowKey& c : f.copies) {
        const Json::Value* v = requestRowMember(link, c.row, c.key);
        double ignored = 0.0;
        if (!v || !numberOf(*v, ignored)) return false;
    }
    Json::Value* section = nullptr;
    // The order matters: sectionOf must succeed before section points at anything, and the short
    // circuit keeps modelRowsWritable from using a null pointer.
    if (!sectionOf(model, section) || !modelRowsWritable(*section, f.copies)) return false;

    // Only the family's members go over the stored section; those the request leaves out keep
    // what they held.
    Json::Value update(Json::objectValue);
    Json::Value& rows = update["Link"];
    // Makes "Link" an array even if the loop below copies nothing, so that its form does not
    // depend on which values were sent.
    rows = Json::Value(Json::arrayValue);
    for (const RowKey& c : f.copies) {
        const Json::Value& v = link[static_cast<Json::ArrayIndex>(c.row)][c.key];
        // Skipping nulls keeps left-out cells out of the update. If a four-axis request holds just
        // Link[3]["d"], rows becomes three null rows followed by one object with "d".
        if (!v.isNull()) rows[static_cast<Json::ArrayIndex>(c.row)][c.key] = v;
    }
    if (f.copyCouplings) update["CoupleCoe"] = couple;
    update["upsideDown"] = request["upsideDown"];
    if (f.pitch) {
        update["pitch"] = request["pitch"];
        // Whether the model has a pitch must be asked before the merge. With 5 stored and none
        // sent, the update stays null and 5 remains; with none on either side, 9999 is written.
        if (!(*section).isMember("pitch") && update["pitch"].isNull()) update["pitch"] = PITCH_UNSET;
    }
    // Without an object here the update gets no "dynamicLimit" at all. That max and min are
    // numbers was already checked in setLinkParamFromTeach.
    if (f.dynamicLimit && request["dynamicLimit"].isObject()) {
        update["dynamicLimit"]["max"] = request["dynamicLimit"]["max"];
        update["dynamicLimit"]["min"] = request["dynamicLimit"]["min"];
    }
    mergeModelSection(*section, update);
    return true;
}

// Named lengths: "Link" is an object whose members are numbers (added as null when missing).
bool namedLengths(Json::Value& request, const std::vector<const char*>& keys, double bound)
{
    // A missing "Link" is added as null and then refused, so these families must send the object,
    // though single lengths in it may be absent.
    Json::Value& link = request["Link"];
    if (!link.isObject()) return false;
    for (const char* key : keys)
        if (!withinBound(link[key], bound)) return false;
    return true;
}

// Does for the named-length families what modelRowsWritable does for a cell list, but tests each
// row from 0 up to the count. The count must cover the highest row the caller writes: the spray
// arm writes row 6 and so passes 7.
bool rowsWritable(Json::Value& section, int rows)
{
    Json::Value& link = section["Link"];
    if (!link.isNull() && !link.isArray()) return false;
    for (int i = 0; i < rows && link.isArray() && static_cast<Json::ArrayIndex>(i) < link.size(); ++i)
        if (!objectOrNull(link[static_cast<Json::ArrayIndex>(i)])) return false;
    return true;
}

// The request names its values while the model keeps rows: L1 to L3 become "a" of rows 0 to 2, and
// the three conversion ratios become "d" of the same rows. getLinkParamToTeach reverses this
// mapping, so both must change together.
bool setPallet1(Json::Value& request, Json::Value& model)
{
    if (!request.isObject() || !namedLengths(request, {"L1", "L2", "L3"}, LENGTH_BOUND)) return false;
    Json::Value& ratios = request["Link"]["conversionRatio"];
    if (!ratios.isArray()) return false;
    for (Json::ArrayIndex i = 0; i < 3; ++i)
        if (!withinBound(ratios[i], LENGTH_BOUND)) return false;
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        double x = 0.0;
        // Together with the bound above this leaves 0.1 to 4000. A ratio of 0.05 is refused, and
        // so is one that was not sent, since it reads as 0; all three must therefore be present.
        if (!numberOf(ratios[i], x) || x < RATIO_FLOOR) return false;
    }
    // get looks the member up without adding it, unlike the indexing used elsewhere here.
    if (!objectOrNull(request.get("CoupleCoe", Json::Value()))) return false;
    Json::Value* section = nullptr;
    if (!sectionOf(model, section) || !rowsWritable(*section, 3)) return false;
    const char* lengths[3] = {"L1", "L2", "L3"};
    Json::Value update(Json::objectValue);
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        update["Link"][i]["a"] = request["Link"][lengths[i]];
        update["Link"][i]["d"] = ratios[i];
    }
    update["CoupleCoe"] = request["CoupleCoe"];
    update["upsideDown"] = request["upsideDown"];
    mergeModelSection(*section, update);
    return true;
}

// Spreads eight named lengths over the rows, then derives the third link and two angles from L3
// and L8. The raw pair is kept in row 6, because neither length could be read back from the
// derived values by getLinkParamToTeach, and a later edit may send just one of them.
bool setSpray(Json::Value& request, Json::Value& model)
{
    if (!request.isObject() || !namedLengths(request, {"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8"}, LENGTH_BOUND))
        return false;
    if (!objectOrNull(request.get("CoupleCoe", Json::Value()))) return false;
    Json::Value* section = nullptr;
    if (!sectionOf(model, section) || !rowsWritable(*section, 7)) return false;
    const Json::Value& l = request["Link"];
    Json::Value update(Json::objectValue);
    Json::Value& rows = update["Link"];
    rows[0]["a"] = l["L6"];
    rows[0]["d"] = l["L1"];
    rows[1]["a"] = l["L2"];
    rows[1]["d"] = l["L7"];
    rows[4]["d"] = l["L4"];
    rows[5]["d"] = l["L5"];
    rows[6]["L3"] = l["L3"];
    rows[6]["L8"] = l["L8"];
    update["CoupleCoe"] = request["CoupleCoe"];
    update["upsideDown"] = request["upsideDown"];
    mergeModelSection(*section, update);
    // The third link follows from the two lengths as they now stand.
    Json::Value& stored = (*section)["Link"];
    double l3 = 0.0, l8 = 0.0;
    (void)numberOf(stored[6]["L3"], l3);
    (void)numberOf(stored[6]["L8"], l8);
    // L3 and L8 are the legs of a right triangle and "a" is its hypotenuse. With L3 = 300 and L8 =
    // 400, "a" is 500 and the angle is about 53.13 degrees, giving theta -36.87 for row 2 and
    // -53.13 for row 3. If both are 0, atan2 gives 0 and row 2 gets -90.
    stored[2]["a"] = std::sqrt(l3 * l3 + l8 * l8);
    stored[2]["theta"] = std::atan2(l8, l3) * 180.0 / LINK_PI - 90.0;
    stored[3]["theta"] = -std::atan2(l8, l3) * 180.0 / LINK_PI;
    return true;
}

// No bound applies; the values must still be numbers.
bool setSevenAxis(Json::Value& request, Json::Value& model)
{
    // HUGE_VAL is infinity, so withinBound accepts each finite number and the call checks the kind
    // of value alone.
    if (!request.isObject() || !namedLengths(request, {"L1", "L2", "L3", "L4"}, HUGE_VAL)) return false;
    Json::Value* section = nullptr;
    if (!sectionOf(model, section) || !rowsWritable(*section, 7)) return false;
    const char* lengths[4] = {"L1", "L2", "L3", "L4"};
    Json::Value update(Json::objectValue);
    // The four lengths go to every second row: L1 to row 0, L2 to row 2, L3 to row 4 and L4 to row
    // 6. The rows between them stay null in the update.
    for (Json::ArrayIndex i = 0; i < 4; ++i) update["Link"][i * 2]["d"] = request["Link"][lengths[i]];
    update["upsideDown"] = request["upsideDown"];
    mergeModelSection(*section, update);
    return true;
}

// A missing, short or malformed "Link" yields a null row, so the read-back shows nulls for it
// instead of failing. The null value is static because a reference to it is returned.
const Json::Value& row(const Json::Value& section, Json::ArrayIndex i)
{
    static const Json::Value null;
    const Json::Value& link = jsonMember(section, "Link");
    return link.isArray() && i < link.size() && link[i].isObject() ? link[i] : null;
}

}  // namespace

bool setLinkParamFromTeach(RobotType robotType, Json::Value& request, Json::Value& model)
{
    // Every check works on a copy: a refusal must not leave members added to the request.
    Json::Value checked = request;
    // Must come before the first lookup by key, which jsoncpp does not allow on an array or text.
    if (!request.isObject()) return false;
    double ignored = 0.0;
    const Json::Value& upsideDown = checked["upsideDown"];
    const Json::Value& limit = checked["dynamicLimit"];
    // isIntegral also accepts whole numbers written as decimals, so 1.0 passes while 1.5 and text
    // do not. These members are checked for each family, even one that does not store a pitch or a
    // dynamic limit.
    if (!(upsideDown.isNull() || upsideDown.isBool() || upsideDown.isIntegral()) ||
        !numberOf(checked["pitch"], ignored) || !objectOrNull(limit) ||
        (limit.isObject() && (!numberOf(limit["max"], ignored) || !numberOf(limit["min"], ignored))))
        return false;
    const LinkFamily family = familyOf(robotType);
    bool ok = false;
    if (const RowFamily* f = rowFamily(family)) {
        ok = setRowFamily(*f, checked, model);
    } else if (family == LINK_FOURAXIS_PALLET_1) {
        ok = setPallet1(checked, model);
    } else if (family == LINK_SIXAXIS_SPRAY_QMV) {
        ok = setSpray(checked, model);
    } else if (family == LINK_GENERAL_7S) {
        ok = setSevenAxis(checked, model);
    }
    // The caller receives the copy with its added null members only after success. A type whose
    // family none of the branches handles leaves ok false and both arguments as they were.
    if (ok) request.swap(checked);
    return ok;
}

bool getLinkParamToTeach(RobotType robotType, const Json::Value& model, Json::Value& reply)
{
    if (!model.isObject() || !model.isMember("Link&CoupleCoe")) return false;
    const Json::Value& section = model["Link&CoupleCoe"];
    const LinkFamily family = familyOf(robotType);
    // These families use the same array form in the request and in the model, so the stored
    // section can be shown unchanged.
    if (rowFamily(family)) {
        reply = section;
        return true;
    }
    Json::Value out(Json::objectValue);
    Json::Value& link = out["Link"];
    if (family == LINK_FOURAXIS_PALLET_1) {
        link["L1"] = jsonMember(row(section, 0), "a");
        link["L2"] = jsonMember(row(section, 1), "a");
        link["L3"] = jsonMember(row(section, 2), "a");
        for (Json::ArrayIndex i = 0; i < 3; ++i) link["conversionRatio"][i] = jsonMember(row(section, i), "d");
    } else if (family == LINK_GENERAL_7S) {
        link["L1"] = jsonMember(row(section, 0), "d");
        link["L2"] = jsonMember(row(section, 2), "d");
        link["L3"] = jsonMember(row(section, 4), "d");
        link["L4"] = jsonMember(row(section, 6), "d");
    } else {
        // The inverse of setSpray. L3 and L8 come from the raw pair in row 6, not from the derived
        // "a" and angles of rows 2 and 3.
        link["L1"] = jsonMember(row(section, 0), "d");
        link["L2"] = jsonMember(row(section, 1), "a");
        link["L3"] = jsonMember(row(section, 6), "L3");
        link["L4"] = jsonMember(row(section, 4), "d");
        link["L5"] = jsonMember(row(section, 5), "d");
        link["L6"] = jsonMember(row(section, 0), "a");
        link["L7"] = jsonMember(row(section, 1), "d");
        link["L8"] = jsonMember(row(section, 6), "L8");
        out["CoupleCoe"] = jsonMember(section, "CoupleCoe");
    }
    out["upsideDown"] = jsonMember(section, "upsideDown");
    // The reply is built apart and assigned at the end, which replaces whatever the caller had in
    // it; when the function returns false, reply is not touched.
    reply = out;
    return true;
}
