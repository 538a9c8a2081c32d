/*
 * Gives names to the integer keys of the message table; the value alone ties a name to its text.
 * MessageRecord looks a code up with findMessageEntry, and a code that has no entry leaves the
 * record at code 0, which sendMsgToTeachBox drops silently, so a new constant needs a table entry
 * too. Two constants with one value would show the same text. A gap in the numbering does not
 * prove that the table leaves that value free.
 */
#pragma once
// Names of the operator message codes that the code sends; the codes are the keys of the
// message table, whose texts say what each tells the operator. Grouped by high byte.

// 0x10 robot and servo readiness.
constexpr int MSG_SERVO_NOT_READY = 0x1001;
constexpr int MSG_JOB_RUNNING = 0x1002;
constexpr int MSG_PREVIOUS_NOT_ENDED = 0x1003;
constexpr int MSG_MOT_SWITCH_WHILE_RUNNING = 0x1004;
constexpr int MSG_SERVO_NOT_RUNNING_FOR_JOG = 0x1005;
constexpr int MSG_JOGGING = 0x1006;
constexpr int MSG_ROBOT_PARAMS_WRONG = 0x1008;
constexpr int MSG_SPEED_CHANGE_WHILE_JOGGING = 0x1009;
// The step from 0x1009 to 0x1011 skips 0x100A to 0x1010: the values are hexadecimal, however
// decimal the run looks. 0x1011 is 4113, so a plain 1011 would look up another key.
constexpr int MSG_COOPERATION_NEEDS_TWO_ROBOTS = 0x1011;

// 0x12 servo connection and power.
constexpr int MSG_SERVO_NOT_CONNECTED = 0x1201;
constexpr int MSG_SERVO_ERROR_CLEARED = 0x1202;
// From here a fault code is followed by the code for its end: 0x1203 and 0x1204 for the count,
// 0x1205 and 0x1206 for the OP state.
constexpr int MSG_SERVO_COUNT_MISMATCH = 0x1203;
constexpr int MSG_SERVO_COUNT_RESTORED = 0x1204;
constexpr int MSG_SERVO_NOT_OP = 0x1205;
constexpr int MSG_SERVO_OP_RESTORED = 0x1206;
constexpr int MSG_SERVO_NOT_POWERED = 0x1211;
constexpr int MSG_SERVO_IN_ERROR = 0x1212;

// 0x14 input instructions.
constexpr int MSG_DIN_NOT_READ = 0x1401;
constexpr int MSG_AIN_NOT_READ = 0x1402;
// IO layer and IO instructions.
constexpr int MSG_AO_ABOVE_LIMIT = 0x1411;
constexpr int MSG_AO_BELOW_LIMIT = 0x1412;
constexpr int MSG_IO_OUTPUT_FAILED = 0x160B;
constexpr int MSG_AIN_VALUE_NOT_READ = 0x160C;
// High byte 0x20 although it stands with the IO codes. The start-up group below stops at 0x2022,
// so the value that looks free after it is taken here.
constexpr int MSG_SERIAL_IO_BOARD_FAILED = 0x2023;
constexpr int MSG_AITO_MISSING_OFF = 0x63A9;
constexpr int MSG_AITO_MISSING_ON = 0x63AA;

