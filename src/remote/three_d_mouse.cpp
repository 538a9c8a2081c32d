#include "remote/three_d_mouse.h"

#include "foundation/log/stand_in.h"

void initThreeDMouse() { logStandInOnce("initThreeDMouse", "the 3D mouse is not built"); }
void threeDMouseReadParams() {}
bool threeDMouseEnabled() { return false; }
bool threeDMouseExists() { return false; }
