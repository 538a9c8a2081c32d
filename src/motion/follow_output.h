#pragma once
// The cycle's side of external-axis following: one follow value per cycle into the follow
// axis's target, the next block swapped in when the one being output runs out.
class Robot;

// running: after a ring point of a robot-only slot (the speed and gear modes' queues);
// otherwise the idle output of the constant-speed mode's queues. Never waits: when the
// follow task is publishing a block this cycle outputs nothing new.
void outputFollowValue(Robot& robot, bool running);