// 0x16 job-language instructions; the second of a pair is the background task's.
constexpr int MSG_DOUT_NOT_READ = 0x160A;
// 0x160B and 0x160C are skipped before this value because the IO group above holds them. The
// background partner, 0x160E, is declared further down, after MSG_PRINT_TEXT.
constexpr int MSG_UNKNOWN_VARIABLE = 0x160D;
constexpr int MSG_CLOCK_ALREADY_OPEN = 0x1604;
constexpr int MSG_CLOCK_VARIABLE_SHARED = 0x1606;
constexpr int MSG_DIV_BY_ZERO = 0x1608;
constexpr int MSG_MOD_BY_ZERO = 0x1609;
// The foreground code comes first and the background code is one higher, here 0x1627 and 0x1628.
// The WHILE codes 0x1651 to 0x1654 break this step, so pick a background code by its name rather
// than computing it as foreground plus one.
constexpr int MSG_CLOCK_NEEDS_DOUBLE = 0x1627;
constexpr int MSG_BACKGROUND_CLOCK_NEEDS_DOUBLE = 0x1628;
constexpr int MSG_EXTERNAL_AXIS_NOT_SET = 0x162F;
constexpr int MSG_BACKGROUND_EXTERNAL_AXIS_NOT_SET = 0x1630;
constexpr int MSG_NUMOP_ON_BOOL = 0x1634;
constexpr int MSG_BACKGROUND_NUMOP_ON_BOOL = 0x1635;
constexpr int MSG_LOGICAL_DIN_NOT_READ = 0x1636;
constexpr int MSG_PRINT_TEXT_EMPTY = 0x1667;
constexpr int MSG_BACKGROUND_PRINT_TEXT_EMPTY = 0x1668;
constexpr int MSG_PRINT_TEXT_FORMAT = 0x1669;
constexpr int MSG_BACKGROUND_PRINT_TEXT_FORMAT = 0x166A;
constexpr int MSG_USERDEFINE_NOT_FOUND = 0x166E;
constexpr int MSG_PRINT_TEXT = 0x166F;
constexpr int MSG_BACKGROUND_UNKNOWN_VARIABLE = 0x160E;
constexpr int MSG_VARIABLE_UNDEFINED = 0x1612;
constexpr int MSG_BACKGROUND_VARIABLE_UNDEFINED = 0x1613;
constexpr int MSG_ONE_AXIS_NO_MOVL = 0x161B;
// Arc and spline instructions.
constexpr int MSG_ORPHANED_MOVC = 0x161C;
constexpr int MSG_FIRST_MOTION_MOVC = 0x161D;
constexpr int MSG_TOO_FEW_MOVS = 0x161E;
constexpr int MSG_TIMER_BOOL_VARIABLE = 0x1625;
constexpr int MSG_BACKGROUND_TIMER_BOOL_VARIABLE = 0x1626;
constexpr int MSG_MISSING_ENDWHILE = 0x164F;
constexpr int MSG_BACKGROUND_MISSING_ENDWHILE = 0x1650;
// Two pairs interlock here: 0x1651 goes with 0x1653 and 0x1652 with 0x1654, a step of two. Adding
// one to MSG_MISSING_WHILE would give MSG_IF_MISSING_WHILE, another foreground message.
constexpr int MSG_MISSING_WHILE = 0x1651;
constexpr int MSG_IF_MISSING_WHILE = 0x1652;
constexpr int MSG_BACKGROUND_MISSING_WHILE = 0x1653;
constexpr int MSG_BACKGROUND_IF_MISSING_WHILE = 0x1654;
constexpr int MSG_MISSING_ENDIF = 0x1655;
constexpr int MSG_BACKGROUND_MISSING_ENDIF = 0x1656;
constexpr int MSG_WHILE_COUNT_MISMATCH = 0x1657;
constexpr int MSG_BACKGROUND_WHILE_COUNT_MISMATCH = 0x1658;
constexpr int MSG_UNMATCHED_ELSEIF = 0x1659;
constexpr int MSG_BACKGROUND_UNMATCHED_ELSEIF = 0x165A;
constexpr int MSG_MISSING_IF = 0x165B;
constexpr int MSG_BACKGROUND_MISSING_IF = 0x165C;
constexpr int MSG_DUPLICATE_LABEL = 0x165D;
constexpr int MSG_BACKGROUND_DUPLICATE_LABEL = 0x165E;
constexpr int MSG_LABEL_NOT_FOUND = 0x165F;
constexpr int MSG_BACKGROUND_LABEL_NOT_FOUND = 0x1660;
constexpr int MSG_MISSING_ENDUNTIL = 0x1661;
constexpr int MSG_BACKGROUND_MISSING_ENDUNTIL = 0x1662;
constexpr int MSG_UNTIL_BODY_UNSUPPORTED = 0x1663;
constexpr int MSG_BACKGROUND_UNTIL_BODY_UNSUPPORTED = 0x1664;
constexpr int MSG_MISSING_UNTIL = 0x1665;
constexpr int MSG_BACKGROUND_MISSING_UNTIL = 0x1666;

