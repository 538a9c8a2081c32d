#pragma once
// Output side of the pause of a job run along its planned path: the bus cycle's branch that
// takes the stop path into a rest point and the restart path back onto the path (their
// plan side is robot/stop_path_plan).
class Robot;

// The pause branch of the ring output, every cycle before the normal output; true when it
// produced this cycle's output (or decided there is none).
bool pauseBranch(Robot& robot);
// One restart-path point after a resume; the job's reStart is cleared with the last one.
void suddenlyStart(Robot& robot);
