#pragma once
// The pause of a job run along its planned path: a stop path into a rest point and a
// restart path back onto the path, output by the bus cycle.
class Robot;

// The pause branch of the ring output, every cycle before the normal output; true when it
// produced this cycle's output (or decided there is none).
bool pauseBranch(Robot& robot);
// One restart-path point after a resume; the job's reStart is cleared with the last one.
void suddenlyStart(Robot& robot);