// 0x20 start-up and slave configuration.
constexpr int MSG_ROBOT_MODEL_NOT_SELECTED = 0x2001;
constexpr int MSG_ENI_FILE_NOT_FOUND = 0x2011;
constexpr int MSG_SERVO_MAP_ERROR = 0x2012;
constexpr int MSG_SLAVE_COMMUNICATION_FAILED = 0x2013;
constexpr int MSG_SLAVE_TYPES_CHANGED = 0x2014;
constexpr int MSG_UNKNOWN_SLAVE = 0x2015;
constexpr int MSG_MAPPED_SERVO_MISSING = 0x2016;
constexpr int MSG_ROBOT_TYPE_NOT_SELECTED = 0x2017;
constexpr int MSG_TOO_MANY_TRACKS = 0x2018;
constexpr int MSG_TOO_MANY_DUAL_AXES = 0x2019;
// 0x2020 follows 0x2019 with 0x201A to 0x201F unnamed in this list, so counting one up from 0x2019
// does not reach it.
constexpr int MSG_SERVO_MAP_SETTINGS_ERROR = 0x2020;
constexpr int MSG_JOINT_COUNT_MISMATCH = 0x2021;
constexpr int MSG_SLAVE_AXIS_SERVO_MISSING = 0x2022;

// 0x22 product and robot type.
constexpr int MSG_ROBOT_TYPE_UNSUPPORTED = 0x2202;
constexpr int MSG_TOOL_POINTS_UNSUPPORTED = 0x2206;
constexpr int MSG_SERVO_NOT_SUPPORTED = 0x2207;

// 0x24 emergency stop, safety stops and tracking errors.
constexpr int MSG_EMERGENCY_STOP = 0x2401;
constexpr int MSG_LIGHT_CURTAIN = 0x2411;
constexpr int MSG_ERROR_STOP = 0x2421;
constexpr int MSG_COLLISION = 0x2432;
constexpr int MSG_DYNAMIC_TRACKING_ERROR = 0x2441;
constexpr int MSG_STATIC_TRACKING_ERROR = 0x2442;
// The external-axis codes keep the robot's order, two higher: dynamic 0x2441 and 0x2443, static
// 0x2442 and 0x2444.
constexpr int MSG_EXTERNAL_AXIS_DYNAMIC_TRACKING_ERROR = 0x2443;
constexpr int MSG_EXTERNAL_AXIS_STATIC_TRACKING_ERROR = 0x2444;
// File channel transfers and the software update.
constexpr int MSG_UPDATE_MD5_MISMATCH = 0x2445;
// This group shares the high byte 0x24 with the stops and tracking errors and goes on straight
// after 0x2444, so a test on the high byte alone would take a refused update for a safety stop.
constexpr int MSG_UPDATE_DOWNGRADE = 0x2446;
constexpr int MSG_FILE_RECEIVED_EMPTY = 0x2447;
constexpr int MSG_FILE_RECEIVED_VERSION = 0x2448;
constexpr int MSG_FILE_NOT_WRITTEN = 0x2449;
constexpr int MSG_UPDATE_PACKAGE_REFUSED = 0x244A;
constexpr int MSG_FILE_NAME_REFUSED = 0x244B;

// 0x25 servo errors.
constexpr int MSG_SERVO_ERROR = 0x2500;

// 0x26 trajectory and limits.
constexpr int MSG_JOG_POSITION_LIMIT = 0x2601;
constexpr int MSG_JOG_SPEED_LIMIT = 0x2602;
// The jog limits also put the external axis two above the robot: position 0x2601 and 0x2603, speed
// 0x2602 and 0x2604.
constexpr int MSG_EXTERNAL_AXIS_JOG_POSITION_LIMIT = 0x2603;
constexpr int MSG_EXTERNAL_AXIS_JOG_SPEED_LIMIT = 0x2604;
constexpr int MSG_AXIS_OVER_LIMIT = 0x2611;
constexpr int MSG_CARTESIAN_OVER_LIMIT = 0x2612;
constexpr int MSG_AXIS_SPEED_OVER_LIMIT = 0x2613;
constexpr int MSG_INTERPOLATION_ERROR = 0x2614;
constexpr int MSG_TARGET_UNREACHABLE = 0x2615;
// 0x2616 before this value and 0x2618 after it are not free: the blend group and the coordinate
// group further down hold them.
constexpr int MSG_J2_J3_OVER_LIMIT = 0x2617;
// No fixed step leads here from the robot's codes: speed is 0x2613 against 0x2619, position 0x2611
// against 0x2620, and for external axes speed comes first.
constexpr int MSG_EXTERNAL_AXIS_SPEED_OVER_LIMIT = 0x2619;
constexpr int MSG_EXTERNAL_AXIS_OVER_LIMIT = 0x2620;
constexpr int MSG_POINTS_TOO_CLOSE = 0x2621;
// Blends, arcs and splines.
constexpr int MSG_PATH_TOO_SHORT_FOR_PL = 0x2616;
constexpr int MSG_POINTS_FORM_NO_CIRCLE = 0x2622;
constexpr int MSG_MOVS_TOO_FEW_POINTS = 0x2624;
constexpr int MSG_MOVS_DUPLICATE_POINTS = 0x2625;
// Coordinate conversions.
constexpr int MSG_COORDS_UNREACHABLE = 0x2618;
constexpr int MSG_COORD_SWITCH_FAILED = 0x2623;

