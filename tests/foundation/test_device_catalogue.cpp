/*
 * Pins the contents of the device catalogue: the robot type table with its lookups by name and
 * number, and the laser vendor table. The expected values are written out again here per type, so
 * a changed row in the catalogue fails until the matching case is changed as well. Two lookups are
 * kept apart: robotTypeRow gives null for a number outside the table, while typeRow still gives a
 * row that can be read.
 */
#include "foundation/catalogue/device_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(DeviceCatalogue, RobotTypeMapResolvesExactNamesOnly)
{
    // Names are the keys of the map, so two rows with the same name would make it smaller than the
    // table.
    EXPECT_EQ(ROBOT_TYPE_COUNT, static_cast<int>(robotTypeMap().size()));
    EXPECT_EQ(15, robotTypeMap().at("R_SIXAXIS_SPRAY_QMV"));
    // Empty, wrong case, trailing blank and unknown: the lookup neither trims nor folds case.
    for (const char* name : {"", "r_scara", "R_SCARA ", "R_NULL1"}) EXPECT_EQ(nullptr, findRobotType(name)) << name;
    for (int t = 0; t < ROBOT_TYPE_COUNT; ++t) {
        // The row index equals the type number, which is what lets the tests below index the table
        // by type.
        EXPECT_EQ(t, robotTypeTable[t].type);
        // Compares addresses: the lookup returns the table row itself, not a copy.
        EXPECT_EQ(&robotTypeTable[t], findRobotType(robotTypeTable[t].name));
    }
    EXPECT_EQ(nullptr, robotTypeRow(-1));
    EXPECT_EQ(nullptr, robotTypeRow(ROBOT_TYPE_COUNT));
}

TEST(DeviceCatalogue, TypesOfOneFamilyShareIt)
{
    struct Case {
        int type;
        int axes;
        LinkFamily family;
    };
    // The family does not follow from the axis count: types 5 and 6 have one and five axes but
    // share LINK_GENERAL_6S, and 13 has four axes like 2 yet a family of its own.
    const Case cases[] = {
        {0, 6, LINK_GENERAL_6S},
        {1, 6, LINK_GENERAL_6S},
        {5, 1, LINK_GENERAL_6S},
        {6, 5, LINK_GENERAL_6S},
        {2, 4, LINK_SCARA},
        {8, 2, LINK_SCARA},
        {9, 3, LINK_SCARA},
        {13, 4, LINK_SCARA_1},
        {3, 4, LINK_FOURAXIS_PALLET},
        {14, 4, LINK_FOURAXIS_PALLET_1},
        {4, 4, LINK_FOURAXIS},
        {7, 6, LINK_GENERAL_6S_1},
        {10, 3, LINK_THREE_CARTESIAN},
        {11, 3, LINK_THREE_CARTESIAN_1},
        {12, 7, LINK_GENERAL_7S},
        {15, 6, LINK_SIXAXIS_SPRAY_QMV},
        {16, 4, LINK_FOUR_CARTESIAN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.axes, robotTypeRow(c.type)->axisNum) << c.type;
        EXPECT_EQ(c.family, robotTypeRow(c.type)->family) << c.type;
    }
}

