#pragma once
// Output of the continue path that leads a resumed job back to its break position.
class Robot;

// One cycle of continue-run output (bus cycle).
void runContinuePos(Robot& robot);