// 0x30 job files.
constexpr int MSG_JOB_FOLDER_FAILED = 0x3001;
constexpr int MSG_JOB_OPEN_FAILED = 0x3002;
constexpr int MSG_JOB_EMPTY = 0x3003;
constexpr int MSG_JOB_PARSE_FAILED = 0x3004;
constexpr int MSG_STEP_NOT_EXECUTABLE = 0x3005;
constexpr int MSG_SUBPROGRAM_EMPTY = 0x3006;
constexpr int MSG_BAD_RUN_LINE = 0x3007;
constexpr int MSG_JOB_SAVE_FAILED = 0x3008;

// 0x31 job runs.
constexpr int MSG_ENDLESS_LOOP = 0x3103;

// 0x33 background tasks and job commands.
constexpr int MSG_BACKGROUND_JOB_EMPTY = 0x3307;
constexpr int MSG_JOB_ROBOT_TYPE_MISMATCH = 0x3309;
constexpr int MSG_NO_SUCH_COMMAND = 0x330A;
constexpr int MSG_BACKGROUND_COMMAND_UNUSABLE = 0x330B;
constexpr int MSG_SPEED_ADJUSTING = 0x3310;

// 0x40 configuration files.
constexpr int MSG_CONFIG_FILE_CREATED = 0x4001;
constexpr int MSG_CONFIG_FILE_FORMAT_ERROR = 0x4002;
constexpr int MSG_CONFIG_VERSION_MISMATCH = 0x4003;
constexpr int MSG_CONFIG_DATA_ERROR = 0x4004;

// 0x41 file access.
constexpr int MSG_CONFIG_FILE_RW_FAILED = 0x4111;

// 0x42 robot and jog parameters.
constexpr int MSG_DH_NOT_SET = 0x4201;
constexpr int MSG_USER_FRAME_OUT_OF_RANGE = 0x4214;
constexpr int MSG_DYNAMIC_PARAM_TOO_LARGE = 0x4216;
constexpr int MSG_CARTESIAN_JOG_PARAM_TOO_LARGE = 0x4217;
constexpr int MSG_JOG_SENSITIVITY_TOO_LARGE = 0x4218;
constexpr int MSG_TOOL_PARAM_TOO_LARGE = 0x421A;

// 0x43 external axes and drag teaching.
constexpr int MSG_TRACK_NOT_SET = 0x4302;
constexpr int MSG_EXTERNAL_AXIS_NOT_CALIBRATED = 0x4303;
constexpr int MSG_TRACK_NOT_NEEDED = 0x4311;
constexpr int MSG_EXTERNAL_AXIS_GROUP_WRONG = 0x4312;
constexpr int MSG_NO_DRAG_MODE = 0x4331;
constexpr int MSG_DRAG_MODEL_UNSUPPORTED = 0x4332;
constexpr int MSG_MOVE_IN_DRAG_MODE = 0x433A;
constexpr int MSG_DRAG_NOT_IDENTIFIED = 0x4342;
constexpr int MSG_ONE_ROBOT_ONLY = 0x4345;
// A message whose whole text is the sender's ("%s"): see textMessage.
constexpr int MSG_TEXT_OF_ITS_OWN = 0x4352;

// 0x63 cooperation and pendant commands.
constexpr int MSG_COOPERATION_WITH_EXTERNAL_AXIS = 0x63AC;
constexpr int MSG_SWITCH_WHILE_SERVO_ON = 0x63AD;
// 0x63AE just before this, and 0x63B3 and 0x63B5 below, have no name here; look in the message
// table before giving one of them a new meaning.
constexpr int MSG_EXTERNAL_AXIS_ROBOT_CANNOT_COOPERATE = 0x63AF;
constexpr int MSG_WRONG_HAND = 0x63B0;
constexpr int MSG_WRONG_TOOL_FRAME = 0x63B1;
constexpr int MSG_WRONG_USER_FRAME = 0x63B2;
constexpr int MSG_COMMAND_REFUSED = 0x63B4;
constexpr int MSG_ENCODER_UNDERVOLTAGE_NO_SLAVE_CHANGE = 0x63B6;
