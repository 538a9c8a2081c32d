// The pendant's edit of the link parameters, family by family: bounds, what is copied, what
// the read-back shows, and that a refused request leaves the model as it was.
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <string>
#include <vector>

#include "robot/link_params.h"
#include "robot/robot_model_file.h"

namespace {

Json::Value defaultModel(RobotType type)
{
    Json::Value model;
    createRobotModelContent(type, model);
    return model;
}

// Every 9999 (a length still to enter) becomes 100.
Json::Value filledIn(const Json::Value& v)
{
    if (v.isNumeric() && v.asDouble() == 9999.0) return Json::Value(100);
    Json::Value out = v;
    if (v.isObject())
        for (const std::string& k : v.getMemberNames()) out[k] = filledIn(v[k]);
    if (v.isArray())
        for (Json::ArrayIndex i = 0; i < v.size(); ++i) out[i] = filledIn(v[i]);
    return out;
}

// A request the family accepts: the read-back of its default file with every length entered.
Json::Value validRequest(RobotType type)
{
    Json::Value reply;
    EXPECT_TRUE(getLinkParamToTeach(type, defaultModel(type), reply));
    return filledIn(reply);
}

struct FamilyCase {
    RobotType type;
    // Where a checked length of the family sits in the request.
    std::function<Json::Value&(Json::Value&)> length;
    const char* coupling;  // a checked coupling coefficient, null for none
};

const std::vector<FamilyCase>& families()
{
    static const std::vector<FamilyCase> cases = {
        {R_GENERAL_6S, [](Json::Value& r) -> Json::Value& { return r["Link"][1]["a"]; }, "Couple_Coe_5_6"},
        {R_GENERAL_6S_1, [](Json::Value& r) -> Json::Value& { return r["Link"][4]["d"]; }, "Couple_Coe_1_2"},
        {R_FOURAXIS, [](Json::Value& r) -> Json::Value& { return r["Link"][3]["a"]; }, "Couple_Coe_2_4"},
        {R_FOURAXIS_PALLET, [](Json::Value& r) -> Json::Value& { return r["Link"][2]["d"]; }, "Couple_Coe_3_4"},
        {R_SCARA, [](Json::Value& r) -> Json::Value& { return r["Link"][3]["d"]; }, "Couple_Coe_2_3"},
        {R_SCARA_1, [](Json::Value& r) -> Json::Value& { return r["Link"][2]["a"]; }, "Couple_Coe_1_2"},
        {R_THREE_CARTESIAN_COORDINATE, [](Json::Value& r) -> Json::Value& { return r["Link"][0]["d"]; }, nullptr},
        {R_THREE_CARTESIAN_COORDINATE_1, [](Json::Value& r) -> Json::Value& { return r["Link"][2]["d"]; }, nullptr},
        {R_FOUR_CARTESIAN_COORDINATE, [](Json::Value& r) -> Json::Value& { return r["Link"][3]["d"]; }, nullptr},
        {R_FOURAXIS_PALLET_1, [](Json::Value& r) -> Json::Value& { return r["Link"]["L2"]; }, nullptr},
        {R_SIXAXIS_SPRAY_QMV, [](Json::Value& r) -> Json::Value& { return r["Link"]["L8"]; }, nullptr},
    };
    return cases;
}

// The model after the request, or the unchanged model and false.
bool apply(RobotType type, Json::Value request, Json::Value& model)
{
    const Json::Value before = model;
    const bool ok = setLinkParamFromTeach(type, request, model);
    if (!ok) {
        EXPECT_EQ(model, before) << "a refusal changed the model";
    }
    return ok;
}

TEST(LinkTeach, LengthsAndCouplingsAreBoundedPerFamily)
{
    for (const FamilyCase& c : families()) {
        SCOPED_TRACE(typeRow(c.type).name);
        struct Value {
            double v;
            bool passes;
        };
        for (const Value& v : {Value{4000, true}, Value{-4000, true}, Value{4000.001, false}, Value{-4000.5, false}}) {
            Json::Value request = validRequest(c.type);
            c.length(request) = v.v;
            Json::Value model = defaultModel(c.type);
            EXPECT_EQ(apply(c.type, request, model), v.passes) << v.v;
        }
        if (!c.coupling) continue;
        for (const Value& v : {Value{-1000, true}, Value{1000, true}, Value{1000.5, false}}) {
            Json::Value request = validRequest(c.type);
            request["CoupleCoe"][c.coupling] = v.v;
            Json::Value model = defaultModel(c.type);
            EXPECT_EQ(apply(c.type, request, model), v.passes) << v.v;
            if (v.passes) {
                EXPECT_EQ(model["Link&CoupleCoe"]["CoupleCoe"][c.coupling].asDouble(), v.v);
            }
        }
    }
}

TEST(LinkTeach, TheDefaultFileSentBackIsRefusedButByTheSevenAxisArm)
{
    for (const FamilyCase& c : families()) {
        Json::Value reply;
        ASSERT_TRUE(getLinkParamToTeach(c.type, defaultModel(c.type), reply));
        Json::Value model = defaultModel(c.type);
        EXPECT_FALSE(apply(c.type, reply, model)) << typeRow(c.type).name;
    }
    Json::Value reply;
    ASSERT_TRUE(getLinkParamToTeach(R_GENERAL_7S, defaultModel(R_GENERAL_7S), reply));
    Json::Value model = defaultModel(R_GENERAL_7S);
    EXPECT_TRUE(apply(R_GENERAL_7S, reply, model));
    reply["Link"]["L3"] = 100000;
    EXPECT_TRUE(apply(R_GENERAL_7S, reply, model));
    EXPECT_EQ(model["Link&CoupleCoe"]["Link"][4]["d"], Json::Value(100000));
}

TEST(LinkTeach, ConversionRatiosHaveAFloor)
{
    for (const double ratio : {0.1, 0.09, -0.5, 4000.0, 4000.5}) {
        Json::Value request = validRequest(R_FOURAXIS_PALLET_1);
        request["Link"]["conversionRatio"][1] = ratio;
        Json::Value model = defaultModel(R_FOURAXIS_PALLET_1);
        const bool passes = ratio >= 0.1 && ratio <= 4000;
        EXPECT_EQ(apply(R_FOURAXIS_PALLET_1, request, model), passes) << ratio;
        if (passes) {
            EXPECT_EQ(model["Link&CoupleCoe"]["Link"][1]["d"].asDouble(), ratio);
        }
    }
}

TEST(LinkTeach, WhatEachFamilyStores)
{
    // Row 4 "d" is copied without a check on the general six-axis arm, checked on its variant.
    Json::Value request = validRequest(R_GENERAL_6S);
    request["Link"][4]["d"] = 5000;
    Json::Value model = defaultModel(R_GENERAL_6S);
    EXPECT_TRUE(apply(R_GENERAL_6S, request, model));
    EXPECT_EQ(model["Link&CoupleCoe"]["Link"][4]["d"], Json::Value(5000));
    request = validRequest(R_GENERAL_6S_1);
    request["Link"][4]["d"] = 5000;
    model = defaultModel(R_GENERAL_6S_1);
    EXPECT_FALSE(apply(R_GENERAL_6S_1, request, model));

    // Row 0 "d" of the three-axis gantry is checked, never stored.
    request = validRequest(R_THREE_CARTESIAN_COORDINATE);
    request["Link"][0]["d"] = 5000;
    model = defaultModel(R_THREE_CARTESIAN_COORDINATE);
    EXPECT_FALSE(apply(R_THREE_CARTESIAN_COORDINATE, request, model));
    request["Link"][0]["d"] = 100;
    const Json::Value oldD = model["Link&CoupleCoe"]["Link"][0]["d"];
    EXPECT_TRUE(apply(R_THREE_CARTESIAN_COORDINATE, request, model));
    EXPECT_EQ(model["Link&CoupleCoe"]["Link"][0]["d"], oldD);

    // A SCARA request without "pitch" or "upsideDown" keeps the stored ones; a model without a
    // pitch gets the integer 9999, the lead still to enter.
    request = validRequest(R_SCARA);
    request.removeMember("pitch");
    request.removeMember("upsideDown");
    model = defaultModel(R_SCARA);
    model["Link&CoupleCoe"]["pitch"] = 20;
    model["Link&CoupleCoe"]["upsideDown"] = true;
    EXPECT_TRUE(apply(R_SCARA, request, model));
    EXPECT_EQ(model["Link&CoupleCoe"]["pitch"], Json::Value(20));
    EXPECT_EQ(model["Link&CoupleCoe"]["upsideDown"], Json::Value(true));
    model["Link&CoupleCoe"].removeMember("pitch");
    EXPECT_TRUE(apply(R_SCARA, request, model));
    EXPECT_TRUE(model["Link&CoupleCoe"]["pitch"].isInt());
    EXPECT_EQ(model["Link&CoupleCoe"]["pitch"].asInt(), 9999);

    // The palletizer keeps its mounting flag when the request has none.
    request = validRequest(R_FOURAXIS_PALLET);
    request.removeMember("upsideDown");
    request["dynamicLimit"] = Json::Value(Json::objectValue);
    request["dynamicLimit"]["max"] = 30;
    model = defaultModel(R_FOURAXIS_PALLET);
    model["Link&CoupleCoe"]["upsideDown"] = true;
    EXPECT_TRUE(apply(R_FOURAXIS_PALLET, request, model));
    EXPECT_EQ(model["Link&CoupleCoe"]["upsideDown"], Json::Value(true));
    EXPECT_EQ(model["Link&CoupleCoe"]["dynamicLimit"]["max"], Json::Value(30));
    EXPECT_EQ(model["Link&CoupleCoe"]["dynamicLimit"]["min"], Json::Value(0));
}

TEST(LinkTeach, TheSprayArmStoresComputedRowsAndShowsTheRawLengths)
{
    Json::Value request = validRequest(R_SIXAXIS_SPRAY_QMV);
    request["Link"]["L3"] = 300;
    request["Link"]["L8"] = 400;
    Json::Value model = defaultModel(R_SIXAXIS_SPRAY_QMV);
    ASSERT_TRUE(apply(R_SIXAXIS_SPRAY_QMV, request, model));
    const Json::Value& rows = model["Link&CoupleCoe"]["Link"];
    EXPECT_DOUBLE_EQ(rows[2]["a"].asDouble(), 500.0);
    EXPECT_NEAR(rows[2]["theta"].asDouble(), -36.869897645844, 1e-9);
    EXPECT_NEAR(rows[3]["theta"].asDouble(), -53.130102354156, 1e-9);
    Json::Value reply;
    ASSERT_TRUE(getLinkParamToTeach(R_SIXAXIS_SPRAY_QMV, model, reply));
    EXPECT_EQ(reply["Link"]["L3"], Json::Value(300));
    EXPECT_EQ(reply["Link"]["L8"], Json::Value(400));
    EXPECT_EQ(reply["Link"]["L6"], request["Link"]["L6"]);
    EXPECT_FALSE(reply.isMember("pitch"));
}

TEST(LinkTeach, TheRowFamiliesShowTheWholeStoredSection)
{
    const Json::Value model = defaultModel(R_GENERAL_6S);
    Json::Value reply;
    ASSERT_TRUE(getLinkParamToTeach(R_GENERAL_6S, model, reply));
    EXPECT_EQ(reply, model["Link&CoupleCoe"]);
    EXPECT_FALSE(getLinkParamToTeach(R_GENERAL_6S, Json::Value(), reply));
}

TEST(LinkTeach, ValuesThatAreNoNumbersAndTheOtherLinkFormAreRefused)
{
    struct Bad {
        RobotType type;
        std::function<void(Json::Value&)> edit;
    };
    const std::vector<Bad> bad = {
        {R_GENERAL_6S, [](Json::Value& r) { r["Link"][0]["a"] = "100"; }},
        {R_GENERAL_6S, [](Json::Value& r) { r["Link"][4]["theta"] = Json::Value(Json::arrayValue); }},
        {R_GENERAL_6S, [](Json::Value& r) { r["CoupleCoe"]["Couple_Coe_1_2"] = Json::Value(Json::objectValue); }},
        {R_GENERAL_6S, [](Json::Value& r) { r["Link"][1] = 7; }},
        {R_GENERAL_6S, [](Json::Value& r) { r["CoupleCoe"] = "x"; }},
        {R_GENERAL_6S, [](Json::Value& r) { r["Link"] = Json::Value(Json::objectValue); }},
        {R_SCARA, [](Json::Value& r) { r.removeMember("Link"); }},
        {R_SIXAXIS_SPRAY_QMV, [](Json::Value& r) { r["Link"] = Json::Value(Json::arrayValue); }},
        {R_SIXAXIS_SPRAY_QMV, [](Json::Value& r) { r["Link"]["L3"] = "300"; }},
        {R_FOURAXIS_PALLET_1, [](Json::Value& r) { r["Link"]["conversionRatio"] = 1; }},
        {R_GENERAL_7S, [](Json::Value& r) { r["Link"]["L1"] = Json::Value(Json::arrayValue); }},
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        Json::Value request = validRequest(bad[i].type);
        bad[i].edit(request);
        Json::Value model = defaultModel(bad[i].type);
        EXPECT_FALSE(apply(bad[i].type, request, model)) << i;
    }
    // Missing and null members pass the checks as 0 and keep the stored values; null and
    // booleans are numbers.
    Json::Value request = validRequest(R_GENERAL_6S);
    request["Link"][1].removeMember("a");
    request["Link"][5]["d"] = Json::Value();
    request["Link"][0]["d"] = true;
    request.removeMember("CoupleCoe");
    Json::Value model = defaultModel(R_GENERAL_6S);
    model["Link&CoupleCoe"]["CoupleCoe"]["Couple_Coe_1_2"] = 3;
    const Json::Value stored = model["Link&CoupleCoe"];
    EXPECT_TRUE(setLinkParamFromTeach(R_GENERAL_6S, request, model));
    EXPECT_EQ(model["Link&CoupleCoe"]["Link"][1]["a"], stored["Link"][1]["a"]);
    EXPECT_EQ(model["Link&CoupleCoe"]["Link"][5]["d"], stored["Link"][5]["d"]);
    EXPECT_EQ(model["Link&CoupleCoe"]["CoupleCoe"], stored["CoupleCoe"]);
    EXPECT_TRUE(request["Link"][1].isMember("a"));
}

}  // namespace
