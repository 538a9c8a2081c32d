#pragma once
// The robot kinematic types and their catalogue: one row per type holds everything the
// controller decides by type. Header-only and free of other libraries, so that the kinematics
// and the controller's catalogue (foundation/catalogue/device_catalogue.h) read the same rows.
#include <cstdint>

// The value is the row of the robot-type catalogue.
enum RobotType : int32_t {
    R_NULL = 0,
    R_GENERAL_6S = 1,
    R_SCARA = 2,
    R_FOURAXIS_PALLET = 3,
    R_FOURAXIS = 4,
    R_GENERAL_1S = 5,
    R_GENERAL_5S = 6,
    R_GENERAL_6S_1 = 7,
    R_SCARA_TWOAXIS = 8,
    R_SCARA_THREEAXIS = 9,
    R_THREE_CARTESIAN_COORDINATE = 10,
    R_THREE_CARTESIAN_COORDINATE_1 = 11,
    R_GENERAL_7S = 12,
    R_SCARA_1 = 13,
    R_FOURAXIS_PALLET_1 = 14,
    R_SIXAXIS_SPRAY_QMV = 15,
    R_FOUR_CARTESIAN_COORDINATE = 16,
};

// Robot type of the model of a robot's synchronised external axes (no catalogue row).
constexpr RobotType SYNC_AXES_MODEL_TYPE = static_cast<RobotType>(17);

// Kinematic families: types of one family share their link-parameter layout, their forward
// kinematics and their inverse-kinematics solver.
enum LinkFamily : int {
    LINK_GENERAL_6S = 0,
    LINK_GENERAL_6S_1,
    LINK_SCARA,
    LINK_SCARA_1,
    LINK_FOURAXIS,
    LINK_FOURAXIS_PALLET,
    LINK_FOURAXIS_PALLET_1,
    LINK_THREE_CARTESIAN,
    LINK_THREE_CARTESIAN_1,
    LINK_FOUR_CARTESIAN,
    LINK_GENERAL_7S,
    LINK_SIXAXIS_SPRAY_QMV,
    LINK_FAMILY_COUNT
};

// How the joint speed check couples the axes.
enum class SpeedCoupling : int8_t { NONE, SCARA, ARM };

// How the ball-screw link of the chain gets its offset from the screw joint.
enum class ScrewLift : int8_t {
    NONE,
    PITCH,  // pitch times turns
    PITCH_OVER_TWICE_D4,  // twice the d of axis 4, plus pitch times turns
};

struct RobotTypeRow {
    RobotType type;  // equal to the row index
    const char* name;  // as config/controller.json and the pendant spell it
    int axisNum;  // robot axes, external axes not counted
    LinkFamily family;

    bool kinematic = true;  // has the forward kinematics and the solver of its family
    int ikJointCount = 0;  // joints the inverse kinematics requires; 0 leaves them unchecked
    int poseSize = 6;  // 7 with the arm angle of a seven-axis arm
    int screwJoint = -1;  // ball-screw joint of the link chain, -1 none
    ScrewLift screwLift = ScrewLift::NONE;
    bool screwParamsChecked = false;  // screw jog limits and pitch checked with the screw bounds
    bool virtualSixthAngle = false;  // five-axis arm carrying the sixth angle in the model
    SpeedCoupling coupling = SpeedCoupling::ARM;
    bool externalAxes = false;  // speed check without the axis directions
    bool armPosture = false;  // posture number from joints 1, 3 and 5
    int elbowJoint = -1;  // SCARA hand system from this joint, -1 none
    bool fourAxisJog = false;  // Cartesian jog key 4 turns the tool about z
    bool noMovl = false;  // straight-line moves refused
    bool returnsByJointMove = false;  // continuing a run returns by a joint move
    bool j2j3SumLimit = false;  // dynamic limit on joint 2 + joint 3
    bool usesLinkA = true;  // an unset link a keeps the parameters not ready
    bool usesLinkD = true;  // the same for link d
    bool torqueDrag = false;  // drag teaching by joint torque offered
    const char* comment = nullptr;  // its explanation in config/controller.json, if any

    // Builders of the table below: each names one fact that differs from the defaults.
    constexpr RobotTypeRow solved(int joints, int pose = 6) const
    {
        RobotTypeRow r = *this;
        r.ikJointCount = joints;
        r.poseSize = pose;
        return r;
    }
    constexpr RobotTypeRow noKinematics() const
    {
        RobotTypeRow r = *this;
        r.kinematic = false;
        return r;
    }
    constexpr RobotTypeRow screw(int joint, ScrewLift lift, bool paramsChecked) const
    {
        RobotTypeRow r = *this;
        r.screwJoint = joint;
        r.screwLift = lift;
        r.screwParamsChecked = paramsChecked;
        return r;
    }
    constexpr RobotTypeRow speedCoupling(SpeedCoupling c) const
    {
        RobotTypeRow r = *this;
        r.coupling = c;
        return r;
    }
    constexpr RobotTypeRow elbow(int joint) const
    {
        RobotTypeRow r = *this;
        r.elbowJoint = joint;
        return r;
    }
    constexpr RobotTypeRow commented(const char* text) const
    {
        RobotTypeRow r = *this;
        r.comment = text;
        return r;
    }
    constexpr RobotTypeRow set(bool RobotTypeRow::*flag, bool on = true) const
    {
        RobotTypeRow r = *this;
        r.*flag = on;
        return r;
    }

    // The screw joint among the robot's own axes, -1 for none (a two-axis SCARA has its
    // screw outside its axes).
    constexpr int screwAxis() const { return screwJoint < axisNum ? screwJoint : -1; }
};

constexpr int ROBOT_TYPE_NULL = 0;
constexpr int ROBOT_TYPE_COUNT = 17;

