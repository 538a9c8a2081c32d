#pragma once
// A test's hold of a motion's launch at one of its hand-overs, for the moments a clock cannot
// hit. ROBOTD_TEST_GATE names a file; while it names a step ("counted", "planned",
// "committed", "firstCycle"; "jogPass" for a jog, see atJogPass), the next motion launched
// stops at that step, logs "测试闸门:机器人%d停在%s" and goes on, logging
// "测试闸门:机器人%d在%s放开", once the file names it no more. At "planned" and "committed"
// the cycle has not taken the motion's points yet: it leaves the robot's drives at their last
// target until the hold ends. "stopPath" holds the calculation of a pause's or a stop's path in
// the same way, before it begins; the cycle goes on. Without the variable nothing is read or held.
class Robot;

namespace launchgate {

enum class Step { Counted, Planned, Committed, FirstCycle, JogPass, StopPath };

// The planner at a step of its launch: counted (the slot counted and the run state set,
// before the calculation), planned (the points in the slot, not committed), committed, first
// cycle (the cycle has output the first point).
// The stop path's task, before its calculation (StopPath): held while the file names it.
void at(Robot& robot, Step step);
// A plan that ended before its commit: no hold is left on the cycle.
void abandon(const Robot& robot);
// A continuous jog's calculation before its next pass, once a pass has been handed over: while
// the file names "jogPass" it holds there and the cycle, left without points, ends the jog.
void atJogPass(Robot& robot);
// The cycle leaves the robot alone while a hold keeps it out.
bool holdsCycle(int robotNum);

}  // namespace launchgate
