#pragma once
// Jogging: the calculation that turns the operator's held jog key (or one inching press)
// into chunks of per-cycle joint points, and the hand-over that passes each chunk, and at
// the end its stop ramp, to the robot's jog buffers for the bus cycle.
#include <cstdint>
#include <vector>

#include "kinematics/joint_vector.h"

class Robot;
class JogInterp;

constexpr uint32_t JOG_STOPPED_AT_LIMIT = 0xA0020012u;
constexpr uint32_t JOG_CALC_REQ_BUSY = 0xA0020013u;
constexpr uint32_t JOG_RUN_STATE_LEFT = 0xE0020005u;
constexpr uint32_t JOG_NOT_TEACH_MODE = 0xE0070002u;
// A coordinate type outside 0 .. 3: nothing is planned.
constexpr uint32_t JOG_BAD_COORD_TYPE = 0xE0040002u;

// Text of a jog result for logs: JOG_RUN_STATE_LEFT reads as the jog's own, the codes a jog
// shares with the motion calculations as theirs; never null (see kinStatusText).
const char* jogStatusText(uint32_t code);

// The jog calculation (task "JogMove"): coordType 0 joint, 1 base, 2 tool, 3 user frame;
// axisIndex the 0-based joint or Cartesian component; direction +1 or -1 (inching);
// robotSync jogs the external axes (in joint coordinates).
uint32_t MCE_MoveJogging(Robot& robot, int coordType, int axisIndex, int direction, bool robotSync);

// One hand-over of a jog (the robot's Jog operation); run in the task "Jog" per chunk, and
// directly by the calculation when it stops the jog.
void robotJog(Robot& robot, bool robotSync);
// Starts the task "Jog" that runs robotJog once; false when the task cannot be created.
bool startJogHandoverTask(Robot& robot, bool robotSync);

// The robot's jog interpolator, created anew for every jog; null before the first jog.
JogInterp* jogInterpOf(Robot& robot);