// Each fact with the types that had it when the controller decided it by type number; every
// row must carry exactly these.
TEST(DeviceCatalogue, EachFactBelongsToTheTypesThatHadIt)
{
    struct Fact {
        const char* name;
        // A lambda without captures converts to this plain function pointer, so fields, negated
        // fields and function calls can share one table.
        bool (*of)(const RobotTypeRow&);
        std::set<int> types;
    };
    const Fact facts[] = {
        {"kinematics",
         [](const RobotTypeRow& r) { return r.kinematic; },
         {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"screw params checked", [](const RobotTypeRow& r) { return r.screwParamsChecked; }, {2, 9}},
        {"virtual sixth angle", [](const RobotTypeRow& r) { return r.virtualSixthAngle; }, {6}},
        {"arm posture", [](const RobotTypeRow& r) { return r.armPosture; }, {1}},
        {"four-axis jog", [](const RobotTypeRow& r) { return r.fourAxisJog; }, {2, 3, 4, 13, 14, 16}},
        {"no MOVL", [](const RobotTypeRow& r) { return r.noMovl; }, {5}},
        {"returns by joint move", [](const RobotTypeRow& r) { return r.returnsByJointMove; }, {5, 11}},
        {"J2+J3 limit", [](const RobotTypeRow& r) { return r.j2j3SumLimit; }, {3}},
        {"torque drag", [](const RobotTypeRow& r) { return r.torqueDrag; }, {7}},
        {"link a unused", [](const RobotTypeRow& r) { return !r.usesLinkA; }, {5}},
        {"link d unused", [](const RobotTypeRow& r) { return !r.usesLinkD; }, {5, 8}},
        {"no speed coupling", [](const RobotTypeRow& r) { return r.coupling == SpeedCoupling::NONE; }, {5, 8, 9}},
        {"SCARA speed coupling", [](const RobotTypeRow& r) { return r.coupling == SpeedCoupling::SCARA; }, {2}},
        {"external axes", [](const RobotTypeRow& r) { return r.externalAxes; }, {}},
        {"seven-value pose", [](const RobotTypeRow& r) { return r.poseSize == 7; }, {12}},
        {"explained in controller.json",
         [](const RobotTypeRow& r) { return r.comment != nullptr; },
         {0, 1, 3, 4, 5, 6, 7, 14}},
        {"chosen",
         [](const RobotTypeRow& r) { return robotTypeChosen(r.type); },
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    // Checks both directions: a listed type must have the fact and an unlisted one must not. Type
    // 5 is not in the kinematics set, for example, so its flag has to be false. An empty set, as
    // for external axes, means that no row of the table has the fact.
    for (const Fact& f : facts)
        for (int t = 0; t < ROBOT_TYPE_COUNT; ++t)
            EXPECT_EQ(f.types.count(t) == 1, f.of(robotTypeTable[t])) << f.name << ", type " << t;
}

TEST(DeviceCatalogue, NumericFactsPerType)
{
    struct Case {
        int type;
        int ikJoints;  // 0: the entry does not check the sizes
        // -1 in the cases whose lift is NONE.
        int screwJoint;  // of the link chain
        ScrewLift lift;
        // Can be -1 although there is a screw joint: type 8 has screw joint 2, counted from 0, but
        // only two axes.
        int screwAxis;  // among the robot's axes: pitch, lead-screw scaling, jog speed cap
        int elbow;  // SCARA hand system joint
    };
    constexpr ScrewLift NO = ScrewLift::NONE, D4 = ScrewLift::PITCH_OVER_TWICE_D4;
    const Case cases[] = {
        {0, 6, -1, NO, -1, -1},  {1, 6, -1, NO, -1, -1},
        {2, 4, 2, D4, 2, 1},     {3, 4, -1, NO, -1, -1},
        {4, 4, -1, NO, -1, -1},  {5, 0, -1, NO, -1, -1},
        {6, 5, -1, NO, -1, -1},  {7, 6, -1, NO, -1, -1},
        {8, 2, 2, D4, -1, 1},    {9, 3, 2, ScrewLift::PITCH, 2, 1},
        {10, 3, -1, NO, -1, -1}, {11, 3, -1, NO, -1, -1},
        {12, 7, -1, NO, -1, -1}, {13, 4, 0, D4, 0, 2},
        {14, 4, -1, NO, -1, -1}, {15, 6, -1, NO, -1, -1},
        {16, 4, -1, NO, -1, -1},
    };
    // A type added to the table without a case here stops the test, so no row goes unchecked.
    ASSERT_EQ(ROBOT_TYPE_COUNT, static_cast<int>(sizeof cases / sizeof cases[0]));
    for (const Case& c : cases) {
        const RobotTypeRow& row = robotTypeTable[c.type];
        EXPECT_EQ(c.ikJoints, row.ikJointCount) << c.type;
        EXPECT_EQ(c.screwJoint, row.screwJoint) << c.type;
        EXPECT_EQ(c.lift, row.screwLift) << c.type;
        EXPECT_EQ(c.screwAxis, row.screwAxis()) << c.type;
        EXPECT_EQ(c.elbow, row.elbowJoint) << c.type;
        EXPECT_EQ(&row, &typeRow(static_cast<RobotType>(c.type))) << c.type;
    }
}

TEST(DeviceCatalogue, ModelsOutsideTheCatalogueHaveNoKinematics)
{
    // This model has external axes, which no row of the table has, and its coupling is NONE,
    // whereas the unknown numbers below get ARM.
    const RobotTypeRow& sync = typeRow(SYNC_AXES_MODEL_TYPE);
    EXPECT_FALSE(sync.kinematic);
    EXPECT_TRUE(sync.externalAxes);
    EXPECT_EQ(SpeedCoupling::NONE, sync.coupling);
    // Numbers below and above the table: typeRow still returns a row without kinematics, so its
    // callers get no null, unlike those of robotTypeRow.
    for (int t : {-1, 18, 99}) {
        const RobotTypeRow& row = typeRow(static_cast<RobotType>(t));
        EXPECT_FALSE(row.kinematic) << t;
        EXPECT_FALSE(row.externalAxes) << t;
        EXPECT_EQ(SpeedCoupling::ARM, row.coupling) << t;
        EXPECT_EQ(0, row.ikJointCount) << t;
        EXPECT_EQ(nullptr, robotTypeRow(t)) << t;
    }
}

TEST(DeviceCatalogue, LaserVendorsInPendantOrder)
{
    // Entries are compared by position, so inserting a vendor before index 6 fails here even if no
    // text changes.
    EXPECT_STREQ("GENERAL", laserVendorTable[0].code);
    EXPECT_STREQ("通用", laserVendorTable[0].chineseName);
    EXPECT_STREQ("Full-V", laserVendorTable[6].code);
    EXPECT_STREQ("省工智能", laserVendorTable[LASER_VENDOR_COUNT - 1].chineseName);
}

}  // namespace