// clang-format off
inline constexpr RobotTypeRow robotTypeTable[ROBOT_TYPE_COUNT] = {
    RobotTypeRow{R_NULL, "R_NULL", 6, LINK_GENERAL_6S}.solved(6).commented("未选择类型"),
    RobotTypeRow{R_GENERAL_6S, "R_GENERAL_6S", 6, LINK_GENERAL_6S}.solved(6)
        .set(&RobotTypeRow::armPosture).commented("串联六轴机器人"),
    RobotTypeRow{R_SCARA, "R_SCARA", 4, LINK_SCARA}.solved(4)
        .screw(2, ScrewLift::PITCH_OVER_TWICE_D4, true).speedCoupling(SpeedCoupling::SCARA)
        .elbow(1).set(&RobotTypeRow::fourAxisJog),
    RobotTypeRow{R_FOURAXIS_PALLET, "R_FOURAXIS_PALLET", 4, LINK_FOURAXIS_PALLET}.solved(4)
        .set(&RobotTypeRow::fourAxisJog).set(&RobotTypeRow::j2j3SumLimit)
        .commented("四轴码垛机器人"),
    RobotTypeRow{R_FOURAXIS, "R_FOURAXIS", 4, LINK_FOURAXIS}.solved(4)
        .set(&RobotTypeRow::fourAxisJog).commented("四轴机器人"),
    RobotTypeRow{R_GENERAL_1S, "R_GENERAL_1S", 1, LINK_GENERAL_6S}.noKinematics()
        .speedCoupling(SpeedCoupling::NONE).set(&RobotTypeRow::noMovl)
        .set(&RobotTypeRow::returnsByJointMove).set(&RobotTypeRow::usesLinkA, false)
        .set(&RobotTypeRow::usesLinkD, false).commented("一轴机器人"),
    RobotTypeRow{R_GENERAL_5S, "R_GENERAL_5S", 5, LINK_GENERAL_6S}.solved(5)
        .set(&RobotTypeRow::virtualSixthAngle).commented("五轴机器人"),
    RobotTypeRow{R_GENERAL_6S_1, "R_GENERAL_6S_1", 6, LINK_GENERAL_6S_1}.solved(6)
        .set(&RobotTypeRow::torqueDrag).commented("六轴异形机器人一"),
    RobotTypeRow{R_SCARA_TWOAXIS, "R_SCARA_TWOAXIS", 2, LINK_SCARA}.solved(2)
        .screw(2, ScrewLift::PITCH_OVER_TWICE_D4, false).speedCoupling(SpeedCoupling::NONE)
        .elbow(1).set(&RobotTypeRow::usesLinkD, false),
    RobotTypeRow{R_SCARA_THREEAXIS, "R_SCARA_THREEAXIS", 3, LINK_SCARA}.solved(3)
        .screw(2, ScrewLift::PITCH, true).speedCoupling(SpeedCoupling::NONE).elbow(1),
    RobotTypeRow{R_THREE_CARTESIAN_COORDINATE, "R_THREE_CARTESIAN_COORDINATE", 3, LINK_THREE_CARTESIAN}.solved(3),
    RobotTypeRow{R_THREE_CARTESIAN_COORDINATE_1, "R_THREE_CARTESIAN_COORDINATE_1", 3, LINK_THREE_CARTESIAN_1}.solved(3)
        .set(&RobotTypeRow::returnsByJointMove),
    RobotTypeRow{R_GENERAL_7S, "R_GENERAL_7S", 7, LINK_GENERAL_7S}.solved(7, 7),
    RobotTypeRow{R_SCARA_1, "R_SCARA_1", 4, LINK_SCARA_1}.solved(4)
        .screw(0, ScrewLift::PITCH_OVER_TWICE_D4, false).elbow(2)
        .set(&RobotTypeRow::fourAxisJog),
    RobotTypeRow{R_FOURAXIS_PALLET_1, "R_FOURAXIS_PALLET_1", 4, LINK_FOURAXIS_PALLET_1}.solved(4)
        .set(&RobotTypeRow::fourAxisJog).commented("四轴码垛异型1"),
    RobotTypeRow{R_SIXAXIS_SPRAY_QMV, "R_SIXAXIS_SPRAY_QMV", 6, LINK_SIXAXIS_SPRAY_QMV}.solved(6),
    RobotTypeRow{R_FOUR_CARTESIAN_COORDINATE, "R_FOUR_CARTESIAN_COORDINATE", 4, LINK_FOUR_CARTESIAN}.solved(4)
        .set(&RobotTypeRow::fourAxisJog),
};

// The model of a robot's synchronised external axes, and a type number outside the catalogue.
inline constexpr RobotTypeRow syncAxesModelRow =
    RobotTypeRow{SYNC_AXES_MODEL_TYPE, "", 0, LINK_GENERAL_6S}.noKinematics()
        .speedCoupling(SpeedCoupling::NONE).set(&RobotTypeRow::externalAxes);
inline constexpr RobotTypeRow unknownTypeRow =
    RobotTypeRow{static_cast<RobotType>(-1), "", 0, LINK_GENERAL_6S}.noKinematics();
// clang-format on

// The row of a type: the catalogue's, that of the external-axes model, else unknownTypeRow.
constexpr const RobotTypeRow& typeRow(RobotType type)
{
    if (type >= 0 && type < ROBOT_TYPE_COUNT) return robotTypeTable[type];
    return type == SYNC_AXES_MODEL_TYPE ? syncAxesModelRow : unknownTypeRow;
}

// False only for R_NULL, the placeholder of a robot whose type has not been chosen.
constexpr bool robotTypeChosen(RobotType type) { return type != R_NULL; }
